/*
 * PagePlacer keeps the page's absolute path and its text, and turns what an engine reports into
 * 1-based places on the page's own lines. placeFromFrames walks a stack trace's frames in order
 * and takes the first one whose URL is the page. An inline handler's frame is first mapped back
 * onto its attribute, by the rule m_handlers names. placeName and navigatedAway instead look for
 * the file a URL names, written relative to the page's folder, in the page's text.
 */
#include "core/pages/pageplacer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

namespace vantrel {

PagePlacer::PagePlacer(const QString& pagePath, QString pageText, Handlers handlers)
    : m_path(QFileInfo(pagePath).absoluteFilePath()), m_text(std::move(pageText)),
      m_handlers(handlers)
{
}

bool PagePlacer::isPage(const QString& url) const
{
    const QUrl given(url);
    // Both sides are absolute paths with links not followed, so the page reached through a link or
    // another name does not count as the page.
    return given.isLocalFile() && QFileInfo(given.toLocalFile()).absoluteFilePath() == m_path;
}

QString PagePlacer::relativeName(const QString& url) const
{
    const QUrl given(url);
    return given.isLocalFile()
               ? QDir(QFileInfo(m_path).path()).relativeFilePath(given.toLocalFile())
               : url;
}

bool PagePlacer::placeFromFrames(PageFinding& finding, const QJsonObject& stackTrace) const
{
    for (const QJsonValue& frame : stackTrace.value(QLatin1String("callFrames")).toArray()) {
        if (!isPage(frame[QLatin1String("url")].toString()))
            continue;
        const PagePlace reported{frame[QLatin1String("lineNumber")].toInt(),
                                 frame[QLatin1String("columnNumber")].toInt()};
        const QString function = frame[QLatin1String("functionName")].toString();
        const bool fromValue = m_handlers == Handlers::FromValueStart;
        // With FromTagEnd every frame in the page is tried as a handler first; mapHandlerPlace
        // gives nothing for one that fits no handler, and the frame's own place is used below.
        if (!fromValue || function.startsWith(QLatin1String("on"))) {
            // An inline handler: put back onto its attribute.
            if (const std::optional<HandlerPlace> handler =
                    fromValue ? mapHandlerValuePlace(m_text, function, reported)
                              : mapHandlerPlace(m_text, function, reported)) {
                // The engine counts from 0 and findings from 1.
                finding.line = handler->place.line + 1;
                finding.column = handler->place.column + 1;
                finding.context = QStringLiteral("in the %1 handler").arg(handler->event);
                finding.contextLine = handler->attributeLine + 1;
                return true;
            }
            if (fromValue) {
                // The context stays even when a later frame gives the place, so the finding still
                // says which kind of handler it came from, with no contextLine.
                finding.context = QStringLiteral("in an %1 handler").arg(function.toLower());
                continue;
            }
        }
        finding.line = reported.line + 1;
        finding.column = reported.column + 1;
        return true;
    }
    // No frame lay in the page. The finding keeps its place, but a FromValueStart handler context
    // set above stays.
    return false;
}

void PagePlacer::placeName(PageFinding& finding, const QString& url) const
{
    if (const auto place = placeOfName(m_text, relativeName(url))) {
        finding.line = place->first.line + 1;
        finding.column = place->first.column + 1;
        finding.length = place->second;
    }
}

PageFinding PagePlacer::navigatedAway(const QString& url) const
{
    PageFinding finding;
    finding.kind = PageFinding::Kind::Warning;
    finding.message =
        QStringLiteral("the page navigated away to %1; the run ended there").arg(relativeName(url));
    placeName(finding, url);
    return finding;
}

} // namespace vantrel
