/*
 * Checks pieces of script by passing them to a long-lived node process that runs a checker script,
 * one request at a time. check writes one JSON line with a fresh id to the process's input.
 * readReplies splits the process's output into lines, takes a "ready" line as the sign that the
 * checker has loaded, and hands the reply whose id matches the pending one to finish, which calls
 * the stored callback. m_timeout kills a process that is too slow and answers with an empty reply,
 * and m_idle stops a process left unused. A process that fails to start, or that crashes or exits
 * before it is ready, leaves a reason in m_failure, and after that ensureStarted starts no more.
 */
#include "scriptengine.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace vantrel {

namespace {

const char* kindName(ScriptKind kind)
{
    switch (kind) {
    case ScriptKind::Classic:
        return "classic";
    case ScriptKind::Module:
        return "module";
    case ScriptKind::Function:
        return "function";
    case ScriptKind::Json:
        return "json";
    }
    return "classic";
}

// Gives one entry per piece, in order: a null entry stays default-constructed and an object
// becomes a ScriptError. Any other entry makes the whole result nullopt, while a missing array
// gives an empty result rather than an absent one.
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
        // A missing line reads as 1. A missing column reads as -1, which offsetOfPosition takes as
        // the line's end. A negative or missing length becomes 0.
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
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // A check that hangs the engine would hang every later one: start afresh.
        stopProcess();
        finish({});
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
    // Checked in this order: the program, then the checker file, then any failure that a start
    // left behind. An empty string means a check may start the process.
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable())
        return QStringLiteral("node (the nodejs package) not found");
    if (!QFileInfo(m_checker).isFile())
        return QStringLiteral("the checker %1 not found").arg(m_checker);
    return m_failure;
}

QByteArray ScriptEngine::encodePieces(const std::vector<ScriptPiece>& pieces)
{
    QJsonArray array;
    for (const ScriptPiece& piece : pieces)
        array.append(QJsonObject{{QStringLiteral("kind"), QLatin1String(kindName(piece.kind))},
                                 {QStringLiteral("text"), piece.text}});
    // Compact output has no line breaks, since a newline inside a text is escaped, so the array
    // fits on the single line the process reads for each request.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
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
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ScriptEngine::readReplies);
    // stopProcess sets m_process to null at once, so comparing against started makes the handlers
    // ignore signals from a process that has since been replaced.
    QProcess* started = m_process;
    // One that cannot start (a broken install) would fail alike on every
    // later check: say why once, and try no more.
    connect(m_process, &QProcess::errorOccurred, this,
            [this, started](QProcess::ProcessError error) {
                if (started != m_process)
                    return;
                // Only these two cases are kept as a failure. Any other error, or a crash after
                // ready, ends this process but lets the next check start a new one.
                if (error == QProcess::FailedToStart)
                    m_failure = QStringLiteral("%1 could not be started: %2")
                                    .arg(m_program, m_process->errorString());
                else if (error == QProcess::Crashed && !m_ready)
                    m_failure = QStringLiteral("%1 crashed before it was ready").arg(m_program);
                // Whichever of errorOccurred and finished runs first stops the process, and the
                // disconnect in stopProcess keeps the other from running as well.
                stopProcess();
                finish({});
            });
    connect(m_process, &QProcess::finished, this, [this, started](int exitCode) {
        if (started != m_process)
            return;
        if (!m_ready)
            m_failure = QStringLiteral("%1 ended before it was ready (exit status %2)")
                            .arg(m_program)
                            .arg(exitCode);
        stopProcess();
        finish({});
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
    // This replaces any pending callback, and the replaced one is never called. readReplies drops
    // the reply to its check because the id is old.
    m_done = std::move(done);
    if (!ensureStarted()) {
        finish({});
        return;
    }
    if (!m_process)
        return; // it failed at once, and said so
    // Ids only grow, so a reply to an earlier request never matches m_waitingId.
    m_waitingId = ++m_lastId;
    m_idle.stop();
    QByteArray line = "{\"id\":" + QByteArray::number(m_waitingId) + ",\"pieces\":";
    line.reserve(line.size() + encodedPieces.size() + 2);
    line += encodedPieces;
    line += "}\n";
    m_process->write(line);
    // Until the checker is ready, the longer startLimitMs covers node's start-up. readReplies
    // switches to timeoutMs when the ready line arrives.
    m_timeout.start(m_ready ? timeoutMs : startLimitMs);
}

ScriptCheckReply ScriptEngine::checkNow(const std::vector<ScriptPiece>& pieces)
{
    ScriptCheckReply reply;
    // answered covers a callback that runs inside check itself. Quitting a loop that is not yet
    // running would not stop a later exec, so exec is skipped in that case.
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
    if (!m_process)
        return;
    m_received += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_received.indexOf('\n')) >= 0) {
        const QByteArray line = m_received.left(end);
        m_received.remove(0, end + 1);
        const QJsonObject reply = QJsonDocument::fromJson(line).object();
        if (reply.value(QLatin1String("ready")).toBool()) {
            m_ready = true;
            if (m_waitingId != 0)
                m_timeout.start(timeoutMs);
            continue;
        }
        // An answer to a check that was replaced since is of no use.
        if (m_waitingId == 0 || reply.value(QLatin1String("id")).toInteger() != qint64(m_waitingId))
            continue;
        ScriptCheckReply got;
        got.results = parseResults(reply.value(QLatin1String("results")).toArray());
        got.engineMs = reply.value(QLatin1String("ms")).toDouble();
        m_lastEngineMs = got.engineMs;
        finish(got);
    }
}

void ScriptEngine::finish(const ScriptCheckReply& reply)
{
    m_timeout.stop();
    m_waitingId = 0;
    if (m_process)
        m_idle.start();
    // m_done is emptied before the call, so the callback may start another check without that
    // check's callback being cleared here.
    if (Done done = std::exchange(m_done, nullptr))
        done(reply);
}

void ScriptEngine::stopProcess()
{
    m_idle.stop();
    // m_process is cleared first, so old handlers that still run see their process as replaced,
    // and the next check starts afresh with m_ready reset.
    QProcess* process = std::exchange(m_process, nullptr);
    m_received.clear();
    m_ready = false;
    if (!process)
        return;
    process->disconnect(this);
    // The checker keeps nothing worth a graceful end, and a hung one would not end.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    // deleteLater rather than delete, because stopProcess runs inside this process's own signal
    // handlers.
    process->deleteLater();
}

} // namespace vantrel
