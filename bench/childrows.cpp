// Rows whose figure belongs to a whole process, so each side runs in a process
// of its own: the peak memory of a large snippet shown in the editor, F1 on a
// large help file, and the processor time of an idle focused editor.

#include "benchdata.h"
#include "benchservices.h"
#include "paintwatch.h"
#include "rows.h"

#include "core/library/library.h"
#include "ui/editor/snippeteditor.h"
#include "ui/platform/qtruntimeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

using benchdata::MiB;
using measure::Row;

namespace bench {

namespace {

/// One child run of this program; fills row.error when it failed.
measure::ProcessRun child(const Options& options, const QStringList& arguments,
                          const QString& workDir, unsigned timeout, Row& row)
{
    // "--child" comes first, then the kind and its paths, in the order runChild reads them. The
    // child's output is logged to child.log in workDir.
    QStringList all{QStringLiteral("--child")};
    all += arguments;
    measure::ProcessRun run =
        measure::runProcess(options.self, all, workDir + QStringLiteral("/child.log"), timeout);
    // A timeout does not set the error, since callers count it as a timed result. Only the first
    // failure is kept.
    if (!run.ok && !run.timedOut && row.error.isEmpty())
        row.error = run.failure;
    return run;
}

Row memoryRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("editor memory, snippet shown (peak)");
    // Example: scale 10 gives 5 MiB, shown as "5 MB".
    const qsizetype bytes = 50 * MiB / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.inMiB = true;
    row.target = 1.1;
    const QString folder = workDir + QStringLiteral("/memory");
    const QString textFile = workDir + QStringLiteral("/memory.txt");
    QDir().mkpath(folder);
    // totalBytes 0, so the library is the header and the one big slot 1 record.
    const QByteArray library = benchdata::bigBodyLibrary(bytes, 0);
    if (!benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"), library)) {
        row.error = QStringLiteral("could not write the library in %1").arg(folder);
        return row;
    }
    // The floor reads the very text slot 1 holds, from a file of its own.
    const vantrel::LibraryParse parsed = vantrel::parseLibrary(library);
    // With the line ends the editor holds, so the floor does no more than read it.
    if (parsed.error || !benchdata::writeFile(textFile, QByteArray(parsed.slotTable.bytes(
                                                                       vantrel::ScriptSlots::first))
                                                            .replace("\r\n", "\n"))) {
        row.error = QStringLiteral("could not write %1").arg(textFile);
        return row;
    }
    // Half the usual runs, at least one: runs 5 gives 2, runs 1 gives 1.
    const int runs = qMax(1, options.runs / 2);
    progress(QStringLiteral("%1, %2: %3 runs").arg(row.name, row.size).arg(runs));
    const measure::Samples samples = measure::interleaved(
        runs,
        [&] {
            // The figure is the child process's peak memory, so each side runs in a fresh process.
            return child(options, {QStringLiteral("memory-ours"), folder}, workDir, 120, row)
                .peakMiB;
        },
        [&] {
            return child(options,
                         {QStringLiteral("memory-floor"), textFile,
                          folder + QStringLiteral("/qvtmain.hlp")},
                         workDir, 120, row)
                .peakMiB;
        });
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    // Only the text file is removed. The library stays in the folder.
    QFile::remove(textFile);
    return row;
}

Row helpRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("F1 on a help file of ~1M topics");
    const qsizetype bytes = 50 * MiB / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.target = 3;
    // Peak memory limit is three times the file size: a 5 MiB help file allows 15 MiB.
    row.peakLimitMiB = 3.0 * double(bytes) / MiB;
    const QString folder = workDir + QStringLiteral("/help");
    if (makeProgramFolder(folder, {}) < 0 ||
        !benchdata::writeFile(folder + QStringLiteral("/QVTJS.HLP"),
                              benchdata::manyTopicsHelp(bytes))) {
        row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
        return row;
    }
    const QString helpFile = folder + QStringLiteral("/QVTJS.HLP");
    constexpr unsigned timeout = 60;
    const int runs = qMax(1, options.runs / 2);
    progress(QStringLiteral("%1, %2: up to %3 runs").arg(row.name, row.size).arg(runs));
    std::vector<double> oursPeaks;
    std::vector<double> floorPeaks;
    const measure::Samples samples = measure::interleaved(
        runs,
        [&] {
            // Once a run of ours has timed out or any error is set, the remaining rounds of ours
            // skip the child and count the full timeout.
            if (row.oursTimedOut || !row.error.isEmpty())
                return double(timeout);
            const measure::ProcessRun run =
                child(options, {QStringLiteral("help-ours"), folder}, workDir, timeout, row);
            // Peaks are only collected from runs that actually started, so the medians below can
            // cover fewer runs than the times.
            oursPeaks.push_back(run.peakMiB);
            row.oursTimedOut = run.timedOut;
            // A timed-out run counts as the whole timeout, 60 seconds.
            return run.timedOut ? double(timeout)
                                : measure::reportedValue(run.output, QStringLiteral("seconds"));
        },
        [&] {
            const measure::ProcessRun run =
                child(options, {QStringLiteral("help-floor"), helpFile}, workDir, timeout, row);
            floorPeaks.push_back(run.peakMiB);
            return measure::reportedValue(run.output, QStringLiteral("seconds"));
        });
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    row.oursPeakMiB = measure::median(oursPeaks);
    row.floorPeakMiB = measure::median(floorPeaks);
    // A median of zero or less means a child printed no usable time.
    if (row.measured() && (row.ours <= 0 || row.floor <= 0))
        row.error = QStringLiteral("a help child reported no time");
    return row;
}

int memoryOurs(const QString& folder)
{
    BenchServices services;
    vantrel::Form1 form(services, folder);
    // Status 1 when loading the program folder fails, so the parent's run reports a failure.
    if (!form.Form_Load())
        return 1;
    PaintWatch watch(form.editor()->viewport());
    const int before = watch.count();
    // Counts viewport paints from before the command, so only a paint after it ends the wait,
    // which allows up to 60000.
    form.mnuPopupScripts_Click();
    return watch.waitBeyond(before, 60000) ? 0 : 1;
}

/// Lines of dense script for the idle rows: every few characters a token, each
/// line just short of the length the editor still colours.
QString denseText()
{
    const QString line = QStringLiteral(
        "<script>var a=b+'c'+1;/*d*/f(g,h);x[2]=y?z:0;if(k<l){m++}else{n--}</script>");
    QString text;
    for (int i = 0; i < 200; ++i)
        text += line.repeated(vantrel::SnippetEditor::maxColouredLength / line.size() - 1) +
                QLatin1Char('\n');
    return text;
}

/// Processor time of this process, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time. Whole seconds and microseconds are summed apart, then joined.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Processor time over idleSeconds of an editor holding the dense text,
/// focused in an active window, so its cursor blinks all along.
int idleChild(QPlainTextEdit* editor, QWidget* window, int idleSeconds)
{
    // Text is set before showing, so its first layout falls inside the 500 ms settle and not in
    // the measurement.
    editor->setPlainText(denseText());
    window->show();
    window->activateWindow();
    editor->setFocus();
    // The cursor only blinks in a focused editor of an active window. Without either, status 1.
    if (!QTest::qWaitForWindowActive(window) || !editor->hasFocus())
        return 1;
    QTest::qWait(500); // the first paints and layouts are not idle
    const double before = cpuSeconds();
    QEventLoop loop;
    // A real event loop for the whole span, so timers such as the cursor blink fire as they would
    // when idle.
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // The parent reads this "seconds=" line from the child's output.
    std::printf("seconds=%.9f\n", cpuSeconds() - before);
    return 0;
}

int idleOurs(int idleSeconds)
{
    BenchServices services;
    vantrel::Form1 form(services, QString());
    // The form is both the window and the owner of the editor that is measured.
    return idleChild(form.editor(), &form, idleSeconds);
}

int idleFloor(int idleSeconds)
{
    QPlainTextEdit editor;
    {
        // The form only lends its wrap mode and size, and is destroyed before the measurement, so
        // nothing of it runs while the bare editor idles.
        BenchServices services;
        const vantrel::Form1 form(services, QString());
        editor.setLineWrapMode(form.editor()->lineWrapMode());
        editor.resize(form.editor()->size());
    }
    return idleChild(&editor, &editor, idleSeconds);
}

Row idleRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("idle focused editor, 10 s (CPU)");
    row.size = QStringLiteral("200 lines of ~2,700 tokens");
    row.target = 1.5;
    // Scaled runs idle 2 seconds instead of 10. The child's timeout is that span plus 60.
    const int seconds = options.scale > 1 ? 2 : 10;
    // A third of the usual runs, at least one.
    const int runs = qMax(1, options.runs / 3);
    progress(QStringLiteral("%1: %2 runs").arg(row.name).arg(runs));
    const auto cpu = [&](const char* kind) {
        const measure::ProcessRun run = child(
            options, {QLatin1String(kind), QString::number(seconds)}, workDir, seconds + 60, row);
        return measure::reportedValue(run.output, QStringLiteral("seconds"));
    };
    const measure::Samples samples = measure::interleaved(
        runs, [&] { return cpu("idle-ours"); }, [&] { return cpu("idle-floor"); });
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    // A floor of zero gives the ratio nothing to compare against.
    if (row.measured() && row.floor <= 0)
        row.error = QStringLiteral("the bare editor used no measurable time");
    return row;
}

int memoryFloor(const QString& textFile, const QString& libraryFile)
{
    // Vantrel keeps the library's bytes for the next snippet command; the
    // floor keeps the same source bytes beside its editor.
    QByteArray source;
    {
        // The whole library is read and held in source until the end of the function, as Vantrel
        // holds its own copy.
        QFile library(libraryFile);
        if (!library.open(QIODevice::ReadOnly))
            return 1;
        source = library.readAll();
    }
    // Set up as Text1 is (wrapping, scroll bars, size), which decides how much
    // of the text gets laid out.
    QPlainTextEdit editor;
    {
        BenchServices services;
        const vantrel::Form1 form(services, QString());
        const QPlainTextEdit* text1 = form.editor();
        editor.setLineWrapMode(text1->lineWrapMode());
        editor.setVerticalScrollBarPolicy(text1->verticalScrollBarPolicy());
        editor.setHorizontalScrollBarPolicy(text1->horizontalScrollBarPolicy());
        editor.resize(text1->size());
    }
    // Shown and drained before the text arrives, so paints from showing are already counted before
    // the watch is read.
    editor.show();
    PaintWatch watch(editor.viewport());
    QCoreApplication::processEvents();
    {
        // The QString is freed when this scope ends, leaving only the editor's document holding
        // the text.
        QString text;
        {
            QFile file(textFile);
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            text = QString::fromUtf8(file.readAll());
        }
        editor.setPlainText(text);
    }
    const int before = watch.count();
    // Asks for a paint, then waits up to 60000 for one past the count taken after loading.
    editor.viewport()->update();
    const bool painted = watch.waitBeyond(before, 60000);
    // Uses source after the paint, so it stays held through the whole measurement.
    sink = sink + source.size();
    // Status 0 only when a paint came and the library had bytes.
    return painted && !source.isEmpty() ? 0 : 1;
}

/// Counts paints of any widget in the help viewer's window, which F1 makes.
class HelpPaintWatch : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Only paints of widgets whose top-level window is named "helpViewer" count. Any event
        // type passes.
        if (event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window()->objectName() == QLatin1String("helpViewer"))
            ++count;
        // Returns false, so every event still reaches its target.
        return false;
    }
};

int helpOurs(const QString& folder)
{
    // Real services here: BenchServices::showHelp does nothing, so with it F1 would never open the
    // viewer.
    vantrel::QtRuntimeServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load())
        return 1;
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        return 1;
    HelpPaintWatch watch;
    // Installed on the application, so it sees paint events of every widget, including the
    // viewer's windows once they exist.
    qApp->installEventFilter(&watch);
    // The time runs from the F1 key press to the first paint of the help viewer.
    const double seconds = measure::timed([&] {
        QTest::keyClick(form.windowHandle(), Qt::Key_F1);
        // The loop has no limit of its own; the parent's timeout ends a child that never paints.
        while (watch.count == 0)
            QCoreApplication::processEvents();
    });
    std::printf("seconds=%.9f\n", seconds);
    return 0;
}

int helpFloor(const QString& helpFile)
{
    qsizetype lines = 0;
    const double seconds = measure::timed([&] {
        QFile file(helpFile);
        if (file.open(QIODevice::ReadOnly))
            lines = file.readAll().split('\n').size();
    });
    // Using the count afterwards keeps the read and split from being dropped.
    sink = sink + lines;
    std::printf("seconds=%.9f\n", seconds);
    return lines > 0 ? 0 : 1;
}

} // namespace

void childRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    // Rows are appended in this order: memory, help, idle.
    if (options.wants("memory"))
        rows.push_back(memoryRow(options, workDir));
    if (options.wants("help"))
        rows.push_back(helpRow(options, workDir));
    if (options.wants("idle"))
        rows.push_back(idleRow(options, workDir));
}

int runChild(int argc, char* argv[], const QStringList& arguments)
{
    QApplication app(argc, argv);
    // value() gives an empty string for a missing argument, so a short list falls through to an
    // unknown or empty kind.
    const QString kind = arguments.value(0);
    const QString path = arguments.value(1);
    // Status 2 is left for a kind that matches nothing.
    int status = 2;
    if (kind == QLatin1String("memory-ours"))
        status = memoryOurs(path);
    else if (kind == QLatin1String("memory-floor"))
        status = memoryFloor(path, arguments.value(2));
    else if (kind == QLatin1String("help-ours"))
        status = helpOurs(path);
    else if (kind == QLatin1String("help-floor"))
        status = helpFloor(path);
    else if (kind == QLatin1String("idle-ours"))
        status = idleOurs(path.toInt());
    else if (kind == QLatin1String("idle-floor"))
        status = idleFloor(path.toInt());
    else if (kind == QLatin1String("typing"))
        status = typingChild(path, arguments.value(2).toInt());
    else if (kind == QLatin1String("typing-run"))
        status = typingChild(path, arguments.value(2).toInt(), TypingLoad::RunCold);
    else if (kind == QLatin1String("typing-run-warm"))
        status = typingChild(path, arguments.value(2).toInt(), TypingLoad::RunWarm);
    else if (kind == QLatin1String("typing-lines"))
        status = typingChild(path, arguments.value(2).toInt(), TypingLoad::LineNumbers);
    else if (kind == QLatin1String("typing-watch"))
        status = typingChild(path, arguments.value(2).toInt(), TypingLoad::Watching);
    else if (kind == QLatin1String("watch-marks"))
        status = watchMarksChild(path, arguments.value(2).toInt());
    else if (kind == QLatin1String("run-engine"))
        status = engineCostChild(path);
    else if (kind == QLatin1String("run-engine-growth"))
        status = engineGrowthChild(path, arguments.value(2).toInt());
    else if (kind == QLatin1String("load-pages"))
        status = pageLoadChild(path, arguments.value(2), arguments.value(3).toInt());
    // _Exit skips the flushing of stdio buffers, so this flush makes sure the printed "seconds="
    // lines reach the parent.
    std::fflush(nullptr);
    // No teardown: a 50 MB document takes long to free and nothing here needs it.
    std::_Exit(status);
}

} // namespace bench
