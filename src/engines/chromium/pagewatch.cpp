/*
 * Opens a visible Chromium window on a local page and keeps collecting what goes wrong in it for
 * as long as the window stays open. watch starts the engine, whose ready signal leads to open,
 * then attach, then enableNext one domain at a time, then navigate; a later watch on a ready
 * window only navigates again. Events of the watched session feed a CdpFindings, console lines
 * also go to a rolling log, and tell reports the findings not yet reported. finish, reached from
 * the engine's failed and ended signals, clears the session and releases the engine.
 */
#include "engines/chromium/pagewatch.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

#include <limits>

namespace vantrel {

PageWatch::PageWatch(QString program, QObject* parent)
    : QObject(parent),
      m_engine(std::make_unique<ChromiumEngine>(std::move(program), ChromiumEngine::Kind::Visible))
{
    // The window is the user's until it closes: it is never ended for idleness.
    m_engine->setIdleLimit(std::numeric_limits<int>::max());
    connect(m_engine.get(), &ChromiumEngine::ready, this, &PageWatch::open);
    connect(m_engine.get(), &ChromiumEngine::failed, this, &PageWatch::finish);
    // An engine that ended with the plain reason "the engine ended" is reported as the window
    // being closed; any other reason passes through unchanged.
    connect(m_engine.get(), &ChromiumEngine::ended, this, [this](const QString& why) {
        finish(why == QLatin1String("the engine ended") ? QStringLiteral("the window was closed")
                                                        : why);
    });
    connect(m_engine.get(), &ChromiumEngine::event, this, &PageWatch::handleEvent);
}

PageWatch::~PageWatch()
{
    // Signals are blocked first, so stopping the engine cannot reach finish or handleEvent while
    // the watch is being destroyed.
    m_engine->blockSignals(true);
    m_engine->stop();
}

const std::vector<PageFinding>& PageWatch::findings() const
{
    // A watch never started has no findings; the static empty vector lets the returned reference
    // outlive the call.
    static const std::vector<PageFinding> none;
    return m_findings ? m_findings->findings() : none;
}

void PageWatch::watch(const QString& path, const QString& text)
{
    m_path = QFileInfo(path).absoluteFilePath();
    m_text = text;
    // Each watch starts fresh findings for the absolute path, so nothing from a former page mixes
    // in; m_told restarts with them.
    m_findings.emplace(m_path, m_text, maxFindings);
    m_findings->setNetworkShut(false);
    m_told = 0;
    beginLoad();
    // With the window ready, only navigation is needed; while it is still opening, enableNext
    // reaches navigate later and uses the latest m_path.
    if (m_ready) {
        navigate();
        return;
    }
    if (m_watching)
        return; // the window is opening: it loads the latest page
    m_watching = true;
    // Each engine start gets its own number, so request drops replies meant for an earlier window
    // that has since ended.
    ++m_watch;
    // The hold is paired with the release in finish.
    m_engine->hold();
    m_engine->start(); // ready or failed follows
}

void PageWatch::beginLoad()
{
    m_console.clear();
    m_consoleFindings.clear();
    emit loaded();
}

void PageWatch::keepConsoleLine(const PageFinding& line)
{
    // At most maxConsoleLines are kept: the oldest text and its finding leave together, so both
    // lists stay the same length and match index for index.
    if (m_console.size() == maxConsoleLines) {
        m_console.removeFirst();
        m_consoleFindings.removeFirst();
    }
    m_console += findingText(line);
    m_consoleFindings += line;
    emit consoleLine(m_console.last());
}

void PageWatch::end()
{
    if (!m_watching)
        return;
    // Asked to close as the user would close it; the engine ends after.
    m_engine->stop(QStringLiteral("the watch was ended"));
}

void PageWatch::request(const QString& method, const QJsonObject& params,
                        std::function<void(const QJsonObject& result)> reply, bool toBrowser)
{
    ChromiumEngine::Reply onReply;
    if (reply) {
        // The watch number is captured when the request is sent, so a reply that arrives after
        // finish or a new start is ignored.
        onReply = [this, watch = m_watch, reply = std::move(reply)](const QJsonObject& message) {
            if (watch != m_watch || !m_watching)
                return;
            // Any refused request ends the whole watch, with the engine's message as the reason.
            if (message.contains(QLatin1String("error"))) {
                m_engine->stop(QStringLiteral("the engine refused a request: ") +
                               message.value(QLatin1String("error"))
                                   .toObject()
                                   .value(QLatin1String("message"))
                                   .toString());
                return;
            }
            reply(message.value(QLatin1String("result")).toObject());
        };
    }
    // An empty session sends the request to the browser rather than the page.
    m_engine->send(method, params, toBrowser ? QString() : m_session, std::move(onReply));
}

void PageWatch::open()
{
    if (!m_watching)
        return;
    // The window the engine opened at its start is the one watched.
    request(
        QStringLiteral("Target.getTargets"), {},
        [this](const QJsonObject& result) {
            // The first page target found is watched; if there is none, a blank page is made and
            // attached instead.
            for (const QJsonValue& info : result.value(QLatin1String("targetInfos")).toArray()) {
                if (info[QLatin1String("type")].toString() == QLatin1String("page"))
                    return attach(info[QLatin1String("targetId")].toString());
            }
            request(
                QStringLiteral("Target.createTarget"),
                {{QStringLiteral("url"), QStringLiteral("about:blank")}},
                [this](const QJsonObject& made) {
                    attach(made.value(QLatin1String("targetId")).toString());
                },
                true);
        },
        true);
}

void PageWatch::attach(const QString& target)
{
    m_target = target;
    request(
        QStringLiteral("Target.attachToTarget"),
        {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}},
        [this](const QJsonObject& result) {
            m_session = result.value(QLatin1String("sessionId")).toString();
            m_enableStep = 0;
            enableNext();
        },
        true);
}

void PageWatch::enableNext()
{
    // As the run check does, one at a time; no debugger: the user's window
    // stops at a debugger statement only where its own tools are open.
    static const char* const steps[] = {"Runtime.enable", "Log.enable", "Page.enable",
                                        "Network.enable", "Fetch.enable"};
    // Each domain is enabled only after the previous one replies; after the fifth reply the window
    // is marked ready and the page loads.
    if (m_enableStep < int(std::size(steps))) {
        const QString step = QLatin1String(steps[m_enableStep++]);
        request(step, enableParameters(step), [this](const QJsonObject&) { enableNext(); });
        return;
    }
    m_ready = true;
    navigate();
}

void PageWatch::navigate()
{
    // Neither request has a reply handler, so a refusal of either does not end the watch.
    request(QStringLiteral("Page.navigate"),
            {{QStringLiteral("url"), QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded)}});
    request(QStringLiteral("Page.bringToFront"), {});
}

void PageWatch::handleEvent(const QString& session, const QString& method,
                            const QJsonObject& params)
{
    if (!m_watching)
        return;
    // Events without a session come from the browser; only the destruction of the watched target
    // matters among them.
    if (session.isEmpty()) {
        // The user closed the window: the watch ends with it.
        if (method == QLatin1String("Target.targetDestroyed") &&
            params.value(QLatin1String("targetId")).toString() == m_target)
            m_engine->stop(QStringLiteral("the window was closed"));
        return;
    }
    // Events from other sessions, or arriving before findings exist, are ignored.
    if (session != m_session || !m_findings)
        return;
    if (method == QLatin1String("Runtime.exceptionThrown")) {
        m_findings->addException(params.value(QLatin1String("exceptionDetails")).toObject());
    } else if (method == QLatin1String("Runtime.consoleAPICalled")) {
        // When consoleMessage yields a line, it joins the console log; otherwise addConsole
        // records the call.
        if (const std::optional<PageFinding> line = m_findings->consoleMessage(params)) {
            keepConsoleLine(*line);
        } else {
            m_findings->addConsole(params);
        }
    } else if (method == QLatin1String("Log.entryAdded")) {
        m_findings->addLogEntry(params.value(QLatin1String("entry")).toObject());
    } else if (method == QLatin1String("Fetch.requestPaused")) {
        // The page reads its own folder only, as in the run check.
        const auto [answer, parameters] = fileRequestAnswer(m_path, params);
        // Each paused request is answered with the method and parameters that fileRequestAnswer
        // picks for the watched path.
        request(answer, parameters);
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        m_findings->noteRequest(params);
    } else if (method == QLatin1String("Network.loadingFinished") ||
               method == QLatin1String("Network.loadingFailed")) {
        m_findings->requestEnded(params.value(QLatin1String("requestId")).toString());
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QLatin1String("frame")).toObject();
        // The page's own reload (the window's, or a new watch) goes on; a
        // page elsewhere is no longer the one watched.
        if (!frame.contains(QLatin1String("parentId")) &&
            m_findings->addNavigation(frame.value(QLatin1String("url")).toString())) {
            tell();
            m_engine->stop(QStringLiteral("the page went elsewhere"));
            return;
        }
    } else if (method == QLatin1String("Inspector.detached") ||
               method == QLatin1String("Inspector.targetCrashed")) {
        m_engine->stop(method == QLatin1String("Inspector.detached")
                           ? QStringLiteral("the window was closed")
                           : QStringLiteral("the page crashed"));
        return;
    }
    tell();
}

void PageWatch::tell()
{
    if (!m_findings)
        return;
    const std::vector<PageFinding>& findings = m_findings->findings();
    // Only findings added since the last call are emitted, in the order they were found.
    while (m_told < findings.size())
        emit found(findings[m_told++]);
}

void PageWatch::finish(const QString& why)
{
    if (!m_watching)
        return;
    // The flags are cleared before stopping, so if the engine's signals lead back here, the guard
    // above returns at once.
    m_watching = false;
    m_ready = false;
    m_target.clear();
    m_session.clear();
    m_engine->release();
    m_engine->stop(why);
    emit ended(why);
}

} // namespace vantrel
