// The run check's rows: Test with the run check on against writing the page
// alone, Test to the run marks for shipped slot 1 and to the first mark of a
// one-line page, each with the engine warm and with none yet, typing while a
// run is going, vantrel --check --run against the same engine only loading
// the pages, and what the engine costs in memory and CPU.

#include "benchdata.h"
#include "benchservices.h"
#include "rows.h"

#include "core/snippets/testpage.h"
#include "core/text/textdecoding.h"
#include "engines/chromium/pageprofile.h"
#include "engines/node/scriptcheck.h"
#include "engines/runcheck/pagecheck.h"
#include "ui/editor/runmarks.h"
#include "ui/windows/form1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

using measure::Row;

namespace bench {

namespace {

/// A figure in KiB from a "Name:   123 kB" line of a /proc file, or 0.
qint64 procKiB(const QString& path, const QByteArray& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    const qsizetype at = text.indexOf("\n" + name + ':');
    if (at < 0 && !text.startsWith(name + ':'))
        return 0;
    const qsizetype from = text.indexOf(':', at < 0 ? 0 : at + 1) + 1;
    return text.mid(from, text.indexOf('\n', from) - from)
        .trimmed()
        .split(' ')
        .value(0)
        .toLongLong();
}

/// The processes of process group pgid.
QList<int> groupMembers(qint64 pgid)
{
    QList<int> members;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!ok || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        // pid (comm) state ppid pgrp ...
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == pgid)
            members += pid;
    }
    return members;
}

/// Reaps every descendant left to this process (a subreaper); false when
/// some were still running after timeoutMs.
bool reapOrphans(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid > 0 || (pid < 0 && errno == EINTR))
            continue;
        if (pid < 0)
            return true; // ECHILD: none left
        if (clock.elapsed() > timeoutMs) {
            for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
                if (stat.open(QIODevice::ReadOnly)) {
                    const QByteArray text = stat.readAll();
                    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                    if (fields.size() > 1 && fields[1].toLongLong() == ::getpid())
                        std::printf("still running: %s\n",
                                    text.left(text.lastIndexOf(')') + 1).constData());
                }
            }
            return false;
        }
        QTest::qWait(10);
    }
}

double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Row engineRow(const QString& name, bool inMiB)
{
    Row row;
    row.name = name;
    row.size = QStringLiteral("slot 1");
    row.inMiB = inMiB;
    return row;
}

/// The Pss of every process in group pgid, summed; 0 without one.
qint64 groupPssKiB(qint64 pgid)
{
    qint64 pss = 0;
    if (pgid > 0) {
        for (const int pid : groupMembers(pgid))
            pss += procKiB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss");
    }
    return pss;
}

/// The text of each filled slot of the library, in its order, as Test would
/// write it from the editor.
std::vector<std::pair<int, QString>> filledSlots(const QByteArray& library)
{
    std::vector<std::pair<int, QString>> filled;
    for (const vantrel::SlotBody& body : vantrel::librarySlotBodies(library)) {
        const QString text = vantrel::decodeFileText(body.bytes);
        if (!text.trimmed().isEmpty())
            filled.emplace_back(body.slot, text);
    }
    return filled;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Writes shipped slot 1's page, as Test writes it, to folder/name; its path
/// and (in text) the page as the runner reads it, or an empty path.
QString writeSlotOnePage(const QString& folder, const QString& name, QString& text)
{
    QString slotText;
    for (const auto& [slot, body] :
         filledSlots(fileBytes(folder + QStringLiteral("/qvtmain.hlp")))) {
        if (slot == 1)
            slotText = body;
    }
    const QString page = folder + QLatin1Char('/') + name;
    const QByteArray bytes = vantrel::testPageBytes(slotText);
    if (slotText.isEmpty() || !benchdata::writeFile(page, bytes))
        return {};
    text = QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return page;
}

} // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Woken by each event, not polled: what is waited for comes with one.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!done()) {
        if (!deadline.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

int engineCostChild(const QString& folder)
{
    // Every helper of the engine that outlives its parent comes to this
    // process, and its processor time with it once reaped: the engine's
    // group is killed when it is ended, and without this the killed
    // helpers' time would go to init.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::printf("could not become a subreaper\n");
        return 1;
    }
    const QString engine = vantrel::findPageEngine();
    if (engine.isEmpty()) {
        std::printf("no Chromium here\n");
        return 1;
    }
    // Slot 1's page as Test writes it; not through the program's window,
    // whose script checker would be one more child here.
    QString text;
    const QString page = writeSlotOnePage(folder, QStringLiteral("enginecost.htm"), text);
    if (page.isEmpty())
        return 1;

    vantrel::PageRunner runner(engine);
    // The first run warms the engine's files and is not counted; its engine
    // is ended, so that the counted run starts one of its own.
    runner.runNow(page, text);
    runner.engine()->stop();
    if (runner.engineRunning() || !reapOrphans(20000)) {
        std::printf("the first run's engine did not end\n");
        return 1;
    }
    const double cpuBefore = childrenCpuSeconds();
    // Memory is read from the group while it runs, its close included:
    // ru_maxrss is one process's peak, not the group's.
    QHash<int, qint64> peakKiB; ///< VmHWM of each member, at its last reading
    qint64 largestPssKiB = 0;
    QTimer sampler;
    const auto sample = [&] {
        const qint64 group = runner.enginePid();
        if (group <= 0)
            return;
        qint64 pss = 0;
        for (const int pid : groupMembers(group)) {
            const QString proc = QStringLiteral("/proc/%1/").arg(pid);
            pss += procKiB(proc + QStringLiteral("smaps_rollup"), "Pss");
            peakKiB[pid] =
                std::max(peakKiB.value(pid), procKiB(proc + QStringLiteral("status"), "VmHWM"));
        }
        largestPssKiB = std::max(largestPssKiB, pss);
    };
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start(20);
    const vantrel::PageRunResult result = runner.runNow(page, text);
    if (!result.notRun.isEmpty()) {
        std::printf("the page did not run: %s\n", qPrintable(result.notRun));
        return 1;
    }
    // The run is over once its context is thrown away; the engine would
    // then wait, warm, for the next: it is ended here, as at the last run.
    if (!waitUntil([&] { return !runner.runClosing(); }, 20000)) {
        std::printf("the run's context was not thrown away within 20 s\n");
        return 1;
    }
    sample();
    sampler.stop();
    runner.engine()->stop();
    if (!reapOrphans(20000)) {
        std::printf("the engine did not end\n");
        return 1;
    }
    qint64 hwmKiB = 0;
    for (const qint64 kib : std::as_const(peakKiB))
        hwmKiB += kib;
    std::printf("cpu=%.6f\npss=%.3f\nhwm=%.3f\nprocesses=%d\n", childrenCpuSeconds() - cpuBefore,
                double(largestPssKiB) / 1024, double(hwmKiB) / 1024, int(peakKiB.size()));
    return 0;
}

int engineGrowthChild(const QString& folder, int runs)
{
    const QString engine = vantrel::findPageEngine();
    if (engine.isEmpty()) {
        std::printf("no Chromium here\n");
        return 1;
    }
    QString text;
    const QString page = writeSlotOnePage(folder, QStringLiteral("enginegrowth.htm"), text);
    if (page.isEmpty())
        return 1;
    vantrel::PageRunner runner(engine);
    // Read once the run's context is gone and the engine has had a second to
    // let its renderer go: the median of five readings a fifth of a second apart.
    const auto quietPssKiB = [&]() -> qint64 {
        if (!waitUntil([&] { return !runner.runClosing(); }, 20000))
            return -1;
        QTest::qWait(1000);
        std::vector<double> readings;
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                QTest::qWait(200);
            readings.push_back(double(groupPssKiB(runner.enginePid())));
        }
        return qint64(measure::median(readings));
    };
    qint64 oneKiB = 0;
    qint64 enginePid = 0;
    for (int i = 1; i <= runs; ++i) {
        const vantrel::PageRunResult result = runner.runNow(page, text);
        if (!result.notRun.isEmpty()) {
            std::printf("run %d did not run: %s\n", i, qPrintable(result.notRun));
            return 1;
        }
        if (i == 1) {
            enginePid = runner.enginePid();
            oneKiB = quietPssKiB();
        }
    }
    const qint64 manyKiB = quietPssKiB();
    // One engine for all of them, or the figure says nothing of its growth.
    if (oneKiB <= 0 || manyKiB <= 0 || runner.enginePid() != enginePid) {
        std::printf("the engine did not stay for all %d runs\n", runs);
        return 1;
    }
    const int processes = int(groupMembers(enginePid).size());
    runner.engine()->stop();
    std::printf("one=%.3f\nmany=%.3f\nprocesses=%d\n", double(oneKiB) / 1024,
                double(manyKiB) / 1024, processes);
    return 0;
}

int pageLoadChild(const QString& library, const QString& folder, int tabs)
{
    const QString program = vantrel::findPageEngine();
    if (program.isEmpty()) {
        std::printf("no Chromium here\n");
        return 1;
    }
    // Each filled slot's page as Test writes it, in a folder of its own, as
    // the check writes them.
    QStringList pages;
    for (const auto& [slot, text] : filledSlots(fileBytes(library))) {
        const QString page = folder + QStringLiteral("/slot-%1/test.htm").arg(slot);
        if (!QDir().mkpath(QFileInfo(page).path()) ||
            !benchdata::writeFile(page, vantrel::testPageBytes(text))) {
            std::printf("could not write %s\n", qPrintable(page));
            return 1;
        }
        pages += page;
    }
    if (pages.isEmpty()) {
        std::printf("no filled slot in %s\n", qPrintable(library));
        return 1;
    }
    // One engine and a few tabs, each loading the next page as soon as its
    // last has fired its load event; nothing else is asked of the engine.
    vantrel::ChromiumEngine engine(program);
    engine.hold();
    QString failure;
    int next = 0;
    int loaded = 0;
    QHash<QString, QString> loading; ///< a tab's session to its page's loader
    const auto refused = [&](const QJsonObject& reply) {
        if (reply.contains(QLatin1String("error")) && failure.isEmpty())
            failure = QStringLiteral("the engine refused a request: ") +
                      QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        return !failure.isEmpty();
    };
    std::function<void(const QString&)> loadNext = [&](const QString& session) {
        if (next == pages.size())
            return;
        const QString page = pages[next++];
        engine.send(
            QStringLiteral("Page.navigate"),
            {{QStringLiteral("url"), QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded)}},
            session, [&, session](const QJsonObject& reply) {
                if (!refused(reply))
                    loading.insert(
                        session,
                        reply[QLatin1String("result")][QLatin1String("loaderId")].toString());
            });
    };
    QObject::connect(&engine, &vantrel::ChromiumEngine::failed,
                     [&](const QString& why) { failure = why; });
    QObject::connect(&engine, &vantrel::ChromiumEngine::ended,
                     [&](const QString& why) { failure = why; });
    // The load of the page navigated to, told apart from any other by its loader.
    QObject::connect(
        &engine, &vantrel::ChromiumEngine::event,
        [&](const QString& session, const QString& method, const QJsonObject& params) {
            if (method != QLatin1String("Page.lifecycleEvent") ||
                params.value(QLatin1String("name")).toString() != QLatin1String("load") ||
                !loading.contains(session) ||
                params.value(QLatin1String("loaderId")).toString() != loading.value(session))
                return;
            loading.remove(session);
            ++loaded;
            loadNext(session);
        });
    QObject::connect(&engine, &vantrel::ChromiumEngine::ready, [&] {
        for (int i = 0; i < std::min<int>(tabs, int(pages.size())); ++i) {
            engine.send(
                QStringLiteral("Target.createTarget"),
                {{QStringLiteral("url"), QStringLiteral("about:blank")}}, {},
                [&](const QJsonObject& made) {
                    if (refused(made))
                        return;
                    engine.send(
                        QStringLiteral("Target.attachToTarget"),
                        {{QStringLiteral("targetId"),
                          made[QLatin1String("result")][QLatin1String("targetId")]},
                         {QStringLiteral("flatten"), true}},
                        {}, [&](const QJsonObject& attached) {
                            if (refused(attached))
                                return;
                            const QString session =
                                attached[QLatin1String("result")][QLatin1String("sessionId")]
                                    .toString();
                            engine.send(QStringLiteral("Page.enable"), {}, session, refused);
                            engine.send(QStringLiteral("Page.setLifecycleEventsEnabled"),
                                        {{QStringLiteral("enabled"), true}}, session,
                                        [&, session](const QJsonObject& enabled) {
                                            if (!refused(enabled))
                                                loadNext(session);
                                        });
                        });
                });
        }
    });
    engine.start();
    if (!waitUntil([&] { return loaded == pages.size() || !failure.isEmpty(); }, 60000) ||
        !failure.isEmpty()) {
        std::printf("%d of %d pages loaded: %s\n", loaded, int(pages.size()),
                    qPrintable(failure.isEmpty() ? QStringLiteral("not within 60 s") : failure));
        return 1;
    }
    engine.release();
    engine.stop();
    std::printf("pages=%d\n", int(pages.size()));
    return 0;
}

void runTypingRow(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("runcheck"))
        return;
    if (options.display.isEmpty()) {
        progress(QStringLiteral("no X server here: the typing rows with a run going are skipped"));
        return;
    }
    const qsizetype bytes = 5 * benchdata::MiB / options.scale;
    const QString folder = workDir + QStringLiteral("/runtyping");
    const bool ready = makeProgramFolder(folder, QString()) >= 0 &&
                       benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"),
                                            benchdata::bigBodyLibrary(bytes, 0));
    // Cold: each Test starts the engine, as the first of a session does;
    // warm: the engine waits from the Test before, as for every other.
    for (const auto& [name, child] :
         {std::pair{"typing 200 keys, a run going, cold engine (Xvfb)", "typing-run"},
          std::pair{"typing 200 keys, a run going, warm engine (Xvfb)", "typing-run-warm"}}) {
        Row row;
        row.name = QLatin1String(name);
        row.size = benchdata::sizeText(bytes);
        row.target = 1.1;
        if (!ready)
            row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
        else if (vantrel::findPageEngine().isEmpty())
            row.error = QStringLiteral("no Chromium here");
        else
            measureTyping(row, options, folder,
                          workDir + QLatin1Char('/') + QLatin1String(child) +
                              QStringLiteral(".log"),
                          QLatin1String(child));
        rows.push_back(row);
    }
}

namespace {

/// The rows measured in the editor, with the run check on.
struct FormRows
{
    Row test;
    Row coldMarks;
    Row warmMarks;
    Row warmFirst;
    Row coldFirst;
};

/// Measures rows in a Form1 of the program folder; why it could not, or empty.
QString measureFormRows(const Options& options, const QString& folder, const QString& workDir,
                        FormRows& rows)
{
    // The other rows run with the check off; here it is on.
    const QByteArray off = qgetenv("VANTREL_RUN_CHECK");
    qunsetenv("VANTREL_RUN_CHECK");
    BenchServices services;
    vantrel::Form1 form(services, folder);
    qputenv("VANTREL_RUN_CHECK", off);
    if (!form.Form_Load())
        return services.messages.join(QLatin1Char('\n'));
    auto* marks = form.editor()->findChild<vantrel::RunMarks*>();
    if (!marks)
        return QStringLiteral("no run check in the editor");
    vantrel::PageRunner* runner = marks->runner();
    form.session().setDefaultBrowserLocationString(QCoreApplication::applicationFilePath());
    int shown = 0;
    QObject::connect(marks, &vantrel::RunMarks::shown, [&shown] { ++shown; });
    vantrel::PageRunResult last;
    QObject::connect(runner, &vantrel::PageRunner::finished,
                     [&last](const vantrel::PageRunResult& result) { last = result; });

    QString failure;
    // A Test, timed until shownYet holds; -1 (and failure) when it did not within 60 s.
    const auto test = [&](const std::function<bool()>& shownYet) {
        last = {};
        bool done = false;
        const double seconds = measure::timed([&] {
            form.Image3_Click();
            done = waitUntil(shownYet, 60000);
        });
        if (!done && failure.isEmpty())
            failure = QStringLiteral("nothing shown within 60 s of a Test");
        return done ? seconds : -1.0;
    };
    // Untimed: the run over and its context thrown away; the engine stays warm.
    const auto settle = [&] {
        if (!waitUntil([&] { return !runner->isRunning() && !runner->runClosing(); }, 30000) &&
            failure.isEmpty())
            failure = QStringLiteral("a run did not end within 30 s");
        if (!last.notRun.isEmpty() && failure.isEmpty())
            failure = last.notRun;
        return failure.isEmpty();
    };
    // No engine at the next Test, as at the first of a session.
    const auto cool = [&] {
        runner->engine()->stop();
        if (runner->engineRunning() && failure.isEmpty())
            failure = QStringLiteral("the engine did not end when told to");
        return failure.isEmpty();
    };
    const auto toMarks = [&] {
        const int before = shown;
        return test([&] { return shown > before; });
    };

    form.mnuPopupScripts_Click(); // slot 1
    progress(QStringLiteral("Test to run marks, slot 1, cold and warm: %1 runs of each")
                 .arg(options.runs));
    // The first run warms the engine's files: untimed.
    toMarks();
    if (!settle())
        return failure;
    std::vector<double> engineStarts;
    const measure::Samples markSamples = measure::interleaved(
        options.runs,
        [&] {
            if (!failure.isEmpty() || !cool())
                return 0.0;
            const double seconds = toMarks();
            engineStarts.push_back(last.startMs / 1000);
            settle();
            return seconds;
        },
        [&] {
            if (!failure.isEmpty())
                return 0.0;
            const double seconds = toMarks();
            settle();
            return seconds;
        });
    if (!failure.isEmpty())
        return failure;
    rows.coldMarks.ours = measure::median(markSamples.ours);
    rows.coldMarks.floor = measure::median(engineStarts);
    rows.warmMarks.ours = measure::median(markSamples.floor);

    progress(QStringLiteral("%1: %2 runs").arg(rows.test.name).arg(options.runs));
    const QString floorPage = workDir + QStringLiteral("/floor.htm");
    const measure::Samples testSamples = measure::interleaved(
        options.runs,
        [&] {
            // A run going, as after the Test before: the new Test ends it.
            const double seconds = measure::timed([&] { form.Image3_Click(); });
            if (!waitUntil([&] { return runner->isRunning(); }, 20000) && failure.isEmpty())
                failure = QStringLiteral("a run did not start within 20 s");
            return seconds;
        },
        [&] {
            return measure::timed([&] {
                const QByteArray bytes = vantrel::testPageBytes(form.editorText());
                QSaveFile file(floorPage);
                if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                    file.commit();
            });
        });
    runner->cancel();
    if (!failure.isEmpty())
        return failure;
    rows.test.ours = measure::median(testSamples.ours);
    rows.test.floor = measure::median(testSamples.floor);

    // The first mark of a page that fails at once: each Test after an edit
    // that drops the marks before, so that the first shown is the new run's.
    progress(
        QStringLiteral("Test to first mark, warm and cold: %1 runs of each").arg(options.runs));
    const auto toFirstMark = [&] {
        form.setEditorText(QLatin1String(oneLineFailingPage));
        if (!marks->marks().isEmpty()) {
            failure = QStringLiteral("the marks stayed after an edit of their line");
            return -1.0;
        }
        return test([&] { return !marks->marks().isEmpty(); });
    };
    if (!settle() || toFirstMark() < 0 || !settle())
        return failure;
    const measure::Samples firstSamples = measure::interleaved(
        options.runs,
        [&] {
            if (!failure.isEmpty())
                return 0.0;
            const double seconds = toFirstMark();
            settle();
            return seconds;
        },
        [&] {
            if (!failure.isEmpty() || !cool())
                return 0.0;
            const double seconds = toFirstMark();
            settle();
            return seconds;
        });
    if (!failure.isEmpty())
        return failure;
    rows.warmFirst.ours = measure::median(firstSamples.ours);
    rows.coldFirst.ours = measure::median(firstSamples.floor);
    return {};
}

/// vantrel --check --run of the shipped library against the same engine
/// loading the same pages in one process, as many at a time, unchecked.
Row checkRunRow(const Options& options, const QString& workDir)
{
    const QString library = QStringLiteral(VANTREL_DATA "/qvtmain.hlp");
    const std::size_t pages = filledSlots(fileBytes(library)).size();
    Row row;
    row.name = QStringLiteral("--check --run, shipped library (%1 slots)").arg(pages);
    row.size = QStringLiteral("%1 pages").arg(pages);
    row.target = 2;
    row.limit = 25;
    if (pages == 0) {
        row.error = QStringLiteral("no filled slot in %1").arg(library);
        return row;
    }
    const QString program = QStringLiteral(VANTREL_PROGRAM);
    const QStringList oursArguments{QStringLiteral("--check"), QStringLiteral("--run"), library};
    // As many tabs as the check runs pages side by side.
    const QStringList floorArguments{QStringLiteral("--child"), QStringLiteral("load-pages"),
                                     library, workDir + QStringLiteral("/loadpages"),
                                     QString::number(vantrel::pagesAtOnce)};
    const QString log = workDir + QStringLiteral("/checkrun.log");
    auto run = [&](const QString& what, const QStringList& arguments) {
        if (!row.error.isEmpty())
            return 0.0;
        const measure::ProcessRun result = measure::runProcess(what, arguments, log, 120);
        if (!result.ok)
            row.error = result.failure;
        return result.seconds;
    };
    const int runs = qMax(1, options.runs / 2);
    progress(QStringLiteral("%1: %2 runs of each").arg(row.name).arg(runs));
    // Untimed first runs fill the file cache.
    run(program, oursArguments);
    run(options.self, floorArguments);
    const measure::Samples samples = measure::interleaved(
        runs, [&] { return run(program, oursArguments); },
        [&] { return run(options.self, floorArguments); });
    if (!row.error.isEmpty())
        return row;
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    return row;
}

/// The engine's memory after many runs against after one, in a child of its own.
Row growthRow(const Options& options, const QString& folder, const QString& workDir,
              const QString& setup)
{
    const int runs = options.scale > 1 ? 5 : 50;
    Row row = engineRow(
        QStringLiteral("engine memory after %1 runs (Pss summed; floor: after 1 run)").arg(runs),
        true);
    row.target = 1.2;
    if (!setup.isEmpty()) {
        row.error = setup;
        return row;
    }
    progress(QStringLiteral("%1: one engine, %2 runs of slot 1").arg(row.name).arg(runs));
    const measure::ProcessRun run =
        measure::runProcess(options.self,
                            {QStringLiteral("--child"), QStringLiteral("run-engine-growth"), folder,
                             QString::number(runs)},
                            workDir + QStringLiteral("/enginegrowth.log"), 600);
    row.ours = measure::reportedValue(run.output, QStringLiteral("many"));
    row.floor = measure::reportedValue(run.output, QStringLiteral("one"));
    const double processes = measure::reportedValue(run.output, QStringLiteral("processes"));
    if (!run.ok)
        row.error = run.failure;
    else if (row.ours <= 0 || row.floor <= 0)
        row.error = QStringLiteral("the child reported nothing:\n") + run.output;
    row.size = QStringLiteral("slot 1, %1 processes").arg(processes);
    return row;
}

} // namespace

void runCheckRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("runcheck"))
        return;
    FormRows formRows;
    formRows.test.name = QStringLiteral("Test, run check on (page runs between Tests)");
    formRows.test.size = QStringLiteral("slot 1");
    formRows.test.target = 1.3;
    // Cold: no engine yet, as at the first Test of a session; its start is the floor.
    formRows.coldMarks.name =
        QStringLiteral("Test to run marks, slot 1, cold engine (floor: engine start)");
    formRows.coldMarks.size = QStringLiteral("slot 1");
    formRows.coldMarks.limit = 2.5;
    formRows.warmMarks.name = QStringLiteral("Test to run marks, slot 1, warm engine");
    formRows.warmMarks.size = QStringLiteral("slot 1");
    formRows.warmMarks.limit = 2.5;
    formRows.warmFirst.name = QStringLiteral("Test to first mark, warm engine");
    formRows.warmFirst.size = QStringLiteral("one line, ReferenceError");
    formRows.warmFirst.limit = 0.5;
    formRows.coldFirst.name = QStringLiteral("Test to first mark, cold engine");
    formRows.coldFirst.size = formRows.warmFirst.size;

    const QString folder = workDir + QStringLiteral("/runcheck");
    QString setup;
    if (makeProgramFolder(folder, QString()) < 0)
        setup = QStringLiteral("could not set up the program folder %1").arg(folder);
    else if (vantrel::findPageEngine().isEmpty())
        setup = QStringLiteral("no Chromium here");
    const QString failure =
        setup.isEmpty() ? measureFormRows(options, folder, workDir, formRows) : setup;
    for (Row* row : {&formRows.test, &formRows.coldMarks, &formRows.warmMarks, &formRows.warmFirst,
                     &formRows.coldFirst}) {
        row->error = failure;
        rows.push_back(*row);
    }

    rows.push_back(checkRunRow(options, workDir));

    // One run in a child process of its own, for the whole engine's figures.
    Row memoryRow = engineRow(
        QStringLiteral("engine memory, one run (peak of its processes' Pss summed)"), true);
    Row cpuRow =
        engineRow(QStringLiteral("engine CPU, one run (user + system, all its processes)"), false);
    if (!setup.isEmpty()) {
        cpuRow.error = memoryRow.error = setup;
        rows.push_back(memoryRow);
        rows.push_back(cpuRow);
        rows.push_back(growthRow(options, folder, workDir, setup));
        return;
    }
    progress(QStringLiteral("the engine's memory and CPU for one run"));
    const measure::ProcessRun run = measure::runProcess(
        options.self, {QStringLiteral("--child"), QStringLiteral("run-engine"), folder},
        workDir + QStringLiteral("/enginecost.log"), 120);
    const double processes = measure::reportedValue(run.output, QStringLiteral("processes"));
    cpuRow.ours = measure::reportedValue(run.output, QStringLiteral("cpu"));
    memoryRow.ours = measure::reportedValue(run.output, QStringLiteral("pss"));
    const double hwm = measure::reportedValue(run.output, QStringLiteral("hwm"));
    if (!run.ok)
        cpuRow.error = memoryRow.error = run.failure;
    else if (processes <= 0 || cpuRow.ours < 0 || memoryRow.ours <= 0)
        cpuRow.error = memoryRow.error =
            QStringLiteral("the child reported nothing:\n") + run.output;
    memoryRow.size = cpuRow.size = QStringLiteral("slot 1, %1 processes").arg(processes);
    // Each one's own peak, shared pages counted in each: an upper bound.
    memoryRow.size += QStringLiteral("; VmHWM summed %1 MiB").arg(hwm, 0, 'f', 1);
    rows.push_back(memoryRow);
    rows.push_back(cpuRow);
    rows.push_back(growthRow(options, folder, workDir, {}));
}

} // namespace bench
