// The files Vantrel reads and writes, met as links, devices, pipes, folders and
// files too large for memory. Each case runs in a child process under an
// address-space limit and an alarm, so a hang or a runaway read fails the case
// instead of taking the machine down with it.
#include "core/files/filelocations.h"
#include "core/files/savefile.h"
#include "core/library/helpfile.h"
#include "core/library/library.h"
#include "core/library/librarycheck.h"
#include "core/session/browsersetting.h"
#include "core/text/terminaltext.h"
#include "engines/node/scriptcheck.h"
#include "filesizelimit.h"
#include "limitedchild.h"
#include "ordinaryuser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using vantrel::ErrorKind;

namespace {

constexpr qint64 hugeSize = qint64{16} << 30;

constexpr rlim_t headroom = rlim_t{1} << 30;
constexpr unsigned alarmSeconds = 60;

/// body in a forked child with at most headroom (1 GiB) more address space.
int inChild(const std::function<int()>& body, rlim_t room = headroom)
{
    return inLimitedChild(body, room, alarmSeconds);
}

/// Puts a file of the named kind at path; false if this system cannot make one.
bool make(const QString& kind, const QString& path, const QString& target)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == "absent")
        return true;
    if (kind == "regular file") {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("\"/usr/bin/old\"\r\n") > 0;
    }
    if (kind == "symbolic link to a file") {
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write("victim") > 0 &&
               QFile::link(target, path);
    }
    if (kind == "dangling link")
        return QFile::link(target, path);
    if (kind == "link to /dev/zero")
        return QFile::link("/dev/zero", path);
    if (kind == "link to /dev/urandom")
        return QFile::link("/dev/urandom", path);
    if (kind == "FIFO")
        return mkfifo(name.constData(), 0600) == 0;
    if (kind == "link to a FIFO")
        return mkfifo(QFile::encodeName(target).constData(), 0600) == 0 &&
               QFile::link(target, path);
    if (kind == "character device")
        return mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0; // as /dev/zero
    if (kind == "folder")
        return QDir().mkdir(path);
    if (kind == "sparse 16 GB file") {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(hugeSize);
    }
    if (kind == "sparse file larger than memory") {
        const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
        QFile file(path);
        return memory > 0 && file.open(QIODevice::WriteOnly) && file.resize(2 * memory);
    }
    return false;
}

/// A regular file's bytes; empty for anything else, never waiting on a pipe.
QByteArray contents(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "  child: %s %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT
private slots:
    void readsTakeOnlyRegularFiles_data();
    void readsTakeOnlyRegularFiles();
    void writesReplaceOnlyRegularFiles_data();
    void writesReplaceOnlyRegularFiles();
    void writesKeepTheUsersFile_data();
    void writesKeepTheUsersFile();
    void leftoversOfOurWritesAreRemoved();
    void hostileSurroundings_data();
    void hostileSurroundings();
};

void TestHostileFiles::readsTakeOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error"); // of the library and the help file
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("settingAbsent");

    const int notOpened = int(ErrorKind::OpenFailed);
    const QString notRegular = "not a regular file";
    QTest::newRow("link to /dev/zero") << "link to /dev/zero" << notOpened << notRegular << true;
    QTest::newRow("link to /dev/urandom")
        << "link to /dev/urandom" << notOpened << notRegular << true;
    QTest::newRow("dangling link") << "dangling link" << notOpened << "No such file" << true;
    QTest::newRow("FIFO") << "FIFO" << notOpened << notRegular << true;
    QTest::newRow("link to a FIFO") << "link to a FIFO" << notOpened << notRegular << true;
    QTest::newRow("character device") << "character device" << notOpened << notRegular << true;
    QTest::newRow("folder") << "folder" << notOpened << notRegular << true;
    QTest::newRow("sparse 16 GB file")
        << "sparse 16 GB file" << int(ErrorKind::OutOfMemory) << "too large" << false;
    QTest::newRow("sparse file larger than memory")
        << "sparse file larger than memory" << int(ErrorKind::OutOfMemory) << "too large" << false;
}

void TestHostileFiles::readsTakeOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(QString, cause);
    QFETCH(bool, settingAbsent);

    QTemporaryDir dir;
    const QString path = dir.filePath("file");
    if (!make(kind, path, dir.filePath("target")))
        QSKIP(qPrintable("This system cannot make a " + kind));

    const int status = inChild([&] {
        const vantrel::LibraryParse library = vantrel::loadLibraryFile(path);
        if (!library.error || int(library.error->kind) != error || library.error->path != path ||
            !library.error->cause.contains(cause))
            return fail("library:", library.error ? library.error->report() : "loaded");
        if (!library.error->report().contains(vantrel::errorDescription(ErrorKind(error))))
            return fail("library report:", library.error->report());

        // The check reads the library as the loader does, and says it would not load.
        bool loads = true;
        const QStringList check = vantrel::checkLibraryFile(path, loads);
        const QString expected = path + ": " + vantrel::errorDescription(ErrorKind(error));
        if (loads || check.isEmpty() || !check.first().startsWith(expected) ||
            !check.first().contains(cause))
            return fail("check:", check.join('\n'));

        const vantrel::HelpFile help = vantrel::loadHelpFile(path);
        if (!help.error || int(help.error->kind) != error || help.error->path != path ||
            !help.error->cause.contains(cause))
            return fail("help:", help.error ? help.error->report() : "loaded");

        // The setting file needs only its first field: a bounded prefix is read.
        const std::optional<QString> setting = vantrel::readBrowserSetting(path);
        if (setting.has_value() == settingAbsent)
            return fail("setting:", setting ? setting->left(40) : "absent");
        if (setting && setting->size() > vantrel::settingFileReadLimit)
            return fail("setting longer than the limit");
        return 0;
    });
    QCOMPARE(status, 0);
}

void TestHostileFiles::writesReplaceOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // empty: replaced

    QTest::newRow("absent") << "absent" << QString();
    QTest::newRow("regular file") << "regular file" << QString();
    QTest::newRow("sparse 16 GB file") << "sparse 16 GB file" << QString();
    QTest::newRow("symbolic link") << "symbolic link to a file"
                                   << "is a symbolic link";
    QTest::newRow("dangling link") << "dangling link"
                                   << "is a symbolic link";
    QTest::newRow("link to a FIFO") << "link to a FIFO"
                                    << "is a symbolic link";
    QTest::newRow("FIFO") << "FIFO"
                          << "not a regular file";
    QTest::newRow("character device") << "character device"
                                      << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
}

void TestHostileFiles::writesReplaceOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    const QString path = dir.filePath("test.htm");
    const QString target = dir.filePath("target");
    if (!make(kind, path, target))
        QSKIP(qPrintable("This system cannot make a " + kind));
    const QFileInfo before(path);
    const bool targetExisted = QFileInfo::exists(target);
    const QByteArray targetBefore = contents(target);
    const QStringList entriesBefore =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    const int status = inChild([&] {
        const QString failure = vantrel::replaceFile(path, "the new page");
        const bool expected = refusal.isEmpty() ? failure.isEmpty() : failure.contains(refusal);
        if (!expected)
            return fail("reason:", failure);
        return 0;
    });
    QCOMPARE(status, 0);

    const QFileInfo after(path);
    if (refusal.isEmpty()) {
        QVERIFY(after.isFile() && !after.isSymLink());
        QCOMPARE(contents(path), QByteArray("the new page"));
        if (kind == "regular file")
            QCOMPARE(after.permissions(), before.permissions());
    } else {
        // Nothing changed: the name is what it was, and where a link led is untouched.
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(QFileInfo::exists(target), targetExisted);
        QCOMPARE(contents(target), targetBefore);
    }
    // No temporary file is left behind, whatever happened.
    QStringList entriesAfter =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    if (kind == "absent")
        entriesAfter.removeOne("test.htm");
    QCOMPARE(entriesAfter, entriesBefore);
}

void TestHostileFiles::leftoversOfOurWritesAreRemoved()
{
    QTemporaryDir dir;
    auto put = [&](const QString& name) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left over");
    };
    const QStringList removed = {".test.htm.vantrel-Ab12Cd", ".config.txt.vantrel-zzzzzz",
                                 ".test.htm.vantrel-999999"};
    for (const QString& name : removed)
        put(name);
    // The names an earlier Vantrel used are as likely to be the user's own.
    const QStringList kept = {"test.htm",
                              ".test.htm.vantrel-Ab12C",
                              ".test.htm.vantrel-Ab12Cd7",
                              ".test.htm.vantrel-Ab-2Cd",
                              ".other.htm.vantrel-AAAAAA",
                              "test.htm.vantrel-Ab12Cd",
                              "test.htm.Ab12Cd",
                              "config.txt.backup",
                              "test.htm.202401",
                              "config.txt",
                              "locked"};
    for (const QString& name : kept)
        put(name);
    QVERIFY(QDir(dir.path()).mkdir(".test.htm.vantrel-Folder"));
    QVERIFY(QFile::link(dir.filePath("test.htm"), dir.filePath(".test.htm.vantrel-Linked")));
    QVERIFY(QFile::rename(dir.filePath("locked"), dir.filePath(".test.htm.vantrel-Locked")));
    // A write in progress in another Vantrel holds its file locked.
    const int held = ::open(QFile::encodeName(dir.filePath(".test.htm.vantrel-Locked")).constData(),
                            O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    vantrel::removeSaveLeftovers(dir.path(), {"test.htm", "config.txt"});
    ::close(held);

    const QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDir::Name);
    for (const QString& name : removed)
        QVERIFY2(!left.contains(name), qPrintable(name));
    QStringList stay = kept;
    stay.replace(stay.indexOf("locked"), ".test.htm.vantrel-Locked");
    stay << ".test.htm.vantrel-Folder"
         << ".test.htm.vantrel-Linked";
    for (const QString& name : stay)
        QVERIFY2(left.contains(name), qPrintable(name));
}

namespace {

QByteArray library(const QByteArray& numberLine, int records = 1)
{
    const QByteArray record = "Title\r\n" + numberLine + "\r\n" +
                              vantrel::libraryStartMarker.toByteArray() + "\r\nbody\r\n" +
                              vantrel::libraryEndMarker.toByteArray() + "\r\n";
    return "Header\r\n" + record.repeated(records);
}

bool put(const QByteArray& name, const QByteArray& bytes)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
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

void TestHostileFiles::writesKeepTheUsersFile_data()
{
    // Run as an ordinary user; "root" rows need the test to run as root.
    QTest::addColumn<QString>("owner"); // "user" or "root"
    QTest::addColumn<QString>("group"); // "user" or "root"
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sizeLimit");   // -1: none
    QTest::addColumn<QString>("outcome"); // "replaced", "in place" or "refused"
    QTest::addColumn<QString>("reason");

    const QByteArray page = "<p>the old page, which is longer than the new one</p>\r\n";
    const QByteArray shorter = "<p>new</p>\r\n";
    const QByteArray longer =
        "<p>a new page, longer than the old one was: " + QByteArray(80, 'x') + "</p>\r\n";
    QTest::newRow("own file: replaced")
        << "user"
        << "user" << 0644 << true << page << shorter << -1 << "replaced" << QString();
    QTest::newRow("own write-protected file: refused")
        << "user"
        << "user" << 0444 << true << page << shorter << -1 << "refused"
        << "Permission denied (the file itself may not be written)";
    QTest::newRow("root's file 0644: refused")
        << "root"
        << "root" << 0644 << true << page << shorter << -1 << "refused"
        << "Permission denied";
    QTest::newRow("root's file 0666: rewritten in place")
        << "root"
        << "root" << 0666 << true << page << shorter << -1 << "in place" << QString();
    QTest::newRow("own file of a group not the user's: rewritten in place")
        << "user"
        << "root" << 0664 << true << page << longer << -1 << "in place" << QString();
    QTest::newRow("read-only folder, shorter text: in place")
        << "user"
        << "user" << 0644 << false << page << shorter << -1 << "in place" << QString();
    QTest::newRow("read-only folder, longer text: in place")
        << "user"
        << "user" << 0644 << false << page << longer << -1 << "in place" << QString();
    // A full disk, as the size limit makes it for root too.
    QTest::newRow("read-only folder, disk full inside the old size: old bytes kept")
        << "user"
        << "user" << 0644 << false << page << longer << 20 << "refused"
        << "File too large";
    QTest::newRow("read-only folder, disk full past the old size: old bytes kept")
        << "user"
        << "user" << 0644 << false << page << longer << int(page.size()) + 10 << "refused"
        << "File too large";
    QTest::newRow("read-only folder, write-protected file: refused")
        << "user"
        << "user" << 0444 << false << page << shorter << -1 << "refused"
        << "Permission denied (no new file can be made in the folder";
}

void TestHostileFiles::writesKeepTheUsersFile()
{
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(bool, folderWritable);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, bytes);
    QFETCH(int, sizeLimit);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);
    const bool root = ::geteuid() == 0;
    if (!root && (owner == "root" || group == "root"))
        QSKIP("Only root can give a file to another user or group");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("folder");
    const QString path = folder + "/test.htm";
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(put(QFile::encodeName(path), old));
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    const uid_t user = ordinaryOwner();
    if (root) {
        QCOMPARE(::chown(folderName.constData(), user, ordinaryGroup), 0);
        QCOMPARE(::chown(name.constData(), owner == "user" ? user : 0,
                         group == "user" ? ordinaryGroup : 0),
                 0);
    }
    struct stat before
    {
    };
    QCOMPARE(::lstat(name.constData(), &before), 0);
    QCOMPARE(::chmod(folderName.constData(), folderWritable ? 0755 : 0555), 0);

    const int status = inChild([&] {
        if (!becomeOrdinaryUser())
            return fail("cannot become an ordinary user");
        const FileSizeLimit limit(sizeLimit < 0 ? RLIM_INFINITY : rlim_t(sizeLimit));
        const QString failure = vantrel::replaceFile(path, bytes);
        if (outcome == "refused" ? !failure.contains(reason) : !failure.isEmpty())
            return fail("reason:", failure);
        // A failure names its cause once, with nothing claimed after it.
        if (outcome == "refused" && failure.contains("put back"))
            return fail("old content lost:", failure);
        return 0;
    });
    ::chmod(folderName.constData(), 0755);
    QCOMPARE(status, 0);

    struct stat after
    {
    };
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QCOMPARE(contents(path), outcome == "refused" ? old : bytes);
    // Nobody's file changes hands or rights; only the user's own is replaced.
    QCOMPARE(after.st_ino == before.st_ino, outcome != "replaced");
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"test.htm"});
}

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
    char program[] = "tst_hostilefiles";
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

void TestHostileFiles::hostileSurroundings_data()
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

void TestHostileFiles::hostileSurroundings()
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

QTEST_APPLESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
