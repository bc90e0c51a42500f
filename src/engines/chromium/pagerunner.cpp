#include "engines/chromium/pagerunner.h"

#include "core/pages/pagefolder.h"
#include "engines/chromium/pageprofile.h"
#include "engines/process/engineprocess.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

int PageRunResult::errorCount() const
{
    return int(std::count_if(findings.cbegin(), findings.cend(),
                             [](const PageFinding& finding) { return finding.isError(); }));
}

PageRunner::PageRunner(QString program, QObject* parent)
    : QObject(parent), m_program(std::move(program))
{
    qRegisterMetaType<vantrel::PageRunResult>();
    m_stageTimer.setSingleShot(true);
    connect(&m_stageTimer, &QTimer::timeout, this, [this] {
        switch (m_stage) {
        case Stage::Starting:
        case Stage::Attaching:
        case Stage::Enabling:
            m_result.notRun =
                QStringLiteral("the engine did not answer within %1 s").arg(startLimitMs / 1000);
            killEngine();
            break;
        case Stage::Loading:
            probeLoad();
            break;
        case Stage::Probing:
            pauseLoop();
            break;
        case Stage::Pausing:
            // Neither answered nor paused: no script runs, and the load
            // has not ended all the same.
            m_findings->addStillLoading(loadLimitMs / 1000);
            close();
            break;
        case Stage::Settling:
            close();
            break;
        case Stage::Closing:
            killEngine();
            break;
        }
    });
    m_hardLimit.setSingleShot(true);
    connect(&m_hardLimit, &QTimer::timeout, this, &PageRunner::killEngine);
}

PageRunner::~PageRunner()
{
    stop(false);
}

qint64 PageRunner::enginePid() const
{
    return m_process ? m_process->processId() : 0;
}

void PageRunner::run(const QString& path, const QString& text)
{
    stop(false);
    m_said = false;
    m_path = QFileInfo(path).absoluteFilePath();
    m_text = text;
    m_result = {};
    m_stage = Stage::Starting;
    m_lastId = m_waitingId = m_enableStep = 0;
    m_session.clear();
    m_mainFrame.clear();
    m_scriptUrls.clear();
    m_findings.emplace(m_path, m_text, maxFindings);
    m_clock.start();
    const auto notRun = [this](const QString& why) {
        m_result.notRun = why;
        m_profile.reset();
        // Said from the event loop, as a run that starts would.
        QTimer::singleShot(0, this, [this, result = m_result] { emit finished(result); });
    };
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable())
        return notRun(QStringLiteral("no Chromium found"));
    m_profile = std::make_unique<PageProfile>();
    if (m_profile->path().isEmpty())
        return notRun(QStringLiteral("no private folder for the engine: ") + m_profile->problem());
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return notRun(QStringLiteral("no socket for the engine: ") +
                      QString::fromLocal8Bit(std::strerror(errno)));
    m_socket = ends[0];
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    const int child = ends[1];

    m_process =
        newEngineProcess(this, m_program, pageEngineArguments(m_profile->path(), m_droppedLayers),
                         pageEngineEnvironment(m_profile->path()), m_profile->path());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // In the child, between fork and exec: only calls safe there. The socket
    // goes to 3 (the engine reads) and 4 (it writes), by way of a high number
    // in case it is 3 or 4 already; the engine gets its own process group, to
    // be killed whole, and dies with this process.
    m_process->setChildProcessModifier([child] {
        const int high = ::fcntl(child, F_DUPFD, 10);
        ::dup2(high, 3);
        ::dup2(high, 4);
        ::close(high);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    QProcess* started = m_process;
    connect(m_process, &QProcess::errorOccurred, this,
            [this, started](QProcess::ProcessError error) {
                if (started == m_process && error == QProcess::FailedToStart) {
                    m_result.notRun = QStringLiteral("%1 could not be started: %2")
                                          .arg(m_program, m_process->errorString());
                    ended();
                }
            });
    connect(m_process, &QProcess::finished, this, [this, started] {
        if (started == m_process)
            ended();
    });
    m_process->start();
    ::close(child);
    if (!m_process)
        return; // it failed at once, and said so

    m_notifier = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PageRunner::readMessages);
    m_waitingId = send(QStringLiteral("Target.getTargets"), {}, false);
    m_stageTimer.start(startLimitMs);
    m_hardLimit.start(hardLimitMs);
}

PageRunResult PageRunner::runNow(const QString& path, const QString& text)
{
    PageRunResult result;
    QEventLoop loop;
    const QMetaObject::Connection connection =
        connect(this, &PageRunner::finished, &loop, [&](const PageRunResult& got) {
            result = got;
            loop.quit();
        });
    run(path, text);
    loop.exec();
    disconnect(connection);
    return result;
}

void PageRunner::cancel()
{
    stop(false);
}

void PageRunner::abandon(const QString& why)
{
    if (!m_process)
        return;
    if (!m_said) {
        m_result.notRun = why;
        m_findings.reset();
    }
    stop(true);
}

int PageRunner::send(const QString& method, const QJsonObject& params, bool inSession)
{
    if (m_socket < 0)
        return 0;
    QJsonObject message{{QStringLiteral("id"), ++m_lastId},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (inSession && !m_session.isEmpty())
        message.insert(QStringLiteral("sessionId"), m_session);
    m_unsent += QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_unsent += '\0';
    // A closed socket says so as an error, not as SIGPIPE.
    while (!m_unsent.isEmpty()) {
        const ssize_t written =
            ::send(m_socket, m_unsent.constData(), size_t(m_unsent.size()), MSG_NOSIGNAL);
        if (written <= 0)
            break; // full (the rest goes with the next message) or closed (the end follows)
        m_unsent.remove(0, written);
    }
    return m_lastId;
}

void PageRunner::readMessages()
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(m_socket, buffer, sizeof buffer);
        if (got > 0) {
            m_received.append(buffer, got);
            continue;
        }
        if (got == 0 && m_notifier)
            m_notifier->setEnabled(false); // the engine closed its end; its exit follows
        break;
    }
    qsizetype end;
    while (m_socket >= 0 && (end = m_received.indexOf('\0')) >= 0) {
        const QJsonObject message = QJsonDocument::fromJson(m_received.left(end)).object();
        m_received.remove(0, end + 1);
        handle(message);
    }
}

void PageRunner::handle(const QJsonObject& message)
{
    if (message.contains(QLatin1String("id"))) {
        handleReply(message);
        return;
    }
    const QString session = message.value(QLatin1String("sessionId")).toString();
    if (!session.isEmpty() && session != m_session)
        return;
    handleEvent(message.value(QLatin1String("method")).toString(),
                message.value(QLatin1String("params")).toObject());
}

void PageRunner::handleReply(const QJsonObject& message)
{
    if (message.value(QLatin1String("id")).toInt() != m_waitingId)
        return;
    m_waitingId = 0;
    if (m_stage == Stage::Probing) {
        // The page answered: no script holds it, its load has not ended.
        m_findings->addStillLoading(loadLimitMs / 1000);
        close();
        return;
    }
    const QJsonObject result = message.value(QLatin1String("result")).toObject();
    if (message.contains(QLatin1String("error"))) {
        m_result.notRun =
            QStringLiteral("the engine refused a request: ") + message.value(QLatin1String("error"))
                                                                   .toObject()
                                                                   .value(QLatin1String("message"))
                                                                   .toString();
        close();
        return;
    }
    switch (m_stage) {
    case Stage::Starting: {
        m_result.startMs = double(m_clock.nsecsElapsed()) / 1e6;
        QString target;
        for (const QJsonValue& info : result.value(QLatin1String("targetInfos")).toArray()) {
            if (info[QLatin1String("type")].toString() == QLatin1String("page")) {
                target = info[QLatin1String("targetId")].toString();
                break;
            }
        }
        m_mainFrame = target; // a page's main frame has its target's id
        m_stage = Stage::Attaching;
        m_waitingId =
            send(QStringLiteral("Target.attachToTarget"),
                 {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}}, false);
        break;
    }
    case Stage::Attaching:
        m_session = result.value(QLatin1String("sessionId")).toString();
        m_stage = Stage::Enabling;
        enableNext();
        break;
    case Stage::Enabling:
        enableNext();
        break;
    default:
        break;
    }
}

void PageRunner::enableNext()
{
    // One at a time, each answered before the next and all before the page
    // loads: sent at once, they lose events; and a debugger enabled late
    // never answers while a loop runs.
    static const char* const steps[] = {"Runtime.enable", "Log.enable",      "Page.enable",
                                        "Network.enable", "Debugger.enable", "Fetch.enable"};
    if (m_enableStep < int(std::size(steps))) {
        const QString step = QLatin1String(steps[m_enableStep++]);
        // Every file the page asks for is shown to us first: see requestPaused.
        const QJsonObject params =
            step == QLatin1String("Fetch.enable")
                ? QJsonObject{{QStringLiteral("patterns"),
                               QJsonArray{QJsonObject{
                                   {QStringLiteral("urlPattern"), QStringLiteral("file:*")}}}}}
                : QJsonObject{};
        m_waitingId = send(step, params);
        return;
    }
    if (m_enableStep++ == int(std::size(steps))) {
        m_waitingId = send(QStringLiteral("Target.setDiscoverTargets"),
                           {{QStringLiteral("discover"), true}}, false);
        return;
    }
    m_stage = Stage::Loading;
    send(QStringLiteral("Page.navigate"),
         {{QStringLiteral("url"), QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded)}});
    m_stageTimer.start(loadLimitMs);
}

void PageRunner::handleEvent(const QString& method, const QJsonObject& params)
{
    if (m_stage == Stage::Closing)
        return;
    if (method == QLatin1String("Runtime.exceptionThrown")) {
        m_findings->addException(params.value(QLatin1String("exceptionDetails")).toObject());
    } else if (method == QLatin1String("Runtime.consoleAPICalled")) {
        m_findings->addConsole(params);
    } else if (method == QLatin1String("Log.entryAdded")) {
        m_findings->addLogEntry(params.value(QLatin1String("entry")).toObject());
    } else if (method == QLatin1String("Debugger.scriptParsed")) {
        m_scriptUrls.insert(params.value(QLatin1String("scriptId")).toString(),
                            params.value(QLatin1String("url")).toString());
    } else if (method == QLatin1String("Fetch.requestPaused")) {
        // A page reads its own folder only: a file elsewhere (the user's,
        // the system's) could be shown in a finding's text, by a script
        // error if nothing else.
        const QString url = params.value(QLatin1String("request"))
                                .toObject()
                                .value(QLatin1String("url"))
                                .toString();
        const QJsonValue request = params.value(QLatin1String("requestId"));
        if (pageMayLoad(m_path, url))
            send(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), request}});
        else
            send(QStringLiteral("Fetch.failRequest"),
                 {{QStringLiteral("requestId"), request},
                  {QStringLiteral("errorReason"), QStringLiteral("AccessDenied")}});
    } else if (method == QLatin1String("Page.javascriptDialogOpening")) {
        send(QStringLiteral("Page.handleJavaScriptDialog"), {{QStringLiteral("accept"), false}});
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        m_findings->noteRequest(params);
    } else if (method == QLatin1String("Network.loadingFinished") ||
               method == QLatin1String("Network.loadingFailed")) {
        m_findings->requestEnded(params.value(QLatin1String("requestId")).toString());
    } else if (method == QLatin1String("Page.loadEventFired") &&
               (m_stage == Stage::Loading || m_stage == Stage::Probing)) {
        m_stage = Stage::Settling;
        m_stageTimer.start(settleMs);
    } else if (method == QLatin1String("Debugger.paused")) {
        if (m_stage != Stage::Pausing) {
            // A debugger statement: the page goes on as in a browser without tools.
            send(QStringLiteral("Debugger.resume"));
            return;
        }
        const QJsonObject frame =
            params.value(QLatin1String("callFrames")).toArray().first().toObject();
        const QJsonObject location = frame.value(QLatin1String("location")).toObject();
        QString url = frame.value(QLatin1String("url")).toString();
        if (url.isEmpty())
            url = m_scriptUrls.value(location.value(QLatin1String("scriptId")).toString());
        const QJsonObject stack{
            {QStringLiteral("callFrames"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("url"), url},
                 {QStringLiteral("functionName"), frame.value(QLatin1String("functionName"))},
                 {QStringLiteral("lineNumber"), location.value(QLatin1String("lineNumber"))},
                 {QStringLiteral("columnNumber"),
                  location.value(QLatin1String("columnNumber"))}}}}};
        m_findings->addStillRunning(stack, loadLimitMs / 1000);
        close();
    } else if (method == QLatin1String("Page.frameRequestedNavigation")) {
        if (params.value(QLatin1String("frameId")).toString() != m_mainFrame)
            return;
        if (m_findings->addNavigation(params.value(QLatin1String("url")).toString()))
            close();
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QLatin1String("frame")).toObject();
        if (!frame.contains(QLatin1String("parentId")))
            m_mainFrame = frame.value(QLatin1String("id")).toString();
    } else if (method == QLatin1String("Target.targetCreated")) {
        // A pop-up window: closed, as a pop-up blocker would.
        const QJsonObject info = params.value(QLatin1String("targetInfo")).toObject();
        if (info.value(QLatin1String("type")).toString() == QLatin1String("page") &&
            !info.value(QLatin1String("openerId")).toString().isEmpty())
            send(QStringLiteral("Target.closeTarget"),
                 {{QStringLiteral("targetId"), info.value(QLatin1String("targetId"))}}, false);
    } else if (method == QLatin1String("Inspector.detached")) {
        close();
    }
}

void PageRunner::probeLoad()
{
    m_stage = Stage::Probing;
    // Answered only where no script holds the page.
    m_waitingId = send(QStringLiteral("Runtime.evaluate"),
                       {{QStringLiteral("expression"), QStringLiteral("0")}});
    m_stageTimer.start(probeLimitMs);
}

void PageRunner::pauseLoop()
{
    m_waitingId = 0;
    m_stage = Stage::Pausing;
    send(QStringLiteral("Debugger.pause"));
    m_stageTimer.start(closeLimitMs);
}

void PageRunner::close()
{
    if (m_stage == Stage::Closing)
        return;
    m_stage = Stage::Closing;
    send(QStringLiteral("Browser.close"), {}, false);
    m_stageTimer.start(closeLimitMs);
    // Nothing found from here on counts: the result goes now, and the engine
    // closes after it unseen (killed if it takes too long, removed all the same).
    say();
}

void PageRunner::killEngine()
{
    m_stage = Stage::Closing;
    if (!m_process)
        return;
    if (const qint64 pid = m_process->processId(); pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    m_process->kill();
}

void PageRunner::ended()
{
    if (!m_said && m_stage != Stage::Closing && m_result.notRun.isEmpty())
        m_result.notRun = m_stage == Stage::Loading || m_stage == Stage::Settling
                              ? QStringLiteral("the engine ended while the page ran")
                              : QStringLiteral("the engine ended before it was ready");
    stop(true);
}

void PageRunner::say()
{
    if (std::exchange(m_said, true))
        return;
    m_result.totalMs = double(m_clock.nsecsElapsed()) / 1e6;
    if (m_findings) {
        m_result.findings = m_findings->findings();
        m_result.capped = m_findings->capped();
    }
    // Last: a slot may start the next run or end this one.
    emit finished(m_result);
}

void PageRunner::stop(bool emitResult)
{
    m_stageTimer.stop();
    m_hardLimit.stop();
    if (QProcess* process = std::exchange(m_process, nullptr)) {
        process->disconnect(this);
        endEngineGroup(process, closeLimitMs);
    }
    // Later: this may run in a slot of the notifier's own signal.
    if (QSocketNotifier* notifier = std::exchange(m_notifier, nullptr)) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    if (m_socket >= 0)
        ::close(std::exchange(m_socket, -1));
    m_received.clear();
    m_unsent.clear();
    m_profile.reset();
    if (emitResult)
        say();
}

} // namespace vantrel
