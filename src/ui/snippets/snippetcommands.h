#pragma once

#include <QObject>

class QAction;
class QPlainTextEdit;
class QWidget;

namespace vantrel {

class RuntimeServices;
class Session;
struct Snippet;

/// @brief The main window's snippet commands beyond its menus: Find Snippet
/// (Ctrl+K) and Save as Snippet (Ctrl+S), reached by key and from the
/// editor's right-click menu. Nothing is read until one is first used.
class SnippetCommands : public QObject
{
    Q_OBJECT
public:
    /// @param window the main window, which takes the commands' keys and parents their dialogs
    SnippetCommands(Session& session, RuntimeServices& services, QPlainTextEdit* editor,
                    QWidget* window);

    QAction* findAction() const { return m_find; }
    QAction* saveAction() const { return m_save; }

public slots:
    void mnuFindSnippet_Click();
    void mnuSaveSnippet_Click();

private:
    /// Puts a snippet into the editor as one undoable edit.
    void putInEditor(const Snippet& snippet, bool insert);
    bool saveAs(const QString& title, const QByteArray& bytes);

    Session& m_session;
    RuntimeServices& m_services;
    QPlainTextEdit* m_editor;
    QWidget* m_window;
    QAction* m_find;
    QAction* m_save;
};

} // namespace vantrel
