#pragma once

#include <QList>
#include <QObject>

class QAction;

namespace vantrel {

/// @brief Makes the shortcuts of some actions win over a widget's own use of
/// the same keys (a text box's Ctrl+C, Del, ...), while that widget has the focus.
class ShortcutGuard : public QObject
{
    Q_OBJECT
public:
    ShortcutGuard(QList<QAction*> actions, QObject* parent);

    /// @brief Starts guarding widget's keys.
    void watch(QObject* widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAction*> m_actions;
};

} // namespace vantrel
