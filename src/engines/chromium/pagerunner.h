#pragma once

#include "core/pages/pagefindings.h"
#include "engines/chromium/cdpfindings.h"
#include "engines/chromium/chromiumengine.h"
#include "engines/chromium/pageprofile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

/// @brief What one run of a page came to.
struct PageRunResult
{
    std::vector<PageFinding> findings;
    QString notRun; ///< why the page did not run (no engine, a failed start); empty when it did
    bool capped = false; ///< findings past maxFindings were dropped
    double startMs = 0;  ///< from the start to the engine's first answer
    double totalMs = 0;
    /// The page had nothing more waiting, and the run ended before its settle time.
    bool settledEarly = false;

    int errorCount() const;
};

/// @brief Runs a page once in a headless Chromium and collects what goes wrong:
/// uncaught exceptions and unhandled rejections (errors), console.error and
/// console.warn and failed loads (warnings), each placed on the page's line.
///
/// The engine (ChromiumEngine) is kept warm between runs, and may be shared
/// by runners that run pages side by side: each run has a browsing context
/// of its own, made for it and thrown away after it, so that nothing (storage,
/// cookies, service workers, permissions) goes from one run to the next.
/// Dialogs are dismissed, debugger statements resumed; a page still loading
/// after loadLimitMs is paused to say where it runs; navigating away ends the
/// run. Each finding is told as it comes; the result as soon as it is known,
/// after which the context is thrown away, still watched: the engine is
/// ended whole if that takes longer than closeLimitMs.
class PageRunner : public QObject
{
    Q_OBJECT
public:
    /// How long the page runs after its load event, at most.
    static constexpr int settleMs = 2000;
    /// How often a loaded page is asked whether it has anything waiting (a
    /// timer, an interval, an animation frame, a request); asked twice in a
    /// row with nothing, it is done and the run ends before settleMs.
    static constexpr int quietProbeMs = 100;
    static constexpr int quietAnswersNeeded = 2;
    /// A page whose load has not finished by then is stopped.
    static constexpr int loadLimitMs = 10000;
    /// How long the engine may take to start and answer.
    static constexpr int startLimitMs = ChromiumEngine::startLimitMs;
    /// How long a run's context, or the engine, may take to close.
    static constexpr int closeLimitMs = ChromiumEngine::closeLimitMs;
    /// How long a page past its load limit has to answer a question: one that
    /// does is still loading, one that does not runs a script without end.
    static constexpr int probeLimitMs = 1000;
    /// Past this the engine's whole process group is killed, whatever it does.
    static constexpr int hardLimitMs =
        startLimitMs + loadLimitMs + probeLimitMs + settleMs + 2 * closeLimitMs;
    static constexpr int maxFindings = 500;
    /// @brief A shorter load limit, for tests of pages that never finish loading.
    void setLoadLimit(int ms) { m_loadLimitMs = ms; }

    /// @param program the engine, kept for this runner alone; empty where
    /// there is none
    explicit PageRunner(QString program, QObject* parent = nullptr);
    /// @param engine the engine, shared with other runners
    explicit PageRunner(std::shared_ptr<ChromiumEngine> engine, QObject* parent = nullptr);
    ~PageRunner() override;

    /// @brief The engine; empty where there is none, and then no page runs.
    const QString& program() const { return m_engine->program(); }
    const std::shared_ptr<ChromiumEngine>& engine() const { return m_engine; }

    // Virtual so that a test can stand in for the engine.

    /// @brief Runs the page at path; text is the page as written, to place the
    /// findings. A run still going is ended first, without its signal.
    virtual void run(const QString& path, const QString& text);
    /// @brief Ends a run still going, without its signal; the engine stays.
    virtual void cancel();
    /// @brief Ends a run still going with its signal, not run for the reason
    /// given, and the engine with it: a local loop waiting for the result
    /// returns. The engine's folder is removed.
    void abandon(const QString& why);
    /// @brief Whether a run's result is still to come.
    virtual bool isRunning() const { return m_active && !m_said; }
    /// @brief Whether the engine is there, warm or busy.
    bool engineRunning() const { return m_engine->isRunning(); }
    /// @brief Whether the latest run's context is still being thrown away.
    bool runClosing() const { return m_active && m_said; }
    /// @brief Runs and waits for the result, running a local event loop; the
    /// run's context may still be closing when it returns.
    PageRunResult runNow(const QString& path, const QString& text);

    /// @brief The engine's process id, which is its process group's; 0 without one.
    qint64 enginePid() const { return m_engine->pid(); }

    /// @brief For tests: the network layers the engine starts without, to
    /// show what the others stop alone. None by default.
    void setDroppedNetworkLayers(NetworkLayers dropped)
    {
        m_engine->setDroppedNetworkLayers(dropped);
    }

signals:
    /// A finding of the run going, as soon as the engine tells of it.
    void found(const vantrel::PageFinding& finding);
    /// The result, once it is known: the run's context closes after it, unseen.
    void finished(const vantrel::PageRunResult& result);

private:
    enum class Stage
    {
        Starting,
        Opening,
        Enabling,
        Loading,
        Probing,
        Settling,
        Pausing,
        Closing
    };

    void open();
    void handleEvent(const QString& method, const QJsonObject& params);
    /// Sends to the run's page; the reply goes to reply while this run goes.
    void request(const QString& method, const QJsonObject& params,
                 std::function<void(const QJsonObject& result)> reply = {}, bool toBrowser = false);
    bool refused(const QJsonObject& message);
    void enableNext();
    void probeLoad();
    /// Asks the settling page whether it waits for anything.
    void probeQuiet();
    void pauseLoop();
    void close();
    void engineEnded(const QString& why);
    void tell();
    void say();
    void stop(bool emitResult);

    std::shared_ptr<ChromiumEngine> m_engine;
    QString m_path;
    QString m_text;
    bool m_active = false; ///< a run was started and its context is not yet thrown away
    quint64 m_run = 0;     ///< counts runs, so that a late reply finds its own
    int m_loadLimitMs = loadLimitMs;
    Stage m_stage = Stage::Starting;
    bool m_waiting = false; ///< a request whose reply moves the run on is out
    int m_enableStep = 0;
    QString m_context;
    QString m_session;
    QString m_mainFrame;
    QHash<QString, QString> m_scriptUrls; ///< script id to URL, for a paused loop
    /// What the page did, for the run going; none once an abandoned run dropped it.
    std::optional<CdpFindings> m_findings;
    std::size_t m_told = 0; ///< findings told of by found
    PageRunResult m_result;
    bool m_said = false; ///< finished was emitted for this run; its context is closing
    QElapsedTimer m_clock;
    QTimer m_stageTimer;
    QTimer m_hardLimit;
    QTimer m_quietTimer;
    int m_quietAnswers = 0; ///< answers in a row that nothing waits
};

/// @brief A page to run: its path, and its text as written.
struct PageToRun
{
    QString path;
    QString text;
};

/// @brief Runs the pages side by side in one engine, at most atOnce at a
/// time, each in a context of its own, running a local event loop until all
/// are done or stop says so (asked as each ends).
/// @return the results, in the pages' order; those not run for a stop say so
std::vector<PageRunResult> runPagesSideBySide(const std::shared_ptr<ChromiumEngine>& engine,
                                              const std::vector<PageToRun>& pages, int atOnce,
                                              const std::function<bool()>& stop = {});

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::PageRunResult)
Q_DECLARE_METATYPE(vantrel::PageFinding)
