#pragma once

class QWidget;

namespace vantrel {

/// @brief Gives a window of fixed layout the desktop's font, made smaller only
/// as far as needed for the texts of its labels and buttons to fit their fixed
/// places. Call it before filling in texts that come from the user (a path).
void useDesktopFont(QWidget* window);

} // namespace vantrel
