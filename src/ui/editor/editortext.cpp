#include "ui/editor/editortext.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace vantrel {

namespace {

QString withCrLf(QString text)
{
    // Blocks are separated by U+2029 in the raw text. A U+2028 inside a block
    // came in with the text (the editor types a block break for Shift+Enter)
    // and goes out as it came: in a script string it is a character, not a
    // line end. toPlainText() would also turn no-break spaces into blanks,
    // which must pass unchanged.
    //
    // One pass into a buffer of the final size: QString::replace with a longer
    // text moves the whole rest of the string once per thousand matches, which
    // on a large text costs more than the copy itself.
    const qsizetype breaks = text.count(QChar::ParagraphSeparator);
    if (breaks == 0)
        return text;
    QString out(text.size() + breaks, Qt::Uninitialized);
    QChar* to = out.data();
    for (const QChar c : std::as_const(text)) {
        if (c == QChar::ParagraphSeparator) {
            *to++ = u'\r';
            *to++ = u'\n';
        } else {
            *to++ = c;
        }
    }
    return out;
}

} // namespace

QString editorText(const QPlainTextEdit* editor)
{
    return withCrLf(editor->document()->toRawText());
}

QByteArray editorTextUtf8(const QPlainTextEdit* editor)
{
    // Encoding first and then turning each three-byte U+2029 into CR LF only
    // ever shrinks the buffer, so a large text is not copied again.
    QByteArray bytes = editor->document()->toRawText().toUtf8();
    char* out = bytes.data();
    const char* in = out;
    const char* end = in + bytes.size();
    while (in < end) {
        if (in[0] == '\xE2' && end - in >= 3 && in[1] == '\x80' && in[2] == '\xA9') {
            *out++ = '\r';
            *out++ = '\n';
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

QString documentText(const QTextDocument* document)
{
    return document->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

QString selectedEditorText(const QTextCursor& cursor)
{
    return withCrLf(cursor.selectedText());
}

} // namespace vantrel
