// Rows on a real X server: the first painted frame and typing into a large text.

#include "benchdata.h"
#include "benchservices.h"
#include "paintwatch.h"
#include "rows.h"

#include "engines/chromium/pageprofile.h"
#include "ui/editor/runmarks.h"
#include "ui/windows/form1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

#include <cstdio>
#include <stdexcept>
#include <utility>

using benchdata::MiB;
using measure::Row;

namespace bench {

namespace {

// Builds the first-frame row by timing two probe programs with the same screen environment and
// log: ours from a freshly made program folder, and the floor probe given the welcome text. Each
// probe gets two untimed warm-up runs, then the measured runs, and the row keeps the median time
// and median peak memory of each.
Row firstFrameRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("first painted frame (Xvfb, openbox)");
    row.target = 1.1;
    const QString folder = workDir + QStringLiteral("/program");
    // A negative byte count means the folder could not be made, so the size text clamps it to zero
    // before the error return below.
    const qint64 dataBytes = makeProgramFolder(folder, QStringLiteral(VANTREL_STARTUP_PROBE));
    row.size =
        QStringLiteral("shipped data, %1").arg(benchdata::sizeText(qMax<qint64>(dataBytes, 0)));
    if (dataBytes < 0) {
        row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
        return row;
    }
    const QString ours = folder + QStringLiteral("/vantrel");
    const QStringList oursArguments{QStringLiteral("--first-frame")};
    const QString floor = QStringLiteral(QT_STARTUP_PROBE);
    const QStringList floorArguments{vantrel::Form1::welcomeText(),
                                     QStringLiteral("--first-frame")};
    const QString log = workDir + QStringLiteral("/frame.log");
    const QStringList environment = screenEnvironment(options);

    std::vector<double> oursPeaks;
    std::vector<double> floorPeaks;
    // Once any run has failed, later calls skip the process and return 0.0, so the first failure
    // stays the row's error. A failed run's peak is still pushed, but the row is returned before
    // the medians are taken.
    auto run = [&](const QString& program, const QStringList& arguments,
                   std::vector<double>& peaks) {
        if (!row.error.isEmpty())
            return 0.0;
        const measure::ProcessRun result =
            measure::runProcess(program, arguments, log, 30, environment);
        if (!result.ok)
            row.error = result.failure;
        peaks.push_back(result.peakMiB);
        return result.seconds;
    };
    // Two thirds of the startup runs, at least one: startupRuns 10 gives 20 / 3 = 6, and
    // startupRuns 1 gives 0, raised to 1.
    const int runs = qMax(1, options.startupRuns * 2 / 3);
    progress(QStringLiteral("%1: %2 runs of each probe").arg(row.name).arg(runs));
    // Two warm-up pairs whose times are dropped; their peaks are cleared just below, so only the
    // measured runs reach the medians.
    for (int i = 0; i < 2; ++i) {
        run(ours, oursArguments, oursPeaks);
        run(floor, floorArguments, floorPeaks);
    }
    oursPeaks.clear();
    floorPeaks.clear();
    const measure::Samples samples = measure::interleaved(
        runs, [&] { return run(ours, oursArguments, oursPeaks); },
        [&] { return run(floor, floorArguments, floorPeaks); });
    // An error from a warm-up or a measured run leaves ours, floor and both peaks unset.
    if (!row.error.isEmpty())
        return row;
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    row.oursPeakMiB = measure::median(oursPeaks);
    row.floorPeakMiB = measure::median(floorPeaks);
    return row;
}

// Keys per typing round; typingChild also uses it to check that every key arrived as a character.
constexpr int typedKeys = 200;

Row typingRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("typing 200 keys, mid-text (Xvfb)");
    // The library shrinks with the scale option: scale 5 gives 1 MiB.
    const qsizetype bytes = 5 * MiB / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.target = 1.1;
    const QString folder = workDir + QStringLiteral("/typing");
    QDir().mkpath(folder);
    if (!benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"),
                              benchdata::bigBodyLibrary(bytes, 0))) {
        row.error = QStringLiteral("could not write the library in %1").arg(folder);
        return row;
    }
    // The measurement runs in a child process; this row passes no child mode of its own.
    measureTyping(row, options, folder, workDir + QStringLiteral("/typing.log"));
    return row;
}

Row lineNumbersTypingRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("typing 200 keys, line numbers on (Xvfb)");
    const qsizetype bytes = 5 * MiB / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.target = 1.1;
    const QString folder = workDir + QStringLiteral("/typinglines");
    QDir().mkpath(folder);
    if (!benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"),
                              benchdata::bigBodyLibrary(bytes, 0))) {
        row.error = QStringLiteral("could not write the library in %1").arg(folder);
        return row;
    }
    // Same library as typingRow, but the child is started in the "typing-lines" mode.
    measureTyping(row, options, folder, workDir + QStringLiteral("/typinglines.log"),
                  QStringLiteral("typing-lines"));
    return row;
}

/// Types the keys into window's focus widget, each processed and painted;
/// the seconds it took, or -1 when a key was never painted.
double typeKeys(QWindow* window, PaintWatch& watch)
{
    // The length excludes the terminating NUL, so i cycles through the visible characters only and
    // the 200 keys wrap around the string several times.
    static const char keys[] = "var total = list.length; // typed ";
    return measure::timed([&] {
        for (int i = 0; i < typedKeys; ++i) {
            // The paint count is taken before the key, so waitBeyond only accepts a paint that
            // came after it, and each key's time includes its repaint.
            const int before = watch.count();
            QTest::keyClick(window, keys[i % (sizeof keys - 1)]);
            if (!watch.waitBeyond(before))
                throw std::runtime_error("a typed key was never painted");
        }
    });
}

void putCursorMid(QPlainTextEdit* editor)
{
    // Puts the cursor at the start of the middle block: with 1001 blocks it is block 500. Typing
    // there edits the document away from both ends.
    QTextCursor cursor(editor->document()->findBlockByNumber(editor->document()->blockCount() / 2));
    editor->setTextCursor(cursor);
    // Scrolling the cursor into view makes each typed key repaint a visible part of the viewport.
    editor->centerCursor();
    editor->setFocus();
}

} // namespace

QStringList screenEnvironment(const Options& options)
{
    // Forces the xcb platform and points it at the configured display, so children draw on that X
    // server.
    return {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + options.display};
}

measure::ProcessRun measureTyping(Row& row, const Options& options, const QString& folder,
                                  const QString& logPath, const QString& child)
{
    // Runs this same program as a child with the mode, folder and run count, allowing up to 300 s.
    // The ours and floor values are read from the child's output whether or not it succeeded.
    progress(QStringLiteral("%1, %2: %3 runs").arg(row.name, row.size).arg(options.runs));
    const measure::ProcessRun result = measure::runProcess(
        options.self, {QStringLiteral("--child"), child, folder, QString::number(options.runs)},
        logPath, 300, screenEnvironment(options));
    row.ours = measure::reportedValue(result.output, QStringLiteral("ours"));
    row.floor = measure::reportedValue(result.output, QStringLiteral("floor"));
    // A process failure wins; otherwise a non-positive value means the child printed no usable
    // timing, and its whole output becomes the error.
    if (!result.ok)
        row.error = result.failure;
    else if (row.ours <= 0 || row.floor <= 0)
        row.error = QStringLiteral("the typing child reported nothing:\n") + result.output;
    return result;
}

void screenRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    const bool frame = options.wants("frame");
    const bool typing = options.wants("typing");
    if (!frame && !typing)
        return;
    // Without a display, neither row kind is produced, even if asked for.
    if (options.display.isEmpty()) {
        progress(QStringLiteral("no X server here: the first-frame and typing rows are skipped"));
        return;
    }
    if (frame)
        rows.push_back(firstFrameRow(options, workDir));
    if (typing) {
        rows.push_back(typingRow(options, workDir));
        rows.push_back(lineNumbersTypingRow(options, workDir));
    }
}

int typingChild(const QString& folder, int runs, TypingLoad load)
{
    // Only the two run loads need the run check, so only they clear the variable before the form
    // is built.
    const bool duringRun = load == TypingLoad::RunCold || load == TypingLoad::RunWarm;
    // The bench turns the run check off for its children; these need it.
    if (duringRun)
        qunsetenv("VANTREL_RUN_CHECK");
    BenchServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load())
        return 1;
    form.mnuPopupScripts_Click();
    if (load == TypingLoad::LineNumbers)
        form.mnuLineNumbers_Click();
    QPlainTextEdit* text1 = form.editor();
    // Every load except None and LineNumbers needs the run marks inside the editor and a page
    // engine. If either is missing, the child prints why and exits with 1.
    const bool engine = load != TypingLoad::None && load != TypingLoad::LineNumbers;
    auto* marks = engine ? text1->findChild<vantrel::RunMarks*>() : nullptr;
    if (engine && (!marks || vantrel::findPageEngine().isEmpty())) {
        std::printf("no run check here: no Chromium found\n");
        return 1;
    }
    auto* testWatch = form.findChild<QAction*>(QStringLiteral("mnuTestWatch"));
    if (load == TypingLoad::Watching && !testWatch) {
        std::printf("no Test and Watch here\n");
        return 1;
    }

    // The floor is a bare editor copying text1's wrap mode, scroll bar policies, size and first
    // script text, so the two timings differ only by what the form adds.
    QPlainTextEdit floorEdit;
    floorEdit.setLineWrapMode(text1->lineWrapMode());
    floorEdit.setVerticalScrollBarPolicy(text1->verticalScrollBarPolicy());
    floorEdit.setHorizontalScrollBarPolicy(text1->horizontalScrollBarPolicy());
    floorEdit.resize(text1->size());
    floorEdit.setPlainText(form.session().scriptSlots().text(vantrel::ScriptSlots::first));
    floorEdit.show();

    PaintWatch oursWatch(text1->viewport());
    PaintWatch floorWatch(floorEdit.viewport());
    putCursorMid(text1);
    putCursorMid(&floorEdit);
    form.activateWindow();
    // Keys sent before both windows are exposed would not be painted, so the child gives up
    // instead.
    if (!QTest::qWaitForWindowExposed(&form) || !QTest::qWaitForWindowExposed(&floorEdit))
        return 1;
    // Counts taken before typing; afterwards each editor must have grown by exactly typedKeys *
    // runs characters.
    const int oursBefore = text1->document()->characterCount();
    const int floorBefore = floorEdit.document()->characterCount();
    form.session().setDefaultBrowserLocationString(QCoreApplication::applicationFilePath());
    bool counting = false;
    int found = 0;        ///< findings the watched window told of
    int typedFound = 0;   ///< of them, while the keys went
    double typedTime = 0; ///< how long the keys went, in all
    // Ours types with a run of the page going: Test starts it, untimed; the
    // keys go while the engine (cold: started for it) loads and runs the
    // page; then it is ended.
    const auto typeDuringRun = [&] {
        vantrel::PageRunner* runner = marks->runner();
        // For the cold case the engine is stopped first, so Test has to start it again while the
        // keys go.
        if (load == TypingLoad::RunCold)
            runner->engine()->stop();
        form.Image3_Click();
        // Waits up to 20 s for a running page with a live engine process before timing anything.
        if (!QTest::qWaitFor([&] { return runner->isRunning() && runner->enginePid() > 0; }, 20000))
            throw std::runtime_error("the run of the page did not start within 20 s");
        const double seconds = typeKeys(form.windowHandle(), oursWatch);
        if (!runner->isRunning())
            throw std::runtime_error("the run of the page ended before the typing did");
        // Cancelling happens after typeKeys has returned, so it is not part of the timed seconds.
        runner->cancel();
        return seconds;
    };
    // Or with the page throwing in the watched window: Test and Watch opens
    // it, untimed, until its first mark; the window is closed after the
    // keys, so that the bare editor types with none.
    const auto typeWatching = [&] {
        testWatch->trigger();
        vantrel::PageWatch* watch = marks->watch();
        if (!watch || !waitUntil([&] { return !marks->marks().isEmpty(); }, 60000))
            throw std::runtime_error("the watched window showed no mark within 60 s");
        // std::exchange sets counting and returns its old value, so the connection is made only in
        // the first round and each found signal adds one.
        if (!std::exchange(counting, true))
            QObject::connect(watch, &vantrel::PageWatch::found, [&found] { ++found; });
        const int before = found;
        const double seconds = typeKeys(form.windowHandle(), oursWatch);
        if (!watch->isWatching())
            throw std::runtime_error("the watch ended before the typing did");
        // Only findings that arrived during this round's keys are added, along with this round's
        // typing time.
        typedFound += found - before;
        typedTime += seconds;
        watch->end();
        if (!waitUntil([&] { return !watch->isWatching(); }, 20000))
            throw std::runtime_error("the watched window did not close within 20 s");
        return seconds;
    };
    const auto typeOurs = [&] {
        if (duringRun)
            return typeDuringRun();
        if (load == TypingLoad::Watching)
            return typeWatching();
        return typeKeys(form.windowHandle(), oursWatch);
    };
    try {
        // typeOurs supplies the samples for ours, and plain typing into floorEdit supplies those
        // for the floor.
        const measure::Samples samples = measure::interleaved(
            runs, typeOurs, [&] { return typeKeys(floorEdit.windowHandle(), floorWatch); });
        if (text1->document()->characterCount() - oursBefore != typedKeys * runs ||
            floorEdit.document()->characterCount() - floorBefore != typedKeys * runs) {
            std::printf("the keys did not all arrive as text\n");
            return 1;
        }
        // These lines are the "ours" and "floor" values that measureTyping reads back from the
        // child's output.
        std::printf("ours=%.9f\nfloor=%.9f\n", measure::median(samples.ours),
                    measure::median(samples.floor));
        if (load == TypingLoad::Watching)
            std::printf("findings_per_second=%.1f\n", typedTime > 0 ? typedFound / typedTime : 0);
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace bench
