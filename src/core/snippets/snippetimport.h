#pragma once

#include "core/snippets/editorsnippets.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vantrel {

/// @brief The snippets of an editor's snippet file made ready to save as the
/// user's own: each with its file name, or the first title that cannot be
/// one, in which case nothing is to be saved.
struct SnippetImport
{
    std::vector<EditorSnippet> snippets;
    std::vector<QByteArray> fileNames; ///< one for each snippet
    qsizetype problemLine = 0;         ///< the entry's line in the file, from 1
    QString problem;                   ///< empty when every title can be saved
};

/// @brief Checks every title before any is saved: all or nothing. A title
/// that cannot be a file name, or that an earlier entry has, is a problem.
SnippetImport planSnippetImport(std::vector<EditorSnippet> snippets);

/// @brief What became of one snippet of an import.
enum class ImportOutcome
{
    Saved,
    Replaced,
    Kept, ///< the user has a snippet of that title, and it was not to be replaced
    Failed,
};

} // namespace vantrel
