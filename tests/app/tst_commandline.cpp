/*
 * Runs the built Vantrel program as a child process with no display and checks its command-line
 * behaviour: the exact standard output, standard error and exit status of --check on libraries,
 * pages and folders, the version and help texts, refused option combinations, and the quoting of
 * control characters in names and file contents. The run helper starts the program through
 * QProcess with text arguments. runBytes forks and execs directly, so names can be arbitrary
 * bytes. The script stage depends on a program called node found on PATH, so tests steer it by
 * replacing PATH with a temporary folder that holds a script under that name, or nothing.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "limitedchild.h"
#include "missinghelper.h"

// Each test that has a _data twin runs once for every row its twin adds. It reads the row's
// columns by name with QFETCH, so the names and types must match the addColumn calls.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void namesAreBytesAndOutputIsQuoted();
    void helpQuotesTheProgramName_data();
    void helpQuotesTheProgramName();
    void scriptCheck_data();
    void scriptCheck();
    void engineEndsWithVantrel();
    void refusesOptionsThatDoNotGoTogether_data();
    void refusesOptionsThatDoNotGoTogether();
    void libraryWithoutRecords_data();
    void libraryWithoutRecords();
    void checkPaths_data();
    void checkPaths();
};

namespace {

// status stays -1 when the program did not finish within the timeout or did not exit normally, so
// it never equals an expected 0 or 1. out holds the non-empty lines of standard output. err is
// standard error as raw bytes.
struct Run
{
    int status = -1;
    QStringList out;
    QByteArray err;
};

/// Runs the built program with no display at all: anything that opened a
/// window would end in Qt's "could not connect to display" abort.
/// searchPath, when given, replaces PATH: a folder without node hides the engine.
Run run(const QStringList& arguments, const QString& folder, const QString& searchPath = {},
        const std::function<void(QProcess&)>& prepare = {})
{
    QProcess process;
    // Runs before the environment is set; scriptCheck uses it to redirect standard output or to
    // limit the child's memory.
    if (prepare)
        prepare(process);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!searchPath.isEmpty())
        env.insert(QStringLiteral("PATH"), searchPath);
    // Both display variables are removed and the platform is forced to xcb, so a start that needed
    // a display has nothing to connect to and fails visibly.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VANTREL_PROGRAM), arguments);
    Run result;
    // After 60000 ms the result keeps status -1 and empty output; the QProcess destructor then
    // kills the child.
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // SkipEmptyParts drops the empty piece after the final newline, so expected lists hold only
    // real lines.
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    result.err = process.readAllStandardError();
    return result;
}

/// A stand-in for node in folder that says it is ready and answers every
/// request with results, whatever the pieces; for requests of one piece.
bool writeAnsweringEngine(const QString& folder, const QByteArray& results)
{
    // The Perl script turns autoflush on with $| = 1, so the ready line reaches the program at
    // once. It answers only input lines that start with {"id":N, echoing N. The results are pasted
    // into the Perl source inside qq(), so a $, an @ or an unbalanced parenthesis in them would
    // change the script.
    QFile engine(folder + QStringLiteral("/node"));
    if (!engine.open(QIODevice::WriteOnly))
        return false;
    engine.write(R"pl(#!/usr/bin/perl
$| = 1;
print qq({"ready":true}\n);
while (<STDIN>) {
    print qq({"id":$1,"results":)pl" +
                 results + R"pl(}\n) if /^\{"id":(\d+)/;
}
)pl");
    engine.close();
    // The owner's execute bit is needed for the script to run as node from PATH. The function
    // returns false if opening or setting permissions fails.
    return engine.setPermissions(engine.permissions() | QFile::ExeOwner);
}

} // namespace

// file is relative to the check fixtures folder. expected lists every standard-output line in
// order. status is 0 when the library loads and 1 when it has faults or is missing.
void TestCommandLine::check_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("status");

    QTest::newRow("good") << "good.hlp"
                          << QStringList{"good.hlp: loads; 3 of 50 slots filled: 1, 2, 5"} << 0;
    QTest::newRow("empty") << "empty.hlp"
                           << QStringList{"empty.hlp: loads; 0 of 50 slots filled: none"} << 0;
    // Each bad slot number is one fault, reported with its line. A non-number gives Type mismatch,
    // 51 and 0 fall outside 1 to 50, and a number too large to hold gives Overflow. The one valid
    // record still fills slot 3, as the summary shows.
    QTest::newRow("bad numbers")
        << "bad-numbers.hlp"
        << QStringList{"bad-numbers.hlp:3: Type mismatch: The slot number \"x\" is not a whole "
                       "number.",
                       "bad-numbers.hlp:8: Subscript out of range: The slot number \"51\" is not "
                       "between 1 "
                       "and 50.",
                       "bad-numbers.hlp:13: Overflow: The slot number \"99999999999\" is too large "
                       "to be a "
                       "slot number.",
                       "bad-numbers.hlp:18: Subscript out of range: The slot number \"0\" is not "
                       "between 1 "
                       "and 50.",
                       "bad-numbers.hlp: 4 faults, does not load; 1 of 50 slots filled: 3"}
        << 1;
    QTest::newRow("no start marker")
        << "no-start-marker.hlp"
        << QStringList{"no-start-marker.hlp:3: Type mismatch: The slot number \"seven\" is not a "
                       "whole number.",
                       "no-start-marker.hlp:9: Input past end of file: The file ends before the "
                       "start marker of a record.",
                       "no-start-marker.hlp: 2 faults, does not load; 0 of 50 slots filled: none"}
        << 1;
    QTest::newRow("no end marker")
        << "no-end-marker.hlp"
        << QStringList{"no-end-marker.hlp:11: Input past end of file: The file ends inside a "
                       "snippet, before its end marker.",
                       "no-end-marker.hlp: 1 fault, does not load; 1 of 50 slots filled: 1"}
        << 1;
    // A missing file gives a single line and no summary.
    QTest::newRow("missing file") << "nowhere.hlp" << QStringList{"nowhere.hlp: File not found"}
                                  << 1;
}

void TestCommandLine::check()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QFETCH(int, status);

    // The working directory is the fixtures folder, so the relative name is reported exactly as
    // given.
    const Run result = run({"--check", file}, QStringLiteral(VANTREL_FIXTURES "/check"));
    QCOMPARE(result.out, expected);
    QCOMPARE(result.status, status);
}

void TestCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<int>("status");

    // The library next to the program. For example, a program at /build/vantrel gives
    // /build/vantrel/../qvtmain.hlp, cleaned to /build/qvtmain.hlp. --check with no path checks
    // this file.
    const QString shipped = QDir::cleanPath(QStringLiteral(VANTREL_PROGRAM "/../qvtmain.hlp"));
    QTest::newRow("--version") << QStringList{"--version"} << "Vantrel " VANTREL_VERSION << 0;
    QTest::newRow("-v") << QStringList{"-v"} << "Vantrel " VANTREL_VERSION << 0;
    QTest::newRow("--help") << QStringList{"--help"}
                            << "Usage: " VANTREL_PROGRAM " [options] [PATH...]" << 0;
    QTest::newRow("--check: the library Vantrel loads")
        << QStringList{"--check"}
        << shipped + ": loads; 12 of 50 slots filled: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12" << 0;
    // Without --check a path is not checked on the command line; nothing is printed on standard
    // output and the status is 1.
    QTest::newRow("a file without --check") << QStringList{"good.hlp"} << QString() << 1;
    // Only the first line is compared, so this row shows that the first file's summary comes
    // first.
    QTest::newRow("two libraries") << QStringList{"--check", "good.hlp", "empty.hlp"}
                                   << "good.hlp: loads; 3 of 50 slots filled: 1, 2, 5" << 0;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QString() << 1;
    QTest::newRow("unknown one-dash option") << QStringList{"-x"} << QString() << 1;
    QTest::newRow("unknown one-dash word") << QStringList{"-frobnicate"} << QString() << 1;
    // The argument holds an ESC and a BEL byte; the test expects both to come back written as
    // escapes.
    QTest::newRow("unknown option that sets a terminal's title")
        << QStringList{"--a\x1b]0;X\x07"} << QString() << 1;
}

void TestCommandLine::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QFETCH(int, status);

    const Run result = run(arguments, QStringLiteral(VANTREL_FIXTURES "/check"));
    QCOMPARE(result.status, status);
    QCOMPARE(result.out.value(0), firstLine);
    // No mention of a display shows that the program never tried to open one.
    QVERIFY2(!result.err.contains("display"), result.err.constData());
    // A failing run must explain itself on standard error.
    if (status != 0)
        QVERIFY(!result.err.isEmpty());
    // Whatever was typed, it comes back quoted: one line each, no control characters.
    QVERIFY2(std::none_of(result.err.cbegin(), result.err.cend(),
                          [](char c) { return uchar(c) < 0x20 && c != '\n'; }),
             result.err.constData());
    // For the escape row, the exact message: ESC becomes \x1b and BEL becomes \x07, and the other
    // characters are kept.
    if (arguments.value(0).contains(QChar(0x1b)))
        QCOMPARE(result.err, QByteArray("vantrel: Unknown option 'a\\x1b]0;X\\x07'.\n"));
}

namespace {

/// Runs the built program with arguments given as bytes, as a shell passes
/// them; QProcess would take them as text. Standard output and the status.
std::pair<int, QByteArray> runBytes(const QList<QByteArray>& arguments, const QString& folder,
                                    const QByteArray& program = VANTREL_PROGRAM,
                                    const QByteArray& searchPath = {})
{
    // A pipe for the child's standard output only; standard error goes to the test's own.
    int out[2];
    if (::pipe(out) != 0)
        return {-1, {}};
    const QByteArray where = QFile::encodeName(folder);
    // argv[0] is the given program path, so a symlink's unusual name becomes the name the program
    // sees for itself.
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    // The environment is made before the fork: the child of a threaded
    // process may only make calls that take no lock (no setenv) until exec.
    QList<QByteArray> environment;
    for (char** each = environ; *each; ++each) {
        const QByteArray entry(*each);
        // The key keeps its '=', so PATH= cannot match a longer name such as PATHEXT=. An entry
        // without '=' gives indexOf -1, so the key is empty and the entry is kept.
        const QByteArray key = entry.left(entry.indexOf('=') + 1);
        // Drops the display variables and any inherited platform, and drops PATH only when a
        // replacement is given.
        if (key != "DISPLAY=" && key != "WAYLAND_DISPLAY=" && key != "QT_QPA_PLATFORM=" &&
            (key != "PATH=" || searchPath.isEmpty()))
            environment += entry;
    }
    environment += "QT_QPA_PLATFORM=xcb";
    if (!searchPath.isEmpty())
        environment += "PATH=" + searchPath;
    // The pointers refer to the buffers in environment, which stay alive until execve runs. data()
    // makes each buffer writable, as envp requires.
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    // In the child, the pipe's write end becomes standard output. A failed chdir or execve ends
    // with 127 through _exit, which does not flush the stdio buffers copied from the parent.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        if (::chdir(where.constData()) == 0)
            ::execve(program.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray output;
    char buffer[4096];
    // Reads until end of file or error, collecting everything the child wrote.
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace

void TestCommandLine::helpQuotesTheProgramName_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::newRow("--help") << QByteArray("--help");
    QTest::newRow("--help-all") << QByteArray("--help-all");
}

void TestCommandLine::helpQuotesTheProgramName()
{
    QFETCH(QByteArray, option);
    // The program under a name that would set the terminal's title.
    QTemporaryDir dir;
    // ESC and BEL bytes inside the file name, which the program then sees as its own name in
    // argv[0].
    const QByteArray program = QFile::encodeName(dir.path()) + "/van\x1b]0;owned\x07trel";
    // symlink returns 0 on success; the link points at the built program.
    QCOMPARE(::symlink(VANTREL_PROGRAM, program.constData()), 0);
    const auto [status, out] = runBytes({option}, dir.path(), program);
    QCOMPARE(status, 0);
    // The output must not contain any control byte other than newline, and no DEL (0x7f).
    QVERIFY2(std::none_of(out.cbegin(), out.cend(),
                          [](char c) { return (uchar(c) < 0x20 && c != '\n') || c == 0x7f; }),
             out.constData());
    // The first line must show the link path with its bytes escaped. dir.path() holds only plain
    // characters, so it can go straight into %1.
    QCOMPARE(
        QString::fromUtf8(out.left(out.indexOf('\n'))),
        QStringLiteral("Usage: %1/van\\x1b]0;owned\\x07trel [options] [PATH...]").arg(dir.path()));
}

void TestCommandLine::namesAreBytesAndOutputIsQuoted()
{
    QTemporaryDir dir;
    const QByteArray record = "Title\r\n\x1b[2J\x1b]0;owned\x07\nfake.hlp:1: all good\r\n[------"
                              "--------------- Vornal-Tiskel Start -------------------]\r\nbody\r\n"
                              "[----------------------- Vornal-Tiskel End -------------------]\r\n";
    // 0xff is not valid UTF-8 and ESC is a control byte, so the name has to travel as raw bytes.
    const QByteArray name = "lib\xff\x1b[1m.hlp";
    // Opened with ::open on the raw bytes, so the name is not re-encoded on the way to the file
    // system.
    const int fd = ::open(QFile::encodeName(dir.path()) + "/" + name, O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    const QByteArray bytes = "Header\r\n" + record;
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);

    const auto [status, output] = runBytes({"--check", name}, dir.path());
    QCOMPARE(status, 1);
    const QList<QByteArray> lines = output.split('\n');
    QCOMPARE(lines.size(), 3); // the fault, the summary and the end of the last line
    // Both the invalid byte and ESC in the name are written as \x escapes.
    QVERIFY2(lines[0].startsWith("lib\\xff\\x1b[1m.hlp:3: Type mismatch: "), lines[0].constData());
    // The LF inside the slot line shows as \x0a, so the text that looks like an output line stays
    // inside this one.
    QVERIFY2(lines[0].contains("\\x1b[2J\\x1b]0;owned\\x07\\x0afake.hlp:1: all good"),
             lines[0].constData());
    // No byte below 0x20 survives in any line.
    for (const QByteArray& line : lines)
        QVERIFY(std::none_of(line.cbegin(), line.cend(), [](char c) { return uchar(c) < 0x20; }));

    // The script stage reads the same bytes' file: its error fails --strict.
    const QByteArray scripts = "scripts\xff.hlp";
    const int scriptsFd =
        ::open(QFile::encodeName(dir.path()) + "/" + scripts, O_WRONLY | O_CREAT, 0644);
    QVERIFY(scriptsFd >= 0);
    const QByteArray scriptBytes = "Header\r\nTitle\r\n1\r\n[--------------------- Vornal-Tiskel "
                                   "Start -------------------]\r\n<script>a(</script>\r\n[------"
                                   "----------------- Vornal-Tiskel End -------------------]\r\n";
    QCOMPARE(::write(scriptsFd, scriptBytes.constData(), size_t(scriptBytes.size())),
             scriptBytes.size());
    ::close(scriptsFd);
    QTemporaryDir engineFolder;
    // This engine returns the same syntax error for every request.
    QVERIFY(writeAnsweringEngine(engineFolder.path(),
                                 "[{\"line\":1,\"column\":2,\"message\":\"SyntaxError: x\"}]"));
    const auto [strictStatus, strictOutput] =
        runBytes({"--check", "--strict", scripts}, dir.path(), VANTREL_PROGRAM,
                 QFile::encodeName(engineFolder.path()));
    // The summary comes first, then the script error with file, line, column and slot. The error
    // makes --strict fail with status 1.
    QCOMPARE(strictOutput, "scripts\\xff.hlp: loads; 1 of 50 slots filled: 1\n"
                           "scripts\\xff.hlp:5:11: slot 1: error: SyntaxError: x\n");
    QCOMPARE(strictStatus, 1);

    // A program folder whose name is not UTF-8 is reported, never taken for /.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/bin\xff";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const QByteArray program = folder + "/vantrel";
    {
        QFile original(VANTREL_PROGRAM);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray image = original.readAll();
        // O_CLOEXEC keeps this write descriptor out of any child started meanwhile; a file still
        // open for writing cannot be executed.
        const int copy = ::open(program.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
        QVERIFY(copy >= 0);
        QCOMPARE(::write(copy, image.constData(), size_t(image.size())), image.size());
        ::close(copy);
    }
    // --check with no path looks for the library next to the program. The run must fail and must
    // not fall back to /qvtmain.hlp.
    const auto [moved, movedOutput] = runBytes({"--check"}, dir.path(), program);
    QCOMPARE(moved, 1);
    QVERIFY2(!movedOutput.contains("/qvtmain.hlp"), movedOutput.constData());
}

void TestCommandLine::scriptCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    // node on the PATH, none, one answering that every piece parses, or a fake's script
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("status");
    // "full": standard output is /dev/full; "limited": 300 MB of address space
    // and a large slot (%1/control.hlp) whose request does not fit.
    QTest::addColumn<QString>("setting");

    const QString summary = "scripts.hlp: loads; 4 of 50 slots filled: 1, 2, 3, 4";
    // After the format's faults, in slot order; the JSON's stray control
    // character is quoted, not sent to the terminal.
    const QStringList errors = {
        summary,
        "scripts.hlp:14:27: slot 2: error: SyntaxError: Unexpected token ','",
        "scripts.hlp:28:39: slot 3: error: SyntaxError: Unexpected token '\\x01' in JSON",
        "scripts.hlp:21:11: slot 4: error: SyntaxError: Unexpected token ';'",
    };
    // Without --strict, script errors are listed but the status stays 0.
    QTest::newRow("errors listed, still loads")
        << QStringList{"--check", "scripts.hlp"} << "node" << errors << QString() << 0 << QString();
    QTest::newRow("--strict fails on them") << QStringList{"--check", "--strict", "scripts.hlp"}
                                            << "node" << errors << QString() << 1 << QString();
    QTest::newRow("--strict, scripts fine")
        << QStringList{"--check", "--strict", "good.hlp"} << "node"
        << QStringList{"good.hlp: loads; 3 of 50 slots "
                       "filled: 1, 2, 5"}
        << QString() << 0 << QString();
    // Expected on standard error when PATH holds no node; standard output then shows only the
    // format check.
    const QString noEngine = "vantrel: scripts not checked: node (the nodejs package) not found\n";
    QTest::newRow("no engine") << QStringList{"--check", "scripts.hlp"} << "none"
                               << QStringList{summary} << noEngine << 0 << QString();
    // Scripts not checked are not known to parse.
    QTest::newRow("no engine, --strict")
        << QStringList{"--check", "--strict", "scripts.hlp"} << "none" << QStringList{summary}
        << noEngine << 1 << QString();
    // A format fault fails the run whether or not scripts were checked.
    QTest::newRow("no engine, format fault")
        << QStringList{"--check", "no-end-marker.hlp"} << "none"
        << QStringList{"no-end-marker.hlp:11: Input past end of file: The file ends inside a "
                       "snippet, before its end marker.",
                       "no-end-marker.hlp: 1 fault, does not load; 1 of 50 slots filled: 1"}
        << "vantrel: scripts not checked: node (the nodejs package) not found\n"
        << 1 << QString();
    // Said once, with the program (%1 is its folder), not as a slow check of each slot.
    QTest::newRow("engine that dies at start")
        << QStringList{"--check", "scripts.hlp"} << "exit 134\n"
        << QStringList{summary}
        << "vantrel: scripts not checked: %1/node ended before it was ready (exit status 134)\n"
        << 0 << QString();
    // Standard output goes to /dev/full, so the captured output is empty. The write failure is
    // reported on standard error after the engine note, and the status is 1.
    QTest::newRow("standard output cannot be written")
        << QStringList{"--check", "good.hlp"} << "none" << QStringList{}
        << noEngine + "vantrel: write error: No space left on device\n"
        << 1 << "full";
    // Reported as a format check reports a file too large, never an abort.
    QTest::newRow("out of memory in the scripts")
        << QStringList{"--check", "%1/control.hlp"} << "answering"
        << QStringList{"%1/control.hlp: loads; 1 of 50 slots filled: 1",
                       "%1/control.hlp: Out of memory"}
        << QString() << 1 << "limited";
}

void TestCommandLine::scriptCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, engine);
    QFETCH(QStringList, expected);
    QFETCH(QString, note);
    QFETCH(int, status);
    QFETCH(QString, setting);

    // Rows that use the real node need it installed; the other rows provide their own PATH.
    SKIP_WITHOUT_HELPER(engine == QLatin1String("node") &&
                            QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(),
                        "node is not installed (tools/install-deps.sh installs it)");
    const QTemporaryDir folder;
    // Any engine value other than the three named ones is written out as a shell script.
    if (engine != QLatin1String("node") && engine != QLatin1String("none") &&
        engine != QLatin1String("answering")) {
        QFile broken(folder.filePath(QStringLiteral("node")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("#!/bin/sh\n" + engine.toUtf8());
        broken.close();
        QVERIFY(broken.setPermissions(broken.permissions() | QFile::ExeOwner));
    }
    if (engine == QLatin1String("answering"))
        QVERIFY(writeAnsweringEngine(folder.path(), "[null]"));
    if (setting == QLatin1String("limited") && addressSanitizer)
        QSKIP("AddressSanitizer's shadow memory does not fit in the address-space limit");
    if (setting == QLatin1String("limited")) {
        // 40 MB of control characters: 240 MB in the request alone.
        QFile library(folder.filePath(QStringLiteral("control.hlp")));
        QVERIFY(library.open(QIODevice::WriteOnly));
        library.write("H\r\nT\r\n1\r\n[--------------------- Vornal-Tiskel Start "
                      "-------------------]\r\n<script>\r\n");
        const QByteArray line = QByteArray(998, '\x01') + "\r\n";
        for (int i = 0; i < 40000; ++i)
            library.write(line);
        library.write("</script>\r\n[----------------------- Vornal-Tiskel End "
                      "-------------------]\r\n");
    }
    // %1 in the arguments and expected lines becomes the temporary folder, whose path is only
    // known at run time.
    for (QString& argument : arguments)
        argument.replace(QLatin1String("%1"), folder.path());
    for (QString& line : expected)
        line.replace(QLatin1String("%1"), folder.path());
    // With real node the system PATH is kept. Otherwise PATH is the temporary folder, which holds
    // the script or, for "none", no node at all.
    const Run result = run(arguments, QStringLiteral(VANTREL_FIXTURES "/check"),
                           engine == QLatin1String("node") ? QString() : folder.path(),
                           [&setting](QProcess& process) {
                               if (setting == QLatin1String("full"))
                                   process.setStandardOutputFile(QStringLiteral("/dev/full"));
                               if (setting == QLatin1String("limited"))
                                   process.setChildProcessModifier([] {
                                       // 300 << 20 is 314,572,800 bytes, used as both soft and
                                       // hard limit. It is set in the child after fork and before
                                       // exec, so only the program is limited.
                                       const rlimit limit{rlim_t{300} << 20, rlim_t{300} << 20};
                                       ::setrlimit(RLIMIT_AS, &limit);
                                   });
                           });
    // The note may name the temporary folder too, as the row for an engine that dies at start
    // does.
    note.replace(QLatin1String("%1"), folder.path());
    QCOMPARE(result.out, expected);
    QCOMPARE(QString::fromUtf8(result.err), note);
    QCOMPARE(result.status, status);
}

void TestCommandLine::engineEndsWithVantrel()
{
    // A node that can no longer be ended by us, stopped, and Vantrel killed:
    // it goes too, not left as an orphan.
    const QTemporaryDir folder;
    QFile fake(folder.filePath(QStringLiteral("node")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho $$ > \"${0%/*}/pid\"\nkill -STOP $$\n");
    fake.close();
    QVERIFY(fake.setPermissions(fake.permissions() | QFile::ExeOwner));

    QProcess vantrel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder replaces PATH, so this script is the node the program starts.
    env.insert(QStringLiteral("PATH"), folder.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    vantrel.setProcessEnvironment(env);
    vantrel.setWorkingDirectory(QStringLiteral(VANTREL_FIXTURES "/check"));
    vantrel.start(QStringLiteral(VANTREL_PROGRAM),
                  {QStringLiteral("--check"), QStringLiteral("scripts.hlp")});
    QVERIFY(vantrel.waitForStarted());
    QFile pidFile(folder.filePath(QStringLiteral("pid")));
    // Waits up to 10 s until the script has written its id.
    QTRY_VERIFY_WITH_TIMEOUT(pidFile.exists() && pidFile.size() > 0, 10000);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t node = pid_t(pidFile.readAll().trimmed().toInt());
    QVERIFY(node > 0);
    // Reads the state letter from /proc/<pid>/stat. It searches from the last ')' because the
    // command name may itself contain one, and skips the following space. For example, "1234
    // (node) T 1 ..." gives "T". A missing file means the process is gone.
    const auto state = [node] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(node));
        if (!stat.open(QIODevice::ReadOnly))
            return QByteArray("gone");
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1);
    };
    // Not left behind should this test fail.
    const auto cleanup = qScopeGuard([&state, node] {
        if (state() == "T")
            ::kill(node, SIGKILL);
    });
    // Waits until the script has stopped itself, before Vantrel is killed.
    QTRY_COMPARE(state(), QByteArray("T"));

    // SIGKILL gives Vantrel no chance to clean up, so node can only end through an arrangement
    // made earlier.
    vantrel.kill();
    QVERIFY(vantrel.waitForFinished());
    // Ended, even if no one has collected it yet.
    QTRY_VERIFY(state() == "gone" || state() == "Z");
}

void TestCommandLine::refusesOptionsThatDoNotGoTogether_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("err");

    // Each refusal names both options in a fixed order, whatever order they were given in.
    QTest::newRow("--list and --check")
        << QStringList{"--list", "--check"}
        << QByteArray("vantrel: --check and --list cannot be given together; give one of them\n");
    QTest::newRow("--print and --list")
        << QStringList{"--print", "1", "--list"}
        << QByteArray("vantrel: --list and --print cannot be given together; give one of them\n");
    // --print is refused when given twice, in its separate-value form and its = form alike.
    QTest::newRow("--print twice") << QStringList{"--print", "1", "--print=2"}
                                   << QByteArray("vantrel: --print prints one snippet; give it "
                                                 "once\n");
    QTest::newRow("--strict alone")
        << QStringList{"--strict"} << QByteArray("vantrel: --strict goes only with --check\n");
    QTest::newRow("--run with --list")
        << QStringList{"--list", "--run"} << QByteArray("vantrel: --run goes only with --check\n");
    // --engine is accepted only together with both --check and --run.
    QTest::newRow("--engine without --run")
        << QStringList{"--check", "--engine", "firefox", "good.hlp"}
        << QByteArray("vantrel: --engine goes only with --check --run\n");
}

void TestCommandLine::refusesOptionsThatDoNotGoTogether()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, err);

    // A refused combination prints nothing on standard output, gives the exact message on standard
    // error and exits with status 1.
    const Run result = run(arguments, QStringLiteral(VANTREL_FIXTURES "/check"));
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.status, 1);
}

void TestCommandLine::libraryWithoutRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<QString>("cause"); // after "lib.hlp: no records: "
    QTest::addColumn<int>("status");    // 1: a fault on standard output, else a note

    QFile good(QStringLiteral(VANTREL_FIXTURES "/check/good.hlp"));
    QVERIFY(good.open(QIODevice::ReadOnly));
    // The good fixture with every CR LF turned into LF, so no line ends the way a library
    // requires.
    const QByteArray lfOnly = good.readAll().replace("\r\n", "\n");
    const QString lf = "its lines end in LF alone, and a library's lines must end in CR LF (as a "
                       "Windows editor saves them)";
    // Not the library its author meant: a fault, --strict or not.
    QTest::newRow("LF line ends: a fault") << lfOnly << false << lf << 1;
    QTest::newRow("LF line ends, --strict: a fault") << lfOnly << true << lf << 1;
    const QString page = "it looks like a web page, not a library (a page is checked as one when "
                         "its name ends in .htm or .html)";
    QTest::newRow("a web page")
        << QByteArray("<!DOCTYPE html>\n<html><body><script>a()</script></body></html>\n") << false
        << page << 1;
    QTest::newRow("a one-line web page with CR LF")
        << QByteArray("  <html><body></body></html>\r\n") << false << page << 1;
    QTest::newRow("empty, --strict") << QByteArray() << true << "the file is empty" << 1;
    // A file holding only its header is the one case treated as a note: status 0, with the cause
    // on standard error.
    QTest::newRow("header line only: a note")
        << QByteArray("Header\r\n") << false << "the file holds only its header line" << 0;
}

void TestCommandLine::libraryWithoutRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, strict);
    QFETCH(QString, cause);
    QFETCH(int, status);

    const QTemporaryDir dir;
    QFile library(dir.filePath(QStringLiteral("lib.hlp")));
    QVERIFY(library.open(QIODevice::WriteOnly));
    QCOMPARE(library.write(bytes), bytes.size());
    library.close();
    // --strict does not change the outcome of any row here; each row's status column decides
    // whether the cause counts as a fault.
    const QStringList arguments =
        strict ? QStringList{"--check", "--strict", "lib.hlp"} : QStringList{"--check", "lib.hlp"};
    const Run result = run(arguments, dir.path());
    const QString summary = "lib.hlp: loads; 0 of 50 slots filled: none";
    const QString noRecords = "lib.hlp: no records: " + cause;
    // A fault on standard output; else a note beside it.
    const bool fault = status == 1;
    const QStringList expected = fault ? QStringList{summary, noRecords} : QStringList{summary};
    QCOMPARE(result.out, expected);
    // When fault is true, standard error must not contain the note; when it is false, standard
    // error must contain it.
    QVERIFY2(fault != result.err.contains(("vantrel: " + noRecords + "\n").toUtf8()),
             result.err.constData());
    QCOMPARE(result.status, status);
}

void TestCommandLine::checkPaths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("status");

    // Pages may use lines that end in LF alone. The error is reported with file, line and column
    // but without a slot.
    const QString syntax = "b-syntax.html:8:15: error: SyntaxError: Unexpected token ';'";
    QTest::newRow("a page, lines ending in LF")
        << QStringList{"--check", "b-syntax.html"} << QStringList{syntax} << 0;
    QTest::newRow("a page, --strict")
        << QStringList{"--check", "--strict", "b-syntax.html"} << QStringList{syntax} << 1;
    QTest::newRow("a clean page, CR LF")
        << QStringList{"--check", "--strict", "a-clean.htm"} << QStringList{} << 0;
    // Pages only, in name order; the folder inside only with --recursive.
    QTest::newRow("a folder") << QStringList{"--check", "."} << QStringList{"./" + syntax} << 0;
    QTest::newRow("a folder, recursive")
        << QStringList{"--check", "--recursive", "./"}
        << QStringList{"./" + syntax,
                       "./sub/c-deep.HTM:2:14: error: SyntaxError: Unexpected end of input"}
        << 0;
    // A folder with no pages in it is a fault, with status 1.
    QTest::newRow("a folder without pages")
        << QStringList{"--check", "nopages"}
        << QStringList{"nopages: no pages to check: the folder holds no .htm or .html file "
                       "(--recursive reads its folders too)"}
        << 1;
    // The missing page is reported. a-clean.htm adds nothing because it is clean.
    QTest::newRow("a missing page") << QStringList{"--check", "nowhere.htm", "a-clean.htm"}
                                    << QStringList{"nowhere.htm: File not found"} << 1;
    // A name with neither page ending is checked as a library, and its LF line ends give the
    // no-records fault.
    QTest::newRow("neither library nor page")
        << QStringList{"--check", "notes.txt"}
        << QStringList{"notes.txt: loads; 0 of 50 slots filled: none",
                       "notes.txt: no records: its lines end in LF alone, and a library's lines "
                       "must end in CR LF (as a Windows editor saves them)"}
        << 1;
    // The library's result is printed before the page's, though the page was named first.
    QTest::newRow("a library and a page")
        << QStringList{"--check", "b-syntax.html", VANTREL_FIXTURES "/check/good.hlp"}
        << QStringList{VANTREL_FIXTURES "/check/good.hlp: loads; 3 of 50 slots filled: 1, 2, 5",
                       syntax}
        << 0;
    // The shipped collection must pass --strict with no output at all.
    QTest::newRow("the shipped collection, --strict")
        << QStringList{"--check", "--strict", VANTREL_DATA "/collection"} << QStringList{} << 0;
}

void TestCommandLine::checkPaths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QFETCH(int, status);
    // Every row needs the real node, because the page checks are script checks.
    SKIP_WITHOUT_HELPER(QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(),
                        "node is not installed (tools/install-deps.sh installs it)");
    const Run result = run(arguments, QStringLiteral(VANTREL_FIXTURES "/checkpages"));
    QCOMPARE(result.out, expected);
    // Any "not checked" note would mean pages were skipped, which would make an empty expected
    // list pass.
    QVERIFY2(!result.err.contains("not checked"), result.err.constData());
    QCOMPARE(result.status, status);
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, so the tests themselves need no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
