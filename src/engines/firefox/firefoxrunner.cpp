/*
 * Runs one page at a time in a headless Firefox driven over WebDriver BiDi, keeping the engine
 * between pages. On first use runNow calls start, which makes a private profile, launches the
 * engine in its own process group and network, and sets up a BiDi session with the watch preload
 * script. runNow then navigates to the page and feeds events through received and handleEvent into
 * a BidiFindings until the load completes and the settle time passes, then loads about:blank.
 * Replies wait in m_replies by id while waitUntil spins the event loop. A hard-limit timer kills
 * the engine's group if a run hangs, and stop tears everything down so the next run starts afresh.
 */
#include "engines/firefox/firefoxrunner.h"

#include "core/pages/pagefolder.h"
#include "engines/chromium/pageprofile.h"
#include "engines/firefox/bidifindings.h"
#include "engines/firefox/firefoxprofile.h"
#include "engines/firefox/privatenetwork.h"
#include "engines/firefox/websocketclient.h"
#include "engines/process/engineprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace vantrel {

namespace {

/// Enough of the engine's standard error to hold the line naming its port.
constexpr qsizetype errorsKept = 64 * 1024;

} // namespace

FirefoxRunner::FirefoxRunner(QString program, QObject* parent)
    : QObject(parent), m_program(std::move(program))
{
    // The hard limit fires once per run; killEngine sets m_ended, which ends any waitUntil in
    // progress.
    m_hardLimit.setSingleShot(true);
    connect(&m_hardLimit, &QTimer::timeout, this, &FirefoxRunner::killEngine);
}

FirefoxRunner::~FirefoxRunner()
{
    // Destruction first asks the engine to close, then tears it down.
    close();
}

qint64 FirefoxRunner::enginePid() const
{
    // Gives 0 when no engine process exists, including after stop.
    return m_process ? m_process->processId() : 0;
}

bool FirefoxRunner::waitUntil(const std::function<bool()>& done, int limitMs)
{
    // A negative limit is clamped to zero. The limit timer's expiry is itself an event, so the
    // blocking wait cannot outlast it. The condition is checked once more on return, so a
    // condition met just as the engine ended still counts.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(std::max(limitMs, 0));
    while (!done() && !m_ended && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

int FirefoxRunner::send(const QString& method, const QJsonObject& params)
{
    // Ids start at 1 by pre-increment, so callers take 0 as "not sent".
    if (!m_socket || !m_socket->isOpen())
        return 0;
    const QJsonObject message{{QStringLiteral("id"), ++m_lastId},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    m_socket->sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return m_lastId;
}

std::optional<QJsonObject> FirefoxRunner::request(const QString& method, const QJsonObject& params,
                                                  int limitMs)
{
    const int id = send(method, params);
    // The reply is removed as it is returned. A reply that arrives after the limit stays in
    // m_replies until start or runNow clears them.
    if (id == 0 || !waitUntil([&] { return m_replies.contains(id); }, limitMs))
        return std::nullopt;
    return m_replies.take(id);
}

void FirefoxRunner::readErrors()
{
    // Read on to the end, or a full pipe would stop the engine.
    const QByteArray got = m_process->readAllStandardError();
    // Once the port is known, output is still read to keep the pipe drained, but it is dropped.
    if (m_port != 0)
        return;
    m_errors += got;
    // Past 64 KiB only the last 1 KiB is kept, which bounds the buffer and still holds a port line
    // near its end.
    if (m_errors.size() > errorsKept)
        m_errors = m_errors.right(1024);
    m_port = bidiPortFrom(m_errors);
}

QString FirefoxRunner::start()
{
    // All per-engine state is reset, since start also runs for a new engine after stop.
    m_ended = false;
    m_port = 0;
    m_errors.clear();
    m_replies.clear();
    m_context.clear();
    m_frames.clear();
    // Old profile folders left in the temp folder are swept before a new one is made.
    sweepStaleProfiles(QDir::tempPath());
    m_profile = std::make_unique<PageProfile>();
    // PageProfile gives an empty path when it could not make the folder; problem says why.
    if (m_profile->path().isEmpty())
        return QStringLiteral("no private folder for the engine: ") + m_profile->problem();
    if (const QString problem = writeFirefoxProfile(m_profile->path()); !problem.isEmpty())
        return QStringLiteral("no profile for the engine: ") + problem;

    m_process = newEngineProcess(this, m_program, firefoxArguments(m_profile->path()),
                                 firefoxEnvironment(m_profile->path()), m_profile->path());
    // In the child, between fork and exec: its own process group, to be
    // killed whole (it does not end when its client goes), a network of its
    // own that no other user can enter (it listens there), and death with
    // this process, set once it has its new credentials.
    m_process->setChildProcessModifier([network = PrivateNetwork()] {
        ::setpgid(0, 0);
        // The PrivateNetwork is built in the parent when the lambda is made; only enter runs in
        // the child. The death signal is set after entering because a change of credentials clears
        // a signal set before it.
        network.enter();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, &FirefoxRunner::readErrors);
    // m_ended is set on exit and on a failure to start, so every waitUntil returns at once.
    connect(m_process, &QProcess::finished, this, [this] { m_ended = true; });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            m_ended = true;
    });
    m_process->start();
    if (!m_process->waitForStarted(PageRunner::closeLimitMs))
        return QStringLiteral("%1 could not be started: %2")
            .arg(m_program, m_process->errorString());

    QElapsedTimer clock;
    clock.start();
    // left is the time remaining in the one start budget, shared by the port wait, the connection
    // and all four setup requests. It can go negative, and waitUntil then does not wait.
    const auto left = [&] { return int(startLimitMs - clock.elapsed()); };
    if (!waitUntil([this] { return m_port != 0; }, left())) {
        // A normal exit before any port was named goes to PrivateNetwork::problem with the exit
        // code and the captured errors. A nonempty answer is kept in m_refused, which runNow
        // returns for every later page without starting an engine.
        if (m_ended && m_process->exitStatus() == QProcess::NormalExit) {
            const QString problem = PrivateNetwork::problem(m_process->exitCode(), m_errors);
            if (!problem.isEmpty()) {
                // It will not change while this program runs: no engine is tried again.
                m_refused = QStringLiteral("Firefox is not used here: ") + problem;
                return m_refused;
            }
        }
        return m_ended ? QStringLiteral("the engine ended before it was ready")
                       : QStringLiteral("the engine named no port within %1 s")
                             .arg(startLimitMs / 1000);
    }

    // Its port is in its own network: reached from there, and handed over.
    QString problem;
    // The connection is made from inside the engine's network, found through its pid, and the
    // descriptor comes back here; a negative descriptor means failure, with problem saying why.
    const int descriptor = connectInNetworkOf(m_process->processId(), m_port, &problem);
    if (descriptor < 0)
        return problem;
    m_socket = new WebSocketClient(this);
    connect(m_socket, &WebSocketClient::textReceived, this, &FirefoxRunner::received);
    // closed lives only through the opening wait. The disconnected handler is rewired just below
    // to set m_ended before this local goes out of scope.
    bool closed = false;
    connect(m_socket, &WebSocketClient::disconnected, this, [&closed] { closed = true; });
    if (!m_socket->open(descriptor, "127.0.0.1:" + QByteArray::number(m_port), "/session") ||
        !waitUntil([&] { return closed || m_socket->isOpen(); }, left()) || closed)
        return QStringLiteral("no connection to the engine: ") + m_socket->errorString();
    disconnect(m_socket, &WebSocketClient::disconnected, this, nullptr);
    connect(m_socket, &WebSocketClient::disconnected, this, [this] { m_ended = true; });

    // Prompts are dismissed by default, so a dialog cannot hold up the load.
    const QJsonObject capabilities{
        {QStringLiteral("alwaysMatch"),
         QJsonObject{{QStringLiteral("unhandledPromptBehavior"),
                      QJsonObject{{QStringLiteral("default"), QStringLiteral("dismiss")}}}}}};
    // Log entries and watch messages feed the findings. Navigation and context creation track
    // frames, pop-ups and the page leaving.
    const QJsonArray events{QStringLiteral("log.entryAdded"), QStringLiteral("script.message"),
                            QStringLiteral("browsingContext.navigationStarted"),
                            QStringLiteral("browsingContext.contextCreated")};
    const QJsonObject watch{
        {QStringLiteral("functionDeclaration"), QLatin1String(firefoxWatchScript)},
        {QStringLiteral("arguments"),
         QJsonArray{QJsonObject{
             {QStringLiteral("type"), QStringLiteral("channel")},
             {QStringLiteral("value"),
              QJsonObject{{QStringLiteral("channel"), QLatin1String(firefoxWatchChannel)}}}}}}};
    // The steps run in order, each waiting for its reply: the session comes first, since the
    // others need it. The preload script is added before any page loads. getTree with maxDepth 0
    // lists only top-level contexts.
    const std::pair<QString, QJsonObject> steps[] = {
        {QStringLiteral("session.new"), {{QStringLiteral("capabilities"), capabilities}}},
        {QStringLiteral("session.subscribe"), {{QStringLiteral("events"), events}}},
        {QStringLiteral("script.addPreloadScript"), watch},
        {QStringLiteral("browsingContext.getTree"), {{QStringLiteral("maxDepth"), 0}}},
    };
    for (const auto& [method, params] : steps) {
        const std::optional<QJsonObject> reply = request(method, params, left());
        if (!reply)
            return m_ended ? QStringLiteral("the engine ended before it was ready")
                           : QStringLiteral("the engine did not answer within %1 s")
                                 .arg(startLimitMs / 1000);
        if (reply->value(QLatin1String("type")).toString() != QLatin1String("success"))
            return QStringLiteral("the engine refused a request: ") +
                   reply->value(QLatin1String("message")).toString();
        // Only getTree's reply has contexts; the first top-level one becomes the page's context.
        const QJsonArray contexts = reply->value(QLatin1String("result"))
                                        .toObject()
                                        .value(QLatin1String("contexts"))
                                        .toArray();
        if (!contexts.isEmpty())
            m_context = contexts.first()[QLatin1String("context")].toString();
    }
    if (m_context.isEmpty())
        return QStringLiteral("the engine has no page to run in");
    return QString();
}

PageRunResult FirefoxRunner::runNow(const QString& path, const QString& text)
{
    PageRunResult result;
    QElapsedTimer clock;
    clock.start();
    m_replies.clear();
    // Checked for every page, so a program removed between runs is reported rather than run.
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable()) {
        result.notRun = QStringLiteral("no Firefox found");
        return result;
    }
    if (!m_refused.isEmpty()) {
        result.notRun = m_refused;
        return result;
    }
    // A run that must start the engine gets the start budget on top of the hard limit.
    m_hardLimit.start(hardLimitMs + (m_process ? 0 : startLimitMs));
    if (!m_process) {
        if (const QString why = start(); !why.isEmpty()) {
            result.notRun = why;
            stop();
            return result;
        }
        // startMs is set only by the run that started the engine.
        result.startMs = double(clock.nsecsElapsed()) / 1e6;
    }
    // A fresh collector for this page. handleEvent ignores events that arrive before it is set or
    // after it is reset.
    m_collecting = std::make_unique<BidiFindings>(path, text);
    m_pagePath = path;
    m_foreign.clear();
    m_leftPage = false;
    const QString url =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    const int id = send(QStringLiteral("browsingContext.navigate"),
                        {{QStringLiteral("context"), m_context},
                         {QStringLiteral("url"), url},
                         {QStringLiteral("wait"), QStringLiteral("complete")}});
    // The wait ends early when the page navigates away, since the complete reply may then be held
    // back.
    const bool loaded =
        waitUntil([&] { return m_leftPage || m_replies.contains(id); }, PageRunner::loadLimitMs);
    // A reply still to come is cleared by the next runNow.
    m_replies.remove(id);
    bool restart = false;
    if (m_ended) {
        result.notRun = QStringLiteral("the engine ended while the page ran");
    } else if (!loaded) {
        // Its debugger cannot be asked where a loop runs; the engine is
        // stopped, and the next page gets a new one.
        m_collecting->addStillRunning(PageRunner::loadLimitMs / 1000);
        restart = true;
    } else if (!m_leftPage) {
        // After a complete load, events are still collected for the settle time, ending early if
        // the page leaves.
        waitUntil([&] { return m_leftPage; }, m_settleMs);
    }
    std::vector<PageFinding> findings = m_collecting->findings();
    // Capped when collection overflowed, or when more findings remain after duplicates are dropped
    // than a run lists; the list is then cut to the cap.
    result.capped = m_collecting->overflowed() || int(findings.size()) > PageRunner::maxFindings;
    if (int(findings.size()) > PageRunner::maxFindings)
        findings.resize(std::size_t(PageRunner::maxFindings));
    result.findings = std::move(findings);
    m_collecting.reset();
    // A blank page between runs: nothing of this one reaches the next.
    if (!restart && !m_ended) {
        // No answer to the blank load within the close limit stops the engine, so the next page
        // gets a new one.
        const std::optional<QJsonObject> blank =
            request(QStringLiteral("browsingContext.navigate"),
                    {{QStringLiteral("context"), m_context},
                     {QStringLiteral("url"), QStringLiteral("about:blank")},
                     // After a page that navigated away the engine answers a
                     // blank page's load only once the other load ends.
                     {QStringLiteral("wait"),
                      m_leftPage ? QStringLiteral("none") : QStringLiteral("complete")}},
                    PageRunner::closeLimitMs);
        restart = !blank;
    }
    // The engine is stopped after a hang, a failed blank load or its own end; otherwise it stays
    // for the next page.
    if (restart || m_ended)
        stop();
    m_hardLimit.stop();
    result.totalMs = double(clock.nsecsElapsed()) / 1e6;
    return result;
}

void FirefoxRunner::received(const QString& text)
{
    // Text that does not parse gives an empty object, which is neither an event nor carries an id,
    // and is dropped.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("event")) {
        handleEvent(message.value(QLatin1String("method")).toString(),
                    message.value(QLatin1String("params")).toObject());
        return;
    }
    // Success and error replies alike are stored under their id; runNow and start read the type to
    // tell them apart.
    if (message.contains(QLatin1String("id")))
        m_replies.insert(message.value(QLatin1String("id")).toInt(), message);
}

bool FirefoxRunner::isOurs(const QJsonObject& params) const
{
    const QString context =
        params.value(QLatin1String("source")).toObject().value(QLatin1String("context")).toString();
    // An event is the page's when it comes from the top context, or from a known child frame not
    // showing a file the page may not read.
    return context == m_context || (m_frames.contains(context) && !m_foreign.contains(context));
}

void FirefoxRunner::handleEvent(const QString& method, const QJsonObject& params)
{
    if (method == QLatin1String("browsingContext.contextCreated")) {
        const QString context = params.value(QLatin1String("context")).toString();
        const QString parent = params.value(QLatin1String("parent")).toString();
        // A context is a frame when its parent is the top context or an already-known frame, so
        // nested frames join in turn. This runs even with no collector, so the frame set carries
        // across pages until start clears it. A context with an opener and no known parent is a
        // pop-up.
        if (!parent.isEmpty() && (parent == m_context || m_frames.contains(parent))) {
            m_frames.insert(context);
        } else if (!params.value(QLatin1String("originalOpener")).toString().isEmpty()) {
            // A pop-up window: closed, as a pop-up blocker would.
            send(QStringLiteral("browsingContext.close"), {{QStringLiteral("context"), context}});
        }
        return;
    }
    // Once the page has left, nothing more is collected for this run.
    if (!m_collecting || m_leftPage)
        return;
    if (method == QLatin1String("log.entryAdded")) {
        if (isOurs(params))
            m_collecting->addLogEntry(params);
    } else if (method == QLatin1String("script.message")) {
        if (isOurs(params))
            m_collecting->addWatchMessage(params);
    } else if (method == QLatin1String("browsingContext.navigationStarted")) {
        const QString context = params.value(QLatin1String("context")).toString();
        const QString url = params.value(QLatin1String("url")).toString();
        if (context == m_context) {
            // Only the top context's navigation can end collection; addNavigation returns true
            // only for a URL that leaves the page.
            m_leftPage = m_collecting->addNavigation(url);
        } else if (m_frames.contains(context)) {
            // A frame showing a file the page may not read (a folder's
            // listing, a document of the user's): what it says is not the page's.
            if (pageMayLoad(m_pagePath, url))
                m_foreign.remove(context);
            else
                m_foreign.insert(context);
        }
    }
}

void FirefoxRunner::killEngine()
{
    if (m_process) {
        // kill with a negated pid signals the whole group that setpgid made in the child, so the
        // engine's child processes end too. No signal is sent while the pid is 0 or less.
        if (const qint64 pid = m_process->processId(); pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
    }
    m_ended = true;
}

void FirefoxRunner::close()
{
    // browser.close is sent only while the connection is up. The full close limit is then waited
    // out, since the condition never holds, unless the engine ends first; stop then ends whatever
    // is left.
    if (m_process && !m_ended && m_socket && m_socket->isOpen()) {
        send(QStringLiteral("browser.close"), {});
        waitUntil([] { return false; }, PageRunner::closeLimitMs);
    }
    stop();
}

void FirefoxRunner::stop()
{
    m_hardLimit.stop();
    m_collecting.reset();
    // std::exchange nulls the member before teardown. Disconnecting from this keeps the
    // disconnected signal of abort from reaching this object's handlers.
    if (WebSocketClient* socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (QProcess* process = std::exchange(m_process, nullptr)) {
        process->disconnect(this);
        // The member is already null, so enginePid reports 0 from here on.
        endEngineGroup(process, PageRunner::closeLimitMs);
    }
    m_ended = true;
    // The profile folder is released last, after the engine that used it.
    m_profile.reset();
}

} // namespace vantrel
