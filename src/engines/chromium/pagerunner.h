#pragma once

#include "core/pages/pagefindings.h"
#include "engines/chromium/cdpfindings.h"
#include "engines/chromium/pageprofile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QProcess;
class QSocketNotifier;

namespace vantrel {

/// @brief What one run of a page came to.
struct PageRunResult
{
    std::vector<PageFinding> findings;
    QString notRun; ///< why the page did not run (no engine, a failed start); empty when it did
    bool capped = false; ///< findings past maxFindings were dropped
    double startMs = 0;  ///< from the start to the engine's first answer
    double totalMs = 0;

    int errorCount() const;
};

/// @brief Runs a page once in a headless Chromium and collects what goes wrong:
/// uncaught exceptions and unhandled rejections (errors), console.error and
/// console.warn and failed loads (warnings), each placed on the page's line.
///
/// The engine speaks its debugging protocol on a private socket passed as
/// descriptors 3 and 4; it starts in its own process group with a fresh
/// profile, no network and a cleaned environment, and ends with its socket,
/// its parent, or a hard time limit. Dialogs are dismissed, debugger
/// statements resumed; a page still loading after loadLimitMs is paused to say
/// where it runs; navigating away ends the run. The result is given as soon
/// as it is known, and the engine closes after it, still watched: killed
/// whole if it takes longer than closeLimitMs, its folder removed when it ends.
class PageRunner : public QObject
{
    Q_OBJECT
public:
    /// How long the page runs after its load event.
    static constexpr int settleMs = 2000;
    /// A page whose load has not finished by then is stopped.
    static constexpr int loadLimitMs = 10000;
    /// How long the engine may take to start and answer.
    static constexpr int startLimitMs = 20000;
    /// How long the engine may take to close before it is killed.
    static constexpr int closeLimitMs = 3000;
    /// How long a page past its load limit has to answer a question: one that
    /// does is still loading, one that does not runs a script without end.
    static constexpr int probeLimitMs = 1000;
    /// Past this the engine's whole process group is killed, whatever it does.
    static constexpr int hardLimitMs =
        startLimitMs + loadLimitMs + probeLimitMs + settleMs + 2 * closeLimitMs;
    static constexpr int maxFindings = 500;

    /// @param program the engine; empty where there is none
    explicit PageRunner(QString program, QObject* parent = nullptr);
    ~PageRunner() override;

    /// @brief The engine; empty where there is none, and then no page runs.
    const QString& program() const { return m_program; }

    // Virtual so that a test can stand in for the engine.

    /// @brief Runs the page at path; text is the page as written, to place the
    /// findings. A run still going is ended first, without its signal.
    virtual void run(const QString& path, const QString& text);
    /// @brief Ends a run still going, without its signal.
    virtual void cancel();
    /// @brief Ends a run still going with its signal, not run for the reason
    /// given, and an engine still closing: a local loop waiting for the
    /// result returns. The folder is removed.
    void abandon(const QString& why);
    /// @brief Whether a run's result is still to come.
    virtual bool isRunning() const { return m_process != nullptr && !m_said; }
    /// @brief Whether the engine of the latest run is still there: while the
    /// page runs, and while it closes after its result has been given.
    bool engineRunning() const { return m_process != nullptr; }
    /// @brief Runs and waits for the result, running a local event loop; the
    /// engine may still be closing when it returns.
    PageRunResult runNow(const QString& path, const QString& text);

    /// @brief The process id of the engine of the run going; 0 without one.
    qint64 enginePid() const;

    /// @brief For tests: the network layers the next runs' engines start
    /// without, to show what the others stop alone. None by default.
    void setDroppedNetworkLayers(NetworkLayers dropped) { m_droppedLayers = dropped; }

signals:
    /// The result, once it is known: the engine closes after it, unseen.
    void finished(const vantrel::PageRunResult& result);

private:
    enum class Stage
    {
        Starting,
        Attaching,
        Enabling,
        Loading,
        Probing,
        Settling,
        Pausing,
        Closing
    };

    void readMessages();
    void handle(const QJsonObject& message);
    void handleEvent(const QString& method, const QJsonObject& params);
    void handleReply(const QJsonObject& message);
    int send(const QString& method, const QJsonObject& params = {}, bool inSession = true);
    void enableNext();
    void probeLoad();
    void pauseLoop();
    void close();
    void killEngine();
    void ended();
    void say();
    void stop(bool emitResult);

    QString m_program;
    QString m_path;
    QString m_text;
    std::unique_ptr<PageProfile> m_profile;
    NetworkLayers m_droppedLayers;
    QProcess* m_process = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_socket = -1;
    QByteArray m_received;
    QByteArray m_unsent;
    Stage m_stage = Stage::Starting;
    int m_lastId = 0;
    int m_waitingId = 0;
    int m_enableStep = 0;
    QString m_session;
    QString m_mainFrame;
    QHash<QString, QString> m_scriptUrls; ///< script id to URL, for a paused loop
    /// What the page did, for the run going; none once an abandoned run dropped it.
    std::optional<CdpFindings> m_findings;
    PageRunResult m_result;
    bool m_said = false; ///< finished was emitted for this run; the engine is closing
    QElapsedTimer m_clock;
    QTimer m_stageTimer;
    QTimer m_hardLimit;
};

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::PageRunResult)
