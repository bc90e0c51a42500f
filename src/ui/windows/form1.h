#pragma once

#include "core/files/fileerror.h"
#include "core/files/filelocations.h"
#include "core/session/session.h"
#include "ui/platform/commondialog.h"
#include "ui/platform/runtimeservices.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

class QPlainTextEdit;

namespace Ui {
class Form1;
}

namespace vantrel {

class RunMarks;
class frmProblems;

/// @brief The main window: the editor, the picture buttons and the menus. It
/// owns the session, the program's state between commands.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    /// @param locations where the program's files are
    Form1(RuntimeServices& services, const FileLocations& locations, QWidget* parent = nullptr);
    /// @brief A portable Vantrel: every file in programFolder.
    Form1(RuntimeServices& services, const QString& programFolder, QWidget* parent = nullptr)
        : Form1(services, FileLocations::portable(programFolder), parent)
    {
    }
    ~Form1() override;

    /// @brief The start-up sequence. Returns false when it stopped on an error,
    /// which has been reported; the program then ends.
    bool Form_Load();

    /// @brief The text the editor shows once start-up is complete.
    static QString welcomeText();

    Session& session() { return m_session; }
    const Session& session() const { return m_session; }
    RuntimeServices& services() const { return m_services; }
    CommonDialog& commonDialog() { return m_commonDialog; }
    QPlainTextEdit* editor() const;

    /// @brief The editor's whole text, CR LF between lines.
    QString editorText() const;
    void setEditorText(const QString& text);

    /// @brief Reads the browser path from the setting file; never fails, never
    /// asks. The pointer is busy while it reads.
    void getDefaultBrowserFromFile();
    /// @brief Starts the browser on the test page, or warns that none is usable.
    void startDefaultBrowser();
    /// @brief Tells the user that no usable browser is set and where to set one.
    void browserNotFoundFunction();
    /// @brief Warns, without blocking, of a browser that failed right after it started.
    void reportBrowserExit(const QString& program, const RuntimeServices::EarlyExit& exit);

public slots:
    /// @brief Shows the Secret menu: enabled first, then visible.
    void revealSecretMenu();

    void Image3_Click();
    /// @brief Test and Watch: writes the page as Test does and shows it in
    /// the watched window (loading it again there when it is open), whose
    /// errors become marks as they happen.
    void mnuTestWatch_Click();
    /// @brief F8 and Shift+F8: the next or previous mark, its message shown.
    void mnuNextMark_Click();
    void mnuPreviousMark_Click();
    /// @brief Ctrl+G: asks for a line (and column) and moves the cursor there.
    void mnuGoToLine_Click();
    /// @brief Ctrl+Shift+M: the problems list, beside the main window.
    void mnuProblems_Click();
    /// @brief Ctrl+Shift+L: line numbers on or off, remembered for the next start.
    void mnuLineNumbers_Click();
    void Image4_Click();
    void Image5_Click();

    void mnuPopupScripts_Click();
    void mnuIconScripts_Click();
    void mnuRightClickScripts_Click();
    void mnuTimerScripts_Click();
    void mnuNavigationScripts_Click();
    void mnuMouseoverScripts_Click();
    void mnuFramesScripts_Click();
    void mnuSecretOne_Click();
    void mnuFramesScriptsOne_Click();
    void mnuScrollersScripts_Click();
    void mnuSecretTwo_Click();
    void mnuBrowserScripts_Click();
    void mnuHideSecret_Click();

    void mnuEditCut_Click();
    void mnuEditCopy_Click();
    void mnuEditPaste_Click();
    void mnuEditDelete_Click();
    void mnuMinimize_Click();
    void mnuExit_Click();

    void mnuBrowser_Click();
    void mnuIndex_Click();
    void mnuAbout_Click();

private:
    void setUpWindow();
    void connectCommands();
    void removeLeftoverTemporaryFiles();
    bool loadLibrary();
    /// Returns false, after warning the user, when the page could not be written.
    bool writeTestPage();
    /// Tells the user that Test and Watch has no engine to show the page in.
    void reportNoWatchEngine();
    /// Tells the user why the watched window could not open or went, unless
    /// it ended as watches do.
    void reportWatchEnd(const QString& why);
    void showSlot(int slot);
    void reportUnhandledError(const FileError& error);
    /// Shows the out-of-memory report; what the user has stays as it is.
    void reportOutOfMemory();
    /// Tells the user once that an installed Vantrel has nowhere to keep their files.
    void warnOfMissingUserFolders();
    /// Applies the editor's look the user chose last time.
    void loadEditorSettings();
    void replaceSelection(const QString& text);
    /// Puts text in place of the selection, as Paste does, if the editor has room.
    void pasteText(const QString& text);

    std::unique_ptr<Ui::Form1> ui;
    RuntimeServices& m_services;
    Session m_session;
    CommonDialog m_commonDialog;
    RunMarks* m_runMarks = nullptr;
    QAction* m_testWatch = nullptr;
    QAction* m_problemsAction = nullptr;
    QAction* m_lineNumbersAction = nullptr;
    frmProblems* m_problems = nullptr;
    /// The cursor's place reaches the accessible description this long after it moves.
    static constexpr int cursorPlaceMs = 150;
    QTimer m_cursorPlace;
};

} // namespace vantrel
