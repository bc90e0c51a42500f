#include "walker.h"

#include "filelocations.h"
#include "lastwords.h"
#include "library.h"
#include "modalscript.h"
#include "tables.h"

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

const QString victimBytes = QStringLiteral("victim data, kept\r\n");

/// The slots as the shipped library holds them, read once.
const vantrel::ScriptSlots& shippedSlots()
{
    static const vantrel::ScriptSlots table =
        vantrel::loadLibraryFile(QStringLiteral(VANTREL_DATA "/qvtmain.hlp")).slotTable;
    return table;
}

/// A full disk for as long as it lives, when limit is not negative.
class DiskLimit
{
public:
    explicit DiskLimit(qint64 limit)
    {
        if (limit < 0)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        const rlimit lower{rlim_t(limit), m_old.rlim_max};
        m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~DiskLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
    }
    DiskLimit(const DiskLimit&) = delete;
    DiskLimit& operator=(const DiskLimit&) = delete;

private:
    rlimit m_old{};
    bool m_set = false;
};

bool isUserAction(const QString& kind)
{
    return !kind.startsWith(QLatin1String("fault-")) && kind != QLatin1String("repair");
}

} // namespace

Walker::Walker(const RunOptions& options) : m_options(options)
{
    m_model.expect = options.expect;
    m_model.mistake = options.mistake;
    m_home = qEnvironmentVariable("HOME");
}

Walker::~Walker()
{
    stop();
    ::chmod(QFile::encodeName(m_model.programFolder).constData(), 0755);
}

void Walker::setUpFolders()
{
    using namespace tables;
    const QDir root(m_root.path());
    root.mkpath(QStringLiteral("my programs/vantrel"));
    root.mkpath(QStringLiteral("outside"));
    m_model.programFolder = root.filePath(QStringLiteral("my programs/vantrel"));
    m_outside = root.filePath(QStringLiteral("outside"));
    const QDir outside(m_outside);

    for (const char* name : {"qvtmain.hlp", "QVTJS.HLP"})
        QFile::copy(QStringLiteral(VANTREL_DATA "/") + name, m_model.path(name));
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
    for (const char* target : faultTargets)
        writeFile(outside.filePath(QStringLiteral("victim of ") + target), victimBytes.toUtf8());
    m_model.victimBrowser = QStringLiteral("victim data");

    // The setting as an earlier run left it.
    m_model.storedBrowser = outside.filePath(QString::fromUtf8(browserChoices[0].path));
    writeFile(m_model.path("config.txt"), '"' + m_model.storedBrowser.toUtf8() + "\"\r\n\r\n");

    m_model.files = snapshot(m_model.programFolder);
    m_outsideBefore = snapshot(m_outside);
    m_homeBefore = snapshot(m_home);
}

void Walker::start()
{
    m_form =
        std::make_unique<vantrel::Form1>(m_services, vantrel::locateFiles(m_model.programFolder));
    if (!m_form->Form_Load()) {
        fail(QStringLiteral("start-up"), QStringLiteral("the program did not start"));
        return;
    }
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        fail(QStringLiteral("start-up"), QStringLiteral("the main window was never shown"));
    ensureActive();
}

void Walker::stop()
{
    if (!m_form)
        return;
    closeOtherWindows(m_form.get());
    m_form.reset();
    settle();
}

void Walker::settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

bool Walker::ensureActive()
{
    if (QApplication::activeWindow() == m_form.get())
        return true;
    m_form->activateWindow();
    if (QTest::qWaitForWindowActive(m_form.get(), 2000))
        return true;
    fail(QStringLiteral("main window inactive"),
         QStringLiteral("the main window did not become active for keys"));
    return false;
}

void Walker::trigger(const char* actionName)
{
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
    const QPoint at = picture->mapTo(m_form.get(), picture->rect().center());
    if (twice)
        QTest::mouseDClick(m_form->windowHandle(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, at);
}

void Walker::runModal(const std::function<void()>& open, QList<std::function<bool()>> steps,
                      const QString& what)
{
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
    QGuiApplication::clipboard()->clear();
    setUpFolders();
    start();
    m_model.restart(vantrel::Form1::welcomeText());
    if (!m_failure)
        check(-1);
    int step = 0;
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
    return {m_failure, m_checks, step};
}

void Walker::perform(const Action& action)
{
    if (!isUserAction(action.kind)) {
        performFault(action);
        return;
    }
    const DiskLimit limit(m_model.sizeLimit);
    performUserAction(action);
    settle();
}

void Walker::performUserAction(const Action& a)
{
    using namespace tables;
    const QString& k = a.kind;
    vantrel::Form1& form = *m_form;
    QPlainTextEdit* editor = form.editor();
    Model& m = m_model;

    if (k == "restart") {
        stop();
        start();
        m.restart(vantrel::Form1::welcomeText());
        return;
    }
    if (k == "clipboard") {
        const ClipText& clip = clipboardTexts[a.arg % clipboardTexts.size()];
        if (!clip.text) {
            QGuiApplication::clipboard()->clear();
            m.clipboard.clear();
        } else {
            m.clipboard = QString::fromUtf16(clip.text).repeated(clip.repeat);
            QGuiApplication::clipboard()->setText(m.clipboard);
        }
        return;
    }
    if (k == "restore") {
        if (!m.minimized)
            return;
        form.showNormal();
        m.minimized = false;
        ensureActive();
        return;
    }
    // Everything else needs the window on the screen.
    if (m.minimized)
        return;

    if (k == "snippet") {
        static const char* const entries[] = {
            "mnuPopupScripts",     "mnuIconScripts",       "mnuRightClickScripts",
            "mnuTimerScripts",     "mnuNavigationScripts", "mnuMouseoverScripts",
            "mnuFramesScripts",    "mnuSecretOne",         "mnuFramesScriptsOne",
            "mnuScrollersScripts", "mnuSecretTwo",         "mnuBrowserScripts"};
        const int slot = int(a.arg % 12) + 1;
        if ((slot == 8 || slot == 11) && !m.secret)
            return; // out of reach while the Secret menu is hidden
        trigger(entries[slot - 1]);
        m.setText(shippedSlots().text(slot));
    } else if (k == "type") {
        const Piece& piece = typedPieces[a.arg % typedPieces.size()];
        if (!ensureActive())
            return;
        if (piece.key == Qt::Key_unknown)
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown,
                                QString::fromUtf16(piece.text), piece.modifiers);
        else
            QTest::keyClick(editor, piece.key, piece.modifiers);
        QString typed;
        if (piece.text)
            typed = QString::fromUtf16(piece.text);
        else if (piece.key == Qt::Key_Tab)
            typed = QStringLiteral("\t");
        else
            typed = QChar(piece.modifiers & Qt::ShiftModifier ? QChar::LineSeparator
                                                              : QChar::ParagraphSeparator);
        m.replaceSelection(typed);
    } else if (k == "select" || k == "select-none") {
        const int length = int(m.doc.size());
        auto snap = [&](int at) {
            return at > 0 && at < length && m.doc[at].isLowSurrogate() ? at - 1 : at;
        };
        const int anchor = k == "select" ? snap(int((a.arg & 0xffff) % (length + 1)))
                                         : snap(int(a.arg % (length + 1)));
        const int position = k == "select" ? snap(int((a.arg >> 16) % (length + 1))) : anchor;
        QTextCursor cursor(editor->document());
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        m.anchor = anchor;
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
        clickPicture("Image5", false);
        m.setText(QString());
    } else if (k == "test") {
        test(a.arg % testWays.size());
    } else if (k == "browser") {
        browserSettings(a.arg % browserWays);
    } else if (k == "about") {
        about(a.arg % aboutWays.size());
    } else if (k == "hide-secret") {
        if (!m.secret)
            return;
        trigger("mnuHideSecret");
        m.secret = false;
    } else if (k == "help") {
        if (a.arg % 2) {
            trigger("mnuIndex");
        } else {
            if (!ensureActive())
                return;
            QTest::keyClick(editor, Qt::Key_F1);
        }
        m.helps.append({m.path("QVTJS.HLP"), 101});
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
        m.minimized = true;
    } else if (k == "exit") {
        exitProgram(a.arg % exitWays.size());
    } else if (k == "menu-key") {
        openMenuByKey(menuKeys[a.arg % menuKeys.size()]);
    }
}

void Walker::edit(const QString& command, quint32 way)
{
    static const std::map<QString, std::pair<const char*, QKeyCombination>> commands = {
        {QStringLiteral("cut"), {"mnuEditCut", Qt::ControlModifier | Qt::Key_X}},
        {QStringLiteral("copy"), {"mnuEditCopy", Qt::ControlModifier | Qt::Key_C}},
        {QStringLiteral("paste"), {"mnuEditPaste", Qt::ControlModifier | Qt::Key_V}},
        {QStringLiteral("delete"), {"mnuEditDelete", QKeyCombination(Qt::Key_Delete)}},
    };
    const auto& [entry, keys] = commands.at(command);
    QPlainTextEdit* editor = m_form->editor();
    bool ran = true;
    if (way == 0) {
        trigger(entry);
    } else if (way == 1) {
        if (!ensureActive())
            return;
        QTest::keyClick(editor, keys.key(), keys.keyboardModifiers());
    } else {
        if (!m_model.expect.contextMenuRunsEditCommands)
            return;
        // The Menu key: the editor's context menu at the caret. Its entries are
        // found by their command's name, whoever built the menu.
        ran = false;
        const QString wanted = command;
        runModal(
            [&] {
                const QPoint at = editor->cursorRect().center();
                QContextMenuEvent event(QContextMenuEvent::Keyboard, at,
                                        editor->viewport()->mapToGlobal(at));
                QApplication::sendEvent(editor->viewport(), &event);
            },
            {[&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return false;
                QAction* found = nullptr;
                for (QAction* action : menu->actions()) {
                    const QString text = action->text().remove(QLatin1Char('&')).toLower();
                    if (text.startsWith(wanted) || action->objectName().endsWith(wanted))
                        found = action;
                }
                menu->close();
                if (found && found->isEnabled()) {
                    found->trigger();
                    ran = true;
                }
                return true;
            }},
            QStringLiteral("context menu"));
    }
    if (!ran)
        return; // a greyed entry does nothing
    if (command == QLatin1String("cut"))
        m_model.cut();
    else if (command == QLatin1String("copy"))
        m_model.copy();
    else if (command == QLatin1String("paste"))
        m_model.paste();
    else
        m_model.erase();
}

void Walker::test(quint32 way)
{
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

void Walker::browserSettings(quint32 way)
{
    using namespace tables;
    QString chosen;
    const bool chooses = way < browserChoices.size();
    if (chooses && browserChoices[way].path)
        chosen = QDir(m_outside).filePath(QString::fromUtf8(browserChoices[way].path));
    m_services.chosenFile = chosen;
    const QString shown =
        m_model.browser.isEmpty() ? QStringLiteral("No browser selected yet...") : m_model.browser;

    QList<std::function<bool()>> steps;
    steps.append([this, shown, chooses, way] {
        QWidget* dialog = visibleWindow(QStringLiteral("Form2"));
        if (!dialog)
            return false;
        const auto* label = dialog->findChild<QLabel*>(QStringLiteral("Label3"));
        expect(label && label->text() == shown, QStringLiteral("browser dialog"),
               QStringLiteral("Label3 shows \"%1\", not \"%2\"")
                   .arg(label ? label->text() : QString(), shown));
        expect(label && label->textFormat() == Qt::PlainText, QStringLiteral("plain text"),
               QStringLiteral("Label3 may show a path as rich text"));
        auto* select = dialog->findChild<QPushButton*>(QStringLiteral("Command1"));
        if (chooses)
            later(select, [select] { select->click(); });
        else if (way == browserChoices.size())
            later(dialog, [dialog] { dialog->close(); });
        else
            later(dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
        return true;
    });
    if (way == browserChoices.size() + 1) {
        steps.append([] {
            QWidget* dialog = visibleWindow(QStringLiteral("Form2"));
            if (dialog) // Esc left it open, as it should
                later(dialog, [dialog] { dialog->close(); });
            return true;
        });
    }
    steps.append([] { return !visibleWindow(QStringLiteral("Form2")); });
    runModal([this] { trigger("mnuBrowser"); }, steps, QStringLiteral("Browser Settings"));
    if (chooses)
        m_model.chooseBrowser(chosen);
}

void Walker::about(quint32 way)
{
    auto press = [](const char* window, const char* button) {
        return [=] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog)
                return false;
            auto* pushed = dialog->findChild<QPushButton*>(QLatin1String(button));
            later(pushed, [pushed] { pushed->click(); });
            return true;
        };
    };
    auto key = [](const char* window, Qt::Key pressed) {
        return [=] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog || !dialog->focusWidget())
                return false;
            QWidget* focus = dialog->focusWidget();
            later(focus, [focus, pressed] { QTest::keyClick(focus, pressed); });
            return true;
        };
    };
    auto closeBox = [](const char* window) {
        return [=] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog)
                return false;
            later(dialog, [dialog] { dialog->close(); });
            return true;
        };
    };
    auto gone = [](const char* window) {
        return [=] { return !visibleWindow(QLatin1String(window)); };
    };
    auto opened = [this](const char* window, const char* title) {
        return [=, this] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog)
                return false;
            expect(dialog->windowTitle() == QLatin1String(title), QStringLiteral("caption"),
                   QStringLiteral("%1 reads \"%2\"").arg(window, dialog->windowTitle()));
            return true;
        };
    };

    QList<std::function<bool()>> steps{opened("frmAbout", "About Vantrel!")};
    const bool reward = way >= 3;
    switch (way) {
    case 0:
        steps << press("frmAbout", "cmdOK");
        break;
    case 1:
        steps << closeBox("frmAbout");
        break;
    case 2:
        steps << key("frmAbout", Qt::Key_Return);
        break;
    case 3:
        steps << press("frmAbout", "Command1") << opened("Dialog", "Secret Area Reward")
              << press("Dialog", "OKButton") << gone("Dialog") << press("frmAbout", "cmdOK");
        break;
    case 4:
        steps << press("frmAbout", "Command1") << opened("Dialog", "Secret Area Reward")
              << press("Dialog", "CancelButton") << gone("Dialog") << closeBox("frmAbout");
        break;
    case 5:
        steps << key("frmAbout", Qt::Key_Escape) << opened("Dialog", "Secret Area Reward")
              << closeBox("Dialog") << gone("Dialog") << press("frmAbout", "cmdOK");
        break;
    default:
        steps << press("frmAbout", "Command1") << opened("Dialog", "Secret Area Reward")
              << key("Dialog", Qt::Key_Return) << gone("Dialog") << closeBox("frmAbout");
        break;
    }
    steps << gone("frmAbout");
    runModal([this] { trigger("mnuAbout"); }, steps, QStringLiteral("About"));
    if (reward)
        m_model.revealSecret();
}

void Walker::whatsThis(quint32 which)
{
    const tables::Control& control = tables::whatsThisControls[which];
    if (!ensureActive())
        return;
    QTest::keyClick(m_form->editor(), Qt::Key_F1, Qt::ShiftModifier);
    expect(QWhatsThis::inWhatsThisMode(), QStringLiteral("What's This"),
           QStringLiteral("Shift+F1 did not start What's This"));
    auto* widget = m_form->findChild<QWidget*>(QLatin1String(control.name));
    // The help hotspot shows only where nothing lies above it.
    const QPoint at = control.topic == 2 ? QPoint(4, 4) : widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    if (QWhatsThis::inWhatsThisMode())
        QWhatsThis::leaveWhatsThisMode();
    m_model.whatsThis.append({m_model.path("QVTJS.HLP"), control.topic});
}

void Walker::openMenuByKey(const tables::MenuKey& menu)
{
    if (!ensureActive())
        return;
    QTest::keyClick(m_form.get(), menu.key, Qt::AltModifier);
    settle();
    QWidget* popup = QApplication::activePopupWidget();
    // A hidden menu is out of reach of its key too.
    const bool reachable = QLatin1String(menu.name) != QLatin1String("mnuSecret") || m_model.secret;
    const bool opened = popup && popup->objectName() == QLatin1String(menu.name);
    expect(opened == reachable && (opened || !popup), QStringLiteral("menu by key"),
           QStringLiteral("Alt+%1 opened %2, the model says %3")
               .arg(QKeySequence(menu.key).toString(),
                    popup ? popup->objectName() : QStringLiteral("nothing"),
                    reachable ? QLatin1String(menu.name) : QLatin1String("nothing")));
    for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i) {
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        settle();
    }
    // The first Esc closes the menu, the next leaves the menu bar.
    if (QApplication::focusWidget() != m_form->editor()) {
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Escape);
        settle();
    }
}

void Walker::exitProgram(quint32 way)
{
    if (way == 0)
        clickPicture("Image4", false);
    else if (way == 1)
        trigger("mnuExit");
    else
        m_form->close();
    settle();
    expect(!m_form->isVisible(), QStringLiteral("exit"), QStringLiteral("the window stayed open"));
    stop();
    start();
    m_model.restart(vantrel::Form1::welcomeText());
}

void Walker::performFault(const Action& a)
{
    using namespace tables;
    Model& m = m_model;
    const QString k = a.kind;
    const QByteArray folder = QFile::encodeName(m.programFolder);
    // The walker's own changes are made as in a writable folder.
    ::chmod(folder.constData(), 0755);

    const QString target = QString::fromLatin1(faultTargets[a.arg % faultTargets.size()]);
    const QString path = m.path(target);
    const auto found = m.files.find(target);
    const bool ours = found == m.files.end() || found->second.kind == Entry::File;
    if (k == "fault-folder" || k == "fault-link" || k == "fault-fifo") {
        if (ours) {
            removeEntry(path);
            if (k == "fault-folder") {
                QDir().mkdir(path);
                writeFile(path + QStringLiteral("/keep.txt"), "a user's file\n");
            } else if (k == "fault-link") {
                QFile::link(QDir(m_outside).filePath(QStringLiteral("victim of ") + target), path);
            } else {
                ::mkfifo(QFile::encodeName(path).constData(), 0644);
            }
            m.files[target] = entryAt(path);
        }
    } else if (k == "fault-readonly") {
        m.folderReadOnly = true;
    } else if (k == "fault-userfile") {
        const QString name = QString::fromLatin1(userFiles[a.arg % userFiles.size()]);
        const bool likeOurs = name.startsWith(QLatin1String("test.htm.")) ||
                              name.startsWith(QLatin1String("config.txt."));
        if (!m.files.count(name) && (m.expect.sweepSparesUserFiles || !likeOurs)) {
            writeFile(m.path(name), "the user's own " + name.toUtf8() + "\n");
            m.files[name] = entryAt(m.path(name));
        }
    } else if (k == "fault-nostart") {
        m.browsersStart = m_services.startSucceeds = false;
    } else if (k == "fault-diskfull") {
        m.sizeLimit = diskLimits[a.arg % diskLimits.size()];
    } else if (k == "repair") {
        const quint32 what = a.arg % 4;
        if (what < 2 && !ours) {
            removeEntry(path);
            m.files.erase(target);
        } else if (what == 2) {
            m.folderReadOnly = false;
        } else if (what == 3) {
            m.sizeLimit = -1;
            m.browsersStart = m_services.startSucceeds = true;
        }
    }
    if (m.folderReadOnly)
        ::chmod(folder.constData(), 0555);
}

void Walker::expect(bool held, const QString& signature, const QString& detail)
{
    ++m_checks;
    if (!held)
        fail(signature, detail);
}

void Walker::fail(const QString& signature, const QString& detail)
{
    if (!m_failure)
        m_failure = Failure{m_step, signature, detail};
}

} // namespace walk
