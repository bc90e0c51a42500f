// Measures Vantrel against the bare-Qt floor for the same work, side by side
// in one run, and prints the table; `make bench` runs it. A missed target is
// shown, never an error: the exit status is non-zero only when something could
// not be measured at all.
//
// usage: vantrel_bench [--json PATH] [--only startup,load,snippet,test,copy] [--small]
//   --small divides every data size by 10 and runs everything once, for profiling.

#include "benchdata.h"
#include "benchservices.h"
#include "measure.h"

#include "form1.h"
#include "library.h"
#include "testpage.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstring>

using benchdata::MiB;
using measure::Row;

namespace {

struct Options
{
    QString jsonPath; ///< empty: the table is only printed
    QStringList only; ///< empty: everything
    int startupRuns = 30;
    int runs = 7;        ///< of each in-process measurement
    qsizetype scale = 1; ///< every data size is divided by it

    bool wants(const char* group) const
    {
        return only.isEmpty() || only.contains(QLatin1String(group));
    }
};

// Keeps the compiler from dropping work whose result nothing else reads.
volatile qsizetype sink = 0;

void progress(const QString& text)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::fflush(stderr);
}

void processEvents()
{
    QCoreApplication::processEvents();
}

// 1. Start-up: the whole process, from fork to the welcome text.

Row startupRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("start-up, whole process");
    row.target = 1.25;
    row.peakAllowanceMiB = 3;

    // A program folder of its own: the probe with copies of the shipped data
    // beside it, found as the program finds them, next to its executable.
    const QString folder = workDir + QStringLiteral("/program");
    const QString ours = folder + QStringLiteral("/vantrel");
    qint64 dataBytes = 0;
    QDir().mkpath(folder);
    bool copied = QFile::copy(QStringLiteral(VANTREL_STARTUP_PROBE), ours);
    for (const char* name : {"qvtmain.hlp", "QVTJS.HLP"}) {
        const QString from = QStringLiteral(VANTREL_DATA "/") + QLatin1String(name);
        copied = copied && QFile::copy(from, folder + QLatin1Char('/') + QLatin1String(name));
        dataBytes += QFileInfo(from).size();
    }
    row.size = QStringLiteral("shipped data, %1").arg(benchdata::sizeText(dataBytes));
    if (!copied) {
        row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
        return row;
    }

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

// 2. Loading the library file, against reading it and counting its lines.

qsizetype countLines(const QByteArray& bytes)
{
    qsizetype lines = 0;
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    while (at < end) {
        const auto* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!newline)
            break;
        ++lines;
        at = newline + 1;
    }
    return lines;
}

void libraryRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    struct Input
    {
        QString name;
        qsizetype bytes;
        qsizetype bigBody; ///< 0: many small records only
    };
    const Input inputs[] = {
        {QStringLiteral("library load (many records)"), 1 * MiB, 0},
        {QStringLiteral("library load (many records)"), 10 * MiB, 0},
        {QStringLiteral("library load (many records)"), 100 * MiB, 0},
        {QStringLiteral("library load (one 50 MB body)"), 100 * MiB, 50 * MiB},
    };
    const QString path = workDir + QStringLiteral("/qvtmain.hlp");

    double many10 = 0;
    double many100 = 0;
    for (const Input& input : inputs) {
        const qsizetype bytes = input.bytes / options.scale;
        const qsizetype bigBody = input.bigBody / options.scale;
        Row row;
        row.name = input.name;
        row.size = benchdata::sizeText(bytes);
        if (bigBody)
            row.size += QStringLiteral(", %1 body").arg(benchdata::sizeText(bigBody));
        row.target = 2;
        progress(QStringLiteral("%1, %2: %3 runs").arg(row.name, row.size).arg(options.runs));

        if (!benchdata::writeFile(path, bigBody ? benchdata::bigBodyLibrary(bigBody, bytes)
                                                : benchdata::manyRecordsLibrary(bytes))) {
            row.error = QStringLiteral("could not write %1").arg(path);
            rows.push_back(row);
            continue;
        }

        auto ours = [&] {
            return measure::timed([&] {
                const vantrel::LibraryParse loaded = vantrel::loadLibraryFile(path);
                if (loaded.error)
                    row.error = loaded.error->report();
                sink = sink + loaded.slotTable.bytes(vantrel::ScriptSlots::first).size();
            });
        };
        auto floor = [&] {
            return measure::timed([&] {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    sink = sink + countLines(file.readAll());
            });
        };
        // Warm cache: one untimed pass of each first.
        ours();
        floor();
        const measure::Samples samples = measure::interleaved(options.runs, ours, floor);
        row.ours = measure::median(samples.ours);
        row.floor = measure::median(samples.floor);
        if (!bigBody && input.bytes == 10 * MiB)
            many10 = row.ours;
        if (!bigBody && input.bytes == 100 * MiB)
            many100 = row.ours;
        rows.push_back(row);
    }
    QFile::remove(path);

    // Loading should grow with the file, not faster: ours at 100 MB over ours at 10 MB.
    Row scaling;
    scaling.name = QStringLiteral("library load scaling 100MB/10MB");
    scaling.size = QStringLiteral("%1 / %2").arg(benchdata::sizeText(100 * MiB / options.scale),
                                                 benchdata::sizeText(10 * MiB / options.scale));
    scaling.ours = many100;
    scaling.floor = many10;
    scaling.target = 11;
    if (many10 <= 0 || many100 <= 0)
        scaling.error = QStringLiteral("the 10 MB or 100 MB load was not measured");
    rows.push_back(scaling);
}

// 3-5. Editor commands on Form1, against the same work on a bare QPlainTextEdit.

void selectAll(QPlainTextEdit* editor)
{
    QTextCursor cursor = editor->textCursor();
    cursor.select(QTextCursor::Document);
    editor->setTextCursor(cursor);
}

void editorRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    const bool snippet = options.wants("snippet");
    const bool test = options.wants("test");
    const bool copy = options.wants("copy");
    if (!snippet && !test && !copy)
        return;

    const qsizetype slotBytes = 5 * MiB / options.scale;
    const qsizetype editorBytes = 10 * MiB / options.scale;

    Row snippetRow;
    snippetRow.name = QStringLiteral("snippet command (slot 1 into Text1)");
    snippetRow.size = benchdata::sizeText(slotBytes);
    snippetRow.target = 1.2;
    Row testRow;
    testRow.name = QStringLiteral("Test (write test.htm, start browser)");
    testRow.size = benchdata::sizeText(editorBytes);
    testRow.target = 1.3;
    Row copyRow;
    copyRow.name = QStringLiteral("Copy then Paste (whole text selected)");
    copyRow.size = benchdata::sizeText(editorBytes);
    copyRow.target = 1.2;
    auto finish = [&] {
        if (snippet)
            rows.push_back(snippetRow);
        if (test)
            rows.push_back(testRow);
        if (copy)
            rows.push_back(copyRow);
    };

    // A program folder whose library holds one big snippet in slot 1.
    const QString folder = workDir + QStringLiteral("/editor");
    QDir().mkpath(folder);
    if (!benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"),
                              benchdata::bigBodyLibrary(slotBytes, 0))) {
        snippetRow.error = testRow.error = copyRow.error =
            QStringLiteral("could not write the library in %1").arg(folder);
        finish();
        return;
    }

    BenchServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load()) {
        snippetRow.error = testRow.error = copyRow.error =
            QStringLiteral("Form_Load failed: %1").arg(services.messages.join(QLatin1Char('\n')));
        finish();
        return;
    }

    // The floor editor is shown too, at the same size and with the same line
    // wrapping and scroll bars, so both lay out and paint the same area.
    QPlainTextEdit floorEdit;
    const QPlainTextEdit* text1 = form.editor();
    floorEdit.setLineWrapMode(text1->lineWrapMode());
    floorEdit.setVerticalScrollBarPolicy(text1->verticalScrollBarPolicy());
    floorEdit.setHorizontalScrollBarPolicy(text1->horizontalScrollBarPolicy());
    floorEdit.resize(text1->size());
    floorEdit.show();
    processEvents();

    if (snippet) {
        progress(QStringLiteral("%1, %2: %3 runs")
                     .arg(snippetRow.name, snippetRow.size)
                     .arg(options.runs));
        const QString slotText = form.scriptSlots().text(vantrel::ScriptSlots::first);
        const measure::Samples samples = measure::interleaved(
            options.runs,
            [&] {
                form.setEditorText(QString());
                processEvents();
                return measure::timed([&] {
                    form.mnuPopupScripts_Click();
                    processEvents();
                });
            },
            [&] {
                floorEdit.setPlainText(QString());
                processEvents();
                return measure::timed([&] {
                    floorEdit.setPlainText(slotText);
                    processEvents();
                });
            });
        snippetRow.ours = measure::median(samples.ours);
        snippetRow.floor = measure::median(samples.floor);
        if (slotText.size() < slotBytes ||
            text1->document()->blockCount() != floorEdit.document()->blockCount())
            snippetRow.error = QStringLiteral("the two editors ended with different texts");
    }

    const QString editorText = QString::fromUtf8(benchdata::scriptText(editorBytes));

    if (test) {
        progress(
            QStringLiteral("%1, %2: %3 runs").arg(testRow.name, testRow.size).arg(options.runs));
        form.setEditorText(editorText);
        floorEdit.setPlainText(editorText);
        // Any existing regular file passes for the browser; the services start nothing.
        form.defaultBrowserLocationString = QCoreApplication::applicationFilePath();
        processEvents();
        const qsizetype trailer =
            vantrel::testPageReminder.size() + vantrel::testPageAttribution.size() + 2;
        const QString floorPage = folder + QStringLiteral("/floor.htm");
        const int startsBefore = services.starts;
        const measure::Samples samples = measure::interleaved(
            options.runs, [&] { return measure::timed([&] { form.Image3_Click(); }); },
            [&] {
                return measure::timed([&] {
                    QByteArray bytes = floorEdit.toPlainText().toUtf8();
                    bytes.append(trailer, 'x');
                    QSaveFile file(floorPage);
                    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                        file.commit();
                });
            });
        testRow.ours = measure::median(samples.ours);
        testRow.floor = measure::median(samples.floor);
        if (!services.messages.isEmpty())
            testRow.error = services.messages.join(QLatin1Char('\n'));
        else if (services.starts - startsBefore != options.runs ||
                 QFileInfo(folder + QStringLiteral("/test.htm")).size() < editorBytes ||
                 QFileInfo(floorPage).size() < editorBytes * 9 / 10) // LF, not CR LF
            testRow.error = QStringLiteral("a page was not written or the browser not started");
    }

    if (copy) {
        progress(
            QStringLiteral("%1, %2: %3 runs").arg(copyRow.name, copyRow.size).arg(options.runs));
        // Each round starts from a fresh document and an empty clipboard, so
        // neither the undo history nor the last round's copy carries over.
        auto prepare = [&](QPlainTextEdit* editor) {
            QGuiApplication::clipboard()->clear();
            editor->setPlainText(editorText);
            selectAll(editor);
            processEvents();
        };
        QPlainTextEdit* ours = form.editor();
        const measure::Samples samples = measure::interleaved(
            options.runs,
            [&] {
                prepare(ours);
                return measure::timed([&] {
                    form.mnuEditCopy_Click();
                    form.mnuEditPaste_Click();
                    processEvents();
                });
            },
            [&] {
                prepare(&floorEdit);
                return measure::timed([&] {
                    floorEdit.copy();
                    floorEdit.paste();
                    processEvents();
                });
            });
        copyRow.ours = measure::median(samples.ours);
        copyRow.floor = measure::median(samples.floor);
        if (ours->document()->characterCount() != floorEdit.document()->characterCount() ||
            ours->document()->blockCount() < 2)
            copyRow.error = QStringLiteral("the two editors ended with different texts");
        QGuiApplication::clipboard()->clear();
    }
    finish();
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

int main(int argc, char* argv[])
{
    const Options options = parseOptions(argc, argv);
    // Every measurement is defined offscreen, here and in the probes.
    qputenv("QT_QPA_PLATFORM", "offscreen");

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

    QApplication app(argc, argv);
    if (options.wants("load"))
        libraryRows(options, work.path(), rows);
    editorRows(options, work.path(), rows);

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
