/*
 * Drives the browser setting and the Test command of the main form. The Browser Settings dialog is
 * opened through mnuBrowser_Click, and the test's steps are queued to run while that dialog is
 * modal. FakeServices stands in for the file dialog, process starts, message boxes and notices,
 * and records each call in lists that the tests count. Further tests check how config.txt and
 * test.htm are written, which warnings appear when they cannot be, and when a browser is judged
 * unusable. The last three tests use the real QtRuntimeServices with small shell scripts: an early
 * end is reported with its status and last error line, a browser left running is not killed, and
 * repeated notices are not stacked.
 */
#include "core/snippets/testpage.h"
#include "startedform.h"
#include "ui/platform/qtruntimeservices.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using vantrel::Form1;

namespace {

/// Opens File > Browser Settings and runs what the test does with the dialog,
/// returning what Label3 showed.
QString withBrowserDialog(Form1& form, const std::function<void(QWidget*)>& use)
{
    // Stays empty if the dialog never appears, so a caller comparing it sees a mismatch rather
    // than a crash.
    QString label;
    // mnuBrowser_Click does not return while the modal dialog is open, so the work is queued on a
    // zero-time timer that fires inside the dialog's event loop. The reference captures stay valid
    // because the lambda runs before this function returns.
    QTimer::singleShot(0, &form, [&] {
        // Whatever fails below, the dialog must not stay open and block the test.
        const auto closeAnyway = qScopeGuard([] {
            // A failing QVERIFY or QCOMPARE inside the lambda only returns from it. The guard is
            // what closes the dialog and lets mnuBrowser_Click return.
            if (QWidget* open = QApplication::activeModalWidget())
                open->close();
        });
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("Form2"));
        // The label is read before the test acts on the dialog, so it shows the browser that was
        // stored on opening.
        label = dialog->findChild<QLabel*>("Label3")->text();
        use(dialog);
    });
    form.mnuBrowser_Click();
    return label;
}

void clickSelectBrowser(QWidget* dialog)
{
    auto* button = dialog->findChild<QPushButton*>("Command1");
    // Command1 must already hold focus when the dialog opens; the Enter rows of keysInTheDialog
    // rely on this.
    QCOMPARE(dialog->focusWidget(), button);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT
private slots:
    void choosingABrowserStoresIt();
    void cancelAndCloseChangeNothing();
    void keysInTheDialog_data();
    void keysInTheDialog();
    void unwritableSettingWarnsAndKeepsTheChoice_data();
    void unwritableSettingWarnsAndKeepsTheChoice();
    void pathWithAQuoteIsNotStored();
    void nativeFilterLetsProgramsBeChosen();
    void testWritesThePageThenStartsTheBrowser();
    void doubleClickOnTestRunsItOnce_data();
    void doubleClickOnTestRunsItOnce();
    void unusableBrowserWarns_data();
    void unusableBrowserWarns();
    void unwritablePageWarnsAndStartsNothing_data();
    void unwritablePageWarnsAndStartsNothing();
    void browserThatStopsAtOnceWarns_data();
    void browserThatStopsAtOnceWarns();
    void earlyEndIsHeard_data();
    void earlyEndIsHeard();
    void browserThatRunsOnIsLeftAlone();
    void repeatedNoticeIsShownOnce();
};

void TestBrowser::choosingABrowserStoresIt()
{
    StartedForm s;
    // The blanks and the comma in the path check that the stored value keeps them.
    const QString browser = "/opt/Program Files/A,B/web browser";
    s.services.chosenFile = browser;
    bool dialogHidden = false;
    // Runs while the fake open-file dialog is up and records whether Form2 had been hidden by
    // then.
    s.services.whileFileDialogShown = [&] {
        dialogHidden = !s.form.findChild<QWidget*>("Form2")->isVisible();
    };

    // The first opening shows the text for no stored browser.
    QCOMPARE(withBrowserDialog(s.form, clickSelectBrowser), QString("No browser selected yet..."));
    QVERIFY(dialogHidden);
    QVERIFY(!QApplication::activeModalWidget());
    // After closing, Form2 is gone from the form's children, not merely hidden.
    QVERIFY(!s.form.findChild<QWidget*>("Form2"));
    // One recorded filter means the file dialog was opened exactly once.
    QCOMPARE(s.services.fileFilters.size(), 1);
    QCOMPARE(s.form.session().defaultBrowserLocationString(), browser);
    const QByteArray stored = s.folder.read("config.txt");
    QCOMPARE(stored, "\"" + browser.toUtf8() + "\"\r\n\r\n");
    // The file holds the path in double quotes followed by two CRLF pairs. The 2 quote bytes plus
    // 4 line-end bytes give the 6 added to the UTF-8 length.
    QCOMPARE(stored.size(), browser.toUtf8().size() + 6);
    QVERIFY(s.services.messages.isEmpty());

    // The next opening shows it, and the next start reads it back.
    QCOMPARE(withBrowserDialog(s.form, [](QWidget* d) { d->close(); }), browser);
    // A fresh form on the same folder, with its own fake services, shows that the choice comes
    // back from config.txt.
    FakeServices again;
    Form1 restarted(again, s.folder.path());
    QVERIFY(restarted.Form_Load());
    QCOMPARE(restarted.session().defaultBrowserLocationString(), browser);
}

void TestBrowser::cancelAndCloseChangeNothing()
{
    StartedForm s;
    // config.txt and the session start out agreeing on an old browser.
    s.folder.write("config.txt", "\"/usr/bin/old\"\r\n\r\n");
    s.form.session().setDefaultBrowserLocationString("/usr/bin/old");

    s.services.chosenFile.clear(); // Cancel in the open-file dialog
    // The label shows the old browser; cancelling the choice must leave both the session and the
    // file unchanged.
    QCOMPARE(withBrowserDialog(s.form, clickSelectBrowser), QString("/usr/bin/old"));
    QCOMPARE(s.services.fileFilters.size(), 1);

    withBrowserDialog(s.form, [](QWidget* d) { d->close(); }); // the close box
    // The close box opens no file dialog, so the count stays at one.
    QCOMPARE(s.services.fileFilters.size(), 1);

    QCOMPARE(s.form.session().defaultBrowserLocationString(), QString("/usr/bin/old"));
    QCOMPARE(s.folder.read("config.txt"), QByteArray("\"/usr/bin/old\"\r\n\r\n"));
    QVERIFY(s.services.messages.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestBrowser::keysInTheDialog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // staysOpen is true only for the letter row; there, the scope guard in withBrowserDialog
    // closes the dialog afterwards.
    QTest::addColumn<bool>("pressesSelectBrowser");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("Enter presses the focused button")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << false;
    QTest::newRow("keypad Enter too")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << false;
    QTest::newRow("Esc closes, choosing nothing, as the close box does")
        << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false << false;
    QTest::newRow("a letter does nothing")
        << int(Qt::Key_A) << Qt::KeyboardModifiers() << false << true;
}

void TestBrowser::keysInTheDialog()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, pressesSelectBrowser);
    QFETCH(bool, staysOpen);
    StartedForm s;
    s.services.chosenFile = "/usr/bin/new";
    bool stayedOpen = false;

    withBrowserDialog(s.form, [&](QWidget* dialog) {
        QCOMPARE(dialog->focusWidget(), dialog->findChild<QPushButton*>("Command1"));
        // The key goes through the dialog's window handle, as a real key press would, so the
        // dialog's own Enter and Escape handling applies.
        QTest::keyClick(dialog->windowHandle(), Qt::Key(key), modifiers);
        stayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
    });

    QCOMPARE(stayedOpen, staysOpen);
    QCOMPARE(s.services.fileFilters.size(), pressesSelectBrowser ? 1 : 0);
    // The session holds the chosen path only when Select Browser was pressed; otherwise it must
    // stay empty.
    QCOMPARE(s.form.session().defaultBrowserLocationString(),
             pressesSelectBrowser ? QString("/usr/bin/new") : QString());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestBrowser::unwritableSettingWarnsAndKeepsTheChoice_data()
{
    QTest::addColumn<QString>("setting");
    // Both rows leave config.txt a directory. The second also aims the setting below qvtmain.hlp,
    // a regular file, where nothing can be created.
    QTest::newRow("directory in the way") << "config.txt";
    QTest::newRow("path below a regular file") << "qvtmain.hlp/config.txt";
}

void TestBrowser::unwritableSettingWarnsAndKeepsTheChoice()
{
    QFETCH(QString, setting);
    StartedForm s;
    QDir(s.folder.path()).mkdir("config.txt");
    s.form.session().setDefaultConfigFileLocation(s.folder.file(setting));
    s.services.chosenFile = "/usr/bin/new";

    withBrowserDialog(s.form, clickSelectBrowser);

    // The choice is kept in the session even though saving it failed.
    QCOMPARE(s.form.session().defaultBrowserLocationString(), QString("/usr/bin/new"));
    QCOMPARE(s.services.messages.size(), 1);
    const FakeServices::Message& warning = s.services.messages.first();
    QCOMPARE(warning.icon, vantrel::RuntimeServices::MessageIcon::Warning);
    // The warning names the failing path, followed by a colon and a blank, ahead of the reason.
    QVERIFY2(warning.text.contains(s.folder.file(setting) + ": "), qPrintable(warning.text));
    QVERIFY(QFileInfo(s.folder.file("config.txt")).isDir());
    // The failed write altered neither the directory nor the regular file.
    QCOMPARE(s.folder.read("qvtmain.hlp"), ProgramFolder::numberedLibrary());
}

void TestBrowser::pathWithAQuoteIsNotStored()
{
    StartedForm s;
    s.folder.write("config.txt", "\"/usr/bin/old\"\r\n\r\n");
    // A double quote inside the path cannot be written in the quoted format, so the old line must
    // survive.
    s.services.chosenFile = "/opt/say \"hi\"/browser";

    withBrowserDialog(s.form, clickSelectBrowser);

    // The session still takes the chosen path even though it is not saved.
    QCOMPARE(s.form.session().defaultBrowserLocationString(), s.services.chosenFile);
    QCOMPARE(s.folder.read("config.txt"), QByteArray("\"/usr/bin/old\"\r\n\r\n"));
    QCOMPARE(s.services.messages.size(), 1);
    QVERIFY(s.services.messages.first().text.contains(s.folder.file("config.txt") + ": "));
}

void TestBrowser::nativeFilterLetsProgramsBeChosen()
{
    StartedForm s;
    s.services.chosenFile.clear();
    withBrowserDialog(s.form, clickSelectBrowser);
    // The form's own filter string keeps its Windows pattern, while the fake records what actually
    // went to the file dialog.
    QCOMPARE(s.form.commonDialog().Filter, QString("Executable files (*.exe) | *.exe"));
    // Programs here carry no ".exe" ending: the filter must not hide /usr/bin/chromium.
    QCOMPARE(s.services.fileFilters.first(), QString("Executable files (*)"));
    // nativeFilter turns alternating description | pattern fields into Qt's form. Patterns joined
    // by semicolons become a blank-separated list in parentheses after the description, and the
    // pairs are joined by ;;.
    QCOMPARE(vantrel::CommonDialog::nativeFilter("Pages (*.htm) | *.htm;*.html | All | *"),
             QString("Pages (*.htm *.html);;All (*)"));
}

void TestBrowser::testWritesThePageThenStartsTheBrowser()
{
    StartedForm s;
    s.form.session().setDefaultBrowserLocationString(
        s.folder.file("qvtmain.hlp")); // any regular file
    // A line separator inside a line is a character of the text and stays one.
    const QString text = QString::fromUtf8("<b>one</b>\r\n\xe2\x82\xac two\xe2\x80\xa8\r\n\r\nend");
    // The text mixes CRLF line ends, a blank line and non-ASCII characters, so the page is
    // compared byte for byte with testPageBytes of the same text.
    s.form.setEditorText(text);

    // A real mouse click on Image3 checks that the picture itself runs Test.
    QTest::mouseClick(s.form.findChild<QWidget*>("Image3"), Qt::LeftButton);

    const QString page = s.folder.file("test.htm");
    QCOMPARE(s.folder.read("test.htm"), vantrel::testPageBytes(text));
    QCOMPARE(s.services.starts.size(), 1);
    QCOMPARE(s.services.starts.first().program, s.form.session().defaultBrowserLocationString());
    QCOMPARE(s.services.starts.first().arguments, QStringList{page});
    QVERIFY(s.services.messages.isEmpty());

    s.form.Image5_Click(); // Clear Text, then Test again: a fresh page, a second browser
    s.form.Image3_Click();
    // After Clear Text the page is written for an empty editor, which comes to 217 bytes. It
    // replaces the earlier page instead of adding to it.
    QCOMPARE(s.folder.read("test.htm").size(), 217);
    QCOMPARE(s.services.starts.size(), 2);
    QCOMPARE(s.form.editorText(), QString());

    // A relative name is the file it names here, not one found on PATH.
    const QString before = QDir::currentPath();
    QDir::setCurrent(s.folder.path());
    s.form.session().setDefaultBrowserLocationString("qvtmain.hlp");
    s.form.Image3_Click();
    // The current folder is restored before the checks, so a failing check does not leave it
    // changed for later tests.
    QDir::setCurrent(before);
    QCOMPARE(s.services.starts.size(), 3);
    // The program started is the absolute path in the program folder.
    QCOMPARE(s.services.starts.last().program, s.folder.file("qvtmain.hlp"));

    // Only a file's own name hides it: a browser in a hidden folder starts.
    QDir(s.folder.path()).mkdir(".local");
    s.folder.write(".local/browser", "#!/bin/sh\n");
    // The folder name starts with a dot but the file name does not, so the browser must still
    // start.
    s.form.session().setDefaultBrowserLocationString(s.folder.file(".local/browser"));
    s.form.Image3_Click();
    QCOMPARE(s.services.starts.size(), 4);
    QVERIFY(s.services.messages.isEmpty());
}

void TestBrowser::doubleClickOnTestRunsItOnce_data()
{
    QTest::addColumn<bool>("throughTheWindowSystem");
    QTest::newRow("events as the widget gets them") << false;
    QTest::newRow("clicks through the window system") << true;
}

void TestBrowser::doubleClickOnTestRunsItOnce()
{
    QFETCH(bool, throughTheWindowSystem);
    StartedForm s;
    s.form.session().setDefaultBrowserLocationString(s.folder.file("qvtmain.hlp"));
    auto* test = s.form.findChild<QWidget*>("Image3");
    // The centre of the button, in the button's own coordinates.
    const QPoint at = test->rect().center();

    if (throughTheWindowSystem) {
        // Window-system events reach only an exposed window. The point is mapped into the form's
        // coordinates because the events go to the form's window.
        QVERIFY(QTest::qWaitForWindowExposed(&s.form));
        // Two clicks within the double-click time: Qt turns the second press into a double-click.
        QTest::mouseDClick(s.form.windowHandle(), Qt::LeftButton, {}, test->mapTo(&s.form, at));
    } else {
        // Sent straight to the widget: a click, then the double-click event and a release, the
        // order a widget receives for two fast clicks.
        QTest::mouseClick(test, Qt::LeftButton, {}, at);
        QTest::mouseDClick(test, Qt::LeftButton, {}, at);
        QTest::mouseRelease(test, Qt::LeftButton, {}, at);
    }

    // Only the first click starts a browser; the double-click event must not run Test again.
    QCOMPARE(s.services.starts.size(), 1);
    QVERIFY(s.services.messages.isEmpty());
    QVERIFY(QFile::exists(s.folder.file("test.htm")));
}

void TestBrowser::unusableBrowserWarns_data()
{
    // Relative names are in the program folder; names starting "+" are made there first.
    QTest::addColumn<QString>("browser");
    // startSucceeds sets what the fake reports if a start is attempted. Rows the form rejects
    // before starting never reach it.
    QTest::addColumn<bool>("startSucceeds");
    QTest::newRow("none set") << QString() << true;
    QTest::newRow("missing file") << "gone/browser" << true;
    QTest::newRow("a folder") << "." << true;
    // qvtmain.hlp is a real regular file, so a start is attempted and the fake reports it as
    // failed.
    QTest::newRow("cannot start") << "qvtmain.hlp" << false;
    QTest::newRow("hidden file") << "+.browser" << true;
    QTest::newRow("hidden file with an ending") << "+.web.exe" << true;
    QTest::newRow("a device, not a plain file") << "/dev/null" << true;
}

void TestBrowser::unusableBrowserWarns()
{
    QFETCH(QString, browser);
    QFETCH(bool, startSucceeds);
    StartedForm s;
    if (browser.startsWith('+')) {
        // Drops the marker and creates the file, so the row tests an existing name that begins
        // with a dot.
        browser.remove(0, 1);
        s.folder.write(browser, "#!/bin/sh\n");
        QVERIFY(QFileInfo(s.folder.file(browser)).isFile());
    }
    s.form.session().setDefaultBrowserLocationString(
        browser.isEmpty() || QDir::isAbsolutePath(browser) ? browser : s.folder.file(browser));
    s.services.startSucceeds = startSucceeds;

    s.form.Image3_Click();

    // The page is still written before the browser is judged.
    QVERIFY(QFile::exists(s.folder.file("test.htm")));
    // Rejected browsers record no start. Only the cannot-start row reaches the fake, which records
    // the attempt and then fails it.
    QCOMPARE(s.services.starts.size(), startSucceeds ? 0 : 1);
    QCOMPARE(s.services.messages.size(), 1);
    const FakeServices::Message& warning = s.services.messages.first();
    QCOMPARE(warning.icon, vantrel::RuntimeServices::MessageIcon::Warning);
    QCOMPARE(warning.title, QString("Browser Not Yet Selected..."));
    // Every unusable case gives this same warning.
    QCOMPARE(warning.text, QString("Couldn't open the default browser file - \r\n"
                                   "Please set them under the File Menu>Browser Settings"));
}

void TestBrowser::unwritablePageWarnsAndStartsNothing_data()
{
    QTest::addColumn<bool>("folderIsAFile");
    QTest::newRow("directory in the way") << false;
    QTest::newRow("program folder below a regular file") << true;
}

void TestBrowser::unwritablePageWarnsAndStartsNothing()
{
    QFETCH(bool, folderIsAFile);
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    // A directory named test.htm keeps the page from being written.
    QDir(folder.path()).mkdir("test.htm");
    // With a regular file as the program folder, test.htm would lie below a file and cannot be
    // created.
    const QString programFolder = folderIsAFile ? folder.file("qvtmain.hlp") : folder.path();
    FakeServices services;
    // The form is built directly, not through StartedForm, so it can be given a program folder
    // that is a file.
    Form1 form(services, programFolder);
    form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
    form.setEditorText("my work");

    form.Image3_Click();

    QVERIFY(services.starts.isEmpty());
    QCOMPARE(services.messages.size(), 1);
    QVERIFY2(services.messages.first().text.contains(programFolder + "/test.htm: "),
             qPrintable(services.messages.first().text));
    // A failed write leaves the user's editor text in place.
    QCOMPARE(form.editorText(), QString("my work"));
    QVERIFY(QFileInfo(folder.file("test.htm")).isDir());
}

void TestBrowser::browserThatStopsAtOnceWarns_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QString>("warning"); // empty: none

    // The %1 in each expected warning is filled with the browser path when compared.
    QTest::newRow("error status and message")
        << 1 << false << "Running as root without --no-sandbox is not supported."
        << "The browser %1 stopped right after it started, with exit status 1.\r\n"
           "Its last error message: Running as root without --no-sandbox is not supported.";
    QTest::newRow("error status, nothing said")
        << 127 << false << ""
        << "The browser %1 stopped right after it started, with exit status 127.";
    QTest::newRow("crash") << 11 << true << "Segmentation fault"
                           << "The browser %1 crashed right after it started.\r\n"
                              "Its last error message: Segmentation fault";
    // Exit status 0 with no crash counts as the page being handed over, so no notice appears at
    // all.
    QTest::newRow("page handed to a running browser") << 0 << false << "Opening in existing"
                                                      << "";
    // Its own words may run right to left: they cannot turn ours around.
    QTest::newRow("right-to-left override in its message")
        << 2 << false << QString::fromUtf8("\u202e cannot open display")
        << QString::fromUtf8(
               "The browser %1 stopped right after it started, with exit status "
               "2.\r\nIts last error message: \u2068\u202e cannot open display\u2069");
}

void TestBrowser::browserThatStopsAtOnceWarns()
{
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(QString, lastLine);
    QFETCH(QString, warning);

    StartedForm s;
    s.form.session().setDefaultBrowserLocationString(s.folder.file("qvtmain.hlp"));
    s.form.Image3_Click();
    QCOMPARE(s.services.starts.size(), 1);
    // The start must carry a callback for an early end; calling it here plays out the browser
    // stopping.
    QVERIFY(s.services.starts.first().onEarlyExit);
    // The callback receives the exit code, the crash flag and the last error line, in that order.
    s.services.starts.first().onEarlyExit({exitCode, crashed, lastLine});

    // A blocking message box would hold up the main window, so only a notice may report the stop.
    QVERIFY(s.services.messages.isEmpty()); // nothing that blocks the main window
    if (warning.isEmpty()) {
        QVERIFY(s.services.notices.isEmpty());
        return;
    }
    QCOMPARE(s.services.notices.size(), 1);
    QCOMPARE(s.services.notices.first().title, QString("Browser Stopped"));
    QCOMPARE(s.services.notices.first().text, warning.arg(s.folder.file("qvtmain.hlp")));
}

namespace {

/// A program of one shell script, in folder.
QString script(const QTemporaryDir& folder, const QByteArray& body)
{
    // The script's name has blanks, so a start must pass it as one program path.
    const QString path = folder.filePath("browser with blanks");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body);
    // Only the owner may read, write and run it; ExeOwner is what makes it startable.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

void TestBrowser::earlyEndIsHeard_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QString>("lastLine");

    // The script writes "first", then "the real cause" and a blank line to stderr, and "out" to
    // stdout. The expected last error line is "the real cause", so the trailing blank line and
    // stdout are not taken.
    QTest::newRow("error status, last line")
        << QByteArray("echo first >&2; printf 'the real cause\\n\\n' >&2; echo out; exit 3\n") << 3
        << false << "the real cause";
    QTest::newRow("success") << QByteArray("exit 0\n") << 0 << false << "";
    // The script kills itself with SIGKILL, so it counts as crashed; its exit code is not compared
    // then.
    QTest::newRow("crash") << QByteArray("echo dying >&2; kill -KILL $$\n") << 0 << true << "dying";
}

void TestBrowser::earlyEndIsHeard()
{
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(QString, lastLine);

    QTemporaryDir folder;
    const QString browser = script(folder, body);
    vantrel::QtRuntimeServices services;
    QList<vantrel::RuntimeServices::EarlyExit> heard;
    QVERIFY(
        services.startWatched(browser, {"page"}, [&](const auto& exit) { heard.append(exit); }));
    // QTRY_COMPARE spins the event loop until the end of the process is reported.
    QTRY_COMPARE(heard.size(), 1);
    if (!crashed)
        QCOMPARE(heard.first().exitCode, exitCode);
    QCOMPARE(heard.first().crashed, crashed);
    QCOMPARE(heard.first().lastErrorLine, lastLine);
    // Once its end is reported, the process is no longer watched.
    QCOMPARE(services.watchedCount(), 0);

    // A program that does not exist fails to start and leaves nothing watched.
    QVERIFY(!services.startWatched(folder.filePath("missing"), {}, [](const auto&) {}));
    QCOMPARE(services.watchedCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the ended process
}

void TestBrowser::browserThatRunsOnIsLeftAlone()
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath("pid");
    const QString browser =
        script(folder, "echo $$ > '" + QFile::encodeName(pidFile) + "'; exec sleep 30\n");
    pid_t pid = 0;
    {
        vantrel::QtRuntimeServices services;
        // A short watch time lets the watch end while the sleep still runs.
        services.setWatchTime(100);
        bool heard = false;
        QVERIFY(services.startWatched(browser, {}, [&](const auto&) { heard = true; }));
        // The watch ends while the process runs on, and no early end is reported.
        QTRY_COMPARE(services.watchedCount(), 0);
        QVERIFY(!heard);
        // The script may not have written its id yet, so the file size is polled.
        QTRY_VERIFY(QFile(pidFile).size() > 0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        pid = pid_t(file.readAll().trimmed().toInt());
    }
    // Still running once the watch and the services are gone; the test stops it.
    QVERIFY(pid > 0);
    // Signal 0 only tests that the process exists: it is still running after the services object
    // was destroyed.
    QCOMPARE(::kill(pid, 0), 0);
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QTRY_VERIFY(::kill(pid, 0) != 0); // reaped once it ends, never left a zombie
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestBrowser::repeatedNoticeIsShownOnce()
{
    vantrel::QtRuntimeServices services;
    QWidget window;
    window.show();
    // Collects the texts of the visible message boxes, sorted, so comparisons do not depend on
    // window order.
    const auto shown = [] {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                texts.append(box->text());
        }
        texts.sort();
        return texts;
    };
    const auto notice = [&](const QString& text) {
        services.showNotice(&window, vantrel::RuntimeServices::MessageIcon::Warning,
                            "Browser Stopped", text);
    };
    // Test clicked again and again with a browser that fails at once.
    notice("stopped, exit status 1");
    // The same text again while its box is open adds no box.
    notice("stopped, exit status 1");
    notice("stopped, exit status 1");
    QCOMPARE(shown(), QStringList{"stopped, exit status 1"});
    // Notices are not modal, so the main window stays usable.
    QVERIFY(!QApplication::activeModalWidget());
    notice("crashed");
    // A different text gets its own box beside the first.
    QCOMPARE(shown(), (QStringList{"crashed", "stopped, exit status 1"}));

    // Once closed, the same news is shown again.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            box->button(QMessageBox::Ok)->click();
    }
    // Polled, since the boxes may close after the click returns.
    QTRY_COMPARE(shown(), QStringList{});
    notice("crashed");
    // With the earlier box closed, the same text opens a new one.
    QCOMPARE(shown(), QStringList{"crashed"});
}

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
