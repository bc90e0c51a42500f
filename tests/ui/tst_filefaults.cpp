// The program's own files where they cannot be written, are not regular
// files, or are shared with another instance: nothing is lost or mixed.

#include "core/session/browsersetting.h"
#include "core/snippets/testpage.h"
#include "fakeservices.h"
#include "filesizelimit.h"
#include "programfolder.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using vantrel::Form1;

namespace {

// Answers the browser dialog from inside its own event loop: the zero-delay timer can only fire
// once mnuBrowser_Click is running, and by then the dialog is the active modal window. The timer
// clicks its Command1 button and closes any modal window that is still up. It has to be queued
// before the click handler runs, since that handler blocks until the dialog closes.
void chooseBrowser(Form1& form)
{
    QTimer::singleShot(0, &form, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->findChild<QPushButton*>("Command1")->click();
            if (QWidget* stillOpen = QApplication::activeModalWidget())
                stillOpen->close(); // never leave the test waiting on it
        }
    });
    form.mnuBrowser_Click();
}

// Sorted by name and without . and .., so two listings compare equal only when no entry was added
// or removed. Hidden names are not listed, which is why leftoversAreRemovedAtStartUp checks its
// dot-named files one by one.
QStringList entries(const ProgramFolder& folder)
{
    return QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name);
}

// Three hundred letters, more than one name may hold on common Linux file systems, so any path
// that goes through it fails with File name too long.
const QString longName(300, QLatin1Char('n'));

} // namespace

// Each slot builds a fresh ProgramFolder holding the numbered library, starts a Form1 on
// FakeServices, provokes a file fault, and then checks that the folder, the files and the number
// of messages are exactly as before, apart from the one message naming the cause.
class TestFileFaults : public QObject
{
    Q_OBJECT
private slots:
    void settingThatCannotBeReplacedLosesNothing_data();
    void settingThatCannotBeReplacedLosesNothing();
    void pageThatCannotBeReplacedLosesNothing_data();
    void pageThatCannotBeReplacedLosesNothing();
    void twoInstancesNeverMixTheirFiles();
    void ownFilesThatAreNotRegularAreNeverWritten_data();
    void ownFilesThatAreNotRegularAreNeverWritten();
    void leftoversAreRemovedAtStartUp();
    void userFilesSurviveRepeatedStarts_data();
    void userFilesSurviveRepeatedStarts();
    void noUsableHomeWritesNothing();
};

void TestFileFaults::settingThatCannotBeReplacedLosesNothing_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("setting"); // relative to the program folder
    QTest::addColumn<QString>("cause");
    QTest::newRow("disk full") << true << "config.txt"
                               << "File too large";
    // The folder part is longName, so the setting's file cannot even be reached; config.txt beside
    // it keeps the old setting instead.
    QTest::newRow("name too long") << false << longName + "/config.txt"
                                   << "File name too long";
    // No temporary name fits beside it, so the file is written in place.
    QTest::newRow("disk full, written in place")
        << true << QString(245, QLatin1Char('c')) << "File too large";
}

void TestFileFaults::settingThatCannotBeReplacedLosesNothing()
{
    QFETCH(bool, diskFull);
    QFETCH(QString, setting);
    QFETCH(QString, cause);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    const QByteArray old = vantrel::encodeBrowserSetting("/usr/bin/old browser");
    folder.write("config.txt", old);
    // Picks the file whose old bytes must survive: with a slash in the setting, as in longName +
    // "/config.txt", that is config.txt; otherwise it is the setting itself, such as "config.txt"
    // or the 245 letters.
    const QString kept = setting.contains('/') ? QString("config.txt") : setting;
    folder.write(kept, old);
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    // Set after Form_Load, so loading read the intact config.txt and only the save meets the
    // fault.
    form.session().setDefaultConfigFileLocation(folder.file(setting));
    const QStringList before = entries(folder);

    services.chosenFile = "/usr/bin/a much longer path to the new browser";
    {
        // The limit object lives only inside these braces, so the reads and listings below are not
        // subject to it. Without diskFull it is RLIM_INFINITY and the fault comes from the long
        // name alone.
        const FileSizeLimit limit(diskFull ? 8 : RLIM_INFINITY);
        chooseBrowser(form);
    }

    // The choice serves for this run although storing it failed.
    QCOMPARE(form.session().defaultBrowserLocationString(), services.chosenFile);
    QCOMPARE(folder.read(kept), old);
    // An unchanged listing also shows that no extra file was left behind in the folder.
    QCOMPARE(entries(folder), before);
    QCOMPARE(services.messages.size(), 1);
    // The message has to carry the full path, then ": ", then the system's text for the fault.
    QVERIFY2(services.messages.first().text.contains(folder.file(setting) + ": " + cause),
             qPrintable(services.messages.first().text));
}

void TestFileFaults::pageThatCannotBeReplacedLosesNothing_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<bool>("longFolder");
    QTest::newRow("disk full") << true << false;
    QTest::newRow("program folder name too long") << false << true;
}

void TestFileFaults::pageThatCannotBeReplacedLosesNothing()
{
    QFETCH(bool, diskFull);
    QFETCH(bool, longFolder);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    folder.write("test.htm", "the old page");
    FakeServices services;
    // With longFolder the program folder is a path that runs through longName, so test.htm below
    // it cannot be reached; the real folder then holds an old test.htm that must stay untouched.
    Form1 form(services, longFolder ? folder.file(longName) : folder.path());
    // Makes qvtmain.hlp the browser so that a start would show in services.starts.
    form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
    // Twelve characters times 1000 gives 12000, far more than the 100-byte limit used for the
    // disk-full row.
    const QString work = QString("my snippet\r\n").repeated(1000);
    form.setEditorText(work);
    const QStringList before = entries(folder);

    {
        const FileSizeLimit limit(diskFull ? 100 : RLIM_INFINITY);
        form.Image3_Click();
    }

    // No page was written, so no browser may be started on it.
    QVERIFY(services.starts.isEmpty());
    QCOMPARE(services.messages.size(), 1);
    QVERIFY(services.messages.first().text.contains("test.htm: "));
    QCOMPARE(folder.read("test.htm"), QByteArray("the old page"));
    QCOMPARE(entries(folder), before);
    // The user's text in the editor survives the failed save.
    QCOMPARE(form.editorText(), work);
}

void TestFileFaults::twoInstancesNeverMixTheirFiles()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    // Each instance writes its own piece, repeated that many times, so the two instances produce
    // pages and settings of different lengths and contents.
    const std::pair<QString, int> pieces[] = {{"A", 200000}, {"B\r\n", 100000}};
    const QString pages[] = {pieces[0].first.repeated(pieces[0].second),
                             pieces[1].first.repeated(pieces[1].second)};
    // The browser files are made empty in a separate folder, so the program folder only ever holds
    // the program's own files.
    ProgramFolder elsewhere("browsers");
    const QString browsers[] = {elsewhere.file("browser A"), elsewhere.file("other browser B")};
    for (const QString& browser : browsers)
        QFile(browser).open(QIODevice::WriteOnly);

    QProcess instances[2];
    for (int i = 0; i < 2; ++i) {
        // The driver's error output goes to this test's error output.
        instances[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The driver takes the folder, the browser, the piece, the repeat count and a last
        // argument it is handed unexplained.
        instances[i].start(VANTREL_INSTANCE_DRIVER,
                           {folder.path(), browsers[i], pieces[i].first,
                            QString::number(pieces[i].second), QStringLiteral("40")});
    }
    const QByteArray settings[] = {vantrel::encodeBrowserSetting(browsers[0]),
                                   vantrel::encodeBrowserSetting(browsers[1])};
    const QByteArray testPages[] = {vantrel::testPageBytes(pages[0]),
                                    vantrel::testPageBytes(pages[1])};
    // An empty read is accepted, for the moment before either instance has written; any other
    // content must equal exactly one of the two expected byte strings.
    const auto whole = [&](const QByteArray& bytes, const QByteArray(&choices)[2]) {
        return bytes.isEmpty() || bytes == choices[0] || bytes == choices[1];
    };

    // Whatever moment a reader looks, each file is one instance's, whole.
    int looks = 0;
    // Polls while either process runs; waitForFinished(1) waits at most a millisecond for each, so
    // the files are read as often as possible during the writes.
    while (instances[0].state() != QProcess::NotRunning ||
           instances[1].state() != QProcess::NotRunning) {
        QVERIFY(whole(folder.read("config.txt"), settings));
        QVERIFY(whole(folder.read("test.htm"), testPages));
        ++looks;
        instances[0].waitForFinished(1);
        instances[1].waitForFinished(1);
    }
    for (QProcess& instance : instances) {
        QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance.exitCode(), 0);
    }
    // Once both have finished, each file must exist with content, and that content must be one
    // instance's whole.
    QVERIFY(!folder.read("config.txt").isEmpty() && whole(folder.read("config.txt"), settings));
    QVERIFY(!folder.read("test.htm").isEmpty() && whole(folder.read("test.htm"), testPages));
    // No temporary or other extra files remain beside the three expected ones.
    QCOMPARE(entries(folder), QStringList({"config.txt", "qvtmain.hlp", "test.htm"}));
    qInfo("read both files %d times while the instances ran", looks);
}

void TestFileFaults::ownFilesThatAreNotRegularAreNeverWritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Four kinds for each of the two files gives eight rows.
    for (const QString file : {"test.htm", "config.txt"}) {
        QTest::addRow("%s is a symbolic link", qPrintable(file)) << file << "link"
                                                                 << "is a symbolic link";
        QTest::addRow("%s is a link into a missing folder", qPrintable(file))
            << file << "dangling link"
            << "is a symbolic link";
        QTest::addRow("%s is a folder", qPrintable(file)) << file << "folder"
                                                          << "not a regular file";
        QTest::addRow("%s is a FIFO", qPrintable(file)) << file << "FIFO"
                                                        << "not a regular file";
    }
}

void TestFileFaults::ownFilesThatAreNotRegularAreNeverWritten()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    ProgramFolder outside("outside");
    // The dangling link points into a folder that does not exist, so writing through it would have
    // to create that folder.
    const QString victim =
        kind == "dangling link" ? outside.file("missing/victim") : outside.file("victim");
    // The target's content must still read back unchanged at the end of the test.
    outside.write("victim", "not Vantrel's");
    const QString path = folder.file(file);
    if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "FIFO")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(victim, path));
    const QStringList before = entries(folder);

    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load()); // a setting file that is no file counts as missing
    // A FIFO or a folder holding the setting's place yields no browser setting at all.
    if (kind == "FIFO" || kind == "folder")
        QVERIFY(form.session().defaultBrowserLocationString().isEmpty());
    // test.htm is written by running the test page; config.txt is written by choosing a browser.
    if (file == "test.htm") {
        form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
        form.Image3_Click();
        QVERIFY(services.starts.isEmpty());
    } else {
        services.chosenFile = outside.file("browser");
        chooseBrowser(form);
        // The chosen browser still serves for this run.
        QCOMPARE(form.session().defaultBrowserLocationString(), services.chosenFile);
    }

    QCOMPARE(services.messages.size(), 1);
    const QString text = services.messages.first().text;
    // The message names the path and either "is a symbolic link" or "not a regular file", as the
    // data row requires.
    QVERIFY2(text.contains(path + ": ") && text.contains(reason), qPrintable(text));
    QCOMPARE(outside.read("victim"), QByteArray("not Vantrel's"));
    // Nothing was created through the dangling link.
    QVERIFY(!QFileInfo::exists(outside.file("missing")));
    // Each link is still a link, and neither the folder nor the FIFO was turned into one.
    QCOMPARE(QFileInfo(path).isSymLink(), kind.contains("link"));
    QCOMPARE(entries(folder), before);
}

void TestFileFaults::leftoversAreRemovedAtStartUp()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    folder.write("test.htm", "page");
    // Dot-named files beside the program's files, each with a suffix; entries does not list them.
    folder.write(".test.htm.vantrel-k3Xq9Z", "a page cut short");
    folder.write(".config.txt.vantrel-Ab12Cd", "\"/usr/bin/b");
    // A name close to the program's own but without the leading dot belongs to the user and must
    // stay.
    folder.write("test.htm.bak", "the user's");
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    // Only the two dot-named leftovers are gone; the user's backup survives.
    QCOMPARE(entries(folder), QStringList({"qvtmain.hlp", "test.htm", "test.htm.bak"}));
    QVERIFY(!QFileInfo::exists(folder.file(".test.htm.vantrel-k3Xq9Z")));
    QVERIFY(!QFileInfo::exists(folder.file(".config.txt.vantrel-Ab12Cd")));
}

void TestFileFaults::userFilesSurviveRepeatedStarts_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("file"); // of the user's, beside test.htm and config.txt
    QTest::addColumn<QString>("kind");
    // Each of these is close to the program's names without matching the leftovers' shape: other
    // suffixes, no leading dot, or, for ".test.htm.vantrel-Ab12", a suffix shorter than the ones
    // removed in leftoversAreRemovedAtStartUp.
    const QStringList regular = {"test.htm.before",       "test.htm.202401",
                                 "test.htm.Ab12Cd",       "config.txt.backup",
                                 "config.txt.zzzzzz",     "test.htm.vantrel-Ab12Cd",
                                 ".test.htm.vantrel-Ab12"};
    // Seven plain names and seven special kinds per mode gives 28 rows.
    for (const bool installed : {false, true}) {
        const char* mode = installed ? "installed" : "portable";
        for (const QString& name : regular)
            QTest::addRow("%s: %s", mode, qPrintable(name)) << installed << name << "file";
        QTest::addRow("%s: read-only file", mode) << installed << "config.txt.rdonly"
                                                  << "read-only file";
        // Every row from here on uses the leftovers' shape, but the entry is not a plain file of
        // this user's that nobody holds, so it must survive as well.
        QTest::addRow("%s: link in our name", mode) << installed << ".test.htm.vantrel-Linked"
                                                    << "link";
        QTest::addRow("%s: device in our name", mode) << installed << ".test.htm.vantrel-dev001"
                                                      << "device";
        QTest::addRow("%s: FIFO in our name", mode) << installed << ".config.txt.vantrel-fifo01"
                                                    << "FIFO";
        QTest::addRow("%s: folder in our name", mode) << installed << ".test.htm.vantrel-Folder"
                                                      << "folder";
        QTest::addRow("%s: another user's file in our name", mode)
            << installed << ".test.htm.vantrel-Others"
            << "another user's file";
        QTest::addRow("%s: a file held by a running write", mode)
            << installed << ".config.txt.vantrel-Writes"
            << "held";
    }
}

void TestFileFaults::userFilesSurviveRepeatedStarts()
{
    QFETCH(bool, installed);
    QFETCH(QString, file);
    QFETCH(QString, kind);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    ProgramFolder user("home");
    // By default every file lives in the program folder, which is then the only place watched.
    vantrel::FileLocations locations = vantrel::FileLocations::portable(folder.path());
    QStringList places = {folder.path()};
    if (installed) {
        // The test page's folder is reached through a link, as a Documents folder may be.
        QVERIFY(QDir().mkpath(user.file("elsewhere/Vantrel")));
        QVERIFY(QFile::link(user.file("elsewhere"), user.file("Documents")));
        QVERIFY(QDir().mkpath(user.file(".config/Vantrel")));
        locations.installed = true;
        locations.testPage = user.file("Documents/Vantrel/test.htm");
        locations.browserSetting = user.file(".config/Vantrel/config.txt");
        // In installed mode the two folders the program writes in are watched instead of the
        // program folder.
        places = {user.file("Documents/Vantrel"), user.file(".config/Vantrel")};
    }

    QList<int> held;
    for (const QString& place : places) {
        const QString path = place + '/' + file;
        const QByteArray name = QFile::encodeName(path);
        // These three kinds start as the same plain file; the last two are then changed further.
        if (kind == "file" || kind == "another user's file" || kind == "held") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own");
            f.close();
            // Hands the file to another user id, which only root may do; otherwise the row is
            // skipped.
            if (kind == "another user's file" && ::chown(name.constData(), 4242, 4242) != 0)
                QSKIP("Only root can give a file to another user");
            if (kind == "held") {
                const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
                QVERIFY(fd >= 0);
                // An exclusive, non-blocking lock that must succeed; its descriptor stays open
                // until the end of the slot, so every start sees the file as held.
                QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
                held.append(fd);
            }
        } else if (kind == "read-only file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own");
            f.close();
            // Read-only for everyone.
            QCOMPARE(::chmod(name.constData(), 0444), 0);
        } else if (kind == "link") {
            // The link is made before its target exists; the target is written straight after, so
            // the link points at a real file.
            QVERIFY(QFile::link(place + "/target", path));
            QFile f(place + "/target");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own");
        } else if (kind == "device") {
            // Making a character device needs privilege, so the row is skipped where it fails.
            if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                QSKIP("This system cannot make a device");
        } else if (kind == "FIFO") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        }
    }
    // Records every entry, hidden and system ones included, as its name, a link marker, whether it
    // is a file, and, for plain files only, their bytes. Links, FIFOs and devices are not opened,
    // since reading a FIFO with no writer would block.
    auto snapshot = [&] {
        QStringList seen;
        for (const QString& place : places) {
            QDir dir(place);
            for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::System |
                                                               QDir::Hidden | QDir::NoDotAndDotDot,
                                                           QDir::Name)) {
                QByteArray bytes;
                if (info.isFile() && !info.isSymLink()) {
                    QFile f(info.filePath());
                    if (f.open(QIODevice::ReadOnly))
                        bytes = f.readAll();
                }
                seen << info.fileName() + (info.isSymLink() ? " link " : " ") +
                            QString::number(int(info.isFile())) + QString::fromUtf8(bytes);
            }
        }
        return seen;
    };
    const QStringList before = snapshot();
    // Checks that the setup actually produced the user's entry.
    QVERIFY(before.join('\n').contains(file));

    // Three starts in a row, each with a fresh form and fresh services, so a fault that appears
    // only on a later start shows up as well.
    for (int start = 0; start < 3; ++start) {
        FakeServices services;
        Form1 form(services, locations);
        QVERIFY(form.Form_Load());
        // A start says nothing about the user's files and changes none of them.
        QVERIFY(services.messages.isEmpty());
        QCOMPARE(snapshot(), before);
    }
    for (int fd : held)
        ::close(fd);
}

void TestFileFaults::noUsableHomeWritesNothing()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    // Only the library and help are set; the cause is given in problem, so the program has nowhere
    // to keep its own files.
    vantrel::FileLocations locations;
    locations.installed = true;
    locations.library = folder.file("qvtmain.hlp");
    locations.help = folder.file("QVTJS.HLP");
    locations.problem = "HOME is not set";
    const QStringList before = entries(folder);

    FakeServices services;
    Form1 form(services, locations);
    QVERIFY(form.Form_Load());
    QCOMPARE(services.messages.size(), 1); // once, at start-up, naming the cause
    QVERIFY(services.messages.first().text.contains("HOME is not set"));
    // The start goes ahead with the welcome text in place of a saved page.
    QCOMPARE(form.editorText(), Form1::welcomeText());

    // Running the test page now fails with a second message that names test.htm and the same
    // cause.
    form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
    form.Image3_Click();
    QVERIFY(services.starts.isEmpty());
    QCOMPARE(services.messages.size(), 2);
    QVERIFY(services.messages.last().text.contains("test.htm: HOME is not set"));

    // A chosen browser serves for this run, and nothing is stored anywhere.
    services.chosenFile = "/usr/bin/some browser";
    chooseBrowser(form);
    QCOMPARE(form.session().defaultBrowserLocationString(), services.chosenFile);
    // The third message names config.txt, since the choice could not be stored.
    QCOMPARE(services.messages.size(), 3);
    QVERIFY2(services.messages.last().text.contains("config.txt: HOME is not set"),
             qPrintable(services.messages.last().text));
    // Nothing was written into the program folder at any point.
    QCOMPARE(entries(folder), before);
}

QTEST_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
