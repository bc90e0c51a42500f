/*
 * Tests vantrel's command-line options by running a copy of the built program as a child process
 * and checking its exit status, standard output, standard error and the snippet files it leaves.
 * initTestCase builds one shared portable folder in m_dir, which list and print read. The save,
 * import, export, link and installed tests each build their own folder in a fresh QTemporaryDir,
 * so their writes never reach the shared one. run drives the child through QProcess with text
 * arguments. runBytes forks and execs directly, so arguments can be raw bytes and standard output
 * can go to /dev/full or run under an address-space limit.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "limitedchild.h"

/// vantrel --list and --print, run as a portable program folder holding a
/// library, the two-file collection fixture and a folder of the user's snippets.
class TestSnippetOptions : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every other slot. The fixture it writes is exactly what list's expected
    // output and print's rows depend on.
    void initTestCase();
    void list();
    void print_data();
    void print();
    void save_data();
    void save();
    void exportThenImport();
    void importRefused_data();
    void importRefused();
    void importOutcomes();
    void exportNeverOverwritesOthers();
    void linkedSnippetFolder();
    void installedReadsTheUsersDataFolder();
    void cleanupTestCase();

private:
    // Holds the shared program folder for the whole run. It is removed when the test object is
    // destroyed, which happens after cleanupTestCase.
    QTemporaryDir m_dir;
    // Path of the copied program inside m_dir, set by initTestCase and used by list and print.
    QString m_program;
};

namespace {

// Marker lines that frame each slot's body in the library files built here. Each entry is a title
// line, a slot number line, start, the body lines, then end, all after one header line.
const QByteArray start = "[--------------------- Vornal-Tiskel Start -------------------]\r\n";
const QByteArray end = "[----------------------- Vornal-Tiskel End -------------------]\r\n";

// Takes the name as raw bytes, so names that are not valid UTF-8 or hold control bytes reach the
// file system unchanged. A failed open marks the test failed and returns from writeFile alone.
void writeFile(const QByteArray& name, const QByteArray& bytes)
{
    FILE* out = std::fopen(name.constData(), "wb");
    QVERIFY2(out, name.constData());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fclose(out);
}

// Outcome of one child run. status stays -1 when the child timed out, was killed by a signal, or
// could not be started.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Starts program with text arguments and an environment without any display, then waits up to 60
// seconds. Both output channels are read only after the child has finished.
Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    QProcessEnvironment clean = env;
    // No display: anything that opened a window would abort.
    clean.remove(QStringLiteral("DISPLAY"));
    clean.remove(QStringLiteral("WAYLAND_DISPLAY"));
    clean.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(clean);
    process.start(program, arguments);
    Run result;
    // On timeout the default Run comes back: status -1 and both outputs empty. Any expected status
    // of 0 or 1 then rejects it.
    if (!process.waitForFinished(60000))
        return result;
    // A crash reports -1 rather than whatever exit code QProcess holds.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

/// Runs program with arguments given as bytes, as a shell passes them
/// (QProcess would take them as text). setting "full" makes standard output
/// /dev/full; "limited" makes it /dev/null and gives 300 MB of address space.
Run runBytes(const QString& program, const QList<QByteArray>& arguments,
             const QByteArray& setting = {})
{
    Run result;
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the original pipe ends out of the executed program, so only the copies dup2
    // makes on 1 and 2 survive execve. If either pipe cannot be made, the default Run with status
    // -1 is returned.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    const QByteArray path = QFile::encodeName(program);
    // argv[0] is the encoded program path. The casts only satisfy execve's non-const signature,
    // since the strings are not written to.
    std::vector<char*> argv{const_cast<char*>(path.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    // Made before the fork: the child of a threaded process may take no lock.
    QList<QByteArray> environment;
    // Copies the environment without the display and platform keys, then sets the platform to xcb,
    // matching what run does through QProcess.
    for (char** each = environ; *each; ++each) {
        const QByteArray entry(*each);
        // The key keeps its '=' so that only exact names match. For example, "DISPLAY=:0" gives
        // "DISPLAY=", while "DISPLAYX=1" gives "DISPLAYX=" and is kept. An entry without '=' gives
        // indexOf -1, so left(0) is empty and the entry is kept.
        const QByteArray key = entry.left(entry.indexOf('=') + 1);
        if (key != "DISPLAY=" && key != "WAYLAND_DISPLAY=" && key != "QT_QPA_PLATFORM=")
            environment += entry;
    }
    environment += "QT_QPA_PLATFORM=xcb";
    std::vector<char*> envp;
    // envp points into environment's buffers, so environment must not change after this loop or
    // the pointers would be left dangling.
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Only "full" writes to /dev/full. Every other non-empty setting, "limited" included, sends
    // standard output to /dev/null.
    const char* output = setting == "full" ? "/dev/full" : "/dev/null";
    const pid_t pid = ::fork();
    // In the child, only system calls run before execve. Everything that needed memory was built
    // above, before the fork.
    if (pid == 0) {
        // With no setting, standard output goes through the pipe. Otherwise it goes to the device
        // and result.out stays empty.
        if (setting.isEmpty()) {
            ::dup2(out[1], 1);
        } else {
            const int sink = ::open(output, O_WRONLY);
            ::dup2(sink, 1);
        }
        if (setting == "limited") {
            // 300 << 20 bytes is 314,572,800, set as both soft and hard limit so the program
            // cannot raise it again.
            const rlimit limit{rlim_t{300} << 20, rlim_t{300} << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::dup2(err[1], 2);
        ::execve(path.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Both pipes are polled together, so a child that fills one pipe while the parent waits on the
    // other cannot stall.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray* into[2] = {&result.out, &result.err};
    // open counts the pipes not yet at end of file. The loop ends when both are closed or when
    // poll fails.
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe's descriptor is set to -1. poll ignores negative descriptors, and this
            // check skips them as well.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            // A read of 0 means end of file, and a hang-up without data also reads 0. Either case,
            // like an error, closes that pipe.
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, got);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // The child is reaped only after both pipes have closed. A child that did not exit normally
    // reports -1, the same as run.
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Copies the built program into a folder of its own, so it reads the library and snippets placed
// beside it. The user execute bit is then set so the copy can be started.
void copyProgram(const QString& to)
{
    QVERIFY(QFile::copy(QStringLiteral(VANTREL_PROGRAM), to));
    QVERIFY(QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeUser));
}

// Copies only the two fixture pages the expected listings name, creating the folder first.
void copyCollection(const QString& to)
{
    QVERIFY(QDir().mkpath(to));
    for (const char* name : {"01-copy-to-clipboard.htm", "02-live-clock.htm"})
        QVERIFY(QFile::copy(QStringLiteral(VANTREL_FIXTURES "/collection/") + QLatin1String(name),
                            to + QLatin1Char('/') + QLatin1String(name)));
}

// CRLF endings plus a non-ASCII UTF-8 sequence inside a script, compared byte for byte when
// printed.
const QByteArray ownBytes = "<p>mine</p>\r\n<script>a = 1;\xe2\x80\xa8</script>\r\n";
// Windows-1252, as the older program saved: never valid UTF-8.
const QByteArray cp1252Bytes = "<p>d\xe9j\xe0 vu \x80 \x93quoted\x94</p>\r\n";
// Longer than a listing holds of a file; printed whole all the same.
const QByteArray longBytes = QByteArray("<p>0123456789abcdef</p>\r\n").repeated(100000);

} // namespace

// Fills m_dir/program with the library, the collection and a set of own snippets, each chosen for
// a case list or print checks.
void TestSnippetOptions::initTestCase()
{
    const QString folder = m_dir.filePath("program");
    QVERIFY(QDir().mkpath(folder + "/snippets"));
    m_program = folder + "/vantrel";
    copyProgram(m_program);
    // Slots appear in file order 1, 12, 5, while --list shows them by number as 1, 5, 12. The
    // second title holds a tab and an escape byte, which the listing shows as \x09 and \x1b.
    writeFile(QFile::encodeName(folder) + "/qvtmain.hlp",
              "Header\r\nPop-up\r\n1\r\n" + start + "one\r\n" + end + "Ti\ttle \x1b[2J\r\n12\r\n" +
                  start + "twelve\r\n" + end + "Own title\r\n5\r\n" + start + "five\r\n" + end);
    copyCollection(folder + "/collection");
    const QByteArray own = QFile::encodeName(folder) + "/snippets/";
    // %2F in a file name stands for a slash in the title, so --list shows the title "My/snippet".
    writeFile(own + "My%2Fsnippet.htm", ownBytes);
    // A name made of control bytes with no .htm. The listing escapes it in both the name and title
    // columns.
    writeFile(own + "\x1b]0;owned\x07", "hostile");
    writeFile(own + "Own title.htm", "own twin");
    // "twice" and "twice.htm" give the same title, which is the two-files-one-title row in print.
    writeFile(own + "twice", "a");
    writeFile(own + "twice.htm", "b");
    // The byte E9 makes this name invalid UTF-8. The listing escapes the file name but shows the
    // title converted to UTF-8.
    writeFile(own + "caf\xe9.htm", cp1252Bytes);
    writeFile(own + "Long.htm", longBytes);
    writeFile(own + "5.htm", "own five");
    // A FIFO named like a page. Opening it to read would block until a writer came, so print must
    // refuse it as not a regular file.
    QCOMPARE(::mkfifo(own + "Pipe.htm", 0600), 0);
}

void TestSnippetOptions::list()
{
    // Own files are listed in case-insensitive name order: caf before Long before My. Library
    // slots come first, sorted by number, then the collection. A collection page may list its file
    // name without .htm as its title.
    const Run listed = run(m_program, {"--list"});
    // Standard error is compared first, so a failing run shows the program's message.
    QCOMPARE(listed.err, QByteArray());
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.out, QByteArray("library\t1\tPop-up\n"
                                    "library\t5\tOwn title\n"
                                    "library\t12\tTi\\x09tle \\x1b[2J\n"
                                    "collection\t01-copy-to-clipboard.htm\tCopy to clipboard\n"
                                    "collection\t02-live-clock.htm\t02-live-clock\n"
                                    "own\t\\x1b]0;owned\\x07\t\\x1b]0;owned\\x07\n"
                                    "own\t5.htm\t5\n"
                                    "own\tcaf\\xe9.htm\tcaf\xc3\xa9\n"
                                    "own\tLong.htm\tLong\n"
                                    "own\tMy%2Fsnippet.htm\tMy/snippet\n"
                                    "own\tOwn title.htm\tOwn title\n"
                                    "own\tPipe.htm\tPipe\n"
                                    "own\ttwice\ttwice\n"
                                    "own\ttwice.htm\ttwice\n"));

    // Output that cannot be written: one report, with its reason.
    const Run full = runBytes(m_program, {"--list"}, "full");
    // /dev/full makes every write fail with "No space left on device". The comparison is against
    // all of standard error, so exactly one report is allowed.
    QCOMPARE(full.err, QByteArray("vantrel: the list could not be written to standard output: "
                                  "No space left on device\n"));
    QCOMPARE(full.status, 1);
}

void TestSnippetOptions::print_data()
{
    QTest::addColumn<QByteArray>("which"); // as the shell passes it
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");     // a part of standard error
    QTest::addColumn<QByteArray>("setting"); // of runBytes

    // Opened here and read twice: once for the "collection by title" row, then again after a
    // rewind for the "collection:" row.
    QFile collection(QStringLiteral(VANTREL_FIXTURES "/collection/01-copy-to-clipboard.htm"));
    QVERIFY(collection.open(QIODevice::ReadOnly));
    const QByteArray none;

    QTest::newRow("slot") << QByteArray("12") << 0 << QByteArray("twelve\r\n") << none << none;
    QTest::newRow("own by title, bytes exact")
        << QByteArray("My/snippet") << 0 << ownBytes << none << none;
    QTest::newRow("Windows-1252 bytes exact")
        << QByteArray("caf\xc3\xa9") << 0 << cp1252Bytes << none << none;
    QTest::newRow("title not UTF-8, read as Windows-1252")
        << QByteArray("caf\xe9") << 0 << cp1252Bytes << none << none;
    QTest::newRow("longer than a listing holds")
        << QByteArray("Long") << 0 << longBytes << none << none;
    const QByteArray collectionBytes = collection.readAll();
    // Rewinds so the readAll for the "collection:" row gets the same bytes again.
    collection.seek(0);
    QTest::newRow("collection by title")
        << QByteArray("Copy to clipboard") << 0 << collectionBytes << none << none;
    // Slot 7 holds nothing in the shared library.
    QTest::newRow("empty slot") << QByteArray("7") << 1 << none
                                << QByteArray("no snippet in slot 7") << none;
    // "012" is not the plain way to write 12, so it is taken as a title and finds nothing.
    QTest::newRow("slot number written otherwise is a title")
        << QByteArray("012") << 1 << none << QByteArray("no snippet is titled \"012\"") << none;
    QTest::newRow("no such title") << QByteArray("Nothing") << 1 << none
                                   << QByteArray("no snippet is titled \"Nothing\"") << none;
    QTest::newRow("another case, one snippet")
        << QByteArray("mY/SNIPPET") << 0 << ownBytes << none << none;
    // Two snippets match "own TITLE" only when case is ignored, so the run is refused and both
    // candidates are listed, library first.
    QTest::newRow("another case, two snippets")
        << QByteArray("own TITLE") << 1 << none
        << QByteArray("2 snippets are titled \"own TITLE\" in another case; give one's title "
                      "exactly:\nlibrary\t5\tOwn title\nown\tOwn title.htm\tOwn title\n")
        << none;
    QTest::newRow("file name as --list shows it")
        << QByteArray("My%2Fsnippet.htm") << 0 << ownBytes << none << none;
    QTest::newRow("file name not UTF-8")
        << QByteArray("caf\xe9.htm") << 0 << cp1252Bytes << none << none;
    // Slot 5 and own 5.htm both answer to "5". A bare number picks the slot.
    QTest::newRow("a number is a slot")
        << QByteArray("5") << 0 << QByteArray("five\r\n") << none << none;
    QTest::newRow("own:, a title that is a number")
        << QByteArray("own:5") << 0 << QByteArray("own five") << none << none;
    QTest::newRow("own: sets a twin apart")
        << QByteArray("own:Own title") << 0 << QByteArray("own twin") << none << none;
    QTest::newRow("library:") << QByteArray("library:Own title") << 0 << QByteArray("five\r\n")
                              << none << none;
    QTest::newRow("collection: by file name") << QByteArray("collection:01-copy-to-clipboard.htm")
                                              << 0 << collection.readAll() << none << none;
    QTest::newRow("own: looks nowhere else")
        << QByteArray("own:Pop-up") << 1 << none << QByteArray("no snippet is titled") << none;
    QTest::newRow("two files, one title")
        << QByteArray("twice") << 1 << none
        << QByteArray(
               "2 snippets are titled \"twice\"; print one by its slot, its file's name or "
               "own:TITLE, or rename the others:\nown\ttwice\ttwice\nown\ttwice.htm\ttwice\n")
        << none;
    // The library slot and an own file carry this exact title, so print refuses and lists both.
    QTest::newRow("library and own, one title")
        << QByteArray("Own title") << 1 << none << QByteArray("library\t5\tOwn title\n") << none;
    QTest::newRow("hostile title quoted")
        << QByteArray("\x1b]0;x") << 1 << none << QByteArray("titled \"\\x1b]0;x\"") << none;
    QTest::newRow("title not UTF-8 echoed quoted")
        << QByteArray("caf\xe9\xff") << 1 << none
        << QByteArray("no snippet is titled \"caf\\xe9\\xff\"") << none;
    // The program must not open the FIFO for reading; it reports that the file is not a regular
    // file.
    QTest::newRow("a pipe is never waited on")
        << QByteArray("Pipe") << 1 << none << QByteArray("not a regular file") << none;
    QTest::newRow("standard output full: one report with its reason")
        << QByteArray("My/snippet") << 1 << none
        << QByteArray("vantrel: the snippet could not be written to standard output: No space "
                      "left on device\n")
        << QByteArray("full");
    // %1: a 2 GB file that costs no disk, made for this row; printed in 300 MB.
    QTest::newRow("huge file streamed")
        << QByteArray("Huge") << 0 << none << none << QByteArray("limited");
}

void TestSnippetOptions::print()
{
    QFETCH(QByteArray, which);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, setting);
    // The skip happens before the guard below exists, so no Huge.htm is made for a skipped row.
    if (setting == "limited" && addressSanitizer)
        QSKIP("AddressSanitizer's shadow memory does not fit in the address-space limit");
    const QByteArray huge = QFile::encodeName(m_dir.filePath("program/snippets/Huge.htm"));
    // Removes Huge.htm on every return after this point, including a failed check, so no later row
    // sees it. For other rows the file does not exist and the unlink does nothing.
    const auto removeHuge = qScopeGuard([&huge] { ::unlink(huge.constData()); });
    if (which == "Huge") {
        const int fd = ::open(huge.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        // 2 << 30 is 2,147,483,648 bytes, made sparse with ftruncate. Under "limited", output goes
        // to /dev/null, so the row checks only status 0 and an empty standard error while the
        // program runs in 300 MB.
        QCOMPARE(::ftruncate(fd, qint64{2} << 30), 0);
        ::close(fd);
    }
    const Run printed = runBytes(m_program, {"--print", which}, setting);
    // An empty expected err is contained in anything. For success rows, the real check on standard
    // error is the one below.
    QVERIFY2(printed.err.contains(err), printed.err.constData());
    QCOMPARE(printed.status, status);
    QCOMPARE(printed.out, out);
    // A success writes nothing to standard error, and each failure report starts with "vantrel: ".
    QVERIFY2(status == 0 ? printed.err.isEmpty() : printed.err.startsWith("vantrel: "),
             printed.err.constData());
    // For the full row, the report must be the only text on standard error.
    if (setting == "full")
        QCOMPARE(printed.err, err); // nothing more
}

void TestSnippetOptions::save_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1: the test's folder
    QTest::addColumn<QByteArray>("input");      // standard input
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // a part of standard error
    QTest::addColumn<QString>("file");   // in snippets/, and its bytes after
    QTest::addColumn<QByteArray>("bytes");

    // The same bytes save writes to page.htm: dollar signs, braces, a backslash and mixed line
    // endings, all of which must land unchanged.
    const QByteArray page = "<p>$1 ${x} \\</p>\r\n<script>a();\n</script>";
    // The slash in the title becomes %2F in the file name, as --list shows it.
    QTest::newRow("a page") << QStringList{"--save", "New/one", "%1/page.htm"} << QByteArray() << 0
                            << QByteArray() << "New%2Fone.htm" << page;
    QTest::newRow("standard input, -")
        << QStringList{"--save", "Piped", "-"} << QByteArray("piped\r\n") << 0 << QByteArray()
        << "Piped.htm" << QByteArray("piped\r\n");
    // With no file argument the program reads standard input. QByteArray("") is empty but not
    // null, so an empty Piped.htm must exist.
    QTest::newRow("standard input, no file") << QStringList{"--save", "Piped"} << QByteArray("")
                                             << 0 << QByteArray() << "Piped.htm" << QByteArray("");
    // The file name Taken.htm with bytes "old" means the existing snippet must stay as it was.
    QTest::newRow("a title taken, refused")
        << QStringList{"--save", "Taken", "%1/page.htm"} << QByteArray() << 1
        << QByteArray("you have a snippet titled \"Taken\" already") << "Taken.htm"
        << QByteArray("old");
    QTest::newRow("a title taken, --replace")
        << QStringList{"--save", "Taken", "--replace", "%1/page.htm"} << QByteArray() << 0
        << QByteArray() << "Taken.htm" << page;
    QTest::newRow("a missing file")
        << QStringList{"--save", "Missing", "%1/nowhere.htm"} << QByteArray() << 1
        << QByteArray("nowhere.htm") << "Missing.htm" << QByteArray();
    // 300 characters plus .htm is longer than a single file name may be on the usual Linux file
    // systems, so no file may appear.
    QTest::newRow("a title that cannot be a file name")
        << QStringList{"--save", QString(300, u'x'), "%1/page.htm"} << QByteArray() << 1
        << QByteArray("cannot be a snippet's title") << QString(300, u'x') + ".htm" << QByteArray();
    // A null bytes value means the file ".htm" must not exist.
    QTest::newRow("an empty title") << QStringList{"--save", "", "%1/page.htm"} << QByteArray() << 1
                                    << QByteArray("the title is empty") << ".htm" << QByteArray();
}

void TestSnippetOptions::save()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);

    // A fresh folder for each row, so Taken.htm holds "old" at the start of every row.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("program/snippets")));
    copyProgram(dir.filePath("program/vantrel"));
    // A library with only a header line, enough for the program to start.
    writeFile(QFile::encodeName(dir.filePath("program/qvtmain.hlp")), "H\r\n");
    writeFile(QFile::encodeName(dir.filePath("program/snippets/Taken.htm")), "old");
    writeFile(QFile::encodeName(dir.filePath("page.htm")),
              "<p>$1 ${x} \\</p>\r\n<script>a();\n</script>");
    for (QString& argument : arguments)
        argument.replace(QLatin1String("%1"), dir.path());
    // QProcess is used directly, rather than run, because standard input must be written and then
    // closed. Closing it gives end of file to the "-" and no-file rows, and at once to rows
    // without input.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(dir.filePath("program/vantrel"), arguments);
    QVERIFY(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    // waitForFinished's default limit is 30 seconds.
    QVERIFY(process.waitForFinished());
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains(err), errors.constData());
    QCOMPARE(process.exitCode(), status);
    QFile saved(dir.filePath("program/snippets/" + file));
    if (bytes.isNull()) {
        QVERIFY(!saved.exists());
    } else {
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
    }
    // Nothing else is written beside it.
    const QStringList left = QDir(dir.filePath("program/snippets"))
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // At most Taken.htm and the saved file may remain. A leftover temporary or partial file,
    // hidden ones included, would make three.
    QVERIFY2(left.size() <= 2, qPrintable(left.join(u' ')));
    // A successful save reports on standard output starting with saved ".
    if (status == 0)
        QVERIFY(process.readAllStandardOutput().startsWith("saved \""));
}

namespace {

/// A program folder of its own in dir: the library given, no collection.
QString programIn(const QTemporaryDir& dir, const QString& name)
{
    // Each folder gets the same one-slot library, whose body holds $1 and a brace that an export
    // must carry through.
    const QString folder = dir.filePath(name);
    QDir().mkpath(folder + "/snippets");
    copyProgram(folder + "/vantrel");
    writeFile(QFile::encodeName(folder + "/qvtmain.hlp"),
              "H\r\nPop-up\r\n1\r\n" + start + "one $1 }\r\n" + end);
    return folder;
}

/// Every file of a folder and its bytes.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    // Keyed by file name, top level only, hidden files included. QMap orders keys, so two folders
    // compare equal whatever order their listings came in. Files that cannot be opened are left
    // out.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(folder + '/' + name);
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

// Bodies with dollar signs, braces, backslashes, tabs, a literal backslash-n, non-ASCII text and
// CR, LF and CRLF endings, which must survive a json export and re-import byte for byte.
const QList<std::pair<QByteArray, QByteArray>> trickyOwn = {
    {"Dollars.htm", "$1 ${1:x} ${TM_FILENAME} $$ } {} \\$ \\} \\\\ $\r\n${\r\n"},
    {"Tabs and slashes.htm", "\t\\\t\\n\\u2028\r\n\t}\r\n"},
    {"Separators.htm", "<script>s = \"\xe2\x80\xa8\";</script>\ncaf\xc3\xa9\n"},
    {"Mixed.htm", "a\r\nb\nc\rd"},
};

} // namespace

void TestSnippetOptions::exportThenImport()
{
    QTemporaryDir dir;
    const QString from = programIn(dir, "from");
    const QString to = programIn(dir, "to");
    // The collection is only in "from", yet the plain export below reports 4 snippets: the tricky
    // own ones, without library or collection.
    copyCollection(from + "/collection");
    for (const auto& [name, bytes] : trickyOwn)
        writeFile(QFile::encodeName(from + "/snippets/") + name, bytes);
    const Run exported =
        run(from + "/vantrel", {"--export-snippets", "json", dir.filePath("own.json")});
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.out, "4 snippets written to " + dir.filePath("own.json").toUtf8() + "\n");
    const Run imported = run(to + "/vantrel", {"--import-snippets", dir.filePath("own.json")});
    QVERIFY2(imported.status == 0, imported.err.constData());
    // The imported folder must hold the same names and bytes as the exported one.
    QCOMPARE(filesOf(to + "/snippets"), filesOf(from + "/snippets"));
    // Importing vantrel's own export must not report editor variables, even for Dollars.htm's
    // ${TM_FILENAME}.
    QVERIFY2(!imported.out.contains("variables"), imported.out.constData());

    // --all, to standard output: the library's slot and the collection too,
    // a title taken by an own snippet numbered.
    writeFile(QFile::encodeName(from + "/snippets/Pop-up.htm"), "own pop-up");
    const Run all = run(from + "/vantrel", {"--export-snippets", "json", "--all", "-"});
    QCOMPARE(all.status, 0);
    writeFile(QFile::encodeName(dir.filePath("all.json")), all.out);
    const QString third = programIn(dir, "third");
    QCOMPARE(run(third + "/vantrel", {"--import-snippets", dir.filePath("all.json")}).status, 0);
    const QMap<QString, QByteArray> got = filesOf(third + "/snippets");
    // 8 files: the 4 tricky snippets, own Pop-up.htm, the library slot as "Pop-up (2).htm" and the
    // 2 collection pages.
    QCOMPARE(got.size(), 8);
    // The library slot's body, numbered because own Pop-up.htm already holds the plain title.
    QCOMPARE(got.value("Pop-up (2).htm"), QByteArray("one $1 }\r\n"));
    QCOMPARE(got.value("Pop-up.htm"), QByteArray("own pop-up"));
    QFile clipboard(QStringLiteral(VANTREL_FIXTURES "/collection/01-copy-to-clipboard.htm"));
    QVERIFY(clipboard.open(QIODevice::ReadOnly));
    // A collection page imports under its listed title with its bytes unchanged.
    QCOMPARE(got.value("Copy to clipboard.htm"), clipboard.readAll());

    // One page file a snippet, the same bytes.
    QCOMPARE(run(from + "/vantrel", {"--export-snippets", "folder", dir.filePath("pages")}).status,
             0);
    // The folder export must match the snippets folder file for file. By now that is the 4 tricky
    // files plus Pop-up.htm, so 5 files.
    QMap<QString, QByteArray> own = filesOf(from + "/snippets");
    QCOMPARE(filesOf(dir.filePath("pages")), own);
}

void TestSnippetOptions::importRefused_data()
{
    QTest::addColumn<QByteArray>("bytes"); // "huge": a sparse file past the limit; "none": no file
    QTest::addColumn<QByteArray>("err");

    // "none" means in.json is never created.
    QTest::newRow("a missing file") << QByteArray("none") << QByteArray("in.json: File not found");
    // (100 << 20) + 1 is 104,857,601 bytes, one past the limit; the message shows both sizes
    // rounded to 100 MB.
    QTest::newRow("past 100 MB") << QByteArray("huge")
                                 << QByteArray("in.json: too large for a snippet file (100 MB; at "
                                               "most 100 MB); nothing imported");
    // `"a": ` is 5 characters and the outer { is level 1. The 64th [ therefore sits at column 5 +
    // 64 = 69 and opens level 65, the first one past the limit.
    QTest::newRow("a nesting bomb") << QByteArray("{\n\"a\": " + QByteArray(10000, '['))
                                    << QByteArray("in.json:2:69: nested more than 64 levels deep");
    // Column 22 is where "z" starts, right after "y" without a comma. The good entry before it
    // must not be saved either.
    QTest::newRow("malformed after good entries")
        << QByteArray("{\"Good\": {\"body\": \"x\"},\n\"Bad\": {\"body\": [\"y\" \"z\"]}}")
        << QByteArray("in.json:2:22: a comma or ] belongs here; nothing imported");
    QTest::newRow("a title that cannot be a file name")
        << QByteArray("{\"Good\": {\"body\": \"x\"},\n\"\": {\"body\": \"y\"}}")
        << QByteArray("in.json:2: \"\" cannot be a snippet's title: the title is empty; nothing "
                      "imported");
    // A key repeated within one file is refused at the line of its second use.
    QTest::newRow("a title twice")
        << QByteArray("{\"Good\": {\"body\": \"x\"},\n\"Good\": {\"body\": \"y\"}}")
        << QByteArray("in.json:2: \"Good\" is the title of an entry before it");
}

void TestSnippetOptions::importRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    const QString program = programIn(dir, "program");
    // Good.htm holds "mine", and --replace is passed. So a refused import that still wrote
    // Good.htm, or anything else, would show in the final comparison.
    writeFile(QFile::encodeName(program + "/snippets/Good.htm"), "mine");
    const QString input = dir.filePath("in.json");
    if (bytes == "huge") {
        const int fd = ::open(QFile::encodeName(input), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        // A sparse file one byte past 100 MB, costing no disk.
        QCOMPARE(::ftruncate(fd, (qint64{100} << 20) + 1), 0);
        ::close(fd);
    } else if (bytes != "none") {
        writeFile(QFile::encodeName(input), bytes);
    }
    const Run result = run(program + "/vantrel", {"--import-snippets", input, "--replace"});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(err), result.err.constData());
    // Each report names the full path of the input file.
    QVERIFY2(result.err.contains(dir.filePath("in.json").toUtf8()), result.err.constData());
    // Nothing changed.
    QCOMPARE(filesOf(program + "/snippets"), (QMap<QString, QByteArray>{{"Good.htm", "mine"}}));
}

void TestSnippetOptions::importOutcomes()
{
    QTemporaryDir dir;
    const QString program = programIn(dir, "program");
    // An own snippet under a title the fixture also uses, so the first import must keep it.
    writeFile(QFile::encodeName(program + "/snippets/Price tag.htm"), "mine");
    const QString input = QStringLiteral(VANTREL_FIXTURES "/editorsnippets/html.code-snippets");
    const Run first = run(program + "/vantrel", {"--import-snippets", input});
    QCOMPARE(first.status, 0);
    const QList<QByteArray> lines = first.out.split('\n');
    QCOMPARE(lines.value(0), input.toUtf8() + ":4: \"Fetch JSON\": saved as " + program.toUtf8() +
                                 "/snippets/Fetch JSON.htm");
    QCOMPARE(lines.value(1), input.toUtf8() +
                                 ":18: \"Price tag\": kept yours: you have a snippet of this title "
                                 "(--replace replaces it)");
    // The editor variables in this entry are listed and stored as written, not expanded.
    QVERIFY2(lines.value(2).endsWith("; the editor's variables kept as written: $TM_FILENAME, "
                                     "$CURRENT_YEAR"),
             lines.value(2).constData());
    QCOMPARE(filesOf(program + "/snippets").value("Price tag.htm"), QByteArray("mine"));
    // With --replace, the same import overwrites "Price tag" with the fixture's body.
    const Run second = run(program + "/vantrel", {"--import-snippets", input, "--replace"});
    QCOMPARE(second.status, 0);
    QVERIFY2(second.out.contains("\"Price tag\": replaced "), second.out.constData());
    const QMap<QString, QByteArray> files = filesOf(program + "/snippets");
    QCOMPARE(files.value("Price tag.htm"), QByteArray("<span class=\"price\">$9.99</span>"));
    // Body lines are joined with CRLF, tabs kept, and there is no line ending after the last line.
    QCOMPARE(files.value("Fetch JSON.htm"),
             QByteArray("<script>\r\nfetch('data.json')\r\n\t.then((response) => "
                        "response.json())\r\n\t.then((data) => {\r\n\t\t\r\n\t});\r\n</script>"));
}

void TestSnippetOptions::exportNeverOverwritesOthers()
{
    QTemporaryDir dir;
    const QString program = programIn(dir, "program");
    writeFile(QFile::encodeName(program + "/snippets/Mine.htm"), "mine");
    const QString json = dir.filePath("theirs.json");
    // A file vantrel did not write: the export refuses it and leaves "{}" in place.
    writeFile(QFile::encodeName(json), "{}");
    Run result = run(program + "/vantrel", {"--export-snippets", "json", json});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("Vantrel did not write it"), result.err.constData());
    QCOMPARE(filesOf(dir.path()).value("theirs.json"), QByteArray("{}"));
    // --replace allows overwriting a file vantrel did not write.
    QCOMPARE(run(program + "/vantrel", {"--export-snippets", "json", json, "--replace"}).status, 0);
    // Its own export it replaces unasked.
    writeFile(QFile::encodeName(program + "/snippets/More.htm"), "more");
    // theirs.json now holds vantrel's own export, so a plain export overwrites it. "More" shows
    // that the new content arrived.
    QCOMPARE(run(program + "/vantrel", {"--export-snippets", "json", json}).status, 0);
    QVERIFY(filesOf(dir.path()).value("theirs.json").contains("\"More\""));

    // A page of other text in the folder stops the export before any file is written.
    QVERIFY(QDir().mkpath(dir.filePath("pages")));
    // Same name as the own Mine.htm but other bytes. The whole folder export must stop with pages
    // unchanged.
    writeFile(QFile::encodeName(dir.filePath("pages/Mine.htm")), "theirs");
    result = run(program + "/vantrel", {"--export-snippets", "folder", dir.filePath("pages")});
    QCOMPARE(result.status, 1);
    QCOMPARE(filesOf(dir.filePath("pages")), (QMap<QString, QByteArray>{{"Mine.htm", "theirs"}}));
    // Where the folder should be there is a file: a clear error, nothing written.
    result = run(program + "/vantrel", {"--export-snippets", "folder", json + "/pages"});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("could not be made"), result.err.constData());
}

void TestSnippetOptions::linkedSnippetFolder()
{
    // The snippets folder as a link into a synced or versioned folder.
    QTemporaryDir dir;
    const QString program = programIn(dir, "program");
    QVERIFY(QDir(program + "/snippets").removeRecursively());
    QVERIFY(QDir().mkpath(dir.filePath("synced/vantrel")));
    writeFile(QFile::encodeName(dir.filePath("synced/vantrel/Kept.htm")), "kept");
    // snippets becomes a symbolic link to a folder elsewhere, holding Kept.htm.
    QVERIFY(QFile::link(dir.filePath("synced/vantrel"), program + "/snippets"));
    QCOMPARE(run(program + "/vantrel", {"--print", "own:Kept"}).out, QByteArray("kept"));
    writeFile(QFile::encodeName(dir.filePath("page.htm")), "new");
    // A save through the link must write into the link's target.
    QCOMPARE(run(program + "/vantrel", {"--save", "New", dir.filePath("page.htm")}).status, 0);
    QCOMPARE(filesOf(dir.filePath("synced/vantrel")),
             (QMap<QString, QByteArray>{{"Kept.htm", "kept"}, {"New.htm", "new"}}));
    // The save must not have replaced the link with a real folder.
    QVERIFY(QFileInfo(program + "/snippets").isSymLink());
}

void TestSnippetOptions::installedReadsTheUsersDataFolder()
{
    // bin/vantrel with share/vantrel beside it, the user's snippets in XDG_DATA_HOME.
    QTemporaryDir dir;
    // An installed layout: the program in usr/bin, the library and collection in
    // usr/share/vantrel, own snippets under XDG_DATA_HOME.
    QVERIFY(QDir().mkpath(dir.filePath("usr/bin")));
    QVERIFY(QDir().mkpath(dir.filePath("usr/share/vantrel")));
    QVERIFY(QDir().mkpath(dir.filePath("data/Vantrel/snippets")));
    copyProgram(dir.filePath("usr/bin/vantrel"));
    writeFile(QFile::encodeName(dir.filePath("usr/share/vantrel/qvtmain.hlp")),
              "H\r\nShipped\r\n2\r\n" + start + "two\r\n" + end);
    copyCollection(dir.filePath("usr/share/vantrel/collection"));
    writeFile(QFile::encodeName(dir.filePath("data/Vantrel/snippets/Mine.htm")), "mine");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_DATA_HOME point into the temporary folder. The listing expects only Mine as an
    // own snippet, found under data/Vantrel/snippets.
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    const Run listed = run(dir.filePath("usr/bin/vantrel"), {"--list"}, env);
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.out, QByteArray("library\t2\tShipped\n"
                                    "collection\t01-copy-to-clipboard.htm\tCopy to clipboard\n"
                                    "collection\t02-live-clock.htm\t02-live-clock\n"
                                    "own\tMine.htm\tMine\n"));
    QCOMPARE(run(dir.filePath("usr/bin/vantrel"), {"--print", "Mine"}, env).out,
             QByteArray("mine"));

    // A library that does not load is reported; the rest is still listed.
    QVERIFY(QFile::remove(dir.filePath("usr/share/vantrel/qvtmain.hlp")));
    // A header and a title with no slot or body. The run must fail with status 1, naming the
    // library file, and still list the own snippet at the end.
    writeFile(QFile::encodeName(dir.filePath("usr/share/vantrel/qvtmain.hlp")), "H\r\nT\r\n");
    const Run broken = run(dir.filePath("usr/bin/vantrel"), {"--list"}, env);
    QCOMPARE(broken.status, 1);
    QVERIFY2(broken.err.contains("qvtmain.hlp"), broken.err.constData());
    QVERIFY(broken.out.endsWith("own\tMine.htm\tMine\n"));
}

// Runs once after the last slot, while m_dir still exists, so this unlink happens before its
// removal.
void TestSnippetOptions::cleanupTestCase()
{
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink(QFile::encodeName(m_dir.filePath("program/snippets")) + "/caf\xe9.htm");
}

// Creates a QCoreApplication without GUI for the test; the program under test runs in its own
// processes.
QTEST_GUILESS_MAIN(TestSnippetOptions)
#include "tst_snippetoptions.moc"
