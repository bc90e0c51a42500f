#pragma once

#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief Bytes in the Windows-1252 code page as text; every byte maps to one character.
///
/// The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) become
/// the control characters of the same number, as the system's own converter does.
QString decodeWindows1252(QByteArrayView bytes);

/// @brief Text from a file: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
///
/// Files written by the older program are in the single-byte code page; a
/// byte like E9 ("é") alone is never valid UTF-8, so the two cannot be confused
/// for ordinary text.
QString decodeFileText(QByteArrayView bytes);

} // namespace vantrel
