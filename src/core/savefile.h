#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace vantrel {

/// @brief Replaces the file at path with bytes, whole or not at all.
///
/// Only a regular file or an absent name is replaced; a symbolic link, a
/// folder, a device or a pipe at path is refused and left as it is. The bytes
/// go to a new file beside it, "<name>.XXXXXX", renamed over the name at the
/// end, and a rename never follows a link.
/// @return the empty text on success, else the reason for the failure
QString replaceFile(const QString& path, QByteArrayView bytes);

/// @brief Removes what an interrupted replaceFile left in folder for each of fileNames.
///
/// Only regular files named exactly "<name>.XXXXXX" (six letters or digits)
/// go, and none that a running replaceFile still holds.
void removeSaveLeftovers(const QString& folder, const QStringList& fileNames);

} // namespace vantrel
