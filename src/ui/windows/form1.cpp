/*
 * Builds and runs the main window: the editor, three picture buttons, the menus and extra keys,
 * each wired to a handler. The constructor installs picture-box accessibility, lets setupUi build
 * the controls, then setUpWindow and connectCommands finish them; Form_Load must be called
 * afterwards to place and show the window and read the program's files in a fixed order. Shared
 * state lives in m_session (file locations, script slots, browser path, help file, Secret flag),
 * while m_services shows messages, asks for text and starts processes. Test writes the editor's
 * text as the test page, opens it in the browser, then runs it again for runtime marks.
 */
#include "ui/windows/form1.h"

#include "ui_form1.h"

#include "core/files/regularfile.h"
#include "core/files/savefile.h"
#include "core/screen/placement.h"
#include "core/session/browsersetting.h"
#include "core/settings/editorsettings.h"
#include "core/snippets/testpage.h"
#include "core/text/isolatedtext.h"
#include "core/text/lineposition.h"
#include "core/text/terminaltext.h"
#include "engines/node/scriptengine.h"
#include "ui/editor/editcontextmenu.h"
#include "ui/editor/editormarks.h"
#include "ui/editor/editortext.h"
#include "ui/editor/frmproblems.h"
#include "ui/editor/marknavigation.h"
#include "ui/editor/runmarks.h"
#include "ui/editor/scriptmarks.h"
#include "ui/help/whatsthishelp.h"
#include "ui/pictures/pictureboxaccessible.h"
#include "ui/pictures/programpictures.h"
#include "ui/platform/memoryguard.h"
#include "ui/platform/runtimeservices.h"
#include "ui/platform/shortcutguard.h"
#include "ui/snippets/snippetcommands.h"
#include "ui/windows/form2.h"
#include "ui/windows/frameplacement.h"
#include "ui/windows/frmabout.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QWhatsThis>

#include <cstdio>

namespace vantrel {

namespace {

// Help context that mnuIndex_Click, and so F1, puts in the common dialog.
constexpr int contentsTopic = 101;

/// "&File" is read "File"; "&&" stands for one "&".
QString withoutMnemonic(QString text)
{
    // Compiled once. Each "&" takes the next character, scanning left to right, so "&File" becomes
    // "File", "R&&D" becomes "R&D", and a lone "&" at the end stays.
    static const QRegularExpression mark(QStringLiteral("&(.)"));
    return text.replace(mark, QStringLiteral("\\1"));
}

} // namespace

// Members are built in their declaration order, so m_services and m_session exist before
// m_commonDialog, which is given the services and this window.
Form1::Form1(RuntimeServices& services, const FileLocations& locations, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::Form1>()), m_services(services),
      m_session(locations), m_commonDialog(services, this)
{
    // Runs before setupUi creates the window's PictureBox controls.
    installPictureBoxAccessibility();
    ui->setupUi(this);
    // setUpWindow needs the controls from setupUi, and connectCommands needs the actions from
    // both.
    setUpWindow();
    connectCommands();
    // The middle button's paste and a drop take Paste's way in.
    ui->Text1->setPasteHandler([this](const QString& text) { pasteText(text); });
}

// Defined here, where Ui::Form1 is a complete type, as unique_ptr requires to delete it.
Form1::~Form1() = default;

// Lines end in CR LF; some keep a space before the break.
QString Form1::welcomeText()
{
    return QStringLiteral("To start using this software, click on the 'Library'\r\n"
                          "menu above, and then choose one of the scripts. \r\n"
                          "Once you have chosen a script, either click on \r\n"
                          "the 'Test' button to test it in your browser, \r\n"
                          "or make some changes first and then test it.");
}

void Form1::setUpWindow()
{
    // CustomizeWindowHint drops the default buttons, so only the listed ones appear: no minimise
    // or maximise, which suits a fixed-size window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    // The window is exactly as large as its fixed client area and menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    const QIcon icon = programIcon();
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon); // the other windows, help included, show it too

    // The same ratio goes to every sharpPicture call below, background and buttons alike.
    const qreal ratio = devicePixelRatioF();
    ui->centralwidget->setPicture(sharpPicture(QStringLiteral(":/pictures/background.png"), ratio));
    const std::pair<PictureBox*, const char*> buttons[] = {
        {ui->Image3, ":/pictures/test.png"},
        {ui->Image4, ":/pictures/exit.png"},
        {ui->Image5, ":/pictures/cleartext.png"},
    };
    for (const auto& [button, file] : buttons) {
        const QPixmap picture = sharpPicture(QString::fromLatin1(file), ratio);
        button->setPicture(picture);
        // A picture that failed to load leaves the button at its layout-file size. Otherwise the
        // button takes the picture's size in device-independent pixels: a 64×48 pixmap at ratio 2
        // gives a 32×24 button.
        if (!picture.isNull())
            button->setFixedSize(picture.deviceIndependentSize().toSize());
    }

    ui->Text1->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the window goes to the editor.
    setFocusProxy(ui->Text1);

    // The controls carry their help topics from the layout file.
    auto* whatsThis = new WhatsThisHelp(m_services, m_session.helpFile(), this);
    // The six controls whose help topics answer What's This.
    for (QWidget* control : std::initializer_list<QWidget*>{ui->Image1, ui->Image2, ui->Image3,
                                                            ui->Image4, ui->Image5, ui->Text1})
        whatsThis->watch(control);
    auto* snippets = new SnippetCommands(m_session, m_services, ui->Text1, this);
    auto* guard =
        new ShortcutGuard({ui->mnuEditCut, ui->mnuEditCopy, ui->mnuEditPaste, ui->mnuEditDelete,
                           ui->mnuMinimize, snippets->findAction(), snippets->saveAction()},
                          this);
    // The guard is handed the edit, Minimize, Find and Save actions and watches only the editor.
    guard->watch(ui->Text1);
    // Beside the menu bar, which stays as it is: a key and the editor's menu.
    m_testWatch = new QAction(QStringLiteral("Test and &Watch"), this);
    m_testWatch->setObjectName(QStringLiteral("mnuTestWatch"));
    // Shift+F5 sits beside Test's F5.
    m_testWatch->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    m_testWatch->setShortcutContext(Qt::WindowShortcut);
    // Added to the window, not a menu, so its key works while any control here has focus.
    addAction(m_testWatch);
    connect(m_testWatch, &QAction::triggered, this, &Form1::mnuTestWatch_Click);
    // Key-only commands: they get no text and appear in no menu.
    const std::tuple<const char*, QKeySequence, void (Form1::*)()> keyed[] = {
        {"mnuNextMark", QKeySequence(Qt::Key_F8), &Form1::mnuNextMark_Click},
        {"mnuPreviousMark", QKeySequence(Qt::SHIFT | Qt::Key_F8), &Form1::mnuPreviousMark_Click},
        {"mnuGoToLine", QKeySequence(Qt::CTRL | Qt::Key_G), &Form1::mnuGoToLine_Click},
    };
    for (const auto& [name, keys, handler] : keyed) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, handler);
    }
    // Problems and Line Numbers have text because they also appear in the editor's menu.
    m_problemsAction = new QAction(QStringLiteral("&Problems..."), this);
    m_problemsAction->setObjectName(QStringLiteral("mnuProblems"));
    m_problemsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    m_problemsAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_problemsAction);
    connect(m_problemsAction, &QAction::triggered, this, &Form1::mnuProblems_Click);
    m_lineNumbersAction = new QAction(QStringLiteral("&Line Numbers"), this);
    m_lineNumbersAction->setObjectName(QStringLiteral("mnuLineNumbers"));
    // Checkable; mnuLineNumbers_Click and loadEditorSettings keep the check equal to the editor's
    // state.
    m_lineNumbersAction->setCheckable(true);
    m_lineNumbersAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    m_lineNumbersAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_lineNumbersAction);
    connect(m_lineNumbersAction, &QAction::triggered, this, &Form1::mnuLineNumbers_Click);
    // The inner list groups Test and Watch, Problems, Line Numbers, Find and Save after the four
    // edit commands.
    routeContextMenu(ui->Text1, {ui->mnuEditCut,
                                 ui->mnuEditCopy,
                                 ui->mnuEditPaste,
                                 ui->mnuEditDelete,
                                 {m_testWatch, m_problemsAction, m_lineNumbersAction,
                                  snippets->findAction(), snippets->saveAction()}});
    // Where the cursor is, for a screen reader; told once typing pauses.
    m_cursorPlace.setSingleShot(true);
    // Single-shot at cursorPlaceMs (150 ms).
    m_cursorPlace.setInterval(cursorPlaceMs);
    connect(&m_cursorPlace, &QTimer::timeout, this, [this] {
        const QTextCursor cursor = ui->Text1->textCursor();
        setEditorCursorPlace(ui->Text1, QStringLiteral("Line %1, column %2")
                                            .arg(cursor.blockNumber() + 1)
                                            .arg(cursor.positionInBlock() + 1));
    });
    connect(ui->Text1, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // A move while the timer runs does not restart it, so a report comes 150 ms after the
        // first move of a run and reads the cursor as it is then.
        if (!m_cursorPlace.isActive())
            m_cursorPlace.start();
    });

    // Found now, started only when a script is first checked.
    auto* engine = new ScriptEngine(m_services.scriptEngineProgram(),
                                    m_session.locations().scriptChecker, this);
    // Not kept; it works on the editor with the engine it is given.
    new ScriptMarks(ui->Text1, engine);
    // Found now, started only by Test.
    m_runMarks = new RunMarks(ui->Text1, m_services.makePageRunner());

    // A screen reader names an open menu by its own name, not by the entry
    // that opened it.
    for (QMenu* menu : ui->menubar->findChildren<QMenu*>())
        menu->setAccessibleName(withoutMnemonic(menu->title()));

    // Each start begins with the Secret menu hidden and disabled and the session's flag cleared.
    mnuHideSecret_Click();
}

void Form1::connectCommands()
{
    connect(ui->Image3, &PictureBox::clicked, this, &Form1::Image3_Click);
    connect(ui->Image4, &PictureBox::clicked, this, &Form1::Image4_Click);
    connect(ui->Image5, &PictureBox::clicked, this, &Form1::Image5_Click);

    // Table of action and handler; order does not matter to the connections.
    const std::pair<QAction*, void (Form1::*)()> commands[] = {
        {ui->mnuPopupScripts, &Form1::mnuPopupScripts_Click},
        {ui->mnuIconScripts, &Form1::mnuIconScripts_Click},
        {ui->mnuRightClickScripts, &Form1::mnuRightClickScripts_Click},
        {ui->mnuTimerScripts, &Form1::mnuTimerScripts_Click},
        {ui->mnuNavigationScripts, &Form1::mnuNavigationScripts_Click},
        {ui->mnuMouseoverScripts, &Form1::mnuMouseoverScripts_Click},
        {ui->mnuFramesScripts, &Form1::mnuFramesScripts_Click},
        {ui->mnuSecretOne, &Form1::mnuSecretOne_Click},
        {ui->mnuFramesScriptsOne, &Form1::mnuFramesScriptsOne_Click},
        {ui->mnuScrollersScripts, &Form1::mnuScrollersScripts_Click},
        {ui->mnuSecretTwo, &Form1::mnuSecretTwo_Click},
        {ui->mnuBrowserScripts, &Form1::mnuBrowserScripts_Click},
        {ui->mnuHideSecret, &Form1::mnuHideSecret_Click},
        {ui->mnuEditCut, &Form1::mnuEditCut_Click},
        {ui->mnuEditCopy, &Form1::mnuEditCopy_Click},
        {ui->mnuEditPaste, &Form1::mnuEditPaste_Click},
        {ui->mnuEditDelete, &Form1::mnuEditDelete_Click},
        {ui->mnuMinimize, &Form1::mnuMinimize_Click},
        {ui->mnuExit, &Form1::mnuExit_Click},
        {ui->mnuBrowser, &Form1::mnuBrowser_Click},
        {ui->mnuIndex, &Form1::mnuIndex_Click},
        {ui->mnuAbout, &Form1::mnuAbout_Click},
    };
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this, handler);

    // F1 opens the contents; Shift+F1 enters What's This mode, since most
    // window managers here draw no "?" button in the title bar.
    auto* contents = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // Same handler as the Index menu entry.
    connect(contents, &QShortcut::activated, this, &Form1::mnuIndex_Click);
    auto* whatsThis = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), this);
    connect(whatsThis, &QShortcut::activated, this, [] { QWhatsThis::enterWhatsThisMode(); });
    // The Test button takes no focus and has no menu entry, so F5 (run or
    // reload, as in browsers) is the keyboard's way to it.
    auto* test = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // Same handler as a click on the Test picture.
    connect(test, &QShortcut::activated, this, &Form1::Image3_Click);
}

bool Form1::Form_Load()
{
    // Centred on the screen, frame and all; the layout fixes the window's size
    // before it shows.
    layout()->activate();
    // Given the frame's margins, the callback returns the window's place; without a screen it
    // keeps the current geometry.
    FramePlacement::apply(this, [this](QMargins frame) {
        const QScreen* screen = this->screen();
        return screen ? centredByFrame(size(), frame, screen->availableGeometry()) : geometry();
    });
    // Shown before the file work, so any warning below has a visible owner.
    show();
    m_session.setHelpFile(m_session.locations().help);
    // Set before removeLeftoverTemporaryFiles, which reads this location, and before the browser
    // setting is read.
    m_session.setDefaultConfigFileLocation(m_session.locations().browserSetting);
    warnOfMissingUserFolders();
    removeLeftoverTemporaryFiles();
    getDefaultBrowserFromFile();
    loadEditorSettings();
    // A library that fails to load is reported and ends start-up before the welcome text is set.
    if (!loadLibrary())
        return false;
    setEditorText(welcomeText());
    return true;
}

// Two copies of the report: the terminal gets plain lines, the dialog gets the path through
// isolatedText.
void Form1::reportUnhandledError(const FileError& error)
{
    const QString report = error.report();
    // One item per line on the terminal, whatever the file's text holds.
    for (const QString& line : report.split(QLatin1Char('\n')))
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(terminalText(line)));
    // A copy, so only the shown path changes and the caller's error stays as given.
    FileError shown = error;
    shown.path = isolatedText(error.path);
    m_services.showMessage(this, RuntimeServices::MessageIcon::Critical, QStringLiteral("Vantrel"),
                           shown.report());
}

// Goes both to stderr and to a critical message box.
void Form1::reportOutOfMemory()
{
    const QString report = errorDescription(ErrorKind::OutOfMemory);
    std::fprintf(stderr, "vantrel: %s\n", qPrintable(report));
    m_services.showMessage(this, RuntimeServices::MessageIcon::Critical, QStringLiteral("Vantrel"),
                           report);
}

void Form1::warnOfMissingUserFolders()
{
    const QString& problem = m_session.locations().problem;
    // An empty problem means the user folders exist, so there is nothing to say.
    if (problem.isEmpty())
        return;
    std::fprintf(stderr, "vantrel: %s\n", qPrintable(terminalText(problem)));
    m_services.showMessage(this, RuntimeServices::MessageIcon::Warning,
                           QStringLiteral("No Folder for Your Files"),
                           QStringLiteral("Vantrel has no folder of yours to keep the browser "
                                          "setting and the test page in, and writes neither: "
                                          "%1.")
                               .arg(isolatedText(problem)));
}

bool Form1::loadLibrary()
{
    // On failure the session's slot table is left as it was.
    LibraryParse loaded = loadLibraryFile(m_session.locations().library);
    if (loaded.error) {
        reportUnhandledError(*loaded.error);
        return false;
    }
    // Moved, not copied; loaded is not used after this.
    m_session.setScriptSlots(std::move(loaded.slotTable));
    return true;
}

void Form1::removeLeftoverTemporaryFiles()
{
    // A write cut short (a kill, a crash) leaves its new file beside the old
    // one. Each folder is read once, however many of the files it holds.
    QMap<QString, QStringList> byFolder;
    // An empty path, such as when no user folder exists, has nothing to clean.
    for (const QString& path :
         {m_session.locations().testPage, m_session.defaultConfigFileLocation(),
          m_session.locations().editorSettings}) {
        if (path.isEmpty())
            continue;
        const QFileInfo file(path);
        // Paths are grouped by folder: a test page and editor settings in one folder give a single
        // key with two names. QMap also visits the folders in sorted order.
        byFolder[file.absolutePath()] += file.fileName();
    }
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it)
        removeSaveLeftovers(it.key(), it.value());
}

void Form1::getDefaultBrowserFromFile()
{
    // With no setting to read (a first start) the pointer is left alone: the
    // busy pointer would cost the first frame a cursor theme load for nothing.
    if (!m_session.hasBrowserSettingFile())
        return;
    // The busy pointer covers only the read and is restored straight after.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_session.getDefaultBrowserFromFile();
    QGuiApplication::restoreOverrideCursor();
}

QPlainTextEdit* Form1::editor() const
{
    return ui->Text1;
}

QString Form1::editorText() const
{
    return vantrel::editorText(ui->Text1);
}

void Form1::setEditorText(const QString& text)
{
    ui->Text1->setPlainText(text);
}

// Each step needs the one before: no page, no browser and no run.
void Form1::Image3_Click()
{
    if (!writeTestPage())
        return;
    startDefaultBrowser();
    // The page once more, unseen, for its runtime errors.
    m_runMarks->runPage(m_session.locations().testPage);
}

// Writes the page first; a failed write is reported there and stops here.
void Form1::mnuTestWatch_Click()
{
    if (!writeTestPage())
        return;
    // Made at the first use: finding the engine costs the start nothing.
    if (!m_runMarks->watch()) {
        // May return null; then nothing is set and the next use tries again.
        if (PageWatch* watch = m_services.makePageWatch()) {
            m_runMarks->setWatch(watch);
            // Made only when a watch is set, and a set watch is never replaced here, so the
            // connection is made once.
            connect(m_runMarks, &RunMarks::watchEnded, this, &Form1::reportWatchEnd);
        }
    }
    // Covers both no watch object and a watch whose program was not found.
    if (!m_runMarks->watch() || m_runMarks->watch()->program().isEmpty()) {
        reportNoWatchEngine();
        return;
    }
    m_runMarks->watchPage(m_session.locations().testPage);
}

void Form1::reportNoWatchEngine()
{
    m_services.showNotice(this, RuntimeServices::MessageIcon::Warning,
                          QStringLiteral("Test and Watch"),
                          QStringLiteral("Test and Watch shows the page in a window of "
                                         "Chromium, which is not installed here. Test "
                                         "shows it in your browser."));
}

void Form1::reportWatchEnd(const QString& why)
{
    // The usual ends pass silently.
    if (RunMarks::endedAsUsual(why))
        return;
    // An engine found at the start may be gone by now.
    if (why == QLatin1String("no Chromium found")) {
        reportNoWatchEngine();
        return;
    }
    m_services.showNotice(
        this, RuntimeServices::MessageIcon::Warning, QStringLiteral("Test and Watch"),
        QStringLiteral("Test and Watch could not go on: %1.").arg(isolatedText(why)));
}

void Form1::mnuNextMark_Click()
{
    goToMark(ui->Text1, true);
}

void Form1::mnuPreviousMark_Click()
{
    goToMark(ui->Text1, false);
}

void Form1::mnuProblems_Click()
{
    // Made once and kept. Only the first opening places it, so later openings keep the place the
    // user gave it.
    if (!m_problems) {
        m_problems = new frmProblems(ui->Text1, m_runMarks,
                                     QFileInfo(m_session.locations().testPage).fileName(), this);
        // Beside the main window, on the side with the most room, narrowed
        // to it where it is enough to read.
        const QRect main = frameGeometry();
        const QScreen* screen = this->screen();
        // With no screen, the main window's own frame is the room.
        const QRect room = screen ? screen->availableGeometry() : main;
        const QRect placed = besideFrame(main, m_problems->size(), room);
        m_problems->resize(placed.size());
        m_problems->move(placed.topLeft());
    }
    m_problems->show();
    m_problems->raise();
    m_problems->activateWindow();
}

void Form1::mnuLineNumbers_Click()
{
    // The new state applies at once, and the action's check follows it.
    const bool shown = !ui->Text1->lineNumbersShown();
    ui->Text1->setLineNumbersShown(shown);
    m_lineNumbersAction->setChecked(shown);
    // Kept for the next start; the choice holds for this one either way.
    const QString& path = m_session.locations().editorSettings;
    // With no settings path the choice lasts only for this run.
    if (path.isEmpty())
        return;
    // Up to 64 KiB of the old file; a missing file reads as empty bytes and parses to the
    // defaults.
    const std::optional<QByteArray> old = readRegularFilePrefix(path, 64 * 1024);
    EditorSettings settings = parseEditorSettings(old.value_or(QByteArray()), path).settings;
    settings.lineNumbers = shown;
    const QString failure = writeUserFile(
        m_session.locations(), path, editorSettingsBytes(settings, old.value_or(QByteArray())));
    // A failed write is a notice; the editor keeps the new state anyway.
    if (!failure.isEmpty())
        m_services.showNotice(this, RuntimeServices::MessageIcon::Warning,
                              QStringLiteral("Line Numbers"),
                              QStringLiteral("Couldn't keep the choice in %1: %2")
                                  .arg(isolatedText(path), isolatedText(failure)));
}

void Form1::loadEditorSettings()
{
    // The settings are applied even when the file had a problem.
    const EditorSettingsRead read = readEditorSettings(m_session.locations().editorSettings);
    // A broken file costs only its look: the defaults, and a word on the terminal.
    if (!read.problem.isEmpty())
        std::fprintf(stderr, "vantrel: %s (ignored)\n", qPrintable(read.problem));
    ui->Text1->setLineNumbersShown(read.settings.lineNumbers);
    m_lineNumbersAction->setChecked(read.settings.lineNumbers);
}

void Form1::mnuGoToLine_Click()
{
    QPlainTextEdit* editor = ui->Text1;
    const QTextCursor now = editor->textCursor();
    // One-based, as shown in the prompt and offered as the default answer.
    const int line = now.blockNumber() + 1;
    const int column = now.positionInBlock() + 1;
    const std::optional<QString> typed = m_services.askText(
        this, QStringLiteral("Go to Line"),
        QStringLiteral("Line, or LINE:COLUMN (the cursor is at %1:%2):").arg(line).arg(column),
        QString::number(line));
    if (!typed)
        return;
    QTextDocument* document = editor->document();
    const LinePositionParse parse =
        parseLinePosition(*typed, document->blockCount(), [document](int wanted) {
            return document->findBlockByNumber(wanted - 1).length() - 1;
        });
    // Any input the parser refuses is explained to the user; the cursor stays put.
    if (!parse.position) {
        m_services.showNotice(this, RuntimeServices::MessageIcon::Warning,
                              QStringLiteral("Go to Line"), parse.problem);
        return;
    }
    QTextCursor cursor(document->findBlockByNumber(parse.position->line - 1));
    if (parse.position->column > 1)
        cursor.setPosition(cursor.position() + parse.position->column - 1);
    editor->setTextCursor(cursor);
    // Scrolls so the new line sits in the middle of the view.
    editor->centerCursor();
}

void Form1::Image4_Click()
{
    // Same as File, Exit.
    close();
}

void Form1::Image5_Click()
{
    // Clears all text; the welcome text is not restored.
    setEditorText(QString());
}

bool Form1::writeTestPage()
{
    const QString& path = m_session.locations().testPage;
    // The editor's text goes in as UTF-8, framed by testPageBytes.
    const QString failure =
        writeUserFile(m_session.locations(), path, testPageBytes(editorTextUtf8(ui->Text1)));
    if (failure.isEmpty())
        return true;
    m_services.showMessage(
        this, RuntimeServices::MessageIcon::Warning, QStringLiteral("Test Page Not Written"),
        QStringLiteral("Couldn't write the test page %1: %2\r\n"
                       "The browser was not started.")
            .arg(path.isEmpty() ? QLatin1String(programfiles::testPage) : isolatedText(path),
                 isolatedText(failure)));
    return false;
}

void Form1::startDefaultBrowser()
{
    const QString& browserPath = m_session.defaultBrowserLocationString();
    const QFileInfo browser(browserPath);
    const QString page = m_session.locations().testPage;
    // The absolute path is what gets started and what a failure report names.
    const QString program = browser.absoluteFilePath();
    // The browser is not waited for; one that fails at once (run as root,
    // no display) is still worth a word.
    const auto onEarlyExit = [form = QPointer<Form1>(this),
                              program](const RuntimeServices::EarlyExit& exit) {
        if (form)
            form->reportBrowserExit(program, exit);
    };
    // A missing file and a start that fails both end in the same notice.
    if (!plainFileExists(browserPath) ||
        // Start the very file that was tested, not a namesake found on PATH.
        !m_services.startWatched(program, {page}, onEarlyExit))
        browserNotFoundFunction();
}

void Form1::reportBrowserExit(const QString& program, const RuntimeServices::EarlyExit& exit)
{
    // Exit status 0 is a browser that handed the page to one already running.
    if (!exit.crashed && exit.exitCode == 0)
        return;
    const QString shown = isolatedText(program);
    QString text = exit.crashed
                       ? QStringLiteral("The browser %1 crashed right after it started.").arg(shown)
                       : QStringLiteral("The browser %1 stopped right after it started, with exit "
                                        "status %2.")
                             .arg(shown)
                             .arg(exit.exitCode);
    // Any last error line is added after the exit report.
    if (!exit.lastErrorLine.isEmpty())
        text += QStringLiteral("\r\nIts last error message: ") + isolatedText(exit.lastErrorLine);
    m_services.showNotice(this, RuntimeServices::MessageIcon::Warning,
                          QStringLiteral("Browser Stopped"), text);
}

void Form1::browserNotFoundFunction()
{
    m_services.showMessage(this, RuntimeServices::MessageIcon::Warning,
                           QStringLiteral("Browser Not Yet Selected..."),
                           QStringLiteral("Couldn't open the default browser file - \r\n"
                                          "Please set them under the File Menu>Browser Settings"));
}

void Form1::showSlot(int slot)
{
    // The toolkit does not survive a failed allocation inside the editor:
    // ask for what it will need first, and keep the text as it is without it.
    // The slot's bytes bound its length in characters.
    const ScriptSlots& slotTable = m_session.scriptSlots();
    // Byte length bounds the character count. Lines are newlines plus one: "a\nb\nc" is 5 bytes
    // and 3 lines.
    const QByteArrayView bytes = slotTable.view(slot);
    // When the check fails, the editor keeps its text untouched.
    if (!editorMemoryAvailable(bytes.size(), bytes.count('\n') + 1)) {
        reportOutOfMemory();
        return;
    }
    setEditorText(slotTable.text(slot));
}

// Each script entry shows its own slot, 1 to 12, in the order of the table in connectCommands.
void Form1::mnuPopupScripts_Click()
{
    showSlot(1);
}
void Form1::mnuIconScripts_Click()
{
    showSlot(2);
}
void Form1::mnuRightClickScripts_Click()
{
    showSlot(3);
}
void Form1::mnuTimerScripts_Click()
{
    showSlot(4);
}
void Form1::mnuNavigationScripts_Click()
{
    showSlot(5);
}
void Form1::mnuMouseoverScripts_Click()
{
    showSlot(6);
}
void Form1::mnuFramesScripts_Click()
{
    showSlot(7);
}
void Form1::mnuSecretOne_Click()
{
    showSlot(8);
}
void Form1::mnuFramesScriptsOne_Click()
{
    showSlot(9);
}
void Form1::mnuScrollersScripts_Click()
{
    showSlot(10);
}
void Form1::mnuSecretTwo_Click()
{
    showSlot(11);
}
void Form1::mnuBrowserScripts_Click()
{
    showSlot(12);
}

void Form1::revealSecretMenu()
{
    // Enabled before shown; mnuHideSecret_Click undoes it in the reverse order.
    ui->mnuSecret->menuAction()->setEnabled(true);
    ui->mnuSecret->menuAction()->setVisible(true);
    // The session records the state alongside the menu.
    m_session.setSecretMenuShown(true);
}

void Form1::mnuHideSecret_Click()
{
    ui->mnuSecret->menuAction()->setVisible(false);
    ui->mnuSecret->menuAction()->setEnabled(false);
    m_session.setSecretMenuShown(false);
}

void Form1::replaceSelection(const QString& text)
{
    QTextCursor cursor = ui->Text1->textCursor();
    // Replaces any selection; empty text just deletes it. The cursor is left after what was
    // inserted.
    cursor.insertText(text);
    ui->Text1->setTextCursor(cursor);
}

void Form1::mnuEditCopy_Click()
{
    QGuiApplication::clipboard()->setText(selectedEditorText(ui->Text1->textCursor()));
}

void Form1::mnuEditCut_Click()
{
    // Cut is Copy then Delete, in that order, so the clipboard holds the text before it goes.
    mnuEditCopy_Click();
    replaceSelection(QString());
}

void Form1::mnuEditPaste_Click()
{
    // Goes through the same memory check as a middle-button paste or a drop.
    pasteText(QGuiApplication::clipboard()->text());
}

void Form1::pasteText(const QString& text)
{
    const QTextDocument* document = ui->Text1->document();
    // The count is what the editor would hold with the whole document plus the new text. Both CR
    // and LF are counted, so "a\r\nb" adds two lines, an upper bound on the real number.
    if (!editorMemoryAvailable(document->characterCount() + text.size(),
                               document->blockCount() + text.count(QLatin1Char('\n')) +
                                   text.count(QLatin1Char('\r')))) {
        reportOutOfMemory();
        return;
    }
    replaceSelection(text);
}

void Form1::mnuEditDelete_Click()
{
    replaceSelection(QString());
}

void Form1::mnuMinimize_Click()
{
    showMinimized();
}

void Form1::mnuExit_Click()
{
    close();
}

void Form1::mnuBrowser_Click()
{
    // Modal on the stack; it is destroyed as exec returns.
    Form2 form2(m_session, m_services, m_commonDialog, this);
    form2.exec();
}

void Form1::mnuIndex_Click()
{
    m_commonDialog.HelpContext = contentsTopic;
    // HelpFile is read from the session on each call, so a changed help file is used next time.
    m_commonDialog.HelpCommand = 1;
    m_commonDialog.HelpFile = m_session.helpFile();
    m_commonDialog.ShowHelp();
}

void Form1::mnuAbout_Click()
{
    // Modal on the stack. The connection lasts while the box lives, so the Secret menu can be
    // revealed only during this exec.
    frmAbout about(this);
    connect(&about, &frmAbout::secretAreaFound, this, &Form1::revealSecretMenu);
    about.exec();
}

} // namespace vantrel
