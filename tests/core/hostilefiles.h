#pragma once

#include "limitedchild.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

// What the hostile file tests share. Each case runs in a child process under
// an address-space limit and an alarm, so a hang or a runaway read fails the
// case instead of taking the machine down with it.

inline constexpr rlim_t headroom = rlim_t{1} << 30;
inline constexpr unsigned alarmSeconds = 60;

/// body in a forked child with at most headroom (1 GiB) more address space.
inline int inChild(const std::function<int()>& body, rlim_t room = headroom)
{
    return inLimitedChild(body, room, alarmSeconds);
}

/// A regular file's bytes; empty for anything else, never waiting on a pipe.
inline QByteArray contents(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline int fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "  child: %s %s\n", what, qPrintable(detail));
    return 1;
}

/// Writes bytes to name, made or emptied first.
inline bool put(const QByteArray& name, const QByteArray& bytes)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}
