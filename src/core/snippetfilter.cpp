/*
 * Finds snippets for a search query. SnippetIndex case-folds each snippet's title, and the first
 * searchLimit bytes of its text, once. match then tests every word of the query against those
 * folded copies and returns indices into the vector the index was built from.
 */
#include "snippetfilter.h"

#include "textdecoding.h"

#include <QStringList>

#include <algorithm>

namespace vantrel {

SnippetIndex::SnippetIndex(const std::vector<Snippet>& snippets)
{
    m_titles.reserve(snippets.size());
    m_texts.reserve(snippets.size());
    for (const Snippet& snippet : snippets) {
        m_titles.push_back(snippet.title.toCaseFolded());
        // A cut may fall inside a UTF-8 sequence; only that character is lost.
        m_texts.push_back(
            decodeFileText(snippet.bytes.first(std::min(snippet.bytes.size(), searchLimit)))
                .toCaseFolded());
    }
}

std::vector<int> SnippetIndex::match(const QString& query) const
{
    // simplified collapses runs of whitespace, so splitting at single spaces gives the words. A
    // blank query gives no words, and then every snippet counts as a title match.
    const QStringList words =
        query.simplified().toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<int> inTitle;
    std::vector<int> inText;
    for (std::size_t i = 0; i < m_titles.size(); ++i) {
        bool allInTitle = true;
        bool all = true;
        for (const QString& word : words) {
            if (m_titles[i].contains(word))
                continue;
            allInTitle = false;
            if (!m_texts[i].contains(word)) {
                all = false;
                break;
            }
        }
        // Title matches come first, then snippets that needed their text for some word, each group
        // in index order. For the query "red box", a title "Red Box" goes first, and a title "Box"
        // with "red" in its text goes second.
        if (allInTitle)
            inTitle.push_back(int(i));
        else if (all)
            inText.push_back(int(i));
    }
    inTitle.insert(inTitle.end(), inText.begin(), inText.end());
    return inTitle;
}

} // namespace vantrel
