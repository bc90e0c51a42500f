#pragma once

#include "core/files/fileerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class ScriptSlots;

/// @brief Where a snippet comes from: the library's slots and the shipped
/// collection are read only; the user's own are files they may change.
enum class SnippetSource
{
    Library,
    Collection,
    Own,
};

/// @brief The word each source is shown with ("library", "collection", "own").
QString sourceName(SnippetSource source);

/// @brief A file is listed with at most this many bytes from its start: its
/// title, the finder's search and its preview need no more, and a huge file
/// must not cost its size in memory or time to list.
inline constexpr qsizetype snippetListedBytes = qsizetype{1} << 20;

/// @brief One snippet any source offers.
struct Snippet
{
    SnippetSource source = SnippetSource::Library;
    int slot = 0;        ///< the library's slot number
    QByteArray fileName; ///< the file's name in its folder, as the system's bytes
    QByteArray path;     ///< the file's path as the system's bytes; empty for the library's
    QString title;
    /// The snippet exactly as stored; for a file, at most its first
    /// snippetListedBytes until readWholeSnippet reads the rest.
    QByteArrayView bytes;
    qint64 size = 0;                     ///< the whole snippet's size in bytes
    std::shared_ptr<const void> storage; ///< keeps bytes alive; empty for the library's
    QString error;                       ///< why the file could not be read; bytes are empty

    /// @brief The slot number, or the file's name as text.
    QString place() const;
    /// @brief Whether bytes hold the whole snippet.
    bool whole() const { return bytes.size() >= size; }
    /// @brief The file's path as text, for messages; empty for the library's.
    QString shownPath() const;
};

/// @brief Reads the rest of a file's snippet that its listing holds only the
/// start of; nothing to do for one that is whole.
/// @return the error that stopped the read (the snippet is then as it was)
[[nodiscard]] std::optional<FileError> readWholeSnippet(Snippet& snippet);

/// @brief What a folder of snippet files held, and why part of it could not be read.
struct SnippetFolder
{
    std::vector<Snippet> snippets;
    QString problem; ///< empty when the folder was read or is not there
};

/// @brief The library slots of the Secret menu's two scripts: the finder keeps
/// them out of sight until the menu is revealed.
inline constexpr int secretSlots[] = {8, 11};
bool isSecretSlot(int slot);

/// @brief The library's filled slots, with their title lines; the bytes look
/// into slots, which must outlive the list.
std::vector<Snippet> librarySnippets(const ScriptSlots& slotTable);

/// @brief Every file in folder, links followed, sorted by title: for Own the
/// title comes from the name, for Collection from a first line
/// "<!-- Title: ... -->" (else from the name). Each file is read only up to
/// snippetListedBytes. A file that cannot be read, or is not a regular file (a
/// pipe, a device: never opened), is listed with its error. Folders inside and
/// the temporary files of a save are left out.
SnippetFolder readSnippetFolder(const QString& folder, SnippetSource source);

/// @brief The title of a collection file's first line "<!-- Title: ... -->";
/// empty where it has none.
QString collectionTitle(QByteArrayView bytes);

/// @brief All three sources: library, collection, own.
struct SnippetList
{
    std::vector<Snippet> snippets;
    QStringList problems;
};
/// @param withSecret whether the Secret menu's slots are among the library's
SnippetList allSnippets(const ScriptSlots& slotTable, const QString& collectionFolder,
                        const QString& ownFolder, bool withSecret = true);

} // namespace vantrel
