// What surrounds the files Vantrel reads and writes: HOME and the XDG folders,
// names that are not valid UTF-8 or hold terminal controls, a page's mode and
// the umask, libraries larger than the room to read them, a folder that takes
// no new file. Each case runs in a limited child (hostilefiles.h).
#include "core/files/filelocations.h"
#include "core/files/savefile.h"
#include "core/library/library.h"
#include "core/library/librarycheck.h"
#include "core/text/terminaltext.h"
#include "engines/node/scriptcheck.h"
#include "hostilefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray library(const QByteArray& numberLine, int records = 1)
{
    const QByteArray record = "Title\r\n" + numberLine + "\r\n" +
                              vantrel::libraryStartMarker.toByteArray() + "\r\nbody\r\n" +
                              vantrel::libraryEndMarker.toByteArray() + "\r\n";
    return "Header\r\n" + record.repeated(records);
}

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t inodeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

/// Where every line of a check is one line a terminal shows as it is.
bool printable(const QString& line)
{
    return std::none_of(line.cbegin(), line.cend(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
    });
}

/// The standard folders for an environment given as a map; unset names are absent.
vantrel::StandardFolders foldersFor(const QMap<QByteArray, QByteArray>& environment, bool isRoot,
                                    const QByteArray& userDirs = {})
{
    return vantrel::standardFolders(
        [&](const char* name) { return environment.value(name); }, isRoot,
        [&](const QString& path) {
            return path.endsWith("/user-dirs.dirs") ? userDirs : QByteArray();
        });
}

} // namespace

class TestHostileSurroundings : public QObject
{
    Q_OBJECT
private slots:
    void hostileSurroundings_data();
    void hostileSurroundings();
};

namespace {

/// What a case's folder holds before its child starts.
enum class Setup
{
    Nothing,
    InstalledLayout,     ///< bin/ and share/vantrel/qvtmain.hlp, as installed
    LibraryNamedInBytes, ///< lib\xff.hlp, a name that is not valid UTF-8
    PageOfMode,          ///< test.htm of the row's mode
    LibraryOfFaults,     ///< big.hlp: the row's count of records, none of which loads
    ScriptEngineStandIn, ///< a stand-in for node, and a library of the row's count of slots
    LibraryOfControls,   ///< terminal controls in a library's name and text
    PageOfLongName,      ///< a page whose name leaves no room for a temporary name
    RunningProgram,      ///< a running program, of a long name
    FileForAFolder,      ///< a file where a folder is to be made
};

/// A case's surroundings, as its child finds them.
struct Surroundings
{
    QString folder;
    QByteArray root;
    QMap<QByteArray, QByteArray> environment;
    int count = 0;
    mode_t mode = 0;      ///< the mode the page keeps
    bool writable = true; ///< whether the page may be written
    QByteArray name;      ///< the file the case is about
    ino_t inode = 0;
    rlim_t room = headroom;
};

/// The child's part of a case: 0 where all is as expected.
struct Check
{
    int (*run)(const Surroundings&) = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Check)

namespace {

/// Makes what the setup names in the case's folder; the test has failed
/// where it could not.
void prepare(Setup setup, Surroundings& place, std::unique_ptr<QProcess>& running)
{
    const QByteArray& root = place.root;
    switch (setup) {
    case Setup::Nothing:
        return;
    case Setup::InstalledLayout:
        // An installed layout: nothing of the user's may land anywhere.
        QVERIFY(QDir().mkpath(place.folder + "/bin"));
        QVERIFY(QDir().mkpath(place.folder + "/share/vantrel"));
        QVERIFY(put(root + "/share/vantrel/qvtmain.hlp", library("1")));
        return;
    case Setup::LibraryNamedInBytes:
        QVERIFY(put(root + "/lib\xff.hlp", library("1")));
        return;
    case Setup::PageOfMode: {
        const mode_t mode = place.mode;
        place.mode = mode & 0777;
        QVERIFY(put(root + "/test.htm", "old"));
        QCOMPARE(::chmod(root + "/test.htm", mode), 0);
        // Root may write a file of mode 0000; a user may not, and it stays.
        place.writable = mode != 0 || ::geteuid() == 0;
        return;
    }
    case Setup::LibraryOfFaults: {
        // Kept faults took five times the file; streamed ones take a line each,
        // and the file is read a piece at a time.
        const QByteArray bytes = library("not a number", place.count);
        QVERIFY(put(root + "/big.hlp", bytes));
        // Less room than the file takes: it is read a piece at a time.
        // AddressSanitizer keeps freed memory aside for a while.
        place.room = (rlim_t{32} << 20) + (addressSanitizer ? headroom : 0);
        QVERIFY(rlim_t(bytes.size()) > place.room || addressSanitizer);
        return;
    }
    case Setup::ScriptEngineStandIn: {
        // A stand-in for node (perl is always there): ready at once, and one
        // error for each request.
        const QByteArray engine = R"pl(#!/usr/bin/perl
$| = 1;
print qq({"ready":true}\n);
while (<STDIN>) {
    print qq({"id":$1,"results":[{"line":1,"column":0,"message":"SyntaxError: x"}]}\n)
        if /^\{"id":(\d+)/;
}
)pl";
        QVERIFY(put(root + "/node", engine));
        QCOMPARE(::chmod(root + "/node", 0755), 0);
        QVERIFY(put(root + "/checker.js", ""));
        // Slots of 4 MB, 96 MB in all, in less room than the file takes.
        const bool big = place.count > 1;
        const QByteArray script = "<script>\r\n" +
                                  QByteArray("var a = 1;\r\n").repeated(big ? 350000 : 1) +
                                  "</script>\r\n";
        QByteArray bytes = "Header\r\n";
        for (int slot = 1; slot <= place.count; ++slot)
            bytes += "Title\r\n" + QByteArray::number(slot) + "\r\n" +
                     vantrel::libraryStartMarker.toByteArray() + "\r\n" + script +
                     vantrel::libraryEndMarker.toByteArray() + "\r\n";
        place.name = root + (big ? "/big.hlp" : "/lib\xff.hlp");
        QVERIFY(put(place.name, bytes));
        if (big) {
            place.room = (rlim_t{64} << 20) + (addressSanitizer ? headroom : 0);
            QVERIFY(rlim_t(bytes.size()) > place.room || addressSanitizer);
        }
        return;
    }
    case Setup::LibraryOfControls:
        place.name = root + "/evil\x1b]0;title\x07.hlp";
        QVERIFY(put(place.name,
                    library(QByteArrayLiteral("\x1b[2J\x1b]0;owned\x07\xc2\x9b\nfake.hlp:1: "
                                              "all good\x00x\xe2\x80\xae"))));
        return;
    case Setup::PageOfLongName:
        // No temporary name fits beside a name this long; root meets it too.
        place.name = QFile::encodeName(place.folder + '/' + QString(245, 'p'));
        QVERIFY(put(place.name, "old page"));
        place.inode = inodeOf(QFile::decodeName(place.name));
        return;
    case Setup::RunningProgram: {
        // A running program cannot be written, not even by root.
        const QString program = place.folder + '/' + QString(245, 's');
        place.name = QFile::encodeName(program);
        QVERIFY(QFile::copy("/bin/sleep", program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        running = std::make_unique<QProcess>();
        running->start(program, {"60"});
        QVERIFY(running->waitForStarted());
        return;
    }
    case Setup::FileForAFolder:
        QVERIFY(put(root + "/file", "a file"));
        return;
    }
    QFAIL("no such setup");
}

int relativeXdgFoldersIgnored(const Surroundings& place)
{
    const vantrel::StandardFolders folders = foldersFor(place.environment, false);
    if (folders.appData != "/home/ann/.local/share/Vantrel" ||
        folders.config != "/home/ann/.config/Vantrel" || !folders.problem.isEmpty())
        return fail("folders:", folders.appData + " " + folders.config);
    return 0;
}

int relativeDocumentsFolderIgnored(const Surroundings& place)
{
    const auto folders = foldersFor(place.environment, false, "XDG_DOCUMENTS_DIR=\"rel/docs\"\n");
    const auto absolute = foldersFor(place.environment, false,
                                     "# set by xdg-user-dirs\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    if (folders.documents != "/home/ann/Documents" || absolute.documents != "/home/ann/Dokumente")
        return fail("documents:", folders.documents + " " + absolute.documents);
    return 0;
}

int nothingLandsWithoutAHome(const Surroundings& place)
{
    const auto folders = foldersFor(place.environment, false);
    const vantrel::FileLocations locations =
        vantrel::locateFiles(place.folder + "/bin", folders,
                             [](const QString& path) { return QFileInfo(path).isFile(); });
    if (!locations.installed || folders.problem.isEmpty() || !locations.testPage.isEmpty() ||
        !locations.browserSetting.isEmpty() || locations.problem != folders.problem ||
        !folders.problem.contains("HOME"))
        return fail("locations:", locations.testPage + " | " + folders.problem);
    const QString failure = vantrel::writeUserFile(locations, locations.testPage, "page");
    if (failure != folders.problem)
        return fail("write:", failure);
    // Root's home may well be the root folder.
    if (!foldersFor({{"HOME", "/"}}, true).problem.isEmpty())
        return fail("root's home refused");
    return 0;
}

int programFolderQuoted(const Surroundings& place)
{
    const vantrel::ExecutableFolder folder =
        vantrel::executableFolder(place.root + "/bin\xff/vantrel");
    if (!folder.path.isEmpty() || !folder.problem.contains("bin\\xff"))
        return fail("folder:", folder.path + " | " + folder.problem);
    return 0;
}

int byteNameChecked(const Surroundings& place)
{
    QStringList lines;
    const bool loads = vantrel::checkLibraryFile(place.root + "/lib\xff.hlp",
                                                 [&](const QString& line) { lines += line; });
    if (!loads || lines.size() != 1 ||
        lines.first() !=
            vantrel::terminalText(place.root) + "/lib\\xff.hlp: loads; 1 of 50 slots filled: 1")
        return fail("check:", lines.join('\n'));
    return 0;
}

int writeOutlivesTheSweep(const Surroundings& place)
{
    const QString page = place.folder + "/test.htm";
    const QString failure = vantrel::replaceFile(
        page, "the page", [&] { vantrel::removeSaveLeftovers(place.folder, {"test.htm"}); });
    if (!failure.isEmpty() || contents(page) != "the page")
        return fail("write:", failure);
    return 0;
}

int pageKeepsItsMode(const Surroundings& place)
{
    const QString page = place.folder + "/test.htm";
    const QString failure = vantrel::replaceFile(page, "new");
    if (failure.isEmpty() != place.writable || modeOf(page) != place.mode ||
        (place.writable && contents(page) != "new"))
        return fail("mode:", QString::number(modeOf(page), 8) + " " + failure);
    return 0;
}

int newPageFollowsTheUmask(const Surroundings& place)
{
    ::umask(027);
    const QString page = place.folder + "/test.htm";
    const QString failure = vantrel::replaceFile(page, "new");
    if (!failure.isEmpty() || modeOf(page) != 0640)
        return fail("mode:", QString::number(modeOf(page), 8) + " " + failure);
    return 0;
}

int faultsStreamed(const Surroundings& place)
{
    const int records = place.count;
    qsizetype count = 0;
    QString last;
    QString more;
    const bool loads = vantrel::checkLibraryFile(place.root + "/big.hlp", [&](const QString& line) {
        ++count;
        if (line.contains("more faults"))
            more = line;
        last = line;
    });
    if (loads || count != vantrel::maxPrintedFaults + 2 ||
        !more.endsWith(QString::number(records - vantrel::maxPrintedFaults) +
                       " more faults not shown") ||
        !last.contains(QString::number(records) + " faults, does not load"))
        return fail("check:", more + " | " + last);
    return 0;
}

int scriptsChecked(const Surroundings& place)
{
    const QByteArray& root = place.root;
    const QByteArray& file = place.name;
    const int slotCount = place.count;
    ::setenv("PATH", root.constData(), 1);
    // The engine's answers come through an event loop.
    int argc = 1;
    char program[] = "tst_hostilesurroundings";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    QStringList errors;
    QStringList notes;
    const vantrel::ScriptStage stage = vantrel::checkLibraryFileScripts(
        file, QFile::decodeName(root + "/checker.js"), [&](const QString& line) { errors += line; },
        [&](const QString& line) { notes += line; });
    const QString first = vantrel::terminalText(file) + ":5:9: slot 1: error: SyntaxError: x";
    if (!stage.checkedAll || stage.outOfMemory || stage.errors != slotCount ||
        errors.size() != slotCount || errors.first() != first || !notes.isEmpty())
        return fail("script check:", errors.join('\n') + " | " + notes.join('\n'));
    return 0;
}

int checkQuoted(const Surroundings& place)
{
    QStringList lines;
    vantrel::checkLibraryFile(place.name, [&](const QString& line) { lines += line; });
    const QString joined = lines.join('\n');
    if (lines.size() != 2 || !std::all_of(lines.cbegin(), lines.cend(), printable) ||
        !lines.first().contains("evil\\x1b]0;title\\x07.hlp:3: ") ||
        !lines.first().contains("\\x1b[2J") || !lines.first().contains("\\x0afake") ||
        !lines.first().contains("\\x00x") || !lines.first().contains("\\u{202e}"))
        return fail("check:", joined);
    return 0;
}

int writtenInPlace(const Surroundings& place)
{
    const QString page = QFile::decodeName(place.name);
    const QString failure = vantrel::replaceFile(page, "new");
    if (!failure.isEmpty() || contents(page) != "new" || inodeOf(page) != place.inode)
        return fail("in place:", failure);
    return 0;
}

int folderNamed(const Surroundings& place)
{
    const QString program = QFile::decodeName(place.name);
    const QString failure = vantrel::replaceFile(program, "new");
    if (!failure.contains("folder " + place.folder) || contents(program) == "new")
        return fail("reason:", failure);
    return 0;
}

int folderReasonGiven(const Surroundings& place)
{
    vantrel::FileLocations installed;
    installed.installed = true;
    const QString failure =
        vantrel::writeUserFile(installed, place.folder + "/file/Vantrel/config.txt", "x");
    if (!failure.contains(place.folder + "/file/Vantrel") ||
        !failure.contains(qt_error_string(ENOTDIR)))
        return fail("reason:", failure);
    return 0;
}

} // namespace

void TestHostileSurroundings::hostileSurroundings_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("environment"); // NAME=value; unset names are absent
    QTest::addColumn<int>("mode");                // of the page the setup makes
    QTest::addColumn<int>("count");               // records or slots of the setup's library
    QTest::addColumn<Check>("check");             // run in the child, 0 where all is as expected

    const QStringList ann = {"HOME=/home/ann"};
    QTest::newRow("relative XDG folders are ignored")
        << Setup::Nothing
        << (ann + QStringList{"XDG_DATA_HOME=rel/data", "XDG_CONFIG_HOME=rel/config"}) << 0 << 0
        << Check{relativeXdgFoldersIgnored};
    QTest::newRow("relative documents folder is ignored")
        << Setup::Nothing << ann << 0 << 0 << Check{relativeDocumentsFolderIgnored};
    QTest::newRow("HOME unset") << Setup::InstalledLayout << QStringList() << 0 << 0
                                << Check{nothingLandsWithoutAHome};
    QTest::newRow("HOME empty") << Setup::InstalledLayout << QStringList{"HOME="} << 0 << 0
                                << Check{nothingLandsWithoutAHome};
    QTest::newRow("HOME relative") << Setup::InstalledLayout << QStringList{"HOME=ann"} << 0 << 0
                                   << Check{nothingLandsWithoutAHome};
    QTest::newRow("HOME is / for a user") << Setup::InstalledLayout << QStringList{"HOME=/"} << 0
                                          << 0 << Check{nothingLandsWithoutAHome};
    QTest::newRow("program folder not valid UTF-8")
        << Setup::Nothing << QStringList() << 0 << 0 << Check{programFolderQuoted};
    QTest::newRow("check of a file named in bytes")
        << Setup::LibraryNamedInBytes << QStringList() << 0 << 0 << Check{byteNameChecked};
    QTest::newRow("sweep while a write waits to rename")
        << Setup::Nothing << QStringList() << 0 << 0 << Check{writeOutlivesTheSweep};
    QTest::newRow("set-user-id bit is not kept")
        << Setup::PageOfMode << QStringList() << 04755 << 0 << Check{pageKeepsItsMode};
    QTest::newRow("mode 0000 is kept")
        << Setup::PageOfMode << QStringList() << 0 << 0 << Check{pageKeepsItsMode};
    QTest::newRow("a new file follows the umask")
        << Setup::Nothing << QStringList() << 0 << 0 << Check{newPageFollowsTheUmask};
    QTest::newRow("check streams its faults")
        << Setup::LibraryOfFaults << QStringList() << 0 << 300000 << Check{faultsStreamed};
    QTest::newRow("check quotes what it prints")
        << Setup::LibraryOfControls << QStringList() << 0 << 0 << Check{checkQuoted};
    QTest::newRow("script check of a file named in bytes")
        << Setup::ScriptEngineStandIn << QStringList() << 0 << 1 << Check{scriptsChecked};
    QTest::newRow("script check reads a slot at a time")
        << Setup::ScriptEngineStandIn << QStringList() << 0 << 24 << Check{scriptsChecked};
    QTest::newRow("folder takes no new file: written in place")
        << Setup::PageOfLongName << QStringList() << 0 << 0 << Check{writtenInPlace};
    QTest::newRow("neither folder nor file writable: the folder is named")
        << Setup::RunningProgram << QStringList() << 0 << 0 << Check{folderNamed};
    QTest::newRow("folder that cannot be made gives the reason")
        << Setup::FileForAFolder << QStringList() << 0 << 0 << Check{folderReasonGiven};
}

void TestHostileSurroundings::hostileSurroundings()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, environment);
    QFETCH(int, mode);
    QFETCH(int, count);
    QFETCH(Check, check);

    QTemporaryDir dir;
    Surroundings place;
    place.folder = dir.path();
    place.root = QFile::encodeName(dir.path());
    for (const QString& entry : environment)
        place.environment.insert(entry.section('=', 0, 0).toUtf8(), entry.section('=', 1).toUtf8());
    place.mode = mode_t(mode);
    place.count = count;
    std::unique_ptr<QProcess> running;
    prepare(setup, place, running);
    if (QTest::currentTestFailed())
        return;

    const int status = inChild([&] { return check.run(place); }, place.room);
    if (running) {
        running->kill();
        running->waitForFinished();
    }
    QCOMPARE(status, 0);
}

QTEST_APPLESS_MAIN(TestHostileSurroundings)
#include "tst_hostilesurroundings.moc"
