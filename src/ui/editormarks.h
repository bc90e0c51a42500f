#pragma once

#include <QList>
#include <QString>
#include <QTextEdit>

class QPlainTextEdit;

namespace vantrel {

/// @brief Sets one kind of marks ("syntax", "run") among the editor's extra
/// selections, keeping the other kinds' as they are; likewise its part of the
/// editor's accessible description, which is the editor's own while no kind
/// has one.
void setEditorMarks(QPlainTextEdit* editor, const QString& kind,
                    const QList<QTextEdit::ExtraSelection>& selections, const QString& description);

} // namespace vantrel
