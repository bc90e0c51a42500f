#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmAbout;
}

namespace vantrel {

/// @brief The About box. Its "Secret Area" button, which Esc presses too,
/// opens the reward dialog.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent);
    ~frmAbout() override;

    /// @brief Names the program in the box, on every opening.
    void Form_Load();

signals:
    /// The reward dialog opened: the Secret menu is earned.
    void secretAreaFound();

public slots:
    void cmdOK_Click();
    void Command1_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::frmAbout> ui;
};

} // namespace vantrel
