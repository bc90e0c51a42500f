#include "ui/windows/frmabout.h"

#include "ui_frmabout.h"

#include "ui/platform/desktopfont.h"
#include "ui/windows/dialog.h"
#include "ui/windows/screenplace.h"

#include <QKeyEvent>

#include <cmath>

namespace vantrel {

namespace {

double luminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

/// The box's texts are black by design. On a dark desktop the dialog colour
/// would hide them, so the box keeps the light grey of a classic dialog.
void keepBlackTextReadable(QWidget* box)
{
    QPalette palette = box->palette();
    // Black on a colour reads at 4.5:1 or better above this luminance.
    if (luminance(palette.color(QPalette::Window)) >= 0.175)
        return;
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(palette);
}

} // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::frmAbout>())
{
    ui->setupUi(this);
    useDesktopFont(this);
    // The layout file gives the size; the place is here, as uic drops a
    // window's own position.
    makeFixedDialog(this, QPoint(156, 129));
    // Modal to the main window alone: the help beside it still takes input.
    setWindowModality(Qt::WindowModal);
    keepBlackTextReadable(this);
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);
    ui->cmdOK->setFocus();
    Form_Load();
}

frmAbout::~frmAbout() = default;

void frmAbout::Form_Load()
{
    ui->lblTitle->setText(QStringLiteral("Vantrel"));
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::Command1_Click()
{
    Dialog dialog(this);
    connect(&dialog, &Dialog::secretAreaFound, this, &frmAbout::secretAreaFound);
    dialog.Form_Load();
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
