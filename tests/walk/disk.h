#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>

namespace walk {

/// @brief What one name in a folder is, as the walker compares it.
struct Entry
{
    enum Kind : char
    {
        File = 'f',
        Folder = 'd',
        Link = 'l',
        Fifo = 'p',
        Other = '?',
    };
    Kind kind = File;
    /// A file's bytes, a link's target, or a folder's names and files' bytes.
    QByteArray bytes;

    bool operator==(const Entry&) const = default;
};

/// Name to entry; a folder's entries inside it are folded into its own.
using Listing = std::map<QString, Entry>;

/// @brief Bytes in the Windows-1252 code page as text.
QString windows1252(QByteArrayView bytes);

/// @brief A file name's bytes as the walk keys it: UTF-8, else Windows-1252.
QString nameText(const QByteArray& name);

/// @brief The entries of folder, never opening a pipe or following a link.
Listing snapshot(const QString& folder);
/// @brief The same by the folder's bytes; a name that is not UTF-8 is keyed
/// by nameText, and still read.
Listing snapshot(const QByteArray& folder);

/// @brief What one entry is, as snapshot would see it.
Entry entryAt(const QString& path);
Entry entryAt(const QByteArray& path);

/// @brief The first difference between two listings, or the empty text.
QString firstDifference(const Listing& expected, const Listing& actual);

/// @brief Removes what the walker placed at path: a file, a link, a pipe or a folder.
bool removeEntry(const QString& path);

/// @brief Writes a file of the walker's own, whole.
bool writeFile(const QString& path, const QByteArray& bytes);
/// @brief The same by the path's bytes, which need not be UTF-8.
bool writeFile(const QByteArray& path, const QByteArray& bytes);

} // namespace walk
