#pragma once

namespace vantrel {

/// @brief Keeps the toolkit's own per-user settings (the file dialog's history
/// of folders) in memory for this run instead of in ~/.config/QtProject.conf.
///
/// For a portable Vantrel, which writes nothing outside its own folder. Call
/// it before any dialog opens.
void keepToolkitSettingsInMemory();

} // namespace vantrel
