#pragma once

#include "core/pages/pagefindings.h"

#include <QJsonObject>
#include <QString>

namespace vantrel {

/// @brief Puts what an engine reports onto the page's own lines: the first
/// stack frame in the page, an inline handler's place on its attribute, a
/// file the page names where it names it. Both engines' findings use it.
class PagePlacer
{
public:
    /// How the engine counts an inline handler's lines.
    enum class Handlers
    {
        /// from the end of the handler's tag (Chromium), for any frame
        FromTagEnd,
        /// from the start of its attribute's value (Firefox), for a frame
        /// whose function is named on...; one that cannot be placed gives
        /// its name as the context and the next frame is tried
        FromValueStart,
    };

    /// @param pagePath the page's path; @param pageText its text as written
    PagePlacer(const QString& pagePath, QString pageText, Handlers handlers);

    const QString& path() const { return m_path; }
    const QString& text() const { return m_text; }
    /// @brief Whether url is the page itself.
    bool isPage(const QString& url) const;
    /// @brief A file: URL as a name relative to the page's folder; another as it is.
    QString relativeName(const QString& url) const;
    /// @brief Fills finding's place from the first frame of stackTrace
    /// ({"callFrames": [{url, functionName, lineNumber, columnNumber}]}, lines
    /// and columns from 0) that is in the page.
    /// @return whether a frame gave the place
    bool placeFromFrames(PageFinding& finding, const QJsonObject& stackTrace) const;
    /// @brief Places finding where the page names the file at url, if it does.
    void placeName(PageFinding& finding, const QString& url) const;
    /// @brief The warning that the page left for url, which ends a run:
    /// placed where the page names it.
    PageFinding navigatedAway(const QString& url) const;

private:
    QString m_path;
    QString m_text;
    Handlers m_handlers;
};

} // namespace vantrel
