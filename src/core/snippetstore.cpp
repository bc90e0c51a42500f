/*
 * Changes the snippet folder by each file's raw name bytes, so a file of any name can be found,
 * renamed or deleted. systemName builds the path handed to the system, and snippetPath builds the
 * readable path used in messages. Renaming never replaces an existing name: it tries renameat2
 * with RENAME_NOREPLACE and falls back to a hard link plus unlink. Trashing checks that the name
 * survives decoding, that a home trash exists or can be made, and that the trash sits on the
 * file's device before letting QFile move the file. Each call stands alone and shares no state.
 */
#include "snippetstore.h"

#include "filelocations.h"
#include "savefile.h"
#include "textdecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// The folder in the local encoding, a slash, then the name bytes unchanged.
QByteArray systemName(const QString& folder, const QByteArray& fileName)
{
    return QFile::encodeName(folder) + '/' + fileName;
}

QString failure(const QString& what, const QString& path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, qt_error_string(error));
}

} // namespace

QString snippetPath(const QString& folder, const QByteArray& fileName)
{
    return folder + QLatin1Char('/') + decodeFileText(fileName);
}

bool snippetNameTaken(const QString& folder, const QByteArray& fileName)
{
    struct stat info
    {
    };
    return ::lstat(systemName(folder, fileName).constData(), &info) == 0;
}

QString saveSnippet(const QString& folder, const QByteArray& fileName, QByteArrayView bytes)
{
    if (folder.isEmpty())
        return QStringLiteral("There is no folder for your snippets.");
    if (!QFileInfo(folder).isDir()) {
        if (const QString reason = makeFolder(folder); !reason.isEmpty())
            return QStringLiteral("The folder %1 could not be made: %2").arg(folder, reason);
    }
    const QString path = snippetPath(folder, fileName);
    if (const QString reason = replaceFile(path, bytes); !reason.isEmpty())
        return QStringLiteral("Couldn't save %1: %2").arg(path, reason);
    return {};
}

QString renameSnippet(const QString& folder, const QByteArray& from, const QByteArray& to)
{
    const QByteArray source = systemName(folder, from);
    const QByteArray target = systemName(folder, to);
    // Same name means nothing to do, and it returns success even when the file is missing.
    if (from == to)
        return {};
    // Never over another file, even one that appears meanwhile.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return {};
    int error = errno;
    // EINVAL or ENOSYS means the kernel or file system lacks the flag. link refuses with EEXIST
    // when the target exists, so the no-replace rule still holds.
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag: a hard link fails on a taken name too.
        if (::link(source.constData(), target.constData()) == 0) {
            // The file now has both names. If removing the old one fails, the new link is removed
            // again so only the original remains, and the unlink error is the one reported.
            if (::unlink(source.constData()) == 0)
                return {};
            error = errno;
            ::unlink(target.constData());
        } else {
            error = errno;
        }
    }
    if (error == EEXIST)
        return QStringLiteral("Couldn't rename %1: %2 is taken by another file.")
            .arg(snippetPath(folder, from), snippetPath(folder, to));
    return failure(QStringLiteral("Couldn't rename"), snippetPath(folder, from), error);
}

TrashResult trashSnippet(const QString& folder, const QByteArray& fileName)
{
    TrashResult result;
    const QString path = snippetPath(folder, fileName);
    // QFile works on text paths. When decoding and re-encoding the name does not give back the
    // same bytes, QFile would address another file or none. For example, a name holding a byte
    // that is invalid UTF-8 is refused here and sent to rename.
    if (QFile::encodeName(path) != systemName(folder, fileName)) {
        result.problem = QStringLiteral("Couldn't move %1 to the trash: its name is not valid "
                                        "UTF-8. Rename it first (F2).")
                             .arg(path);
        return result;
    }
    // Qt 6.4 moves the file into "files/" of the working folder when it
    // cannot make the trash, and elsewhere picks the drive's own trash: only
    // a file on the drive of a trash that is there, or is made now, goes.
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    struct stat fileInfo
    {
    };
    struct stat trashInfo
    {
    };
    QString reason;
    // lstat describes a link itself, so its st_dev is the device the link lives on, which is what
    // the trash check compares.
    if (::lstat(systemName(folder, fileName).constData(), &fileInfo) != 0)
        return {false, false, failure(QStringLiteral("Couldn't move to the trash"), path, errno)};
    // The tests run in order and the first failing one gives the reason: the trash path must be
    // absolute, its files and info folders must exist or be made, and the trash must share the
    // file's st_dev.
    if (!trash.startsWith(QLatin1Char('/')))
        reason = QStringLiteral("there is no data folder for a trash");
    else if (const QString files = makeFolder(trash + QStringLiteral("/files")); !files.isEmpty())
        reason = QStringLiteral("the trash %1 could not be made: %2").arg(trash, files);
    else if (const QString info = makeFolder(trash + QStringLiteral("/info")); !info.isEmpty())
        reason = QStringLiteral("the trash %1 could not be made: %2").arg(trash, info);
    else if (::stat(QFile::encodeName(trash).constData(), &trashInfo) != 0 ||
             trashInfo.st_dev != fileInfo.st_dev)
        reason = QStringLiteral("the trash %1 is on another drive").arg(trash);
    // Any reason here sets noTrash, so the caller can offer to delete the file for good instead.
    if (!reason.isEmpty()) {
        result.noTrash = true;
        result.problem = QStringLiteral("Couldn't move %1 to the trash: %2.").arg(path, reason);
        return result;
    }
    // path is the decoded text, and the earlier round-trip check makes it name the same file as
    // the raw bytes.
    QFile file(path);
    if (file.moveToTrash()) {
        result.trashed = true;
        return result;
    }
    // Qt gives no reason apart from its text; a file still there is one the
    // trash would not take, which the user may rather delete for good.
    result.noTrash = QFileInfo(path).exists() || QFileInfo(path).isSymLink();
    // isSymLink in the line above catches a dangling link, which exists reports as absent since it
    // follows links.
    result.problem =
        QStringLiteral("Couldn't move %1 to the trash: %2").arg(path, file.errorString());
    return result;
}

QString deleteSnippet(const QString& folder, const QByteArray& fileName)
{
    // unlink removes a link itself, not its target; errno is read straight after a failed call.
    if (::unlink(systemName(folder, fileName).constData()) == 0)
        return {};
    return failure(QStringLiteral("Couldn't delete"), snippetPath(folder, fileName), errno);
}

} // namespace vantrel
