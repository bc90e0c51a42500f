/*
 * Asks for a title in a window-modal dialog whose OK button is enabled only while the field holds
 * text, and passes the title to the caller's take function, accepting only when that returns true.
 */
#include "ui/snippets/frmsnippettitle.h"

#include "ui_frmsnippettitle.h"

#include "ui/platform/desktopfont.h"

namespace vantrel {

frmSnippetTitle::frmSnippetTitle(QWidget* parent, const QString& caption, const QString& okText,
                                 const QString& title, const QString& folderNote,
                                 std::function<bool(const QString&)> take)
    : QDialog(parent), ui(std::make_unique<Ui::frmSnippetTitle>()), m_take(std::move(take))
{
    ui->setupUi(this);
    useDesktopFont(this);
    setWindowModality(Qt::WindowModal);
    // One layout serves Save as Snippet and Rename Snippet: the caller names it.
    setWindowTitle(caption);
    setAccessibleName(caption);
    ui->cmdOK->setText(okText);
    ui->txtTitle->setText(title);
    ui->txtTitle->selectAll();
    ui->lblFolder->setText(folderNote);
    ui->cmdOK->setEnabled(!title.isEmpty());
    connect(ui->txtTitle, &QLineEdit::textChanged, this,
            [this](const QString& text) { ui->cmdOK->setEnabled(!text.isEmpty()); });
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmSnippetTitle::cmdOK_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->txtTitle->setFocus();
}

frmSnippetTitle::~frmSnippetTitle() = default;

void frmSnippetTitle::cmdOK_Click()
{
    // The button is disabled on empty text, but the click path checks again.
    if (ui->txtTitle->text().isEmpty())
        return;
    // On false the dialog stays open, and focus returns to the field so the title can be edited at
    // once.
    if (m_take(ui->txtTitle->text()))
        accept();
    else
        ui->txtTitle->setFocus();
}

} // namespace vantrel
