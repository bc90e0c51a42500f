/*
 * Carries out the editor's cut, copy, paste and delete through the menu entry, the shortcut key or
 * the keyboard context menu, and applies the command to the model only when the program ran it.
 * The context menu is opened and worked through a modal script. openMenuByKey presses Alt with a
 * menu's key, compares the popup that opened with what the model expects, and then closes it and
 * leaves the menu bar.
 */
#include "modalscript.h"
#include "tables.h"
#include "walker.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <map>

namespace walk {

void Walker::edit(const QString& command, quint32 way)
{
    // Each command maps to its menu entry's object name and its shortcut; commands.at throws for
    // any other command, so callers pass only these four.
    static const std::map<QString, std::pair<const char*, QKeyCombination>> commands = {
        {QStringLiteral("cut"), {"mnuEditCut", Qt::ControlModifier | Qt::Key_X}},
        {QStringLiteral("copy"), {"mnuEditCopy", Qt::ControlModifier | Qt::Key_C}},
        {QStringLiteral("paste"), {"mnuEditPaste", Qt::ControlModifier | Qt::Key_V}},
        {QStringLiteral("delete"), {"mnuEditDelete", QKeyCombination(Qt::Key_Delete)}},
    };
    const auto& [entry, keys] = commands.at(command);
    QPlainTextEdit* editor = m_form->editor();
    bool ran = true;
    // way 0 uses the menu entry, way 1 the shortcut, and any other value the context menu. The key
    // path leaves the model untouched when the window cannot be made active.
    if (way == 0) {
        trigger(entry);
    } else if (way == 1) {
        if (!ensureActive())
            return;
        QTest::keyClick(editor, keys.key(), keys.keyboardModifiers());
    } else {
        // When the context menu is not expected to run edit commands, neither the program nor the
        // model is touched.
        if (!m_model.expect.contextMenuRunsEditCommands)
            return;
        ran = contextMenuEntry(command);
    }
    if (!ran)
        return; // a greyed entry does nothing
    // Any command other than cut, copy or paste, meaning delete, erases the selection in the
    // model.
    if (command == QLatin1String("cut"))
        m_model.cut();
    else if (command == QLatin1String("copy"))
        m_model.copy();
    else if (command == QLatin1String("paste"))
        m_model.paste();
    else
        m_model.erase();
}

bool Walker::contextMenuEntry(const QString& wanted)
{
    // The Menu key: the editor's context menu at the caret. Its entries are
    // found by their command's name, whoever built the menu.
    QPlainTextEdit* editor = m_form->editor();
    bool ran = false;
    // The first part sends a keyboard context-menu event at the caret. The step then returns false
    // until a popup menu is active, so it is retried from the event loop.
    runModal(
        [&] {
            const QPoint at = editor->cursorRect().center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, at,
                                    editor->viewport()->mapToGlobal(at));
            QApplication::sendEvent(editor->viewport(), &event);
        },
        {[&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            QAction* found = nullptr;
            // An entry matches when its text, without & and in lower case, starts with wanted, or
            // when its object name ends with it; the last match wins.
            for (QAction* action : menu->actions()) {
                const QString text = action->text().remove(QLatin1Char('&')).toLower();
                if (text.startsWith(wanted) || action->objectName().endsWith(wanted))
                    found = action;
            }
            // The menu is closed before the entry is triggered; an entry that is missing or greyed
            // leaves ran false.
            menu->close();
            if (found && found->isEnabled()) {
                found->trigger();
                ran = true;
            }
            return true;
        }},
        QStringLiteral("context menu"));
    return ran;
}

void Walker::openMenuByKey(const tables::MenuKey& menu)
{
    if (!ensureActive())
        return;
    QTest::keyClick(m_form.get(), menu.key, Qt::AltModifier);
    settle();
    QWidget* popup = QApplication::activePopupWidget();
    // A hidden menu is out of reach of its key too.
    const bool secret = QLatin1String(menu.name) == QLatin1String("mnuSecret");
    // Every menu but mnuSecret is reachable, and mnuSecret only while the model holds the secret
    // flag. The MenuKey mistake flips this expectation once.
    const bool reachable = (!secret || m_model.secret) != m_model.makeMistake(Mistake::MenuKey);
    const bool opened = popup && popup->objectName() == QLatin1String(menu.name);
    // The check holds when what opened matches reachability, and a key that opened no reachable
    // menu opened no popup at all.
    expect(opened == reachable && (opened || !popup), QStringLiteral("menu by key"),
           QStringLiteral("Alt+%1 opened %2, the model says %3")
               .arg(QKeySequence(menu.key).toString(),
                    popup ? popup->objectName() : QStringLiteral("nothing"),
                    reachable ? QLatin1String(menu.name) : QLatin1String("nothing")));
    if (opened && m_model.makeMistake(Mistake::MenuLeftOpen))
        return;
    // Escape is pressed up to three times while a popup stays active, so a stuck popup cannot hold
    // the loop.
    for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i) {
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        settle();
    }
    // The first Esc closes the menu, the next leaves the menu bar.
    if (QApplication::focusWidget() != m_form->editor()) {
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Escape);
        settle();
    }
}

} // namespace walk
