#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief Text from outside (a file's bytes, a path, a system error) made safe
/// to print on a terminal, as compilers quote it.
///
/// Printable characters stay as they are. Control characters (C0, DEL, C1),
/// the line and paragraph separators and the bidirectional overrides become
/// "\xNN" (below 0x80) or "\u{NNNN}", so nothing can move the cursor, set a
/// title, start a new line or reorder what follows; one line stays one line.
QString terminalText(const QString& text);

/// @brief As above for bytes meant as UTF-8: a byte that is not part of a
/// valid sequence becomes "\xNN".
QString terminalText(QByteArrayView utf8);
inline QString terminalText(const QByteArray& utf8)
{
    return terminalText(QByteArrayView(utf8));
}

} // namespace vantrel
