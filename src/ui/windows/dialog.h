#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class Dialog;
}

namespace vantrel {

/// @brief The reward dialog; opening it earns the main window's Secret menu.
class Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent);
    ~Dialog() override;

    /// @brief Says that the Secret menu is earned. The opener calls it once it
    /// listens, before the dialog shows.
    void Form_Load();

signals:
    void secretAreaFound();

public slots:
    void OKButton_Click();
    void CancelButton_Click();

private:
    std::unique_ptr<Ui::Dialog> ui;
};

} // namespace vantrel
