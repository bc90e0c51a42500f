#include "core/snippets/snippetfilter.h"

#include "core/text/textdecoding.h"

#include <QStringList>

#include <algorithm>

namespace vantrel {

namespace {

/// QString::toCaseFolded looks up every character in the Unicode tables,
/// which for megabytes of snippets is most of the finder's opening. Folding
/// ASCII is A-Z to a-z, so text that is all ASCII is folded here in place.
QString caseFolded(QString text)
{
    // One pass without branches, which the compiler turns into vector code.
    char16_t* units = reinterpret_cast<char16_t*>(text.data());
    char16_t seen = 0;
    for (qsizetype i = 0, size = text.size(); i < size; ++i) {
        const char16_t unit = units[i];
        seen |= unit;
        units[i] = char16_t(unit + (char16_t(unit - u'A') < 26 ? u'a' - u'A' : 0));
    }
    // The ASCII letters already lowered fold to themselves.
    return seen < 0x80 ? text : std::move(text).toCaseFolded();
}

} // namespace

SnippetIndex::SnippetIndex(const std::vector<Snippet>& snippets)
{
    m_titles.reserve(snippets.size());
    m_texts.reserve(snippets.size());
    for (const Snippet& snippet : snippets) {
        m_titles.push_back(caseFolded(snippet.title));
        // A cut may fall inside a UTF-8 sequence; only that character is lost.
        m_texts.push_back(caseFolded(
            decodeFileText(snippet.bytes.first(std::min(snippet.bytes.size(), searchLimit)))));
    }
}

std::vector<int> SnippetIndex::match(const QString& query) const
{
    const QStringList words =
        caseFolded(query.simplified()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
        if (allInTitle)
            inTitle.push_back(int(i));
        else if (all)
            inText.push_back(int(i));
    }
    inTitle.insert(inTitle.end(), inText.begin(), inText.end());
    return inTitle;
}

} // namespace vantrel
