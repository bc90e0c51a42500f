#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>

class QPlainTextEdit;

namespace vantrel {

/// @brief Sets one kind of marks ("syntax", "run") among the editor's extra
/// selections, keeping the other kinds' as they are; likewise its part of the
/// editor's accessible description, which is the editor's own while no kind
/// has one.
void setEditorMarks(QPlainTextEdit* editor, const QString& kind,
                    const QList<QTextEdit::ExtraSelection>& selections, const QString& description);

/// @brief The kinds of underline the marks draw.
enum class MarkColour
{
    SyntaxError,
    RunError,
    RunWarning,
};

/// @brief An underline's colour on the editor's background, light or dark:
/// at least 3:1 against it either way.
QColor markColour(const QPlainTextEdit* editor, MarkColour which);

/// @brief Every kind's marks, as the editor shows them; each one's format
/// carries its message as its tool tip.
QList<QTextEdit::ExtraSelection> editorMarks(const QPlainTextEdit* editor);

/// @brief Whether point (in the editor's viewport) is on the characters that
/// mark selects: the nearest text position would also catch every point right
/// of a mark at a line's end, and below it.
bool markContains(const QPlainTextEdit* editor, const QTextCursor& mark, QPoint point);

} // namespace vantrel
