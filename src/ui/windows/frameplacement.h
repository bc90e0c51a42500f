#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

#include <functional>

class QWidget;

namespace vantrel {

/// @brief Places a top-level window by its whole frame, once.
///
/// The window system tells a window's frame only after it has framed the shown
/// window. So the window is placed before it shows with the margins expected,
/// and again, once, when the real ones arrive: before that there is no title
/// bar to drag, and after it the user moves the window freely.
class FramePlacement : public QObject
{
    Q_OBJECT
public:
    /// @brief The client area's geometry for the frame margins given.
    using Place = std::function<QRect(QMargins frame)>;

    /// @brief Places window, not yet shown, by place with the expected margins,
    /// and once more if its real margins differ.
    static void apply(QWidget* window, Place place, QMargins expected = {});

    /// @brief The margins of window's frame; none while the window system has not told them.
    static QMargins frameMargins(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FramePlacement(QWidget* window, Place place, QMargins applied);

    QWidget* m_window;
    Place m_place;
    QMargins m_applied;
};

} // namespace vantrel
