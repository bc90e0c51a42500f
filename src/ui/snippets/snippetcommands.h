#pragma once

#include <QObject>

class QAction;

namespace vantrel {

class Form1;
struct Snippet;

/// @brief The main window's snippet commands beyond its menus: Find Snippet
/// (Ctrl+K) and Save as Snippet (Ctrl+S), reached by key and from the
/// editor's right-click menu. Nothing is read until one is first used.
class SnippetCommands : public QObject
{
    Q_OBJECT
public:
    explicit SnippetCommands(Form1& form1);

    QAction* findAction() const { return m_find; }
    QAction* saveAction() const { return m_save; }

public slots:
    void mnuFindSnippet_Click();
    void mnuSaveSnippet_Click();

private:
    /// Puts a snippet into the editor as one undoable edit.
    void putInEditor(const Snippet& snippet, bool insert);
    bool saveAs(const QString& title, const QByteArray& bytes);

    Form1& m_form1;
    QAction* m_find;
    QAction* m_save;
};

} // namespace vantrel
