#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTextCursor>
#include <QTimer>

#include <memory>
#include <vector>

class QPlainTextEdit;

namespace vantrel {

class ScriptEngine;
struct ScriptCheckReply;
struct ScriptPiece;

/// @brief Underlines the first syntax error of each script in an editor, as
/// the engine finds it, shortly after typing stops.
///
/// The marks are the editor's extra selections: they never enter the
/// document, so its text, undo steps and modified flag are as without them.
/// Hovering a mark shows the engine's message; the editor's accessible
/// description names the first error. A check that cannot have the memory it
/// needs is skipped, and the tooltip and description say so.
class ScriptMarks : public QObject
{
    Q_OBJECT
public:
    /// How long after the last change the scripts are checked.
    static constexpr int delayMs = 150;
    /// Texts up to this many characters are searched for scripts at once,
    /// longer ones on another thread.
    static constexpr qsizetype inlineLength = 64 * 1024;

    struct Mark
    {
        QTextCursor cursor; ///< selects the underlined text, and follows edits
        QString text;       ///< "SyntaxError: ... (line 14, column 3)"
        QString message;    ///< without the place
    };

    /// @param engine checks the scripts; kept by the caller
    ScriptMarks(QPlainTextEdit* editor, ScriptEngine* engine);

    const QList<Mark>& marks() const { return m_marks; }

signals:
    /// The marks were set after a check, or cleared because none can run.
    void checked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startCheck();
    void send(quint64 revision, const std::shared_ptr<const std::vector<ScriptPiece>>& pieces,
              const QByteArray& encoded);
    void apply(quint64 revision, const std::vector<ScriptPiece>& pieces,
               const ScriptCheckReply& reply);
    /// Skips a check that cannot have its memory, saying so.
    void skipForMemory();
    /// notChecked: why the scripts are not checked, shown in place of marks.
    void setMarks(QList<Mark> marks, const QString& notChecked = {});

    QPlainTextEdit* m_editor;
    ScriptEngine* m_engine;
    QTimer m_delay;
    quint64 m_revision = 0;
    QList<Mark> m_marks;
    QString m_description; ///< the editor's own accessible description
    QString m_notChecked;
};

} // namespace vantrel
