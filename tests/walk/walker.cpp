/*
 * Drives the real main window (Form1) through a list of actions and checks it against a Model
 * after each one. run builds fresh folders under a temporary root, starts the form, checks the
 * start state with check(-1), then performs and checks each action until the first failure. Faults
 * go to performFault with no file size limit; user actions go to performUserAction under the
 * model's size limit. fail keeps only the first failure, and run stamps it with the current step.
 * restart and stop tear the form down and settle its deferred deletions before the next start.
 */
#include "walker.h"

#include "core/files/filelocations.h"
#include "core/files/savefile.h"
#include "lastwords.h"
#include "library.h"
#include "modalscript.h"
#include "runcheck.h"
#include "tables.h"
#include "ui/editor/runmarks.h"
#include "watchcheck.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWhatsThis>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace walk {

namespace {

// The contents written into every "victim of <target>" file that setUpFolders places in the
// outside folder.
const QString victimBytes = QStringLiteral("victim data, kept\r\n");

/// A full disk for as long as it lives, when limit is not negative.
class DiskLimit
{
public:
    // Lowers the soft RLIMIT_FSIZE to limit bytes and keeps the hard maximum, so with limit 0 any
    // write that grows a file fails. A negative limit does nothing, and neither does the
    // destructor then.
    explicit DiskLimit(qint64 limit)
    {
        if (limit < 0)
            return;
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process. The signal stays ignored after the limit ends.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        const rlimit lower{rlim_t(limit), m_old.rlim_max};
        // Only a successful setrlimit is undone later; after a failure the old limit was never
        // replaced.
        m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    // Restores the limit read in the constructor, so the check after the action runs without it.
    ~DiskLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
    }
    // Copying is deleted so that two objects never both restore the same saved limit.
    DiskLimit(const DiskLimit&) = delete;
    DiskLimit& operator=(const DiskLimit&) = delete;

private:
    rlimit m_old{};
    bool m_set = false;
};

// Kinds starting with "fault-", and "repair", are faults; every other kind is a user action.
bool isUserAction(const QString& kind)
{
    return !kind.startsWith(QLatin1String("fault-")) && kind != QLatin1String("repair");
}

} // namespace

// The model gets the expectations and the deliberate mistake, so model and walker judge by the
// same switches. HOME is read here so setUpFolders can snapshot it.
Walker::Walker(const RunOptions& options) : m_options(options)
{
    m_model.expect = options.expect;
    m_model.mistake = options.mistake;
    m_home = qEnvironmentVariable("HOME");
    // A headless engine at every Test would only slow the walk; the stand-in
    // finds what the model can tell, and ends when the walker says.
    m_services.pageRunner = []() -> vantrel::PageRunner* { return new FakePageRunner; };
    // These counters are static, so each Walker resets them and counts from an earlier run do not
    // carry over.
    FakePageRunner::ended = 0;
    // Test and Watch's window likewise, or none, as the action picks.
    m_services.pageWatch = [this] { return makePageWatch(); };
    FakePageWatch::made = FakePageWatch::opened = FakePageWatch::open = FakePageWatch::loads = 0;
}

Walker::~Walker()
{
    // The form goes first, while the folders still exist.
    stop();
    // Puts back the plain rename, so a later Walker starts with the real one.
    vantrel::renameForSave = ::rename;
    ::chmod(QFile::encodeName(m_model.programFolder).constData(), 0755);
    ::chmod(QFile::encodeName(m_model.snippetFolder).constData(), 0755);
}

// Places every file before the snapshots at the end, so the snapshots record exactly what the
// program finds at its first start.
void Walker::setUpFolders()
{
    using namespace tables;
    const QDir root(m_root.path());
    root.mkpath(QStringLiteral("outside"));
    m_outside = root.filePath(QStringLiteral("outside"));
    const QDir outside(m_outside);

    // Portable: every file beside the program. Installed: the shipped files in
    // share/vantrel, the user's in the per-user folders, here config.txt and
    // the test page in one.
    QString shipped;
    if (m_options.installed) {
        m_executableFolder = root.filePath(QStringLiteral("usr/bin"));
        shipped = root.filePath(QStringLiteral("usr/share/vantrel"));
        m_folders.documents = root.filePath(QStringLiteral("home/Documents"));
        m_folders.config = root.filePath(QStringLiteral("home/Documents/Vantrel"));
        m_folders.appData = root.filePath(QStringLiteral("home/data/Vantrel"));
        m_folders.home = root.filePath(QStringLiteral("home"));
        m_model.programFolder = m_folders.config;
    } else {
        m_executableFolder = root.filePath(QStringLiteral("my programs/vantrel"));
        shipped = m_executableFolder;
        m_model.programFolder = m_executableFolder;
    }
    // Only the folders are made here. In the portable layout all three are one path, and mkpath on
    // an existing folder is harmless.
    for (const QString& folder : {m_executableFolder, shipped, m_model.programFolder})
        root.mkpath(folder);
    m_model.libraryFile = shipped + QStringLiteral("/qvtmain.hlp");
    m_model.helpFile = shipped + QStringLiteral("/QVTJS.HLP");
    writeFile(m_model.libraryFile, library::fileBytes());
    QFile::copy(QStringLiteral(VANTREL_DATA "/QVTJS.HLP"), m_model.helpFile);
    // The script checker under whatever name the program looks for.
    const QString checker =
        vantrel::FileLocations::portable(QStringLiteral(VANTREL_DATA)).scriptChecker;
    QFile::copy(checker, shipped + QLatin1Char('/') + QFileInfo(checker).fileName());

    // Choices without a path are skipped. Usable choices get a shell stub, and so do unusable
    // paths starting with '.'. Only the usable ones join the model's list.
    for (const BrowserChoice& choice : browserChoices) {
        if (!choice.path)
            continue;
        const QString path = outside.filePath(QString::fromUtf8(choice.path));
        if (choice.usable || QByteArray(choice.path).startsWith('.')) {
            outside.mkpath(QFileInfo(path).path());
            writeFile(path, "#!/bin/sh\n");
        }
        if (choice.usable)
            m_model.usableBrowsers.append(path);
    }
    outside.mkpath(QStringLiteral("a,b"));
    // One victim file for each fault target, all with victimBytes.
    for (const char* target : faultTargets)
        writeFile(outside.filePath(QStringLiteral("victim of ") + target), victimBytes.toUtf8());
    m_model.victimBrowser = QStringLiteral("victim data");

    // The setting as an earlier run left it.
    m_model.storedBrowser = outside.filePath(QString::fromUtf8(browserChoices[0].path));
    // Writes the first choice's path in quotes, then a CR LF and an empty CR LF line, as the
    // stored browser.
    writeFile(m_model.path("config.txt"), '"' + m_model.storedBrowser.toUtf8() + "\"\r\n\r\n");

    m_model.snippetFolder = locations().snippets;
    // One snippet of the shipped collection, read only like the library.
    root.mkpath(locations().collection);
    writeFile(locations().collection + QStringLiteral("/01 toast.htm"), Model::collectionSnippet());
    // Where the data folder lies under it, there is no trash.
    writeFile(root.filePath(QStringLiteral("not a folder")), "a plain file\n");
    writeImportFiles();
    // The program folder's listing becomes the model's expected files; the outside and home
    // listings are the baselines they must keep.
    m_model.files = snapshot(m_model.programFolder);
    m_outsideBefore = snapshot(m_outside);
    m_homeBefore = snapshot(m_home);
}

// The portable layout resolves everything from the executable folder. The installed layout also
// passes the standard folders and a test of which paths are existing files.
vantrel::FileLocations Walker::locations() const
{
    if (!m_options.installed)
        return vantrel::locateFiles(m_executableFolder);
    return vantrel::locateFiles(m_executableFolder, m_folders,
                                [](const QString& path) { return QFileInfo(path).isFile(); });
}

// Returns false only when Form_Load fails. A slot mismatch or an unexposed window is recorded as a
// failure but still returns true.
bool Walker::start()
{
    m_form = std::make_unique<vantrel::Form1>(m_services, locations());
    if (!m_form->Form_Load())
        return false;
    // Every slot, those no menu shows included, as the library's rules make it.
    for (int n = 1; n <= 50; ++n) {
        QString wanted = library::slotText(n);
        // m_step is -1 during run's first start, so the SlotText mistake can only be spent at a
        // restart within the walk.
        if (n == 13 && m_step >= 0 && m_model.makeMistake(Mistake::SlotText))
            wanted.chop(1);
        const QString held = m_form->session().scriptSlots().text(n);
        expect(held == wanted, QStringLiteral("slot table"),
               QStringLiteral("slot %1 holds \"%2\", the library's rules say \"%3\"")
                   .arg(n)
                   .arg(quoted(held), quoted(wanted)));
    }
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        fail(QStringLiteral("start-up"), QStringLiteral("the main window was never shown"));
    // Kept to compare against later, as checkLineNumbers' declaration describes.
    m_formSize = m_form->size();
    ensureActive();
    return true;
}

void Walker::restart()
{
    // The model restarts only after the new form is up, so both start from the same point.
    stop();
    if (!start())
        fail(QStringLiteral("start-up"), QStringLiteral("the program did not start"));
    m_model.restart();
    if (m_model.lineNumbers)
        m_reached.insert(QStringLiteral("line numbers after a restart"));
    // An entry home never gets makes the home comparison fail, as this mistake requires.
    if (m_model.makeMistake(Mistake::HomeChanged))
        m_homeBefore[QStringLiteral("expected by mistake")] = {};
}

void Walker::stop()
{
    if (!m_form)
        return;
    // The other windows close while the form still exists; the reset then deletes it, and settle
    // runs the deletions it posted.
    closeOtherWindows(m_form.get());
    m_form.reset();
    settle();
}

void Walker::settle()
{
    // Three rounds, because each round of deletions and events can post more of both.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Returns true at once when the form already has focus. Otherwise it waits up to 2000 ms and
// records a failure; callers then drop the rest of the action.
bool Walker::ensureActive()
{
    if (QApplication::activeWindow() == m_form.get())
        return true;
    // Its window counts as active while a window of its own has the focus:
    // wait for the focus itself.
    m_form->activateWindow();
    if (QTest::qWaitFor([this] { return QApplication::activeWindow() == m_form.get(); }, 2000))
        return true;
    fail(QStringLiteral("main window inactive"),
         QStringLiteral("the main window did not become active for keys"));
    return false;
}

void Walker::trigger(const char* actionName)
{
    // Looks the action up by object name among the form's children, so a renamed entry shows up as
    // a "menu entry missing" failure with the name as its detail.
    auto* action = m_form->findChild<QAction*>(QLatin1String(actionName));
    if (!action) {
        fail(QStringLiteral("menu entry missing"), QLatin1String(actionName));
        return;
    }
    action->trigger();
}

void Walker::clickPicture(const char* name, bool twice)
{
    auto* picture = m_form->findChild<QWidget*>(QLatin1String(name));
    // Clicks through the window handle at the picture's centre in form coordinates, so the event
    // travels as real input would.
    const QPoint at = picture->mapTo(m_form.get(), picture->rect().center());
    if (twice)
        QTest::mouseDClick(m_form->windowHandle(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, at);
}

void Walker::runModal(const std::function<void()>& open, QList<std::function<bool()>> steps,
                      const QString& what)
{
    // The script exists before open runs, because open may block in a modal loop that only the
    // script's steps can end.
    ModalScript script(m_form.get(), std::move(steps));
    open();
    script.finish();
    if (script.timedOut())
        fail(QStringLiteral("modal window stuck"),
             QStringLiteral("%1: step %2 never happened").arg(what).arg(script.stuckAt() + 1));
    settle();
}

RunResult Walker::run(const QList<Action>& actions)
{
    // Clears the clipboard, so nothing left by an earlier run is pasted.
    QGuiApplication::clipboard()->clear();
    setUpFolders();
    if (!start())
        fail(QStringLiteral("start-up"), QStringLiteral("the program did not start"));
    m_model.restart();
    if (!m_failure)
        check(-1);
    int step = 0;
    // Stops at the first failure, whether perform or check recorded it. Example: a failure at
    // action 3 leaves steps at 4 and the failure's step at 3.
    for (; step < actions.size() && !m_failure; ++step) {
        m_step = step;
        noteStep(step, actions[step]);
        if (m_options.verbose)
            std::fprintf(stderr, "walk: step %d: %s\n", step, qPrintable(describe(actions[step])));
        perform(actions[step]);
        if (!m_failure)
            check(step);
    }
    if (m_failure)
        m_failure->step = m_step;
    m_reached.unite(m_model.reached);
    return {m_failure, m_checks, step, QStringList(m_reached.begin(), m_reached.end())};
}

void Walker::perform(const Action& action)
{
    // Faults run with no disk limit and always count as reached.
    if (!isUserAction(action.kind)) {
        performFault(action);
        m_reached.insert(action.kind);
        return;
    }
    // The walker puts the library back itself, and another program writes
    // snippets, which a full disk of ours must not stop.
    const bool walkerWrites = action.kind == QLatin1String("bad-library") ||
                              action.kind == QLatin1String("outside-snippet") ||
                              action.kind == QLatin1String("command-line");
    // The limit lives through the action and settle, and ends before check. A negative size limit
    // means no limit.
    const DiskLimit limit(walkerWrites ? -1 : m_model.sizeLimit);
    // Reset for each action; only a handler that could do nothing sets it, and only then is the
    // kind left out of reached.
    m_skipped = false;
    performUserAction(action);
    settle();
    if (!m_skipped)
        m_reached.insert(action.kind);
}

void Walker::performUserAction(const Action& a)
{
    using namespace tables;
    const QString& k = a.kind;
    vantrel::Form1& form = *m_form;
    QPlainTextEdit* editor = form.editor();
    Model& m = m_model;

    // restart, clipboard, run-ends, command-line and restore come before the minimized test, since
    // they do not need the window.
    if (k == "restart") {
        restart();
        return;
    }
    if (k == "clipboard") {
        const ClipText& clip = clipboardTexts[a.arg % clipboardTexts.size()];
        // A table entry without text clears both the real and the model's clipboard; any other
        // entry is its text repeated repeat times.
        if (!clip.text) {
            QGuiApplication::clipboard()->clear();
            m.clipboard.clear();
        } else {
            m.clipboard = QString::fromUtf16(clip.text).repeated(clip.repeat);
            QGuiApplication::clipboard()->setText(m.clipboard);
        }
        return;
    }
    if (k == "run-ends") {
        runEnds();
        return;
    }
    if (k == "command-line") {
        commandLine(a.arg);
        return;
    }
    if (k == "restore") {
        if (!m.minimized) {
            m_skipped = true;
            return;
        }
        form.showNormal();
        m.minimized = false;
        ensureActive();
        return;
    }
    // Everything else needs the window on the screen.
    if (m.minimized) {
        m_skipped = true;
        return;
    }

    if (k == "snippet") {
        static const char* const entries[] = {
            "mnuPopupScripts",     "mnuIconScripts",       "mnuRightClickScripts",
            "mnuTimerScripts",     "mnuNavigationScripts", "mnuMouseoverScripts",
            "mnuFramesScripts",    "mnuSecretOne",         "mnuFramesScriptsOne",
            "mnuScrollersScripts", "mnuSecretTwo",         "mnuBrowserScripts"};
        // Example: arg 19 gives slot 8, mnuSecretOne, which is skipped unless the Secret menu is
        // shown.
        const int slot = int(a.arg % 12) + 1;
        if ((slot == 8 || slot == 11) && !m.secret) {
            m_skipped = true;
            return; // out of reach while the Secret menu is hidden
        }
        if (slot == 8 || slot == 11)
            m_reached.insert(QStringLiteral("secret snippet"));
        trigger(entries[slot - 1]);
        m.setText(library::slotText(slot));
        if (m.makeMistake(Mistake::EditorText))
            m.doc.chop(1);
    } else if (k == "type") {
        const Piece& piece = typedPieces[a.arg % typedPieces.size()];
        if (!ensureActive())
            return;
        // Pieces without a key go as text events; the others as key clicks, with the model
        // deriving text from piece.text, Tab or a paragraph break.
        if (piece.key == Qt::Key_unknown)
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown,
                                QString::fromUtf16(piece.text), piece.modifiers);
        else
            QTest::keyClick(editor, piece.key, piece.modifiers);
        QString typed;
        if (piece.text)
            typed = Model::in(QString::fromUtf16(piece.text));
        else if (piece.key == Qt::Key_Tab)
            typed = QStringLiteral("\t");
        else // Shift+Return breaks the line as Return does: a U+2028 only comes in with text
            typed = QChar(QChar::ParagraphSeparator);
        m.replaceSelection(typed);
    } else if (k == "select" || k == "select-none") {
        const int length = int(m.doc.size());
        // Moves a position that falls between a surrogate pair back onto its first half.
        auto snap = [&](int at) {
            return at > 0 && at < length && m.doc[at].isLowSurrogate() ? at - 1 : at;
        };
        // For "select", the low 16 bits give the anchor and the high 16 bits the position, each
        // modulo length + 1. Example: length 9 and arg 0x00030005 give anchor 5 and position 3.
        // "select-none" puts both at arg % (length + 1).
        const int anchor = k == "select" ? snap(int((a.arg & 0xffff) % (length + 1)))
                                         : snap(int(a.arg % (length + 1)));
        const int position = k == "select" ? snap(int((a.arg >> 16) % (length + 1))) : anchor;
        QTextCursor cursor(editor->document());
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        // The Selection mistake shifts only the model's anchor, leaving the editor correct.
        m.anchor = anchor + (m.makeMistake(Mistake::Selection) ? 1 : 0);
        m.position = position;
    } else if (k == "select-all") {
        if (!ensureActive())
            return;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        m.anchor = 0;
        m.position = int(m.doc.size());
    } else if (k == "cut" || k == "copy" || k == "paste" || k == "delete") {
        edit(k, a.arg % editWays.size());
    } else if (k == "clear") {
        // Clicking Image5 is expected to empty the editor.
        clickPicture("Image5", false);
        m.setText(QString());
    } else if (k == "test") {
        test(a.arg % testWays.size());
    } else if (k == "browser") {
        browserSettings(a.arg % browserWays);
    } else if (k == "about") {
        about(a.arg % aboutWays.size());
    } else if (k == "hide-secret") {
        if (!m.secret) {
            m_skipped = true;
            return;
        }
        trigger("mnuHideSecret");
        m.secret = false;
    } else if (k == "help") {
        // An odd arg uses the Index menu entry, an even one F1 in the editor. Either way the model
        // expects one more help request.
        if (a.arg % 2) {
            trigger("mnuIndex");
        } else {
            if (!ensureActive())
                return;
            QTest::keyClick(editor, Qt::Key_F1);
        }
        m.helps.append({m.helpFile, m.makeMistake(Mistake::HelpTopic) ? 100 : 101});
    } else if (k == "whats-this") {
        whatsThis(a.arg % whatsThisControls.size());
    } else if (k == "minimize") {
        if (a.arg % 2) {
            if (!ensureActive())
                return;
            QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
        } else {
            trigger("mnuMinimize");
        }
        // The Minimized mistake leaves the model thinking the window is still shown.
        m.minimized = !m.makeMistake(Mistake::Minimized);
    } else if (k == "exit") {
        exitProgram(a.arg % exitWays.size());
    } else if (k == "menu-key") {
        openMenuByKey(menuKeys[a.arg % menuKeys.size()]);
    } else if (k == "browser-exits") {
        browserExits(a.arg);
    } else if (k == "bad-library") {
        badLibrary(a.arg);
    } else if (k == "second-instance") {
        secondInstance();
    } else if (k.endsWith(QLatin1String("-snippet")) || k == "finder") {
        if (k == "finder")
            finder(a.arg);
        else if (k == "save-snippet")
            saveSnippet(a.arg);
        else if (k == "rename-snippet")
            renameSnippet(a.arg);
        else if (k == "delete-snippet")
            deleteSnippet(a.arg);
        else if (k == "readonly-snippet")
            readOnlySnippet(a.arg);
        else
            outsideSnippet(a.arg);
    } else if (k == "import-snippets") {
        importSnippets(a.arg);
    } else if (k == "test-watch") {
        testWatch(a.arg);
    } else if (k == "watch-finding") {
        watchFinding(a.arg);
    } else if (k == "watch-console") {
        watchConsole(a.arg);
    } else if (k == "watch-close") {
        watchClose();
    } else if (k == "next-mark" || k == "previous-mark") {
        goToMark(a.arg, k == "next-mark");
    } else if (k == "go-to-line") {
        goToLine(a.arg);
    } else if (k == "problems-open") {
        problemsOpen(a.arg);
    } else if (k == "problems-go") {
        problemsGo(a.arg);
    } else if (k == "problems-copy") {
        problemsCopy(a.arg);
    } else if (k == "problems-close") {
        problemsClose(a.arg);
    } else if (k == "line-numbers") {
        lineNumbers(a.arg);
    } else if (k == "marks") {
        // An even arg loads the marked slot first; the marks are checked either way.
        if (a.arg % 2 == 0) {
            trigger("mnuTimerScripts");
            m.setText(library::slotText(library::markedSlot));
        }
        checkMarks();
    }
}

void Walker::test(quint32 way)
{
    // Way 2 presses F5, way 1 double-clicks Image3, and way 0 clicks it once.
    if (way == 2) {
        if (!ensureActive())
            return;
        QTest::keyClick(m_form->editor(), Qt::Key_F5);
    } else {
        clickPicture("Image3", way == 1);
    }
    // A double-click is one click and a second press that clicks nothing.
    m_model.test();
}

void Walker::whatsThis(quint32 which)
{
    const tables::Control& control = tables::whatsThisControls[which];
    if (!ensureActive())
        return;
    QTest::keyClick(m_form->editor(), Qt::Key_F1, Qt::ShiftModifier);
    // Shift+F1 must enter What's This mode, or the click below would press the control itself.
    expect(QWhatsThis::inWhatsThisMode(), QStringLiteral("What's This"),
           QStringLiteral("Shift+F1 did not start What's This"));
    auto* widget = m_form->findChild<QWidget*>(QLatin1String(control.name));
    // The help hotspot shows only where nothing lies above it.
    const QPoint at = control.topic == 2 ? QPoint(4, 4) : widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    // Leaving the mode here keeps it from catching the next action's click.
    if (QWhatsThis::inWhatsThisMode())
        QWhatsThis::leaveWhatsThisMode();
    m_model.whatsThis.append(
        {m_model.helpFile, control.topic + (m_model.makeMistake(Mistake::WhatsThisTopic) ? 1 : 0)});
}

void Walker::exitProgram(quint32 way)
{
    if (way == 0)
        clickPicture("Image4", false);
    else if (way == 1)
        trigger("mnuExit");
    else
        m_form->close();
    // After one of the three ways to quit, the window must be hidden. The restart then continues
    // the walk on a fresh program, whatever the check found.
    settle();
    expect(!m_form->isVisible(), QStringLiteral("exit"), QStringLiteral("the window stayed open"));
    restart();
}

void Walker::expect(bool held, const QString& signature, const QString& detail)
{
    // Every check counts, held or not, in the result's total.
    ++m_checks;
    if (!held)
        fail(signature, detail);
}

void Walker::fail(const QString& signature, const QString& detail)
{
    // Only the first failure is kept, so later checks cannot hide its signature.
    if (!m_failure)
        m_failure = Failure{m_step, signature, detail};
}

} // namespace walk
