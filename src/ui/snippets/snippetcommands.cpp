/*
 * Provides the main window's Find Snippet and Save as Snippet commands as window-wide shortcuts.
 * Find runs the finder modally, and on acceptance reads the chosen snippet in full and writes it
 * into the editor as one undoable edit, replacing all the text or inserting at the cursor. Save
 * takes the editor's text as UTF-8 bytes and proposes a title. It then lets the title dialog call
 * saveAs until a title is saved or the dialog is cancelled.
 */
#include "ui/snippets/snippetcommands.h"

#include "core/session/session.h"
#include "core/snippets/snippetname.h"
#include "core/snippets/snippetstore.h"
#include "core/text/textdecoding.h"
#include "ui/editor/editortext.h"
#include "ui/platform/memoryguard.h"
#include "ui/platform/runtimeservices.h"
#include "ui/snippets/frmfinder.h"
#include "ui/snippets/frmsnippettitle.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace vantrel {

SnippetCommands::SnippetCommands(Session& session, RuntimeServices& services,
                                 QPlainTextEdit* editor, QWidget* window)
    : QObject(window), m_session(session), m_services(services), m_editor(editor), m_window(window),
      m_find(new QAction(QStringLiteral("&Find Snippet..."), window)),
      m_save(new QAction(QStringLiteral("Save as &Snippet..."), window))
{
    m_find->setObjectName(QStringLiteral("mnuFindSnippet"));
    m_find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_save->setObjectName(QStringLiteral("mnuSaveSnippet"));
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // On the window, not in the menu bar, whose entries stay as they are.
    for (QAction* action : {m_find, m_save}) {
        // WindowShortcut makes the keys work while focus is anywhere in the main window.
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    connect(m_find, &QAction::triggered, this, &SnippetCommands::mnuFindSnippet_Click);
    connect(m_save, &QAction::triggered, this, &SnippetCommands::mnuSaveSnippet_Click);
}

void SnippetCommands::mnuFindSnippet_Click()
{
    frmFinder finder(m_window, m_services, m_session);
    // A cancelled finder, or one accepted with no choice, leaves the editor as it is.
    if (finder.exec() != QDialog::Accepted || !finder.chosen())
        return;
    putInEditor(*finder.chosen(), finder.use() == frmFinder::Use::Insert);
}

void SnippetCommands::putInEditor(const Snippet& listed, bool insert)
{
    QPlainTextEdit* editor = m_editor;
    const QTextDocument* document = editor->document();
    const auto noRoom = [this] {
        m_services.showMessage(m_window, RuntimeServices::MessageIcon::Critical,
                               QStringLiteral("Vantrel"), errorDescription(ErrorKind::OutOfMemory));
    };
    // The old text stays in the undo record beside the new one; the file's
    // size is known before its rest is read.
    if (!editorMemoryAvailable(document->characterCount() + listed.size,
                               document->blockCount() + listed.bytes.count('\n') + 1))
        return noRoom();
    // The finder holds only the start of a large file.
    Snippet snippet = listed;
    // Reads the rest of a file the finder held only the start of; on failure the editor is left
    // untouched.
    if (const std::optional<FileError> failure = readWholeSnippet(snippet)) {
        m_services.showMessage(m_window, RuntimeServices::MessageIcon::Warning,
                               QStringLiteral("Snippet Not Read"), failure->report());
        return;
    }
    // Checked again on the full bytes, since the first check could count only the line breaks in
    // the start held by the finder.
    if (!editorMemoryAvailable(document->characterCount() + snippet.bytes.size(),
                               document->blockCount() + snippet.bytes.count('\n') + 1))
        return noRoom();
    const QString text = decodeFileText(snippet.bytes);
    QTextCursor cursor = editor->textCursor();
    // Replacing selects the whole document so the insert overwrites it; inserting writes over
    // whatever is already selected.
    if (!insert)
        cursor.select(QTextCursor::Document);
    // The edit block makes the change a single undo step.
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    if (!insert)
        cursor.movePosition(QTextCursor::Start); // as a snippet command leaves it
    editor->setTextCursor(cursor);
}

// Returns true only when the title was saved, which closes the title dialog. A bad title, a
// declined replace or a failed write returns false and keeps the dialog open, and a declined
// replace shows no message.
bool SnippetCommands::saveAs(const QString& title, const QByteArray& bytes)
{
    const QString& folder = m_session.locations().snippets;
    const SnippetFileName name = snippetFileName(title);
    QString failure;
    if (!name.problem.isEmpty()) {
        failure =
            QStringLiteral("\"%1\" cannot be a snippet's title: %2.").arg(title, name.problem);
    } else {
        if (snippetNameTaken(folder, name.name) &&
            !m_services.askQuestion(
                m_window, QStringLiteral("Replace Snippet?"),
                QStringLiteral("A snippet titled \"%1\" is already saved as %2.\r\nReplace it?")
                    .arg(title, snippetPath(folder, name.name))))
            return false;
        failure = saveSnippet(folder, name.name, bytes);
    }
    if (failure.isEmpty())
        return true;
    m_services.showMessage(m_window, RuntimeServices::MessageIcon::Warning,
                           QStringLiteral("Snippet Not Saved"), failure);
    return false;
}

void SnippetCommands::mnuSaveSnippet_Click()
{
    const FileLocations& locations = m_session.locations();
    // With no folder the dialog is not opened; the message gives the recorded location problem, or
    // a default reason when there is none.
    if (locations.snippets.isEmpty()) {
        m_services.showMessage(
            m_window, RuntimeServices::MessageIcon::Warning, QStringLiteral("Snippet Not Saved"),
            QStringLiteral("Vantrel has no folder of yours to keep snippets in: %1.")
                .arg(locations.problem.isEmpty()
                         ? QStringLiteral("neither HOME nor XDG_DATA_HOME names one")
                         : locations.problem));
        return;
    }
    // The bytes Copy would put on the clipboard: CR LF line breaks, UTF-8.
    const QByteArray bytes = editorTextUtf8(m_editor);
    // bytes is captured by reference, which holds because exec() runs the dialog to its end before
    // this function returns.
    frmSnippetTitle dialog(m_window, QStringLiteral("Save as Snippet"), QStringLiteral("&Save"),
                           suggestedSnippetTitle(editorText(m_editor)),
                           QStringLiteral("Saved as a file in %1").arg(locations.snippets),
                           [this, &bytes](const QString& title) { return saveAs(title, bytes); });
    dialog.exec();
}

} // namespace vantrel
