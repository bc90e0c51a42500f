#pragma once

#include "core/snippets/snippets.h"

#include <QString>

#include <vector>

namespace vantrel {

/// @brief The snippets' titles and texts, case-folded once, so each
/// keystroke in the finder only searches.
class SnippetIndex
{
public:
    /// @brief A snippet's text is searched in its first searchLimit bytes:
    /// one keystroke over thousands of snippets must stay quick.
    static constexpr qsizetype searchLimit = snippetListedBytes;

    explicit SnippetIndex(const std::vector<Snippet>& snippets);

    /// @brief The positions of the snippets in which every word of query
    /// occurs, ignoring case, in the title or the text: those whose title holds
    /// every word first, each group in list order. An empty query matches all.
    std::vector<int> match(const QString& query) const;

private:
    std::vector<QString> m_titles;
    std::vector<QString> m_texts;
};

} // namespace vantrel
