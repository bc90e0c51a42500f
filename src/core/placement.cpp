#include "placement.h"

#include <algorithm>

namespace vantrel {

namespace {

/// The start of a span of length that lies within [low, low + room), as near wanted as it can.
int clampSpan(int wanted, int length, int low, int room)
{
    return std::max(low, std::min(wanted, low + room - length));
}

} // namespace

QRect centredByFrame(QSize clientSize, QMargins frame, QRect available)
{
    const QSize frameSize = clientSize.grownBy(frame);
    const int x = available.x() + std::max(0, (available.width() - frameSize.width()) / 2);
    const int y = available.y() + std::max(0, (available.height() - frameSize.height()) / 2);
    return QRect(QPoint(x + frame.left(), y + frame.top()), clientSize);
}

QRect besideFrame(QRect mainFrame, QSize frameSize, QRect available)
{
    const int width = std::min(frameSize.width(), available.width());
    const int height = std::min(frameSize.height(), available.height());
    const int roomRight = available.x() + available.width() - (mainFrame.x() + mainFrame.width());
    const int roomLeft = mainFrame.x() - available.x();

    int x = 0; // before clamping: the main window itself may lie partly off the screen
    if (roomRight >= width)
        x = mainFrame.x() + mainFrame.width();
    else if (roomLeft >= width)
        x = mainFrame.x() - width;
    else if (roomRight >= roomLeft)
        x = available.x() + available.width() - width;
    else
        x = available.x();
    return QRect(clampSpan(x, width, available.x(), available.width()),
                 clampSpan(mainFrame.y(), height, available.y(), available.height()), width,
                 height);
}

} // namespace vantrel
