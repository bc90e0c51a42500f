#include "disk.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace walk {

Entry entryAt(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    Entry entry;
    if (::lstat(name.constData(), &info) != 0) {
        entry.kind = Entry::Other;
        return entry;
    }
    if (S_ISLNK(info.st_mode)) {
        entry.kind = Entry::Link;
        char target[4096];
        const ssize_t size = ::readlink(name.constData(), target, sizeof target);
        entry.bytes = QByteArray(target, size > 0 ? size : 0);
    } else if (S_ISFIFO(info.st_mode)) {
        entry.kind = Entry::Fifo;
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = Entry::Folder;
        for (const auto& [inner, innerEntry] : snapshot(path))
            entry.bytes += inner.toUtf8() + '\0' + char(innerEntry.kind) + innerEntry.bytes + '\0';
    } else if (S_ISREG(info.st_mode)) {
        QFile file(path);
        entry.bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    } else {
        entry.kind = Entry::Other;
    }
    return entry;
}

Listing snapshot(const QString& folder)
{
    Listing listing;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        listing[name] = entryAt(dir.filePath(name));
    return listing;
}

QString firstDifference(const Listing& expected, const Listing& actual)
{
    for (const auto& [name, entry] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end())
            return QStringLiteral("%1 is gone").arg(name);
        if (!(found->second == entry))
            return QStringLiteral("%1 changed").arg(name);
    }
    for (const auto& [name, entry] : actual) {
        if (!expected.count(name))
            return QStringLiteral("%1 appeared").arg(name);
    }
    return {};
}

bool removeEntry(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0)
        return true;
    if (S_ISDIR(info.st_mode))
        return QDir(path).removeRecursively();
    return ::unlink(name.constData()) == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace walk
