/*
 * Drives Form1 into failing file systems, bad browsers, concurrent instances, odd files and memory
 * shortage, and checks that it reports each failure and loses nothing. Most tests build a
 * ProgramFolder with a library and a Form1 over FakeServices, then press Test (Image3_Click) or
 * choose a browser through chooseBrowser. They compare the recorded messages and starts and the
 * folder's entries before and after. Disk-full cases wrap the action in a scoped FileSizeLimit.
 * Memory cases run inside inFreshLimitedChild under an address space limit, where leaveOnly can
 * use up most of what remains. The last test covers runReportingFailures, which turns escaping
 * exceptions into one critical message.
 */
#include "core/session/browsersetting.h"
#include "core/snippets/testpage.h"
#include "fakeservices.h"
#include "filesizelimit.h"
#include "limitedchild.h"
#include "programfolder.h"
#include "ui/editor/scriptmarks.h"
#include "ui/platform/guardedrun.h"
#include "ui/platform/qtruntimeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using vantrel::Form1;

namespace {

// The timer is queued before the modal dialog opens, so it fires inside the dialog's own event
// loop and presses Command1. Anything still modal afterwards is closed so mnuBrowser_Click can
// return. If no modal widget is active when it fires, it does nothing.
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

// Names sorted, without . and ..; without QDir::Hidden, dot-prefixed names are left out, so tests
// that care about those check them by path.
QStringList entries(const ProgramFolder& folder)
{
    return QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name);
}

// 300 characters exceeds the usual 255-byte limit on one name, which is what makes the file system
// answer "File name too long".
const QString longName(300, QLatin1Char('n'));

/// Address space held without memory behind it; given back at its end.
struct Reservation
{
    // MAP_FAILED marks a Reservation that holds nothing, which the destructor then leaves alone.
    void* start = MAP_FAILED;
    std::size_t size = 0;
    Reservation(void* s, std::size_t n) : start(s), size(n) {}
    // Not copyable, so only one object ever unmaps the range; this also removes the implicit move,
    // which is why leaveOnly builds it in place.
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation()
    {
        if (start != MAP_FAILED)
            ::munmap(start, size);
    }
};

/// Reserves all the address space left but about bytes, as other work
/// would take it.
std::optional<Reservation> leaveOnly(std::size_t bytes)
{
    // Binary search between 0 and 1 TiB for the largest single PROT_NONE mapping the process may
    // make. Each trial is unmapped again. The loop stops once the bounds are within 1 MiB of each
    // other, about twenty trials, with low the largest size that fit.
    std::size_t low = 0;
    std::size_t high = std::size_t{1} << 40;
    while (high - low > (std::size_t{1} << 20)) {
        const std::size_t middle = low + (high - low) / 2;
        void* trial = ::mmap(nullptr, middle, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (trial == MAP_FAILED) {
            high = middle;
        } else {
            ::munmap(trial, middle);
            low = middle;
        }
    }
    // Nothing is reserved when no more than the asked-for amount is free; the caller treats that
    // as a failed setup.
    if (low <= bytes)
        return std::nullopt;
    // Mapping all but the asked-for amount means, for example, that with 468 MiB still mappable
    // and 60 MiB asked for, 408 MiB is reserved and later allocations have about 60 MiB between
    // them.
    void* start = ::mmap(nullptr, low - bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return std::nullopt;
    // std::in_place constructs the Reservation inside the optional, because it can be neither
    // copied nor moved.
    return std::optional<Reservation>(std::in_place, start, low - bytes);
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void settingThatCannotBeReplacedLosesNothing_data();
    void settingThatCannotBeReplacedLosesNothing();
    void pageThatCannotBeReplacedLosesNothing_data();
    void pageThatCannotBeReplacedLosesNothing();
    void browserStartsOnlyWhenItCan_data();
    void browserStartsOnlyWhenItCan();
    void twoInstancesNeverMixTheirFiles();
    void ownFilesThatAreNotRegularAreNeverWritten_data();
    void ownFilesThatAreNotRegularAreNeverWritten();
    void leftoversAreRemovedAtStartUp();
    void userFilesSurviveRepeatedStarts_data();
    void userFilesSurviveRepeatedStarts();
    void noUsableHomeWritesNothing();
    void hugeTextUnderAMemoryLimitIsRefused();
    void scriptCheckWithoutItsMemoryIsSkipped();
    void childTakesNoLockHeldHere();
    void messageBoxesShowPlainText();
    void singleByteLibraryReachesThePageAsUtf8();
    void errorsThatEscapeAreReported_data();
    void errorsThatEscapeAreReported();
};

// Each row names a setting path that cannot be replaced and the strerror text the message must
// carry.
void TestFaults::settingThatCannotBeReplacedLosesNothing_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("setting"); // relative to the program folder
    QTest::addColumn<QString>("cause");
    QTest::newRow("disk full") << true << "config.txt"
                               << "File too large";
    QTest::newRow("name too long") << false << longName + "/config.txt"
                                   << "File name too long";
    // No temporary name fits beside it, so the file is written in place.
    QTest::newRow("disk full, written in place")
        << true << QString(245, QLatin1Char('c')) << "File too large";
}

// Choosing a browser must take effect for the session even when its setting cannot be stored. The
// old file must stay byte for byte, no new entries may appear, and exactly one message must name
// the path and the cause.
void TestFaults::settingThatCannotBeReplacedLosesNothing()
{
    QFETCH(bool, diskFull);
    QFETCH(QString, setting);
    QFETCH(QString, cause);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    const QByteArray old = vantrel::encodeBrowserSetting("/usr/bin/old browser");
    folder.write("config.txt", old);
    // With a folder part in the setting path (the over-long name), that file can never exist, so
    // the untouched config.txt is checked; otherwise the setting file itself.
    const QString kept = setting.contains('/') ? QString("config.txt") : setting;
    folder.write(kept, old);
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    // The session writes its setting to this path, so each row aims it at a different file.
    form.session().setDefaultConfigFileLocation(folder.file(setting));
    const QStringList before = entries(folder);

    // The new path is longer than the old setting, so writing it needs more bytes than the eight
    // the limit allows.
    services.chosenFile = "/usr/bin/a much longer path to the new browser";
    {
        // The size limit lasts only for this block, so the checks that follow can read and list
        // files normally.
        const FileSizeLimit limit(diskFull ? 8 : RLIM_INFINITY);
        chooseBrowser(form);
    }

    QCOMPARE(form.session().defaultBrowserLocationString(), services.chosenFile);
    QCOMPARE(folder.read(kept), old);
    // An equal listing shows no temporary or partly written file was left beside the setting.
    QCOMPARE(entries(folder), before);
    QCOMPARE(services.messages.size(), 1);
    QVERIFY2(services.messages.first().text.contains(folder.file(setting) + ": " + cause),
             qPrintable(services.messages.first().text));
}

void TestFaults::pageThatCannotBeReplacedLosesNothing_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<bool>("longFolder");
    QTest::newRow("disk full") << true << false;
    QTest::newRow("program folder name too long") << false << true;
}

void TestFaults::pageThatCannotBeReplacedLosesNothing()
{
    QFETCH(bool, diskFull);
    QFETCH(bool, longFolder);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    folder.write("test.htm", "the old page");
    FakeServices services;
    // In the long-folder row the program folder is a 300-character name that does not exist, so
    // test.htm cannot be written there.
    Form1 form(services, longFolder ? folder.file(longName) : folder.path());
    // Any existing file will do as the browser; FakeServices only records starts, and none may be
    // recorded.
    form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
    // 1000 lines of 12 characters, 12000 in all, far more than the 100 bytes the disk-full row
    // allows.
    const QString work = QString("my snippet\r\n").repeated(1000);
    form.setEditorText(work);
    const QStringList before = entries(folder);

    {
        const FileSizeLimit limit(diskFull ? 100 : RLIM_INFINITY);
        form.Image3_Click();
    }

    // A page that could not be written is never handed to a browser.
    QVERIFY(services.starts.isEmpty());
    QCOMPARE(services.messages.size(), 1);
    QVERIFY(services.messages.first().text.contains("test.htm: "));
    QCOMPARE(folder.read("test.htm"), QByteArray("the old page"));
    QCOMPARE(entries(folder), before);
    // The editor keeps the user's text, so nothing typed is lost by the failed write.
    QCOMPARE(form.editorText(), work);
}

void TestFaults::browserStartsOnlyWhenItCan_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("browserName");
    // An empty script means the browser path is made a folder instead of a file.
    QTest::addColumn<QByteArray>("script"); // empty: a folder
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("starts");

    // The script writes its first argument, without a newline, to a file named arg beside itself,
    // so the test can see exactly what the browser was given.
    const QByteArray recordsItsArgument =
        "#!/bin/sh\nprintf '%s' \"$1\" >\"$(dirname \"$0\")/arg\"\n";
    QTest::newRow("blanks in both paths") << "my programs/vantrel"
                                          << "web browser" << recordsItsArgument << true << true;
    // If these names went through a shell, the touch commands would leave hacked files in the
    // current folder.
    QTest::newRow("shell characters are just names")
        << "a;touch hacked;$(touch hacked2)"
        << "b'`touch hacked3`" << recordsItsArgument << true << true;
    // A browser that starts and then fails still counts as started: no message is expected.
    QTest::newRow("exits at once with an error")
        << "vantrel"
        << "browser" << QByteArray("#!/bin/sh\nexit 3\n") << true << true;
    // These two rows are never made executable, and each must end in a message instead of a start.
    QTest::newRow("not executable") << "vantrel"
                                    << "browser" << recordsItsArgument << false << false;
    QTest::newRow("a folder") << "vantrel"
                              << "browser" << QByteArray() << false << false;
}

void TestFaults::browserStartsOnlyWhenItCan()
{
    QFETCH(QString, folderName);
    QFETCH(QString, browserName);
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);
    QFETCH(bool, starts);

    // The folder is created under the row's name, so blanks and shell characters end up in the
    // program's own path too.
    ProgramFolder folder(folderName);
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    if (script.isEmpty())
        QDir(folder.path()).mkdir(browserName);
    else
        folder.write(browserName, script);
    if (executable)
        QFile::setPermissions(folder.file(browserName),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LaunchingServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.session().setDefaultBrowserLocationString(folder.file(browserName));

    form.Image3_Click();

    // A message appears exactly when the browser could not be started.
    QCOMPARE(services.messages.isEmpty(), starts);
    if (starts && script.contains("arg")) {
        QTRY_VERIFY(QFile::exists(folder.file("arg")));
        // The browser receives the test page's full path as one argument, blanks and all.
        QTRY_COMPARE(QString::fromUtf8(folder.read("arg")), folder.file("test.htm"));
    }
    // A shell would have run the touch commands in this process's folder.
    const QStringList left = QDir::current().entryList({"hacked*"});
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

// Two separate instance processes share one program folder, each with its own browser and page
// text, while this process keeps reading config.txt and test.htm. Every read must find a file
// missing, empty or exactly one instance's full content, never a mix or a partial write.
void TestFaults::twoInstancesNeverMixTheirFiles()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    // Page texts of 200000 and 300000 characters, large enough that a write in place would be seen
    // half done.
    const std::pair<QString, int> pieces[] = {{"A", 200000}, {"B\r\n", 100000}};
    const QString pages[] = {pieces[0].first.repeated(pieces[0].second),
                             pieces[1].first.repeated(pieces[1].second)};
    ProgramFolder elsewhere("browsers");
    const QString browsers[] = {elsewhere.file("browser A"), elsewhere.file("other browser B")};
    // Creating empty browser files gives each instance a path that exists to store as its setting.
    for (const QString& browser : browsers)
        QFile(browser).open(QIODevice::WriteOnly);

    QProcess instances[2];
    for (int i = 0; i < 2; ++i) {
        // Forwarding the instances' stderr lets their failures show in the test log.
        instances[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        instances[i].start(VANTREL_INSTANCE_DRIVER,
                           {folder.path(), browsers[i], pieces[i].first,
                            QString::number(pieces[i].second), QStringLiteral("40")});
    }
    const QByteArray settings[] = {vantrel::encodeBrowserSetting(browsers[0]),
                                   vantrel::encodeBrowserSetting(browsers[1])};
    const QByteArray testPages[] = {vantrel::testPageBytes(pages[0]),
                                    vantrel::testPageBytes(pages[1])};
    // Empty counts as whole because a file may not have been written yet when it is first read.
    const auto whole = [&](const QByteArray& bytes, const QByteArray(&choices)[2]) {
        return bytes.isEmpty() || bytes == choices[0] || bytes == choices[1];
    };

    // Whatever moment a reader looks, each file is one instance's, whole.
    int looks = 0;
    while (instances[0].state() != QProcess::NotRunning ||
           instances[1].state() != QProcess::NotRunning) {
        QVERIFY(whole(folder.read("config.txt"), settings));
        QVERIFY(whole(folder.read("test.htm"), testPages));
        ++looks;
        // A 1 ms wait on each instance paces the polling loop while both keep running.
        instances[0].waitForFinished(1);
        instances[1].waitForFinished(1);
    }
    for (QProcess& instance : instances) {
        QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance.exitCode(), 0);
    }
    QVERIFY(!folder.read("config.txt").isEmpty() && whole(folder.read("config.txt"), settings));
    QVERIFY(!folder.read("test.htm").isEmpty() && whole(folder.read("test.htm"), testPages));
    // Besides the library only the two files are visible; hidden names are not listed by entries.
    QCOMPARE(entries(folder), QStringList({"config.txt", "qvtmain.hlp", "test.htm"}));
    qInfo("read both files %d times while the instances ran", looks);
}

// Four kinds of non-regular file for each of the two files the program writes, eight rows, each
// with the reason its message must give.
void TestFaults::ownFilesThatAreNotRegularAreNeverWritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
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

void TestFaults::ownFilesThatAreNotRegularAreNeverWritten()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    ProgramFolder outside("outside");
    // A dangling link points into a folder that does not exist, so writing through it would have
    // to create that folder.
    const QString victim =
        kind == "dangling link" ? outside.file("missing/victim") : outside.file("victim");
    // The victim holds known bytes, so any write through a link would show up.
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
    // A folder or a FIFO is not read as a setting, so no browser is known after loading.
    if (kind == "FIFO" || kind == "folder")
        QVERIFY(form.session().defaultBrowserLocationString().isEmpty());
    // test.htm is written by Test; config.txt is written when a browser is chosen.
    if (file == "test.htm") {
        form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
        form.Image3_Click();
        QVERIFY(services.starts.isEmpty());
    } else {
        services.chosenFile = outside.file("browser");
        chooseBrowser(form);
        QCOMPARE(form.session().defaultBrowserLocationString(), services.chosenFile);
    }

    QCOMPARE(services.messages.size(), 1);
    const QString text = services.messages.first().text;
    QVERIFY2(text.contains(path + ": ") && text.contains(reason), qPrintable(text));
    // The link's target keeps its bytes, the missing folder is not created, and each path keeps
    // its kind: links stay links and nothing else becomes one.
    QCOMPARE(outside.read("victim"), QByteArray("not Vantrel's"));
    QVERIFY(!QFileInfo::exists(outside.file("missing")));
    QCOMPARE(QFileInfo(path).isSymLink(), kind.contains("link"));
    QCOMPARE(entries(folder), before);
}

void TestFaults::leftoversAreRemovedAtStartUp()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    folder.write("test.htm", "page");
    folder.write(".test.htm.vantrel-k3Xq9Z", "a page cut short");
    folder.write(".config.txt.vantrel-Ab12Cd", "\"/usr/bin/b");
    folder.write("test.htm.bak", "the user's");
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    // entries leaves out hidden names, so the two leftovers are also checked by path.
    QCOMPARE(entries(folder), QStringList({"qvtmain.hlp", "test.htm", "test.htm.bak"}));
    QVERIFY(!QFileInfo::exists(folder.file(".test.htm.vantrel-k3Xq9Z")));
    QVERIFY(!QFileInfo::exists(folder.file(".config.txt.vantrel-Ab12Cd")));
}

// Names like the program's temporaries that do not match their pattern (no leading dot, wrong tag
// length), and names that do match but are not a regular file this user can remove freely. That
// makes thirteen rows for each of the portable and installed layouts.
void TestFaults::userFilesSurviveRepeatedStarts_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("file"); // of the user's, beside test.htm and config.txt
    QTest::addColumn<QString>("kind");
    const QStringList regular = {"test.htm.before",       "test.htm.202401",
                                 "test.htm.Ab12Cd",       "config.txt.backup",
                                 "config.txt.zzzzzz",     "test.htm.vantrel-Ab12Cd",
                                 ".test.htm.vantrel-Ab12"};
    for (const bool installed : {false, true}) {
        const char* mode = installed ? "installed" : "portable";
        for (const QString& name : regular)
            QTest::addRow("%s: %s", mode, qPrintable(name)) << installed << name << "file";
        QTest::addRow("%s: read-only file", mode) << installed << "config.txt.rdonly"
                                                  << "read-only file";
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

void TestFaults::userFilesSurviveRepeatedStarts()
{
    QFETCH(bool, installed);
    QFETCH(QString, file);
    QFETCH(QString, kind);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    ProgramFolder user("home");
    // Portable places both files in the program folder; installed puts the test page under
    // Documents and the setting under .config in a separate home.
    vantrel::FileLocations locations = vantrel::FileLocations::portable(folder.path());
    QStringList places = {folder.path()};
    if (installed) {
        // The test page's folder is reached through a link, as a Documents folder may be.
        QVERIFY(QDir().mkpath(user.file("elsewhere/Vantrel")));
        // Documents is a symbolic link to elsewhere, so the test page's folder is only reached
        // through a link.
        QVERIFY(QFile::link(user.file("elsewhere"), user.file("Documents")));
        QVERIFY(QDir().mkpath(user.file(".config/Vantrel")));
        locations.installed = true;
        locations.testPage = user.file("Documents/Vantrel/test.htm");
        locations.browserSetting = user.file(".config/Vantrel/config.txt");
        places = {user.file("Documents/Vantrel"), user.file(".config/Vantrel")};
    }

    QList<int> held;
    for (const QString& place : places) {
        const QString path = place + '/' + file;
        const QByteArray name = QFile::encodeName(path);
        // These three kinds start as a regular file holding the user's bytes; two of them then get
        // a different owner or a lock.
        if (kind == "file" || kind == "another user's file" || kind == "held") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own");
            f.close();
            // chown to another user needs root; without it the row is skipped.
            if (kind == "another user's file" && ::chown(name.constData(), 4242, 4242) != 0)
                QSKIP("Only root can give a file to another user");
            if (kind == "held") {
                // An exclusive flock taken here and kept until the end of the test, so every start
                // below meets the file while it is held.
                const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
                QVERIFY(fd >= 0);
                QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
                held.append(fd);
            }
        } else if (kind == "read-only file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own");
            f.close();
            // Mode 0444 leaves the file read-only for everyone.
            QCOMPARE(::chmod(name.constData(), 0444), 0);
        } else if (kind == "link") {
            // A link in a temporary's name that points at a real file holding the user's bytes.
            QVERIFY(QFile::link(place + "/target", path));
            QFile f(place + "/target");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own");
        } else if (kind == "device") {
            // mknod of a character device needs privilege the test may lack, in which case the row
            // is skipped.
            if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                QSKIP("This system cannot make a device");
        } else if (kind == "FIFO") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        }
    }
    // Records each entry, hidden and system ones included, as its name, a link marker, whether it
    // is a file, and the content of regular non-link files. FIFOs and devices are never opened, so
    // reading cannot block.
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
    // The setup must actually have produced the user's file before the starts are compared.
    QVERIFY(before.join('\n').contains(file));

    // Three starts in a row, each without messages and each leaving every entry exactly as before.
    for (int start = 0; start < 3; ++start) {
        FakeServices services;
        Form1 form(services, locations);
        QVERIFY(form.Form_Load());
        QVERIFY(services.messages.isEmpty());
        QCOMPARE(snapshot(), before);
    }
    // Closing the descriptors releases the locks taken above.
    for (int fd : held)
        ::close(fd);
}

void TestFaults::noUsableHomeWritesNothing()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    // No test page or setting path is given, only the problem text that explains why.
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
    // The editor still opens with the welcome text despite the problem.
    QCOMPARE(form.editorText(), Form1::welcomeText());

    form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
    // Test refuses to write the page and starts nothing, reporting the problem under test.htm.
    form.Image3_Click();
    QVERIFY(services.starts.isEmpty());
    QCOMPARE(services.messages.size(), 2);
    QVERIFY(services.messages.last().text.contains("test.htm: HOME is not set"));

    // A chosen browser serves for this run, and nothing is stored anywhere.
    services.chosenFile = "/usr/bin/some browser";
    chooseBrowser(form);
    QCOMPARE(form.session().defaultBrowserLocationString(), services.chosenFile);
    QCOMPARE(services.messages.size(), 3);
    QVERIFY2(services.messages.last().text.contains("config.txt: HOME is not set"),
             qPrintable(services.messages.last().text));
    // Not one file appeared in the program folder through all three actions.
    QCOMPARE(entries(folder), before);
}

void TestFaults::hugeTextUnderAMemoryLimitIsRefused()
{
    if (addressSanitizer)
        QSKIP("AddressSanitizer ends the process on a failed allocation instead of returning none");
    // One slot of 48 MB in short lines: the editor would want several GB.
    ProgramFolder folder;
    // 4 bytes times 12 Mi lines gives the 48 MiB slot.
    QByteArray body = QByteArray("a;\r\n").repeated(12 << 20);
    folder.write("qvtmain.hlp", "H\r\nT\r\n1\r\n" + vantrel::libraryStartMarker.toByteArray() +
                                    "\r\n" + body + vantrel::libraryEndMarker.toByteArray() +
                                    "\r\n");
    // Clearing and squeezing frees the 48 MiB in this process before the child runs.
    body.clear();
    body.squeeze();

    // The child runs under a 768 MiB limit on its memory. Each distinct nonzero return marks the
    // step that went wrong, so a failure shows where.
    const int status = inFreshLimitedChild(
        [&] {
            FakeServices services;
            Form1 form(services, folder.path());
            if (!form.Form_Load())
                return 2;
            // Loading the huge slot must fail with exactly one "Out of memory" and leave the
            // welcome text in place.
            form.mnuPopupScripts_Click();
            if (services.messages.size() != 1 ||
                services.messages.first().text != "Out of memory" ||
                form.editorText() != Form1::welcomeText())
                return 3;
            // 3 bytes times 16 Mi lines is 48 Mi characters, which is 96 MiB as a QString, put on
            // the clipboard for the paste.
            QGuiApplication::clipboard()->setText(QString("b;\n").repeated(16 << 20));
            form.mnuEditPaste_Click();
            if (services.messages.size() != 2 || form.editorText() != Form1::welcomeText())
                return 4;
            // The same text dropped on the editor (the way in of the middle
            // button's paste too) is refused alike.
            QPlainTextEdit* editor = form.editor();
            const QPoint at = editor->viewport()->rect().center();
            // The drag enter and the drop are sent in the order a real drag delivers them.
            QDragEnterEvent enter(at, Qt::CopyAction, QGuiApplication::clipboard()->mimeData(),
                                  Qt::LeftButton, {});
            QApplication::sendEvent(editor->viewport(), &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, QGuiApplication::clipboard()->mimeData(),
                            Qt::LeftButton, {});
            QApplication::sendEvent(editor->viewport(), &drop);
            if (services.messages.size() != 3 || form.editorText() != Form1::welcomeText())
                return 5;
            return 0;
        },
        rlim_t{768} << 20, 120);
    QCOMPARE(status, 0);
}

namespace {

/// An engine that would start (any executable does), for a check that never
/// gets that far.
class AnyEngineServices : public FakeServices
{
public:
    // Any program that exists would serve as the engine; /bin/true is enough because the check
    // must stop before starting it.
    QString scriptEngineProgram() override { return QStringLiteral("/bin/true"); }
};

} // namespace

void TestFaults::scriptCheckWithoutItsMemoryIsSkipped()
{
    if (addressSanitizer)
        QSKIP("AddressSanitizer ends the process on a failed allocation instead of returning none");
    // A script of control characters, 20 MB: each is six bytes in the request
    // to the engine.
    const int lines = 20000;
    ProgramFolder folder;
    const QByteArray body =
        "<script>\r\n" + (QByteArray(998, '\x01') + "\r\n").repeated(lines) + "</script>\r\n";
    folder.write("qvtmain.hlp", "H\r\nT\r\n1\r\n" + vantrel::libraryStartMarker.toByteArray() +
                                    "\r\n" + body + vantrel::libraryEndMarker.toByteArray() +
                                    "\r\n");
    folder.write("scriptcheck.cjs", "");
    const int status = inFreshLimitedChild(
        [&] {
            AnyEngineServices services;
            Form1 form(services, folder.path());
            if (!form.Form_Load())
                return 2;
            // The marks object under the editor emits checked when a script check finishes,
            // whether it ran or was skipped.
            auto* marks = form.editor()->findChild<vantrel::ScriptMarks*>();
            QSignalSpy checked(marks, &vantrel::ScriptMarks::checked);
            form.mnuPopupScripts_Click();
            // The snippet must load without messages before memory is taken away.
            if (!services.messages.isEmpty() || !form.editorText().startsWith("<script>"))
                return 3;
            // Other work has taken all but 60 MB by the time the check starts.
            // Hidden meanwhile: Qt paints large areas on helper threads and
            // waits for ever on one that could not start for want of memory.
            form.hide();
            std::optional<Reservation> hog = leaveOnly(std::size_t{60} << 20);
            if (!hog)
                return 4;
            // Up to 60 seconds for the check to report that it is done.
            if (!checked.wait(60000))
                return 5;
            hog.reset(); // the other work is done: the rest of the test has room
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                return 9;
            const QString note = "Scripts not checked: not enough memory";
            // The skipped check is reported through the editor's accessible description.
            if (form.editor()->accessibleDescription() != note)
                return 6;
            // A tool-tip event at the viewport shows the editor's own tip with the note on a line
            // after it.
            QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5),
                           form.editor()->viewport()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(form.editor()->viewport(), &tip);
            if (QToolTip::text() != form.editor()->toolTip() + "\n" + note)
                return 7;
            // The editor lives on with its text.
            if (!form.editorText().startsWith("<script>") ||
                !form.editorText().endsWith("</script>\r\n"))
                return 8;
            return 0;
        },
        rlim_t{768} << 20, 120);
    QCOMPARE(status, 0);
}

void TestFaults::childTakesNoLockHeldHere()
{
    // Another thread holds a lock, as a pool thread holds the event queue's
    // while it posts its result; the child takes that lock. A forked child
    // would wait for it until its alarm.
    static std::mutex lock;
    std::promise<void> release;
    std::thread holder;
    // The holder thread starts only when isFreshChild() is false, so the lock is held in this
    // process while the child runs.
    if (!isFreshChild()) {
        std::promise<void> held;
        holder = std::thread([&held, done = release.get_future()] {
            const std::lock_guard guard(lock);
            held.set_value();
            done.wait();
        });
        // The child starts only once the holder has the lock for certain.
        held.get_future().wait();
    }
    const int status = inFreshLimitedChild(
        [] {
            const std::lock_guard guard(lock);
            return 0;
        },
        rlim_t{512} << 20, 20);
    // The holder is released only after the child has reported, so the lock stayed held for the
    // child's whole run.
    release.set_value();
    holder.join();
    QCOMPARE(status, 0);
}

void TestFaults::messageBoxesShowPlainText()
{
    // Markup stays text; a right-to-left override in the path stays inside it.
    ProgramFolder folder(QString::fromUtf8("<b>tag<i>\u202eevil"));
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    // test.htm as a folder makes Test fail with a message naming the path.
    QVERIFY(QDir().mkdir(folder.file("test.htm")));
    // Real runtime services, so a real QMessageBox appears and its text and format can be read.
    vantrel::QtRuntimeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());

    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    // The timer runs inside the box's event loop, records its text and format, and accepts it so
    // Image3_Click can return.
    QTimer::singleShot(0, &form, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            format = box->textFormat();
            box->accept();
        }
    });
    form.Image3_Click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(format, Qt::PlainText);
    // The path must sit between U+2068 and U+2069, the Unicode first-strong and pop directional
    // isolates, so its override cannot reorder the text after it.
    QVERIFY2(shown.contains(QChar(0x2068) + folder.file("test.htm") + QChar(0x2069) + ": "),
             qPrintable(shown));
}

void TestFaults::singleByteLibraryReachesThePageAsUtf8()
{
    ProgramFolder folder;
    const QByteArray start = vantrel::libraryStartMarker.toByteArray();
    const QByteArray end = vantrel::libraryEndMarker.toByteArray();
    // Slot 1 holds bytes that are not valid UTF-8 and must be read as a single-byte encoding; slot
    // 2 is valid UTF-8.
    folder.write("qvtmain.hlp", "H\r\nT\r\n1\r\n" + start + "\r\ncaf\xe9 \x80 5\r\n" + end +
                                    "\r\nT\r\n2\r\n" + start + "\r\ncaf\xc3\xa9\r\n" + end +
                                    "\r\n");
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
    form.mnuPopupScripts_Click(); // slot 1
    // The editor holds the converted text of slot 1.
    QCOMPARE(form.editorText(), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac 5\r\n"));
    form.Image3_Click();
    // The page is written in UTF-8, with the snippet first and followed by <br>.
    QVERIFY(folder.read("test.htm").startsWith("caf\xc3\xa9 \xe2\x82\xac 5\r\n<br>"));
    form.mnuIconScripts_Click(); // slot 2, in UTF-8 already
    QCOMPARE(form.editorText(), QString::fromUtf8("caf\xc3\xa9\r\n"));
}

void TestFaults::errorsThatEscapeAreReported_data()
{
    // Each row picks what the task throws, 0 for nothing, and the one message expected, empty when
    // none.
    QTest::addColumn<int>("thrown"); // 0: none
    QTest::addColumn<QString>("report");
    QTest::newRow("runs normally") << 0 << QString();
    QTest::newRow("out of memory") << 1 << "Out of memory";
    QTest::newRow("a standard exception") << 2 << "Unexpected error\nbroken";
    QTest::newRow("anything else") << 3 << "Unexpected error";
}

void TestFaults::errorsThatEscapeAreReported()
{
    QFETCH(int, thrown);
    QFETCH(QString, report);

    FakeServices services;
    // runReportingFailures returns the task's own result when nothing escapes. Otherwise it
    // returns 1 and shows one critical message: "Out of memory" for bad_alloc, what() on a line
    // after "Unexpected error" for a standard exception, and "Unexpected error" alone for anything
    // else.
    const int status = vantrel::runReportingFailures(services, [thrown] {
        switch (thrown) {
        case 1:
            throw std::bad_alloc();
        case 2:
            throw std::runtime_error("broken");
        case 3:
            throw 42;
        }
        return 7;
    });
    if (report.isEmpty()) {
        QCOMPARE(status, 7);
        QVERIFY(services.messages.isEmpty());
        return;
    }
    QCOMPARE(status, 1);
    QCOMPARE(services.messages.size(), 1);
    QCOMPARE(services.messages.first().icon, FakeServices::MessageIcon::Critical);
    QCOMPARE(services.messages.first().text, report);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
