#pragma once

#include <QtGlobal>

namespace vantrel {

/// @brief Address space the editor takes per character of its text and per
/// line, measured on large texts of long and of very short lines (about 16
/// and 500 bytes): the decoded text, the document's copy, its undo record
/// and the block layouts, at their peak while the text is set.
inline constexpr qsizetype editorBytesPerCharacter = 16;
inline constexpr qsizetype editorBytesPerLine = 600;

/// @brief Whether memory for an editor holding characters in lines could be had now.
///
/// The toolkit ends the program on a failed allocation inside the editor,
/// so the memory is asked for, and given back, before the text is handed over.
bool editorMemoryAvailable(qsizetype characters, qsizetype lines);

} // namespace vantrel
