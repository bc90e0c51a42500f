#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "core/files/trash.h"

namespace vantrel {

/// The changes Vantrel makes in the user's snippet folder. Names are the
/// system's bytes, so a file of any name can be renamed or deleted; links are
/// renamed or deleted themselves, never written through. Each returns the
/// empty text on success, else the reason, naming the path.

/// @brief Whether anything (a file, a link, a folder) has the name in folder.
bool snippetNameTaken(const QString& folder, const QByteArray& fileName);

/// @brief Writes bytes as the file fileName in folder, whole or not at all,
/// making the folder first where it is missing.
[[nodiscard]] QString saveSnippet(const QString& folder, const QByteArray& fileName,
                                  QByteArrayView bytes);

/// @brief Gives a file a new name; refused when the new name is taken.
[[nodiscard]] QString renameSnippet(const QString& folder, const QByteArray& from,
                                    const QByteArray& to);

/// @brief Moves the file to the home trash at trash (see moveToTrash).
[[nodiscard]] TrashResult trashSnippet(const QString& folder, const QByteArray& fileName,
                                       const QString& trash);

/// @brief trashSnippet into this user's home trash.
[[nodiscard]] TrashResult trashSnippet(const QString& folder, const QByteArray& fileName);

/// @brief Deletes the file for good.
[[nodiscard]] QString deleteSnippet(const QString& folder, const QByteArray& fileName);

/// @brief The path of a file in folder as text, for messages.
QString snippetPath(const QString& folder, const QByteArray& fileName);

} // namespace vantrel
