/*
 * Drives the main form's Problems window with findings fixed by the test. ListRunner hands back a
 * given list through a queued finished signal, and LoggingWatch passes console lines in as the
 * test says. ProblemsForm wraps a started form with helpers that run Test, wait for
 * RunMarks::shown, open the window and read its rows as strings. The tests check that rows follow
 * edits of the text, are reached by key and copied as compiler lines, and that findings without a
 * place and console lines are listed. Others check the line-number setting's file across two
 * starts, the gutter's shapes and colours in light and dark palettes, and the cursor place given
 * to accessibility.
 */
#include "contrast.h"
#include "startedform.h"
#include "ui/editor/editormarks.h"
#include "ui/editor/frmproblems.h"
#include "ui/editor/linenumbers.h"
#include "ui/editor/runmarks.h"
#include "ui/editor/snippeteditor.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <cmath>

using vantrel::frmProblems;
using vantrel::PageFinding;

namespace {

// Line and column are 1-based; the tests pass 0, 0 for a finding with no place. The kind is left
// at its default unless error is false, which makes it a warning.
PageFinding findingAt(int line, int column, const QString& message, bool error = true)
{
    PageFinding finding;
    finding.line = line;
    finding.column = column;
    finding.message = message;
    if (!error)
        finding.kind = PageFinding::Kind::Warning;
    return finding;
}

/// Finds what it is given, at once.
class ListRunner : public vantrel::PageRunner
{
public:
    // The string passed to PageRunner is only a name for the engine; no program is started. The
    // findings are moved in once and copied out on every run.
    explicit ListRunner(std::vector<PageFinding> findings)
        : PageRunner(QStringLiteral("/listing engine")), m_findings(std::move(findings))
    {
    }

    // Path and text are ignored. The result is copied into the lambda and finished is queued, so
    // it is emitted from the event loop after run has returned, as a real engine would emit it,
    // and never inside the Test click.
    void run(const QString&, const QString&) override
    {
        vantrel::PageRunResult result;
        result.findings = m_findings;
        QMetaObject::invokeMethod(
            this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
    }
    void cancel() override {}
    bool isRunning() const override { return false; }

private:
    std::vector<PageFinding> m_findings;
};

/// A watched window whose page logs what the test says.
class LoggingWatch : public vantrel::PageWatch
{
public:
    // watch emits loaded at once, inside the call, and end emits ended with a fixed reason;
    // isWatching stays true either way.
    LoggingWatch() : PageWatch(QStringLiteral("/logging engine")) {}

    void watch(const QString&, const QString&) override { emit loaded(); }
    void end() override { emit ended(QStringLiteral("the watch was ended")); }
    bool isWatching() const override { return true; }
    // Hands the finding to keepConsoleLine. consoleLinesListed expects it to show up as a
    // "console" row of the Problems window.
    void log(const PageFinding& line) { keepConsoleLine(line); }
};

// Two errors and one warning. The third finding has no place, so it gives the row with an empty
// place cell and no mark in the text.
std::vector<PageFinding> mixedFindings()
{
    return {findingAt(1, 1, QStringLiteral("Error: first")),
            findingAt(3, 1, QStringLiteral("Warning: third"), false),
            findingAt(0, 0, QStringLiteral("Error: nowhere"))};
}

// The runner factory captures its own copy of the findings, so every runner it makes reports the
// same list.
struct ProblemsForm : StartedForm
{
    explicit ProblemsForm(std::vector<PageFinding> findings = mixedFindings())
        : StartedForm(ProgramFolder::numberedLibrary(),
                      [findings] { return new ListRunner(findings); })
    {
    }

    QPlainTextEdit* editor() const { return form.editor(); }
    /// Tests the text and waits for the run's marks.
    bool testAndWait()
    {
        auto* marks = editor()->findChild<vantrel::RunMarks*>();
        int shown = 0;
        const auto connection =
            QObject::connect(marks, &vantrel::RunMarks::shown, [&] { ++shown; });
        form.Image3_Click();
        const bool done = QTest::qWaitFor([&] { return shown > 0; });
        QObject::disconnect(connection);
        return done;
    }
    // Triggers the menu action, then looks the window up by object name. The result is null if the
    // action made no such window.
    frmProblems* open()
    {
        form.findChild<QAction*>(QStringLiteral("mnuProblems"))->trigger();
        return form.findChild<frmProblems*>(QStringLiteral("frmProblems"));
    }
    /// Each row's cells, joined by " | ".
    static QStringList rows(const frmProblems* problems)
    {
        QStringList out;
        const auto* list = problems->findChild<QTreeWidget*>(QStringLiteral("lstProblems"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int column = 0; column < list->columnCount(); ++column)
                cells += list->topLevelItem(i)->text(column);
            out += cells.join(QStringLiteral(" | "));
        }
        return out;
    }
};

// Only Base, Text, Window and WindowText are set; the dark values are those the dark test row
// expects the gutter to draw on.
void usePalette(QWidget* widget, bool dark)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, dark ? QColor(0x23, 0x26, 0x29) : QColor(Qt::white));
    palette.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
    palette.setColor(QPalette::Window, dark ? QColor(0x31, 0x36, 0x3b) : QColor(0xef, 0xf0, 0xf1));
    palette.setColor(QPalette::WindowText,
                     dark ? QColor(0xfc, 0xfc, 0xfc) : QColor(0x23, 0x26, 0x29));
    widget->setPalette(palette);
}

/// The leftmost and rightmost columns of colour in the rows top to bottom of image.
std::pair<int, int> spanOf(const QImage& image, QRgb colour, int top, int bottom)
{
    int left = image.width();
    int right = -1;
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

} // namespace

// A Qt Test case: each private slot is a test, and a slot ending in _data supplies the rows for
// the slot of the same name.
class TestProblems : public QObject
{
    Q_OBJECT

private slots:
    void rowsFollowTheText();
    void rowsReachedAndCopied();
    void unplacedAloneListed();
    void consoleLinesListed();
    void lineNumbersRemembered_data();
    void lineNumbersRemembered();
    void gutterShowsKindsByShape_data();
    void gutterShowsKindsByShape();
    void cursorPlaceTold();
};

// The rows follow the order of the findings. The label counts errors and warnings, including the
// one without a place.
void TestProblems::rowsFollowTheText()
{
    ProblemsForm running;
    running.form.setEditorText(QStringLiteral("one();\ntwo();\nthree();"));
    QVERIFY(running.testAndWait());
    frmProblems* problems = running.open();
    QVERIFY(problems);
    QVERIFY(problems->isVisible());
    QCOMPARE(ProblemsForm::rows(problems),
             QStringList({QStringLiteral("error | run check | 1:1 | Error: first"),
                          QStringLiteral("warning | run check | 3:1 | Warning: third"),
                          QStringLiteral("error | run check |  | Error: nowhere")}));
    QCOMPARE(problems->findChild<QLabel*>(QStringLiteral("lblProblems"))->text(),
             QStringLiteral("2 errors, 1 warning, 0 console lines."));
    // A line added above moves the rows' numbers with the marks.
    QTextCursor cursor(running.editor()->document());
    // The inserted line pushes every marked line down by one, so 1:1 becomes 2:1 and 3:1 becomes
    // 4:1. The rows are refreshed from the moved marks, not from the run, so QTRY waits for the
    // update.
    cursor.insertText(QStringLiteral("zero();\n"));
    QTRY_COMPARE(ProblemsForm::rows(problems).value(0),
                 QStringLiteral("error | run check | 2:1 | Error: first"));
    QCOMPARE(ProblemsForm::rows(problems).value(1),
             QStringLiteral("warning | run check | 4:1 | Warning: third"));
    // An edit of a marked line drops its mark, and its row.
    cursor.setPosition(running.editor()->document()->findBlockByNumber(1).position() + 3);
    cursor.insertText(QStringLiteral("x"));
    QTRY_COMPARE(ProblemsForm::rows(problems).size(), 2);
    QCOMPARE(ProblemsForm::rows(problems).value(0),
             QStringLiteral("warning | run check | 4:1 | Warning: third"));
    // Opening it again brings the same window forward.
    QCOMPARE(running.open(), problems);
    QCOMPARE(running.form.findChildren<frmProblems*>().size(), 1);
}

// The form is shown so that the Ctrl+Shift+M shortcut reaches it; a hidden window gets no
// shortcut.
void TestProblems::rowsReachedAndCopied()
{
    ProblemsForm running;
    running.form.show();
    running.form.setEditorText(QStringLiteral("one();\ntwo();\nthree();"));
    QVERIFY(running.testAndWait());
    // By key, from the main window.
    QTest::keySequence(&running.form, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    auto* problems = running.form.findChild<frmProblems*>(QStringLiteral("frmProblems"));
    QVERIFY(problems);
    QVERIFY(QTest::qWaitForWindowExposed(problems));
    auto* list = problems->findChild<QTreeWidget*>(QStringLiteral("lstProblems"));
    // Every row is read whole.
    QCOMPARE(list->topLevelItem(1)->data(0, Qt::AccessibleTextRole).toString(),
             QStringLiteral("warning, run check, line 3, column 1: Warning: third"));
    QCOMPARE(list->topLevelItem(2)->data(0, Qt::AccessibleTextRole).toString(),
             QStringLiteral("error, run check, no line: Error: nowhere"));

    // Enter goes to the row's mark and selects it.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(1));
    // Return on the warning's row puts the editor's cursor on its mark. Here that selects the word
    // "three" on block 2, the third line.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(running.editor()->textCursor().selectedText(), QStringLiteral("three"));
    QCOMPARE(running.editor()->textCursor().blockNumber(), 2);
    // A row without a place moves nothing.
    list->setCurrentItem(list->topLevelItem(2));
    // Enter on the row without a place leaves the editor's selection as Return left it.
    QTest::keyClick(list, Qt::Key_Enter);
    QCOMPARE(running.editor()->textCursor().selectedText(), QStringLiteral("three"));

    // Ctrl+C: the chosen rows in the form compilers use.
    QGuiApplication::clipboard()->clear();
    list->selectAll();
    QTest::keySequence(list, QKeySequence::Copy);
    // Each selected row gives "file:line:column: kind: message"; a row with no place drops the
    // line and column, giving just "test.htm: error: …".
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("test.htm:1:1: error: Error: first\n"
                            "test.htm:3:1: warning: Warning: third\n"
                            "test.htm: error: Error: nowhere\n"));
}

// The window is opened before the run, so it starts empty and must refresh itself when the run's
// findings arrive. It also shows the count of one error.
void TestProblems::unplacedAloneListed()
{
    // Findings without a line change no mark: the open list shows them all the same.
    ProblemsForm running({findingAt(0, 0, QStringLiteral("Error: nowhere"))});
    running.form.setEditorText(QStringLiteral("one();"));
    frmProblems* problems = running.open();
    QVERIFY(ProblemsForm::rows(problems).isEmpty());
    QVERIFY(running.testAndWait());
    QTRY_COMPARE(ProblemsForm::rows(problems),
                 QStringList({QStringLiteral("error | run check |  | Error: nowhere")}));
    QCOMPARE(problems->findChild<QLabel*>(QStringLiteral("lblProblems"))->text(),
             QStringLiteral("1 error, 0 warnings, 0 console lines."));
}

// The pageWatch factory keeps a pointer to the watch it makes, so the test can log through it
// after mnuTestWatch_Click. The newline in the logged message becomes a space, both in the row and
// in copyLine's "note" line.
void TestProblems::consoleLinesListed()
{
    LoggingWatch* watch = nullptr;
    ProblemsForm running;
    running.services.pageWatch = [&] { return watch = new LoggingWatch; };
    running.form.setEditorText(QStringLiteral("one();\nconsole.log('hi');"));
    running.form.mnuTestWatch_Click();
    QVERIFY(watch);
    frmProblems* problems = running.open();
    watch->log(findingAt(2, 9, QStringLiteral("hi\nthere")));
    QTRY_COMPARE(ProblemsForm::rows(problems),
                 QStringList({QStringLiteral("console | watched window | 2:9 | hi there")}));
    QCOMPARE(frmProblems::copyLine(problems->problems().front(), QStringLiteral("test.htm")),
             QStringLiteral("test.htm:2:9: note: hi there"));
}

void TestProblems::lineNumbersRemembered_data()
{
    // In the column "after", "/" stands for the folder left as it was.
    QTest::addColumn<QByteArray>("before"); // the settings file; "-" for none, "/" a folder
    QTest::addColumn<bool>("shownAtStart");
    QTest::addColumn<QByteArray>("after"); // the file once they are turned over
    // Without a settings file the numbers start hidden. Turning them on writes a new file whose
    // first line is a comment naming the other settings file.
    QTest::newRow("no file") << QByteArray("-") << false
                             << QByteArray(
                                    "# Vantrel's own settings; config.txt holds the browser.\n"
                                    "line-numbers=on\n");
    QTest::newRow("on") << QByteArray("line-numbers=on\n") << true
                        << QByteArray("line-numbers=off\n");
    // Other lines keep their CRLF endings. The value with spaces around "=" is read as off, and
    // only its line is rewritten, as "line-numbers=on" with a bare LF.
    QTest::newRow("others kept") << QByteArray("# mine\r\nzoom=3\r\nline-numbers = off\r\n")
                                 << false << QByteArray("# mine\r\nzoom=3\r\nline-numbers=on\n");
    // A value that is neither on nor off is read as off, and the line is replaced when the choice
    // changes.
    QTest::newRow("broken") << QByteArray("line-numbers=maybe\n") << false
                            << QByteArray("line-numbers=on\n");
    // A folder where the file belongs cannot be read or written. The numbers start hidden, and the
    // toggle gives a notice instead of a file.
    QTest::newRow("not a file") << QByteArray("/") << false << QByteArray("/");
}

void TestProblems::lineNumbersRemembered()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, shownAtStart);
    QFETCH(QByteArray, after);
    ProgramFolder folder;
    folder.write(QStringLiteral("qvtmain.hlp"), ProgramFolder::numberedLibrary());
    const QString settings = folder.file(QStringLiteral("vantrel.conf"));
    if (before == "/")
        QDir().mkpath(settings);
    else if (before != "-")
        folder.write(QStringLiteral("vantrel.conf"), before);
    // The form is returned only when Form_Load succeeds, else null; the unique_ptr is moved out of
    // the ternary.
    const auto start = [&](FakeServices& services) {
        auto form = std::make_unique<vantrel::Form1>(services, folder.path());
        return form->Form_Load() ? std::move(form) : nullptr;
    };
    // Being shown counts only when the gutter exists, has a width, and the viewport sits at least
    // that far right. So the flag alone cannot pass while the gutter is never laid out.
    const auto gutterShown = [](vantrel::Form1& form) {
        auto* editor = static_cast<vantrel::SnippetEditor*>(form.editor());
        return editor->lineNumbersShown() && editor->lineNumberGutter() &&
               editor->lineNumberGutter()->width() > 0 &&
               editor->viewport()->x() >= editor->lineNumberGutter()->width();
    };
    FakeServices services;
    auto form = start(services);
    QVERIFY(form);
    QCOMPARE(gutterShown(*form), shownAtStart);
    // Nothing is written until the choice changes.
    QCOMPARE(QFileInfo(settings).isFile(), before != "-" && before != "/");
    // The window must be exposed for Ctrl+Shift+L to reach the form's shortcut.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    QCOMPARE(gutterShown(*form), !shownAtStart);
    QCOMPARE(form->findChild<QAction*>(QStringLiteral("mnuLineNumbers"))->isChecked(),
             !shownAtStart);
    // With a folder in the way the new choice holds for this run only. One notice names the path,
    // and the folder is left as it was.
    if (after == "/") {
        // It holds for this run; the notice names the file and why.
        QCOMPARE(services.notices.size(), 1);
        QVERIFY(services.notices.front().text.contains(settings));
        QVERIFY(QFileInfo(settings).isDir());
        return;
    }
    QCOMPARE(services.notices.size(), 0);
    QCOMPARE(folder.read(QStringLiteral("vantrel.conf")), after);
    // The next start shows them as left.
    form.reset();
    FakeServices again;
    auto next = start(again);
    QVERIFY(next);
    QCOMPARE(gutterShown(*next), !shownAtStart);
    // The main window's look is the same either way.
    QCOMPARE(next->size(), StartedForm().form.size());
}

void TestProblems::gutterShowsKindsByShape_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestProblems::gutterShowsKindsByShape()
{
    QFETCH(bool, dark);
    ProblemsForm running;
    usePalette(running.editor(), dark);
    running.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&running.form));
    running.form.setEditorText(QStringLiteral("one();\ntwo();\nthree();"));
    QVERIFY(running.testAndWait());
    // The gutter is grabbed after the line-numbers action is triggered, and lineNumberGutter must
    // then return it.
    running.form.findChild<QAction*>(QStringLiteral("mnuLineNumbers"))->trigger();
    auto* editor = static_cast<vantrel::SnippetEditor*>(running.editor());
    QWidget* gutter = editor->lineNumberGutter();
    QVERIFY(gutter);
    // The grab is converted to RGB32 so that pixel() compares exactly with the opaque rgb() of
    // each mark colour.
    const QImage image = gutter->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb error = vantrel::markColour(editor, vantrel::MarkColour::RunError).rgb();
    const QRgb warning = vantrel::markColour(editor, vantrel::MarkColour::RunWarning).rgb();
    // Each line's top and bottom, from its block geometry, pick the rows of the gutter image
    // searched for that line's mark.
    const auto rowOf = [&](int line) {
        const QRectF box = editor->blockGeometry(editor->document()->findBlockByNumber(line));
        return std::pair(int(box.top()), int(box.bottom()));
    };
    // Line 1 an error's circle, line 2 nothing, line 3 a warning's triangle:
    // narrow at its top, wide at its foot, where the circle is alike at both.
    const auto [top1, bottom1] = rowOf(0);
    const auto [top2, bottom2] = rowOf(1);
    const auto [top3, bottom3] = rowOf(2);
    QVERIFY(spanOf(image, error, top1, bottom1).second >= 0);
    QCOMPARE(spanOf(image, error, top2, bottom2).second, -1);
    QCOMPARE(spanOf(image, warning, top2, bottom2).second, -1);
    // The widths of the shape's highest and lowest rows of colour.
    const auto ends = [&](QRgb colour, int top, int bottom) {
        std::vector<int> widths;
        for (int y = top; y < bottom; ++y) {
            const auto [left, right] = spanOf(image, colour, y, y + 1);
            if (right >= 0)
                widths.push_back(right - left + 1);
        }
        return widths.empty() ? std::pair(0, 0) : std::pair(widths.front(), widths.back());
    };
    const auto [circleTop, circleFoot] = ends(error, top1, bottom1);
    const auto [triangleTop, triangleFoot] = ends(warning, top3, bottom3);
    // A circle's top and foot rows differ by at most one pixel. The triangle's foot must be at
    // least two pixels wider than its top, which a circle would not pass.
    QVERIFY2(std::abs(circleTop - circleFoot) <= 1,
             qPrintable(QStringLiteral("%1 %2").arg(circleTop).arg(circleFoot)));
    QVERIFY2(triangleFoot >= triangleTop + 2,
             qPrintable(QStringLiteral("%1 %2").arg(triangleTop).arg(triangleFoot)));
    // The numbers themselves: the palette's text on its window colour.
    const QColor numbers = editor->palette().color(QPalette::WindowText);
    QVERIFY(spanOf(image, numbers.rgb(), top2, bottom2).second >= 0);
    // The line-number text must reach a contrast of 4.5 to 1 against the palette's window colour.
    QVERIFY(contrast(numbers, editor->palette().color(QPalette::Window)) >= 4.5);

    // The marks' underlines as drawn, against the background as drawn.
    const QImage text = editor->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The background is sampled two pixels in from the bottom-right corner, which the three short
    // lines leave empty.
    const QColor background = text.pixelColor(text.width() - 2, text.height() - 2);
    for (const QRgb colour : {error, warning}) {
        QVERIFY(spanOf(text, colour, 0, text.height()).second >= 0);
        // Each underline must be drawn somewhere in the viewport and reach 3 to 1 against the
        // drawn background.
        QVERIFY2(
            contrast(QColor(colour), background) >= 3.0,
            qPrintable(QStringLiteral("%1 on %2").arg(QColor(colour).name(), background.name())));
    }
}

void TestProblems::cursorPlaceTold()
{
    ProblemsForm running;
    running.form.setEditorText(QStringLiteral("one();\ntwo();"));
    QTextCursor cursor(running.editor()->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    running.editor()->setTextCursor(cursor);
    QTRY_VERIFY2(
        running.editor()->accessibleDescription().endsWith(QLatin1String("Line 2, column 3")),
        qPrintable(running.editor()->accessibleDescription()));
}

QTEST_MAIN(TestProblems)
#include "tst_problems.moc"
