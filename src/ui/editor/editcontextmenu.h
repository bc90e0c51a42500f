#pragma once

#include <QList>

class QAction;
class QPlainTextEdit;

namespace vantrel {

/// @brief The commands an editor's context menu hands its clipboard entries to.
struct EditCommands
{
    QAction* cut;
    QAction* copy;
    QAction* paste;
    QAction* remove;
    QList<QAction*> more; ///< entries of the window's own, after the editor's
};

/// @brief Gives editor its usual context menu, except that Cut, Copy, Paste
/// and Delete trigger commands instead of the editor's own, which would put
/// rich text and LF line ends on the clipboard.
///
/// Undo, Redo and Select All stay the editor's. The menu pops up without
/// waiting for it, so nothing blocks while it is open.
void routeContextMenu(QPlainTextEdit* editor, const EditCommands& commands);

} // namespace vantrel
