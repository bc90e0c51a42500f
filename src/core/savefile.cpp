/*
 * Writes a file whole or not at all by writing a fresh temporary file beside it and renaming that
 * over the name. replaceFile first checks the name with lstat, then creates "<name>.XXXXXX"
 * exclusively and holds an exclusive flock on it while writing. removeSaveLeftovers relies on the
 * same naming and the same lock: it removes only files of that exact form whose lock it can take,
 * so a replaceFile still running keeps its file.
 */
#include "savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Each try draws a new random name; only a name that already exists leads to another try.
constexpr int nameTries = 100;
constexpr QLatin1StringView nameCharacters{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"};

// Six characters from the 62 letters and digits, which is exactly what removeSaveLeftovers'
// pattern accepts.
QString temporaryName(const QString& path)
{
    QString name = path + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += nameCharacters[QRandomGenerator::global()->bounded(nameCharacters.size())];
    return name;
}

QString systemReason(int error)
{
    return qt_error_string(error);
}

/// Why the name may not be replaced, or nothing when it may.
QString refusal(const QByteArray& name, mode_t* existingMode)
{
    // lstat, not stat, so that a link at the name is seen as the link itself and not as its
    // target.
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0) {
        // An absent name may be created; existingMode is then left as the caller set it.
        if (errno == ENOENT)
            return {};
        return systemReason(errno);
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link, and Vantrel does not write through links");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");
    *existingMode = info.st_mode & 07777;
    return {};
}

// Loops because write may take fewer bytes than it was given; an interrupted call is retried.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            // A write that takes nothing would otherwise loop for ever; ENOSPC gives the caller a
            // reason to show.
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

QString replaceFile(const QString& path, QByteArrayView bytes)
{
    const QByteArray name = QFile::encodeName(path);
    mode_t mode = 0666;
    bool keepMode = false;
    {
        mode_t existing = 0;
        const QString refused = refusal(name, &existing);
        if (!refused.isEmpty())
            return refused;
        // An existing file's bits are restored later by fchmod, since open's mode is reduced by
        // the umask.
        if (existing) {
            mode = existing;
            keepMode = true;
        }
    }

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < nameTries; ++attempt) {
        temporary = QFile::encodeName(temporaryName(path));
        // O_EXCL with O_NOFOLLOW makes open fail rather than reuse any existing file or link at
        // the temporary name.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
        // Any failure other than a name clash, such as a folder that cannot be written, ends the
        // attempt at once.
        if (fd < 0 && errno != EEXIST)
            return systemReason(errno);
    }
    // All hundred names were taken.
    if (fd < 0)
        return systemReason(EEXIST);
    // Marks the file as in use, so a starting Vantrel does not take it for a leftover.
    ::flock(fd, LOCK_EX | LOCK_NB);

    // Every failure after the open closes and removes the temporary file, so that only the
    // original stays.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return systemReason(error);
    };
    if (keepMode && ::fchmod(fd, mode) != 0)
        return fail(errno);
    if (!writeAll(fd, bytes))
        return fail(errno);
    // As QSaveFile does: on the disk before it takes the name, where the system can.
    ::fsync(fd);
    // A failing close also abandons the write, since the file's contents may be incomplete.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return systemReason(error);
    }
    // rename() replaces the name itself; a link that appeared there meanwhile
    // is replaced, never followed.
    if (::rename(temporary.constData(), name.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return systemReason(error);
    }
    return {};
}

void removeSaveLeftovers(const QString& folder, const QStringList& fileNames)
{
    const QDir dir(folder);
    for (const QString& fileName : fileNames) {
        // Anchored and escaped, so that for "test.htm" the name "test.htm.a1B2c3" matches but
        // "test.htm.a1B2c3x" and "testXhtm.a1B2c3" do not.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(fileName) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
        // The glob takes any six characters and leaves out links; the pattern then keeps letters
        // and digits only.
        const QStringList candidates =
            dir.entryList({fileName + QStringLiteral(".??????")},
                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QString& candidate : candidates) {
            if (!pattern.match(candidate).hasMatch())
                continue;
            const QByteArray name = QFile::encodeName(dir.filePath(candidate));
            // Non-blocking and not following links, so that a pipe or link swapped in after the
            // listing can neither hang the open nor be followed.
            const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat info
            {
            };
            // The type is checked on the open descriptor, and the lock succeeds only when no
            // running replaceFile holds the file.
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlink(name.constData());
            ::close(fd);
        }
    }
}

} // namespace vantrel
