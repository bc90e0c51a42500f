#pragma once

#include <QByteArray>
#include <QString>

class QPlainTextEdit;
class QTextCursor;
class QTextDocument;

namespace vantrel {

/// The editor keeps lines as blocks; the rest of the program sees its text with
/// CR LF between lines, so a snippet's bytes come back out as they went in.
/// Each CR LF, lone CR, lone LF or U+2029 put in becomes one line break, which
/// comes back out as CR LF; a U+2028 stays itself.

/// @brief The editor's whole text with CR LF line breaks.
QString editorText(const QPlainTextEdit* editor);

/// @brief The editor's whole text in UTF-8 with CR LF line breaks.
QByteArray editorTextUtf8(const QPlainTextEdit* editor);

/// @brief The document's text as it is, one character for each position:
/// LF between lines, every U+2028 and no-break space kept.
QString documentText(const QTextDocument* document);

/// @brief The text between the two ends of the cursor's selection, CR LF line breaks.
QString selectedEditorText(const QTextCursor& cursor);

} // namespace vantrel
