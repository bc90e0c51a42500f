/*
 * Changes the snippet folder by each file's raw name bytes, so files whose names are not valid
 * text can still be renamed, trashed or deleted. systemName joins the encoded folder and the raw
 * name into the path handed to the system, while snippetPath builds the readable path used in
 * messages. Each change returns empty text on success, or else a reason that names the path.
 * Renaming passes its clash rule to moveWithoutReplacing, and trashing passes it to moveToTrash.
 * Calls share no state and need no set order.
 */
#include "core/snippets/snippetstore.h"

#include "core/files/filelocations.h"
#include "core/files/savefile.h"
#include "core/text/textdecoding.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// The system path: the folder in the local encoding, a slash, then the name bytes unchanged, so no
// decoding can alter which file is meant.
QByteArray systemName(const QString& folder, const QByteArray& fileName)
{
    return QFile::encodeName(folder) + '/' + fileName;
}

// Builds "<what> <path>: <system text for error>", where error is an errno value.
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
    // lstat does not follow links, so a dangling link still counts as taken.
    return ::lstat(systemName(folder, fileName).constData(), &info) == 0;
}

QString saveSnippet(const QString& folder, const QByteArray& fileName, QByteArrayView bytes)
{
    if (folder.isEmpty())
        return QStringLiteral("There is no folder for your snippets.");
    // isDir follows links, so a link to a folder is used as the folder rather than replaced.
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
    // Renaming to the same name succeeds without touching the disk, even when the file is missing.
    if (from == to)
        return {};
    // Never over another file, even one that appears meanwhile.
    const int error = moveWithoutReplacing(source, target);
    // moveWithoutReplacing gives an errno-style code: 0 on success, and EEXIST when the new name
    // is taken.
    if (error == 0)
        return {};
    if (error == EEXIST)
        return QStringLiteral("Couldn't rename %1: %2 is taken by another file.")
            .arg(snippetPath(folder, from), snippetPath(folder, to));
    return failure(QStringLiteral("Couldn't rename"), snippetPath(folder, from), error);
}

TrashResult trashSnippet(const QString& folder, const QByteArray& fileName, const QString& trash)
{
    return moveToTrash(systemName(folder, fileName), trash);
}

TrashResult trashSnippet(const QString& folder, const QByteArray& fileName)
{
    return trashSnippet(folder, fileName, standardFolders().trash);
}

QString deleteSnippet(const QString& folder, const QByteArray& fileName)
{
    // unlink removes a link itself, never what it points to; errno is read straight after a failed
    // call.
    if (::unlink(systemName(folder, fileName).constData()) == 0)
        return {};
    return failure(QStringLiteral("Couldn't delete"), snippetPath(folder, fileName), errno);
}

} // namespace vantrel
