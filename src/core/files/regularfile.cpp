/*
 * Opens a name only when it leads to a regular file, and reads such a file in part or whole. Every
 * read goes through openRegularFile, which checks the type with fstat on the descriptor it opened
 * before QFile takes it over. readRegularFile wraps the bytes in a shared FileBytes and turns its
 * error, its out-of-memory flag or a bad_alloc into a FileError.
 */
#include "core/files/regularfile.h"

#include "core/files/filebytes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

std::optional<FileError> openRegularFile(const QString& path, QFile& file)
{
    return openRegularFile(QFile::encodeName(path), path, file);
}

std::optional<FileError> openRegularFile(const QByteArray& name, const QString& path, QFile& file)
{
    int fd = -1;
    // Retried when a signal interrupts the open.
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return openFailure(path, qt_error_string(errno));

    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        // errno is saved before close can change it; each failure here closes the descriptor
        // because QFile does not own it yet.
        const int error = errno;
        ::close(fd);
        return openFailure(path, qt_error_string(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return notRegularFile(path);
    }
    // Reads of a regular file never wait; blocking mode is what QFile expects.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    // With AutoCloseHandle the QFile closes the descriptor from here on; only when this open fails
    // is it closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return openFailure(path, file.errorString());
    }
    return std::nullopt;
}

std::optional<QByteArray> readRegularFilePrefix(const QString& path, qsizetype maxBytes)
{
    QFile file;
    if (openRegularFile(path, file))
        return std::nullopt;
    QByteArray bytes = file.read(maxBytes);
    // A read error gives nothing, as a missing file does; a file shorter than maxBytes gives all
    // it has.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

RegularFileBytes readRegularFile(const QString& path)
{
    return readRegularFile(QFile::encodeName(path), path);
}

RegularFileBytes readRegularFile(const QByteArray& name, const QString& path)
{
    RegularFileBytes read;
    QFile file;
    if (auto failure = openRegularFile(name, path, file)) {
        read.error = std::move(failure);
        return read;
    }
    try {
        auto content = std::make_shared<FileBytes>(file);
        // Out of memory is checked first, so it is reported as such and not as an open failure.
        if (content->outOfMemory())
            read.error = outOfMemory(path);
        else if (!content->error().isEmpty())
            read.error = FileError{ErrorKind::OpenFailed, path, 0, content->error()};
        else
            read.content = std::move(content);
    } catch (const std::bad_alloc&) {
        read.error = outOfMemory(path);
    }
    return read;
}

} // namespace vantrel
