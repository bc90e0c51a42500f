#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class Form2;
}

namespace vantrel {

class CommonDialog;
class RuntimeServices;
class Session;

/// @brief The browser selection dialog: shows the browser the Test button
/// starts and lets the user pick another, which is adopted and stored at once.
/// Esc, like the close box, leaves it choosing nothing.
class Form2 : public QDialog
{
    Q_OBJECT
public:
    /// @param dialog the main window's, which keeps the last folder and file chosen
    Form2(Session& session, RuntimeServices& services, CommonDialog& dialog, QWidget* parent);
    ~Form2() override;

    /// @brief Fills Label3 with the current browser path.
    void Form_Load();

public slots:
    void Command1_Click();

private:
    void browseForBrowser();
    void saveBrowserSetting();

    std::unique_ptr<Ui::Form2> ui;
    Session& m_session;
    RuntimeServices& m_services;
    CommonDialog& m_dialog;
};

} // namespace vantrel
