#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vantrel {

/// @brief Makes window a dialog with a fixed frame (a close box, nothing to
/// resize, minimize or maximize) whose client area's top-left corner sits at
/// a set place on the primary screen, rather than where the window system likes.
inline void makeFixedDialog(QWidget* window, QPoint clientTopLeft, QSize clientSize)
{
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    window->setFixedSize(clientSize);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    window->setGeometry(QRect(origin + clientTopLeft, clientSize));
}

} // namespace vantrel
