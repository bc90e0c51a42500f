#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vantrel {

struct FileLocations;

/// @brief How much of a setting file is read: its first field is all it holds.
inline constexpr qsizetype settingFileReadLimit = 64 * 1024;

/// @brief The first field of a setting file's bytes.
///
/// Blanks before it are skipped. A quoted field runs to the next quote (line
/// breaks, commas and blanks included); an unquoted one to the first comma or
/// line end, with trailing blanks dropped. A quote that is never closed ends
/// the field at the end of its line. A UTF-8 byte-order mark at the start is
/// skipped; a field that is not valid UTF-8 is read as Windows-1252.
QString firstSettingField(QByteArrayView bytes);

/// @brief The first field of the setting file at path.
/// @return nothing when there is no usable file: missing, empty, unreadable, or
/// not a regular file (a pipe or a device is never waited on)
[[nodiscard]] std::optional<QString> readBrowserSetting(const QString& path);

/// @brief The bytes the setting file holds for a browser path: "path" CR LF CR LF.
QByteArray encodeBrowserSetting(const QString& browserPath);

/// @brief Why browserPath cannot be kept in the setting file, or the empty
/// text when it can. The file keeps the path between quotes, with no way to
/// write a quote inside it; such a path would read back cut short.
[[nodiscard]] QString browserSettingProblem(const QString& browserPath);

/// @brief Replaces the setting file at path with one that holds browserPath.
/// @return the empty text on success, else the reason it was not stored
[[nodiscard]] QString storeBrowserSetting(const FileLocations& locations, const QString& path,
                                          const QString& browserPath);

/// @brief The file-existence test the Test command makes of the browser path:
/// true only for an existing plain file that is not hidden. Folders, devices
/// and hidden files (here, names that start with a dot) count as absent.
bool plainFileExists(const QString& path);

} // namespace vantrel
