#pragma once

namespace vantrel {

/// @brief Keeps the toolkit's own per-user settings (the file dialog's history
/// of folders) in memory for this run instead of in ~/.config/QtProject.conf.
///
/// Vantrel writes no file but its own, portable or installed. Called before
/// each file dialog opens; calling it again changes nothing.
void keepToolkitSettingsInMemory();

} // namespace vantrel
