#pragma once

#include <QByteArray>
#include <QString>

/// Generated inputs for the benchmarks: JavaScript-like text and library files
/// in the shipped format, of any size. The same calls give the same bytes.
namespace benchdata {

inline constexpr qsizetype MiB = 1024 * 1024;

/// @brief Lines of JavaScript-like text, each ended by CR LF, at least `bytes` long.
QByteArray scriptText(qsizetype bytes);

/// @brief A library of records with 20-line bodies, their slots cycling 1..50,
/// at least `bytes` long.
QByteArray manyRecordsLibrary(qsizetype bytes);

/// @brief A library whose first record, slot 1, has a body of at least
/// `bodyBytes`, followed by small records for slots 2..50 up to `totalBytes`
/// in all, so the big body is the one slot 1 keeps. oneLine: the body is a
/// single line, as minified code is.
QByteArray bigBodyLibrary(qsizetype bodyBytes, qsizetype totalBytes, bool oneLine = false);

/// @brief A help file of small topics numbered from 1, at least `bytes` long.
QByteArray manyTopicsHelp(qsizetype bytes);

/// @brief Writes bytes to a new file at path; false on any failure.
bool writeFile(const QString& path, const QByteArray& bytes);

/// @brief A size for the table: "5 MB", "100 MB", "13 KB".
QString sizeText(qsizetype bytes);

} // namespace benchdata
