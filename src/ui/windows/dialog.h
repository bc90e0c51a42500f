#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class Dialog;
}

namespace vantrel {

class Form1;

/// @brief The reward dialog; opening it reveals the main window's Secret menu.
class Dialog : public QDialog
{
    Q_OBJECT
public:
    Dialog(Form1& form1, QWidget* parent);
    ~Dialog() override;

    /// @brief Reveals the Secret menu, before the dialog shows.
    void Form_Load();

public slots:
    void OKButton_Click();
    void CancelButton_Click();

private:
    std::unique_ptr<Ui::Dialog> ui;
    Form1& m_form1;
};

} // namespace vantrel
