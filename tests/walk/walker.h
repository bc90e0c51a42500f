#pragma once

#include "core/files/filelocations.h"
#include "engines/chromium/pagerunner.h"
#include "fakeservices.h"
#include "model.h"
#include "tables.h"
#include "ui/windows/form1.h"
#include "walk.h"

#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace vantrel {
class frmProblems;
}

namespace walk {

/// @brief Control characters and anything beyond ASCII as \xNN or \uNNNN, cut short.
QString quoted(const QString& text);

/// @brief The open finder's search field; nullptr while it is not open.
QLineEdit* finderField();

/// @brief One run: fresh folders, a started program, the model beside it.
class Walker
{
public:
    explicit Walker(const RunOptions& options);
    ~Walker();

    RunResult run(const QList<Action>& actions);

private:
    void setUpFolders();
    vantrel::FileLocations locations() const;
    bool start();
    void restart();
    void stop();

    void perform(const Action& action);
    void performUserAction(const Action& action);
    void performFault(const Action& action);
    void snippetFault(quint32 arg);
    void edit(const QString& command, quint32 way);
    void test(quint32 way);
    void browserSettings(quint32 way);
    void about(quint32 way);
    void whatsThis(quint32 which);
    void exitProgram(quint32 way);
    void openMenuByKey(const tables::MenuKey& menu);
    void browserExits(quint32 how);
    void badLibrary(quint32 how);
    void secondInstance();
    void checkMarks();
    void runEnds();
    /// The run check's marks, its run going and the editor's description.
    void checkRunMarks();
    /// How the run check's marks differ from the model's; empty where they do not.
    QString marksDifference() const;
    /// The same of the run check's part of the editor's description.
    QString descriptionDifference() const;
    /// What the services make for Test and Watch, as the last one picked.
    vantrel::PageWatch* makePageWatch();
    void testWatch(quint32 arg);
    void watchFinding(quint32 arg);
    void watchConsole(quint32 arg);
    void watchClose();
    /// The watched windows, as many as the model says, and their loads.
    void checkWatch();
    void goToMark(quint32 arg, bool forward);
    void goToLine(quint32 arg);
    vantrel::frmProblems* problemsWindow() const;
    /// The problems list's rows as the model has them, script marks as shown.
    QList<Model::ProblemRow> expectedProblems() const;
    /// How the problems list differs from the model; rows: the model's.
    QString problemsDifference(QList<Model::ProblemRow>* rows) const;
    /// The model's rows, once the list shows them; a failure where it never does.
    QList<Model::ProblemRow> settledProblems();
    bool activateProblems();
    /// The problems list, opened by its action where it is closed.
    vantrel::frmProblems* shownProblems();
    void problemsOpen(quint32 arg);
    void problemsGo(quint32 arg);
    void problemsCopy(quint32 arg);
    void problemsClose(quint32 arg);
    void lineNumbers(quint32 arg);
    /// The problems list where it is open, and the console lines kept.
    void checkProblems();
    /// The gutter as the model says, and the main window's size as it started.
    void checkLineNumbers();
    void readOnlySnippet(quint32 arg);
    void finder(quint32 arg);
    void saveSnippet(quint32 arg);
    void renameSnippet(quint32 arg);
    void deleteSnippet(quint32 arg);
    void outsideSnippet(quint32 arg);
    /// Puts the snippet files of Import Snippets... outside, before the start.
    void writeImportFiles();
    void importSnippets(quint32 arg);
    /// The name of the own snippet arg picks; empty when there is none.
    QString pickSnippet(quint32 arg) const;
    /// Types word into the open finder's field and checks the rows it lists.
    bool filterFinder(const QString& word);
    /// Runs the program's own executable with a command line and checks what it gives.
    void commandLine(quint32 arg);

    bool ensureActive();
    void clickPicture(const char* name, bool twice);
    /// Opens the editor's menu by the Menu key and runs the entry that wanted
    /// names; false where it has none, or it is greyed.
    bool contextMenuEntry(const QString& wanted);
    void trigger(const char* actionName);
    void runModal(const std::function<void()>& open, QList<std::function<bool()>> steps,
                  const QString& what);
    void settle();

    void check(int step);
    void expectMessages(const QList<FakeServices::Message>& shown,
                        const QList<Model::Message>& expected, qsizetype& held,
                        const QString& what);
    void expect(bool held, const QString& signature, const QString& detail);
    void checkTrashed(const QString& trash, const QString& name);
    void fail(const QString& signature, const QString& detail);

    RunOptions m_options;
    QTemporaryDir m_root;
    QString m_outside;
    QString m_executableFolder;
    vantrel::StandardFolders m_folders; ///< of an installed Vantrel
    FakeServices m_services;
    std::unique_ptr<vantrel::Form1> m_form;
    QSize m_formSize; ///< as it started
    Model m_model;
    Listing m_outsideBefore;
    Listing m_homeBefore;
    QString m_home;
    qint64 m_checks = 0;
    qsizetype m_heldStarts = 0;
    qsizetype m_heldMessages = 0;
    qsizetype m_heldNotices = 0;
    qsizetype m_heldHelps = 0;
    qsizetype m_heldWhatsThis = 0;
    qsizetype m_heldPrompts = 0;
    /// Picks what the services make for Test and Watch (tables::watchEngines).
    quint32 m_watchEngine = 0;
    int m_step = -1;
    bool m_skipped = false; ///< the action could do nothing in this state
    QSet<QString> m_reached;
    std::optional<Failure> m_failure;
};

} // namespace walk
