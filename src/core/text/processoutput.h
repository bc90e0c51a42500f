#pragma once

#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief The last line of a program's output that holds more than blanks,
/// fit to show: decoded as files are, control characters written as \xNN,
/// at most maxLength characters. The empty text when there is none.
QString lastOutputLine(QByteArrayView output, qsizetype maxLength = 300);

} // namespace vantrel
