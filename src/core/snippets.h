#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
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

/// @brief One snippet any source offers.
struct Snippet
{
    SnippetSource source = SnippetSource::Library;
    int slot = 0;        ///< the library's slot number
    QByteArray fileName; ///< the file's name in its folder, as the system's bytes
    QString title;
    QByteArrayView bytes;                ///< the snippet, exactly as stored
    std::shared_ptr<const void> storage; ///< keeps bytes alive; empty for the library's
    QString error;                       ///< why the file could not be read; bytes are empty

    /// @brief The slot number, or the file's name as text.
    QString place() const;
};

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
/// "<!-- Title: ... -->" (else from the name). A file that cannot be read is
/// listed with its error. Folders inside and the temporary files of a save are left out.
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
