/*
 * An about box built from its designer form with the desktop font and a fixed place and size;
 * Form_Load sets the title and caption. OK closes it with accept, while the second button, which a
 * bare Esc also presses, opens a Dialog over it that shares the main form.
 */
#include "frmabout.h"

#include "ui_frmabout.h"

#include "desktopfont.h"
#include "dialog.h"
#include "form1.h"
#include "screenplace.h"

#include <QKeyEvent>

namespace vantrel {

frmAbout::frmAbout(Form1& form1)
    : QDialog(&form1), ui(std::make_unique<Ui::frmAbout>()), m_form1(form1)
{
    ui->setupUi(this);
    useDesktopFont(this);
    makeFixedDialog(this, QPoint(156, 129), QSize(382, 237));
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);
    ui->cmdOK->setFocus();
    Form_Load();
}

frmAbout::~frmAbout() = default;

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About Vantrel!"));
    ui->lblTitle->setText(QStringLiteral("Vantrel"));
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::Command1_Click()
{
    // The dialog lives on the stack, so exec blocks until it closes and it is destroyed on return.
    Dialog dialog(m_form1, this);
    dialog.exec();
}

void frmAbout::keyPressEvent(QKeyEvent* event)
{
    // "Secret Area" is the cancel button: Esc presses it instead of closing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->Command1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vantrel
