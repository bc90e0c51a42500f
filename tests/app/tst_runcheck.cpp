/*
 * Tests the program's page-running check by starting the built program as a child process and
 * comparing the finding lines on its standard output, the notes on its standard error and its exit
 * status. run() and runNamed() start the child with a controlled environment, and each test passes
 * its own temporary folder as TMPDIR. descendantsOf() and isGone() read /proc so the kill and
 * signal tests can confirm that every engine process ends with the program. cleanup() runs after
 * each test function and requires that temporary folder to be empty, so every test must leave
 * nothing behind in it.
 */
#include "engines/chromium/pageprofile.h"
#include "engines/firefox/firefoxprofile.h"
#include "missinghelper.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

namespace {

// The outcome of one child run; a default Run (status -1, no lines) is what callers see when the
// child did not start, timed out or could not be read.
struct Run
{
    // The exit code on a normal exit; -1 after a crash or signal, a timeout, or a failed start.
    int status = -1;
    // Only the finding lines; run() keeps lines with ": error: " or ": warning: ", runNamed()
    // keeps lines with ": slot ".
    QStringList out;
    QString err;
};

/// Runs the built program's check with its own temporary folder, so the
/// folders it leaves, if any, are counted here alone.
Run run(const QStringList& arguments, const QString& temporary, const QString& engine = {},
        bool hideEngine = false, bool hideFirefox = false,
        const std::function<void()>& inChild = {})
{
    // A local QProcess, so each call starts with fresh process state.
    QProcess process;
    // The modifier runs in the child between fork and exec, so whatever it sets up, such as a
    // seccomp filter, applies to the program and everything it starts.
    if (inChild)
        process.setChildProcessModifier(inChild);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a display variable the child cannot reach a graphical session.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    // Cleared first so a value from the test's own environment never leaks in; it is set again
    // only when asked.
    env.remove(QStringLiteral("VANTREL_CHROMIUM"));
    // With hideEngine and an empty engine the variable is present but empty, which the tests use
    // to stand for "no Chromium"; a non-empty engine names a program to use instead.
    if (hideEngine || !engine.isEmpty())
        env.insert(QStringLiteral("VANTREL_CHROMIUM"), engine);
    env.remove(QStringLiteral("VANTREL_FIREFOX"));
    // Firefox is hidden the same way, with an empty value; otherwise the variable is left out.
    if (hideFirefox)
        env.insert(QStringLiteral("VANTREL_FIREFOX"), QString());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VANTREL_PROGRAM), arguments);
    Run result;
    // Five minutes (300000 ms); on a timeout the default result goes back with status -1 and no
    // output read.
    if (!process.waitForFinished(300000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The format check's summary aside, the findings of the slots and pages.
    result.out = QString::fromUtf8(process.readAllStandardOutput())
                     .split('\n', Qt::SkipEmptyParts)
                     .filter(QRegularExpression(QStringLiteral(": (error|warning): ")));
    // Kept whole, so tests can compare it exactly or search it for notes.
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

/// As run, for a library named by bytes that need not be UTF-8, which an
/// argument list of text cannot carry; the output goes through files in outputs.
Run runNamed(const QByteArray& library, const QString& temporary, const QString& outputs)
{
    // Built by hand from environ because posix_spawn takes a raw envp array. Each entry is kept
    // unless its key is one of the four overridden here; VANTREL_FIREFOX passes through unchanged.
    QList<QByteArray> environment;
    for (char** each = environ; *each; ++each) {
        const QByteArray entry(*each);
        // The key includes the '='. An entry with no '=' gets an empty key and is kept.
        const QByteArray key = entry.left(entry.indexOf('=') + 1);
        if (key != "DISPLAY=" && key != "WAYLAND_DISPLAY=" && key != "TMPDIR=" &&
            key != "VANTREL_CHROMIUM=")
            environment += entry;
    }
    // Encoded with the local 8-bit file name encoding, as the child will decode it.
    environment += "TMPDIR=" + QFile::encodeName(temporary);
    // The pointers point into the QByteArrays of environment, so that list must stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Writable copies, because argv wants char* and the macros and literals are constant.
    QByteArray program = VANTREL_PROGRAM;
    QByteArray check = "--check";
    QByteArray runOption = "--run";
    // The library goes through untouched as bytes; a QString argument would lose a byte such as
    // 0xff.
    QByteArray name = library;
    std::vector<char*> argv{program.data(), check.data(), runOption.data(), name.data(), nullptr};
    const QByteArray out = QFile::encodeName(outputs + QStringLiteral("/out"));
    const QByteArray err = QFile::encodeName(outputs + QStringLiteral("/err"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout (1) and stderr (2) go to files that the action opens in the child, so no
    // pipes are involved; stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    // The file actions are only needed while spawning, so they are destroyed right after, whether
    // or not the spawn worked.
    const int started =
        ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Run result;
    int status = 0;
    // A failed spawn returns the default result without waiting; waitpid blocks with no timeout.
    if (started != 0 || ::waitpid(pid, &status, 0) != pid)
        return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // decodeName turns the encoded path back into text so QFile can open the same files again.
    QFile outFile(QFile::decodeName(out));
    QFile errFile(QFile::decodeName(err));
    // If either file is missing, the status is kept but no lines are returned.
    if (!outFile.open(QIODevice::ReadOnly) || !errFile.open(QIODevice::ReadOnly))
        return result;
    result.out =
        QString::fromUtf8(outFile.readAll()).split('\n', Qt::SkipEmptyParts).filter(": slot ");
    result.err = QString::fromUtf8(errFile.readAll());
    return result;
}

/// The processes that descend from pid, zombies aside.
QList<int> descendantsOf(int pid)
{
    // Maps each live, non-zombie process id to its parent id, taken from one pass over /proc.
    QMap<int, int> parents;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // Non-numeric entries such as "self" fail toInt and are skipped before any file is opened,
        // because ok is tested first.
        const int each = name.toInt(&ok);
        QFile file(QStringLiteral("/proc/%1/stat").arg(each));
        if (!ok || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        // The command name in parentheses may itself hold spaces or ')', so the fields are read
        // after the last ')'. The +2 skips ") ", leaving the state as field 0 and the parent id as
        // field 1.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A process that ends between the listing and the read fails to open and is skipped.
        if (fields.size() > 2 && fields[0] != "Z")
            parents.insert(each, fields[1].toInt());
    }
    QList<int> found;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        // Walks up the parent chain and stops at pid 1 or at 0, which parents.value gives for a
        // parent not in the map. The starting process is never compared with itself, so pid is not
        // in its own result.
        for (int up = it.value(); up > 1; up = parents.value(up, 0)) {
            if (up == pid) {
                found += it.key();
                break;
            }
        }
    }
    return found;
}

// True when the process no longer exists or is a zombie waiting to be reaped; both count as ended
// for the tests.
bool isGone(int pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = file.readAll();
    // Same field parsing as descendantsOf: the state letter follows the last ") ".
    return stat.mid(stat.lastIndexOf(')') + 2).startsWith('Z');
}

} // namespace

// Each slot is one QtTest function; the _data slots supply rows to the function of the same name,
// and cleanup() checks the shared temporary folder after every function.
class TestRunCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void findingsOnTheFileLines();
    void withoutEngine();
    void fileNamedInBytes();
    void bothEngines();
    void withoutFirefox();
    void unknownEngine();
    void firefoxWithoutPrivateNetwork();
    void shippedLibraryRunsClean();
    void pagesRunWhereTheyAre_data();
    void pagesRunWhereTheyAre();
    void killedVantrelLeavesNoEngine();
    void killedVantrelLeavesNoFirefox();
    void strictFailsWhenPagesNotRun_data();
    void strictFailsWhenPagesNotRun();
    void eachFindingOnce();
    void temporaryFolderNamed_data();
    void temporaryFolderNamed();
    void signalLeavesNothing_data();
    void signalLeavesNothing();
    void cleanup();

private:
    // The TMPDIR given to every run, so anything a run leaves behind shows up here and fails
    // cleanup().
    QTemporaryDir m_temporary;
    // The Chromium found at start-up, empty when there is none; tests that need it are skipped.
    QString m_engine;
    // The same for Firefox.
    QString m_firefox;
};

void TestRunCheck::initTestCase()
{
    // Every later test relies on this folder, so the whole case stops if it could not be made.
    QVERIFY(m_temporary.isValid());
    // Cleared in the test process before each lookup; run() clears or sets them again for each
    // child anyway.
    qunsetenv("VANTREL_CHROMIUM");
    m_engine = vantrel::findPageEngine();
    qunsetenv("VANTREL_FIREFOX");
    m_firefox = vantrel::findFirefox();
}

void TestRunCheck::cleanup()
{
    // Every run leaves its temporary folder as it found it: empty.
    QCOMPARE(QDir(m_temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// Checks that findings carry file line and column, slot, severity and message, and that only
// --strict turns findings into a failing status.
void TestRunCheck::findingsOnTheFileLines()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    // The two findings of the fixture, in file order: an error in slot 1 and a warning in slot 3.
    const QStringList expected = {
        library + QStringLiteral(":7:1: slot 1: error: ReferenceError: notThere is not defined"),
        library + QStringLiteral(":20:11: slot 3: warning: console.warn: careful"),
    };
    Run result =
        run({QStringLiteral("--check"), QStringLiteral("--run"), library}, m_temporary.path());
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err, QString());
    // The format decides the status, unless strict.
    QCOMPARE(result.status, 0);
    result = run(
        {QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--strict"), library},
        m_temporary.path());
    QCOMPARE(result.out, expected);
    // The same findings with --strict: the error now gives exit status 1.
    QCOMPARE(result.status, 1);
    // Without --run no page runs.
    result = run({QStringLiteral("--check"), library}, m_temporary.path());
    // With --check alone the format check still runs, but no slot or page lines appear.
    QCOMPARE(result.out, QStringList());
}

// A library whose path holds the byte 0xff must be read by its bytes and named with that byte
// escaped in the output.
void TestRunCheck::fileNamedInBytes()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    // A name that is not UTF-8 is opened by its bytes and shown quoted.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Built as bytes so the 0xff is never turned into text on the way to open().
    const QByteArray library = QFile::encodeName(folder.path()) + "/lib\xff.hlp";
    QFile source(QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // O_EXCL makes open() fail rather than reuse a file that is already there.
    const int fd = ::open(library.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    // The folder's own removal goes by text, which cannot name it.
    const auto removed = qScopeGuard([&library] { ::unlink(library.constData()); });
    // Compared as a whole, so a short write counts as a failure; the descriptor is closed before
    // the check so it is never leaked.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    QVERIFY(written);
    // The outputs go to the same folder, under names that are plain text, so the folder's own
    // removal deletes them.
    const Run result = runNamed(library, m_temporary.path(), folder.path());
    // The doubled backslash in the source gives a literal backslash, so the expected name shows
    // the four characters \xff.
    const QString shown = folder.path() + QStringLiteral("/lib\\xff.hlp");
    const QStringList expected = {
        shown + QStringLiteral(":7:1: slot 1: error: ReferenceError: notThere is not defined"),
        shown + QStringLiteral(":20:11: slot 3: warning: console.warn: careful"),
    };
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
}

void TestRunCheck::withoutEngine()
{
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    // Two ways of having no Chromium: an empty value, and a path inside the temporary folder that
    // is never created, so cleanup() still finds it empty.
    for (const QString& hidden : {QString(), m_temporary.filePath(QStringLiteral("none"))}) {
        const Run result = run({QStringLiteral("--check"), QStringLiteral("--run"),
                                QStringLiteral("--strict"), library},
                               m_temporary.path(), hidden, true);
        QCOMPARE(result.out, QStringList());
        QVERIFY2(result.err.contains(QLatin1String("vantrel: pages not run: no Chromium found\n")),
                 qPrintable(result.err));
        // The note must appear exactly once, not once per slot.
        QCOMPARE(result.err.count(QLatin1String("no Chromium")), 1);
        // Strict: pages that could not run are not known to be right.
        QCOMPARE(result.status, 1);
    }
}

// With --engine all, each finding is reported once per engine, tagged with the engine's name.
void TestRunCheck::bothEngines()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty() || m_firefox.isEmpty(),
                        "no Chromium or no Firefox here");
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    // Slot by slot, each engine's findings named; the same faults, in each
    // engine's own words.
    const QStringList expected = {
        library + QStringLiteral(
                      ":7:1: slot 1: error: [chromium] ReferenceError: notThere is not defined"),
        library + QStringLiteral(
                      ":7:1: slot 1: error: [firefox] ReferenceError: notThere is not defined"),
        library + QStringLiteral(":20:11: slot 3: warning: [chromium] console.warn: careful"),
        library + QStringLiteral(":20:11: slot 3: warning: [firefox] console.warn: careful"),
    };
    const Run result =
        run({QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--strict"),
             QStringLiteral("--engine"), QStringLiteral("all"), library},
            m_temporary.path());
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err, QString());
    // Error findings under --strict give status 1.
    QCOMPARE(result.status, 1);
}

void TestRunCheck::withoutFirefox()
{
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    // Run with firefox alone and with all, and both engines hidden in each case.
    for (const QString& engine : {QStringLiteral("firefox"), QStringLiteral("all")}) {
        // Chromium hidden too: only the notes are asked for here.
        const Run result =
            run({QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--strict"),
                 QStringLiteral("--engine"), engine, library},
                m_temporary.path(), {}, true, true);
        QCOMPARE(result.out, QStringList());
        QVERIFY2(result.err.contains(QLatin1String("vantrel: pages not run: no Firefox found\n")),
                 qPrintable(result.err));
        QCOMPARE(result.err.count(QLatin1String("no Firefox")), 1);
        // The bool compares as a number: 1 note about Chromium for "all", 0 for "firefox".
        QCOMPARE(result.err.count(QLatin1String("no Chromium")), engine == QLatin1String("all"));
        QCOMPARE(result.status, 1);
    }
}

// An unknown engine name is refused before any page runs; the control bytes in the name must come
// back escaped, not raw.
void TestRunCheck::unknownEngine()
{
    // Both engines hidden, so no lookup affects the outcome.
    const Run result = run({QStringLiteral("--check"), QStringLiteral("--run"),
                            QStringLiteral("--engine"), QStringLiteral("lynx\x1b]0;x\x07"),
                            QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp")},
                           m_temporary.path(), {}, true, true);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err, QStringLiteral("vantrel: unknown engine \"lynx\\x1b]0;x\\x07\" for "
                                        "--engine: chromium, firefox or all\n"));
    // A bad option value fails with status 1 even without --strict.
    QCOMPARE(result.status, 1);
}

void TestRunCheck::firefoxWithoutPrivateNetwork()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    // A system that allows no user namespaces, as a container's filter or
    // a kernel setting makes it: unshare() is refused to Vantrel and its children.
    static sock_filter refuseUnshare[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The filter length is the number of instructions in the array, here 4.
    static sock_fprog program{sizeof refuseUnshare / sizeof refuseUnshare[0], refuseUnshare};
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    const Run result = run({QStringLiteral("--check"), QStringLiteral("--run"),
                            QStringLiteral("--engine"), QStringLiteral("firefox"), library},
                           m_temporary.path(), {}, false, false, [] {
                               // The no-new-privileges flag lets an unprivileged process install
                               // the filter. If either call fails, exit code 99 marks that this
                               // system offers no filter, so the check below fails instead of
                               // testing nothing.
                               if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                                   ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                                   ::_exit(99);
                           });
    // Any other status comes from the program itself, run under the filter.
    QVERIFY2(result.status != 99, "no filter here");
    QCOMPARE(result.out, QStringList());
    // Each slot says why, in plain words; no engine is left to answer anyone.
    const QString why = QStringLiteral(
        "page not run: [firefox] Firefox is not used here: this system does not let Vantrel give "
        "it a private network (user namespaces are off: Operation not permitted, error 1)\n");
    // The reason is reported for each slot, prefixed with the library and slot number.
    QVERIFY2(result.err.contains(library + QStringLiteral(": slot 1: ") + why),
             qPrintable(result.err));
    // runfaults.hlp fills three slots, so the same reason appears three times.
    QCOMPARE(result.err.count(why), 3); // each filled slot
    // Checked here as well as in cleanup(), so a failure points straight at the path where the
    // sandbox is refused.
    QCOMPARE(QDir(m_temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// The library shipped with the program must run with no findings and no skipped pages, even under
// --strict.
void TestRunCheck::shippedLibraryRunsClean()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    const Run result =
        run({QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--strict"),
             QStringLiteral(VANTREL_DATA "/qvtmain.hlp")},
            m_temporary.path());
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out.join(u'\n')));
    // A "not run" note would mean pages were skipped, so the clean output would prove nothing.
    QVERIFY2(!result.err.contains(QLatin1String("not run")), qPrintable(result.err));
    QCOMPARE(result.status, 0);
}

// The rows run single pages and folders in place, instead of from slots; "%1" in arguments and
// expected lines is replaced with the fixtures folder.
void TestRunCheck::pagesRunWhereTheyAre_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected"); // %1: the pages' folder
    QTest::addColumn<int>("status");

    // Page findings carry no slot part, only the page's path, line and column.
    const QStringList runError = {
        "%1/run-error.htm:4:9: warning: console.warn: careful",
        "%1/run-error.htm:5:1: error: ReferenceError: missingFunction is not defined",
    };
    QTest::newRow("a page") << QStringList{"--check", "--run", "%1/run-error.htm"} << runError << 0;
    QTest::newRow("a page, --strict")
        << QStringList{"--check", "--run", "--strict", "%1/run-error.htm"} << runError << 1;
    // In name order; the syntax error once, from the script stage; the page
    // that calls the script beside it finds it, as on its site.
    QTest::newRow("a folder")
        << QStringList{"--check", "--run", "%1"}
        << QStringList{"%1/b-syntax.html:8:15: error: SyntaxError: Unexpected token ';'"} + runError
        << 0;
    // The shipped collection must give no findings, even under --strict.
    QTest::newRow("the shipped collection, --strict")
        << QStringList{"--check", "--run", "--strict", VANTREL_DATA "/collection"} << QStringList{}
        << 0;
}

void TestRunCheck::pagesRunWhereTheyAre()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QFETCH(int, status);
    // The skips come after the fetches, so every row is fetched before a row is skipped.
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    SKIP_WITHOUT_HELPER(QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(),
                        "node is not installed");
    const QString folder = QStringLiteral(VANTREL_FIXTURES "/checkpages");
    // Edited in place through references: the fetched lists are local copies, so the row data is
    // left as it was.
    for (QString& argument : arguments)
        argument.replace(QLatin1String("%1"), folder);
    for (QString& line : expected)
        line.replace(QLatin1String("%1"), folder);
    const Run result = run(arguments, m_temporary.path());
    QCOMPARE(result.out, expected);
    QVERIFY2(!result.err.contains(QLatin1String("not run")), qPrintable(result.err));
    QCOMPARE(result.status, status);
}

// After a SIGKILL the program cannot clean up, but its engine processes must still end; the next
// run must then remove the folders left behind.
void TestRunCheck::killedVantrelLeavesNoEngine()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    // A page that never finishes loading keeps the engine busy.
    QTemporaryDir libraryFolder;
    QVERIFY(libraryFolder.isValid());
    const QString library = libraryFolder.filePath(QStringLiteral("loop.hlp"));
    QFile file(library);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A small library with one slot whose script never returns, so the engine stays busy until it
    // is killed.
    file.write("Endless\r\nLoop\r\n1\r\n"
               "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
               "<script>while (true) {}</script>\r\n"
               "[----------------------- Vornal-Tiskel End -------------------]\r\n");
    file.close();
    // Started directly rather than through run(), which would wait for the end; only TMPDIR is
    // changed here, so the display and engine variables come from the test's environment.
    QProcess vantrel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_temporary.path());
    vantrel.setProcessEnvironment(env);
    vantrel.start(QStringLiteral(VANTREL_PROGRAM),
                  {QStringLiteral("--check"), QStringLiteral("--run"), library});
    QVERIFY(vantrel.waitForStarted());
    const int pid = int(vantrel.processId());
    // The engine and its helpers are running (after the format and syntax
    // checks, which a loaded machine stretches).
    // Helpers come and go, so the condition is kept once met: the test
    // macro evaluates it again after its loop.
    QList<int> engine;
    const auto started = [&] {
        // More than two descendants counts as the engine running. The first list that passes is
        // kept, so a helper that ends later cannot undo the match.
        if (engine.size() <= 2)
            engine = descendantsOf(pid);
        return engine.size() > 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(started(), 180000);
    ::kill(pid, SIGKILL);
    QVERIFY(vantrel.waitForFinished());
    // Only processes seen before the kill are checked; isGone also accepts zombies.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(engine.cbegin(), engine.cend(), isGone), 20000);
    // Its folders stay behind, until the next run removes them.
    QVERIFY(!QDir(m_temporary.path()).isEmpty());
    const Run next = run({QStringLiteral("--check"), QStringLiteral("--run"),
                          QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp")},
                         m_temporary.path());
    QCOMPARE(next.status, 0);
}

// The same kill test with Firefox, using the shipped library as a workload long enough to catch
// the engine running.
void TestRunCheck::killedVantrelLeavesNoFirefox()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here");
    // Firefox does not end when its client goes: it dies with Vantrel.
    QProcess vantrel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_temporary.path());
    // Cleared so the child finds Firefox by itself, as m_firefox did.
    env.remove(QStringLiteral("VANTREL_FIREFOX"));
    vantrel.setProcessEnvironment(env);
    vantrel.start(QStringLiteral(VANTREL_PROGRAM),
                  {QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--engine"),
                   QStringLiteral("firefox"), QStringLiteral(VANTREL_DATA "/qvtmain.hlp")});
    QVERIFY(vantrel.waitForStarted());
    const int pid = int(vantrel.processId());
    QList<int> engine;
    const auto started = [&] {
        if (engine.size() <= 2)
            engine = descendantsOf(pid);
        return engine.size() > 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(started(), 180000);
    ::kill(pid, SIGKILL);
    QVERIFY(vantrel.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(engine.cbegin(), engine.cend(), isGone), 20000);
    // Its helpers that left the group name the run's folder: gone too.
    const QByteArray folder = QFile::encodeName(m_temporary.path());
    // Counts live processes whose command line holds the temporary folder's path as encoded bytes;
    // helpers outside the descendant list are found this way.
    const auto namingFolder = [&] {
        int count = 0;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(name));
            // name.toInt() is 0 for entries that are not numbers, so those are skipped.
            if (name.toInt() > 0 && !isGone(name.toInt()) && file.open(QIODevice::ReadOnly) &&
                file.readAll().contains(folder))
                ++count;
        }
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(namingFolder(), 0, 20000);
    // The next run removes the folders left behind.
    const Run next =
        run({QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--engine"),
             QStringLiteral("firefox"), QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp")},
            m_temporary.path());
    QCOMPARE(next.status, 0);
    // runfaults.hlp gives two findings under Firefox, so two lines show that pages really ran
    // after the leftovers.
    QCOMPARE(next.out.size(), 2);
}

// Each row is a way pages fail to run, with the note the program must print; engine is the value
// given in VANTREL_CHROMIUM.
void TestRunCheck::strictFailsWhenPagesNotRun_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("note");
    // None of these needs a real engine.
    QTest::newRow("no Chromium") << QString() << "vantrel: pages not run: no Chromium found\n";
    // /bin/true exits at once, so the engine is gone before it can be ready.
    QTest::newRow("ends before it is ready")
        << "/bin/true"
        << "slot 1: page not run: the engine ended before it was ready\n";
    // "refusing" stands for a script that the test function writes into its own folder.
    QTest::newRow("refuses the session")
        << "refusing"
        << "slot 1: page not run: the engine refused a request: no session\n";
}

void TestRunCheck::strictFailsWhenPagesNotRun()
{
    QFETCH(QString, engine);
    QFETCH(QString, note);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The script reads one NUL-terminated message from descriptor 3, answers request id 1 with an
    // error on descriptor 4, then sleeps. Staying alive ensures the refusal, not an early exit, is
    // what gets reported.
    if (engine == QLatin1String("refusing")) {
        // Answers the first request of the protocol with an error.
        engine = folder.filePath(QStringLiteral("refusing"));
        QFile script(engine);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/bash\nIFS= read -r -d '' message <&3\n"
                     "printf '{\"id\":1,\"error\":{\"message\":\"no session\"}}\\0' >&4\n"
                     "exec sleep 30\n");
        script.close();
        // The script is only usable as the engine once it is executable by its owner.
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    for (const bool strict : {false, true}) {
        QStringList arguments = {QStringLiteral("--check"), QStringLiteral("--run"), library};
        if (strict)
            arguments.prepend(QStringLiteral("--strict"));
        // hideEngine is true, so the "no Chromium" row's empty engine is passed as an empty
        // variable.
        const Run result = run(arguments, m_temporary.path(), engine, true);
        QVERIFY2(result.err.contains(note), qPrintable(result.err));
        QCOMPARE(result.out, QStringList());
        // The same note under both settings; only --strict turns it into status 1.
        QCOMPARE(result.status, strict ? 1 : 0);
    }
}

// A syntax error is reported once, by the script stage, and an inline handler's error is placed on
// the file's line with its slot.
void TestRunCheck::eachFindingOnce()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    SKIP_WITHOUT_HELPER(QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(),
                        "node is not installed (tools/install-deps.sh installs it)");
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runonce.hlp");
    const Run result =
        run({QStringLiteral("--check"), QStringLiteral("--run"), library}, m_temporary.path());
    const QString all = result.out.join(u'\n');
    // The script stage's syntax error, not the engine's too, with its severity.
    QVERIFY2(result.out.filter(QStringLiteral("SyntaxError")).size() == 1, qPrintable(all));
    QVERIFY2(result.out.filter(QStringLiteral("SyntaxError"))
                 .first()
                 .startsWith(library + QStringLiteral(":7:")),
             qPrintable(all));
    QVERIFY2(result.out.filter(QStringLiteral("SyntaxError"))
                 .first()
                 .contains(QLatin1String(": slot 1: error: SyntaxError: ")),
             qPrintable(all));
    // A handler's error: its place and its attribute's line both the file's.
    const QStringList handler = result.out.filter(QStringLiteral("notThereEither"));
    QVERIFY2(handler.size() == 1, qPrintable(all));
    QVERIFY2(handler.first().startsWith(library + QStringLiteral(":14:")), qPrintable(all));
    QVERIFY2(handler.first().endsWith(QLatin1String(
                 ": slot 2: error: ReferenceError: notThereEither is not defined, in the click "
                 "handler of line 14")),
             qPrintable(all));
    // Every line names its severity.
    for (const QString& line : result.out)
        QVERIFY2(line.contains(QLatin1String(": error: ")) ||
                     line.contains(QLatin1String(": warning: ")),
                 qPrintable(line));
    // Exactly the two findings checked above, and nothing else.
    QCOMPARE(result.out.size(), 2);
}

// Two bad TMPDIR values: a relative path, and a path that does not exist; each row carries the
// note expected for it.
void TestRunCheck::temporaryFolderNamed_data()
{
    QTest::addColumn<QString>("tmpdir");
    QTest::addColumn<QString>("cause");
    // A relative TMPDIR is refused by its form alone, before the folder is used.
    QTest::newRow("relative") << "relative/folder"
                              << "pages not run: no private folder: TMPDIR is not an absolute "
                                 "path: relative/folder\n";
    const QString missing = QStringLiteral("/nonexistent-vantrel-test/tmp");
    QTest::newRow("missing") << missing
                             << "pages not run: no private folder: TMPDIR names a folder that "
                                "cannot be used (No such file or directory): " +
                                    missing + "\n";
}

void TestRunCheck::temporaryFolderNamed()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, cause);
    // No engine starts before its folder is made: any program stands in.
    const Run result = run({QStringLiteral("--check"), QStringLiteral("--run"),
                            QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp")},
                           tmpdir, QStringLiteral("/bin/true"));
    QVERIFY2(result.err.contains(cause), qPrintable(result.err));
    QVERIFY2(!result.err.contains(QLatin1String("Permission denied")), qPrintable(result.err));
}

// The exit status is 128 plus the signal number: SIGINT 2 gives 130 and SIGTERM 15 gives 143.
void TestRunCheck::signalLeavesNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("status");
    QTest::newRow("chromium, SIGINT") << "chromium" << int(SIGINT) << 130;
    QTest::newRow("chromium, SIGTERM") << "chromium" << int(SIGTERM) << 143;
    QTest::newRow("firefox, SIGINT") << "firefox" << int(SIGINT) << 130;
    QTest::newRow("firefox, SIGTERM") << "firefox" << int(SIGTERM) << 143;
}

// On SIGINT or SIGTERM the program must end normally with that status, stop its engine and remove
// its folders.
void TestRunCheck::signalLeavesNothing()
{
    QFETCH(QString, engine);
    QFETCH(int, number);
    QFETCH(int, status);
    SKIP_WITHOUT_HELPER(engine == QLatin1String("chromium") && m_engine.isEmpty(),
                        "no Chromium here");
    SKIP_WITHOUT_HELPER(engine == QLatin1String("firefox") && m_firefox.isEmpty(),
                        "no Firefox here");
    QTemporaryDir libraryFolder;
    QVERIFY(libraryFolder.isValid());
    const QString library = libraryFolder.filePath(QStringLiteral("loop.hlp"));
    QFile file(library);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The same endless library as in killedVantrelLeavesNoEngine, so the engine is still working
    // when the signal comes.
    file.write("Endless\r\nLoop\r\n1\r\n"
               "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
               "<script>while (true) {}</script>\r\n"
               "[----------------------- Vornal-Tiskel End -------------------]\r\n");
    file.close();
    QProcess vantrel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_temporary.path());
    env.remove(QStringLiteral("VANTREL_CHROMIUM"));
    env.remove(QStringLiteral("VANTREL_FIREFOX"));
    vantrel.setProcessEnvironment(env);
    vantrel.start(QStringLiteral(VANTREL_PROGRAM),
                  {QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--engine"),
                   engine, library});
    QVERIFY(vantrel.waitForStarted());
    // Once the engine's own folder is there, with its profile in it.
    const auto engineFolder = [&] {
        for (const QString& name :
             QDir(m_temporary.path())
                 .entryList({QLatin1String(vantrel::pageProfilePrefix) + QLatin1Char('*')},
                            QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(m_temporary.filePath(name + QStringLiteral("/profile"))))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(engineFolder(), 180000);
    // Taken once, just before the signal, so the check below covers the processes that were
    // running at that moment.
    const QList<int> engineProcesses = descendantsOf(int(vantrel.processId()));
    ::kill(pid_t(vantrel.processId()), number);
    QVERIFY(vantrel.waitForFinished(30000));
    // A normal exit with the code, rather than death by the signal, shows that the program caught
    // the signal and cleaned up itself.
    QCOMPARE(vantrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vantrel.exitCode(), status);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(engineProcesses.cbegin(), engineProcesses.cend(), isGone),
                             20000);
    // Nothing of the run is left: cleanup() checks the folder is empty.
}

// A main without a GUI application object; the tests need no display, and run() removes the
// display variables.
QTEST_GUILESS_MAIN(TestRunCheck)
#include "tst_runcheck.moc"
