/*
 * Window geometry worked out from plain rectangles and sizes, with no window system calls.
 * clampSpan keeps a span inside an interval and is shared by the placements. centredOver first
 * shrinks the client with fittedClientSize, then centres and clamps the whole frame. besideFrame
 * picks a side of the main frame, narrows or overlaps it when neither side has room, and when it
 * overlaps, moves above or below the keepClear rectangles.
 */
#include "core/screen/placement.h"

#include <algorithm>

namespace vantrel {

namespace {

/// The start of a span of length that lies within [low, low + room), as near wanted as it can.
int clampSpan(int wanted, int length, int low, int room)
{
    // With wanted 900, length 300, low 0 and room 1000, the start is min(900, 700) = 700; a span
    // longer than room starts at low.
    return std::max(low, std::min(wanted, low + room - length));
}

} // namespace

QRect centredByFrame(QSize clientSize, QMargins frame, QRect available)
{
    const QSize frameSize = clientSize.grownBy(frame);
    // A 1200-wide frame in 1000 of room gives max(0, -100) = 0, so the frame starts at available's
    // left edge.
    const int x = available.x() + std::max(0, (available.width() - frameSize.width()) / 2);
    const int y = available.y() + std::max(0, (available.height() - frameSize.height()) / 2);
    // The result is the client area, which starts inside the frame by its left and top margins.
    return QRect(QPoint(x + frame.left(), y + frame.top()), clientSize);
}

QRect centredOver(QSize clientSize, QMargins frame, QRect over, QRect available)
{
    // Shrinking first leaves clampSpan a frame no larger than available, so the clamped frame lies
    // wholly inside it.
    const QSize client = fittedClientSize(clientSize, frame, available.size());
    const QSize whole = client.grownBy(frame);
    const int x = clampSpan(over.x() + (over.width() - whole.width()) / 2, whole.width(),
                            available.x(), available.width());
    const int y = clampSpan(over.y() + (over.height() - whole.height()) / 2, whole.height(),
                            available.y(), available.height());
    return QRect(QPoint(x + frame.left(), y + frame.top()), client);
}

QRect besideFrame(QRect mainFrame, QSize frameSize, QRect available, const QList<QRect>& keepClear,
                  int minWidth)
{
    int width = std::min(frameSize.width(), available.width());
    const int height = std::min(frameSize.height(), available.height());
    const int roomRight = available.x() + available.width() - (mainFrame.x() + mainFrame.width());
    const int roomLeft = mainFrame.x() - available.x();
    const int room = std::max(roomLeft, roomRight);
    // A frame narrower than minWidth is never widened to it.
    const int narrowest = std::min(minWidth, width);

    int x = 0; // before clamping: the main window itself may lie partly off the screen
    bool overlaps = false;
    if (roomRight >= width) {
        x = mainFrame.x() + mainFrame.width();
    } else if (roomLeft >= width) {
        x = mainFrame.x() - width;
    } else if (room >= narrowest) {
        // Narrower beside it reads better than wider on top of it.
        width = room;
        // With roomRight 400, roomLeft 200, width 600 and minWidth 360, the window becomes 400
        // wide and starts at the main frame's right edge.
        x = roomRight >= roomLeft ? mainFrame.x() + mainFrame.width() : mainFrame.x() - width;
    } else {
        width = narrowest;
        overlaps = true;
        // Against the edge with more room, so that it covers as little of the main frame as that
        // side allows.
        x = roomRight >= roomLeft ? available.x() + available.width() - width : available.x();
    }
    QRect placed(clampSpan(x, width, available.x(), available.width()),
                 clampSpan(mainFrame.y(), height, available.y(), available.height()), width,
                 height);
    if (!overlaps)
        return placed;

    // Covering the main window, it leaves its buttons free: it goes below the
    // lowest one it would cover, or above the highest, where it keeps more height.
    int coveredTop = available.y() + available.height();
    int coveredBottom = available.y();
    // Only rectangles that share columns with the placed window can be covered. QRect's right and
    // bottom are inclusive, so one is added to bottom for an end past the last row.
    for (const QRect& clear : keepClear) {
        if (clear.left() <= placed.right() && clear.right() >= placed.left()) {
            coveredTop = std::min(coveredTop, clear.top());
            coveredBottom = std::max(coveredBottom, clear.bottom() + 1);
        }
    }
    // Top above bottom means no rectangle shared columns, since both start at the opposite edges
    // of available.
    if (coveredTop > coveredBottom ||
        !placed.intersects(QRect(placed.x(), coveredTop, width, coveredBottom - coveredTop)))
        return placed;
    const int below = available.y() + available.height() - coveredBottom;
    const int above = coveredTop - available.y();
    if (below >= above) {
        placed.setTop(coveredBottom);
        // setTop keeps the bottom edge, so the height is set again: from coveredBottom, at most
        // the room below.
        placed.setHeight(std::min(height, below));
    } else {
        const int shortened = std::min(height, above);
        placed.setRect(placed.x(), coveredTop - shortened, width, shortened);
    }
    return placed;
}

QSize fittedClientSize(QSize clientSize, QMargins frame, QSize available)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    // Margins larger than available would give a negative room; it is taken as zero, and each side
    // is shrunk on its own.
    return clientSize.boundedTo(room.expandedTo(QSize(0, 0)));
}

} // namespace vantrel
