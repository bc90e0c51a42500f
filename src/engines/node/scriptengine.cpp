#include "engines/node/scriptengine.h"

#include "core/scripts/scriptrequest.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <new>

#include <utility>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vantrel {

namespace {

std::optional<ScriptResults> parseResults(const QJsonArray& array)
{
    ScriptResults results;
    results.reserve(std::size_t(array.size()));
    for (const QJsonValue& value : array) {
        if (value.isNull()) {
            results.emplace_back();
            continue;
        }
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject error = value.toObject();
        results.push_back(ScriptError{std::max(1, error.value(QLatin1String("line")).toInt(1)),
                                      error.value(QLatin1String("column")).toInt(-1),
                                      std::max(0, error.value(QLatin1String("length")).toInt()),
                                      error.value(QLatin1String("message")).toString()});
    }
    return results;
}

} // namespace

ScriptEngine::ScriptEngine(QString program, QString checker, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_checker(std::move(checker))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(m_timeLimit);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // A check that hangs the engine would hang every later one: start
        // afresh. One that never got ready would cost as long for every check.
        if (!m_ready)
            abandon(QStringLiteral("%1 was not ready after %2 s")
                        .arg(m_program)
                        .arg(m_startLimit / 1000));
        else if (m_inputClosed)
            abandon(QStringLiteral("%1 stopped reading its requests").arg(m_program));
        else
            abandon(QStringLiteral("the check took longer than %1 s").arg(m_timeLimit / 1000));
    });
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleMs);
    connect(&m_idle, &QTimer::timeout, this, &ScriptEngine::stopProcess);
}

ScriptEngine::~ScriptEngine()
{
    m_done = nullptr;
    stopProcess();
}

QString ScriptEngine::findProgram()
{
    for (const char* name : {"node", "nodejs"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString ScriptEngine::unavailableReason() const
{
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable())
        return QStringLiteral("node (the nodejs package) not found");
    if (!QFileInfo(m_checker).isFile())
        return QStringLiteral("the checker %1 not found").arg(m_checker);
    return m_failure;
}

QString ScriptEngine::malformedAnswer()
{
    return QStringLiteral("the checker gave a malformed answer");
}

QByteArray ScriptEngine::encodePieces(const std::vector<ScriptPiece>& pieces)
{
    return encodeScriptPieces(pieces);
}

bool ScriptEngine::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool ScriptEngine::ensureStarted()
{
    if (m_process)
        return true;
    if (!unavailableReason().isEmpty())
        return false;
    m_process = new QProcess(this);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // The user's node settings (a --require, module paths, coverage output)
    // are for their own programs, not for ours.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("NODE_")))
            environment.remove(name);
    }
    m_process->setProcessEnvironment(environment);
    // Ends with us even where we cannot end it: Vantrel killed, or node
    // stopped. The signal follows the thread that starts it, the main one. A
    // parent gone before the signal was asked for leaves the child alone.
    const pid_t parent = ::getpid();
    m_process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ScriptEngine::readReplies);
    QProcess* started = m_process;
    connect(m_process, &QProcess::errorOccurred, this,
            [this, started](QProcess::ProcessError error) {
                if (started != m_process)
                    return;
                if (error == QProcess::FailedToStart)
                    abandon(QStringLiteral("%1 could not be started: %2")
                                .arg(m_program, m_process->errorString()));
                else if (error == QProcess::WriteError || error == QProcess::ReadError)
                    // It has ended, or is ending: its end says how.
                    m_inputClosed = true;
                // A crash is heard as the end that follows.
            });
    connect(m_process, &QProcess::finished, this,
            [this, started](int exitCode, QProcess::ExitStatus status) {
                if (started == m_process)
                    processEnded(exitCode, status == QProcess::CrashExit);
            });
    ++m_starts;
    // The module parser is behind a flag in every node Debian ships; its
    // warning about that would only go to the discarded error output. The
    // internals give a failing module's position (the checker copes without).
    m_process->start(m_program,
                     {QStringLiteral("--no-warnings"), QStringLiteral("--experimental-vm-modules"),
                      QStringLiteral("--expose-internals"), m_checker});
    return true;
}

void ScriptEngine::check(const QByteArray& encodedPieces, Done done)
{
    m_done = std::move(done);
    if (!ensureStarted()) {
        ScriptCheckReply none;
        none.failure = unavailableReason();
        finish(none);
        return;
    }
    if (!m_process)
        return; // it failed at once, and said so
    m_waitingId = ++m_lastId;
    m_idle.stop();
    // One that stopped reading is ending: its end, or the time limit, answers.
    if (!m_inputClosed) {
        // Written in parts: the process keeps the large middle one as it is
        // rather than a copy, which a large text may not have the memory for.
        const QByteArray start = "{\"id\":" + QByteArray::number(m_waitingId) + ",\"pieces\":";
        m_largestRequest = std::max(m_largestRequest, start.size() + encodedPieces.size() + 2);
        try {
            m_process->write(start);
            m_process->write(encodedPieces);
            m_process->write("}\n");
        } catch (const std::bad_alloc&) {
            // Part of a request would be taken for the start of the next;
            // the engine itself is not at fault, so the next check may start it.
            stopProcess();
            ScriptCheckReply reply;
            reply.failure = QStringLiteral("not enough memory");
            finish(reply);
            return;
        }
    }
    m_timeout.start(m_ready ? m_timeLimit : m_startLimit);
}

ScriptCheckReply ScriptEngine::checkNow(const std::vector<ScriptPiece>& pieces)
{
    ScriptCheckReply reply;
    bool answered = false;
    QEventLoop loop;
    check(encodePieces(pieces), [&](const ScriptCheckReply& got) {
        reply = got;
        answered = true;
        loop.quit();
    });
    if (!answered)
        loop.exec();
    return reply;
}

void ScriptEngine::readReplies()
{
    QProcess* reading = m_process;
    if (!reading)
        return;
    m_received += reading->readAllStandardOutput();
    // Only the new bytes are searched: a long line arriving in pieces is
    // not rescanned from its start each time.
    qsizetype start = 0;
    qsizetype end;
    while ((end = m_received.indexOf('\n', m_searched)) >= 0) {
        const QByteArray line = m_received.sliced(start, end - start);
        start = m_searched = end + 1;
        readLine(line);
        if (m_process != reading)
            return; // ended over that line, its output with it
    }
    m_received.remove(0, start);
    m_searched = m_received.size();
    const qsizetype limit = outputSlack + 8 * m_largestRequest;
    if (m_received.size() > limit)
        abandon(QStringLiteral("%1 wrote more than %2 MiB without a line end")
                    .arg(m_program)
                    .arg(limit / (1024 * 1024)));
}

void ScriptEngine::readLine(QByteArrayView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    const QJsonObject reply = document.object();
    if (!m_ready) {
        if (!reply.value(QLatin1String("ready")).toBool()) {
            abandon(malformedAnswer());
            return;
        }
        m_ready = true;
        if (m_waitingId != 0)
            m_timeout.start(m_timeLimit);
        return;
    }
    const QJsonValue id = reply.value(QLatin1String("id"));
    if (!document.isObject() || !(id.isDouble() || id.isNull())) {
        abandon(malformedAnswer());
        return;
    }
    // An answer to a check that was replaced since is of no use.
    if (m_waitingId == 0 || (id.isDouble() && id.toInteger() != qint64(m_waitingId)))
        return;
    ScriptCheckReply got;
    if (reply.contains(QLatin1String("error"))) {
        // It could not answer this one; it still reads the next.
        got.failure = QStringLiteral("the checker failed: %1")
                          .arg(reply.value(QLatin1String("error")).toString());
        finish(got);
        return;
    }
    const QJsonValue results = reply.value(QLatin1String("results"));
    if (results.isArray())
        got.results = parseResults(results.toArray());
    if (!got.results) {
        abandon(malformedAnswer());
        return;
    }
    got.engineMs = reply.value(QLatin1String("ms")).toDouble();
    m_lastEngineMs = got.engineMs;
    finish(got);
}

void ScriptEngine::processEnded(int exitCode, bool crashed)
{
    if (!m_ready)
        abandon(crashed ? QStringLiteral("%1 crashed before it was ready").arg(m_program)
                        : QStringLiteral("%1 ended before it was ready (exit status %2)")
                              .arg(m_program)
                              .arg(exitCode));
    else
        abandon(crashed ? QStringLiteral("%1 crashed").arg(m_program)
                        : QStringLiteral("%1 ended (exit status %2)").arg(m_program).arg(exitCode));
}

void ScriptEngine::abandon(const QString& failure)
{
    // One that fails before it is ready (a broken install, a node that
    // hangs or babbles) would fail alike on every later check: said once,
    // and not started again.
    if (!m_ready)
        m_failure = failure;
    stopProcess();
    ScriptCheckReply reply;
    reply.failure = failure;
    finish(reply);
}

void ScriptEngine::finish(const ScriptCheckReply& reply)
{
    m_timeout.stop();
    m_waitingId = 0;
    if (m_process)
        m_idle.start();
    if (Done done = std::exchange(m_done, nullptr))
        done(reply);
}

void ScriptEngine::stopProcess()
{
    m_idle.stop();
    QProcess* process = std::exchange(m_process, nullptr);
    m_received.clear();
    m_searched = 0;
    m_largestRequest = 0;
    m_ready = false;
    m_inputClosed = false;
    if (!process)
        return;
    process->disconnect(this);
    // The checker keeps nothing worth a graceful end, and a hung one would not end.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    process->deleteLater();
}

} // namespace vantrel
