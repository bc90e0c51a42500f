/*
 * Tests the Firefox page runner. Some cases feed helpers directly: the port parser, the mapping of
 * a handler's reported place into the page, and BidiFindings, which merges log entries with
 * watch-script messages. The rest run real pages through the one FirefoxRunner kept in m_session,
 * as the command line does, and are skipped when no Firefox is found. They check findings, that
 * the network and files outside the page's folder stay out of reach, that other users cannot reach
 * the engine's port, and that no process or temporary file outlives the engine. Qt runs private
 * slots in declaration order, so sessionLeavesNothing, which closes the session, comes after every
 * case that uses it.
 */
#include "core/collection.h"
#include "core/pages/pagefindings.h"
#include "core/snippets/testpage.h"
#include "core/text/textdecoding.h"
#include "engines/chromium/pageprofile.h"
#include "engines/firefox/bidifindings.h"
#include "engines/firefox/firefoxprofile.h"
#include "engines/firefox/firefoxrunner.h"
#include "engines/node/scriptcheck.h"
#include "filereads.h"
#include "findingcases.h"
#include "missinghelper.h"
#include "networkoff.h"
#include "ordinaryuser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// Ends in a slash, so a page's file name is appended directly.
const QString pages = QStringLiteral(VANTREL_FIXTURES "/pages/");

QString readText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty string, and runNow is then handed empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The processes that descend from this one, are in the process group pgid,
/// or name this test's temporary folder on their command line (Firefox's
/// crash helper leaves the group, and ends with the browser).
QList<int> enginesLeft(qint64 pgid)
{
    // After initTestCase this is m_temporary's path, since QDir::tempPath follows TMPDIR on Unix.
    const QByteArray temporary = QFile::encodeName(QDir::tempPath());
    QMap<int, int> parents;
    QList<int> grouped;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = [&] {
            QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // pid (comm) state ppid pgrp ...
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Zombies have already ended and are skipped.
        if (fields.size() < 3 || fields[0] == "Z")
            continue;
        parents.insert(pid, fields[1].toInt());
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A pgid of 0 or below matches no group; only the command-line test then applies.
        if ((pgid > 0 && fields[2].toLongLong() == pgid) ||
            (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(temporary)))
            grouped += pid;
    }
    QList<int> left = grouped;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        // Walks parent links up from each process, and reaching this test's pid marks it as a
        // descendant. Example: pid 900, whose parent 850 has the test as its parent, is added. A
        // pid missing from the map gives 0 and ends the walk, as does reaching pid 1.
        for (int up = it.value(); up > 1; up = parents.value(up, 0)) {
            if (up == int(::getpid())) {
                if (!left.contains(it.key()))
                    left += it.key();
                break;
            }
        }
    }
    return left;
}

/// Whether another local user (nobody, when this is root; else this user
/// from this network) gets a connection to 127.0.0.1:port. A forked child
/// that only makes calls, so it may come from a process with threads.
bool otherUserConnects(quint16 port)
{
    // Loopback address and port, both in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool root = ::geteuid() == 0;
    const pid_t child = ::fork();
    if (child == 0) {
        // As root, the child drops supplementary groups, then its group, then its user; once it is
        // no longer root it could not change groups. Raw syscalls and _exit keep the child to
        // plain system calls, which a child forked from a threaded process may make.
        if (root && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                     ::syscall(SYS_setresgid, ordinaryGroup, ordinaryGroup, ordinaryGroup) != 0 ||
                     ::syscall(SYS_setresuid, ordinaryUser, ordinaryUser, ordinaryUser) != 0))
            ::_exit(2);
        // Exit 1 means connected, 0 refused, and 2 that the user could not be changed.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::_exit(fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                     sizeof address) == 0
                    ? 1
                    : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Anything but a clean exit 0 counts as connected, including exit 2 or a crash. A child that
    // could not run its check therefore fails the test instead of passing it.
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

/// The sockets the processes hold, by inode.
QSet<QByteArray> socketsOf(const QList<int>& pids)
{
    QSet<QByteArray> inodes;
    for (const int pid : pids) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        // QDir::System is needed to list the fd entries, which are symlinks that may not point at
        // files.
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t got =
                ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target);
            // readlink adds no terminating zero, so only got bytes are used. "socket:[12345]"
            // gives got 14, and the inode is the 5 bytes after the 8 of "socket:[", without the
            // closing bracket; got above 9 needs at least one digit.
            if (got > 9 && std::strncmp(target, "socket:[", 8) == 0)
                inodes.insert(QByteArray(target + 8, got - 9));
        }
    }
    return inodes;
}

/// The listening TCP sockets this network shows, by inode, with their ports.
QHash<QByteArray, int> listeningHere()
{
    QHash<QByteArray, int> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // St 0A is the listen state. Field 9 is the inode, and field 1 the local address,
            // whose port is hex after the colon: ":88B7" gives 34999.
            if (fields.size() > 9 && fields[3] == "0A")
                listening.insert(fields[9], fields[1].split(':').last().toInt(nullptr, 16));
        }
    }
    return listening;
}

/// Everything in the test's own temporary folder.
QStringList temporaryLeft()
{
    // Hidden entries count too.
    return QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestFirefoxRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void portLine_data();
    void portLine();
    void handlerValuePlaces_data();
    void handlerValuePlaces();
    void rejectionReportedOnce();
    void noEngine();
    void findings_data();
    void findings();
    void networkStaysShut();
    void networkOffInPlainWords_data();
    void networkOffInPlainWords();
    void refusedRequestReports_data();
    void refusedRequestReports();
    void pageReadsOwnFolderOnly_data();
    void pageReadsOwnFolderOnly();
    void otherUsersCannotReachEngine();
    void shippedSnippetsRunClean();
    void sessionLeavesNothing();
    void endlessLoopStopped();

private:
    // TMPDIR points here for the whole test, so temporaryLeft sees only what this test's engines
    // made.
    QTemporaryDir m_temporary;
    // Empty when no Firefox is found; the engine cases skip then.
    QString m_firefox;
    /// One browser for page after page, as the command line uses it.
    std::unique_ptr<FirefoxRunner> m_session;
    // The engine pid seen on the first findings row; every later row must show the same one.
    qint64 m_group = 0;
};

void TestFirefoxRunner::initTestCase()
{
    QVERIFY(m_temporary.isValid());
    // The folders counted here are this test's alone.
    qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
    // Unset so the caller's environment cannot steer findFirefox; noEngine shows that an empty
    // value there makes it find nothing.
    qunsetenv("VANTREL_FIREFOX");
    m_firefox = findFirefox();
    // Made even when m_firefox is empty, because the cases that would use it skip first.
    m_session = std::make_unique<FirefoxRunner>(m_firefox);
}

void TestFirefoxRunner::portLine_data()
{
    QTest::addColumn<QByteArray>("errors");
    QTest::addColumn<int>("port");
    // The port is read from the engine's stderr line for its BiDi socket.
    QTest::newRow("said") << QByteArray("*** headless\nWebDriver BiDi listening on "
                                        "ws://127.0.0.1:35119\nmore")
                          << 35119;
    // localhost is accepted as well as 127.0.0.1.
    QTest::newRow("names do not resolve")
        << QByteArray("WebDriver BiDi listening on ws://localhost:44073\n") << 44073;
    // A line cut off before its digits gives 0.
    QTest::newRow("not yet") << QByteArray("WebDriver BiDi listening on ws://127.0.0.1:") << 0;
    QTest::newRow("another host") << QByteArray("WebDriver BiDi listening on ws://10.1.2.3:4000")
                                  << 0;
    // 99999 is above 65535 and 1234567 has too many digits; both give 0 rather than a shortened
    // port.
    QTest::newRow("no such port") << QByteArray("WebDriver BiDi listening on ws://127.0.0.1:99999")
                                  << 0;
    QTest::newRow("longer number")
        << QByteArray("WebDriver BiDi listening on ws://127.0.0.1:1234567") << 0;
}

void TestFirefoxRunner::portLine()
{
    QFETCH(QByteArray, errors);
    QFETCH(int, port);
    QCOMPARE(int(bidiPortFrom(errors)), port);
}

void TestFirefoxRunner::handlerValuePlaces_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("reportedLine");
    QTest::addColumn<int>("reportedColumn");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("attributeLine");

    // As Firefox gives them: from the start of the attribute's value.
    const QString one = QStringLiteral("<p>\n<div>abc <button id=c onclick=\"zzz()\">y</button>");
    QTest::newRow("first line") << one << "onclick" << 0 << 0 << 1 << 31 << 1;
    QTest::newRow("into the value") << one << "onclick" << 0 << 3 << 1 << 34 << 1;
    QTest::newRow("past the value") << one << "onclick" << 0 << 9 << -1 << -1 << -1;
    const QString two = QStringLiteral("x\r\n<p onmouseover=\"a=1;\r\n   b.q = 2\">t</p>");
    QTest::newRow("later line, CR LF") << two << "onmouseover" << 1 << 3 << 2 << 3 << 1;
    QTest::newRow("no such line") << two << "onmouseover" << 2 << 0 << -1 << -1 << -1;
    QTest::newRow("no such attribute") << one << "onload" << 0 << 0 << -1 << -1 << -1;
    // Two handlers of the same name could both be it: no place is better than a wrong one.
    QTest::newRow("two that fit") << QStringLiteral("<a onclick='f()'><b onclick='g()'>")
                                  << "onclick" << 0 << 1 << -1 << -1 << -1;
    // Column 6 is past f() but inside g(1, 2), so only the second fits. Its value starts at 29,
    // and 6 later is 35.
    QTest::newRow("one of two fits") << QStringLiteral("<a onclick='f()'><b onclick='g(1, 2)'>")
                                     << "onclick" << 0 << 6 << 0 << 35 << 0;
    // The handler's line is its name's, wherever its value starts.
    QTest::newRow("value on the line after its name")
        << QStringLiteral("<p>\n<b onmouseover=\n\"go()\">x</b>") << "onmouseover" << 0 << 0 << 2
        << 1 << 1;
}

void TestFirefoxRunner::handlerValuePlaces()
{
    QFETCH(QString, page);
    QFETCH(QString, function);
    QFETCH(int, reportedLine);
    QFETCH(int, reportedColumn);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, attributeLine);
    // Gives no value when no attribute, or more than one, fits the reported place.
    const auto place = mapHandlerValuePlace(page, function, {reportedLine, reportedColumn});
    QCOMPARE(place.has_value(), line >= 0);
    if (!place)
        return;
    QCOMPARE(place->place.line, line);
    QCOMPARE(place->place.column, column);
    QCOMPARE(place->attributeLine, attributeLine);
    // The event is the handler name without its "on"; for example, onclick gives click.
    QCOMPARE(place->event, function.mid(2));
}

void TestFirefoxRunner::rejectionReportedOnce()
{
    // Firefox reports a rejection with no place, before or after the watch
    // script tells of it with one: listed once, placed.
    const QString page = QStringLiteral("/tmp/x/test.htm");
    const QJsonObject engine{{QStringLiteral("type"), QStringLiteral("javascript")},
                             {QStringLiteral("level"), QStringLiteral("error")},
                             {QStringLiteral("text"), QStringLiteral("Error: never caught")}};
    const QJsonObject watch{
        {QStringLiteral("channel"), QLatin1String(firefoxWatchChannel)},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("value"),
                      QStringLiteral("{\"kind\":\"rejection\",\"text\":\"Error: never "
                                     "caught\",\"stack\":\"@file:///tmp/x/test.htm:3:16\\n\"}")}}}};
    // Placed, it is on the line where the promise was rejected.
    QJsonObject placed = engine;
    placed.insert(QStringLiteral("stackTrace"),
                  QJsonObject{{QStringLiteral("callFrames"),
                               QJsonArray{QJsonObject{{QStringLiteral("url"),
                                                       QStringLiteral("file:///tmp/x/test.htm")},
                                                      {QStringLiteral("functionName"), QString()},
                                                      {QStringLiteral("lineNumber"), 2},
                                                      {QStringLiteral("columnNumber"), 8}}}}});
    // Three orders: the unplaced engine entry before the watch message, the same entry after it,
    // and a placed entry after it. Each time the text shows the watch's 3:16 and never a place
    // from the engine's frame.
    for (const auto& [report, engineFirst] :
         {std::pair{engine, true}, std::pair{engine, false}, std::pair{placed, false}}) {
        // A fresh BidiFindings for each order, so nothing carries over between them.
        BidiFindings findings(page, QStringLiteral("<p>\n<script>\nPromise.reject(new Error(1));"));
        if (engineFirst)
            findings.addLogEntry(report);
        findings.addWatchMessage(watch);
        if (!engineFirst)
            findings.addLogEntry(report);
        const std::vector<PageFinding> got = findings.findings();
        QCOMPARE(got.size(), std::size_t(1));
        QCOMPARE(
            findingText(got[0]),
            QStringLiteral("Unhandled promise rejection: Error: never caught (line 3, column 16)"));
        QVERIFY(got[0].isError());
    }
}

void TestFirefoxRunner::noEngine()
{
    // An empty program path and a path to a file that is not there both count as no Firefox.
    for (const QString& program : {QString(), m_temporary.filePath(QStringLiteral("nothing"))}) {
        FirefoxRunner runner(program);
        const PageRunResult result = runner.runNow(pages + QStringLiteral("reference.htm"), {});
        QCOMPARE(result.notRun, QStringLiteral("no Firefox found"));
        QVERIFY(result.findings.empty());
        QVERIFY(!runner.isRunning());
    }
    qputenv("VANTREL_FIREFOX", "");
    QVERIFY(findFirefox().isEmpty());
    // Unset again so later cases see the environment initTestCase set up.
    qunsetenv("VANTREL_FIREFOX");
    // A runner that never started must leave no folder behind.
    QCOMPARE(temporaryLeft(), QStringList());
}

void TestFirefoxRunner::findings_data()
{
    findingcases::addRows(findingcases::Engine::Firefox);
}

void TestFirefoxRunner::findings()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    QFETCH(QString, page);
    QFETCH(bool, error);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, count);
    const QString path = pages + page;
    const PageRunResult result = m_session->runNow(path, readText(path));
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QVERIFY(m_session->isRunning());
    // The first row to run records the engine pid, and every later row must show that same pid, so
    // one browser serves every page.
    if (m_group == 0)
        m_group = m_session->enginePid();
    QCOMPARE(m_session->enginePid(), m_group); // the same browser, page after page
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    // On failure all finding texts are printed, to show what the engine did report.
    QVERIFY2(int(result.findings.size()) == count, qPrintable(texts.join(u'\n')));
    // The row's text must be among the findings; only that finding is checked for error, line and
    // column.
    const qsizetype at = texts.indexOf(text);
    QVERIFY2(at >= 0, qPrintable(texts.join(u'\n')));
    const PageFinding& finding = result.findings[std::size_t(at)];
    QCOMPARE(finding.isError(), error);
    QCOMPARE(finding.line, line);
    QCOMPARE(finding.column, column);
}

void TestFirefoxRunner::networkStaysShut()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    // A local listener that counts every connection the page's requests make to it.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QString port = QString::number(listener.serverPort());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("network.htm"));
    QFile page(path);
    QVERIFY(page.open(QIODevice::WriteOnly));
    // Images, fetch, a WebSocket and a beacon all aim at this listener's port, by address and by
    // name.
    page.write(QStringLiteral("<html><body>\n<img src=\"http://127.0.0.1:%1/a.png\">\n"
                              "<img src=\"http://localhost:%1/b.png\">\n<script>\n"
                              "fetch('http://127.0.0.1:%1/c').catch(function () {});\n"
                              "try { new WebSocket('ws://127.0.0.1:%1/'); } catch (e) {}\n"
                              "navigator.sendBeacon('http://127.0.0.1:%1/d');\n</script>\n")
                   .arg(port)
                   .toUtf8());
    page.close();
    const PageRunResult result = m_session->runNow(path, readText(path));
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QCOMPARE(connections, 0);
    // The pictures' failed loads are seen, each where it is named.
    for (const auto& [name, line] :
         {std::pair{QStringLiteral("a.png"), 2}, {QStringLiteral("b.png"), 3}}) {
        QVERIFY2(std::any_of(result.findings.cbegin(), result.findings.cend(),
                             [&](const PageFinding& finding) {
                                 return finding.message.startsWith(QLatin1String(
                                            "not loaded: the check runs with the network off: "
                                            "http://")) &&
                                        finding.message.endsWith(name) && finding.line == line;
                             }),
                 qPrintable(name));
    }
}

void TestFirefoxRunner::networkOffInPlainWords_data()
{
    networkoff::addRows();
}

void TestFirefoxRunner::networkOffInPlainWords()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    QFETCH(QString, script);
    QFETCH(int, line);
    QFETCH(int, errors);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("offline.htm"));
    QVERIFY(networkoff::writePage(path, script));
    const PageRunResult result = m_session->runNow(path, readText(path));
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    const QString all = texts.join(u'\n');
    // The error count comes from the shared row. The warning count below may be 0 only for a
    // script that uses fetch.
    QVERIFY2(result.errorCount() == errors, qPrintable(all));
    // The engine does not always tell of a fetch; where it does, once, in words.
    const auto warnings = std::count_if(result.findings.cbegin(), result.findings.cend(),
                                        [](const PageFinding& f) { return !f.isError(); });
    QVERIFY2(warnings == 1 || (warnings == 0 && script.contains(QLatin1String("fetch"))),
             qPrintable(all));
    const auto warning = std::find_if(result.findings.cbegin(), result.findings.cend(),
                                      [](const PageFinding& f) { return !f.isError(); });
    // Where a warning is present, it must use the shared wording and sit at the row's line.
    if (warning != result.findings.cend()) {
        QCOMPARE(warning->message, networkoff::warning);
        QCOMPARE(warning->line, line);
    }
    // The engine's own cross-origin wording must not reach the findings.
    QVERIFY2(!all.contains(QLatin1String("Cross-Origin")), qPrintable(all));
}

void TestFirefoxRunner::refusedRequestReports_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // Offline refusals become one warning naming the address. The WebSocket text's curly
    // apostrophe must match exactly as written.
    QTest::newRow("CORS request that did not succeed")
        << "Cross-Origin Request Blocked: The Same Origin Policy disallows reading the remote "
           "resource at http://127.0.0.1:9/x. (Reason: CORS request did not succeed). Status "
           "code: (null)."
        << "not loaded: the check runs with the network off: http://127.0.0.1:9/x";
    QTest::newRow("WebSocket")
        << QStringLiteral("Firefox can\u2019t establish a connection to the server at "
                          "ws://127.0.0.1:9/.")
        << "not loaded: the check runs with the network off: ws://127.0.0.1:9/";
    // Refused for a reason the page chose: its own error.
    QTest::newRow("CORS refused by the server")
        << "Cross-Origin Request Blocked: The Same Origin Policy disallows reading the remote "
           "resource at http://127.0.0.1:9/x. (Reason: CORS header missing)."
        << "Cross-Origin Request Blocked: The Same Origin Policy disallows reading the remote "
           "resource at http://127.0.0.1:9/x. (Reason: CORS header missing).";
}

void TestFirefoxRunner::refusedRequestReports()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const QString page = m_temporary.filePath(QStringLiteral("p.htm"));
    BidiFindings findings(page, QStringLiteral("<p>\n<script>fetch('x')</script>\n"));
    const QJsonObject entry{{QStringLiteral("type"), QStringLiteral("javascript")},
                            {QStringLiteral("level"), QStringLiteral("error")},
                            {QStringLiteral("text"), text}};
    // Told twice: a refusal is listed once, anything else as often as told.
    findings.addLogEntry(entry);
    findings.addLogEntry(entry);
    const std::vector<PageFinding> got = findings.findings();
    const bool offline = message.startsWith(QLatin1String("not loaded"));
    // The offline rows give 1 finding, a warning. The header row gives 2 errors with its text kept
    // word for word.
    QCOMPARE(got.size(), std::size_t(offline ? 1 : 2));
    QCOMPARE(got.front().message, message);
    QCOMPARE(got.front().isError(), !offline);
}

void TestFirefoxRunner::otherUsersCannotReachEngine()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    const QString path = pages + QStringLiteral("console.htm");
    const PageRunResult result = m_session->runNow(path, readText(path));
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    // The session's engine port, known once a page has run.
    const quint16 port = m_session->enginePort();
    QVERIFY(port > 0);
    // Its port is not on this network's loopback, for nobody and for this user alike.
    QVERIFY(!otherUserConnects(port));
    // Nothing of the engine listens where another user could look for it.
    const QSet<QByteArray> ours = socketsOf(enginesLeft(m_session->enginePid()));
    QVERIFY(!ours.isEmpty());
    const QHash<QByteArray, int> listening = listeningHere();
    // Neither an engine socket nor the engine's port may appear among this network's listeners.
    for (auto it = listening.cbegin(); it != listening.cend(); ++it) {
        QVERIFY2(!ours.contains(it.key()),
                 qPrintable(QStringLiteral("the engine listens on port %1 here").arg(it.value())));
        QVERIFY2(it.value() != port, "the engine's port is open here");
    }
    // And it still runs the next page.
    const PageRunResult again = m_session->runNow(path, readText(path));
    QVERIFY2(again.notRun.isEmpty(), qPrintable(again.notRun));
    // The checks above must not have disturbed the session for its next page.
    QCOMPARE(again.findings.size(), std::size_t(2));
}

void TestFirefoxRunner::pageReadsOwnFolderOnly_data()
{
    filereads::addColumns();
    filereads::addRows();
}

void TestFirefoxRunner::pageReadsOwnFolderOnly()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    QFETCH(QString, reader);
    QFETCH(QString, target);
    // A target with nothing to read on this system cannot show whether it was read.
    if (filereads::secretOf(target).isEmpty())
        QSKIP("nothing to read there on this system");
    // The page's folder, and one elsewhere standing for the user's home.
    QTemporaryDir pageFolder;
    QTemporaryDir beside;
    QVERIFY(pageFolder.isValid() && beside.isValid());
    // The page's reader tries to reach target; the second folder stands outside the page's own.
    const QString path = filereads::writePage(pageFolder.path(), beside.path(), reader, target);
    QVERIFY(!path.isEmpty());
    const PageRunResult result = m_session->runNow(path, readText(path));
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    const QString leak = filereads::leakIn(texts, target);
    // This is only meaningful together with the next check: an own-folder script must still log,
    // so a page that ran nothing cannot pass.
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    // A script in the page's own folder still loads.
    QVERIFY2(texts.contains(QStringLiteral("console.error: own: %1 (line 5, column 9)")
                                .arg(QLatin1String(filereads::ownText))),
             qPrintable(texts.join(u'\n')));
}

void TestFirefoxRunner::shippedSnippetsRunClean()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    // Each shipped snippet's Test page, one after another in the same
    // browser; a shorter window after the load than the command line's
    // keeps the test short (the Chromium tests use the full one).
    m_session->setSettleMs(500);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Every snippet is written over this one file, truncated each time.
    const QString page = folder.filePath(QStringLiteral("test.htm"));
    QList<std::pair<QString, QByteArray>> snippets;
    QFile library(QStringLiteral(VANTREL_DATA "/qvtmain.hlp"));
    QVERIFY(library.open(QIODevice::ReadOnly));
    const QByteArray libraryBytes = library.readAll();
    // Blank slots are left out; 12 of the library's slots hold text.
    for (const SlotBody& body : librarySlotBodies(libraryBytes)) {
        const QString text = decodeFileText(body.bytes);
        if (!text.trimmed().isEmpty())
            snippets.append(
                {QStringLiteral("qvtmain.hlp slot %1").arg(body.slot), testPageBytes(text)});
    }
    QCOMPARE(snippets.size(), 12);
    // Collection files come after the library slots, for more than 40 pages in all.
    for (const QString& name : collectionFileNames())
        snippets.append({name, testPageBytes(decodeFileText(readCollectionFile(name)))});
    QVERIFY(snippets.size() > 40);
    QStringList faults;
    // Every not-run and every finding is collected instead of stopping at the first, so one run
    // lists all snippets that fail.
    for (const auto& [name, bytes] : snippets) {
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        const PageRunResult result = m_session->runNow(page, QString::fromUtf8(bytes));
        if (!result.notRun.isEmpty())
            faults += name + QStringLiteral(": not run: ") + result.notRun;
        for (const PageFinding& finding : result.findings)
            faults += name + QStringLiteral(": ") + findingText(finding);
    }
    // The default settle time is restored before the verdict, so later cases use it even when the
    // final check fails.
    m_session->setSettleMs(PageRunner::settleMs);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestFirefoxRunner::sessionLeavesNothing()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    // Runs after the cases that used the session; its engine pid names the process group to watch.
    const qint64 group = m_session->enginePid();
    QVERIFY(group > 0);
    QVERIFY(!enginesLeft(group).isEmpty());
    // Ends the shared session, so no case after this one may use m_session.
    m_session->close();
    QVERIFY(!m_session->isRunning());
    // QTRY_VERIFY2 polls until the processes are gone or its timeout passes, since they may take a
    // moment to exit.
    QTRY_VERIFY2(enginesLeft(group).isEmpty(), "an engine process is left");
    QCOMPARE(temporaryLeft(), QStringList());
}

void TestFirefoxRunner::endlessLoopStopped()
{
    SKIP_WITHOUT_HELPER(m_firefox.isEmpty(), "no Firefox here (the firefox-esr package)");
    // A runner of its own, since the shared session is closed by now.
    FirefoxRunner runner(m_firefox);
    const QString path = pages + QStringLiteral("loop.htm");
    QElapsedTimer clock;
    clock.start();
    qint64 group = 0;
    // Catches the engine pid whenever the event loop runs during runNow, so its processes can be
    // looked for after the stop.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (const qint64 pid = runner.enginePid())
            group = pid;
    });
    watch.start(5);
    const PageRunResult result = runner.runNow(path, readText(path));
    watch.stop();
    // The run must end within the start limit plus the hard limit instead of waiting on the loop.
    QVERIFY(clock.elapsed() < FirefoxRunner::startLimitMs + FirefoxRunner::hardLimitMs);
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QCOMPARE(result.findings.size(), std::size_t(1));
    QCOMPARE(findingText(result.findings[0]),
             QStringLiteral("still running after 10 s, the engine cannot say where"));
    QVERIFY(result.findings[0].isError());
    // The stopped engine is gone at once, with its folder, without close().
    QVERIFY(!runner.isRunning());
    // A group above 0 shows the timer did see the engine while it ran.
    QVERIFY(group > 0);
    QTRY_VERIFY2(enginesLeft(group).isEmpty(), "an engine process is left");
    QCOMPARE(temporaryLeft(), QStringList());
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which the timers, the TCP listener and the QTRY
// polling need.
QTEST_GUILESS_MAIN(TestFirefoxRunner)
#include "tst_firefoxrunner.moc"
