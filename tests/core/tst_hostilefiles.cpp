// The files Vantrel reads and writes, met as links, devices, pipes, folders and
// files too large for memory. Each case runs in a child process under an
// address-space limit and an alarm, so a hang or a runaway read fails the case
// instead of taking the machine down with it.
#include "browsersetting.h"
#include "helpfile.h"
#include "library.h"
#include "librarycheck.h"
#include "savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

/// The exit status of body run in a forked child with at most 1 GiB more
/// address space than it starts with; a signal shows as 128 + its number.
int inChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        const rlimit limit{now + headroom, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        alarm(alarmSeconds);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    void leftoversOfOurWritesAreRemoved();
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
    const QStringList removed = {"test.htm.Ab12Cd", "config.txt.zzzzzz", "test.htm.999999"};
    for (const QString& name : removed)
        put(name);
    const QStringList kept = {"test.htm",        "test.htm.Ab12C",   "test.htm.Ab12Cd7",
                              "test.htm.Ab-2Cd", "other.htm.AAAAAA", "test.htmXAb12Cd",
                              "config.txt",      "test.htm.locked"};
    for (const QString& name : kept)
        put(name);
    QVERIFY(QDir(dir.path()).mkdir("test.htm.Folder"));
    QVERIFY(QFile::link(dir.filePath("test.htm"), dir.filePath("test.htm.Linked")));
    QVERIFY(QFile::rename(dir.filePath("test.htm.locked"), dir.filePath("test.htm.Locked")));
    // A write in progress in another Vantrel holds its file locked.
    const int held = ::open(QFile::encodeName(dir.filePath("test.htm.Locked")).constData(),
                            O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    vantrel::removeSaveLeftovers(dir.path(), {"test.htm", "config.txt"});
    ::close(held);

    const QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : removed)
        QVERIFY2(!left.contains(name), qPrintable(name));
    for (const QString& name :
         QStringList{"test.htm", "test.htm.Ab12C", "test.htm.Ab12Cd7", "test.htm.Ab-2Cd",
                     "other.htm.AAAAAA", "test.htmXAb12Cd", "config.txt", "test.htm.Folder",
                     "test.htm.Linked", "test.htm.Locked"})
        QVERIFY2(left.contains(name), qPrintable(name));
}

QTEST_APPLESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
