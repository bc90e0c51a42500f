#include "ui/editor/editcontextmenu.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

namespace vantrel {

void routeContextMenu(QPlainTextEdit* editor, const EditCommands& commands)
{
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        editor, &QWidget::customContextMenuRequested, editor, [editor, commands](QPoint pos) {
            QMenu* menu = editor->createStandardContextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // The standard menu names its entries; only their handlers change,
            // so captions, icons and greying stay as the toolkit gives them.
            const std::pair<const char*, QAction*> routes[] = {
                {"edit-cut", commands.cut},
                {"edit-copy", commands.copy},
                {"edit-paste", commands.paste},
                {"edit-delete", commands.remove},
            };
            for (QAction* entry : menu->actions()) {
                for (const auto& [name, command] : routes) {
                    if (entry->objectName() != QLatin1String(name))
                        continue;
                    QObject::disconnect(entry, &QAction::triggered, nullptr, nullptr);
                    QObject::connect(entry, &QAction::triggered, command, &QAction::trigger);
                }
            }
            if (!commands.more.isEmpty()) {
                menu->addSeparator();
                menu->addActions(commands.more);
            }
            // The scroll area reports the position in its viewport.
            menu->popup(editor->viewport()->mapToGlobal(pos));
        });
}

} // namespace vantrel
