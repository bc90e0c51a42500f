#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace vantrel {

/// @brief Where a window's client area goes so that its whole frame, margins
/// included, is centred in available. A frame larger than available keeps its
/// top-left corner, and so its title bar, on the screen.
QRect centredByFrame(QSize clientSize, QMargins frame, QRect available);

/// @brief The frame of a window of frameSize beside the frame mainFrame: to its
/// right where that fits in available, else to its left, else overlapping it
/// against the screen edge with more room. Level with mainFrame's top where it
/// can be; always wholly inside available, shrunk where it is larger.
QRect besideFrame(QRect mainFrame, QSize frameSize, QRect available);

} // namespace vantrel
