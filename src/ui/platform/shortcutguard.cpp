#include "ui/platform/shortcutguard.h"

#include <QAction>
#include <QKeyEvent>

namespace vantrel {

ShortcutGuard::ShortcutGuard(QList<QAction*> actions, QObject* parent)
    : QObject(parent), m_actions(std::move(actions))
{
}

bool ShortcutGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Declining the override lets the shortcut run; the number pad's keys
        // count as the same keys.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(
            QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        for (const QAction* action : std::as_const(m_actions)) {
            if (action->shortcut() == pressed) {
                event->ignore();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel
