#include "ui/windows/dialog.h"

#include "ui_dialog.h"

#include "ui/platform/desktopfont.h"
#include "ui/windows/screenplace.h"

namespace vantrel {

Dialog::Dialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::Dialog>())
{
    ui->setupUi(this);
    useDesktopFont(this);
    // The layout file gives the size; the place is here, as uic drops a
    // window's own position.
    makeFixedDialog(this, QPoint(184, 250));
    // Blocks the About box below it and the main window, not the help.
    setWindowModality(Qt::WindowModal);
    connect(ui->OKButton, &QPushButton::clicked, this, &Dialog::OKButton_Click);
    connect(ui->CancelButton, &QPushButton::clicked, this, &Dialog::CancelButton_Click);
    ui->OKButton->setFocus();
}

Dialog::~Dialog() = default;

void Dialog::Form_Load()
{
    emit secretAreaFound();
}

void Dialog::OKButton_Click()
{
    accept();
}

void Dialog::CancelButton_Click()
{
    reject();
}

} // namespace vantrel
