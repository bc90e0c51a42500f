#pragma once

#include "engines/chromium/cdpfindings.h"
#include "engines/chromium/pagerunner.h"
#include "engines/firefox/bidifindings.h"
#include "handlers.h"
#include "tables.h"

#include <QJsonArray>

#include <optional>
#include <vector>

/// What the walk's stand-in engines say of a tested page: the tokens of
/// tables::runTokens found in it, told in each engine's own messages to the
/// program's own code that places them on the page's lines.
namespace walk {

/// @brief A token found in the page, where the engine would be when it tells of it.
struct Found
{
    const tables::RunToken* token = nullptr;
    TextPlace place; ///< in the page
    /// The inline handler it runs in, and where in the handler's value; none
    /// where it runs in the page's own script.
    const InlineHandler* handler = nullptr;
    TextPlace inValue;
};

enum class Engine
{
    Chromium,
    Firefox,
};

/// @brief The first place of each token on each line of the page, line by
/// line, in the table's order within a line.
std::vector<Found> findTokens(QStringView page, const PageLines& lines,
                              const std::vector<InlineHandler>& handlers);

/// @brief Whether what the engine says of a find in a handler names no other
/// handler the page's reader could take it for: Firefox says only the place
/// in the value; Chromium's place is the last fitting tag's that ends before it.
bool toldApart(Engine engine, QStringView page, const PageLines& lines,
               const std::vector<InlineHandler>& handlers, const Found& found);

/// @brief One engine telling of finds, one at a time, in its own messages and
/// places, to the program's own code that puts them onto the page's lines.
class EngineTalk
{
public:
    EngineTalk(Engine engine, const QString& path, const QString& text, QStringView page,
               int maxFindings);

    void tell(const Found& found);
    /// @brief What a run that ends now gives, capped at maxFindings.
    vantrel::PageRunResult result() const;
    /// @brief Chromium's findings so far, as the program placed them.
    const std::vector<vantrel::PageFinding>& findings() const;
    /// @brief A console.log line of the page at a place, as Chromium tells of
    /// it and the program places it; none where it keeps none.
    std::optional<vantrel::PageFinding> logLine(const QString& text, TextPlace at) const;

private:
    /// Code the page made as it ran, on the way to a find on an odd line:
    /// the first frame in the page is the one that places it.
    bool throughMadeCode(const Found& found) const;
    QJsonArray chromiumFrames(const Found& found) const;
    void chromium(const Found& found);
    /// WebDriver BiDi's frames count lines and columns from 0; a handler's
    /// from the start of its attribute's value.
    QJsonArray firefoxFrames(const Found& found) const;
    void firefox(const Found& found);

    Engine m_engine;
    int m_maxFindings;
    QString m_url;
    PageLines m_lines;
    std::optional<vantrel::CdpFindings> m_chromium;
    std::optional<vantrel::BidiFindings> m_firefox;
};

} // namespace walk
