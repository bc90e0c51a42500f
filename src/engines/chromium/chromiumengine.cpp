/*
 * Runs one Chromium process and speaks the DevTools protocol with it over a socket pair on
 * descriptors 3 and 4, with messages framed by NUL bytes. start launches the process in its own
 * process group and sends a first request; its answer marks the engine ready. A start timer fails
 * a start that gets no answer, and an idle timer stops an engine that no holder keeps. send queues
 * JSON and writes what the socket takes; readMessages reads, flushes what is still unsent, and
 * hands each whole message to handle. handle matches replies by id, closes pop-ups and emits the
 * rest as events. stop ends every path, clearing all state and saying ended or failed.
 */
#include "engines/chromium/chromiumengine.h"

#include "core/pages/pagefolder.h"
#include "engines/process/engineprocess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

ChromiumEngine::ChromiumEngine(QString program, Kind kind, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_kind(kind)
{
    // Both timers are single-shot. The start limit fails a start that gets no answer, and the idle
    // timer stops an engine after idleLimitMs with no holders.
    m_startLimit.setSingleShot(true);
    connect(&m_startLimit, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("the engine did not answer within %1 s").arg(startLimitMs / 1000));
    });
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleLimitMs);
    connect(&m_idle, &QTimer::timeout, this,
            [this] { stop(QStringLiteral("the engine was ended, unused")); });
}

ChromiumEngine::~ChromiumEngine()
{
    // Signals are blocked so that stop, run from the destructor, emits neither ended nor failed.
    blockSignals(true);
    stop();
}

qint64 ChromiumEngine::pid() const
{
    return m_process ? m_process->processId() : 0;
}

void ChromiumEngine::start()
{
    // Calling start again while a process exists does nothing.
    if (m_process)
        return;
    m_ready = false;
    m_clock.start();
    // Said from the event loop, as a start that goes on would.
    const auto failLater = [this](const QString& why) {
        m_profile.reset();
        QTimer::singleShot(0, this, [this, why] { emit failed(why); });
    };
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable())
        return failLater(QStringLiteral("no Chromium found"));
    m_profile = std::make_unique<PageProfile>();
    if (m_profile->path().isEmpty())
        return failLater(QStringLiteral("no private folder for the engine: ") +
                         m_profile->problem());
    int ends[2];
    // CLOEXEC keeps both ends out of other programs. The child gets its end only through the
    // copies its modifier makes, which do not carry the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return failLater(QStringLiteral("no socket for the engine: ") +
                         QString::fromLocal8Bit(std::strerror(errno)));
    m_socket = ends[0];
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    const int child = ends[1];

    const QString folder = m_profile->path();
    m_process =
        m_kind == Kind::Headless
            ? newEngineProcess(this, m_program, pageEngineArguments(folder, m_droppedLayers),
                               pageEngineEnvironment(folder), folder)
            : newEngineProcess(
                  this, m_program, watchEngineArguments(folder),
                  watchEngineEnvironment(folder, QProcessEnvironment::systemEnvironment()), folder);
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
    // The process is captured so that signals from a process already replaced by stop and a new
    // start are ignored.
    QProcess* started = m_process;
    connect(m_process, &QProcess::errorOccurred, this,
            [this, started](QProcess::ProcessError error) {
                if (started == m_process && error == QProcess::FailedToStart)
                    fail(QStringLiteral("%1 could not be started: %2")
                             .arg(m_program, m_process->errorString()));
            });
    connect(m_process, &QProcess::finished, this, [this, started] {
        if (started == m_process)
            processEnded();
    });
    m_process->start();
    ::close(child);
    // When the failure handler has already run during start, stop has cleared m_process and said
    // failed.
    if (!m_process)
        return; // it failed at once, and said so

    m_notifier = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChromiumEngine::readMessages);
    // Its first answer says it is ready; from then on it tells of new
    // windows, to close the pop-ups.
    send(QStringLiteral("Target.setDiscoverTargets"), {{QStringLiteral("discover"), true}}, {},
         [this](const QJsonObject& answer) {
             if (answer.contains(QLatin1String("error")))
                 return fail(QStringLiteral("the engine refused a request: ") +
                             answer.value(QLatin1String("error"))
                                 .toObject()
                                 .value(QLatin1String("message"))
                                 .toString());
             m_startLimit.stop();
             // The start time in milliseconds, measured from the moment start began.
             m_startMs = double(m_clock.nsecsElapsed()) / 1e6;
             m_ready = true;
             // A holder taken during the start keeps the idle timer from running.
             if (m_holders == 0)
                 m_idle.start();
             emit ready();
         });
    m_startLimit.start(startLimitMs);
}

void ChromiumEngine::hold()
{
    ++m_holders;
    m_idle.stop();
}

void ChromiumEngine::release()
{
    // A release with no holders changes nothing. Only the last release restarts the idle
    // countdown, and only while a process runs.
    if (m_holders > 0 && --m_holders == 0 && m_process)
        m_idle.start();
}

int ChromiumEngine::send(const QString& method, const QJsonObject& params, const QString& session,
                         Reply reply)
{
    // Without a socket nothing is sent, and 0 is returned as the id, which is never a real one.
    if (m_socket < 0)
        return 0;
    // Ids count up from 1. A reply is kept under its id until the answer with that id arrives.
    QJsonObject message{{QStringLiteral("id"), ++m_lastId},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!session.isEmpty())
        message.insert(QStringLiteral("sessionId"), session);
    if (reply)
        m_replies.insert(m_lastId, std::move(reply));
    // Each message is followed by a NUL byte, which is how the engine tells messages apart;
    // readMessages splits incoming data the same way.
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

void ChromiumEngine::readMessages()
{
    char buffer[65536];
    for (;;) {
        // Reading goes on until the socket has nothing left. A negative result, which on a
        // non-blocking socket includes having no data, ends the loop just as the end of the stream
        // does.
        const ssize_t got = ::read(m_socket, buffer, sizeof buffer);
        if (got > 0) {
            m_received.append(buffer, got);
            continue;
        }
        // After the end of the stream the notifier would keep firing, so it is turned off until
        // stop removes it.
        if (got == 0 && m_notifier)
            m_notifier->setEnabled(false); // the engine closed its end; its exit follows
        break;
    }
    // Something still unsent goes now that the engine reads again.
    if (!m_unsent.isEmpty() && m_socket >= 0) {
        const ssize_t written =
            ::send(m_socket, m_unsent.constData(), size_t(m_unsent.size()), MSG_NOSIGNAL);
        if (written > 0)
            m_unsent.remove(0, written);
    }
    qsizetype end;
    // The socket is checked on each pass because a handled message can call stop, which closes it
    // and clears m_received.
    while (m_socket >= 0 && (end = m_received.indexOf('\0')) >= 0) {
        const QJsonObject message = QJsonDocument::fromJson(m_received.left(end)).object();
        m_received.remove(0, end + 1);
        handle(message);
    }
}

void ChromiumEngine::handle(const QJsonObject& message)
{
    if (message.contains(QLatin1String("id"))) {
        // Taking the reply removes it, so each reply runs at most once. An answer with an unknown
        // id, or one sent without a reply, is dropped.
        if (Reply reply = m_replies.take(message.value(QLatin1String("id")).toInt()))
            reply(message);
        return;
    }
    const QString method = message.value(QLatin1String("method")).toString();
    const QJsonObject params = message.value(QLatin1String("params")).toObject();
    if (method == QLatin1String("Target.targetCreated")) {
        // A pop-up window: closed, as a pop-up blocker would.
        const QJsonObject info = params.value(QLatin1String("targetInfo")).toObject();
        // Only a page with an opener is a pop-up; the page the run opened itself has none.
        if (info.value(QLatin1String("type")).toString() == QLatin1String("page") &&
            !info.value(QLatin1String("openerId")).toString().isEmpty())
            send(QStringLiteral("Target.closeTarget"),
                 {{QStringLiteral("targetId"), info.value(QLatin1String("targetId"))}});
    }
    // Every event, including the target creation just handled, goes on to listeners with its
    // session, if any.
    emit event(message.value(QLatin1String("sessionId")).toString(), method, params);
}

void ChromiumEngine::fail(const QString& why)
{
    stop(why);
}

void ChromiumEngine::processEnded()
{
    // The wording tells whether the engine ended after it had answered or before.
    fail(m_ready ? QStringLiteral("the engine ended")
                 : QStringLiteral("the engine ended before it was ready"));
}

void ChromiumEngine::stop(const QString& why)
{
    m_startLimit.stop();
    m_idle.stop();
    const bool had = m_process != nullptr;
    const bool wasReady = m_ready;
    m_ready = false;
    // The process is taken out first so that a stop called again from within finds nothing to end.
    if (QProcess* process = std::exchange(m_process, nullptr)) {
        // Disconnecting keeps this process's finished signal from calling processEnded, and so
        // stop, a second time.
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
    // Pending replies are dropped without being called.
    m_replies.clear();
    m_profile.reset();
    // Whoever waits is told, whether it was ready or still starting.
    if (had && wasReady)
        emit ended(why);
    else if (had)
        emit failed(why);
}

QJsonObject enableParameters(const QString& step)
{
    // Only Fetch.enable gets parameters: it intercepts file: URLs, and every other step is sent
    // with none.
    if (step != QLatin1String("Fetch.enable"))
        return {};
    return {{QStringLiteral("patterns"),
             QJsonArray{QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("file:*")}}}}};
}

std::pair<QString, QJsonObject> fileRequestAnswer(const QString& pagePath,
                                                  const QJsonObject& params)
{
    const QString url =
        params.value(QLatin1String("request")).toObject().value(QLatin1String("url")).toString();
    const QJsonValue id = params.value(QLatin1String("requestId"));
    // A file: request the page may load goes on; any other is refused as AccessDenied.
    if (pageMayLoad(pagePath, url))
        return {QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), id}}};
    return {QStringLiteral("Fetch.failRequest"),
            {{QStringLiteral("requestId"), id},
             {QStringLiteral("errorReason"), QStringLiteral("AccessDenied")}}};
}

} // namespace vantrel
