#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vantrel {

/// @brief Gives a window a fixed client area whose top-left corner sits at a
/// set place on the primary screen, rather than where the window system likes.
inline void placeFixed(QWidget* window, QPoint clientTopLeft, QSize clientSize)
{
    window->setFixedSize(clientSize);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    window->setGeometry(QRect(origin + clientTopLeft, clientSize));
}

} // namespace vantrel
