/*
 * Drives the snippet finder, the snippet title dialog and the message boxes they raise, scripting
 * each modal window from inside the event loop that shows it. Every test calls onModal before it
 * triggers the action, because the trigger blocks until the window closes; the polling timer then
 * finds the window and runs the script, and an onModal call made inside a script reaches a window
 * opened from that script. FinderForm supplies a started main window whose folder holds the
 * library's twelve slots, two collection files and one own snippet, and rows reads the finder's
 * list as "title    (source)" strings. Scripts store what they see in locals, and those are
 * compared once the trigger returns.
 */
#include "core/snippets/snippetname.h"
#include "core/text/terminaltext.h"
#include "startedform.h"
#include "ui/editor/editortext.h"
#include "ui/platform/qtruntimeservices.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using vantrel::Form1;

namespace {

/// Runs act on the modal window named name (or of that class) once it is up, without blocking:
/// the window is checked for as events are processed, and closed should act fail.
void onModal(const QString& name, std::function<void(QWidget*)> act)
{
    // A zero-interval timer fires on every pass of the event loop, including the loops of modal
    // windows opened after this call returns.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        // Matches either the object name, such as "frmFinder", or the class name, such as
        // "QMessageBox".
        if (!modal || (modal->objectName() != name && modal->metaObject()->className() != name))
            return;
        timer->stop();
        // The timer deletes itself later, since it cannot be deleted inside its own timeout.
        timer->deleteLater();
        // A failed QCOMPARE or QVERIFY returns from act early; the guard then closes the window,
        // so the blocking trigger returns. If act already closed it, a different window is active
        // and the guard does nothing.
        const auto closeAnyway = qScopeGuard([modal] {
            if (QApplication::activeModalWidget() == modal)
                modal->close();
        });
        act(modal);
    });
    timer->start();
}

// Looks the action up by object name; it is null when no action has that name.
QAction* action(Form1& form, const char* name)
{
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

// Reads the displayed text of column 0 for every row, in list order.
QStringList rows(QWidget* finder)
{
    const QAbstractItemModel* model = finder->findChild<QListView*>("lstSnippets")->model();
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out.append(model->index(row, 0).data().toString());
    return out;
}

QLineEdit* search(QWidget* finder)
{
    return finder->findChild<QLineEdit*>("txtSearch");
}

// Yields -1 when no row is current.
int currentRow(QWidget* finder)
{
    return finder->findChild<QListView*>("lstSnippets")->currentIndex().row();
}

/// A started main window whose program folder also holds the collection
/// fixture and a folder of the user's own snippets; its Secret menu is
/// revealed, so the finder lists all twelve of the library's slots.
struct FinderForm : StartedForm
{
    FinderForm()
    {
        // Reveals the Secret menu before the finder first reads the library, so all twelve slots
        // are listed.
        form.revealSecretMenu();
        QDir().mkpath(folder.file("collection"));
        // Copies the two collection fixtures into the program folder's collection folder.
        for (const char* name : {"01-copy-to-clipboard.htm", "02-live-clock.htm"})
            QFile::copy(QStringLiteral(VANTREL_FIXTURES "/collection/") + QLatin1String(name),
                        folder.file("collection/") + QLatin1String(name));
        QDir().mkpath(folder.file("snippets"));
        folder.write("snippets/Mine.htm", "my own\r\nsnippet\r\n");
    }
    QString own(const QByteArray& name) const
    {
        return folder.file("snippets/") + QString::fromUtf8(name);
    }
    QStringList ownFiles() const
    {
        // QDir sorts by name by default; QDir::System also lists FIFOs and similar entries.
        return QDir(folder.file("snippets")).entryList(QDir::Files | QDir::System);
    }
    QString text() const { return form.editorText(); }
};

// An own snippet's title comes from its file name without .htm, followed by four spaces and its
// source.
const QString mineRow = "Mine    (own)";

} // namespace

class TestFinder : public QObject
{
    Q_OBJECT
private slots:
    void listsEverySourceAndFilters();
    void keysMoveInTheList();
    void enterReplacesAsOneUndoableEdit();
    void shiftEnterInsertsOverTheSelection();
    void escapeChangesNothing();
    void changesOutsideShowAtTheNextOpening();
    void rightClickMenuOffersBoth();
    void saveWithAHostileTitleReadsBack();
    void replacesOnlyAfterTheQuestion();
    void saveFailureNamesPathAndCause();
    void renameOwnOnly();
    void renamedStaysInSightUnderTheSearch();
    void refusedLongTitleFitsItsBox_data();
    void refusedLongTitleFitsItsBox();
    void deleteMovesToTheTrash();
    void deleteWithoutTrashAsksFirst();
    void importFromTheRightClickMenu_data();
    void importFromTheRightClickMenu();
    void nothingIsReadBeforeTheFirstOpening();
    void secretScriptsWaitForTheMenu();
    void largeAndSpecialFilesShowTheirStart();
};

void TestFinder::listsEverySourceAndFilters()
{
    FinderForm s;
    QVERIFY(s.loaded);
    QStringList all;
    QString count;
    QString description;
    onModal("frmFinder", [&](QWidget* finder) {
        all = rows(finder);
        // Case is ignored, and the words match although "COPY" and "clip" are not next to each
        // other in the title.
        QTest::keyClicks(search(finder), "COPY clip");
        count = finder->findChild<QLabel*>("lblCount")->text();
        description = finder->findChild<QListView*>("lstSnippets")->accessibleDescription();
        QCOMPARE(rows(finder), QStringList{"Copy to clipboard    (collection)"});
        QVERIFY(finder->findChild<QPlainTextEdit*>("txtPreview")
                    ->toPlainText()
                    .startsWith("<!-- Title: Copy to clipboard -->"));
        QTest::keyClicks(search(finder), " nothing");
        QCOMPARE(rows(finder), QStringList{});
        QCOMPARE(finder->findChild<QPlainTextEdit*>("txtPreview")->toPlainText(), QString());
        // Every visible control that can take focus, labels aside, must carry an accessible name.
        for (QWidget* control : finder->findChildren<QWidget*>()) {
            if (control->focusPolicy() != Qt::NoFocus && !control->inherits("QLabel") &&
                control->isVisible())
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
        }
        // Escape in the search field closes the finder.
        QTest::keyClick(search(finder), Qt::Key_Escape);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    // The 12 library slots, 2 collection files and 1 own snippet make the count of 15.
    QCOMPARE(all.size(), 12 + 2 + 1);
    QCOMPARE(all.first(), QString("Title 1    (library, slot 1)"));
    // The first collection file is listed under the title from its "Title" comment, the second
    // under its file name without the extension.
    QCOMPARE(all.mid(12), (QStringList{"Copy to clipboard    (collection)",
                                       "02-live-clock    (collection)", mineRow}));
    QCOMPARE(count, QString("1 of 15 snippets matches"));
    // The list's accessible description says the same as the count label.
    QCOMPARE(description, count);
}

void TestFinder::keysMoveInTheList()
{
    FinderForm s;
    QList<int> visited;
    onModal("frmFinder", [&](QWidget* finder) {
        QLineEdit* field = search(finder);
        visited << currentRow(finder);
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home,
                                  Qt::Key_PageDown}) {
            // Keys typed into the search field move the list's current row.
            QTest::keyClick(field, key);
            visited << currentRow(finder);
        }
        QCOMPARE(field->text(), QString()); // the keys moved in the list only
        QCOMPARE(finder->focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Escape);
    });
    QApplication::setActiveWindow(&s.form);
    QVERIFY(QTest::qWaitForWindowActive(&s.form));
    s.form.editor()->setFocus();
    // Ctrl+K reaches the form's action, not the editor's own binding, and opens the finder.
    QTest::keyClick(s.form.editor(), Qt::Key_K,
                    Qt::ControlModifier); // the editor's own Ctrl+K loses
    // Down, Down and Up give rows 1, 2 and 1; End gives 14, the last of the 15 rows; Home gives 0.
    // PageDown depends on the view's height, so only its move away from 0 is checked.
    QCOMPARE(visited.mid(0, 6), (QList<int>{0, 1, 2, 1, 14, 0}));
    QVERIFY(visited[6] > 0);
}

void TestFinder::enterReplacesAsOneUndoableEdit()
{
    FinderForm s;
    s.form.setEditorText("old\r\ntext");
    onModal("frmFinder", [&](QWidget* finder) {
        QTest::keyClicks(search(finder), "title 7");
        QCOMPARE(rows(finder).first(), QString("Title 7    (library, slot 7)"));
        // Return replaces the whole editor text with the chosen snippet.
        QTest::keyClick(search(finder), Qt::Key_Return);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QCOMPARE(s.text(), QString("slot 7\r\n"));
    // The cursor sits at the start of the replaced text.
    QCOMPARE(s.form.editor()->textCursor().position(), 0);
    // One undo restores the old text, and one redo brings the snippet back, so the replace is a
    // single step.
    s.form.editor()->undo();
    QCOMPARE(s.text(), QString("old\r\ntext"));
    s.form.editor()->redo();
    QCOMPARE(s.text(), QString("slot 7\r\n"));
}

void TestFinder::shiftEnterInsertsOverTheSelection()
{
    FinderForm s;
    s.form.setEditorText("abcXYZdef");
    QTextCursor cursor = s.form.editor()->textCursor();
    cursor.setPosition(3);
    // Selects "XYZ", positions 3 to 6.
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    s.form.editor()->setTextCursor(cursor);
    onModal("frmFinder", [&](QWidget* finder) {
        QTest::keyClicks(search(finder), "mine");
        // Shift+Return puts the snippet in place of the selection, leaving the rest of the text as
        // it is.
        QTest::keyClick(search(finder), Qt::Key_Return, Qt::ShiftModifier);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QCOMPARE(s.text(), QString("abcmy own\r\nsnippet\r\ndef"));
    s.form.editor()->undo();
    QCOMPARE(s.text(), QString("abcXYZdef"));
}

void TestFinder::escapeChangesNothing()
{
    FinderForm s;
    s.form.setEditorText("kept");
    onModal("frmFinder", [&](QWidget* finder) {
        QTest::keyClicks(search(finder), "title");
        QTest::keyClick(search(finder), Qt::Key_Escape);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(s.text(), QString("kept"));
    // Escape leaves no undo step behind.
    QCOMPARE(s.form.editor()->document()->availableUndoSteps(), 0);
}

void TestFinder::changesOutsideShowAtTheNextOpening()
{
    FinderForm s;
    QStringList first;
    QStringList second;
    // Rows from index 14 on are the own snippets, after the 12 library and 2 collection rows.
    onModal("frmFinder", [&](QWidget* finder) { first = rows(finder).mid(14); });
    action(s.form, "mnuFindSnippet")->trigger();
    QFile::remove(s.own("Mine.htm"));
    // A file without the .htm extension is still listed, under its whole name.
    s.folder.write("snippets/Other", "x");
    onModal("frmFinder", [&](QWidget* finder) { second = rows(finder).mid(14); });
    action(s.form, "mnuFindSnippet")->trigger();
    QCOMPARE(first, QStringList{mineRow});
    // The folder is read afresh at each opening, so the removal and the new file both show.
    QCOMPARE(second, QStringList{"Other    (own)"});
}

void TestFinder::rightClickMenuOffersBoth()
{
    FinderForm s;
    QPlainTextEdit* editor = s.form.editor();
    // Emitting the signal runs the form's handler as a right click at that point would.
    emit editor->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    // Waits until the popup menu is up.
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    QStringList names;
    for (QAction* entry : menu->actions())
        names.append(entry->objectName());
    menu->close();
    // The finder and the save actions are the menu's last two entries.
    QVERIFY2(names.mid(names.size() - 2) == QStringList({"mnuFindSnippet", "mnuSaveSnippet"}),
             qPrintable(names.join(',')));
    QCOMPARE(action(s.form, "mnuFindSnippet")->shortcut(), QKeySequence("Ctrl+K"));
    QCOMPARE(action(s.form, "mnuSaveSnippet")->shortcut(), QKeySequence("Ctrl+S"));
}

void TestFinder::saveWithAHostileTitleReadsBack()
{
    FinderForm s;
    const QString text = QString::fromUtf8("<title> My\r\n page </title>\r\nline\u2028two\r\n");
    s.form.setEditorText(text);
    // A title with path parts, an encoded slash, markup, a terminal escape sequence and a
    // non-ASCII letter.
    const QString hostile = QString::fromUtf8("../-rf %2F <b>x</b>\x1b[31m \xc3\xa9.htm");
    QString offered;
    // The dialog offers a title taken from the text's title element, with the line break and
    // surrounding blanks dropped.
    onModal("frmSnippetTitle", [&](QWidget* dialog) {
        auto* title = dialog->findChild<QLineEdit*>("txtTitle");
        offered = title->text();
        title->setText(hostile);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    QApplication::setActiveWindow(&s.form);
    QVERIFY(QTest::qWaitForWindowActive(&s.form));
    s.form.editor()->setFocus();
    // Ctrl+S from the editor opens the title dialog.
    QTest::keyClick(s.form.editor(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(offered, QString("My page"));
    QCOMPARE(s.services.messages.size(), 0);
    // snippetFileName gives the name the hostile title is stored under; the own folder must hold
    // just that file and Mine.htm.
    const QByteArray name = vantrel::snippetFileName(hostile).name;
    QCOMPARE(s.ownFiles(), (QStringList{QString::fromUtf8(name), "Mine.htm"}));
    QCOMPARE(s.folder.read("snippets/" + QString::fromUtf8(name)),
             vantrel::editorTextUtf8(s.form.editor()));
    // The saved bytes equal the editor's text in UTF-8, with its CRLF line ends and the U+2028
    // kept.
    QCOMPARE(s.folder.read("snippets/" + QString::fromUtf8(name)),
             QString::fromUtf8("<title> My\r\n page </title>\r\nline\u2028two\r\n").toUtf8());

    // Shown back as typed, as one line of plain text.
    QStringList found;
    onModal("frmFinder", [&](QWidget* finder) {
        QTest::keyClicks(search(finder), "-rf");
        found = rows(finder);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    // The row shows the title as terminalText renders it, not the raw escape sequence.
    QCOMPARE(found, QStringList{vantrel::terminalText(hostile) + "    (own)"});
}

void TestFinder::replacesOnlyAfterTheQuestion()
{
    FinderForm s;
    s.form.setEditorText("new text");
    bool stayedOpen = false;
    onModal("frmSnippetTitle", [&](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("txtTitle")->setText("Mine");
        // With a taken title, OK asks whether to replace; the fake services answer no here, so the
        // dialog stays open and the file is unchanged.
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        stayedOpen = QApplication::activeModalWidget() == dialog;
        // Cancel closes the dialog that stayed open.
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    action(s.form, "mnuSaveSnippet")->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(s.services.questions.size(), 1);
    QVERIFY(s.services.questions[0].text.contains(s.own("Mine.htm")));
    QCOMPARE(s.folder.read("snippets/Mine.htm"), QByteArray("my own\r\nsnippet\r\n"));

    // Now the question gets a yes, so the second save replaces Mine.htm.
    s.services.answerYes = true;
    onModal("frmSnippetTitle", [&](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("txtTitle")->setText("Mine");
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    action(s.form, "mnuSaveSnippet")->trigger();
    QCOMPARE(s.services.questions.size(), 2);
    QCOMPARE(s.folder.read("snippets/Mine.htm"), QByteArray("new text"));
    // Replacing leaves one file, not a second copy under another name.
    QCOMPARE(s.ownFiles(), QStringList{"Mine.htm"});
}

void TestFinder::saveFailureNamesPathAndCause()
{
    FinderForm s;
    s.form.setEditorText("x");
    // A folder where the file should be: fails for root too, and nothing is lost.
    QDir().mkpath(s.own("Blocked.htm"));
    // A yes answers any replace question, so the save reaches the folder in the file's place.
    s.services.answerYes = true;
    onModal("frmSnippetTitle", [&](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("txtTitle")->setText("Blocked");
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    action(s.form, "mnuSaveSnippet")->trigger();
    QCOMPARE(s.services.messages.size(), 1);
    QCOMPARE(s.services.messages[0].title, QString("Snippet Not Saved"));
    QVERIFY2(s.services.messages[0].text.contains(s.own("Blocked.htm")) &&
                 s.services.messages[0].text.contains("not a regular file"),
             qPrintable(s.services.messages[0].text));
    // The folder in the file's place is still a folder.
    QVERIFY(QFileInfo(s.own("Blocked.htm")).isDir());
}

void TestFinder::renameOwnOnly()
{
    FinderForm s;
    QStringList after;
    onModal("frmFinder", [&](QWidget* finder) {
        // The library says it is read only; no title is asked for.
        QTest::keyClick(search(finder), Qt::Key_F2);
        QCOMPARE(s.services.messages.size(), 1);
        QCOMPARE(s.services.messages[0].title, QString("Read-Only Snippet"));
        QVERIFY(s.services.messages[0].text.contains("library"));

        QTest::keyClicks(search(finder), "mine");
        // The title dialog is scripted before F2 opens it inside the finder's event loop.
        onModal("frmSnippetTitle", [&](QWidget* dialog) {
            auto* title = dialog->findChild<QLineEdit*>("txtTitle");
            QCOMPARE(title->text(), QString("Mine"));
            // A slash in a title is kept in the title and stored as %2F in the file name.
            title->setText("Renamed/one");
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        });
        QTest::keyClick(search(finder), Qt::Key_F2);
        search(finder)->clear();
        // The search is cleared first so that every own row is listed.
        after = rows(finder).mid(14);
        QTest::keyClick(search(finder), Qt::Key_Escape);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QCOMPARE(after, QStringList{"Renamed/one    (own)"});
    QCOMPARE(s.ownFiles(), QStringList{"Renamed%2Fone.htm"});
    // The renamed file keeps its bytes.
    QCOMPARE(s.folder.read("snippets/Renamed%2Fone.htm"), QByteArray("my own\r\nsnippet\r\n"));
}

void TestFinder::renamedStaysInSightUnderTheSearch()
{
    FinderForm s;
    s.folder.write("snippets/Other mine.htm", "other");
    QStringList renamed;
    QString preview;
    QStringList searchedAgain;
    onModal("frmFinder", [&](QWidget* finder) {
        QTest::keyClicks(search(finder), "mine");
        QCOMPARE(rows(finder), (QStringList{mineRow, "Other mine    (own)"}));
        onModal("frmSnippetTitle", [&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("txtTitle")->setText("Renamed");
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        });
        // Renames Mine, the first of the two rows matching "mine", to "Renamed".
        QTest::keyClick(search(finder), Qt::Key_F2);
        // Its new title does not match, yet it is still there and chosen.
        renamed = rows(finder);
        // Marks the current row by inserting "chosen:" before it in the captured list.
        renamed.insert(currentRow(finder), "chosen:");
        preview = finder->findChild<QPlainTextEdit*>("txtPreview")->toPlainText();
        QCOMPARE(search(finder)->text(), QString("mine"));
        // Any new search, here "min", filters the list again, and the renamed row drops out.
        QTest::keyClick(search(finder), Qt::Key_Backspace);
        searchedAgain = rows(finder);
        QTest::keyClick(search(finder), Qt::Key_Escape);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QCOMPARE(renamed, (QStringList{"Other mine    (own)", "chosen:", "Renamed    (own)"}));
    // The preview shows Mine's text, its CRLF line ends shown as plain line breaks.
    QCOMPARE(preview, QString("my own\nsnippet\n"));
    QCOMPARE(searchedAgain, QStringList{"Other mine    (own)"});
    QCOMPARE(s.ownFiles(), (QStringList{"Other mine.htm", "Renamed.htm"}));
}

void TestFinder::refusedLongTitleFitsItsBox_data()
{
    QTest::addColumn<QString>("title");
    // When it is set, a file under that title is written beforehand, so saving under it is
    // refused.
    QTest::addColumn<QString>("taken"); // a snippet already there
    QTest::addColumn<QString>("says");
    QTest::newRow("too long, not a blank to wrap at")
        << QString(300, 'x') << QString() << "cannot be a snippet's title: the title is too long";
    QTest::newRow("too long, wide letters") << QString(300, 'W') << QString() << "too long";
    QTest::newRow("taken, long") << QString(200, 'W') << QString(200, 'W') << "is already in";
}

void TestFinder::refusedLongTitleFitsItsBox()
{
    QFETCH(QString, title);
    QFETCH(QString, taken);
    QFETCH(QString, says);
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    QDir().mkpath(folder.file("snippets"));
    folder.write("snippets/Mine.htm", "mine");
    if (!taken.isEmpty())
        folder.write("snippets/" + taken + ".htm", "taken");
    // The real message box, as the user sees it.
    vantrel::QtRuntimeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.show();
    QString text;
    QRect label;
    QRect box;
    int widestWord = 0;
    int needed = 0;
    onModal("frmFinder", [&](QWidget* finder) {
        QTest::keyClicks(search(finder), "mine");
        onModal("frmSnippetTitle", [&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("txtTitle")->setText(title);
            // Third level of nesting: the message box opens from OK in the title dialog, which
            // opens from F2 in the finder.
            onModal("QMessageBox", [&](QWidget* message) {
                auto* shown = message->findChild<QLabel*>("qt_msgbox_label");
                text = shown->text();
                label = shown->geometry();
                box = message->rect();
                const QFontMetrics metrics = shown->fontMetrics();
                // The widest single word must fit the label's width, since a word without a blank
                // cannot be wrapped.
                for (const QString& word : text.split(' '))
                    widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
                // Height the label's text needs when wrapped at the label's width; it must fit in
                // the label as laid out.
                needed =
                    metrics.boundingRect(QRect(0, 0, label.width(), 100000), Qt::TextWordWrap, text)
                        .height();
                message->close();
            });
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
            // The title stays whole in the field, to be shortened.
            QCOMPARE(dialog->findChild<QLineEdit*>("txtTitle")->text(), title);
            dialog->close();
        });
        QTest::keyClick(search(finder), Qt::Key_F2);
        finder->close();
    });
    action(form, "mnuFindSnippet")->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(box.contains(label), qPrintable(QString("%1 %2").arg(label.width()).arg(box.width())));
    QVERIFY2(widestWord <= label.width(),
             qPrintable(QString("%1 > %2").arg(widestWord).arg(label.width())));
    QVERIFY2(needed <= label.height(),
             qPrintable(QString("%1 > %2").arg(needed).arg(label.height())));
    // No file was added: the own folder still holds Mine.htm, plus the taken file where there is
    // one.
    QCOMPARE(QDir(folder.file("snippets")).entryList(QDir::Files).size(), taken.isEmpty() ? 1 : 2);
}

void TestFinder::deleteMovesToTheTrash()
{
    FinderForm s;
    QTemporaryDir data;
    // The trash goes under XDG_DATA_HOME, pointed at a temporary folder and put back by the guard.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
    QStringList after;
    QString notice;
    QString heard;
    onModal("frmFinder", [&](QWidget* finder) {
        QTest::keyClicks(search(finder), "clipboard");
        // A collection snippet cannot be deleted; a message says so.
        QTest::keyClick(search(finder), Qt::Key_Delete);
        QCOMPARE(s.services.messages.size(), 1);
        QVERIFY(s.services.messages[0].text.contains("shipped collection"));
        search(finder)->clear();
        QTest::keyClicks(search(finder), "mine");
        QTest::keyClick(search(finder), Qt::Key_Backspace); // "min": Del at the end deletes
        // With the cursor at the end of the search text, Delete deletes the current snippet, not a
        // character.
        QTest::keyClick(search(finder), Qt::Key_Delete);
        // "min" matches no row once Mine is gone.
        after = rows(finder);
        notice = finder->findChild<QLabel*>("lblCount")->text();
        heard = finder->findChild<QListView*>("lstSnippets")->accessibleDescription();
        QTest::keyClick(search(finder), Qt::Key_Escape);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    // A delete into the trash asks no question first.
    QCOMPARE(s.services.questions.size(), 0);
    QCOMPARE(after, QStringList{});
    // Said where it went and how it comes back, without a box to dismiss.
    const QString said = QString("\"Mine\" went to the trash (%1/Trash); your file manager's "
                                 "Trash restores it.")
                             .arg(data.path());
    // The notice is the last line of the count label and of the list's accessible description.
    QVERIFY2(notice.endsWith("\n" + said), qPrintable(notice));
    QVERIFY2(heard.endsWith(said), qPrintable(heard));
    QCOMPARE(s.ownFiles(), QStringList{});
    // The file lands in the trash's files folder with its bytes unchanged.
    QFile trashed(data.filePath("Trash/files/Mine.htm"));
    QVERIFY(trashed.open(QIODevice::ReadOnly));
    QCOMPARE(trashed.readAll(), QByteArray("my own\r\nsnippet\r\n"));
    // The refused delete left both collection files in place.
    QCOMPARE(QDir(s.folder.file("collection")).entryList(QDir::Files).size(), 2);
}

void TestFinder::deleteWithoutTrashAsksFirst()
{
    FinderForm s;
    // A trash that cannot be made: its folder is a file.
    QTemporaryDir data;
    QFile blocker(data.filePath("Trash"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
    // Declined first, so Mine.htm stays; then accepted, so it is deleted outright.
    for (const bool yes : {false, true}) {
        s.services.answerYes = yes;
        onModal("frmFinder", [&](QWidget* finder) {
            QTest::keyClicks(search(finder), "mine");
            // Delete pressed with the focus in the list also deletes.
            finder->findChild<QListView*>("lstSnippets")->setFocus();
            QTest::keyClick(finder->findChild<QListView*>("lstSnippets"), Qt::Key_Delete);
            QTest::keyClick(search(finder), Qt::Key_Escape);
        });
        action(s.form, "mnuFindSnippet")->trigger();
        QCOMPARE(s.ownFiles(), yes ? QStringList{} : QStringList{"Mine.htm"});
    }
    QCOMPARE(s.services.questions.size(), 2);
    // Each question warns that the delete is for good and names the trash path that failed.
    QVERIFY(s.services.questions[0].text.contains("for good"));
    QVERIFY2(s.services.questions[0].text.contains(data.filePath("Trash")),
             qPrintable(s.services.questions[0].text));
    // The relative path checks the working folder, in case the trash was made there.
    QVERIFY(!QFileInfo::exists("files/Mine.htm")); // never into the working folder
}

void TestFinder::importFromTheRightClickMenu_data()
{
    QTest::addColumn<QByteArray>("file");   // the snippet file chosen
    QTest::addColumn<bool>("replace");      // the answer to the one question
    QTest::addColumn<QStringList>("after"); // the own folder's files then
    QTest::addColumn<QByteArray>("mine");   // Mine.htm's bytes then
    QTest::addColumn<QString>("said");      // in the notice or the message
    // Two snippets, in a format that allows comments and trailing commas: Hello, whose body joins
    // two lines, and Mine, which is already taken.
    const QByteArray two = "// mine\n{\n  \"Hello\": {\"prefix\": \"hi\", \"body\": "
                           "[\"<p>${1:Hi} there</p>\", \"\\\\$5\"],},\n"
                           "  \"Mine\": {\"body\": \"new $TM_FILENAME\"},\n}\n";
    QTest::newRow("a new title saved, a taken one kept")
        << two << false << QStringList{"Hello.htm", "Mine.htm"}
        << QByteArray("my own\r\nsnippet\r\n") << QStringLiteral("1 of 2 snippets imported from ");
    QTest::newRow("a taken one replaced after the question")
        << two << true << QStringList{"Hello.htm", "Mine.htm"} << QByteArray("new $TM_FILENAME")
        << QStringLiteral("The editor's variables are kept as written in \"Mine\"");
    QTest::newRow("a malformed file changes nothing")
        << QByteArray("{\n  \"Hello\": {\"body\": \"x\"\n  \"Other\": 1}\n}") << true
        << QStringList{"Mine.htm"} << QByteArray("my own\r\nsnippet\r\n") << QStringLiteral(":3:");
    QTest::newRow("a title that cannot be a file name changes nothing")
        << QByteArray("{\"Fine\": {\"body\": \"a\"}, \"\": {\"body\": \"b\"}}") << true
        << QStringList{"Mine.htm"} << QByteArray("my own\r\nsnippet\r\n")
        << QStringLiteral("cannot be a snippet's title");
}

void TestFinder::importFromTheRightClickMenu()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, replace);
    QFETCH(QStringList, after);
    QFETCH(QByteArray, mine);
    QFETCH(QString, said);
    FinderForm s;
    QTemporaryDir outside;
    const QString chosen = outside.filePath("my snippets.code-snippets");
    QFile snippets(chosen);
    QVERIFY(snippets.open(QIODevice::WriteOnly));
    snippets.write(file);
    snippets.close();
    s.services.chosenFile = chosen;
    s.services.answerYes = replace;
    QString notice;
    QStringList shown;
    onModal("frmFinder", [&](QWidget* finder) {
        auto* list = finder->findChild<QListView*>("lstSnippets");
        QAction* import = nullptr;
        for (QAction* offered : list->actions()) {
            if (offered->objectName() == QLatin1String("mnuImportSnippets"))
                import = offered;
        }
        QVERIFY(import);
        // Actions on the list make up its right-click menu.
        QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
        import->trigger();
        notice = finder->findChild<QLabel*>("lblCount")->text();
        shown = rows(finder);
        QTest::keyClick(search(finder), Qt::Key_Escape);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QCOMPARE(s.ownFiles(), after);
    QCOMPARE(s.folder.read("snippets/Mine.htm"), mine);
    // The first two rows leave two files, and only those rows saved Hello.
    const bool taken = after.size() > 1;
    // One question, only where a title is taken.
    QCOMPARE(s.services.questions.size(), taken ? 1 : 0);
    if (taken) {
        // ${1:Hi} becomes Hi, the escaped $5 is kept literally, and the body's lines are joined
        // with CRLF.
        QCOMPARE(s.folder.read("snippets/Hello.htm"), QByteArray("<p>Hi there</p>\r\n$5"));
        // The imported snippet is listed in the open finder at once.
        QVERIFY(shown.contains("Hello    (own)")); // listed at once
        QVERIFY2(notice.contains(said), qPrintable(notice));
        QVERIFY(notice.contains(chosen));
    } else {
        // The refused rows report through a message, not the notice.
        QCOMPARE(s.services.messages.size(), 1);
        QVERIFY2(s.services.messages.front().text.contains(said),
                 qPrintable(s.services.messages.front().text));
        QVERIFY(s.services.messages.front().text.contains("Nothing was imported."));
    }
}

namespace {

/// Whether anything opened a folder since the last call: the kernel reports
/// every opening of the folder, and of a file in it, to an inotify watch.
class OpenWatch
{
public:
    // Non-blocking, so read returns -1 once no events are queued, which ends the loop in openings.
    explicit OpenWatch(const QStringList& folders) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Once a watch cannot be added, m_ok stays false for good.
        for (const QString& folder : folders)
            m_ok = m_ok && m_fd >= 0 &&
                   inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool ok() const { return m_ok; }
    /// How many openings were reported since the last call.
    int openings()
    {
        // Aligned so that the buffer can be read as inotify_event records.
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t got; (got = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                ++count;
                // Each record is the fixed header followed by a name of len bytes; both are
                // skipped to reach the next record.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int m_fd;
    bool m_ok = true;
};

} // namespace

void TestFinder::nothingIsReadBeforeTheFirstOpening()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    for (const char* name : {"collection", "snippets"})
        QDir().mkpath(folder.file(name));
    QFile::copy(QStringLiteral(VANTREL_FIXTURES "/collection/01-copy-to-clipboard.htm"),
                folder.file("collection/01-copy-to-clipboard.htm"));
    folder.write("snippets/Mine.htm", "my own\r\nsnippet\r\n");
    OpenWatch watch({folder.file("collection"), folder.file("snippets")});
    QVERIFY(watch.ok());

    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    // Starting and showing the window opened neither snippet folder nor any file in it.
    QCOMPARE(watch.openings(), 0);

    // The watch does see the finder read both folders and their files.
    int listed = 0;
    onModal("frmFinder", [&](QWidget* finder) {
        listed = int(rows(finder).size());
        finder->close();
    });
    action(form, "mnuFindSnippet")->trigger();
    // The Secret menu was not revealed here, so ten library slots, one collection file and one own
    // snippet make twelve.
    QCOMPARE(listed, 12); // the Secret menu's two slots wait for it
    // At least the two folders and the two files they hold were opened.
    QVERIFY(watch.openings() >= 4);
}

void TestFinder::secretScriptsWaitForTheMenu()
{
    FinderForm s;
    const auto library = [&s] {
        QStringList found;
        onModal("frmFinder", [&found](QWidget* finder) {
            for (const QString& row : rows(finder)) {
                // Keeps the part after "(", such as "library, slot 8)", for each library row.
                if (row.contains("(library"))
                    found.append(row.section(QLatin1Char('('), 1));
            }
            // Not even its text finds one.
            QTest::keyClicks(search(finder), "slot 11");
            // The marker is added only when searching for slot 11's text finds no row at all.
            if (rows(finder).isEmpty())
                found.append("none for slot 11");
            finder->close();
        });
        action(s.form, "mnuFindSnippet")->trigger();
        return found;
    };
    const QStringList all = library();
    s.form.mnuHideSecret_Click();
    const QStringList hidden = library();
    // Revealed again, the list matches the first listing.
    s.form.revealSecretMenu(); // as the About box's Secret Area does
    QCOMPARE(library(), all);

    QCOMPARE(all.size(), 12);
    QVERIFY(all.contains("library, slot 8)") && all.contains("library, slot 11)"));
    QStringList expected = all;
    expected.removeAll("library, slot 8)");
    expected.removeAll("library, slot 11)");
    // Hiding drops slots 8 and 11 from the list and from search.
    QCOMPARE(hidden, expected + QStringList{"none for slot 11"});
}

void TestFinder::largeAndSpecialFilesShowTheirStart()
{
    FinderForm s;
    // 2 GB that cost no disk, a pipe nobody writes to, a device, a folder.
    const QByteArray own = QFile::encodeName(s.folder.file("snippets/"));
    const int fd = ::open(own + "Huge.htm", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "<p>huge start", 13), ssize_t(13));
    // 2 << 30 is 2147483648 bytes, a sparse file that is mostly a hole.
    QCOMPARE(::ftruncate(fd, qint64{2} << 30), 0);
    ::close(fd);
    QCOMPARE(::mkfifo(own + "Pipe.htm", 0600), 0);
    // The "device" is a link to /dev/zero, which never ends when read.
    QCOMPARE(::symlink("/dev/zero", own + "Device.htm"), 0);
    // A folder with the .htm extension is not listed at all.
    QCOMPARE(::mkdir(own + "Folder.htm", 0700), 0);
    // Longer than the finder holds of a file: chosen, it is read whole.
    const QByteArray large = QByteArray("0123456789abcdef\r\n").repeated(70000) + "last line";
    s.folder.write("snippets/Large.htm", large);

    QStringList ownRows;
    QString hugePreview;
    QString pipePreview;
    onModal("frmFinder", [&](QWidget* finder) {
        ownRows = rows(finder).mid(14);
        const auto preview = [finder](const char* word) {
            search(finder)->clear();
            QTest::keyClicks(search(finder), word);
            return finder->findChild<QPlainTextEdit*>("txtPreview")->toPlainText();
        };
        hugePreview = preview("huge");
        pipePreview = preview("pipe");
        search(finder)->clear();
        QTest::keyClicks(search(finder), "large");
        QTest::keyClick(search(finder), Qt::Key_Return);
    });
    action(s.form, "mnuFindSnippet")->trigger();
    QCOMPARE(ownRows, (QStringList{"Device    (own)", "Huge    (own)", "Large    (own)", mineRow,
                                   "Pipe    (own)"}));
    QVERIFY2(hugePreview.startsWith("<p>huge start"), qPrintable(hugePreview.left(40)));
    // The pipe is never read, so there is no blocking; its preview explains instead.
    QVERIFY2(pipePreview.contains("not a regular file"), qPrintable(pipePreview));
    // Choosing the large file puts all of its text in the editor, not just the start shown in the
    // preview.
    QCOMPARE(s.text(), QString::fromLatin1(large));
}

QTEST_MAIN(TestFinder)
#include "tst_finder.moc"
