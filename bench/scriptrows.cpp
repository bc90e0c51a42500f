// The script check's rows: from the last key to the mark, typing with the
// check on, and vantrel --check with the scripts against node's bare parse.

#include "benchdata.h"
#include "benchservices.h"
#include "rows.h"

#include "engines/node/scriptcheck.h"
#include "engines/node/scriptengine.h"
#include "ui/editor/scriptmarks.h"
#include "ui/windows/form1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

using measure::Row;

namespace bench {

namespace {

/// Whole functions, so the script parses until a key breaks it.
QString validScript(qsizetype bytes)
{
    // Each pass appends one whole function whose number goes into its name, comment and
    // arithmetic. The size is tested before each append, so the result is at least bytes long and
    // passes it by less than one function. A bytes of zero or less gives an empty string.
    QString out;
    for (int n = 0; out.size() < bytes; ++n) {
        out += QStringLiteral("function step%1(list) {\n"
                              "  var total = 0;\n"
                              "  for (var i = 0; i < list.length; i++) { // pass %1\n"
                              "    total += list[i].offsetWidth * %1;\n"
                              "  }\n"
                              "  return Math.round(total / %1);\n"
                              "}\n")
                   .arg(n);
    }
    return out;
}

// From the key that breaks a 100 KB script to its mark; the engine's own
// parse time of the same text is the floor column.
Row markRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("last key to the mark, script check");
    // Integer division by the scale: a scale of 1 gives 102400 bytes and a scale of 4 gives 25600.
    const qsizetype bytes = 100 * 1024 / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.limit = 0.3;
    const QString folder = workDir + QStringLiteral("/marks");
    // A negative result from makeProgramFolder ends the row with only the error set.
    if (makeProgramFolder(folder, QString()) < 0) {
        row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
        return row;
    }
    BenchServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load()) {
        row.error = services.messages.join(QLatin1Char('\n'));
        return row;
    }
    // Both lookups go by type among the form's children and may give null. An engine that reports
    // an unavailable reason is treated as missing too.
    auto* marks = form.editor()->findChild<vantrel::ScriptMarks*>();
    auto* engine = form.findChild<vantrel::ScriptEngine*>();
    if (!marks || !engine || !engine->unavailableReason().isEmpty()) {
        row.error = engine ? QStringLiteral("no engine: ") + engine->unavailableReason()
                           : QStringLiteral("no script check in the editor");
        return row;
    }
    QPlainTextEdit* editor = form.editor();
    // The script is wrapped in its tags before it is set, so the check sees it as script text.
    form.setEditorText(QStringLiteral("<script>\n") + validScript(bytes) +
                       QStringLiteral("</script>\n"));
    // The first check starts the engine: untimed.
    int checks = 0;
    // The counter is connected before the wait so the first checked signal cannot be missed. The
    // 10 s wait covers the engine's start. A valid script that still carries marks ends the row.
    QObject::connect(marks, &vantrel::ScriptMarks::checked, [&checks] { ++checks; });
    if (!QTest::qWaitFor([&] { return checks > 0; }, 10000) || !marks->marks().isEmpty()) {
        row.error = QStringLiteral("the valid script was not checked, or was marked");
        return row;
    }
    // In the last function, so the engine parses the whole text before it stops.
    QTextCursor last(editor->document()->findBlockByNumber(editor->document()->blockCount() - 4));
    editor->setTextCursor(last);
    editor->setFocus();

    progress(QStringLiteral("%1, %2: %3 runs").arg(row.name, row.size).arg(options.runs));
    std::vector<double> times;
    std::vector<double> engineTimes;
    // There are runs + 1 passes because the first is thrown away.
    for (int i = 0; i < options.runs + 1; ++i) {
        bool marked = false;
        // The timed span runs from the key press until the first mark appears. A 5 s wait without
        // a mark ends the row with an error.
        const double seconds = measure::timed([&] {
            QTest::keyClick(editor, '#');
            marked = QTest::qWaitFor([&] { return !marks->marks().isEmpty(); }, 5000);
        });
        if (!marked) {
            row.error = QStringLiteral("no mark within 5 s");
            return row;
        }
        if (i > 0) { // the first lays out the text again: untimed
            times.push_back(seconds);
            // The engine reports milliseconds, so dividing by 1000 puts both columns in seconds:
            // 42 ms becomes 0.042.
            engineTimes.push_back(engine->lastEngineMs() / 1000);
        }
        // Deleting the '#' makes the script valid again. Waiting for the marks to clear means
        // every pass starts with no marks, so the next pass's wait really sees a new mark.
        QTest::keyClick(editor, Qt::Key_Backspace);
        if (!QTest::qWaitFor([&] { return marks->marks().isEmpty(); }, 5000)) {
            row.error = QStringLiteral("the mark stayed after the fix");
            return row;
        }
    }
    // The median is taken over options.runs samples each, since the first pass was never stored.
    row.ours = measure::median(times);
    row.floor = measure::median(engineTimes);
    return row;
}

// The engine's bare parse: node itself, compiling the same pieces as our
// checker does, read from a file.
const char* bareParse = R"(const vm = require('vm');
const pieces = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
for (const piece of pieces) {
    try {
        if (piece.kind === 'classic') new vm.Script(piece.text);
        else if (piece.kind === 'function') vm.compileFunction(piece.text, ['event']);
        else if (piece.kind === 'module') new vm.SourceTextModule(piece.text);
        else JSON.parse(piece.text);
    } catch (error) {}
}
)";

Row checkRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("vantrel --check, scripts checked");
    row.target = 1.5;
    const QString program = QStringLiteral(VANTREL_PROGRAM);
    const QString library = QFileInfo(program).absolutePath() + QStringLiteral("/qvtmain.hlp");
    QFile file(library);
    if (!file.open(QIODevice::ReadOnly)) {
        row.error = QStringLiteral("no library beside %1").arg(program);
        return row;
    }
    const QByteArray bytes = file.readAll();
    row.size = QStringLiteral("shipped data, %1").arg(benchdata::sizeText(bytes.size()));

    std::vector<vantrel::ScriptPiece> pieces;
    // The pieces from every slot body are flattened into one list. The same list is both encoded
    // for node and shown as the piece count.
    for (const vantrel::SlotBody& body : vantrel::librarySlotBodies(bytes)) {
        for (vantrel::ScriptPiece& piece : vantrel::findScripts(QString::fromUtf8(body.bytes)))
            pieces.push_back(std::move(piece));
    }
    const QString node = vantrel::ScriptEngine::findProgram();
    const QString piecesFile = workDir + QStringLiteral("/pieces.json");
    const QString bareFile = workDir + QStringLiteral("/bareparse.js");
    if (node.isEmpty()) {
        row.error = QStringLiteral("node not found");
        return row;
    }
    if (!benchdata::writeFile(piecesFile, vantrel::ScriptEngine::encodePieces(pieces)) ||
        !benchdata::writeFile(bareFile, bareParse)) {
        row.error = QStringLiteral("could not write in %1").arg(workDir);
        return row;
    }
    const QString log = workDir + QStringLiteral("/check.log");
    // Once row.error is set, later calls return 0 at once without starting a process. The first
    // failure is kept, and the sampling loop finishes quickly after it.
    auto run = [&](const QString& what, const QStringList& arguments) {
        if (!row.error.isEmpty())
            return 0.0;
        const measure::ProcessRun result = measure::runProcess(what, arguments, log, 30);
        if (!result.ok)
            row.error = result.failure;
        return result.seconds;
    };
    const QStringList bareArguments = {QStringLiteral("--no-warnings"),
                                       QStringLiteral("--experimental-vm-modules"), bareFile,
                                       piecesFile};
    // The run count is at least 3: options.runs of 1 gives 3, and 5 gives 10.
    const int runs = std::max(3, options.runs * 2);
    progress(QStringLiteral("%1: %2 pieces, %3 runs").arg(row.name).arg(pieces.size()).arg(runs));
    // One run of each command comes before the samples, and its time is thrown away.
    run(program, {QStringLiteral("--check")});
    run(node, bareArguments);
    const measure::Samples samples = measure::interleaved(
        runs, [&] { return run(program, {QStringLiteral("--check")}); },
        [&] { return run(node, bareArguments); });
    // A failure in any run, warm-up included, leaves the row with no times.
    if (!row.error.isEmpty())
        return row;
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    return row;
}

Row typingRow(const Options& options, const QString& workDir)
{
    Row row;
    row.name = QStringLiteral("typing 200 keys, scripts, check on (Xvfb)");
    // With a scale of 1 this is 5 MiB of script.
    const qsizetype bytes = 5 * benchdata::MiB / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.target = 1.1;
    const QString folder = workDir + QStringLiteral("/scripttyping");
    // The library is built by hand: header lines, the start marker, the script in its tags, then
    // the end marker.
    QByteArray library = "Generated library\r\nScripts\r\n1\r\n";
    library += vantrel::libraryStartMarker.toByteArray() + "\r\n<script>\r\n";
    // validScript breaks lines with LF. Every LF becomes CR LF here because library lines end in
    // CR LF.
    library += validScript(bytes).toUtf8().replace("\n", "\r\n");
    library += "</script>\r\n" + vantrel::libraryEndMarker.toByteArray() + "\r\n";
    if (makeProgramFolder(folder, QString()) < 0 ||
        !benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"), library)) {
        row.error = QStringLiteral("could not set up the program folder %1").arg(folder);
        return row;
    }
    // measureTyping fills the row's times or its error itself, so this function only returns the
    // row.
    measureTyping(row, options, folder, workDir + QStringLiteral("/scripttyping.log"));
    return row;
}

} // namespace

void scriptRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    // Both rows share the one "script" switch, and markRow's row comes first.
    if (!options.wants("script"))
        return;
    rows.push_back(markRow(options, workDir));
    rows.push_back(checkRow(options, workDir));
}

void scriptTypingRow(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("scripttyping"))
        return;
    // With no display this row is left out entirely rather than pushed with an error.
    if (options.display.isEmpty()) {
        progress(QStringLiteral("no X server here: the script typing row is skipped"));
        return;
    }
    rows.push_back(typingRow(options, workDir));
}

} // namespace bench
