/*
 * Moves a file into the home trash in two steps: a record made exclusively in info/ claims a free
 * name, then the file is renamed into files/ under that name without replacing anything.
 * moveToTrash first checks the file and its folder, makes missing trash folders private, and
 * refuses a trash on another device; after any later failure it removes its own record. storedName
 * yields the candidate names, trashRecord the record's text and moveWithoutReplacing the final
 * move.
 */
#include "core/files/trash.h"

#include "core/files/filelocations.h"
#include "core/text/textdecoding.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

/// A name's longest length on the file systems we meet.
constexpr qsizetype longestName = 255;
// storedName keeps room for this suffix so the record's name also fits within longestName.
constexpr char recordSuffix[] = ".trashinfo";

QString failure(const QString& path, const QString& reason)
{
    return QStringLiteral("Couldn't move %1 to the trash: %2.").arg(path, reason);
}

/// The folder, made private where it is made now, as the desktop's trash is.
QString privateFolder(const QString& folder)
{
    // Where mkdir fails, for instance on a folder that already exists, makeFolder's reason
    // decides; an empty one counts as success to the caller.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
        return {};
    return makeFolder(folder);
}

/// The n-th name tried for fileName in the trash: "name.htm", then
/// "name 2.htm"..., short enough that its record's name fits too.
QByteArray storedName(const QByteArray& fileName, int n)
{
    QByteArray stem = fileName;
    QByteArray extension;
    // Only a dot after the first byte with at most 16 bytes from it starts an extension:
    // "notes.htm" splits into "notes" and ".htm", while ".profile" stays whole as the stem.
    if (const qsizetype dot = fileName.lastIndexOf('.'); dot > 0 && fileName.size() - dot <= 16) {
        stem = fileName.left(dot);
        extension = fileName.mid(dot);
    }
    const QByteArray number = n > 1 ? ' ' + QByteArray::number(n) : QByteArray();
    // For "notes 3.htm" the stem may keep 255 − 10 − 2 − 4 = 239 bytes.
    const qsizetype room =
        longestName - qsizetype(sizeof recordSuffix - 1) - number.size() - extension.size();
    if (stem.size() > room) {
        stem.truncate(room);
        // Not in the middle of a character: the trash shows the name.
        while (!stem.isEmpty() && (uchar(stem.back()) & 0xC0) == 0x80)
            stem.chop(1);
        // With trailing continuation bytes gone, a last byte of 0xC0 or more is a lead byte whose
        // sequence was cut, so it goes too.
        if (!stem.isEmpty() && uchar(stem.back()) >= 0xC0)
            stem.chop(1);
    }
    return stem + number + extension;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write resumes at the first unwritten byte; EINTR is retried, and anything else,
        // including writing nothing, gives false.
        const ssize_t wrote =
            ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace

int moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    // The flag makes the rename fail with EEXIST rather than replace the name, in the same step as
    // the rename.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag: a hard link fails on a taken name too.
        if (::link(from.constData(), to.constData()) == 0) {
            // If the old name cannot be dropped, the new link is removed so the file stays only at
            // from.
            if (::unlink(from.constData()) == 0)
                return 0;
            error = errno;
            ::unlink(to.constData());
        } else {
            error = errno;
        }
    }
    return error;
}

QByteArray trashRecord(const QByteArray& path, const QDateTime& deleted)
{
    // "/home/a/my file.htm" gives "Path=/home/a/my%20file.htm"; the date is local time with no
    // zone.
    return "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate=" +
           deleted.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
}

QByteArray trashRecordPath(const QByteArray& record)
{
    for (const QByteArray& line : record.split('\n')) {
        if (line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5));
    }
    return {};
}

TrashResult moveToTrash(const QByteArray& path, const QString& trash)
{
    TrashResult result;
    // The name as the finder shows it: a name that is not UTF-8 is Windows-1252.
    const qsizetype slash = path.lastIndexOf('/');
    const QString shown =
        QFile::decodeName(path.first(slash + 1)) + decodeFileText(path.sliced(slash + 1));
    struct stat file
    {
    };
    // lstat, so a link is checked and later moved as itself; its device must match the trash's.
    if (::lstat(path.constData(), &file) != 0) {
        result.problem = failure(shown, qt_error_string(errno));
        return result;
    }
    // For "/x.htm" the slash is at 0 and folder is empty, which stands for the root below.
    const QByteArray folder = path.left(path.lastIndexOf('/'));
    // Only a refusal stops here; other access errors fall through to the trash steps, which report
    // their own failures.
    if (::access(folder.isEmpty() ? "/" : folder.constData(), W_OK | X_OK) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        result.problem = QStringLiteral("Couldn't delete %1: its folder may not be changed (%2).")
                             .arg(shown, qt_error_string(errno));
        return result;
    }
    // Any failure from here on leaves the file where it is; success clears this again.
    result.noTrash = true;
    if (!trash.startsWith(QLatin1Char('/'))) {
        result.problem = failure(shown, QStringLiteral("there is no data folder for a trash"));
        return result;
    }
    const QString files = trash + QStringLiteral("/files");
    const QString info = trash + QStringLiteral("/info");
    for (const QString& needed : {trash, files, info}) {
        if (const QString reason = privateFolder(needed); !reason.isEmpty()) {
            result.problem = failure(
                shown, QStringLiteral("the trash %1 could not be made: %2").arg(trash, reason));
            return result;
        }
    }
    struct stat place
    {
    };
    // Only a rename keeps the move whole; the home trash only, never one
    // at the top of another drive.
    if (::stat(QFile::encodeName(files).constData(), &place) != 0 || place.st_dev != file.st_dev) {
        result.problem =
            failure(shown, QStringLiteral("the trash %1 is on another drive").arg(trash));
        return result;
    }
    // The record names the folder's real path, where a restore will find it.
    QByteArray real = folder;
    if (char* resolved = ::realpath(folder.isEmpty() ? "/" : folder.constData(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    // A root folder becomes empty so the record reads "/x.htm", not "//x.htm".
    const QByteArray record =
        trashRecord((real == "/" ? QByteArray() : real) + path.mid(path.lastIndexOf('/')),
                    QDateTime::currentDateTime());
    const QByteArray filesName = QFile::encodeName(files) + '/';
    const QByteArray infoName = QFile::encodeName(info) + '/';
    // Up to 9999 names are tried, each failed claim or taken name moving on to the next n.
    for (int n = 1; n < 10000; ++n) {
        const QByteArray name = storedName(path.mid(path.lastIndexOf('/') + 1), n);
        const QByteArray recordName = infoName + name + recordSuffix;
        // The record first, made exclusively: it claims the name in files/.
        const int fd = ::open(recordName.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Another record holds this name: try the next number.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            result.problem =
                failure(shown, QStringLiteral("its record %1 could not be made: %2")
                                   .arg(QFile::decodeName(recordName), qt_error_string(errno)));
            return result;
        }
        const bool written = writeAll(fd, record);
        // Saved before close, which may change errno.
        const int writeError = errno;
        // A record not fully stored is removed, so none stays behind for a file still in place.
        if (::close(fd) != 0 || !written) {
            const int error = written ? errno : writeError;
            ::unlink(recordName.constData());
            result.problem =
                failure(shown, QStringLiteral("its record %1 could not be written: %2")
                                   .arg(QFile::decodeName(recordName), qt_error_string(error)));
            return result;
        }
        const int error = moveWithoutReplacing(path, filesName + name);
        if (error == 0) {
            result.trashed = true;
            result.noTrash = false;
            result.stored = name;
            return result;
        }
        ::unlink(recordName.constData());
        if (error == EEXIST)
            continue;
        result.problem = failure(shown, qt_error_string(error));
        return result;
    }
    result.problem =
        failure(shown, QStringLiteral("the trash %1 has no free name for it").arg(trash));
    return result;
}

} // namespace vantrel
