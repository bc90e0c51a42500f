/*
 * Turns what Firefox says over WebDriver BiDi, plus the messages of a script injected into every
 * page, into PageFindings placed on the page's lines through PagePlacer. Log entries arrive
 * through addLogEntry and watch-script messages through addWatchMessage. Refused network loads
 * become one warning per URL, and leaving the page or never finishing the load each add a finding
 * of their own. Firefox reports each unhandled rejection twice, so engine errors and watch-script
 * rejections are recorded on the side, and findings() drops any engine error that matches a
 * rejection. The list stops growing at twice the run's cap, and overflowed tells of it.
 */
#include "engines/firefox/bidifindings.h"

#include "core/pages/pagefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace vantrel {

// The page may redefine what it likes once it runs: the script keeps its own
// references, and never throws into the page.
const char firefoxWatchScript[] = R"((channel) => {
  const say = channel, text = String, stringify = JSON.stringify;
  addEventListener('error', (event) => {
    const target = event.target;
    if (target && target !== window && target.nodeType === 1)
      say(stringify({kind: 'load', url: text(target.currentSrc || target.src || target.href || '')}));
  }, true);
  addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    let what = '', stack = '';
    try { what = text(reason); } catch (e) { what = '(a value that cannot be shown)'; }
    try { if (reason && typeof reason.stack === 'string') stack = reason.stack; } catch (e) {}
    say(stringify({kind: 'rejection', text: what, stack}));
  });
})";

// The runner passes this name as the script's channel argument; addWatchMessage ignores messages
// on any other channel.
const char firefoxWatchChannel[] = "vantrel-watch";

namespace {

// Context for a finding whose stack gave the placer nothing to go on.
const QString noPlace = QStringLiteral("with no place in the page given by the engine");

} // namespace

BidiFindings::BidiFindings(QString pagePath, QString pageText)
    : m_placer(pagePath, std::move(pageText), PagePlacer::Handlers::FromValueStart)
{
}

bool BidiFindings::isPage(const QString& url) const
{
    return m_placer.isPage(url);
}

// Past twice the run cap a finding is dropped and only the overflow flag records it. The doubling
// leaves room for the duplicate engine reports that findings() removes. Example: with a cap of
// 500, the 1001st finding is dropped.
void BidiFindings::add(PageFinding finding)
{
    // Room for the engine's second report of each rejection, dropped later.
    if (m_findings.size() >= 2 * std::size_t(PageRunner::maxFindings)) {
        m_overflowed = true;
        return;
    }
    m_findings.push_back(std::move(finding));
}

void BidiFindings::addLogEntry(const QJsonObject& params)
{
    const QString type = params.value(QLatin1String("type")).toString();
    const QString level = params.value(QLatin1String("level")).toString();
    const QJsonObject stack = params.value(QLatin1String("stackTrace")).toObject();
    PageFinding finding;
    // Code from a file the page may not read (Firefox runs a script from
    // anywhere) is told of by its name alone: its words could be the file's.
    const QString source =
        stack.value(QLatin1String("callFrames")).toArray().first()[QLatin1String("url")].toString();
    // The innermost frame's url names the script. When pageMayLoad refuses that file, only the
    // kind and the file's name are kept. A javascript entry becomes an Error and a console entry a
    // Warning; neither carries the entry's own text. Other log types from such a file fall through
    // to the handling below.
    if (!source.isEmpty() && !pageMayLoad(m_placer.path(), source) &&
        (type == QLatin1String("javascript") || type == QLatin1String("console"))) {
        finding.kind = type == QLatin1String("javascript") ? PageFinding::Kind::Error
                                                           : PageFinding::Kind::Warning;
        finding.message =
            QStringLiteral("%1 in %2, a file outside the page's folder; its text is not shown")
                .arg(type == QLatin1String("javascript") ? QStringLiteral("an error")
                                                         : QStringLiteral("console output"),
                     source);
        m_placer.placeName(finding, source);
        return add(finding);
    }
    if (type == QLatin1String("javascript")) {
        // Only javascript entries at level error count; the engine's javascript warnings are
        // ignored.
        if (level != QLatin1String("error"))
            return;
        finding.message = params.value(QLatin1String("text")).toString();
        // The engine's words for a request the check's network block refused:
        // no fault of the page's, which says so itself where it fails on it.
        static const QRegularExpression refused(QStringLiteral(
            "^(?:Cross-Origin Request Blocked: .* remote resource at (\\S+?)\\. \\(Reason: CORS "
            "request did not succeed\\)|Firefox can.t establish a connection to the server at "
            "(\\S+?)\\.$)"));
        // Either alternative of the pattern captures the URL, so an empty first capture means the
        // second form matched. A URL that needsNetwork accepts becomes a single network-off
        // warning instead of an error; any other stays an ordinary error.
        if (const QRegularExpressionMatch match = refused.match(finding.message);
            match.hasMatch()) {
            const QString url = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            if (needsNetwork(url))
                return addNetworkOff(url, stack);
        }
        // When the frames do not place the entry and the placer set no context, an entry with no
        // frames at all gets noPlace. Frames that exist but fail to place are taken as code made
        // at run time.
        if (!m_placer.placeFromFrames(finding, stack) && finding.context.isEmpty())
            finding.context =
                stack.value(QLatin1String("callFrames")).toArray().isEmpty()
                    ? noPlace
                    : QStringLiteral("in code the page made as it ran (eval or a string timer)");
        // Perhaps a rejection the watch script tells of too.
        if (m_findings.size() < 2 * std::size_t(PageRunner::maxFindings))
            m_engineErrors.push_back(m_findings.size());
        // The index recorded just above is the position this finding takes in add. It is kept only
        // while add will still accept the finding, so findings() never looks past the list's end.
        return add(finding);
    }
    if (type != QLatin1String("console"))
        return;
    // Console entries count only for error, warn and assert; log, info and debug are dropped here.
    const QString method = params.value(QLatin1String("method")).toString();
    if (method != QLatin1String("error") && method != QLatin1String("warn") &&
        method != QLatin1String("assert"))
        return;
    // Every console finding is a warning whose message carries the method, e.g. "console.warn: low
    // memory".
    finding.kind = PageFinding::Kind::Warning;
    finding.message = QStringLiteral("console.%1: %2")
                          .arg(method, params.value(QLatin1String("text")).toString());
    if (!m_placer.placeFromFrames(finding, stack) && finding.context.isEmpty())
        finding.context =
            QStringLiteral("in code the page made as it ran (eval or a string timer)");
    add(finding);
}

void BidiFindings::addWatchMessage(const QJsonObject& params)
{
    // data.value holds the JSON text the watch script built with its own captured stringify.
    if (params.value(QLatin1String("channel")).toString() != QLatin1String(firefoxWatchChannel))
        return;
    // Text that is not a JSON object yields an empty object here. Its empty kind matches neither
    // case, and the message is dropped.
    const QJsonObject said = QJsonDocument::fromJson(params.value(QLatin1String("data"))
                                                         .toObject()
                                                         .value(QLatin1String("value"))
                                                         .toString()
                                                         .toUtf8())
                                 .object();
    const QString kind = said.value(QLatin1String("kind")).toString();
    PageFinding finding;
    // An element that failed to load. A name the network block refused goes to addNetworkOff; any
    // other becomes a warning naming the file relative to the page.
    if (kind == QLatin1String("load")) {
        const QString url = said.value(QLatin1String("url")).toString();
        if (needsNetwork(url))
            return addNetworkOff(url, {});
        finding.kind = PageFinding::Kind::Warning;
        finding.message = QStringLiteral("Failed to load resource: ") + m_placer.relativeName(url);
        m_placer.placeName(finding, url);
        return add(finding);
    }
    if (kind != QLatin1String("rejection"))
        return;
    const QString what = said.value(QLatin1String("text")).toString();
    finding.message = QStringLiteral("Unhandled promise rejection: ") + what;
    // Firefox's stacks: "function@url:line:column", lines and columns from 1.
    static const QRegularExpression frame(QStringLiteral("^([^@]*)@(.*):(\\d+):(\\d+)$"));
    QJsonArray frames;
    for (const QString& line :
         said.value(QLatin1String("stack")).toString().split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = frame.match(line);
        if (!match.hasMatch())
            continue;
        frames.append(QJsonObject{{QStringLiteral("functionName"), match.captured(1)},
                                  {QStringLiteral("url"), match.captured(2)},
                                  {QStringLiteral("lineNumber"), match.captured(3).toInt() - 1},
                                  {QStringLiteral("columnNumber"), match.captured(4).toInt() - 1}});
    }
    if (!m_placer.placeFromFrames(finding, QJsonObject{{QStringLiteral("callFrames"), frames}}) &&
        finding.context.isEmpty())
        finding.context = noPlace;
    // The rejection is kept with the line it was placed on, so findings() can match the engine's
    // duplicate report by text and line.
    m_rejections.push_back({what, finding.line});
    add(finding);
}

void BidiFindings::addNetworkOff(const QString& url, const QJsonObject& stackTrace)
{
    // Each refused URL is told of once per page, however often the page requests it.
    if (m_offline.contains(url))
        return;
    m_offline.insert(url);
    PageFinding finding;
    finding.kind = PageFinding::Kind::Warning;
    finding.message = networkOffMessage(url);
    // The finding is placed by the stack where there is one, else where the page names the URL.
    if (!m_placer.placeFromFrames(finding, stackTrace))
        m_placer.placeName(finding, url);
    add(finding);
}

bool BidiFindings::addNavigation(const QString& url)
{
    // Navigations to the page itself, to javascript: URLs and to about:blank do not leave it.
    // Anything else adds the placer's navigated-away finding, and the true result makes the runner
    // stop collecting.
    if (isPage(url) || url.startsWith(QLatin1String("javascript:")) ||
        url == QLatin1String("about:blank"))
        return false;
    add(m_placer.navigatedAway(url));
    return true;
}

void BidiFindings::addStillRunning(int seconds)
{
    // The kind is left at its default; only the message and the context are set.
    PageFinding finding;
    finding.message = QStringLiteral("still running after %1 s").arg(seconds);
    finding.context = QStringLiteral("the engine cannot say where");
    add(finding);
}

std::vector<PageFinding> BidiFindings::findings() const
{
    // The engine reports a rejection once more, as "Error: text" or
    // "uncaught exception: text", with no place or on the line where the
    // promise was rejected.
    std::vector<Rejection> rejections = m_rejections;
    std::vector<bool> dropped(m_findings.size(), false);
    for (const std::size_t index : m_engineErrors) {
        const PageFinding& report = m_findings[index];
        for (auto it = rejections.begin(); it != rejections.end(); ++it) {
            if ((report.message == it->text ||
                 report.message == QStringLiteral("uncaught exception: ") + it->text) &&
                (report.line == 0 || report.line == it->line)) {
                dropped[index] = true;
                rejections.erase(it);
                break;
            }
        }
    }
    // The surviving findings keep their arrival order.
    std::vector<PageFinding> kept;
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        if (!dropped[i])
            kept.push_back(m_findings[i]);
    }
    return kept;
}

} // namespace vantrel
