/*
 * Runs one page file in a Chromium engine that other runners may share, and reports what the page
 * did. A run goes through stages: the engine starts or is already ready, open makes a private
 * context, page and session, enableNext switches the protocol domains on one by one, then the page
 * is navigated. After the load event, quiet probes may end the run early. When the stage timer
 * expires, the runner probes, then pauses the debugger, then closes. Findings are streamed through
 * found as they come, and the result goes once through finished. m_run numbers the runs so that
 * replies meant for an earlier run are dropped.
 */
#include "engines/chromium/pagerunner.h"

#include "engines/chromium/quietpage.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace vantrel {

// Counts the findings whose isError holds; warnings and notes are left out.
int PageRunResult::errorCount() const
{
    return int(std::count_if(findings.cbegin(), findings.cend(),
                             [](const PageFinding& finding) { return finding.isError(); }));
}

// Makes an engine of this runner's own, headless by default, and hands it to the shared-engine
// constructor.
PageRunner::PageRunner(QString program, QObject* parent)
    : PageRunner(std::make_shared<ChromiumEngine>(std::move(program)), parent)
{
}

// The registrations let results and findings travel through queued signal connections.
PageRunner::PageRunner(std::shared_ptr<ChromiumEngine> engine, QObject* parent)
    : QObject(parent), m_engine(std::move(engine))
{
    qRegisterMetaType<vantrel::PageRunResult>();
    qRegisterMetaType<vantrel::PageFinding>();
    m_stageTimer.setSingleShot(true);
    // A timeout means something different in each stage; the stage is always set before the timer
    // starts.
    connect(&m_stageTimer, &QTimer::timeout, this, [this] {
        switch (m_stage) {
        case Stage::Starting:
        case Stage::Opening:
        case Stage::Enabling:
            // Setting notRun first makes it survive: the failed and ended handlers only fill
            // notRun where it is empty.
            m_result.notRun =
                QStringLiteral("the engine did not answer within %1 s").arg(startLimitMs / 1000);
            m_engine->stop(m_result.notRun);
            break;
        // The load did not end in time: the runner asks whether the page still answers at all.
        case Stage::Loading:
            probeLoad();
            break;
        // No answer within probeLimitMs: a script holds the page, so the debugger is paused to
        // find where.
        case Stage::Probing:
            pauseLoop();
            break;
        case Stage::Pausing:
            // Neither answered nor paused: no script runs, and the load
            // has not ended all the same.
            m_findings->addStillLoading(m_loadLimitMs / 1000);
            close();
            break;
        case Stage::Settling:
            close();
            break;
        case Stage::Closing:
            // The context would not close: the engine goes whole, and the
            // next run starts another.
            m_engine->stop(QStringLiteral("a page would not close"));
            break;
        }
    });
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(quietProbeMs);
    connect(&m_quietTimer, &QTimer::timeout, this, &PageRunner::probeQuiet);
    m_hardLimit.setSingleShot(true);
    // Stopping the engine ends every run on it; this runner finishes through engineEnded.
    connect(&m_hardLimit, &QTimer::timeout, this, [this] {
        m_engine->stop(QStringLiteral("the run took longer than %1 s").arg(hardLimitMs / 1000));
    });
    ChromiumEngine* shared = m_engine.get();
    // Every runner on the engine hears ready; only an active runner that is waiting to start opens
    // its page.
    connect(shared, &ChromiumEngine::ready, this, [this] {
        if (m_active && m_stage == Stage::Starting)
            open();
    });
    connect(shared, &ChromiumEngine::failed, this, [this](const QString& why) {
        if (!m_active)
            return;
        if (m_result.notRun.isEmpty())
            m_result.notRun = why;
        stop(true);
    });
    connect(shared, &ChromiumEngine::ended, this, &PageRunner::engineEnded);
    // Events of other sessions belong to other runners on the same engine. After each handled
    // event, new findings are streamed out.
    connect(shared, &ChromiumEngine::event, this,
            [this](const QString& session, const QString& method, const QJsonObject& params) {
                if (!m_active || m_session.isEmpty() || session != m_session)
                    return;
                handleEvent(method, params);
                tell();
            });
}

PageRunner::~PageRunner()
{
    stop(false);
}

void PageRunner::run(const QString& path, const QString& text)
{
    // Ends any earlier run without a result, then resets every per-run field.
    stop(false);
    m_said = false;
    m_path = QFileInfo(path).absoluteFilePath();
    m_text = text;
    m_result = {};
    m_stage = Stage::Starting;
    m_waiting = false;
    m_enableStep = 0;
    m_context.clear();
    m_session.clear();
    m_mainFrame.clear();
    m_scriptUrls.clear();
    m_findings.emplace(m_path, m_text, maxFindings);
    m_told = 0;
    // Replies to the earlier run's requests carry the old number, and request drops them.
    ++m_run;
    m_active = true;
    // Held until stop releases, so the engine is not ended for idleness mid-run.
    m_engine->hold();
    m_clock.start();
    // The hard limit follows this runner's load limit: a load limit 5 s above loadLimitMs gives a
    // hard limit 5 s above hardLimitMs.
    m_hardLimit.start(hardLimitMs - loadLimitMs + m_loadLimitMs);
    if (m_engine->isReady())
        open();
    else
        m_engine->start(); // ready or failed follows
}

// Blocks in a nested event loop until finished comes, so other events and signals are still served
// meanwhile.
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
    // Before any result has gone out, findings are dropped, so the result carries only why. The
    // engine is stopped either way, which also ends any other runners that share it.
    if (m_active && !m_said) {
        m_result.notRun = why;
        m_findings.reset();
        stop(true);
    }
    m_engine->stop(why);
}

// Without reply, the request is sent and its answer is ignored. toBrowser sends it without this
// run's session.
void PageRunner::request(const QString& method, const QJsonObject& params,
                         std::function<void(const QJsonObject& result)> reply, bool toBrowser)
{
    ChromiumEngine::Reply onReply;
    if (reply) {
        m_waiting = true;
        // The engine may outlive this runner (it is shared): a reply that
        // comes after the runner went finds nothing to call.
        onReply = [self = QPointer<PageRunner>(this), run = m_run,
                   reply = std::move(reply)](const QJsonObject& message) {
            // Drops replies that arrive after the runner is gone, after a newer run has begun, or
            // after this run has stopped.
            if (!self || run != self->m_run || !self->m_active)
                return;
            PageRunner* const runner = self.data();
            runner->m_waiting = false;
            // An error answer goes to refused, which may end the run; the callback is then never
            // called.
            if (!runner->refused(message))
                reply(message.value(QLatin1String("result")).toObject());
        };
    }
    m_engine->send(method, params, toBrowser ? QString() : m_session, std::move(onReply));
}

// An error while opening, enabling or loading ends the run with the engine's message as notRun.
bool PageRunner::refused(const QJsonObject& message)
{
    // Questions asked of a loaded page may go unanswered without harm.
    if (!message.contains(QLatin1String("error")) || m_stage == Stage::Probing ||
        m_stage == Stage::Settling)
        return false;
    m_result.notRun =
        QStringLiteral("the engine refused a request: ") +
        message.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    close();
    return true;
}

void PageRunner::open()
{
    // A context of its own, with one page in it, that no other run sees.
    m_stage = Stage::Opening;
    // Measured from run, so it includes the engine's own start when the engine was cold.
    m_result.startMs = double(m_clock.nsecsElapsed()) / 1e6;
    // One startLimitMs covers the whole chain below and the enabling steps, until navigation
    // restarts the timer.
    m_stageTimer.start(startLimitMs);
    // Each step is sent from the previous step's reply, since it needs the id that reply carries;
    // all three go to the browser, not to a session.
    request(
        QStringLiteral("Target.createBrowserContext"), {},
        [this](const QJsonObject& result) {
            m_context = result.value(QLatin1String("browserContextId")).toString();
            request(
                QStringLiteral("Target.createTarget"),
                {{QStringLiteral("url"), QStringLiteral("about:blank")},
                 {QStringLiteral("browserContextId"), m_context}},
                [this](const QJsonObject& target) {
                    // A page's main frame has its target's id.
                    m_mainFrame = target.value(QLatin1String("targetId")).toString();
                    request(
                        QStringLiteral("Target.attachToTarget"),
                        {{QStringLiteral("targetId"), m_mainFrame},
                         {QStringLiteral("flatten"), true}},
                        [this](const QJsonObject& attached) {
                            m_session = attached.value(QLatin1String("sessionId")).toString();
                            m_stage = Stage::Enabling;
                            enableNext();
                        },
                        true);
                },
                true);
        },
        true);
}

void PageRunner::enableNext()
{
    // One at a time, each answered before the next and all before the page
    // loads: sent at once, they lose events; and a debugger enabled late
    // never answers while a loop runs.
    static const char* const steps[] = {
        "Runtime.enable", "Log.enable",      "Page.enable", "Page.addScriptToEvaluateOnNewDocument",
        "Network.enable", "Debugger.enable", "Fetch.enable"};
    if (m_enableStep < int(std::size(steps))) {
        // Each reply calls enableNext again, so after the seventh answer the page is navigated.
        const QString step = QLatin1String(steps[m_enableStep++]);
        // Every file the page asks for is shown to us first: see requestPaused.
        // Before the page's own scripts, the count of what it has waiting.
        const QJsonObject parameters =
            step == QLatin1String("Page.addScriptToEvaluateOnNewDocument")
                ? QJsonObject{{QStringLiteral("source"), quietWatchSource()}}
                : enableParameters(step);
        request(step, parameters, [this](const QJsonObject&) { enableNext(); });
        return;
    }
    m_stage = Stage::Loading;
    // Sent without a callback: the Page.loadEventFired event, not the reply, says when the page
    // has loaded.
    request(QStringLiteral("Page.navigate"),
            {{QStringLiteral("url"), QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded)}});
    m_stageTimer.start(m_loadLimitMs);
}

void PageRunner::handleEvent(const QString& method, const QJsonObject& params)
{
    // The result has already gone out, so later events are ignored.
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
        // A paused request stays held until it is answered, so each one gets the answer
        // fileRequestAnswer picks.
        const auto [answer, parameters] = fileRequestAnswer(m_path, params);
        request(answer, parameters);
    } else if (method == QLatin1String("Page.javascriptDialogOpening")) {
        // Dismissed, so that an alert or confirm cannot hold the page.
        request(QStringLiteral("Page.handleJavaScriptDialog"), {{QStringLiteral("accept"), false}});
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        m_findings->noteRequest(params);
    } else if (method == QLatin1String("Network.loadingFinished") ||
               method == QLatin1String("Network.loadingFailed")) {
        m_findings->requestEnded(params.value(QLatin1String("requestId")).toString());
    } else if (method == QLatin1String("Page.loadEventFired") &&
               (m_stage == Stage::Loading || m_stage == Stage::Probing)) {
        m_stage = Stage::Settling;
        m_stageTimer.start(settleMs);
        m_quietAnswers = 0;
        m_quietTimer.start();
    } else if (method == QLatin1String("Debugger.paused")) {
        if (m_stage != Stage::Pausing) {
            // A debugger statement: the page goes on as in a browser without tools.
            request(QStringLiteral("Debugger.resume"), {});
            return;
        }
        // The top frame says where the loop is. When its url is empty, the url recorded at
        // Debugger.scriptParsed for its scriptId is used.
        const QJsonObject frame =
            params.value(QLatin1String("callFrames")).toArray().first().toObject();
        const QJsonObject location = frame.value(QLatin1String("location")).toObject();
        QString url = frame.value(QLatin1String("url")).toString();
        if (url.isEmpty())
            url = m_scriptUrls.value(location.value(QLatin1String("scriptId")).toString());
        // Shaped as a one-frame stack trace, the form exceptions bring, for addStillRunning.
        const QJsonObject stack{
            {QStringLiteral("callFrames"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("url"), url},
                 {QStringLiteral("functionName"), frame.value(QLatin1String("functionName"))},
                 {QStringLiteral("lineNumber"), location.value(QLatin1String("lineNumber"))},
                 {QStringLiteral("columnNumber"),
                  location.value(QLatin1String("columnNumber"))}}}}};
        m_findings->addStillRunning(stack, m_loadLimitMs / 1000);
        close();
    } else if (method == QLatin1String("Page.frameRequestedNavigation")) {
        // Only navigations of the main frame count; addNavigation says whether one ends the run.
        if (params.value(QLatin1String("frameId")).toString() != m_mainFrame)
            return;
        if (m_findings->addNavigation(params.value(QLatin1String("url")).toString()))
            close();
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QLatin1String("frame")).toObject();
        // A frame without a parent is the main frame; its id is followed as it changes.
        if (!frame.contains(QLatin1String("parentId")))
            m_mainFrame = frame.value(QLatin1String("id")).toString();
    } else if (method == QLatin1String("Inspector.detached")) {
        // The session is gone, so nothing more can be learned.
        close();
    }
}

void PageRunner::probeLoad()
{
    // Evaluating 0 takes no time, so a missing answer means a script holds the page's thread.
    m_stage = Stage::Probing;
    // Answered only where no script holds the page.
    request(QStringLiteral("Runtime.evaluate"),
            {{QStringLiteral("expression"), QStringLiteral("0")}}, [this](const QJsonObject&) {
                if (m_stage != Stage::Probing)
                    return;
                // The page answered: no script holds it, its load has not ended.
                m_findings->addStillLoading(m_loadLimitMs / 1000);
                close();
            });
    m_stageTimer.start(probeLimitMs);
}

// Runs every quietProbeMs while settling and counts quiet answers in a row. If two are needed,
// quiet, busy, quiet, quiet closes only on the fourth answer, because a busy answer resets the
// count to 0.
void PageRunner::probeQuiet()
{
    if (m_stage != Stage::Settling)
        return;
    request(QStringLiteral("Runtime.evaluate"),
            {{QStringLiteral("expression"), quietProbeExpression()},
             {QStringLiteral("returnByValue"), true}},
            [this](const QJsonObject& result) {
                if (m_stage != Stage::Settling)
                    return;
                // Unknown (no count, a refusal, a page gone elsewhere) is not quiet.
                const int waiting = result.value(QLatin1String("result"))
                                        .toObject()
                                        .value(QLatin1String("value"))
                                        .toInt(-1);
                // Quiet needs both the page's own count of waiting work and the requests still in
                // flight to be zero.
                const bool quiet =
                    waiting == 0 && m_findings && m_findings->requestsInFlight() == 0;
                m_quietAnswers = quiet ? m_quietAnswers + 1 : 0;
                if (m_quietAnswers >= quietAnswersNeeded) {
                    m_result.settledEarly = true;
                    close();
                } else
                    m_quietTimer.start();
            });
}

void PageRunner::pauseLoop()
{
    // The Debugger.paused handler records where the script was stopped. If no pause comes within
    // closeLimitMs, the stage timer records the page as still loading.
    m_stage = Stage::Pausing;
    request(QStringLiteral("Debugger.pause"), {});
    m_stageTimer.start(closeLimitMs);
}

void PageRunner::close()
{
    // Close may be reached from several paths; only the first one acts.
    if (m_stage == Stage::Closing)
        return;
    m_stage = Stage::Closing;
    m_quietTimer.stop();
    m_stageTimer.start(closeLimitMs);
    // No context has been made yet, for example when the engine refused to make one, so nothing
    // needs to be disposed.
    if (m_context.isEmpty()) {
        say();
        stop(false);
        return;
    }
    // The context goes with all it holds; the engine stays for the next run.
    request(
        QStringLiteral("Target.disposeBrowserContext"),
        {{QStringLiteral("browserContextId"), m_context}},
        [this](const QJsonObject&) {
            m_context.clear();
            stop(false);
        },
        true);
    // Nothing found from here on counts: the result goes now.
    say();
}

void PageRunner::engineEnded(const QString& why)
{
    if (!m_active)
        return;
    // A result already given stands. While the page was loading or settling, the ending is charged
    // to the page run rather than the engine's own reason.
    if (!m_said && m_result.notRun.isEmpty())
        m_result.notRun = m_stage == Stage::Loading || m_stage == Stage::Settling
                              ? QStringLiteral("the engine ended while the page ran")
                              : why;
    m_context.clear(); // gone with the engine
    stop(true);
}

// Emits findings past m_told, each once, and none after the result has gone.
void PageRunner::tell()
{
    if (!m_findings || m_said)
        return;
    const std::vector<PageFinding>& findings = m_findings->findings();
    while (m_told < findings.size())
        emit found(findings[m_told++]);
}

void PageRunner::say()
{
    // exchange makes say act once per run, however many paths reach it.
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

// Stops every timer. An active run disposes its context without waiting and lets the engine go;
// emitResult then says, which does nothing where the result has already gone.
void PageRunner::stop(bool emitResult)
{
    m_stageTimer.stop();
    m_quietTimer.stop();
    m_hardLimit.stop();
    if (m_active) {
        // A run ended early leaves its context to the engine to throw away.
        if (!m_context.isEmpty())
            m_engine->send(QStringLiteral("Target.disposeBrowserContext"),
                           {{QStringLiteral("browserContextId"), m_context}});
        m_context.clear();
        m_session.clear();
        m_active = false;
        m_engine->release();
    }
    if (emitResult)
        say();
}

// Runs pages over atOnce runners that share one engine. Each runner takes the next page when it
// finishes, and results are kept in the order of pages. stop is asked after each result.
std::vector<PageRunResult> runPagesSideBySide(const std::shared_ptr<ChromiumEngine>& engine,
                                              const std::vector<PageToRun>& pages, int atOnce,
                                              const std::function<bool()>& stop)
{
    std::vector<PageRunResult> results(pages.size());
    std::vector<std::unique_ptr<PageRunner>> runners;
    std::size_t next = 0;
    std::size_t done = 0;
    bool stopped = false;
    QEventLoop loop;
    const std::function<void(PageRunner*)> startNext = [&](PageRunner* runner) {
        if (stopped || next == pages.size())
            return;
        const std::size_t index = next++;
        // Drops the connection of the runner's previous page, so results go to the new index only.
        QObject::disconnect(runner, &PageRunner::finished, nullptr, nullptr);
        QObject::connect(runner, &PageRunner::finished, &loop,
                         [&, runner, index](const PageRunResult& result) {
                             results[index] = result;
                             ++done;
                             if (stop && stop())
                                 stopped = true;
                             if (stopped || done == pages.size())
                                 loop.quit();
                             else
                                 // From the event loop: the runner is still in its signal.
                                 QTimer::singleShot(0, runner, [&, runner] { startNext(runner); });
                         });
        runner->run(pages[index].path, pages[index].text);
    };
    // At least one runner, and no more than there are pages: 3 pages with atOnce 0 use 1 runner,
    // and with atOnce 8 they use 3.
    const std::size_t count = std::min(pages.size(), std::size_t(std::max(1, atOnce)));
    for (std::size_t i = 0; i < count; ++i) {
        runners.push_back(std::make_unique<PageRunner>(engine));
        startNext(runners.back().get());
    }
    // With no pages, or every run already finished or stopped, the loop would never be quit, so it
    // is not entered.
    if (!pages.empty() && done < pages.size() && !stopped)
        loop.exec();
    if (stopped) {
        // Pages from next on were never started.
        for (std::size_t i = next; i < pages.size(); ++i)
            results[i].notRun = QStringLiteral("stopped");
    }
    return results;
}

} // namespace vantrel
