#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>

#ifdef BENCH_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#include <cstdio>
#include <cstdlib>

/// Ends the process once the editor's text has first been painted and shown:
/// the probes use it to time start-up up to the first frame on a real screen.
class FirstFrameExit : public QObject
{
public:
    explicit FirstFrameExit(QPlainTextEdit* editor) : m_editor(editor)
    {
        editor->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_editor->document()->isEmpty() && !m_done) {
            m_done = true;
            // Runs after this paint's whole frame has been handed to the window.
            QTimer::singleShot(0, [] { exitNow(); });
        }
        return false;
    }

private:
    static void exitNow()
    {
#ifdef BENCH_HAVE_XCB
        // One round trip: the server has drawn the frame before we are gone.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* connection = x11->connection();
            std::free(
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
#endif
        std::fflush(nullptr);
        std::_Exit(0);
    }

    QPlainTextEdit* m_editor;
    bool m_done = false;
};
