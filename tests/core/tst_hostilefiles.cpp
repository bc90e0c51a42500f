// The files Vantrel reads and writes, met as links, devices, pipes, folders and
// files too large for memory, and the user's own file in a folder Vantrel may
// not write (hostilefiles.h runs each case in a limited child).
#include "core/files/savefile.h"
#include "core/library/helpfile.h"
#include "core/library/library.h"
#include "core/library/librarycheck.h"
#include "core/session/browsersetting.h"
#include "filesizelimit.h"
#include "hostilefiles.h"
#include "ordinaryuser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using vantrel::ErrorKind;

namespace {

// 16 shifted left by 30 is 16 × 2^30 = 17,179,869,184 bytes; resize grows the file to this length
// without writing its data.
constexpr qint64 hugeSize = qint64{16} << 30;

/// Puts a file of the named kind at path; false if this system cannot make one.
bool make(const QString& kind, const QString& path, const QString& target)
{
    // Encoded once for mkfifo and mknod, which take the path as local bytes rather than a QString.
    const QByteArray name = QFile::encodeName(path);
    // Makes nothing and reports success, so the write cases can start from no file at the path.
    if (kind == "absent")
        return true;
    if (kind == "regular file") {
        QFile file(path);
        // Success needs both an open and a write of at least one byte; a regular file of real
        // content is the control case.
        return file.open(QIODevice::WriteOnly) && file.write("\"/usr/bin/old\"\r\n") > 0;
    }
    // The target holds "victim" so a later comparison shows whether anything wrote through the
    // link.
    if (kind == "symbolic link to a file") {
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write("victim") > 0 &&
               QFile::link(target, path);
    }
    // The target is never created, so the link leads nowhere.
    if (kind == "dangling link")
        return QFile::link(target, path);
    if (kind == "link to /dev/zero")
        return QFile::link("/dev/zero", path);
    if (kind == "link to /dev/urandom")
        return QFile::link("/dev/urandom", path);
    // mkfifo returns 0 only when it made the pipe; an existing path or a refused call gives false
    // and the row is skipped.
    if (kind == "FIFO")
        return mkfifo(name.constData(), 0600) == 0;
    if (kind == "link to a FIFO")
        return mkfifo(QFile::encodeName(target).constData(), 0600) == 0 &&
               QFile::link(target, path);
    // Making a device node usually needs privilege; where mknod fails the row is skipped, not
    // failed.
    if (kind == "character device")
        return mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0; // as /dev/zero
    if (kind == "folder")
        return QDir().mkdir(path);
    if (kind == "sparse 16 GB file") {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(hugeSize);
    }
    if (kind == "sparse file larger than memory") {
        // Physical pages times page size; for example 4,194,304 pages of 4096 bytes give 16 GiB,
        // and the file below is resized to 32 GiB.
        const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
        QFile file(path);
        // The memory > 0 test keeps a failing sysconf from producing a file of no or negative
        // size.
        return memory > 0 && file.open(QIODevice::WriteOnly) && file.resize(2 * memory);
    }
    // An unknown kind returns false, so a misspelt row is skipped rather than run.
    return false;
}

} // namespace

// Parameterised Qt tests that put hostile files where Vantrel reads or writes, then run the reader
// or writer in a child and check its result and what is left on disk.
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
};

void TestHostileFiles::readsTakeOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    // One error kind is expected from both the library loader and the help-file loader.
    QTest::addColumn<int>("error"); // of the library and the help file
    QTest::addColumn<QString>("cause");
    // True where readBrowserSetting must return no value for the row's file.
    QTest::addColumn<bool>("settingAbsent");

    // Every row except the two sparse files expects an open failure.
    const int notOpened = int(ErrorKind::OpenFailed);
    const QString notRegular = "not a regular file";
    QTest::newRow("link to /dev/zero") << "link to /dev/zero" << notOpened << notRegular << true;
    QTest::newRow("link to /dev/urandom")
        << "link to /dev/urandom" << notOpened << notRegular << true;
    // Following the dangling link finds nothing, so the cause is the missing file rather than its
    // type.
    QTest::newRow("dangling link") << "dangling link" << notOpened << "No such file" << true;
    QTest::newRow("FIFO") << "FIFO" << notOpened << notRegular << true;
    QTest::newRow("link to a FIFO") << "link to a FIFO" << notOpened << notRegular << true;
    QTest::newRow("character device") << "character device" << notOpened << notRegular << true;
    QTest::newRow("folder") << "folder" << notOpened << notRegular << true;
    // A sparse file is regular, so the loaders open it and refuse it for size; the setting reader
    // still returns a value because it reads only a bounded prefix.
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
    // The link target lives beside the path in the same temporary folder, which is removed with
    // dir.
    if (!make(kind, path, dir.filePath("target")))
        QSKIP(qPrintable("This system cannot make a " + kind));

    // The lambda returns 0 where all holds and fail(...) otherwise; the status it yields is
    // compared with 0 below.
    const int status = inChild([&] {
        const vantrel::LibraryParse library = vantrel::loadLibraryFile(path);
        // All four must hold: an error exists, it is of the row's kind, it names the path, and its
        // cause holds the expected text.
        if (!library.error || int(library.error->kind) != error || library.error->path != path ||
            !library.error->cause.contains(cause))
            return fail("library:", library.error ? library.error->report() : "loaded");
        if (!library.error->report().contains(vantrel::errorDescription(ErrorKind(error))))
            return fail("library report:", library.error->report());

        // The check reads the library as the loader does, and says it would not load.
        bool loads = true;
        // loads starts true so a check that never clears it is caught.
        const QStringList check = vantrel::checkLibraryFile(path, loads);
        // The first line of the check must begin with the path, a colon and the description of the
        // row's error kind.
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
        // Comparing has_value with settingAbsent fails both where a value was expected but none
        // came and the reverse.
        if (setting.has_value() == settingAbsent)
            return fail("setting:", setting ? setting->left(40) : "absent");
        // However large the file, the returned text may not exceed the read limit.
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
    // Link rows are refused whether the link leads to a file, to nothing or to a FIFO.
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
    // Taken in the parent before the child runs, so the refusal branch can compare against the
    // original name.
    const QFileInfo before(path);
    const bool targetExisted = QFileInfo::exists(target);
    // Records the target's bytes even where it does not exist, for comparison after the write.
    const QByteArray targetBefore = contents(target);
    // System and Hidden make FIFOs, devices, dangling links and dot-named temporaries appear in
    // the list.
    const QStringList entriesBefore =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    const int status = inChild([&] {
        const QString failure = vantrel::replaceFile(path, "the new page");
        // An empty refusal means success, shown by an empty failure string; otherwise the failure
        // must contain the refusal text.
        const bool expected = refusal.isEmpty() ? failure.isEmpty() : failure.contains(refusal);
        if (!expected)
            return fail("reason:", failure);
        return 0;
    });
    QCOMPARE(status, 0);

    const QFileInfo after(path);
    if (refusal.isEmpty()) {
        // The replaced name must be a regular file, never a link left in place.
        QVERIFY(after.isFile() && !after.isSymLink());
        QCOMPARE(contents(path), QByteArray("the new page"));
        // Only the pre-existing regular file row compares permissions.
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
    // The absent row gains test.htm; removing it lets the lists compare equal if nothing else
    // appeared.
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
    // Each name is a dot, a name from the list given below, ".vantrel-" and exactly six letters or
    // digits.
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
    // Each kept name breaks one part of that pattern: five or seven characters, a hyphen, a name
    // not in the list, no leading dot, or another suffix.
    for (const QString& name : kept)
        put(name);
    // A folder and a link with matching names must survive the sweep too.
    QVERIFY(QDir(dir.path()).mkdir(".test.htm.vantrel-Folder"));
    QVERIFY(QFile::link(dir.filePath("test.htm"), dir.filePath(".test.htm.vantrel-Linked")));
    QVERIFY(QFile::rename(dir.filePath("locked"), dir.filePath(".test.htm.vantrel-Locked")));
    // A write in progress in another Vantrel holds its file locked.
    const int held = ::open(QFile::encodeName(dir.filePath(".test.htm.vantrel-Locked")).constData(),
                            O_RDONLY | O_CLOEXEC);
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    QVERIFY(held >= 0);
    // The exclusive lock is held, without blocking, until the descriptor is closed after the
    // sweep.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    // Only leftovers of these two names may be removed.
    vantrel::removeSaveLeftovers(dir.path(), {"test.htm", "config.txt"});
    ::close(held);

    const QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDir::Name);
    for (const QString& name : removed)
        QVERIFY2(!left.contains(name), qPrintable(name));
    QStringList stay = kept;
    // The locked file was renamed, so its new name replaces "locked" in the list expected to
    // remain.
    stay.replace(stay.indexOf("locked"), ".test.htm.vantrel-Locked");
    stay << ".test.htm.vantrel-Folder"
         << ".test.htm.vantrel-Linked";
    for (const QString& name : stay)
        QVERIFY2(left.contains(name), qPrintable(name));
}

void TestHostileFiles::writesKeepTheUsersFile_data()
{
    // Run as an ordinary user; "root" rows need the test to run as root.
    QTest::addColumn<QString>("owner"); // "user" or "root"
    QTest::addColumn<QString>("group"); // "user" or "root"
    // The octal mode given to the page with chmod.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("bytes");
    // Bytes the child may write to a file, set through FileSizeLimit in the child.
    QTest::addColumn<int>("sizeLimit");   // -1: none
    QTest::addColumn<QString>("outcome"); // "replaced", "in place" or "refused"
    QTest::addColumn<QString>("reason");

    // page is 55 bytes, shorter 12 and longer 130, so "longer" rows must grow the file past its
    // old size.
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
    // The effective user decides whether rows that hand the file to root can be set up.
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
    // The temporary folder is opened to 0755 so the ordinary user can pass through it.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    const uid_t user = ordinaryOwner();
    if (root) {
        // As root, the folder goes to the ordinary user, so its writability for that user follows
        // the row's mode alone.
        QCOMPARE(::chown(folderName.constData(), user, ordinaryGroup), 0);
        QCOMPARE(::chown(name.constData(), owner == "user" ? user : 0,
                         group == "user" ? ordinaryGroup : 0),
                 0);
    }
    // lstat does not follow links, so the page itself is recorded.
    struct stat before
    {
    };
    QCOMPARE(::lstat(name.constData(), &before), 0);
    // The folder's mode is set last, after the stat; 0555 denies new entries in it.
    QCOMPARE(::chmod(folderName.constData(), folderWritable ? 0755 : 0555), 0);

    const int status = inChild([&] {
        // Dropping to the ordinary user comes first, so every later step runs with that user's
        // rights.
        if (!becomeOrdinaryUser())
            return fail("cannot become an ordinary user");
        // RLIM_INFINITY stands for no limit where the row gives -1; the limit holds until the
        // lambda returns.
        const FileSizeLimit limit(sizeLimit < 0 ? RLIM_INFINITY : rlim_t(sizeLimit));
        const QString failure = vantrel::replaceFile(path, bytes);
        // A refusal must contain its reason; every other outcome must give an empty failure
        // string.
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
    // A refused write leaves the old bytes; both other outcomes leave the new ones.
    QCOMPARE(contents(path), outcome == "refused" ? old : bytes);
    // Nobody's file changes hands or rights; only the user's own is replaced.
    QCOMPARE(after.st_ino == before.st_ino, outcome != "replaced");
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    // No temporary file is left in the folder after any outcome.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"test.htm"});
}

// No QCoreApplication is made for these tests.
QTEST_APPLESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
