#include "core/files/savefile.h"

#include "core/text/isolatedtext.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr int nameTries = 100;
constexpr int randomLength = 6;
constexpr QLatin1StringView nameCharacters{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"};

QString systemReason(int error)
{
    return qt_error_string(error);
}

/// The file at a name as lstat sees it; kind is 0 when nothing is there.
struct Existing
{
    mode_t kind = 0;
    mode_t permissions = 0;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

/// Why the name may not be replaced, or nothing when it may.
QString refusal(const QByteArray& name, Existing* existing)
{
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return systemReason(errno);
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link, and Vantrel does not write through links");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");
    *existing = {S_IFREG,    mode_t(info.st_mode & 0777), info.st_dev, info.st_ino, info.st_uid,
                 info.st_gid};
    return {};
}

/// Writes bytes at the start of the file; *done counts what reached it, also
/// when a write fails.
bool writeAllFromStart(int fd, QByteArrayView bytes, qsizetype* done)
{
    *done = 0;
    while (*done < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.data() + *done, size_t(bytes.size() - *done), off_t(*done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        *done += written;
    }
    return true;
}

bool readAllFromStart(int fd, char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size_t(size - done), off_t(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0) {
            errno = EIO; // shorter than it was a moment ago
            return false;
        }
        done += got;
    }
    return true;
}

/// Whether a failure to make a file in a folder means the folder takes no new
/// files, while a file already in it might still be written.
bool folderTakesNoFiles(int error)
{
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

QString changedReason()
{
    return QStringLiteral("it changed while Vantrel was writing it");
}

/// Opens the checked file itself, as long as it is still that regular file;
/// -1 with *reason set where it cannot be.
int openExisting(const QByteArray& name, const Existing& existing, int access, QString* reason)
{
    const int fd =
        ::open(name.constData(), access | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = systemReason(errno);
        return -1;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != existing.device ||
        info.st_ino != existing.inode) {
        ::close(fd);
        *reason = changedReason();
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

/// Rewrites the existing file itself. The old bytes that the new ones cover
/// are kept aside first and put back if a write fails (a full disk, a quota),
/// and the file is cut to its new length only once all new bytes are in: a
/// failure leaves the old content exactly.
QString writeInPlace(const QByteArray& name, const Existing& existing, QByteArrayView bytes)
{
    QString reason;
    const int fd = openExisting(name, existing, O_RDWR, &reason);
    if (fd < 0)
        return reason;
    auto failure = [fd](int error) {
        ::close(fd);
        return systemReason(error);
    };
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return failure(errno);
    const qint64 oldSize = info.st_size;
    const qsizetype kept = qsizetype(std::min<qint64>(oldSize, bytes.size()));
    const std::unique_ptr<char[]> old(new (std::nothrow) char[size_t(kept) + 1]);
    if (!old) {
        ::close(fd);
        return QStringLiteral("Out of memory");
    }
    if (!readAllFromStart(fd, old.get(), kept))
        return failure(errno);

    qsizetype written = 0;
    int error = 0;
    if (!writeAllFromStart(fd, bytes, &written))
        error = errno;
    else if (bytes.size() < oldSize && ::ftruncate(fd, off_t(bytes.size())) != 0)
        error = errno;
    if (error) {
        qsizetype restored = 0;
        if (!writeAllFromStart(fd, QByteArrayView(old.get(), std::min(written, kept)), &restored) ||
            ::ftruncate(fd, off_t(oldSize)) != 0) {
            const QString why = systemReason(errno);
            ::close(fd);
            return QStringLiteral("%1, and its old content could not be put back: %2")
                .arg(systemReason(error), why);
        }
        return failure(error);
    }
    ::fsync(fd);
    if (::close(fd) != 0)
        return systemReason(errno);
    return {};
}

/// Opens a new temporary file beside the name, locked for as long as it is
/// open; -1 with errno set where none can be made.
int openTemporary(const QString& folder, const QString& fileName, mode_t mode,
                  QByteArray* temporary)
{
    const QString prefix = folder + QLatin1Char('/') + temporaryFilePrefix(fileName);
    for (int attempt = 0; attempt < nameTries; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < randomLength; ++i)
            name += nameCharacters[QRandomGenerator::global()->bounded(nameCharacters.size())];
        *temporary = QFile::encodeName(name);
        const int fd = ::open(temporary->constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // The lock tells a starting Vantrel the file is in use. Its sweep may
        // have taken the file between the open and the lock: then it holds
        // the lock, or the file has no name any more; try another name.
        struct stat info
        {
        };
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

int (*renameForSave)(const char* from, const char* to) = ::rename;

QString temporaryFilePrefix(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QStringLiteral(".vantrel-");
}

QString replaceFile(const QString& path, QByteArrayView bytes,
                    const std::function<void()>& beforeRename)
{
    const QByteArray name = QFile::encodeName(path);
    Existing existing;
    if (const QString refused = refusal(name, &existing); !refused.isEmpty())
        return refused;

    // A file this user may not write is never replaced, even where the folder
    // would let its name be taken; opening it for writing changes nothing.
    QString unwritable;
    if (existing.kind) {
        const int fd = openExisting(name, existing, O_WRONLY, &unwritable);
        if (fd >= 0)
            ::close(fd);
        else if (unwritable == changedReason())
            return unwritable;
    }

    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QByteArray temporary;
    const int fd = openTemporary(folder, info.fileName(), 0666, &temporary);
    if (fd < 0) {
        const int error = errno;
        if (!folderTakesNoFiles(error))
            return systemReason(error);
        if (existing.kind && unwritable.isEmpty())
            return writeInPlace(name, existing, bytes);
        if (existing.kind) {
            return QStringLiteral("%1 (no new file can be made in the folder %2: %3)")
                .arg(unwritable, isolatedText(folder), systemReason(error));
        }
        return QStringLiteral("%1 (in the folder %2)")
            .arg(systemReason(error), isolatedText(folder));
    }

    // The lock goes with the descriptor, so it is held until the file has
    // its name: a sweep never takes a file that is still being written.
    auto drop = [&] {
        ::unlink(temporary.constData());
        ::close(fd);
    };
    auto fail = [&](int error) {
        drop();
        return systemReason(error);
    };
    if (!unwritable.isEmpty()) {
        drop();
        return QStringLiteral("%1 (the file itself may not be written)").arg(unwritable);
    }
    if (existing.kind) {
        // A new file would belong to this user: another user's file, or one
        // whose group cannot be kept, is written in place instead, so it
        // keeps its owner, group and rights.
        struct stat made
        {
        };
        if (::fstat(fd, &made) != 0)
            return fail(errno);
        if (made.st_uid != existing.owner ||
            (made.st_gid != existing.group && ::fchown(fd, uid_t(-1), existing.group) != 0)) {
            drop();
            return writeInPlace(name, existing, bytes);
        }
    }
    // Only the permission bits: a set-user-id bit must not pass to a file
    // that this user now owns.
    if (existing.kind && ::fchmod(fd, existing.permissions) != 0)
        return fail(errno);
    qsizetype written = 0;
    if (!writeAllFromStart(fd, bytes, &written))
        return fail(errno);
    // As QSaveFile does: on the disk before it takes the name, where the system can.
    ::fsync(fd);
    if (beforeRename)
        beforeRename();
    // rename() replaces the name itself; a link that appeared there meanwhile
    // is replaced, never followed.
    if (renameForSave(temporary.constData(), name.constData()) != 0)
        return fail(errno);
    if (::close(fd) != 0)
        return systemReason(errno);
    return {};
}

void removeSaveLeftovers(const QString& folder, const QStringList& fileNames)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    QList<QByteArray> prefixes;
    for (const QString& fileName : fileNames)
        prefixes.append(QFile::encodeName(temporaryFilePrefix(fileName)));
    const uid_t user = ::geteuid();

    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        bool ours = false;
        for (const QByteArray& prefix : prefixes) {
            if (name.size() != prefix.size() + randomLength || !name.startsWith(prefix))
                continue;
            const QByteArrayView tail = name.sliced(prefix.size());
            ours = std::all_of(tail.begin(), tail.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            });
            if (ours)
                break;
        }
        if (!ours)
            continue;
        // Looked at before anything is opened: a device, a pipe or a link is
        // never touched, nor a file of another user.
        struct stat before
        {
        };
        if (::fstatat(dirFd, entry->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(before.st_mode) || before.st_uid != user)
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev &&
            opened.st_ino == before.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace vantrel
