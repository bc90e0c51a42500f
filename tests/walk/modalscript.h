#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace walk {

/// @brief The visible window named name, a dialog or a menu; nullptr if none.
inline QWidget* visibleWindow(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == name)
            return window;
    }
    return nullptr;
}

/// @brief Runs what a step does from the event loop, after the step has returned:
/// a timer's slot that opens a modal window would wait in it, and the timer
/// would not fire again inside.
inline void later(QObject* receiver, std::function<void()> what)
{
    QTimer::singleShot(0, receiver, std::move(what));
}

/// @brief Closes every window but main, as a user would who gave up.
inline void closeOtherWindows(QWidget* main)
{
    for (int round = 0; round < 10; ++round) {
        bool closed = false;
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            closed = true;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != main && window->isVisible() && window->isModal()) {
                window->close();
                closed = true;
            }
        }
        if (!closed)
            return;
        QApplication::processEvents();
    }
}

/// @brief Steps a user takes in modal windows, run from the event loop, so it
/// does not matter whether the program waits in exec() or returns at once.
///
/// Each step returns false while what it waits for is not there yet. A script
/// that has not ended after its time closes the windows, so nothing stays blocked.
class ModalScript : public QObject
{
public:
    using Step = std::function<bool()>;

    ModalScript(QWidget* main, QList<Step> steps, int timeoutMs = 10000)
        : m_main(main), m_steps(std::move(steps)), m_timeoutMs(timeoutMs)
    {
        m_clock.start();
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { advance(); });
        m_timer.start();
    }

    bool done() const { return m_at >= m_steps.size(); }
    bool timedOut() const { return m_timedOut; }
    qsizetype stuckAt() const { return m_at; }

    /// @brief Runs the event loop until the script has ended.
    void finish()
    {
        while (!done())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

private:
    void advance()
    {
        if (done())
            return;
        if (m_clock.elapsed() > m_timeoutMs) {
            m_timedOut = true;
            const qsizetype at = m_at;
            m_at = m_steps.size();
            m_timer.stop();
            closeOtherWindows(m_main);
            m_at = at;
            m_steps.clear();
            return;
        }
        if (m_steps[m_at]())
            ++m_at;
        if (done())
            m_timer.stop();
    }

    QWidget* m_main;
    QList<Step> m_steps;
    qsizetype m_at = 0;
    int m_timeoutMs;
    bool m_timedOut = false;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

} // namespace walk
