/*
 * Tests the editor's script error marks by starting a main window whose program folder holds a
 * node checker script, then setting or typing text and waiting up to checkTimeoutMs for the marks
 * to settle. Each mark's block, selected text and message are checked, along with the wavy
 * underline, the tooltip on hover and the description that marksDescription reads. Tests that need
 * node skip when ScriptEngine::findProgram finds none. A checker that gives a fixed answer
 * exercises clamped lengths and missing columns. Other tests confirm that checking leaves the
 * document, clipboard and saved file unchanged, and that the engine starts only when a script
 * needs checking.
 */
#include "engines/node/scriptengine.h"
#include "markdescription.h"
#include "missinghelper.h"
#include "startedform.h"
#include "ui/editor/scriptmarks.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

using vantrel::ScriptEngine;
using vantrel::ScriptMarks;

namespace {

/// A check of a small text answers in well under a second; a busy machine
/// gets room.
constexpr int checkTimeoutMs = 10000;

// Returns an empty array when the shipped checker cannot be opened, so the form's folder then gets
// an empty checker script.
QByteArray checkerScript()
{
    QFile file(QStringLiteral(VANTREL_DATA "/scriptcheck.cjs"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Hides the engine, as on a system without node.
class NoEngineServices : public FakeServices
{
public:
    // A path that cannot exist, so the engine cannot start; noEngineNoMarks relies on this without
    // needing node.
    QString scriptEngineProgram() override { return QStringLiteral("/nonexistent/node"); }
};

/// A checker that gives every piece the same error, as any checker might.
QByteArray checkerAnswering(const QByteArray& error)
{
    // Prints a ready line first, then answers each JSON request line with the same id and one
    // result per piece. The error bytes are spliced in as JavaScript source, so they must form a
    // valid expression such as an object literal.
    return "process.stdout.write('{\"ready\":true}\\n');\n"
           "require('readline').createInterface({ input: process.stdin }).on('line', (line) => {\n"
           "    const request = JSON.parse(line);\n"
           "    const results = request.pieces.map(() => (" +
           error +
           "));\n"
           "    process.stdout.write(JSON.stringify({ id: request.id, results }) + '\\n');\n"
           "});\n";
}

/// A started main window whose program folder holds the checker script.
template <typename Services = FakeServices> struct CheckingForm
{
    // The default argument is evaluated on each construction. The library and checker are written
    // before Form_Load, whose result is kept in loaded.
    explicit CheckingForm(const QByteArray& checker = checkerScript())
    {
        folder.write(QStringLiteral("qvtmain.hlp"), ProgramFolder::numberedLibrary());
        folder.write(QStringLiteral("scriptcheck.cjs"), checker);
        loaded = form.Form_Load();
    }

    QPlainTextEdit* editor() const { return form.editor(); }
    // The marks are looked up as a child of the editor and the engine as a child of the form, so
    // each call finds the current objects rather than caching them.
    ScriptMarks* marks() const { return form.editor()->findChild<ScriptMarks*>(); }
    ScriptEngine* engine() const { return form.findChild<ScriptEngine*>(); }

    // Members are initialized in declaration order, so folder and services exist before form takes
    // them in its initializer; reordering these fields would pass form unbuilt objects.
    ProgramFolder folder;
    Services services;
    vantrel::Form1 form{services, folder.path()};
    bool loaded = false;
};

const QString broken = QStringLiteral("<p>Hello</p>\n"
                                      "<script>\n"
                                      "var a = 1;\n"
                                      "var b = ;\n"
                                      "</script>");

// Starts at the beginning of block line and moves column characters right; a column past the
// block's end would carry the cursor into the next block.
void insertAt(QPlainTextEdit* editor, int line, int column, const QString& text)
{
    QTextCursor cursor(editor->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    editor->setTextCursor(cursor);
    // Typed where the keyboard can type it.
    if (text.contains(QLatin1Char('\n')))
        editor->textCursor().insertText(text);
    else
        QTest::keyClicks(editor, text);
}

// Gives an empty string when the file cannot be read.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Skips the calling test when no node program is found; it must follow any QFETCH so that data
// rows still resolve.
#define REQUIRE_NODE()                                                                             \
    SKIP_WITHOUT_HELPER(ScriptEngine::findProgram().isEmpty(),                                     \
                        "node is not installed (tools/install-deps.sh installs it)");

class TestScriptMarks : public QObject
{
    Q_OBJECT
private slots:
    void errorAppearsFollowsEditsAndGoes();
    void largeTextCheckedToo();
    void validModernScriptsUnmarked_data();
    void validModernScriptsUnmarked();
    void documentUntouched();
    void hoverShowsTheMessage();
    void anyAnswerMarksItsLine_data();
    void anyAnswerMarksItsLine();
    void engineNotStartedUntilAScriptIsChecked();
    void noEngineNoMarks();
};

void TestScriptMarks::errorAppearsFollowsEditsAndGoes()
{
    REQUIRE_NODE();
    CheckingForm checking;
    QVERIFY(checking.loaded);
    QPlainTextEdit* editor = checking.editor();
    // Captured before any mark exists, so the last check can prove the description returns to
    // exactly this.
    const QString ownDescription = marksDescription(editor);

    checking.form.setEditorText(broken);
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().size(), 1, checkTimeoutMs);
    ScriptMarks::Mark mark = checking.marks()->marks().first();
    QCOMPARE(mark.cursor.block().blockNumber(), 3);
    QCOMPARE(mark.cursor.selectedText(), QStringLiteral(";"));
    QCOMPARE(mark.text, QStringLiteral("SyntaxError: Unexpected token ';' (line 4, column 9)"));
    const QList<QTextEdit::ExtraSelection> selections = editor->extraSelections();
    QCOMPARE(selections.size(), 1);
    QCOMPARE(selections.first().format.underlineStyle(), QTextCharFormat::WaveUnderline);
    QCOMPARE(marksDescription(editor), mark.text);

    // Two lines typed above: the mark moves with its text at once, and the
    // next check names its new line.
    insertAt(editor, 0, 0, QStringLiteral("<br>\n<br>\n"));
    // Checked without waiting: the mark's cursor follows the document edit at once, before any new
    // check answers.
    QCOMPARE(checking.marks()->marks().first().cursor.block().blockNumber(), 5);
    QCOMPARE(editor->extraSelections().first().cursor.block().blockNumber(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().value(0).text,
                              QStringLiteral("SyntaxError: Unexpected token ';' (line 6, "
                                             "column 9)"),
                              checkTimeoutMs);

    // Another error in its place replaces the mark.
    insertAt(editor, 5, 8, QStringLiteral("f("));
    // Typing "f(" at column 8 gives "var b = f(;", which moves the ';' to zero-based column 10,
    // reported as column 11.
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().value(0).text,
                              QStringLiteral("SyntaxError: Unexpected token ';' (line 6, "
                                             "column 11)"),
                              checkTimeoutMs);

    // Fixed: the mark goes, and the description is the editor's own again.
    insertAt(editor, 5, 10, QStringLiteral("2)"));
    // "2)" at column 10 completes "var b = f(2);", so the next check finds no error.
    QTRY_VERIFY_WITH_TIMEOUT(checking.marks()->marks().isEmpty(), checkTimeoutMs);
    QVERIFY(editor->extraSelections().isEmpty());
    QCOMPARE(marksDescription(editor), ownDescription);
}

void TestScriptMarks::largeTextCheckedToo()
{
    REQUIRE_NODE();
    CheckingForm checking;
    // Longer than is searched at once: found on another thread.
    QString text = QStringLiteral("<script>\n");
    int lines = 1;
    // Block 0 holds "<script>" and each pass appends one line, so after k passes lines is k+1 and
    // the broken line lands on block lines.
    while (text.size() <= ScriptMarks::inlineLength) {
        text += QStringLiteral("var line%1 = %1;\n").arg(lines);
        ++lines;
    }
    text += QStringLiteral("var broken = ;\n</script>");
    checking.form.setEditorText(text);
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().size(), 1, checkTimeoutMs);
    QCOMPARE(checking.marks()->marks().first().cursor.block().blockNumber(), lines);
}

// One row per .htm file in the valid fixtures folder; an empty folder gives the test no rows.
void TestScriptMarks::validModernScriptsUnmarked_data()
{
    QTest::addColumn<QString>("file");
    const QDir folder(QStringLiteral(VANTREL_FIXTURES "/scripts/valid"));
    for (const QString& name : folder.entryList({QStringLiteral("*.htm")}, QDir::Files))
        QTest::newRow(qPrintable(name)) << folder.filePath(name);
}

void TestScriptMarks::validModernScriptsUnmarked()
{
    QFETCH(QString, file);
    REQUIRE_NODE();
    CheckingForm checking;
    QSignalSpy checked(checking.marks(), &ScriptMarks::checked);
    // An error first, so that a check that found nothing is seen to clear it.
    checking.form.setEditorText(broken);
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().size(), 1, checkTimeoutMs);
    // Each fixture holds only valid scripts, so after the broken text's mark the check of the
    // fixture must clear every mark and selection.
    checking.form.setEditorText(readFile(file));
    QTRY_VERIFY_WITH_TIMEOUT(checking.marks()->marks().isEmpty(), checkTimeoutMs);
    QVERIFY(checking.editor()->extraSelections().isEmpty());
}

void TestScriptMarks::documentUntouched()
{
    REQUIRE_NODE();
    CheckingForm checking;
    QPlainTextEdit* editor = checking.editor();
    checking.form.setEditorText(broken);
    insertAt(editor, 0, 0, QStringLiteral("<br>"));
    // Clears the modified flag so that any later change by a check would show up in the observed
    // flag.
    editor->document()->setModified(false);

    // Everything the check could reach, before any check has run.
    const auto observe = [&] {
        // Select all and copy put the whole text on the clipboard, and Image3_Click is expected to
        // write test.htm, which is read back below.
        editor->selectAll();
        checking.form.mnuEditCopy_Click();
        checking.form.Image3_Click();
        return QStringList{QString::number(editor->document()->availableUndoSteps()),
                           QString::number(editor->document()->availableRedoSteps()),
                           QString::number(editor->document()->isModified()),
                           QString::number(editor->document()->revision()),
                           editor->toPlainText(),
                           QGuiApplication::clipboard()->text(),
                           QString::fromUtf8(checking.folder.read(QStringLiteral("test.htm")))};
    };
    const QStringList before = observe();
    // An empty test.htm would let a check that wiped it go unnoticed, so the saved file must hold
    // text.
    QVERIFY(!before.last().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().size(), 1, checkTimeoutMs);
    // Undo and redo counts, modified flag, revision, text, clipboard and saved file must all be
    // unchanged by the check that produced the mark.
    QCOMPARE(observe(), before);
}

void TestScriptMarks::hoverShowsTheMessage()
{
    REQUIRE_NODE();
    CheckingForm checking;
    QPlainTextEdit* editor = checking.editor();
    checking.form.show();
    checking.form.setEditorText(QStringLiteral("<script>\nif (a <> b) {}\n</script>"));
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().size(), 1, checkTimeoutMs);
    const ScriptMarks::Mark mark = checking.marks()->marks().first();
    // In "if (a <> b) {}" the '>' is at zero-based column 7, reported one-based as column 8.
    QCOMPARE(mark.text, QStringLiteral("SyntaxError: Unexpected token '>' (line 2, column 8)"));

    const auto hover = [editor](const QTextCursor& at) {
        QTextCursor cursor = at;
        cursor.clearSelection();
        // Two pixels right of the cursor rectangle's centre lands on the character after the
        // cursor, which is the marked one.
        const QPoint pos = editor->cursorRect(cursor).center() + QPoint(2, 0);
        QHelpEvent event(QEvent::ToolTip, pos, editor->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(editor->viewport(), &event);
    };
    QTextCursor start = mark.cursor;
    start.setPosition(mark.cursor.selectionStart());
    hover(start);
    QTRY_VERIFY(QToolTip::isVisible());
    // The engine's text quotes the snippet, so it is shown escaped, never as markup.
    QCOMPARE(QToolTip::text(),
             QStringLiteral("<p style=\"white-space:pre\">SyntaxError: Unexpected token '&gt;' "
                            "(line 2, column 8)</p>"));

    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // Hovering the first block, away from any mark, must show the editor's own tooltip instead.
    hover(QTextCursor(editor->document()->findBlockByNumber(0)));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), editor->toolTip());

    // A mark at the end of the text: only the marked character itself shows
    // it, not every point right of it or below it.
    checking.form.setEditorText(QStringLiteral("<script>\nvar x = f(a,"));
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().value(0).cursor.selectedText(),
                              QStringLiteral(","), checkTimeoutMs);
    QTextCursor comma = checking.marks()->marks().first().cursor;
    comma.setPosition(comma.selectionStart());
    const QRect onComma = editor->cursorRect(comma);
    const int lineHeight = onComma.height();
    // Points four line heights right, two line heights below and one line height left of the
    // comma, none of them over the marked character.
    const QList<QPoint> away = {onComma.center() + QPoint(4 * lineHeight, 0),
                                onComma.center() + QPoint(2, 2 * lineHeight),
                                onComma.center() + QPoint(-lineHeight, 0)};
    for (const QPoint& pos : away) {
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        QHelpEvent event(QEvent::ToolTip, pos, editor->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(editor->viewport(), &event);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), editor->toolTip());
    }
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // Only the comma itself, the last character of the text, shows the mark's message.
    hover(comma);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral("SyntaxError")),
             qPrintable(QToolTip::text()));
}

void TestScriptMarks::anyAnswerMarksItsLine_data()
{
    QTest::addColumn<QByteArray>("error"); // of the script in broken, from its "<script>" line
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("text");

    // Column 4 of "var b = ;" is 'b'; the huge length is cut at the end of the block, leaving "b =
    // ;" selected.
    QTest::newRow("a length past any text")
        << QByteArray("{ line: 3, column: 4, length: 2147483647, message: 'SyntaxError: x' }")
        << "b = ;"
        << "SyntaxError: x (line 4, column 5)";
    // Never a column the checker did not give.
    QTest::newRow("no column: the line alone")
        << QByteArray("{ line: 3, column: -1, length: 0, message: 'SyntaxError: y' }")
        << "var b = ;"
        << "SyntaxError: y (line 4)";
    // An empty expectation skips the text comparison, but the mark must still select something.
    QTest::newRow("no column on the script's first line")
        << QByteArray("{ line: 1, column: -1, length: 0, message: 'SyntaxError: z' }") << ""
        << "SyntaxError: z (line 2)";
}

void TestScriptMarks::anyAnswerMarksItsLine()
{
    QFETCH(QByteArray, error);
    QFETCH(QString, marked);
    QFETCH(QString, text);
    REQUIRE_NODE();
    CheckingForm checking(checkerAnswering(error));
    checking.form.setEditorText(broken);
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().size(), 1, checkTimeoutMs);
    const ScriptMarks::Mark mark = checking.marks()->marks().first();
    QCOMPARE(mark.text, text);
    if (!marked.isEmpty())
        QCOMPARE(mark.cursor.selectedText(), marked);
    QVERIFY(mark.cursor.hasSelection());
}

void TestScriptMarks::engineNotStartedUntilAScriptIsChecked()
{
    REQUIRE_NODE();
    CheckingForm checking;
    QSignalSpy checked(checking.marks(), &ScriptMarks::checked);
    // The welcome text holds no script: checked without the engine.
    QTRY_VERIFY(checked.count() > 0);
    QCOMPARE(checking.engine()->startCount(), 0);
    QVERIFY(!checking.engine()->isRunning());

    checking.form.setEditorText(broken);
    QTRY_COMPARE_WITH_TIMEOUT(checking.marks()->marks().size(), 1, checkTimeoutMs);
    // The first script to check starts the engine exactly once.
    QCOMPARE(checking.engine()->startCount(), 1);
    QVERIFY(checking.engine()->isRunning());
}

void TestScriptMarks::noEngineNoMarks()
{
    // Needs no REQUIRE_NODE, since the services point at a missing program whether or not node is
    // installed.
    CheckingForm<NoEngineServices> checking;
    QSignalSpy checked(checking.marks(), &ScriptMarks::checked);
    checking.form.setEditorText(broken);
    QTRY_VERIFY(checked.count() > 0);
    QVERIFY(checking.marks()->marks().isEmpty());
    QVERIFY(checking.editor()->extraSelections().isEmpty());
    QCOMPARE(checking.engine()->startCount(), 0);
    // A missing engine must leave the text unmarked and record no message through the services.
    QVERIFY(checking.services.messages.isEmpty());
}

// Supplies main for the test slots; the moc include is needed because the Q_OBJECT class is
// declared in this file.
QTEST_MAIN(TestScriptMarks)
#include "tst_scriptmarks.moc"
