#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrel {

/// @brief The name of replaceFile's temporary file for fileName: hidden, with
/// the program's name in it, so no user would choose it
/// (".test.htm.vantrel-XXXXXX"), followed by six letters or digits.
QString temporaryFilePrefix(const QString& fileName);

/// @brief Replaces the file at path with bytes, whole or not at all.
///
/// Only a regular file or an absent name is replaced; a symbolic link, a
/// folder, a device or a pipe at path is refused and left as it is. The bytes
/// go to a new file beside it, named by temporaryFilePrefix, renamed over the
/// name at the end; a rename never follows a link. The new file keeps the old
/// one's permission bits (0777 only, never set-user-id, set-group-id or
/// sticky); a file that did not exist follows the umask. A file this user may
/// not write is never replaced. Where the file may be written but a new one
/// could not keep its owner or group (another user's file), or no file can be
/// made in the folder (a shared folder the user cannot write), it is written
/// in place; a failure there too leaves the old bytes exactly.
/// @param beforeRename called once the new file is complete, before it takes
/// the name; lets a test stand between the two
/// @return the empty text on success, else the reason for the failure
[[nodiscard]] QString replaceFile(const QString& path, QByteArrayView bytes,
                                  const std::function<void()>& beforeRename = {});

/// @brief Test seam: the rename that gives replaceFile's new file its name.
/// Tests put a failing one here to reach what no file system fault reaches.
extern int (*renameForSave)(const char* from, const char* to);

/// @brief Removes what an interrupted replaceFile left in folder for each of fileNames.
///
/// Only regular files of this user named exactly as temporaryFilePrefix says
/// go, none that a running replaceFile still holds; nothing else is opened,
/// and links are never followed.
void removeSaveLeftovers(const QString& folder, const QStringList& fileNames);

} // namespace vantrel
