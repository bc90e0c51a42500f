// Test and Watch on the bench's X server: Shift+F5 on a watched window
// already open to the new load's first mark, and typing into a large text
// while the watched page throws all the time.

#include "benchdata.h"
#include "benchservices.h"
#include "rows.h"

#include "core/library/library.h"
#include "engines/chromium/pageprofile.h"
#include "ui/editor/runmarks.h"
#include "ui/windows/form1.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>

using measure::Row;

namespace bench {

namespace {

/// A library whose slot 1 is a page that throws about a hundred uncaught
/// errors a second for as long as it is open, then bodyBytes of script
/// lines in a comment, which the page never runs.
QByteArray throwingLibrary(qsizetype bodyBytes)
{
    QByteArray library = "Generated library\r\nScripts\r\n1\r\n";
    library += vantrel::libraryStartMarker.toByteArray() + "\r\n";
    library += "<script>setInterval(function () { notDefinedAnywhere(); }, 10);</script>\r\n";
    library += "<!--\r\n" + benchdata::scriptText(bodyBytes) + "-->\r\n";
    library += vantrel::libraryEndMarker.toByteArray() + "\r\n";
    return library;
}

} // namespace

int watchMarksChild(const QString& folder, int runs)
{
    if (vantrel::findPageEngine().isEmpty()) {
        std::printf("no Chromium here\n");
        return 1;
    }
    BenchServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load())
        return 1;
    auto* marks = form.editor()->findChild<vantrel::RunMarks*>();
    // The action Shift+F5 triggers: a key would reach it only while this
    // window is active, and the watched window takes the focus at each load.
    auto* testWatch = form.findChild<QAction*>(QStringLiteral("mnuTestWatch"));
    if (!marks || !testWatch) {
        std::printf("no Test and Watch here\n");
        return 1;
    }
    form.setEditorText(QLatin1String(oneLineFailingPage));
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    const auto watchToMark = [&] {
        bool cleared = true;
        bool done = false;
        const double seconds = measure::timed([&] {
            testWatch->trigger();
            cleared = marks->marks().isEmpty();
            done = waitUntil([&] { return !marks->marks().isEmpty(); }, 60000);
        });
        if (!cleared)
            std::printf("the last load's marks stayed at a new one\n");
        else if (!done)
            std::printf("no mark within 60 s of Test and Watch\n");
        return cleared && done ? seconds : -1.0;
    };
    // The first opens the window, the engine's start included.
    const double opened = watchToMark();
    if (opened < 0)
        return 1;
    std::vector<double> loads;
    for (int i = 0; i < runs; ++i) {
        const double seconds = watchToMark();
        if (seconds < 0 || !marks->watch()->isWatching()) {
            std::printf("the watch ended\n");
            return 1;
        }
        loads.push_back(seconds);
    }
    marks->watch()->end();
    std::printf("ours=%.9f\nopened=%.9f\n", measure::median(loads), opened);
    return 0;
}

void watchRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("runcheck"))
        return;
    if (options.display.isEmpty()) {
        progress(QStringLiteral("no X server here: the watched window's rows are skipped"));
        return;
    }
    const bool haveEngine = !vantrel::findPageEngine().isEmpty();

    Row marksRow;
    marksRow.name = QStringLiteral("Shift+F5 on an open watched window to new marks (Xvfb)");
    marksRow.size = QStringLiteral("one line, ReferenceError");
    marksRow.limit = 0.5;
    const QString marksFolder = workDir + QStringLiteral("/watchmarks");
    if (!haveEngine) {
        marksRow.error = QStringLiteral("no Chromium here");
    } else if (makeProgramFolder(marksFolder, QString()) < 0) {
        marksRow.error = QStringLiteral("could not set up the program folder %1").arg(marksFolder);
    } else {
        progress(QStringLiteral("%1: %2 loads").arg(marksRow.name).arg(options.runs));
        const measure::ProcessRun run = measure::runProcess(
            options.self,
            {QStringLiteral("--child"), QStringLiteral("watch-marks"), marksFolder,
             QString::number(options.runs)},
            workDir + QStringLiteral("/watchmarks.log"), 300, screenEnvironment(options));
        marksRow.ours = measure::reportedValue(run.output, QStringLiteral("ours"));
        const double opened = measure::reportedValue(run.output, QStringLiteral("opened"));
        if (!run.ok)
            marksRow.error = run.failure;
        else if (marksRow.ours <= 0)
            marksRow.error = QStringLiteral("the child reported nothing:\n") + run.output;
        else
            marksRow.size += QStringLiteral("; window opened in %1 s").arg(opened, 0, 'f', 2);
    }
    rows.push_back(marksRow);

    Row typingRow;
    const qsizetype bytes = 5 * benchdata::MiB / options.scale;
    typingRow.name = QStringLiteral("typing 200 keys into %1 while a watched page throws 100 "
                                    "errors a second (Xvfb)")
                         .arg(benchdata::sizeText(bytes));
    typingRow.size = benchdata::sizeText(bytes);
    typingRow.target = 1.1;
    const QString typingFolder = workDir + QStringLiteral("/watchtyping");
    if (!haveEngine) {
        typingRow.error = QStringLiteral("no Chromium here");
    } else if (makeProgramFolder(typingFolder, QString()) < 0 ||
               !benchdata::writeFile(typingFolder + QStringLiteral("/qvtmain.hlp"),
                                     throwingLibrary(bytes))) {
        typingRow.error =
            QStringLiteral("could not set up the program folder %1").arg(typingFolder);
    } else {
        const measure::ProcessRun run = measureTyping(typingRow, options, typingFolder,
                                                      workDir + QStringLiteral("/watchtyping.log"),
                                                      QStringLiteral("typing-watch"));
        // What the window told of while the keys went, as the page was meant to.
        const double rate =
            measure::reportedValue(run.output, QStringLiteral("findings_per_second"));
        if (typingRow.measured())
            typingRow.size += QStringLiteral("; %1 errors/s while typing").arg(rate, 0, 'f', 0);
    }
    rows.push_back(typingRow);
}

} // namespace bench
