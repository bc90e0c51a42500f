/*
 * Places a window twice. apply sets the geometry from the caller's function using the expected
 * margins. A filter object then watches the native window's expose, move and resize events until
 * the real margins are known, places the window again if they differ, and deletes itself.
 */
#include "ui/windows/frameplacement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace vantrel {

FramePlacement::FramePlacement(QWidget* window, Place place, QMargins applied)
    : QObject(window), m_window(window), m_place(std::move(place)), m_applied(applied)
{
}

void FramePlacement::apply(QWidget* window, Place place, QMargins expected)
{
    window->setGeometry(place(expected));
    window->winId(); // makes the window handle, whose events tell when the frame is known
    // Parented to the window, so the filter is destroyed with the window even if no frame is ever
    // reported.
    auto* placement = new FramePlacement(window, std::move(place), expected);
    window->windowHandle()->installEventFilter(placement);
}

QMargins FramePlacement::frameMargins(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

bool FramePlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
        break;
    default:
        return false;
    }
    const QMargins frame = frameMargins(m_window);
    // Null margins mean the window system has not reported the frame yet, so the filter keeps
    // watching.
    if (frame.isNull())
        return false;
    watched->removeEventFilter(this);
    if (frame != m_applied)
        m_window->setGeometry(m_place(frame));
    deleteLater();
    return false;
}

} // namespace vantrel
