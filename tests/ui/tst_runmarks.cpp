/*
 * Checks RunMarks, the marks a run check of the test page leaves in the editor: where they land,
 * how edits made after or during a run move or drop them, and how they are summed up for
 * accessibility and tooltips. It also checks how the marks are reached by key and that they stand
 * out on several backgrounds. Tests that load fixture pages use the real Chromium engine and skip
 * without it. Others use InstantRunner, HeldRunner or HeldWatch, which answer at once or when the
 * test says, so the same paths run without an engine. RunningForm waits for RunMarks::shown after
 * Test, and descendants() lets tests check that no engine process outlives the form.
 */
#include "contrast.h"
#include "core/snippets/testpage.h"
#include "engines/chromium/pageprofile.h"
#include "markdescription.h"
#include "missinghelper.h"
#include "privatedisplay.h"
#include "startedform.h"
#include "ui/editor/editormarks.h"
#include "ui/editor/runmarks.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <utility>

#include <unistd.h>

using vantrel::RunMarks;

namespace {

/// The engine's start, the page's load and its two seconds; a busy machine gets room.
constexpr int runTimeoutMs = 60000;

// Reads a page from the fixtures' pages folder as UTF-8, or gives an empty string when the file
// cannot be opened.
QString fixture(const QString& name)
{
    QFile file(QStringLiteral(VANTREL_FIXTURES "/pages/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// Processes that descend from this one.
int descendants()
{
    QMap<int, int> parents;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!ok || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z")
            parents.insert(pid, fields[1].toInt());
    }
    int count = 0;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        // Walks up the parents until it reaches this process, pid 1, or a pid not in the map,
        // whose value 0 ends the loop. Each process is counted once, at most.
        for (int up = it.value(); up > 1; up = parents.value(up, 0)) {
            if (up == int(::getpid())) {
                ++count;
                break;
            }
        }
    }
    return count;
}

struct RunningForm : StartedForm
{
    // Without a factory StartedForm's own runner is used; the tests that need it for a run first
    // require Chromium.
    explicit RunningForm(std::function<vantrel::PageRunner*()> pageRunner = {})
        : StartedForm(ProgramFolder::numberedLibrary(), std::move(pageRunner))
    {
    }

    // Null if the editor has no RunMarks child.
    RunMarks* marks() const { return form.editor()->findChild<RunMarks*>(); }
    QPlainTextEdit* editor() const { return form.editor(); }
    /// Tests the editor's text and waits for its marks.
    bool testAndWait()
    {
        int shown = 0;
        const auto connection = QObject::connect(marks(), &RunMarks::shown, [&] { ++shown; });
        form.Image3_Click();
        const bool done = QTest::qWaitFor([&] { return shown > 0; }, runTimeoutMs);
        QObject::disconnect(connection);
        return done;
    }
};

/// Finds an error at the start of every line of the page, at once: marks
/// without an engine.
class InstantRunner : public vantrel::PageRunner
{
public:
    // The string is only a name given to PageRunner; nothing is started.
    InstantRunner() : PageRunner(QStringLiteral("/instant engine")) {}

    void run(const QString&, const QString& text) override
    {
        vantrel::PageRunResult result;
        // One finding per line of the text it is given: "a\nb" gives two, and a text ending in a
        // newline gives one more for the empty last line.
        const qsizetype lines = text.count(u'\n') + 1;
        for (qsizetype line = 1; line <= lines; ++line) {
            vantrel::PageFinding finding;
            finding.line = int(line);
            finding.column = 1;
            finding.message = QStringLiteral("Error: here");
            result.findings.push_back(finding);
        }
        // Queued, so finished comes from the event loop after run returns, as with an engine.
        QMetaObject::invokeMethod(
            this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
    }
    void cancel() override {}
    bool isRunning() const override { return false; }
};

/// As InstantRunner, but the run ends only when the test says: edits can
/// come while it goes.
class HeldRunner : public InstantRunner
{
public:
    // Stores the text instead of reporting. finish() then runs InstantRunner's run on it, which
    // queues finished. Before any run, finish reports one line for the empty text.
    void run(const QString& path, const QString& text) override
    {
        m_text = text;
        m_path = path;
    }
    void finish() { InstantRunner::run(m_path, m_text); }

private:
    QString m_path;
    QString m_text;
};

/// Stands in for the watched window: it loads nothing, and the test tells
/// of its findings by its signals.
class HeldWatch : public vantrel::PageWatch
{
public:
    /// @param failure why its engine cannot start; empty: it opens
    explicit HeldWatch(QString failure = {})
        : PageWatch(QStringLiteral("/held engine")), m_failure(std::move(failure))
    {
    }

    // Every call is recorded in pages. With a failure set, ended comes later through the event
    // loop and the watch never becomes watching. Otherwise it is watching, and loaded is emitted
    // inside the call.
    void watch(const QString& path, const QString& text) override
    {
        pages.append({path, text});
        if (!m_failure.isEmpty()) {
            // Said from the event loop, as the engine says it.
            QTimer::singleShot(0, this, [this] { emit ended(m_failure); });
            return;
        }
        m_watching = true;
        emit loaded();
    }
    void end() override
    {
        m_watching = false;
        emit ended(QStringLiteral("the watch was ended"));
    }
    bool isWatching() const override { return m_watching; }

    // Each page it was asked to watch, in order, as path and text.
    QList<std::pair<QString, QString>> pages;

private:
    QString m_failure;
    bool m_watching = false;
};

// The finding keeps the default kind, which the tests count among the errors.
vantrel::PageFinding errorAt(int line, int column, const QString& message)
{
    vantrel::PageFinding finding;
    finding.line = line;
    finding.column = column;
    finding.message = message;
    return finding;
}

QAction* testWatchAction(const vantrel::Form1& form)
{
    return form.findChild<QAction*>(QStringLiteral("mnuTestWatch"));
}

/// Selects from one place to another, as by Shift and the arrows.
void select(QPlainTextEdit* editor, int fromLine, int fromColumn, int toLine, int toColumn)
{
    QTextDocument* document = editor->document();
    QTextCursor cursor(document);
    cursor.setPosition(document->findBlockByNumber(fromLine).position() + fromColumn);
    cursor.setPosition(document->findBlockByNumber(toLine).position() + toColumn,
                       QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

/// The text of each marked line, and what its mark selects.
QStringList markedLines(const RunMarks* marks)
{
    QStringList lines;
    for (const RunMarks::Mark& mark : marks->marks())
        lines += mark.cursor.block().text() + QStringLiteral(": ") + mark.cursor.selectedText();
    return lines;
}

} // namespace

// Used first in every test that runs the real engine; an empty path from findPageEngine means
// there is no Chromium here.
#define REQUIRE_ENGINE()                                                                           \
    SKIP_WITHOUT_HELPER(vantrel::findPageEngine().isEmpty(),                                       \
                        "no Chromium here (tools/install-deps.sh installs it)");

class TestRunMarks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void handlerErrorsMarkedOnTheirAttributes();
    void editsDuringTheRunPlaced();
    void documentUntouched();
    void unplacedInTheSummary();
    void newTestEndsTheRunningOne();
    void turnedOff();
    void clearedWhileMarked();
    void editsKeepTheMarksOfUntouchedLines_data();
    void editsKeepTheMarksOfUntouchedLines();
    void watchedMarksComeAndGo();
    void watchedClickMarked();
    void watchWithoutEngineSaysSo_data();
    void watchWithoutEngineSaysSo();
    void marksReachedByKey();
    void goToLine_data();
    void goToLine();
    void marksStandOut_data();
    void marksStandOut();

private:
    QTemporaryDir m_temporary;
    PrivateDisplay m_display;
};

// QDir::tempPath follows TMPDIR on Unix, so the engines' folders land in this directory. Tests
// check it is empty once their forms are gone.
void TestRunMarks::initTestCase()
{
    QVERIFY(m_temporary.isValid());
    // The engine's folders are this test's alone, whatever else runs at once.
    qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
}

// Runs before every test, so VANTREL_RUN_CHECK set by turnedOff does not carry into the tests
// after it.
void TestRunMarks::init()
{
    qunsetenv("VANTREL_RUN_CHECK");
    qunsetenv("VANTREL_CHROMIUM");
}

void TestRunMarks::handlerErrorsMarkedOnTheirAttributes()
{
    REQUIRE_ENGINE();
    RunningForm running;
    QVERIFY(running.loaded);
    running.form.show();
    QPlainTextEdit* editor = running.editor();
    running.form.setEditorText(fixture(QStringLiteral("handler.htm")));
    QVERIFY(running.testAndWait());
    const QList<RunMarks::Mark> marks = running.marks()->marks();
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[0].cursor.block().blockNumber(), 2);
    QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("."));
    QCOMPARE(marks[0].text, QStringLiteral("TypeError: Cannot read properties of null (reading "
                                           "'style') (line 3, column 62), in the click handler "
                                           "of line 3"));
    QCOMPARE(marks[1].cursor.block().blockNumber(), 5);
    QCOMPARE(marks[1].cursor.selectedText(), QStringLiteral("missingToo"));
    QVERIFY(marks[0].error && marks[1].error);
    QCOMPARE(marksDescription(editor),
             QStringLiteral("Run check: 2 errors, 0 warnings; first: ") + marks[0].text);
    // Told from the syntax mark's red wave by its pattern as well as its colour.
    const QList<QTextEdit::ExtraSelection> selections = editor->extraSelections();
    // One extra selection per mark. It is dashed and not pure red, so it is told apart from a
    // syntax mark by shape as well as colour.
    QCOMPARE(selections.size(), 2);
    QCOMPARE(selections[0].format.underlineStyle(), QTextCharFormat::DashUnderline);
    QVERIFY(selections[0].format.underlineColor() != QColor(Qt::red));

    // Hovering shows the message, escaped.
    QTextCursor at = marks[1].cursor;
    at.setPosition(marks[1].cursor.selectionStart() + 1);
    const QPoint pos = editor->cursorRect(at).center();
    QHelpEvent event(QEvent::ToolTip, pos, editor->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(editor->viewport(), &event);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral(
                 "ReferenceError: missingToo is not defined (line 6, column 5), in the mouseover "
                 "handler of line 5")),
             qPrintable(QToolTip::text()));
    QToolTip::hideText();

    // A line typed above moves the marks; editing a mark's line drops it.
    QTextCursor top(editor->document());
    // The line typed above moves the marks from blocks 2 and 5 to blocks 3 and 6.
    top.insertText(QStringLiteral("<br>\n"));
    QCOMPARE(running.marks()->marks().size(), 2);
    QCOMPARE(running.marks()->marks()[0].cursor.block().blockNumber(), 3);
    QCOMPARE(running.marks()->marks()[1].cursor.block().blockNumber(), 6);
    // A space at the end of block 3 drops that mark and its selection. The summary still gives the
    // run's two errors.
    QTextCursor inLine(editor->document()->findBlockByNumber(3));
    inLine.movePosition(QTextCursor::EndOfBlock);
    inLine.insertText(QStringLiteral(" "));
    QCOMPARE(running.marks()->marks().size(), 1);
    QCOMPARE(running.marks()->marks()[0].cursor.block().blockNumber(), 6);
    QCOMPARE(editor->extraSelections().size(), 1);
    QVERIFY(editor->accessibleDescription().startsWith(QStringLiteral("Run check: 2 errors")));
}

// Both edits come before the engine reports. The findings, made from the text as it was at Test,
// are mapped through them: the second error's line was edited and is dropped, and the first lands
// on block 3.
void TestRunMarks::editsDuringTheRunPlaced()
{
    REQUIRE_ENGINE();
    RunningForm running;
    QPlainTextEdit* editor = running.editor();
    running.form.setEditorText(fixture(QStringLiteral("handler.htm")));
    int shown = 0;
    connect(running.marks(), &RunMarks::shown, this, [&] { ++shown; });
    running.form.Image3_Click();
    // Typed while the page runs: a line above both findings, then into the
    // second one's line.
    QTextCursor(editor->document()).insertText(QStringLiteral("<br>\n"));
    QTextCursor inLine(editor->document()->findBlockByNumber(6));
    inLine.insertText(QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(shown > 0, runTimeoutMs);
    QCOMPARE(running.marks()->marks().size(), 1);
    QCOMPARE(running.marks()->marks()[0].cursor.block().blockNumber(), 3);
    QCOMPARE(running.marks()->marks()[0].cursor.selectedText(), QStringLiteral("."));
}

// The text is copied before the run, so the clipboard already holds it. The second copy then
// leaves every observed value equal unless the run changed something: undo and redo steps, the
// modified flag, the text, the clipboard or test.htm.
void TestRunMarks::documentUntouched()
{
    REQUIRE_ENGINE();
    RunningForm running;
    QPlainTextEdit* editor = running.editor();
    running.form.setEditorText(fixture(QStringLiteral("console.htm")));
    QTextCursor(editor->document()).insertText(QStringLiteral("<br>\n"));
    editor->document()->setModified(false);
    editor->selectAll();
    running.form.mnuEditCopy_Click();
    const auto observe = [&] {
        return QStringList{QString::number(editor->document()->availableUndoSteps()),
                           QString::number(editor->document()->availableRedoSteps()),
                           QString::number(editor->document()->isModified()),
                           editor->toPlainText(),
                           QGuiApplication::clipboard()->text(),
                           QString::fromUtf8(running.folder.read(QStringLiteral("test.htm")))};
    };
    QVERIFY(running.testAndWait());
    // The first of the two marks is not an error. It sits on block 4 because of the line inserted
    // at the top.
    QCOMPARE(running.marks()->marks().size(), 2);
    QVERIFY(!running.marks()->marks()[0].error);
    QCOMPARE(running.marks()->marks()[0].cursor.block().blockNumber(), 4);
    const QStringList before = observe();
    editor->selectAll();
    running.form.mnuEditCopy_Click();
    QCOMPARE(observe(), before);
    // The test page is what Test wrote, the run wrote nothing beside it.
    QCOMPARE(before.last(), QString::fromUtf8(vantrel::testPageBytes(running.form.editorText())));
}

// A finding in code the page built as it ran has no line in the text. It leaves no mark, is listed
// by unplaced, and is still the first in the summary.
void TestRunMarks::unplacedInTheSummary()
{
    REQUIRE_ENGINE();
    RunningForm running;
    running.form.setEditorText(fixture(QStringLiteral("stringtimer.htm")));
    QVERIFY(running.testAndWait());
    QVERIFY(running.marks()->marks().isEmpty());
    const QStringList expected = {
        QStringLiteral("ReferenceError: notHereEither is not defined, in code the page made as it "
                       "ran (eval or a string timer)")};
    QCOMPARE(running.marks()->unplaced(), expected);
    QCOMPARE(marksDescription(running.editor()),
             QStringLiteral("Run check: 1 error, 0 warnings; first: ") + expected.first());
}

// loop.htm keeps the engine busy; waiting for its pid means the second Test really meets a run in
// progress. Only reference.htm's mark comes back. The inner block then ends with a loop running,
// and afterwards the count of child processes must fall back and the temporary folder be empty.
void TestRunMarks::newTestEndsTheRunningOne()
{
    REQUIRE_ENGINE();
    const int before = descendants();
    {
        RunningForm running;
        running.form.setEditorText(fixture(QStringLiteral("loop.htm")));
        running.form.Image3_Click();
        QTRY_VERIFY_WITH_TIMEOUT(running.marks()->runner()->enginePid() > 0, runTimeoutMs);
        running.form.setEditorText(fixture(QStringLiteral("reference.htm")));
        QVERIFY(running.testAndWait());
        QCOMPARE(running.marks()->marks().size(), 1);
        QCOMPARE(running.marks()->marks()[0].text,
                 QStringLiteral("ReferenceError: notDefinedAnywhere is not defined (line 5, "
                                "column 1)"));
        // Exit with a run going ends it.
        running.form.setEditorText(fixture(QStringLiteral("loop.htm")));
        running.form.Image3_Click();
        QTRY_VERIFY_WITH_TIMEOUT(running.marks()->runner()->enginePid() > 0, runTimeoutMs);
    }
    QTRY_COMPARE(descendants(), before);
    QCOMPARE(QDir::tempPath(), m_temporary.path());
    QCOMPARE(QDir(m_temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// With VANTREL_RUN_CHECK at 0, Test starts no run. processEvents gives a queued start its chance
// to happen before the check.
void TestRunMarks::turnedOff()
{
    qputenv("VANTREL_RUN_CHECK", "0");
    RunningForm running;
    running.form.setEditorText(fixture(QStringLiteral("reference.htm")));
    running.form.Image3_Click();
    QCoreApplication::processEvents();
    QVERIFY(!running.marks()->runner()->isRunning());
    QVERIFY(running.marks()->marks().isEmpty());
    // Test itself went on as ever.
    QCOMPARE(running.folder.read(QStringLiteral("test.htm")),
             vantrel::testPageBytes(running.form.editorText()));
}

// Forty rounds, alternating Image5_Click and putting other text in. Each must leave no marks
// behind after a run left at least one per line.
void TestRunMarks::clearedWhileMarked()
{
    // The document tells of a Clear, or a snippet put in, while it is still
    // resetting its cursors: a mark's cursor freed then was written to after.
    RunningForm running([]() -> vantrel::PageRunner* { return new InstantRunner; });
    QVERIFY(running.loaded);
    for (int round = 0; round < 40; ++round) {
        running.form.setEditorText(QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"));
        QVERIFY(running.testAndWait());
        QVERIFY(running.marks()->marks().size() >= 8);
        if (round % 2)
            running.form.Image5_Click();
        else
            running.form.setEditorText(QStringLiteral("x"));
        QVERIFY(running.marks()->marks().isEmpty());
    }
}

void TestRunMarks::editsKeepTheMarksOfUntouchedLines_data()
{
    // Lines and columns are 0-based, as select takes them.
    QTest::addColumn<QList<int>>("selection"); // from line, column; to line, column
    QTest::addColumn<QString>("typed");        // empty: Del
    QTest::addColumn<QStringList>("kept");
    // Every line starts with a mark on its word.
    const QString alpha = QStringLiteral("alpha: alpha");
    const QString beta = QStringLiteral("beta: beta");
    const QString gamma = QStringLiteral("gamma: gamma");
    const QString delta = QStringLiteral("delta: delta");
    // Deleting "beta\n" whole leaves gamma's line unchanged on its new row, so its mark is kept.
    QTest::newRow("whole line above, from its start to the next line's start")
        << QList<int>{1, 0, 2, 0} << QString() << QStringList{alpha, gamma, delta};
    QTest::newRow("two whole lines above")
        << QList<int>{0, 0, 2, 0} << QString() << QStringList{gamma, delta};
    // Deleting from the end of alpha to the end of beta removes "\nbeta"; alpha's text is
    // unchanged and is kept.
    QTest::newRow("a line with the break before it")
        << QList<int>{0, 5, 1, 4} << QString() << QStringList{alpha, gamma, delta};
    QTest::newRow("the last line with the break before it")
        << QList<int>{2, 5, 3, 5} << QString() << QStringList{alpha, beta, gamma};
    QTest::newRow("a new line typed at the start of a marked line")
        << QList<int>{2, 0, 2, 0} << QStringLiteral("\n") << QStringList{alpha, beta, gamma, delta};
    QTest::newRow("typed at the start of a marked line: its text changed")
        << QList<int>{2, 0, 2, 0} << QStringLiteral("x") << QStringList{alpha, beta, delta};
    QTest::newRow("a whole line replaced by typing: the next line changed")
        << QList<int>{1, 0, 2, 0} << QStringLiteral("x") << QStringList{alpha, delta};
    // Deleting the break between beta and gamma makes one line "betagamma", so both marks go.
    QTest::newRow("two lines joined: both changed")
        << QList<int>{1, 4, 2, 0} << QString() << QStringList{alpha, delta};
}

void TestRunMarks::editsKeepTheMarksOfUntouchedLines()
{
    QFETCH(QList<int>, selection);
    QFETCH(QString, typed);
    QFETCH(QStringList, kept);
    // Edited with the marks shown, and while the run that makes them goes.
    for (const bool whileRunning : {false, true}) {
        RunningForm running([]() -> vantrel::PageRunner* { return new HeldRunner; });
        QVERIFY(running.loaded);
        QPlainTextEdit* editor = running.editor();
        running.form.setEditorText(QStringLiteral("alpha\nbeta\ngamma\ndelta"));
        // The factory above makes only HeldRunner, so the cast holds.
        auto* runner = static_cast<HeldRunner*>(running.marks()->runner());
        int shown = 0;
        connect(running.marks(), &RunMarks::shown, this, [&] { ++shown; });
        running.form.Image3_Click();
        QCoreApplication::processEvents(); // the run starts once Test is done
        if (!whileRunning) {
            runner->finish();
            QTRY_COMPARE(shown, 1);
            QCOMPARE(running.marks()->marks().size(), 4);
        }
        editor->setFocus();
        select(editor, selection[0], selection[1], selection[2], selection[3]);
        if (typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else if (typed == QLatin1String("\n"))
            QTest::keyClick(editor, Qt::Key_Return);
        else
            QTest::keyClicks(editor, typed);
        if (whileRunning) {
            runner->finish();
            QTRY_COMPARE(shown, 1);
        }
        QCOMPARE(markedLines(running.marks()), kept);
        // One extra selection for each kept mark, no more.
        QCOMPARE(editor->extraSelections().size(), kept.size());
    }
}

// The watch's page text uses bare "\n" line ends, as the run check reads it. The marks arrive
// after found through the event loop, hence the QTRY.
void TestRunMarks::watchedMarksComeAndGo()
{
    HeldWatch* watch = nullptr;
    RunningForm running([] { return new InstantRunner; });
    running.services.pageWatch = [&] { return watch = new HeldWatch; };
    running.form.setEditorText(QStringLiteral("one();\ntwo();\nthree();"));
    QAction* action = testWatchAction(running.form);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    action->trigger();
    QVERIFY(watch);
    QCOMPARE(watch->pages.size(), 1);
    // The page as Test writes it, read back as the run check reads it.
    QCOMPARE(running.folder.read(QStringLiteral("test.htm")),
             vantrel::testPageBytes(running.form.editorText()));
    QVERIFY(watch->pages.front().second.startsWith(QLatin1String("one();\ntwo();\n")));

    // Marks come while the window is open, for what the user does there.
    emit watch->found(errorAt(2, 1, QStringLiteral("ReferenceError: two is not defined")));
    QTRY_COMPARE(markedLines(running.marks()), QStringList{QStringLiteral("two();: two")});
    // An edit above moves the lines; a finding after it still lands on its own.
    QTextCursor cursor(running.editor()->document());
    cursor.insertText(QStringLiteral("zero();\n"));
    emit watch->found(errorAt(3, 1, QStringLiteral("ReferenceError: three is not defined")));
    QTRY_COMPARE(markedLines(running.marks()),
                 (QStringList{QStringLiteral("two();: two"), QStringLiteral("three();: three")}));
    QVERIFY(running.editor()->accessibleDescription().contains(QLatin1String("2 errors")));

    // Again: the same window loads the page anew, and the last marks go.
    action->trigger();
    QCOMPARE(watch->pages.size(), 2);
    QVERIFY(running.marks()->marks().isEmpty());
    emit watch->found(errorAt(1, 1, QStringLiteral("ReferenceError: zero is not defined")));
    QTRY_COMPARE(markedLines(running.marks()), QStringList{QStringLiteral("zero();: zero")});
    // Closed, the window's last marks stay, and a finding of a run that ended says nothing.
    emit watch->ended(QStringLiteral("the window was closed"));
    QCOMPARE(markedLines(running.marks()), QStringList{QStringLiteral("zero();: zero")});
    QVERIFY(running.marks()->unplaced().isEmpty());
    emit watch->found(errorAt(2, 1, QStringLiteral("late")));
    // A finding after ended is ignored. Twice burstMs leaves time for any delayed handling before
    // the count is checked.
    QTest::qWait(2 * RunMarks::burstMs);
    QCOMPARE(running.marks()->marks().size(), 1);
}

// Needs both the engine and a display for the watched window. Console lines coming in serve as the
// sign that the page has loaded.
void TestRunMarks::watchedClickMarked()
{
    REQUIRE_ENGINE();
    SKIP_WITHOUT_HELPER(!m_display.open(), "no screen and no Xvfb here");
    const int before = descendants();
    {
        RunningForm running([] { return new InstantRunner; });
        running.form.setEditorText(fixture(QStringLiteral("click.htm")));
        testWatchAction(running.form)->trigger();
        vantrel::PageWatch* watch = running.marks()->watch();
        QVERIFY(watch);
        QTRY_VERIFY_WITH_TIMEOUT(!watch->consoleLines().isEmpty(), runTimeoutMs);
        QVERIFY(running.marks()->marks().isEmpty());
        // The user's click in the window.
        for (const char* type : {"mousePressed", "mouseReleased"})
            watch->engine()->send(QStringLiteral("Input.dispatchMouseEvent"),
                                  {{QStringLiteral("type"), QLatin1String(type)},
                                   {QStringLiteral("x"), 50},
                                   {QStringLiteral("y"), 50},
                                   {QStringLiteral("button"), QStringLiteral("left")},
                                   {QStringLiteral("clickCount"), 1}},
                                  watch->session());
        QTRY_COMPARE_WITH_TIMEOUT(
            markedLines(running.marks()),
            QStringList{QStringLiteral("  missingOnClick();: missingOnClick")}, runTimeoutMs);
        QVERIFY(watch->isWatching());
    }
    // Exit closes the window, and leaves nothing.
    QTRY_COMPARE(descendants(), before);
    QCOMPARE(QDir(m_temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestRunMarks::watchWithoutEngineSaysSo_data()
{
    // Empty for no path, "none" for a factory that gives null, a missing path, or "held, failing"
    // for a HeldWatch that cannot start.
    QTest::addColumn<QString>("engine"); ///< what the services make
    QTest::addColumn<QString>("said");
    const QString notInstalled = QStringLiteral("Chromium, which is not installed here");
    QTest::newRow("no engine") << QString() << notInstalled;
    QTest::newRow("none made") << QStringLiteral("none") << notInstalled;
    // Found at the start, gone by the first use.
    QTest::newRow("engine gone") << QStringLiteral("/nonexistent/chromium") << notInstalled;
    QTest::newRow("engine cannot start")
        << QStringLiteral("held, failing")
        << QStringLiteral("Test and Watch could not go on: /held engine could not be started: "
                          "Permission denied.");
}

void TestRunMarks::watchWithoutEngineSaysSo()
{
    QFETCH(QString, engine);
    QFETCH(QString, said);
    RunningForm running([] { return new InstantRunner; });
    // Only "none" gives null. The other engines are either plain PageWatch objects made from the
    // path, or a HeldWatch with a failure.
    running.services.pageWatch = [engine]() -> vantrel::PageWatch* {
        if (engine == QLatin1String("none"))
            return nullptr;
        if (engine == QLatin1String("held, failing"))
            return new HeldWatch(
                QStringLiteral("/held engine could not be started: Permission denied"));
        return new vantrel::PageWatch(engine);
    };
    running.form.setEditorText(QStringLiteral("one();"));
    // Each time: a watch made once keeps failing, and none made is asked for again.
    for (int time = 1; time <= 2; ++time) {
        testWatchAction(running.form)->trigger();
        QTRY_COMPARE(running.services.notices.size(), time);
        QCOMPARE(running.services.notices.last().title, QStringLiteral("Test and Watch"));
        QVERIFY2(running.services.notices.last().text.contains(said),
                 qPrintable(running.services.notices.last().text));
        QVERIFY(running.marks()->marks().isEmpty());
    }
}

// F8 goes to the next mark and Shift+F8 to the previous one; each press returns the description
// that follows it. With no run yet, F8 says there are no marks.
void TestRunMarks::marksReachedByKey()
{
    RunningForm running([] { return new InstantRunner; });
    QPlainTextEdit* editor = running.editor();
    const auto press = [&](QKeySequence keys) {
        QTest::keySequence(&running.form, keys);
        return marksDescription(editor);
    };
    running.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&running.form));
    running.form.setEditorText(QStringLiteral("one();"));
    QCOMPARE(press(QKeySequence(Qt::Key_F8)), QStringLiteral("No marks in the text"));
    running.form.setEditorText(QStringLiteral("one();\ntwo();\nthree();"));
    QVERIFY(running.testAndWait()); // a mark at the start of each line
    editor->moveCursor(QTextCursor::Start);
    QVERIFY(press(QKeySequence(Qt::Key_F8))
                .startsWith(QLatin1String("Line 2, column 1: Error: here (line 2, column 1)")));
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("two"));
    QVERIFY(press(QKeySequence(Qt::Key_F8)).startsWith(QLatin1String("Line 3, column 1: ")));
    // Wrapping at both ends.
    QVERIFY(press(QKeySequence(Qt::Key_F8)).startsWith(QLatin1String("Line 1, column 1: ")));
    QVERIFY(press(QKeySequence(Qt::SHIFT | Qt::Key_F8)).startsWith(QLatin1String("Line 3, ")));
    QVERIFY(press(QKeySequence(Qt::SHIFT | Qt::Key_F8)).startsWith(QLatin1String("Line 2, ")));
    QVERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QLatin1String("Line 2, column 1")));
    // Moving on drops the words of the place left behind.
    editor->moveCursor(QTextCursor::End);
    // Once the cursor leaves the mark, the description drops the "Line …" words and keeps the
    // run's summary.
    QVERIFY(!marksDescription(editor).startsWith(QLatin1String("Line ")));
    QVERIFY2(editor->accessibleDescription().contains(QLatin1String("Run check: 4 errors")),
             qPrintable(editor->accessibleDescription()));
    // Nothing of it entered the text.
    QCOMPARE(running.form.editorText(), QStringLiteral("one();\r\ntwo();\r\nthree();"));
}

void TestRunMarks::goToLine_data()
{
    // An empty optional stands for a cancelled prompt.
    QTest::addColumn<std::optional<QString>>("typed");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("notice");
    // A line alone puts the cursor at its column 1.
    QTest::newRow("a line") << std::optional<QString>(QStringLiteral("3")) << 3 << 1 << QString();
    QTest::newRow("a line and column")
        << std::optional<QString>(QStringLiteral("2:4")) << 2 << 4 << QString();
    QTest::newRow("no such line") << std::optional<QString>(QStringLiteral("9")) << 1 << 3
                                  << QStringLiteral("The text has 3 lines: there is no line 9.");
    QTest::newRow("cancelled") << std::optional<QString>() << 1 << 3 << QString();
}

void TestRunMarks::goToLine()
{
    QFETCH(std::optional<QString>, typed);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, notice);
    RunningForm running([] { return new InstantRunner; });
    running.form.setEditorText(QStringLiteral("one();\ntwo();\nthree();"));
    QTextCursor start(running.editor()->document());
    start.setPosition(2);
    running.editor()->setTextCursor(start);
    running.services.typed = typed;
    running.form.findChild<QAction*>(QStringLiteral("mnuGoToLine"))->trigger();
    QCOMPARE(running.services.prompts.size(), 1);
    // The prompt says where the cursor is.
    QVERIFY(running.services.prompts.front().text.contains(QLatin1String("1:3")));
    const QTextCursor cursor = running.editor()->textCursor();
    QCOMPARE(cursor.blockNumber() + 1, line);
    QCOMPARE(cursor.positionInBlock() + 1, column);
    QCOMPARE(running.services.notices.size(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty())
        QCOMPARE(running.services.notices.front().text, notice);
}

namespace {

} // namespace

// Backgrounds from white to black, each in the editor's Base colour.
void TestRunMarks::marksStandOut_data()
{
    QTest::addColumn<QColor>("background");
    QTest::newRow("white") << QColor(Qt::white);
    QTest::newRow("light grey") << QColor(0xf0, 0xf0, 0xf0);
    QTest::newRow("Breeze Dark") << QColor(0x23, 0x26, 0x29);
    QTest::newRow("near black") << QColor(0x1e, 0x1e, 0x1e);
    QTest::newRow("black") << QColor(Qt::black);
    QTest::newRow("dark grey") << QColor(0x3c, 0x3c, 0x3c);
}

void TestRunMarks::marksStandOut()
{
    QFETCH(QColor, background);
    RunningForm running([] { return new InstantRunner; });
    QPalette palette = running.editor()->palette();
    palette.setColor(QPalette::Base, background);
    // Text is white on a background with a lightness below 0.5, and black otherwise.
    palette.setColor(QPalette::Text, background.lightnessF() < 0.5 ? Qt::white : Qt::black);
    running.editor()->setPalette(palette);
    running.form.setEditorText(QStringLiteral("one();"));
    QVERIFY(running.testAndWait());
    // The colours the marks are drawn in, and every other kind's.
    QList<QColor> drawn;
    // The underline colours actually drawn, plus the colour of each mark kind, even those not
    // drawn now. Each must reach 3 to 1 against the background.
    for (const QTextEdit::ExtraSelection& mark : vantrel::editorMarks(running.editor()))
        drawn += mark.format.underlineColor();
    QVERIFY(!drawn.isEmpty());
    for (const auto which : {vantrel::MarkColour::SyntaxError, vantrel::MarkColour::RunError,
                             vantrel::MarkColour::RunWarning})
        drawn += vantrel::markColour(running.editor(), which);
    for (const QColor& colour : std::as_const(drawn))
        QVERIFY2(contrast(colour, background) >= 3.0,
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(colour.name(), background.name())
                                .arg(contrast(colour, background), 0, 'f', 2)));
}

QTEST_MAIN(TestRunMarks)
#include "tst_runmarks.moc"
