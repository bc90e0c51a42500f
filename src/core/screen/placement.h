#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

namespace vantrel {

/// @brief Where a window's client area goes so that its whole frame, margins
/// included, is centred in available. A frame larger than available keeps its
/// top-left corner, and so its title bar, on the screen.
QRect centredByFrame(QSize clientSize, QMargins frame, QRect available);

/// @brief clientSize, shrunk where it must be so that the window's frame, margins
/// included, fits in available: a dialog made for a large screen still fits
/// a small or highly scaled one.
QSize fittedClientSize(QSize clientSize, QMargins frame, QSize available);

/// @brief Where a window's client area goes so that its whole frame is
/// centred over the frame over and wholly inside available, shrunk to fit as
/// fittedClientSize does.
QRect centredOver(QSize clientSize, QMargins frame, QRect over, QRect available);

/// @brief The frame of a window of frameSize beside the frame mainFrame: to its
/// right where that fits in available, else to its left; else, narrowed to the
/// wider free side where that leaves at least minWidth; else minWidth wide,
/// overlapping it against the screen edge with more room, and then above or
/// below every keepClear rectangle it would cover. Level with mainFrame's top
/// where it can be; always wholly inside available, shrunk where it is larger.
QRect besideFrame(QRect mainFrame, QSize frameSize, QRect available,
                  const QList<QRect>& keepClear = {}, int minWidth = 360);

} // namespace vantrel
