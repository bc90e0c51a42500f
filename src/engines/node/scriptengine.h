#pragma once

#include "core/scripts/scriptpieces.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QProcess;

namespace vantrel {

/// @brief A syntax error as the engine gives it, within its piece's text.
struct ScriptError
{
    int line = 1;    ///< from 1
    int column = -1; ///< from 0, in UTF-16 units; -1 where the engine gave none
    int length = 0;  ///< of the token it stopped at; 0 where it ran out of text
    QString message; ///< "SyntaxError: ..."
};

/// @brief The first error of each piece, in the pieces' order; none for a piece that parses.
using ScriptResults = std::vector<std::optional<ScriptError>>;

/// @brief What a check gave: the results, or nothing when it was abandoned or failed.
struct ScriptCheckReply
{
    std::optional<ScriptResults> results;
    double engineMs = 0; ///< the engine's own parse time
    QString failure;     ///< why there are no results ("the check took longer than 2 s")
};

/// @brief Checks scripts in node, which parses them (never runs them) with our
/// checker script.
///
/// One process serves every check: started on the first, fed JSON lines on
/// its standard input, ended after a minute without checks and with this
/// object. A check that takes longer than two seconds is abandoned and the
/// process ended; the next check starts a new one. Node's own start-up, which
/// a busy machine can stretch past those two seconds, is not counted; a node
/// that fails to start (ends, crashes, says nothing for 15 s or babbles) is
/// not started again.
class ScriptEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int timeoutMs = 2000;
    static constexpr int idleMs = 60000;
    /// How long node may take to start and say it is ready; the check's own
    /// two seconds begin only then.
    static constexpr int startLimitMs = 15000;
    /// Output without a line end beyond this, plus eight times the largest
    /// request (an answer quotes no more of the text than that), is no answer.
    static constexpr qsizetype outputSlack = 1024 * 1024;

    /// @param program the engine (node); empty where there is none
    /// @param checker our checker script
    ScriptEngine(QString program, QString checker, QObject* parent = nullptr);
    ~ScriptEngine() override;

    /// @brief node on the PATH (or nodejs, its older name); empty where there is neither.
    static QString findProgram();

    /// @brief Why no check can run ("node (the nodejs package) not found"); empty
    /// while checks can run, as far as is known before starting the engine or
    /// since it failed to start or ended before it was ready.
    QString unavailableReason() const;

    /// @brief Why a check is abandoned whose answer does not fit its request.
    static QString malformedAnswer();

    /// @brief The pieces as the checker reads them, without the request's id.
    /// Pure: builds the bytes, so it may run on any thread.
    static QByteArray encodePieces(const std::vector<ScriptPiece>& pieces);

    using Done = std::function<void(const ScriptCheckReply&)>;
    /// @brief Sends a check of encodePieces' bytes; done is called from the event
    /// loop. A new check replaces one still waiting, whose done is never called.
    void check(const QByteArray& encodedPieces, Done done);

    /// @brief Checks and waits for the answer, running a local event loop.
    ScriptCheckReply checkNow(const std::vector<ScriptPiece>& pieces);

    /// @brief How long the engine may sit idle before it is ended; tests shorten it.
    void setIdleTime(int ms) { m_idle.setInterval(ms); }
    /// @brief How long node may take to say it is ready; tests shorten it.
    void setStartLimit(int ms) { m_startLimit = ms; }
    /// @brief How long a check may take once node is ready; tests lengthen it.
    void setTimeLimit(int ms) { m_timeLimit = ms; }

    /// @brief Whether the engine's process is running now.
    bool isRunning() const;
    /// @brief How many times a process has been started.
    int startCount() const { return m_starts; }
    /// @brief The engine's own parse time of the last check answered, in milliseconds.
    double lastEngineMs() const { return m_lastEngineMs; }

private:
    bool ensureStarted();
    void readReplies();
    void readLine(QByteArrayView line);
    void processEnded(int exitCode, bool crashed);
    void abandon(const QString& failure);
    void finish(const ScriptCheckReply& reply);
    void stopProcess();

    QString m_program;
    QString m_checker;
    QString m_failure; ///< why the engine could not be started
    QProcess* m_process = nullptr;
    QByteArray m_received;
    qsizetype m_searched = 0; ///< m_received holds no line end before this
    qsizetype m_largestRequest = 0;
    bool m_ready = false;       ///< the checker has said it reads requests
    bool m_inputClosed = false; ///< a request could not be written: it is ending
    quint64 m_lastId = 0;
    quint64 m_waitingId = 0;
    Done m_done;
    QTimer m_timeout;
    QTimer m_idle;
    int m_startLimit = startLimitMs;
    int m_timeLimit = timeoutMs;
    int m_starts = 0;
    double m_lastEngineMs = 0;
};

} // namespace vantrel
