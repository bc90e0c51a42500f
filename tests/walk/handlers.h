#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <vector>

/// The walk's own reading of a tested page, as an engine loads it: its lines
/// and its inline event handlers, written from the HTML parsing rules rather
/// than taken from the program, so a fault in the program's reading shows.
namespace walk {

/// @brief A place in a page, line and column from 0, the column in UTF-16 units.
struct TextPlace
{
    int line = 0;
    int column = 0;

    auto operator<=>(const TextPlace&) const = default;
};

/// @brief The lines of a page as its parser counts them: a CR LF, a lone CR
/// and a LF are each one line break; a U+2028 is none.
class PageLines
{
public:
    explicit PageLines(QStringView page);

    TextPlace placeOf(qsizetype offset) const;
    /// @brief Where line n starts and where it ends, before its break.
    qsizetype start(int n) const { return m_starts[n]; }
    qsizetype end(int n) const { return m_ends[n]; }
    int count() const { return int(m_starts.size()); }

private:
    QList<qsizetype> m_starts;
    QList<qsizetype> m_ends;
};

/// @brief An on... attribute of a start tag.
struct InlineHandler
{
    QString name; ///< lower case, as the engine names the handler's function
    qsizetype nameStart = 0;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    qsizetype tagEnd = 0; ///< just after the tag's '>'
    /// Its tag has the name before: the engine keeps the first alone.
    bool repeated = false;
};

/// @brief The on... attributes of the page's start tags, in order. Comments,
/// end tags and the text of script, style and the like hold none; a tag the
/// page's end cuts short is no tag.
std::vector<InlineHandler> inlineHandlers(QStringView page);

/// @brief The handler the engine runs whose value holds the length units at offset.
const InlineHandler* handlerAround(const std::vector<InlineHandler>& handlers, qsizetype offset,
                                   qsizetype length);

/// @brief Where offset lies in handler's value: the line of the value and the
/// column in that line.
TextPlace placeInValue(QStringView page, const InlineHandler& handler, qsizetype offset);

} // namespace walk
