/*
 * Drives the editor's go-to-mark and go-to-line moves, each by a menu action or a keystroke chosen
 * from bits of the argument, then makes the same move on the model so later checks can compare the
 * two. goToMark reads the editor's script marks before the move and hands them to the model;
 * goToLine builds the text the line prompt is given to type and hands the model that same text.
 */
#include "tables.h"
#include "ui/editor/scriptmarks.h"
#include "walker.h"

#include <QPlainTextEdit>
#include <QTest>

namespace walk {

void Walker::goToMark(quint32 arg, bool forward)
{
    if (!ensureActive())
        return;
    QPlainTextEdit* editor = m_form->editor();
    // The walk cannot tell where a script is wrong: the script marks are
    // taken as the program shows them; the run check's are the model's own.
    QList<Model::Spot> scriptMarks;
    // Only marks whose cursor holds a selection count; each becomes a spot of its selection's
    // start, end and text.
    if (const auto* marks = editor->findChild<vantrel::ScriptMarks*>()) {
        for (const vantrel::ScriptMarks::Mark& mark : marks->marks()) {
            if (mark.cursor.hasSelection())
                scriptMarks.append(
                    {mark.cursor.selectionStart(), mark.cursor.selectionEnd(), mark.text});
        }
    }
    // The low bit picks the way: odd triggers the menu entry, even presses F8, with Shift to go
    // backward.
    if (arg % 2)
        trigger(forward ? "mnuNextMark" : "mnuPreviousMark");
    else
        QTest::keyClick(editor, Qt::Key_F8, forward ? Qt::NoModifier : Qt::ShiftModifier);
    m_model.goToMark(forward, scriptMarks);
    if (!scriptMarks.isEmpty() && !m_model.runMarks.isEmpty())
        m_reached.insert(QStringLiteral("F8 among script and run marks"));
    // Told first, where a screen reader starts.
    const QString description = editor->accessibleDescription();
    const QString& told = m_model.markTold;
    // Passes when the description is what the model told, alone or followed by "; " and more.
    expect(description == told || description.startsWith(told + QStringLiteral("; ")),
           QStringLiteral("mark told"),
           QStringLiteral("the editor's description is \"%1\", the model says it starts with "
                          "\"%2\"")
               .arg(quoted(description), quoted(told)));
}

void Walker::goToLine(quint32 arg)
{
    const tables::LineAnswer& answer = tables::lineAnswers[arg % tables::lineAnswers.size()];
    std::optional<QString> typed;
    if (answer.typed) {
        typed = QString::fromUtf16(answer.typed);
    } else if (answer.fromEnd != 0) {
        const QString& doc = m_model.doc;
        const int lines = int(doc.count(QChar::ParagraphSeparator)) + 1;
        const int line = lines - 1 - answer.fromEnd;
        typed = QString::number(line);
        if (answer.pastEnd > 0) {
            const int lastLength = int(doc.size() - doc.lastIndexOf(QChar::ParagraphSeparator) - 1);
            typed = *typed + u':' + QString::number(lastLength + answer.pastEnd);
        }
    }
    m_services.typed = typed;
    // Bit 8 picks the way: set triggers the menu entry, clear presses Ctrl+G; the typed text was
    // stored just before, so it is in place when either way runs.
    if ((arg >> 8) % 2) {
        trigger("mnuGoToLine");
    } else {
        if (!ensureActive())
            return;
        QTest::keyClick(m_form->editor(), Qt::Key_G, Qt::ControlModifier);
    }
    m_model.goToLine(typed);
}

} // namespace walk
