/*
 * Drives the problems list and the line-number gutter the ways a user reaches them, and checks
 * both against the model. The open, go, copy, close and line-number steps pick a way from bits of
 * the argument, act on the windows, then tell the model the same; shownProblems opens the list
 * when the model says it is shut. settledProblems waits until problemsDifference finds the list's
 * rows, places and summary equal to what the model builds from its own marks and the editor's
 * script marks, and the go and copy steps work on those settled rows. checkProblems and
 * checkLineNumbers compare the windows with the model's state.
 */
#include "tables.h"
#include "ui/editor/frmproblems.h"
#include "ui/editor/linenumbers.h"
#include "ui/editor/runmarks.h"
#include "ui/editor/scriptmarks.h"
#include "ui/editor/snippeteditor.h"
#include "walker.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

// The problems list and the line-number gutter, as the user reaches them.

namespace walk {

namespace {

QString placeText(const Model::ProblemRow& row)
{
    return row.line > 0 ? QStringLiteral("%1:%2").arg(row.line).arg(row.column) : QString();
}

QTreeWidget* problemList(const vantrel::frmProblems* window)
{
    return window->findChild<QTreeWidget*>(QStringLiteral("lstProblems"));
}

} // namespace

vantrel::frmProblems* Walker::problemsWindow() const
{
    return m_form->findChild<vantrel::frmProblems*>(QStringLiteral("frmProblems"));
}

// Script marks are read from the editor with a selection as in goToMark, but each spot carries the
// mark's message; the model then builds the whole row list.
QList<Model::ProblemRow> Walker::expectedProblems() const
{
    // The script marks are taken as the program shows them, as F8 takes them.
    QList<Model::Spot> scriptMarks;
    if (const auto* marks = m_form->editor()->findChild<vantrel::ScriptMarks*>()) {
        for (const vantrel::ScriptMarks::Mark& mark : marks->marks()) {
            if (mark.cursor.hasSelection())
                scriptMarks.append(
                    {mark.cursor.selectionStart(), mark.cursor.selectionEnd(), mark.message});
        }
    }
    return m_model.problemRows(scriptMarks);
}

// Returns an empty string when the shown list matches the model, else the first difference in
// words; rows receives the expected rows whenever a window exists.
QString Walker::problemsDifference(QList<Model::ProblemRow>* rows) const
{
    const vantrel::frmProblems* window = problemsWindow();
    if (!window)
        return QStringLiteral("there is no problems list");
    *rows = expectedProblems();
    const QTreeWidget* list = problemList(window);
    // Rows are compared up to the shorter of the two lists, so a count mismatch is reported only
    // after every shared row matched.
    for (int i = 0; i < std::min<int>(list->topLevelItemCount(), int(rows->size())); ++i) {
        const Model::ProblemRow& row = rows->at(i);
        const QStringList wanted = {row.kind, row.source, placeText(row), row.message};
        QStringList shown;
        for (int column = 0; column < 4; ++column)
            shown += list->topLevelItem(i)->text(column);
        if (shown != wanted)
            return QStringLiteral("row %1 is \"%2\", the model says \"%3\"")
                .arg(i + 1)
                .arg(quoted(shown.join(QStringLiteral(" | "))),
                     quoted(wanted.join(QStringLiteral(" | "))));
        // Where Enter goes: a line that only moved along shows the same place.
        const vantrel::frmProblems::Problem& held = window->problems().value(i);
        if (held.start != row.start || held.end != row.end)
            return QStringLiteral("row %1 goes to %2..%3, the model says %4..%5")
                .arg(i + 1)
                .arg(held.start)
                .arg(held.end)
                .arg(row.start)
                .arg(row.end);
    }
    if (list->topLevelItemCount() != rows->size())
        return QStringLiteral("%1 rows, the model says %2")
            .arg(list->topLevelItemCount())
            .arg(rows->size());
    const QString label = window->findChild<QLabel*>(QStringLiteral("lblProblems"))->text();
    const QString summary = Model::problemsSummary(*rows);
    if (label != summary)
        return QStringLiteral("the summary is \"%1\", the model says \"%2\"")
            .arg(quoted(label), quoted(summary));
    return {};
}

// Polls problemsDifference for up to 3000 ms; the lambda keeps the last difference, which fail
// reports on timeout, and the rows of the last attempt are returned either way.
QList<Model::ProblemRow> Walker::settledProblems()
{
    // The list follows the marks within a moment of each change.
    QList<Model::ProblemRow> rows;
    QString difference;
    if (!QTest::qWaitFor([&] { return (difference = problemsDifference(&rows)).isEmpty(); }, 3000))
        fail(QStringLiteral("problems list"), difference);
    return rows;
}

// Keys sent to the list need its window active: asks for that and waits up to 2000 ms, failing and
// returning false if it never comes.
bool Walker::activateProblems()
{
    vantrel::frmProblems* window = problemsWindow();
    window->activateWindow();
    if (QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000))
        return true;
    fail(QStringLiteral("problems list inactive"),
         QStringLiteral("the problems list did not become active for keys"));
    return false;
}

// Three ways: 0 presses Ctrl+Shift+M in the editor, 1 triggers the menu entry, any other uses the
// editor's context menu.
void Walker::problemsOpen(quint32 arg)
{
    switch (arg % tables::problemOpens.size()) {
    case 0:
        if (!ensureActive())
            return;
        QTest::keyClick(m_form->editor(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        break;
    case 1:
        trigger("mnuProblems");
        break;
    default:
        if (!contextMenuEntry(QStringLiteral("problems"))) {
            fail(QStringLiteral("context menu"),
                 QStringLiteral("the editor's menu has no Problems, or it is greyed"));
            return;
        }
        break;
    }
    // Marked open before shownProblems, so that call only waits for the window and does not
    // trigger the menu a second time.
    m_model.problemsOpen = true;
    shownProblems();
}

// Opens the list through the menu when the model says it is shut, then waits for the window to be
// exposed; returns null, after a failure, when it never shows.
vantrel::frmProblems* Walker::shownProblems()
{
    if (!m_model.problemsOpen) {
        trigger("mnuProblems");
        m_model.problemsOpen = true;
    }
    vantrel::frmProblems* window = problemsWindow();
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        fail(QStringLiteral("problems list"), QStringLiteral("the problems list never showed"));
        return nullptr;
    }
    return window;
}

void Walker::problemsGo(quint32 arg)
{
    vantrel::frmProblems* window = shownProblems();
    if (!window)
        return;
    const QList<Model::ProblemRow> rows = settledProblems();
    // With no rows, or after settledProblems recorded a failure, there is nothing to go to and the
    // step counts as skipped.
    if (rows.isEmpty() || m_failure) {
        m_skipped = true;
        return;
    }
    // The low byte picks the row modulo the count: arg 0x0105 with 3 rows gives 5 % 3, row 2; bits
    // 8 and up pick Return, keypad Enter or the mouse.
    const int row = int(arg % 256 % rows.size());
    QTreeWidget* list = problemList(window);
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setCurrentItem(item);
    switch ((arg >> 8) % tables::problemJumps.size()) {
    case 0:
        QTest::keyClick(list, Qt::Key_Return);
        break;
    case 1:
        QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
        break;
    default:
        // As the window system gives it: a click, then a press that is a double-click.
        list->scrollToItem(item);
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        break;
    }
    m_model.goToProblem(rows[row]);
    // A row with no text range but a line is a console line, which the model places by line and
    // column.
    if (rows[row].start < 0 && rows[row].line > 0)
        m_reached.insert(QStringLiteral("jump to a console line"));
}

// Selects the chosen rows in the active list and sends the platform's Copy keys; the model builds
// the expected clipboard from the same rows in list order.
void Walker::problemsCopy(quint32 arg)
{
    vantrel::frmProblems* window = shownProblems();
    if (!window || !activateProblems())
        return;
    const QList<Model::ProblemRow> rows = settledProblems();
    if (rows.isEmpty() || m_failure) {
        m_skipped = true;
        return;
    }
    // Nothing runs the event loop from here to the copy: no refresh comes between.
    QTreeWidget* list = problemList(window);
    const int first = int(arg % 256 % rows.size());
    // Bits 8 to 23 add rows: row i joins when bit i % 16 is set, so rows from 16 on repeat the
    // pattern of rows 0 to 15. Bits 0b101 with 4 rows and first 1 choose rows 0, 1 and 2.
    const quint32 bits = (arg >> 8) & 0xffff;
    // The Copy keys go to the list, so it takes focus before the selection is set.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(first));
    QList<Model::ProblemRow> chosen;
    for (int i = 0; i < rows.size(); ++i) {
        const bool wanted = i == first || (bits >> (i % 16)) & 1;
        list->topLevelItem(i)->setSelected(wanted);
        if (wanted)
            chosen.append(rows[i]);
    }
    QTest::keySequence(list, QKeySequence::Copy);
    m_model.copyProblems(chosen);
}

// Skips when the model says the list is shut or no window exists; way 0 presses Escape in the
// activated list, any other closes the window directly.
void Walker::problemsClose(quint32 arg)
{
    vantrel::frmProblems* window = problemsWindow();
    if (!m_model.problemsOpen || !window) {
        m_skipped = true;
        return;
    }
    if (arg % tables::problemCloses.size() == 0) {
        if (!activateProblems())
            return;
        QTest::keyClick(problemList(window), Qt::Key_Escape);
    } else {
        window->close();
    }
    m_model.problemsOpen = false;
}

// The same three ways as opening the list: Ctrl+Shift+L, the menu entry or the editor's context
// menu; the model then flips its flag and writes its settings file.
void Walker::lineNumbers(quint32 arg)
{
    switch (arg % tables::lineNumberWays.size()) {
    case 0:
        if (!ensureActive())
            return;
        QTest::keyClick(m_form->editor(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        break;
    case 1:
        trigger("mnuLineNumbers");
        break;
    default:
        if (!contextMenuEntry(QStringLiteral("line numbers"))) {
            fail(QStringLiteral("context menu"),
                 QStringLiteral("the editor's menu has no Line Numbers, or it is greyed"));
            return;
        }
        break;
    }
    m_model.toggleLineNumbers();
}

// At most one problems window may exist and its visibility must match the model; when shown, the
// rows must settle, and a settled comparison counts as a check.
void Walker::checkProblems()
{
    const Model& m = m_model;
    const vantrel::frmProblems* window = problemsWindow();
    const bool shown = window && window->isVisible();
    expect(shown == m.problemsOpen && m_form->findChildren<vantrel::frmProblems*>().size() <= 1,
           QStringLiteral("problems list"),
           QStringLiteral("%1 problems lists, one shown: %2; the model says shown: %3")
               .arg(m_form->findChildren<vantrel::frmProblems*>().size())
               .arg(shown)
               .arg(m.problemsOpen));
    if (shown && m.problemsOpen) {
        const QList<Model::ProblemRow> rows = settledProblems();
        ++m_checks;
        if (std::any_of(rows.cbegin(), rows.cend(), [](const Model::ProblemRow& row) {
                return row.kind == QLatin1String("console");
            }))
            m_reached.insert(QStringLiteral("console line in the problems list"));
    }

    // The watched page's console lines, kept whether the list shows them or not.
    const auto* marks = m_form->editor()->findChild<vantrel::RunMarks*>();
    // With no run marks the kept list is empty, so the model must then hold no console lines.
    const QList<vantrel::PageFinding> kept =
        marks ? marks->consoleLines() : QList<vantrel::PageFinding>();
    QString difference;
    // Compared pairwise until the first difference; a count difference is reported only when every
    // shared line matched.
    for (qsizetype i = 0; difference.isEmpty() && i < std::min(kept.size(), m.consoleLines.size());
         ++i) {
        const vantrel::PageFinding& line = kept[i];
        const Model::ConsoleLine& wanted = m.consoleLines[i];
        if (line.line != wanted.line || line.column != wanted.column ||
            vantrel::findingMessage(line) != wanted.message)
            difference = QStringLiteral("console line %1 is %2:%3 \"%4\", the model says %5:%6 "
                                        "\"%7\"")
                             .arg(i + 1)
                             .arg(line.line)
                             .arg(line.column)
                             .arg(quoted(vantrel::findingMessage(line)))
                             .arg(wanted.line)
                             .arg(wanted.column)
                             .arg(quoted(wanted.message));
    }
    if (difference.isEmpty() && kept.size() != m.consoleLines.size())
        difference = QStringLiteral("%1 console lines kept, the model says %2")
                         .arg(kept.size())
                         .arg(m.consoleLines.size());
    expect(difference.isEmpty(), QStringLiteral("console lines"), difference);
}

void Walker::checkLineNumbers()
{
    const Model& m = m_model;
    auto* editor = static_cast<vantrel::SnippetEditor*>(m_form->editor());
    const QWidget* gutter = editor->lineNumberGutter();
    const int textLeft = editor->viewport()->x();
    // Shown: a gutter of some width left of the text; hidden: none, the text at the frame.
    const bool laidOut = m.lineNumbers ? gutter && !gutter->isHidden() && gutter->width() > 0 &&
                                             textLeft >= gutter->width()
                                       : !gutter && textLeft == editor->frameWidth();
    const auto* action = m_form->findChild<QAction*>(QStringLiteral("mnuLineNumbers"));
    expect(editor->lineNumbersShown() == m.lineNumbers && laidOut &&
               action->isChecked() == m.lineNumbers,
           QStringLiteral("line numbers"),
           QStringLiteral("shown %1 (gutter %2 wide, text from %3), checked %4; the model says %5")
               .arg(editor->lineNumbersShown())
               .arg(gutter ? gutter->width() : 0)
               .arg(textLeft)
               .arg(action->isChecked())
               .arg(m.lineNumbers));
    // The toggle must leave the main window its starting size; the size is not compared while the
    // model says the window is minimized.
    if (!m.minimized)
        expect(m_form->size() == m_formSize, QStringLiteral("main window size"),
               QStringLiteral("the main window is %1x%2, it started %3x%4")
                   .arg(m_form->width())
                   .arg(m_form->height())
                   .arg(m_formSize.width())
                   .arg(m_formSize.height()));
}

} // namespace walk
