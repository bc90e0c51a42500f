#pragma once

#include <QString>

namespace vantrel {

/// The kinds of error that reading the library file can end in.
enum class ErrorKind
{
    FileNotFound,
    InputPastEndOfFile,
    TypeMismatch,
    Overflow,
    SubscriptOutOfRange,
    OpenFailed,    ///< any other reason a file cannot be opened; the cause says which
    MalformedLine, ///< a line of a hand-edited file that does not follow its format
    OutOfMemory,   ///< the file, or what it holds, does not fit in the memory available
};

/// @brief The short description a user sees for an error kind ("File not found", ...).
QString errorDescription(ErrorKind kind);

/// @brief An error raised while reading a file, with where it happened and why.
struct FileError
{
    ErrorKind kind = ErrorKind::OpenFailed;
    QString path;
    qsizetype line = 0; ///< 1-based; 0 when the error is not tied to a line
    QString cause;      ///< one sentence on what was wrong, or the system's reason

    /// @brief The whole report: description, file, line and cause, one item per line.
    QString report() const;
};

/// @brief Why a file at path could not be opened: not found, or the system's reason.
FileError openFailure(const QString& path, const QString& reason);

/// @brief The error for a name that leads to a folder, a device or a pipe.
FileError notRegularFile(const QString& path);

/// @brief The error for a file whose content did not fit in memory.
FileError outOfMemory(const QString& path, qsizetype line = 0);

} // namespace vantrel
