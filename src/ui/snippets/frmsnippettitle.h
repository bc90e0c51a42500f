#pragma once

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmSnippetTitle;
}

namespace vantrel {

/// @brief Asks for a snippet's title, to save or to rename it. The dialog
/// stays open until the title is taken, so a title that is refused (taken,
/// too long, a failed write) can be changed at once.
class frmSnippetTitle : public QDialog
{
    Q_OBJECT
public:
    /// @param caption the window's title, also the OK button's text ("Save", "Rename")
    /// @param take does the work for a title; false keeps the dialog open
    frmSnippetTitle(QWidget* parent, const QString& caption, const QString& okText,
                    const QString& title, const QString& folderNote,
                    std::function<bool(const QString&)> take);
    ~frmSnippetTitle() override;

public slots:
    void cmdOK_Click();

private:
    std::unique_ptr<Ui::frmSnippetTitle> ui;
    std::function<bool(const QString&)> m_take;
};

} // namespace vantrel
