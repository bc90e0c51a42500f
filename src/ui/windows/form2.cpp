/*
 * Shows the session's default browser path in a label, or a placeholder when none is set, and lets
 * the user pick a new one through the shared open-file dialog limited to .exe files. The button
 * handler hides this dialog, runs the picker, passes a non-empty choice to the session to store,
 * and then closes the dialog as accepted. When storing fails, a warning gives the configuration
 * file and the failure text.
 */
#include "ui/windows/form2.h"

#include "ui_form2.h"

#include "core/files/filelocations.h"
#include "core/session/session.h"
#include "core/text/isolatedtext.h"
#include "ui/platform/commondialog.h"
#include "ui/platform/desktopfont.h"
#include "ui/platform/runtimeservices.h"

namespace vantrel {

Form2::Form2(Session& session, RuntimeServices& services, CommonDialog& dialog, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Form2>()), m_session(session), m_services(services),
      m_dialog(dialog)
{
    ui->setupUi(this);
    useDesktopFont(this);
    // A dialog, so the window manager keeps it with the main window; modal to
    // that window alone, so the help beside it can still be read.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    if (parent)
        setWindowIcon(parent->windowIcon());
    setSizeGripEnabled(true);
    connect(ui->Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    ui->Command1->setFocus();
    // Fills the label during construction, so the dialog shows the current browser as soon as it
    // appears.
    Form_Load();
}

// Defined here, where Ui::Form2 is a complete type, because the unique_ptr has to see the full
// type to delete it.
Form2::~Form2() = default;

void Form2::Form_Load()
{
    const QString& browser = m_session.defaultBrowserLocationString();
    ui->Label3->setText(browser.isEmpty() ? QStringLiteral("No browser selected yet...") : browser);
}

void Form2::Command1_Click()
{
    // Hidden first, so only the file picker is on screen while it runs.
    hide();
    browseForBrowser();
    done(QDialog::Accepted);
}

void Form2::browseForBrowser()
{
    m_dialog.Filter = QStringLiteral("Executable files (*.exe) | *.exe");
    m_dialog.ShowOpen();
    saveBrowserSetting();
}

void Form2::saveBrowserSetting()
{
    const QString chosen = m_dialog.FileName;
    // An empty FileName stores nothing and shows no warning.
    if (chosen.isEmpty())
        return;
    // The new browser serves for this run even when it cannot be stored.
    const QString failure = m_session.storeDefaultBrowser(chosen);
    // An empty string from storeDefaultBrowser means the setting was stored; any other text is the
    // reason shown in the warning.
    if (!failure.isEmpty()) {
        const QString& path = m_session.defaultConfigFileLocation();
        m_services.showMessage(parentWidget(), RuntimeServices::MessageIcon::Warning,
                               QStringLiteral("Browser Setting Not Saved"),
                               QStringLiteral("Couldn't save the browser setting to %1: %2\r\n"
                                              "The browser you chose is used until Vantrel ends.")
                                   .arg(path.isEmpty() ? QLatin1String(programfiles::browserSetting)
                                                       : isolatedText(path),
                                        isolatedText(failure)));
    }
}

} // namespace vantrel
