#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace vantrel {

/// @brief Something a page did wrong while it ran in the engine.
struct PageFinding
{
    enum class Kind
    {
        Error,
        Warning
    };
    Kind kind = Kind::Error;
    int line = 0;    ///< in the page, from 1; 0 where the page's own text has no place for it
    int column = 0;  ///< from 1, in UTF-16 units
    int length = 0;  ///< of the text it names (a missing file's name); 0 for a point
    QString message; ///< the engine's: "ReferenceError: x is not defined"
    QString context; ///< "in the click handler"; empty where there is none
    /// The page's line the context is of ("in the click handler of line 12"),
    /// from 1; 0 where it names none. Apart, so that a file's lines can replace it.
    int contextLine = 0;

    bool isError() const { return kind == Kind::Error; }
};

/// @brief The words of a load the check's own network block refused.
/// @param url what the page asked for
QString networkOffMessage(const QString& url);

/// @brief Whether a load of url can only have failed for the check's network
/// block (a remote address, not a file of the page's).
bool needsNetwork(const QString& url);

/// @brief "MESSAGE (line L, column C), CONTEXT", as a tooltip shows it.
QString findingText(const PageFinding& finding);
/// @brief The same without its own line and column: "MESSAGE, CONTEXT".
QString findingMessage(const PageFinding& finding);

/// @brief A place in a page, lines and columns from 0 as the engine gives them.
struct PagePlace
{
    int line = 0;
    int column = 0;
};

/// @brief Places of offsets in one page, each found in logarithmic time
/// after one pass over the page: CR LF, a lone CR and LF each end a line, as
/// the page's parser counts them.
class PagePlaces
{
public:
    explicit PagePlaces(QStringView page);
    PagePlace at(qsizetype offset) const;

private:
    QStringView m_page;
    std::vector<qsizetype> m_lineStarts;
};

/// @brief Where an inline handler's code lies in the page.
struct HandlerPlace
{
    PagePlace place;   ///< the position within the attribute's value
    int attributeLine; ///< from 0: the line of the attribute's name
    QString event;     ///< "click" for onclick
};

/// @brief Maps an engine position in an inline handler (function name onclick,
/// onmouseover, ...) back onto its attribute. The engine counts a handler's
/// first line from the end of its start tag, later lines from the line after.
/// Nothing when no tag of the page has such a handler that fits the position.
std::optional<HandlerPlace> mapHandlerPlace(QStringView page, QStringView functionName,
                                            PagePlace reported);

/// @brief Maps a position Firefox gives in an inline handler (function name
/// onclick, ...), counted from the start of the attribute's value, back onto
/// the page. Nothing unless exactly one attribute of that name fits it: the
/// engine does not say which element's handler ran.
std::optional<HandlerPlace> mapHandlerValuePlace(QStringView page, QStringView functionName,
                                                 PagePlace inValue);

/// @brief Where the name of a file a page failed to load first appears in the
/// page: its path relative to the page's folder, else its last part.
/// @param relativeName the file's URL relative to the page's folder, as written
/// @return the place and the length of the name; nothing where the page never names it
std::optional<std::pair<PagePlace, int>> placeOfName(QStringView page, QStringView relativeName);

} // namespace vantrel
