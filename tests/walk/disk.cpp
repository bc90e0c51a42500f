/*
 * Reads and writes the disk by the raw bytes of file names, so a name that is not UTF-8 can still
 * be reached. snapshot lists a folder into a Listing keyed by each name's text, and entryAt
 * describes each entry as a kind plus bytes. Those bytes are a link's target, a file's contents,
 * or, for a folder, its own inner snapshot. firstDifference compares two listings, and nameText
 * turns a name into text as UTF-8, with Windows-1252 as the fallback.
 */
#include "disk.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstdio>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace walk {

QString windows1252(QByteArrayView bytes)
{
    // 80 to 9F; the five the code page leaves out stay the control characters.
    static const char16_t high[32] = {
        0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
    QString text;
    for (const char byte : bytes) {
        const uchar c = uchar(byte);
        // Bytes below 0x80 and from 0xA0 on keep their own value as the code point; 0x80 to 0x9F
        // go through the table, so 0x85 uses entry 5.
        text += c >= 0x80 && c < 0xa0 ? QChar(high[c - 0x80]) : QChar(c);
    }
    return text;
}

QString nameText(const QByteArray& name)
{
    // If any sequence is invalid, the whole name is read as Windows-1252, not just the bad bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(name);
    return utf8.hasError() ? windows1252(name) : text;
}

Entry entryAt(const QString& path)
{
    return entryAt(QFile::encodeName(path));
}

Entry entryAt(const QByteArray& name)
{
    struct stat info
    {
    };
    Entry entry;
    // lstat does not follow links. An entry that cannot be read becomes Other with no bytes.
    if (::lstat(name.constData(), &info) != 0) {
        entry.kind = Entry::Other;
        return entry;
    }
    if (S_ISLNK(info.st_mode)) {
        entry.kind = Entry::Link;
        char target[4096];
        // A failed readlink gives empty bytes, and a target longer than the buffer is cut at 4096
        // bytes.
        const ssize_t size = ::readlink(name.constData(), target, sizeof target);
        entry.bytes = QByteArray(target, size > 0 ? size : 0);
    } else if (S_ISFIFO(info.st_mode)) {
        entry.kind = Entry::Fifo;
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = Entry::Folder;
        for (const auto& [inner, innerEntry] : snapshot(name))
            entry.bytes += inner.toUtf8() + '\0' + char(innerEntry.kind) + innerEntry.bytes + '\0';
    } else if (S_ISREG(info.st_mode)) {
        FILE* stream = std::fopen(name.constData(), "rb");
        if (!stream) {
            // A file that cannot be opened records this marker text as its bytes.
            entry.bytes = "<unreadable>";
            return entry;
        }
        char buffer[65536];
        // Reads in 64 KiB blocks until fread gives nothing more.
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
            entry.bytes.append(buffer, qsizetype(got));
        std::fclose(stream);
    } else {
        entry.kind = Entry::Other;
    }
    return entry;
}

Listing snapshot(const QString& folder)
{
    return snapshot(QFile::encodeName(folder));
}

Listing snapshot(const QByteArray& folder)
{
    // By the names' bytes: a name that is not UTF-8 must still be read.
    Listing listing;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return listing;
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : names)
        listing[nameText(name)] = entryAt(QByteArray(folder + '/' + name));
    return listing;
}

// Returns a message for the first expected name that is gone or changed, then for the first name
// that appeared. It returns an empty string when the listings agree.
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
    // A path that does not exist counts as removed.
    if (::lstat(name.constData(), &info) != 0)
        return true;
    // Because lstat is used, a link to a folder is unlinked rather than followed.
    if (S_ISDIR(info.st_mode))
        return QDir(path).removeRecursively();
    return ::unlink(name.constData()) == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Success needs the open, a write of every byte and the flush; QFile's WriteOnly truncates an
    // existing file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

bool writeFile(const QByteArray& path, const QByteArray& bytes)
{
    FILE* stream = std::fopen(path.constData(), "wb");
    if (!stream)
        return false;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    // fclose is checked as well, since buffered bytes are written when the stream is closed.
    return std::fclose(stream) == 0 && written;
}

} // namespace walk
