#pragma once

#include "core/files/fileerror.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace vantrel {

class FileBytes;

/// @brief Opens path for reading, but only when it leads to a regular file.
///
/// The open never blocks (a pipe with no writer would hang a plain open), and
/// the type is checked on the opened descriptor, so the name cannot be swapped
/// between the check and the read. Links are followed.
/// @return the error that stopped it; file is open when there is none
[[nodiscard]] std::optional<FileError> openRegularFile(const QString& path, QFile& file);

/// @brief As above for a name given as the system's bytes, which need not be
/// valid UTF-8; errors name the file as path.
[[nodiscard]] std::optional<FileError> openRegularFile(const QByteArray& name, const QString& path,
                                                       QFile& file);

/// @brief At most maxBytes from the start of the regular file at path.
/// @return nothing when the file is missing, unreadable or not a regular file
[[nodiscard]] std::optional<QByteArray> readRegularFilePrefix(const QString& path,
                                                              qsizetype maxBytes);

/// @brief A whole regular file's bytes, or the error that stopped the read.
struct RegularFileBytes
{
    std::shared_ptr<FileBytes> content; ///< set when error is not
    std::optional<FileError> error;
};

/// @brief Reads all of the regular file at path, as openRegularFile opens it.
/// A file larger than the memory that could be had for it is an out-of-memory
/// error; nothing is thrown.
[[nodiscard]] RegularFileBytes readRegularFile(const QString& path);

/// @brief As above for a name given as the system's bytes; errors name the file as path.
[[nodiscard]] RegularFileBytes readRegularFile(const QByteArray& name, const QString& path);

} // namespace vantrel
