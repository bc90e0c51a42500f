// The run check's rows: Test with the run check on against writing the page
// alone, Test to the run marks for shipped slot 1 beside the engine's start,
// typing while a run is going, and what one run costs in memory and CPU.

#include "benchdata.h"
#include "benchservices.h"
#include "rows.h"

#include "core/snippets/testpage.h"
#include "core/text/textdecoding.h"
#include "engines/chromium/pageprofile.h"
#include "engines/node/scriptcheck.h"
#include "ui/editor/runmarks.h"
#include "ui/windows/form1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTest>
#include <QTimer>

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

} // namespace

int engineCostChild(const QString& folder)
{
    // Every helper of the engine that outlives its parent comes to this
    // process, and its processor time with it once reaped: the runner kills
    // the engine's group, and without this the killed helpers' time would go
    // to init.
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
    QFile library(folder + QStringLiteral("/qvtmain.hlp"));
    if (!library.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray libraryBytes = library.readAll();
    QString slotText;
    for (const vantrel::SlotBody& body : vantrel::librarySlotBodies(libraryBytes)) {
        if (body.slot == 1)
            slotText = vantrel::decodeFileText(body.bytes);
    }
    const QString page = folder + QStringLiteral("/enginecost.htm");
    const QByteArray bytes = vantrel::testPageBytes(slotText);
    QFile file(page);
    if (slotText.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();
    const QString text =
        QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    vantrel::PageRunner runner(engine);
    // The first run warms the engine's files and is not counted.
    runner.runNow(page, text);
    if (!QTest::qWaitFor([&] { return !runner.engineRunning(); }, 20000) || !reapOrphans(20000)) {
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
    if (!QTest::qWaitFor([&] { return !runner.engineRunning(); }, 20000) || !reapOrphans(20000)) {
        std::printf("the engine did not end\n");
        return 1;
    }
    sampler.stop();
    qint64 hwmKiB = 0;
    for (const qint64 kib : std::as_const(peakKiB))
        hwmKiB += kib;
    std::printf("cpu=%.6f\npss=%.3f\nhwm=%.3f\nprocesses=%d\n", childrenCpuSeconds() - cpuBefore,
                double(largestPssKiB) / 1024, double(hwmKiB) / 1024, int(peakKiB.size()));
    return 0;
}

void runTypingRow(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("runcheck"))
        return;
    Row row;
    row.name = QStringLiteral("typing 200 keys, a run going (Xvfb)");
    const qsizetype bytes = 5 * benchdata::MiB / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.target = 1.1;
    if (options.display.isEmpty()) {
        progress(QStringLiteral("no X server here: the typing row with a run going is skipped"));
        return;
    }
    const QString folder = workDir + QStringLiteral("/runtyping");
    if (makeProgramFolder(folder, QString()) < 0 ||
        !benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"),
                              benchdata::bigBodyLibrary(bytes, 0))) {
        row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
    } else if (vantrel::findPageEngine().isEmpty()) {
        row.error = QStringLiteral("no Chromium here");
    } else {
        measureTyping(row, options, folder, workDir + QStringLiteral("/runtyping.log"),
                      QStringLiteral("typing-run"));
    }
    rows.push_back(row);
}

void runCheckRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("runcheck"))
        return;
    Row testRow;
    testRow.name = QStringLiteral("Test, run check on (page runs between Tests)");
    testRow.size = QStringLiteral("slot 1");
    testRow.target = 1.3;
    Row marksRow;
    marksRow.name = QStringLiteral("Test to run marks, slot 1 (floor: engine start)");
    marksRow.size = QStringLiteral("slot 1");
    marksRow.limit = 2.5;
    const auto fail = [&](const QString& error) {
        testRow.error = marksRow.error = error;
        rows.push_back(testRow);
        rows.push_back(marksRow);
    };
    const QString folder = workDir + QStringLiteral("/runcheck");
    if (makeProgramFolder(folder, QString()) < 0)
        return fail(QStringLiteral("could not set up the program folder %1").arg(folder));
    if (vantrel::findPageEngine().isEmpty())
        return fail(QStringLiteral("no Chromium here"));
    // The other rows run with the check off; here it is on.
    const QByteArray off = qgetenv("VANTREL_RUN_CHECK");
    qunsetenv("VANTREL_RUN_CHECK");
    BenchServices services;
    vantrel::Form1 form(services, folder);
    qputenv("VANTREL_RUN_CHECK", off);
    if (!form.Form_Load())
        return fail(services.messages.join(QLatin1Char('\n')));
    auto* marks = form.editor()->findChild<vantrel::RunMarks*>();
    if (!marks)
        return fail(QStringLiteral("no run check in the editor"));
    form.mnuPopupScripts_Click(); // slot 1
    form.session().setDefaultBrowserLocationString(QCoreApplication::applicationFilePath());
    int shown = 0;
    QObject::connect(marks, &vantrel::RunMarks::shown, [&shown] { ++shown; });
    const QString floorPage = folder + QStringLiteral("/floor.htm");

    progress(QStringLiteral("%1: %2 runs").arg(marksRow.name).arg(options.runs));
    std::vector<double> toMarks;
    std::vector<double> engineStarts;
    vantrel::PageRunResult last;
    vantrel::PageRunner* runner = marks->runner();
    QObject::connect(marks->runner(), &vantrel::PageRunner::finished,
                     [&last](const vantrel::PageRunResult& result) { last = result; });
    // The first run warms the engine's files: untimed.
    for (int i = 0; i < options.runs + 1; ++i) {
        const int before = shown;
        bool done = false;
        const double seconds = measure::timed([&] {
            form.Image3_Click();
            done = QTest::qWaitFor([&] { return shown > before; }, 60000);
        });
        if (!done || !last.notRun.isEmpty())
            return fail(done ? last.notRun : QStringLiteral("no marks within 60 s"));
        if (i > 0) {
            toMarks.push_back(seconds);
            engineStarts.push_back(last.startMs / 1000);
        }
        // The engine closes after the marks; the next Test starts from none.
        if (!QTest::qWaitFor([&] { return !runner->engineRunning(); }, 20000))
            return fail(QStringLiteral("the engine did not end within 20 s of the marks"));
    }
    marksRow.ours = measure::median(toMarks);
    marksRow.floor = measure::median(engineStarts);

    progress(QStringLiteral("%1: %2 runs").arg(testRow.name).arg(options.runs));
    const measure::Samples samples = measure::interleaved(
        options.runs,
        [&] {
            // A run going, as after the Test before: the new Test ends it.
            const double seconds = measure::timed([&] { form.Image3_Click(); });
            const bool started =
                QTest::qWaitFor([&] { return marks->runner()->enginePid() > 0; }, 20000);
            if (!started)
                testRow.error = QStringLiteral("a run did not start within 20 s");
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
    marks->runner()->cancel();
    testRow.ours = measure::median(samples.ours);
    testRow.floor = measure::median(samples.floor);
    rows.push_back(testRow);
    rows.push_back(marksRow);

    // One run in a child process of its own, for the whole engine's figures.
    Row memoryRow = engineRow(
        QStringLiteral("engine memory, one run (peak of its processes' Pss summed)"), true);
    Row cpuRow =
        engineRow(QStringLiteral("engine CPU, one run (user + system, all its processes)"), false);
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
}

} // namespace bench
