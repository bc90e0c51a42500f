#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vantrel {

/// @brief What moving a file to the trash came to.
struct TrashResult
{
    bool trashed = false;
    /// The file is still there, the trash would not take it: deleting it would be for good.
    bool noTrash = false;
    QString problem;   ///< why it was not trashed, naming the path
    QByteArray stored; ///< the file's name in the trash's files/ folder, once trashed
};

/// @brief The text of a trash record (".trashinfo") for the file at path, an
/// absolute name in the system's bytes.
///
/// The path is percent-encoded as a URL's path is, every byte but the
/// unreserved ASCII ones and "/", so that a name holding "%", spaces or
/// bytes that are not UTF-8 decodes back to itself, never to another place.
QByteArray trashRecord(const QByteArray& path, const QDateTime& deleted);

/// @brief The path a trash record names, decoded as the desktop decodes it;
/// empty where the record names none.
QByteArray trashRecordPath(const QByteArray& record);

/// @brief Renames from to to, never over a file that is there (or appears
/// meanwhile); 0, else the error number.
[[nodiscard]] int moveWithoutReplacing(const QByteArray& from, const QByteArray& to);

/// @brief Moves the file (or link) at path into the home trash at trash,
/// as the desktop's trash does: its record first, made exclusively in
/// info/, then the file renamed into files/ under the same free name.
///
/// Only the home trash is used, never a trash at the top of another drive:
/// where the file cannot be renamed into it (another drive, no trash to
/// be had, a record that cannot be written), noTrash says so and the file
/// stays. A folder that may not be changed leaves noTrash unset, since
/// deleting the file for good would fail too.
[[nodiscard]] TrashResult moveToTrash(const QByteArray& path, const QString& trash);

} // namespace vantrel
