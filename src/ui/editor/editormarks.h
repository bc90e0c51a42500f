#pragma once

#include <QColor>
#include <QList>
#include <QObject>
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

/// @brief Ends the editor's accessible description with where its cursor is
/// ("Line 3, column 5"), so that a screen reader has it without the mouse.
void setEditorCursorPlace(QPlainTextEdit* editor, const QString& place);

/// @brief What a mark is, beyond its underline: carried in its format, so
/// that the problems list and the line-number gutter can tell marks apart.
struct MarkFacts
{
    bool error = true;
    QString source;  ///< "script check", "run check", "watched window"
    QString message; ///< without its place, which the mark's position gives
};

void setMarkFacts(QTextCharFormat& format, const MarkFacts& facts);
/// @brief A format's facts; one without them is an error whose message is its tool tip.
MarkFacts markFacts(const QTextCharFormat& format);

/// @brief Tells when the editor's marks change, whichever kind changed them.
class EditorMarksSignal : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    /// @brief The editor's own; made at the first call.
    static EditorMarksSignal* of(QPlainTextEdit* editor);

signals:
    void changed();
};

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
