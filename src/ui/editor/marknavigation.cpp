/*
 * Implements goToMark. It gathers the marks that select text, sorts them by start, and takes the
 * first that starts after the cursor's start, or the last that starts before it, wrapping to the
 * other end. It selects that mark and tells its place and message both by a tool tip at the caret
 * and through the editor's accessible description, which is cleared at the next cursor move.
 */
#include "ui/editor/marknavigation.h"

#include "ui/editor/editormarks.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolTip>

#include <algorithm>

namespace vantrel {

namespace {

/// Long enough to read; a key or a click hides it before.
constexpr int shownMs = 60000;
/// Sorts before the kinds of marks, so that its words come first.
const QString cursorKind = QStringLiteral("!cursor");

} // namespace

QString goToMark(QPlainTextEdit* editor, bool forward)
{
    QList<QTextEdit::ExtraSelection> marks;
    for (const QTextEdit::ExtraSelection& mark : editorMarks(editor)) {
        if (mark.cursor.hasSelection())
            marks.append(mark);
    }
    QString told;
    if (marks.isEmpty()) {
        told = QStringLiteral("No marks in the text");
    } else {
        // Stable, so marks that share a start keep their order. The comparisons below are strict,
        // so such marks are reached as one: forward at the first of them, backward at the last.
        std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) {
            return a.cursor.selectionStart() < b.cursor.selectionStart();
        });
        const int at = editor->textCursor().selectionStart();
        const QTextEdit::ExtraSelection* next = nullptr;
        if (forward) {
            const auto it = std::find_if(marks.cbegin(), marks.cend(), [at](const auto& mark) {
                return mark.cursor.selectionStart() > at;
            });
            // With no mark after the cursor, it wraps to the first; for example, a cursor past
            // every mark goes to the first one.
            next = it != marks.cend() ? &*it : &marks.first();
        } else {
            const auto it = std::find_if(marks.crbegin(), marks.crend(), [at](const auto& mark) {
                return mark.cursor.selectionStart() < at;
            });
            next = it != marks.crend() ? &*it : &marks.last();
        }
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(next->cursor.selectionStart());
        cursor.setPosition(next->cursor.selectionEnd(), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        const QTextBlock block = cursor.document()->findBlock(cursor.selectionStart());
        // The place is 1-based, and the message is the mark's tool tip.
        told = QStringLiteral("Line %1, column %2: %3")
                   .arg(block.blockNumber() + 1)
                   .arg(cursor.selectionStart() - block.position() + 1)
                   .arg(next->format.toolTip());
    }
    // First in the description, where a screen reader starts; gone as the
    // cursor moves on.
    setEditorMarks(editor, cursorKind, {}, told);
    // Connected after setTextCursor, so that move is not caught; the first later move clears this
    // kind's description, and the single-shot connection then goes.
    QObject::connect(
        editor, &QPlainTextEdit::cursorPositionChanged, editor,
        [editor] { setEditorMarks(editor, cursorKind, {}, {}); }, Qt::SingleShotConnection);
    const QRect caret = editor->cursorRect();
    // Shown just below the caret; the text is escaped and kept on its lines by white-space:pre, so
    // the message shows exactly as written.
    QToolTip::showText(editor->viewport()->mapToGlobal(caret.bottomLeft()),
                       QStringLiteral("<p style=\"white-space:pre\">") + told.toHtmlEscaped() +
                           QStringLiteral("</p>"),
                       editor->viewport(), {}, shownMs);
    return told;
}

} // namespace vantrel
