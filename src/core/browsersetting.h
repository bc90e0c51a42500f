#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief The first field of a setting file's bytes.
///
/// Blanks before it are skipped. A quoted field runs to the next quote (line
/// breaks, commas and blanks included); an unquoted one to the first comma or
/// line end, with trailing blanks dropped. A quote that is never closed ends
/// the field at the end of its line.
QString firstSettingField(QByteArrayView bytes);

/// @brief The bytes the setting file holds for a browser path: "path" CR LF CR LF.
QByteArray encodeBrowserSetting(const QString& browserPath);

/// @brief The file-existence test the Test command makes of the browser path:
/// true only for an existing plain file that is not hidden. Folders, devices
/// and hidden files (here, names that start with a dot) count as absent.
bool plainFileExists(const QString& path);

} // namespace vantrel
