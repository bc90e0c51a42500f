#include "ui/windows/form2.h"

#include "ui_form2.h"

#include "core/files/filelocations.h"
#include "core/session/browsersetting.h"
#include "core/text/isolatedtext.h"
#include "ui/platform/desktopfont.h"
#include "ui/platform/runtimeservices.h"
#include "ui/windows/form1.h"

namespace vantrel {

Form2::Form2(Form1& form1) : QDialog(&form1), ui(std::make_unique<Ui::Form2>()), m_form1(form1)
{
    ui->setupUi(this);
    useDesktopFont(this);
    // A dialog, so the window manager keeps it with the main window; modal to
    // that window alone, so the help beside it can still be read.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    setWindowIcon(form1.windowIcon());
    setSizeGripEnabled(true);
    connect(ui->Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    ui->Command1->setFocus();
    Form_Load();
}

Form2::~Form2() = default;

void Form2::Form_Load()
{
    const QString& browser = m_form1.defaultBrowserLocationString;
    ui->Label3->setText(browser.isEmpty() ? QStringLiteral("No browser selected yet...") : browser);
}

void Form2::Command1_Click()
{
    hide();
    browseForBrowser();
    done(QDialog::Accepted);
}

void Form2::browseForBrowser()
{
    CommonDialog& dialog = m_form1.commonDialog();
    dialog.Filter = QStringLiteral("Executable files (*.exe) | *.exe");
    dialog.ShowOpen();
    saveBrowserSetting();
}

void Form2::saveBrowserSetting()
{
    const QString chosen = m_form1.commonDialog().FileName;
    if (chosen.isEmpty())
        return;
    m_form1.defaultBrowserLocationString = chosen;

    // The new browser serves for this run even when it cannot be stored.
    // The file keeps the path between quotes, with no way to write a quote
    // inside it; such a path would read back cut short.
    const QString& path = m_form1.defaultConfigFileLocation;
    const QString failure =
        chosen.contains(QLatin1Char('"'))
            ? QStringLiteral("a browser path with a double quote (\") in it cannot be stored")
            : writeUserFile(m_form1.locations(), path, encodeBrowserSetting(chosen));
    if (!failure.isEmpty()) {
        m_form1.services().showMessage(
            &m_form1, RuntimeServices::MessageIcon::Warning,
            QStringLiteral("Browser Setting Not Saved"),
            QStringLiteral("Couldn't save the browser setting to %1: %2\r\n"
                           "The browser you chose is used until Vantrel ends.")
                .arg(path.isEmpty() ? QLatin1String(programfiles::browserSetting)
                                    : isolatedText(path),
                     isolatedText(failure)));
    }
}

} // namespace vantrel
