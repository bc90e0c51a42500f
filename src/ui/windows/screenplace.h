#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vantrel {

/// @brief Makes window a dialog with a fixed frame (a close box, nothing to
/// resize, minimize or maximize) whose client area's top-left corner sits at
/// a set place on the primary screen, rather than where the window system likes.
/// The client area keeps the size the layout file gave it.
inline void makeFixedDialog(QWidget* window, QPoint clientTopLeft)
{
    const QSize clientSize = window->size();
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    window->setFixedSize(clientSize);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    window->setGeometry(QRect(origin + clientTopLeft, clientSize));
}

} // namespace vantrel
