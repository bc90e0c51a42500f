/*
 * Turns DevTools protocol events from one page run into PageFindings and keeps them up to a cap.
 * Each add method builds a finding and tries to place it through the shared PagePlacer, first from
 * stack frames, then from an engine-given line when the URL is the page itself, else with a
 * context text. Requests are tracked by id in m_requests, in the order they were noted, so that
 * addStillLoading can name the load still pending. Every finding passes through add, which sets
 * capped instead of growing past maxFindings.
 */
#include "engines/chromium/cdpfindings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace vantrel {

namespace {

QString firstLine(const QString& text)
{
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.left(end);
}

/// A console argument or a thrown value as the page would print it.
QString valueText(const QJsonObject& value)
{
    // An undefined value carries no "value" field, so it is named from its type.
    if (value.value(QLatin1String("type")).toString() == QLatin1String("undefined"))
        return QStringLiteral("undefined");
    if (value.contains(QLatin1String("value"))) {
        const QJsonValue plain = value.value(QLatin1String("value"));
        if (plain.isString())
            return plain.toString();
        if (plain.isNull())
            return QStringLiteral("null");
        if (plain.isBool())
            return plain.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (plain.isDouble())
            return QString::number(plain.toDouble());
    }
    // Objects, functions and errors have no plain value, so the first line of their description is
    // used.
    return firstLine(value.value(QLatin1String("description")).toString());
}

} // namespace

CdpFindings::CdpFindings(const QString& pagePath, QString pageText, int maxFindings)
    : m_placer(pagePath, std::move(pageText), PagePlacer::Handlers::FromTagEnd),
      m_maxFindings(maxFindings)
{
}

void CdpFindings::add(PageFinding finding)
{
    // Once the cap is reached, further findings are dropped, and capped tells that some were lost.
    if (int(m_findings.size()) >= m_maxFindings) {
        m_capped = true;
        return;
    }
    m_findings.push_back(std::move(finding));
}

void CdpFindings::requestEnded(const QString& id)
{
    // An id that was never kept, such as the page itself or a redirect's second leg, is ignored.
    if (m_requests.remove(id) > 0)
        m_requestOrder.removeOne(id);
}

void CdpFindings::addStillRunning(const QJsonObject& stackTrace, int seconds)
{
    PageFinding finding;
    finding.message = QStringLiteral("still running here after %1 s").arg(seconds);
    // When no frame lies in the page's own text, the finding stays unplaced and says why.
    if (!m_placer.placeFromFrames(finding, stackTrace))
        finding.context = QStringLiteral("in code the page made as it ran");
    add(finding);
}

bool CdpFindings::addNavigation(const QString& url)
{
    // A load of the page itself or a javascript: URL does not leave the page, so no finding is
    // added.
    if (m_placer.isPage(url) || url.startsWith(QLatin1String("javascript:")))
        return false;
    add(m_placer.navigatedAway(url));
    return true;
}

void CdpFindings::noteRequest(const QJsonObject& params)
{
    const QString id = params.value(QLatin1String("requestId")).toString();
    const QString url =
        params.value(QLatin1String("request")).toObject().value(QLatin1String("url")).toString();
    // The page itself, a redirect's second leg, or past any sane count.
    if (m_placer.isPage(url) || m_requests.contains(id) || m_requests.size() >= m_maxFindings)
        return;
    const QJsonObject initiator = params.value(QLatin1String("initiator")).toObject();
    Request request{url, 0, 0};
    PageFinding place;
    if (initiator.value(QLatin1String("type")).toString() == QLatin1String("parser") &&
        m_placer.isPage(initiator.value(QLatin1String("url")).toString())) {
        // The protocol counts from 0 and Request counts from 1. Here the parser met the load in
        // the page's own markup.
        request.line = initiator.value(QLatin1String("lineNumber")).toInt() + 1;
        request.column = initiator.value(QLatin1String("columnNumber")).toInt() + 1;
    } else if (m_placer.placeFromFrames(place,
                                        initiator.value(QLatin1String("stack")).toObject())) {
        request.line = place.line;
        request.column = place.column;
    }
    m_requests.insert(id, request);
    m_requestOrder += id;
}

void CdpFindings::addStillLoading(int seconds)
{
    PageFinding finding;
    finding.message = QStringLiteral("still loading after %1 s").arg(seconds);
    // The first load the page waits for, placed where the page asks for it
    // where the engine said; else the page's own text is still coming.
    const Request* waited = nullptr;
    for (const QString& id : std::as_const(m_requestOrder)) {
        const Request& request = m_requests[id];
        if (!waited || (waited->line == 0 && request.line > 0))
            waited = &request;
    }
    // With no pending request, the finding has neither context nor place.
    if (waited) {
        finding.context = QStringLiteral("waiting for ") + m_placer.relativeName(waited->url);
        finding.line = waited->line;
        finding.column = waited->column;
    }
    add(finding);
}

void CdpFindings::addException(const QJsonObject& details)
{
    const QJsonObject thrown = details.value(QLatin1String("exception")).toObject();
    QString what = valueText(thrown);
    // A thrown value that reads as empty falls back to the engine's summary text.
    if (what.isEmpty())
        what = details.value(QLatin1String("text")).toString();
    PageFinding finding;
    // Example: a thrown string "boom" gives "Uncaught boom". An error object keeps its description
    // as it is, and a rejection whose text says "(in promise)" is prefixed as unhandled.
    if (details.value(QLatin1String("text")).toString().contains(QLatin1String("(in promise)")))
        finding.message = QStringLiteral("Unhandled promise rejection: ") + what;
    else if (thrown.value(QLatin1String("subtype")).toString() == QLatin1String("error"))
        finding.message = what;
    else
        finding.message = QStringLiteral("Uncaught ") + what;
    // The frames placed it, so there is nothing more to do.
    if (m_placer.placeFromFrames(finding, details.value(QLatin1String("stackTrace")).toObject())) {
    } else if (m_placer.isPage(details.value(QLatin1String("url")).toString())) {
        finding.line = details.value(QLatin1String("lineNumber")).toInt() + 1;
        finding.column = details.value(QLatin1String("columnNumber")).toInt() + 1;
    } else {
        finding.context =
            QStringLiteral("in code the page made as it ran (eval or a string timer)");
    }
    add(finding);
}

void CdpFindings::addConsole(const QJsonObject& params)
{
    const QString type = params.value(QLatin1String("type")).toString();
    QString call;
    // Only these three calls are findings here; the rest come through consoleMessage or are
    // dropped.
    if (type == QLatin1String("error"))
        call = QStringLiteral("console.error");
    else if (type == QLatin1String("warning"))
        call = QStringLiteral("console.warn");
    else if (type == QLatin1String("assert"))
        call = QStringLiteral("console.assert");
    else
        return;
    add(consoleFinding(call, params));
}

std::optional<PageFinding> CdpFindings::consoleMessage(const QJsonObject& params) const
{
    const QString type = params.value(QLatin1String("type")).toString();
    // The caller decides what to do with these. Unlike the warnings, they are not added to the
    // findings.
    if (type == QLatin1String("log"))
        return consoleFinding(QStringLiteral("console.log"), params);
    if (type == QLatin1String("info"))
        return consoleFinding(QStringLiteral("console.info"), params);
    if (type == QLatin1String("debug"))
        return consoleFinding(QStringLiteral("console.debug"), params);
    return std::nullopt;
}

PageFinding CdpFindings::consoleFinding(const QString& call, const QJsonObject& params) const
{
    QStringList arguments;
    // Each argument is turned into text as the page would print it, and the arguments are joined
    // by single spaces.
    for (const QJsonValue& argument : params.value(QLatin1String("args")).toArray())
        arguments += valueText(argument.toObject());
    PageFinding finding;
    finding.kind = PageFinding::Kind::Warning;
    finding.message = call + QStringLiteral(": ") + arguments.join(u' ');
    if (!m_placer.placeFromFrames(finding, params.value(QLatin1String("stackTrace")).toObject()))
        finding.context =
            QStringLiteral("in code the page made as it ran (eval or a string timer)");
    return finding;
}

void CdpFindings::addLogEntry(const QJsonObject& entry)
{
    // Exceptions and console calls come on their own; deprecation notes and
    // the like are no fault of the page's.
    static const QStringList sources = {QStringLiteral("network"), QStringLiteral("security"),
                                        QStringLiteral("xml"),     QStringLiteral("rendering"),
                                        QStringLiteral("storage"), QStringLiteral("worker"),
                                        QStringLiteral("other")};
    // Only error-level entries from the listed sources become findings.
    if (entry.value(QLatin1String("level")).toString() != QLatin1String("error") ||
        !sources.contains(entry.value(QLatin1String("source")).toString()))
        return;
    PageFinding finding;
    finding.kind = PageFinding::Kind::Warning;
    finding.message = entry.value(QLatin1String("text")).toString();
    const QString url = entry.value(QLatin1String("url")).toString();
    if (m_networkShut &&
        entry.value(QLatin1String("source")).toString() == QLatin1String("network") &&
        needsNetwork(url)) {
        // Refused by the check's own block, not by a fault of the page's: said
        // once a name, in plain words. A page that fails on it says so itself.
        if (m_offline.contains(url))
            return;
        m_offline.insert(url);
        finding.message = networkOffMessage(url);
        // This is placed by frames when it has them, else where the page names the URL.
        if (!m_placer.placeFromFrames(finding, entry.value(QLatin1String("stackTrace")).toObject()))
            m_placer.placeName(finding, url);
        return add(finding);
    }
    if (m_placer.placeFromFrames(finding, entry.value(QLatin1String("stackTrace")).toObject()))
        return add(finding);
    // The entry gives a line in the page but no column, so column 1 is used.
    if (m_placer.isPage(url) && entry.contains(QLatin1String("lineNumber"))) {
        finding.line = entry.value(QLatin1String("lineNumber")).toInt() + 1;
        finding.column = 1;
        return add(finding);
    }
    // A file the page names that could not be had: marked where it is named.
    finding.message += QStringLiteral(": ") + m_placer.relativeName(url);
    m_placer.placeName(finding, url);
    add(finding);
}

} // namespace vantrel
