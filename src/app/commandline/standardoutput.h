#pragma once

#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief Writes line and a line end to standard output; a failure is kept
/// for the exit.
void printLine(const QString& line);

/// @brief Writes all of bytes to standard output, past the C library's
/// buffer, which is not to be used with it.
/// @return 0, or the system's reason for the failed write
int writeOut(QByteArrayView bytes);

/// @brief "vantrel: TEXT" on standard error, its outside characters quoted.
void report(const QString& text);

/// @brief Keeps the system's reason for the first failed write to standard output.
void noteWriteError();

/// @brief Run at exit: output that could not be written (a full disk,
/// /dev/full) is an error, as a shell user expects of any command. A standard
/// output that was closed and never written to is not.
void closeStandardOutput();

} // namespace vantrel
