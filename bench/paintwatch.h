#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

/// Counts the paint events of one widget, so a measurement can wait until
/// what it caused has reached the screen.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }

    int count() const { return m_count; }

    /// @brief Processes events until the widget has painted more than `before`
    /// times; false when that took longer than timeoutMs.
    bool waitBeyond(int before, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_count <= before) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return true;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};
