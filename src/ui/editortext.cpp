#include "editortext.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace vantrel {

namespace {

QString withCrLf(QString text)
{
    // Blocks are separated by U+2029 in the raw text; toPlainText() would also
    // turn no-break spaces into blanks, which must pass unchanged.
    static const QString crLf = QStringLiteral("\r\n");
    text.replace(QChar::ParagraphSeparator, crLf);
    return text;
}

} // namespace

QString editorText(const QPlainTextEdit* editor)
{
    return withCrLf(editor->document()->toRawText());
}

QString selectedEditorText(const QTextCursor& cursor)
{
    return withCrLf(cursor.selectedText());
}

} // namespace vantrel
