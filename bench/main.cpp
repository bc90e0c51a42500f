// Measures Vantrel against the bare-Qt floor for the same work, side by side
// in one run, and prints the table; `make bench` runs it. A missed target is
// shown, never an error: the exit status is non-zero only when something could
// not be measured at all.
//
// usage: vantrel_bench [--json PATH] [--small]
//            [--only startup,frame,typing,load,snippet,scroll,test,copy,oneline,memory,help,
//                    script,scripttyping,runcheck,finder,problems]
//   --small divides every data size by 10 and runs everything once, for profiling.
// The first-frame and typing rows run on an X server of their own (Xvfb with
// openbox) where both are installed, and are left out elsewhere.

#include "benchdata.h"
#include "rows.h"
#include "xserver.h"

#include "ui/windows/form1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using measure::Row;

namespace bench {

volatile qsizetype sink = 0;

void progress(const QString& text)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::fflush(stderr);
}

qint64 makeProgramFolder(const QString& folder, const QString& program)
{
    qint64 dataBytes = 0;
    if (!QDir().mkpath(folder))
        return -1;
    const QString executable = folder + QStringLiteral("/vantrel");
    if (!program.isEmpty() && !QFileInfo::exists(executable) && !QFile::copy(program, executable))
        return -1;
    for (const char* name : {"qvtmain.hlp", "QVTJS.HLP", "scriptcheck.cjs"}) {
        const QString from = QStringLiteral(VANTREL_DATA "/") + QLatin1String(name);
        const QString to = folder + QLatin1Char('/') + QLatin1String(name);
        if (!QFileInfo::exists(to) && !QFile::copy(from, to))
            return -1;
        dataBytes += QFileInfo(from).size();
    }
    return dataBytes;
}

namespace {

// Start-up: the whole process, from fork to the welcome text, offscreen.
Row startupRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("start-up, whole process");
    row.target = 1.25;
    row.peakAllowanceMiB = 3;

    // A program folder of its own: the probe with copies of the shipped data
    // beside it, found as the program finds them, next to its executable.
    const QString folder = workDir + QStringLiteral("/program");
    const qint64 dataBytes = makeProgramFolder(folder, QStringLiteral(VANTREL_STARTUP_PROBE));
    row.size =
        QStringLiteral("shipped data, %1").arg(benchdata::sizeText(qMax<qint64>(dataBytes, 0)));
    if (dataBytes < 0) {
        row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
        return row;
    }
    const QString ours = folder + QStringLiteral("/vantrel");
    const QString floor = QStringLiteral(QT_STARTUP_PROBE);
    const QStringList floorArguments{vantrel::Form1::welcomeText()};
    const QString log = workDir + QStringLiteral("/probe.log");
    constexpr unsigned timeout = 30;

    std::vector<double> oursPeaks;
    std::vector<double> floorPeaks;
    auto run = [&](const QString& program, const QStringList& arguments,
                   std::vector<double>& peaks) {
        if (!row.error.isEmpty())
            return 0.0;
        const measure::ProcessRun result = measure::runProcess(program, arguments, log, timeout);
        if (!result.ok)
            row.error = result.failure;
        peaks.push_back(result.peakMiB);
        return result.seconds;
    };

    progress(QStringLiteral("start-up: %1 runs of each probe").arg(options.startupRuns));
    // Untimed first runs fill the file cache and the font cache.
    for (int i = 0; i < 2; ++i) {
        run(ours, {}, oursPeaks);
        run(floor, floorArguments, floorPeaks);
    }
    oursPeaks.clear();
    floorPeaks.clear();
    const measure::Samples samples = measure::interleaved(
        options.startupRuns, [&] { return run(ours, {}, oursPeaks); },
        [&] { return run(floor, floorArguments, floorPeaks); });
    if (!row.error.isEmpty())
        return row;
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    row.oursPeakMiB = measure::median(oursPeaks);
    row.floorPeakMiB = measure::median(floorPeaks);
    return row;
}

Options parseOptions(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "--json" && i + 1 < argc) {
            options.jsonPath = QFile::decodeName(argv[++i]);
        } else if (argument == "--only" && i + 1 < argc) {
            options.only = QString::fromUtf8(argv[++i]).split(QLatin1Char(','));
        } else if (argument == "--small") {
            options.scale = 10;
            options.runs = 1;
            options.startupRuns = 3;
        } else {
            std::fprintf(stderr, "vantrel_bench: unknown argument %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
}

} // namespace

} // namespace bench

int main(int argc, char* argv[])
{
    using namespace bench;
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        return runChild(argc, argv, arguments);
    }

    Options options = parseOptions(argc, argv);
    options.self = QFile::decodeName(argv[0]);
    // Every other measurement is defined offscreen, here and in the probes.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Off but in its own rows: a headless engine started by one row's Tests
    // would weigh on the rows after it.
    qputenv("VANTREL_RUN_CHECK", "0");

    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "vantrel_bench: no temporary folder: %s\n",
                     qPrintable(work.errorString()));
        return 1;
    }

    std::vector<Row> rows;
    // Start-up goes first, while this process is small and forks cheaply.
    if (options.wants("startup"))
        rows.push_back(startupRow(options, work.path()));
    std::unique_ptr<XServer> screen;
    if (options.wants("frame") || options.wants("typing") || options.wants("scripttyping") ||
        options.wants("runcheck")) {
        screen = std::make_unique<XServer>(work.path());
        options.display = screen->display();
        if (options.display.isEmpty())
            progress(screen->failure());
    }
    screenRows(options, work.path(), rows);
    scriptTypingRow(options, work.path(), rows);
    runTypingRow(options, work.path(), rows);
    watchRows(options, work.path(), rows);
    screen.reset();
    childRows(options, work.path(), rows);

    QApplication app(argc, argv);
    if (options.wants("load"))
        libraryRows(options, work.path(), rows);
    editorRows(options, work.path(), rows);
    oneLineRow(options, work.path(), rows);
    scriptRows(options, work.path(), rows);
    runCheckRows(options, work.path(), rows);
    finderRows(options, work.path(), rows);
    problemRows(options, work.path(), rows);

    std::printf("\n%s", qPrintable(measure::tableText(rows)));
    bool allMeasured = true;
    for (const Row& row : rows) {
        if (!row.measured()) {
            allMeasured = false;
            std::printf("\n%s was not measured: %s\n", qPrintable(row.name), qPrintable(row.error));
        }
    }
    if (!options.jsonPath.isEmpty()) {
        if (!measure::writeJson(rows, options.jsonPath)) {
            std::fprintf(stderr, "vantrel_bench: could not write %s\n",
                         qPrintable(options.jsonPath));
            return 1;
        }
        std::printf("\nResults written to %s\n", qPrintable(options.jsonPath));
    }
    return allMeasured ? 0 : 1;
}
