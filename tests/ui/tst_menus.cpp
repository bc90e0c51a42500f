/*
 * Checks the main form's menus: the order of the menu bar, each entry's caption, shortcut and
 * parent, the twelve snippet commands and the numbered slot each loads, and the hidden secret
 * menu. It also runs Cut, Copy, Paste and Delete from the menu, the keyboard and the editor's
 * context menu. Entries are found by object name through action, which gives a submenu's
 * menuAction so that menus and items compare alike. The edit tests share one table and one setup,
 * prepareEdit, and init clears the clipboard before each test so that no text carries over. The
 * last test follows U+2028 and U+2029 from the library through the editor, the test page and the
 * clipboard.
 */
#include "startedform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

using vantrel::Form1;

namespace {

// Looks for a menu of that name first and returns its menuAction, the action that stands for it in
// its parent; otherwise it returns an action of that name, or null. findChild searches all
// descendants, so nesting depth does not matter.
QAction* action(const Form1& form, const QString& name)
{
    if (auto* menu = form.findChild<QMenu*>(name))
        return menu->menuAction();
    return form.findChild<QAction*>(name);
}

} // namespace

class TestMenus : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init before each test function, so every test starts with an empty clipboard.
    void init() { QGuiApplication::clipboard()->clear(); }

    void menuBarOrder();
    void entries_data();
    void entries();
    void snippetCommands_data();
    void snippetCommands();
    void emptySlotEmptiesTheEditor();
    void accessKeysReachASnippet();
    void secretMenuStates();
    void editCommands_data();
    void editCommands();
    void shortcutsWinOverTheEditor();
    // Reuses the edit table so that the menu and the context menu are held to the same results.
    void contextMenuRunsTheEditCommands_data() { editCommands_data(); }
    void contextMenuRunsTheEditCommands();
    void contextMenuCopiesPlainText();
    void lineSeparatorPassesThrough();
};

void TestMenus::menuBarOrder()
{
    StartedForm s;
    QList<QAction*> expected;
    for (const char* name : {"mnuFile", "mnuEditMain", "mnuLibrary", "mnuSecret", "mnuWindow",
                             "mnuHelp", "mnuAboutMain"})
        expected << action(s.form, name);
    // Compared as a whole list: a missing, extra or reordered top-level entry fails, and the
    // hidden mnuSecret still keeps its place.
    QCOMPARE(s.form.menuBar()->actions(), expected);
}

void TestMenus::entries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");

    // An empty parent means the menu bar; an empty shortcut becomes an empty QKeySequence, which
    // is what an entry without a shortcut reports. The & in each caption marks its access key.
    const struct
    {
        const char* name;
        const char* parent;
        const char* caption;
        const char* shortcut;
    } rows[] = {
        {"mnuFile", "", "&File", ""},
        {"mnuBrowser", "mnuFile", "&Browser Settings", ""},
        {"mnuExit", "mnuFile", "&Exit", ""},
        {"mnuEditMain", "", "&Edit", ""},
        {"mnuEditCut", "mnuEditMain", "Cu&t", "Ctrl+X"},
        {"mnuEditCopy", "mnuEditMain", "&Copy", "Ctrl+C"},
        {"mnuEditPaste", "mnuEditMain", "&Paste", "Ctrl+V"},
        {"mnuEditDelete", "mnuEditMain", "De&lete", "Del"},
        {"mnuLibrary", "", "&Library", ""},
        {"mnuBrowserMain", "mnuLibrary", "&Browser Information Scripts", ""},
        {"mnuBrowserScripts", "mnuBrowserMain", "&Browser Type Script", ""},
        {"mnuFramesMain", "mnuLibrary", "&Frame Scripts", ""},
        {"mnuFramesScriptsOne", "mnuFramesMain", "&Ensure Frames Present", ""},
        {"mnuFramesScripts", "mnuFramesMain", "Frame &Breaker", ""},
        {"mnuMiscMain", "mnuLibrary", "&Miscellaneous Scripts", ""},
        {"mnuIconScripts", "mnuMiscMain", "&Internet Explorer Set Bookmark Icon", ""},
        {"mnuMouseOverMain", "mnuLibrary", "M&ouseOver Events", ""},
        {"mnuMouseoverScripts", "mnuMouseOverMain", "&Color MouseOver Changes", ""},
        {"mnuNavigationMain", "mnuLibrary", "&Navigation", ""},
        {"mnuNavigationScripts", "mnuNavigationMain", "Go to &Previous Document", ""},
        {"mnuPopupMain", "mnuLibrary", "&Popup Scripts", ""},
        {"mnuPopupScripts", "mnuPopupMain", "Standard &Popup #1", ""},
        {"mnuRightClickMain", "mnuLibrary", "&Right-Click Scripts", ""},
        {"mnuRightClickScripts", "mnuRightClickMain", "&No Right Click Script", ""},
        {"mnuTimingMain", "mnuLibrary", "&Timing Events", ""},
        {"mnuTimerScripts", "mnuTimingMain", "&Automatic Closing Timer", ""},
        {"mnuScrollersMain", "mnuLibrary", "&Scrollers", ""},
        {"mnuScrollersScripts", "mnuScrollersMain", "&TextBox Scrolling Script", ""},
        {"mnuSecret", "", "&Secret Menu", ""},
        {"mnuSecretOne", "mnuSecret", "Secret Script #1 - &Homepage Script", ""},
        {"mnuSecretTwo", "mnuSecret", "Secret Script #2 - Reload Page Script", ""},
        {"mnuHideSecret", "mnuSecret", "&Hide Secret Menu", ""},
        {"mnuWindow", "", "&Window", ""},
        {"mnuMinimize", "mnuWindow", "&Minimize", "Ctrl+M"},
        {"mnuHelp", "", "&Help", ""},
        {"mnuIndex", "mnuHelp", "&Main Contents", ""},
        {"mnuAboutMain", "", "&About", ""},
        {"mnuAbout", "mnuAboutMain", "&About this Software!", ""},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.name << row.parent << row.caption
                                << QKeySequence(QString::fromLatin1(row.shortcut));
}

void TestMenus::entries()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);

    StartedForm s;
    QAction* entry = action(s.form, name);
    QVERIFY(entry);
    QCOMPARE(entry->text(), caption);
    QCOMPARE(entry->shortcut(), shortcut);
    // A submenu appears among its parent's actions as its menuAction, which is what action
    // returned for it.
    const QList<QAction*> siblings = parent.isEmpty() ? s.form.menuBar()->actions()
                                                      : s.form.findChild<QMenu*>(parent)->actions();
    QVERIFY(siblings.contains(entry));
    // mnuSecret starts hidden and disabled (see secretMenuStates), so only the other entries must
    // be visible and enabled.
    if (name != "mnuSecret") {
        QVERIFY(entry->isVisible());
        QVERIFY(entry->isEnabled());
    }
}

void TestMenus::snippetCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("slot");
    // Each menu entry paired with the slot it loads; slots do not follow menu order, so
    // mnuFramesScripts loads 7 and mnuFramesScriptsOne loads 9.
    const std::pair<const char*, int> rows[] = {
        {"mnuPopupScripts", 1},      {"mnuIconScripts", 2},       {"mnuRightClickScripts", 3},
        {"mnuTimerScripts", 4},      {"mnuNavigationScripts", 5}, {"mnuMouseoverScripts", 6},
        {"mnuFramesScripts", 7},     {"mnuSecretOne", 8},         {"mnuFramesScriptsOne", 9},
        {"mnuScrollersScripts", 10}, {"mnuSecretTwo", 11},        {"mnuBrowserScripts", 12},
    };
    for (const auto& [name, slot] : rows)
        QTest::newRow(name) << name << slot;
}

void TestMenus::snippetCommands()
{
    QFETCH(QString, name);
    QFETCH(int, slot);

    StartedForm s;
    QVERIFY(s.loaded);
    // In the default library each slot holds slot n followed by CR LF, and editorText gives it
    // back with that CR LF.
    const QString loaded = QString("slot %1\r\n").arg(slot);

    action(s.form, name)->trigger();
    QCOMPARE(s.form.editorText(), loaded);

    // Text typed after loading is replaced by the second trigger without any message, and the
    // session's slot still holds the library text.
    s.form.editor()->insertPlainText("typed by the user");
    QVERIFY(s.form.editorText() != loaded);
    action(s.form, name)->trigger();
    QCOMPARE(s.form.editorText(), loaded);
    QCOMPARE(s.form.session().scriptSlots().text(slot), loaded);
    QVERIFY(s.services.messages.isEmpty());
}

void TestMenus::emptySlotEmptiesTheEditor()
{
    const QByteArray start = vantrel::libraryStartMarker.toByteArray() + "\r\n";
    const QByteArray end = vantrel::libraryEndMarker.toByteArray() + "\r\n";
    // A library whose two markers have nothing between them, so no slot has a record.
    StartedForm s("H\r\nT\r\n5\r\n" + start + end);
    QVERIFY(s.loaded);
    // A missing slot empties the editor, and it does so again after the editor has been given
    // text.
    action(s.form, "mnuNavigationScripts")->trigger();
    QCOMPARE(s.form.editorText(), QString());
    s.form.setEditorText("x");
    action(s.form, "mnuPopupScripts")->trigger(); // slot 1: no record at all
    QCOMPARE(s.form.editorText(), QString());
}

void TestMenus::accessKeysReachASnippet()
{
    StartedForm s;
    QVERIFY(s.loaded);
    s.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.form));

    // Alt+S would be the secret menu's access key, but that menu is hidden, so no popup opens.
    QTest::keyClick(&s.form, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    // Alt+L opens Library, F then picks &Frame Scripts and B picks Frame &Breaker, which loads
    // slot 7 and closes the popups.
    QTest::keyClick(&s.form, Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget()->objectName(), QString("mnuLibrary"));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_F);
    QTRY_COMPARE(QApplication::activePopupWidget()->objectName(), QString("mnuFramesMain"));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_B);
    QTRY_COMPARE(s.form.editorText(), QString("slot 7\r\n"));
    QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
}

void TestMenus::secretMenuStates()
{
    StartedForm s;
    QAction* secret = action(s.form, "mnuSecret");
    QVERIFY(!secret->isVisible());
    QVERIFY(!secret->isEnabled());

    const auto shown = [&] { return secret->isVisible() && secret->isEnabled(); };
    const auto hidden = [&] { return !secret->isVisible() && !secret->isEnabled(); };

    // Revealing twice keeps the menu shown rather than toggling it; hiding must take away both
    // visibility and enabling.
    s.form.revealSecretMenu();
    QVERIFY(shown());
    s.form.revealSecretMenu();
    QVERIFY(shown());
    action(s.form, "mnuHideSecret")->trigger();
    QVERIFY(hidden());

    // After hiding and revealing again, each of the three entries inside works too.
    s.form.revealSecretMenu();
    QVERIFY(secret->isVisible() && secret->isEnabled());
    for (const char* entry : {"mnuSecretOne", "mnuSecretTwo", "mnuHideSecret"})
        QVERIFY(action(s.form, entry)->isVisible() && action(s.form, entry)->isEnabled());
}

void TestMenus::editCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("caret");

    // The editor holds "one\r\ntwo\r\nthree" throughout; positions count one
    // character for each line break.
    const QString all = "one\r\ntwo\r\nthree";
    // Worked positions: one is 0 to 2, the first break is 3, two is 4 to 6, the second break is 7,
    // three is 8 to 12 and the end is 13. So copying 2..6 gives e, a break and tw, and pasting a,
    // break, b over 4..7 leaves the caret at 4 + 3 = 7.
    QTest::newRow("copy across lines") << "mnuEditCopy" << 2 << 6 << "old" << all << "e\r\ntw" << 6;
    // With nothing selected, Copy and Cut still empty the clipboard; the old text does not
    // survive.
    QTest::newRow("copy with nothing selected")
        << "mnuEditCopy" << 3 << 3 << "old" << all << "" << 3;
    QTest::newRow("cut") << "mnuEditCut" << 4 << 8 << "old"
                         << "one\r\nthree"
                         << "two\r\n"
                         << 4;
    QTest::newRow("cut with nothing selected") << "mnuEditCut" << 3 << 3 << "old" << all << "" << 3;
    QTest::newRow("paste over a selection") << "mnuEditPaste" << 4 << 7 << "a\r\nb"
                                            << "one\r\na\r\nb\r\nthree"
                                            << "a\r\nb" << 7;
    QTest::newRow("paste at the caret") << "mnuEditPaste" << 0 << 0 << "x"
                                        << "x" + all << "x" << 1;
    // An empty clipboard pastes nothing but still removes the selection, here one and its line
    // break.
    QTest::newRow("paste of nothing removes the selection") << "mnuEditPaste" << 0 << 4 << ""
                                                            << "two\r\nthree"
                                                            << "" << 0;
    // Delete leaves the clipboard as it was, here old.
    QTest::newRow("delete leaves the clipboard") << "mnuEditDelete" << 8 << 13 << "old"
                                                 << "one\r\ntwo\r\n"
                                                 << "old" << 8;
    QTest::newRow("delete with nothing selected")
        << "mnuEditDelete" << 5 << 5 << "old" << all << "old" << 5;
}

namespace {

/// The edit tables' start: three lines, from..to selected, the clipboard
/// holding clipboardBefore (nothing when it is empty).
void prepareEdit(Form1& form, int from, int to, const QString& clipboardBefore)
{
    // The text is set first so that from and to refer to it; the anchor goes to from and the caret
    // to to.
    form.setEditorText("one\r\ntwo\r\nthree");
    QTextCursor cursor = form.editor()->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    form.editor()->setTextCursor(cursor);
    // An empty clipboardBefore clears the clipboard instead of setting empty text.
    if (clipboardBefore.isEmpty())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(clipboardBefore);
}

} // namespace

void TestMenus::editCommands()
{
    QFETCH(QString, command);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(int, caret);

    StartedForm s;
    QVERIFY(s.loaded);
    prepareEdit(s.form, from, to, clipboardBefore);

    action(s.form, command)->trigger();

    QCOMPARE(s.form.editorText(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(s.form.editor()->textCursor().position(), caret);
    // Every command but Copy leaves no selection; Copy keeps its selection and the caret at to.
    QVERIFY(!s.form.editor()->textCursor().hasSelection() || command == "mnuEditCopy");
}

void TestMenus::shortcutsWinOverTheEditor()
{
    StartedForm s;
    QVERIFY(s.loaded);
    s.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.form));
    QPlainTextEdit* editor = s.form.editor();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());

    s.form.setEditorText("abc");
    QGuiApplication::clipboard()->setText("old");
    // The clipboard ends empty, as Copy with nothing selected leaves it in the edit table, so the
    // form's command answered Ctrl+C.
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier); // nothing selected
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());

    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete); // nothing selected: removes nothing
    QCOMPARE(s.form.editorText(), QString("abc"));
    QTest::keyClick(editor, Qt::Key_Delete, Qt::KeypadModifier); // the number pad's Del too
    QCOMPARE(s.form.editorText(), QString("abc"));

    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier); // the editor's own select-all
    // Ctrl+X then acts as the form's Cut: the whole text moves to the clipboard.
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("abc"));
    QCOMPARE(s.form.editorText(), QString());

    QGuiApplication::clipboard()->setText("p\r\nq");
    // Paste keeps the CR LF of the clipboard text.
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(s.form.editorText(), QString("p\r\nq"));

    // Ctrl+M minimizes the window; the text stays the same before and after restoring.
    QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
    QTRY_VERIFY(s.form.isMinimized());
    QCOMPARE(s.form.editorText(), QString("p\r\nq"));
    s.form.showNormal();
    QCOMPARE(s.form.editorText(), QString("p\r\nq"));
}

namespace {

/// Opens the editor's context menu as a right-click does and returns it.
QMenu* openContextMenu(QPlainTextEdit* editor)
{
    // The menu is looked up as the active popup after sendEvent returns, so this works only when
    // the editor leaves it open; the result is null when no menu is showing.
    const QPoint pos = editor->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, editor->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(editor->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Searches only the menu's own actions, not its submenus; returns null when no action has that
// object name.
QAction* entry(QMenu* menu, const QString& name)
{
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

} // namespace

void TestMenus::contextMenuRunsTheEditCommands()
{
    QFETCH(QString, command);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(int, caret);

    StartedForm s;
    QVERIFY(s.loaded);
    prepareEdit(s.form, from, to, clipboardBefore);

    QMenu* menu = openContextMenu(s.form.editor());
    QVERIFY(menu);
    // Qt's standard text context menu names its entries edit-undo, edit-redo, select-all and so
    // on; these three must still be there.
    for (const char* own : {"edit-undo", "edit-redo", "select-all"})
        QVERIFY2(entry(menu, own), own);
    // mnuEditCut becomes edit-Cut and then edit-cut, the name of the matching context-menu entry.
    const QString name = QString(command).replace("mnuEdit", "edit-").toLower();
    QAction* item = entry(menu, name);
    QVERIFY2(item, qPrintable(name));
    // A row whose entry is greyed here is skipped rather than failed; the menu is closed first so
    // that it does not stay open into the next test.
    if (!item->isEnabled()) {
        menu->close();
        QSKIP("greyed in the context menu, as the toolkit greys it");
    }
    item->trigger();
    menu->close();

    QCOMPARE(s.form.editorText(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(s.form.editor()->textCursor().position(), caret);
}

void TestMenus::contextMenuCopiesPlainText()
{
    StartedForm s;
    QVERIFY(s.loaded);
    s.form.setEditorText("<b>one</b>\r\ntwo");
    // Copy and then Cut, each on the whole text; the cut leaves the editor empty for the check at
    // the end.
    for (const char* name : {"edit-copy", "edit-cut"}) {
        s.form.editor()->selectAll();
        QMenu* menu = openContextMenu(s.form.editor());
        QVERIFY(menu);
        entry(menu, name)->trigger();
        menu->close();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // Only text/plain, holding the tags and the CR LF exactly as typed.
        QCOMPARE(data->formats(), QStringList{"text/plain"});
        QCOMPARE(data->text(), QString("<b>one</b>\r\ntwo"));
    }
    QCOMPARE(s.form.editorText(), QString());
}

void TestMenus::lineSeparatorPassesThrough()
{
    // A U+2028 inside a script string is a character of the string; U+2029 is
    // the editor's own line break and leaves as CR LF.
    const QByteArray line = "var s = \"a\xE2\x80\xA8"
                            "b\";";
    QByteArray library = ProgramFolder::numberedLibrary();
    // Slot 1's record is replaced by two lines: the script line, and then c, a U+2029 and d.
    library.replace("\r\nslot 1\r\n", "\r\n" + line + "\r\nc\xE2\x80\xA9" + "d\r\n");
    StartedForm s(library);
    QVERIFY(s.loaded);
    // Once loaded, the U+2029 has become CR LF and the U+2028 stays inside the string's line.
    const QString text = QString::fromUtf8(line) + "\r\nc\r\nd\r\n";

    action(s.form, "mnuPopupScripts")->trigger();
    QCOMPARE(s.form.editorText(), text);
    s.form.Image3_Click();
    // The test page begins with the same bytes, with CR LF in place of the U+2029, followed by
    // <br>.
    QVERIFY(s.folder.read("test.htm").startsWith(line + "\r\nc\r\nd\r\n<br>"));

    s.form.editor()->selectAll();
    action(s.form, "mnuEditCopy")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // The X11 primary selection and a drag take what the editor's own copy
    // takes, which must be what Copy gives.
    QGuiApplication::clipboard()->clear();
    s.form.editor()->copy();
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // Cut and then Paste give back the same text, so neither separator changes on its way through
    // the clipboard.
    action(s.form, "mnuEditCut")->trigger();
    QCOMPARE(s.form.editorText(), QString());
    action(s.form, "mnuEditPaste")->trigger();
    QCOMPARE(s.form.editorText(), text);

    // Shift+Enter types an ordinary line break, which leaves as CR LF.
    s.form.editor()->setFocus();
    s.form.editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(s.form.editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(s.form.editor(), Qt::Key_E);
    QCOMPARE(s.form.editorText(), text + "\r\ne");
}

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
