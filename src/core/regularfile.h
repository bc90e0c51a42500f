#pragma once

#include "errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

namespace vantrel {

/// @brief Opens path for reading, but only when it leads to a regular file.
///
/// The open never blocks (a pipe with no writer would hang a plain open), and
/// the type is checked on the opened descriptor, so the name cannot be swapped
/// between the check and the read. Links are followed.
/// @return the error that stopped it; file is open when there is none
std::optional<FileError> openRegularFile(const QString& path, QFile& file);

/// @brief At most maxBytes from the start of the regular file at path.
/// @return nothing when the file is missing, unreadable or not a regular file
std::optional<QByteArray> readRegularFilePrefix(const QString& path, qsizetype maxBytes);

} // namespace vantrel
