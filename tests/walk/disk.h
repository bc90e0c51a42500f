#pragma once

#include <QByteArray>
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

/// @brief The entries of folder, never opening a pipe or following a link.
Listing snapshot(const QString& folder);

/// @brief What one entry is, as snapshot would see it.
Entry entryAt(const QString& path);

/// @brief The first difference between two listings, or the empty text.
QString firstDifference(const Listing& expected, const Listing& actual);

/// @brief Removes what the walker placed at path: a file, a link, a pipe or a folder.
bool removeEntry(const QString& path);

/// @brief Writes a file of the walker's own, whole.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace walk
