#pragma once

#include <QString>

class QPlainTextEdit;

namespace vantrel {

/// @brief Moves the editor's cursor to the next mark of any kind (syntax,
/// run, watched window) after it, or the one before it, wrapping at the
/// ends; selects the marked text and shows its message at the cursor until
/// the next key or click; a screen reader is told the message by the
/// editor's accessible description. With no marks, says so the same ways.
/// @return what was shown and told
QString goToMark(QPlainTextEdit* editor, bool forward);

} // namespace vantrel
