#include "ui/windows/dialog.h"

#include "ui_dialog.h"

#include "ui/platform/desktopfont.h"
#include "ui/windows/form1.h"
#include "ui/windows/screenplace.h"

namespace vantrel {

Dialog::Dialog(Form1& form1, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Dialog>()), m_form1(form1)
{
    ui->setupUi(this);
    useDesktopFont(this);
    makeFixedDialog(this, QPoint(184, 250), QSize(402, 213));
    // Blocks the About box below it and the main window, not the help.
    setWindowModality(Qt::WindowModal);
    connect(ui->OKButton, &QPushButton::clicked, this, &Dialog::OKButton_Click);
    connect(ui->CancelButton, &QPushButton::clicked, this, &Dialog::CancelButton_Click);
    ui->OKButton->setFocus();
    Form_Load();
}

Dialog::~Dialog() = default;

void Dialog::Form_Load()
{
    m_form1.revealSecretMenu();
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
