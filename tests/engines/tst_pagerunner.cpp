/*
 * Tests the Chromium page runner in three groups: the pure helpers that place handler attributes
 * and names in page text, the sweep of stale run folders, and whole runs through a real engine
 * that check findings, network shutting, file reads, cancelling, warm reuse, idle ending and
 * temporary-folder faults. Most engine tests go through runChecked, which reuses one warm
 * PageRunner when no network layer is dropped and otherwise starts a runner of its own. In both
 * cases it then checks that the run's context closes and that no engine process or run folder is
 * left. initTestCase points TMPDIR at a private folder so that runFolders sees only this test's
 * folders. Tests that count leftovers call endWarmEngine first, and the helpers find processes by
 * reading /proc.
 */
#include "core/pages/pagefindings.h"
#include "engines/chromium/pageprofile.h"
#include "engines/chromium/pagerunner.h"
#include "filereads.h"
#include "findingcases.h"
#include "missinghelper.h"
#include "networkoff.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;

// Registers NetworkLayers so that QFETCH and addColumn can carry it as a data column.
Q_DECLARE_METATYPE(vantrel::NetworkLayers)

namespace {

// The trailing slash lets a fixture's file name be appended directly, as in pages +
// "reference.htm".
const QString pages = QStringLiteral(VANTREL_FIXTURES "/pages/");

QString readText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, the same as an empty page.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The processes that descend from this one, or are in the process group pgid.
QList<int> enginesLeft(qint64 pgid)
{
    // Works in two passes. The first records each live process's parent and collects the members
    // of group pgid. The second walks each process's chain of parents and adds the process if the
    // chain reaches this test's own pid.
    QMap<int, int> parents;
    QList<int> grouped;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        // A process can end between the listing and this read; its stat is then empty, mid(0)
        // stays empty, split gives one empty field, and the size check below skips it.
        const QByteArray stat = [&] {
            QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // pid (comm) state ppid pgrp ...
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // After the last ')', field 0 is the state, 1 the parent pid and 2 the process group.
        // Searching for the last ')' keeps a command name that holds spaces or parentheses from
        // shifting the fields. Zombies count as ended.
        if (fields.size() < 3 || fields[0] == "Z")
            continue;
        parents.insert(pid, fields[1].toInt());
        // A pgid of zero or less selects no group, so only descendants are returned; endWarmEngine
        // passes 0 when there was no warm runner.
        if (pgid > 0 && fields[2].toLongLong() == pgid)
            grouped += pid;
    }
    // Group members come first, and descendants are appended only if not already listed.
    QList<int> left = grouped;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        // The walk stops at pid 1 or at a parent not in the map, which value() gives as 0. For
        // example, with 4200 → 4100 → this pid, 4200 is added on the second step.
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

/// Live processes whose command line names the run folder.
QList<int> processesUsing(const QString& folder)
{
    // Matches by command line, not by group, so it also finds a process that left the engine's
    // group, such as one started with setsid, as long as any argument holds the folder's path.
    QList<int> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // Both files are opened before either is read, so a process that vanished is skipped
        // rather than misread.
        if (!commandLine.open(QIODevice::ReadOnly) || !statFile.open(QIODevice::ReadOnly))
            continue;
        if (!commandLine.readAll().contains(QFile::encodeName(folder)))
            continue;
        const QByteArray stat = statFile.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Uses the same stat parsing as enginesLeft, here only to drop zombies.
        if (fields.size() >= 3 && fields[0] != "Z")
            found += pid;
    }
    return found;
}

QStringList runFolders()
{
    // Reads TMPDIR through QDir::tempPath, which initTestCase and some tests set; NoDotAndDotDot
    // and Dirs leave out files that happen to carry the prefix.
    return QDir(QDir::tempPath())
        .entryList({QLatin1String(pageProfilePrefix) + QLatin1Char('*')},
                   QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs initTestCase before every other slot and cleanupTestCase after them, whatever their
// place in the list, so the slots declared after cleanupTestCase still run with the warm engine
// ended afterwards.
class TestPageRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void handlerPlaces_data();
    void handlerPlaces();
    void namesPlaced();
    void noEngine();
    void staleFoldersSwept();
    void findings_data();
    void findings();
    void networkStaysShut_data();
    void networkStaysShut();
    void pageReadsOwnFolderOnly_data();
    void pageReadsOwnFolderOnly();
    void cancelLeavesNothing();
    void engineKeptWarm();
    void runsShareNothing();
    void findingsAsTheyCome();
    void endsWhenNothingWaits_data();
    void endsWhenNothingWaits();
    void idleEngineEnded();
    void stoppedWhileStarting();
    void runnerGoneBeforeItsReplies();
    void cleanupTestCase();
    void escapedHelperEnded();
    void longTemporaryFolder();
    void noPlaceForTheFolder();
    void temporaryFolderFaults_data();
    void temporaryFolderFaults();
    void stillLoading_data();
    void stillLoading();
    void networkOffInPlainWords_data();
    void networkOffInPlainWords();

private:
    /// Runs a page and checks that neither a process nor a folder is left.
    PageRunResult runChecked(const QString& path, NetworkLayers dropped = {});
    /// Ends the warm engine, for a test that counts what is left.
    void endWarmEngine();

    // Becomes TMPDIR for the whole test and is removed, with all it holds, when the test object
    // goes.
    QTemporaryDir m_temporary;
    // Empty where no engine was found; every test that needs one skips on that.
    QString m_engine;
    /// Runs the rows of the tests that need no engine of their own, as the
    /// editor does: one engine, a context for each run.
    std::unique_ptr<PageRunner> m_warm;
    /// A name the system resolves to loopback alone, by its hosts file, that
    /// the engine does not take for a loopback name itself; empty where none.
    QString m_loopbackName;
};

void TestPageRunner::initTestCase()
{
    QVERIFY(m_temporary.isValid());
    // The run folders counted here are this test's alone.
    qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
    // Cleared here; noEngine sets it to empty and expects findPageEngine to find nothing, then
    // clears it again.
    qunsetenv("VANTREL_CHROMIUM");
    m_engine = findPageEngine();
    // Candidates are this host's own name and two common IPv6 loopback names. Any localhost name
    // is skipped because the engine treats it as loopback by itself, which would prove nothing
    // about the hosts file.
    for (const QString& name : {QHostInfo::localHostName(), QStringLiteral("ip6-localhost"),
                                QStringLiteral("ip6-loopback")}) {
        const QString lower = name.toLower();
        if (lower.isEmpty() || lower == QLatin1String("localhost") ||
            lower.endsWith(QLatin1String(".localhost")))
            continue;
        const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
        // A name is taken only if it resolves and every one of its addresses is loopback, so that
        // the listeners in networkStaysShut can cover all of them.
        if (!addresses.isEmpty() &&
            std::all_of(addresses.cbegin(), addresses.cend(),
                        [](const QHostAddress& address) { return address.isLoopback(); })) {
            m_loopbackName = name;
            break;
        }
    }
    // Without such a name, networkStaysShut has no "hosts-file" host, and its rows test one host
    // fewer.
    if (m_loopbackName.isEmpty())
        qInfo("no name here resolves to loopback by the hosts file: the proxy alone is not "
              "shown to stop one");
}

void TestPageRunner::handlerPlaces_data()
{
    // Each row gives the place as the engine reports it and the place expected in the page text.
    // An expected line of -1 means that no place is expected at all.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("reportedLine");
    QTest::addColumn<int>("reportedColumn");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("attributeLine");

    // As the engine gives them: the first line counted from the tag's end.
    const QString one = QStringLiteral("<p>\n<div>abc <button id=c onclick=\"zzz()\">y</button>");
    QTest::newRow("first line") << one << "onclick" << 1 << 38 << 1 << 31 << 1;
    QTest::newRow("into the value") << one << "onclick" << 1 << 40 << 1 << 33 << 1;
    const QString two = QStringLiteral("x\r\n<p onmouseover=\"a=1;\r\n   b.q = 2\">t</p>");
    QTest::newRow("later line, CR LF") << two << "onmouseover" << 3 << 3 << 2 << 3 << 1;
    // The handler's line is its name's, wherever its value starts.
    QTest::newRow("value on the line after its name")
        << QStringLiteral("<p>\n<b onmouseover=\n\"go()\">x</b>") << "onmouseover" << 2 << 7 << 2
        << 1 << 1;
    // The single-quoted value f() starts at column 19; the reported 24 is just past the tag's '>'
    // at 23.
    QTest::newRow("single quotes")
        << QStringLiteral("<a href=# onclick='f()'>") << "onclick" << 0 << 24 << 0 << 19 << 0;
    QTest::newRow("no such attribute") << one << "onload" << 1 << 38 << -1 << -1 << -1;
    QTest::newRow("not a handler") << one << "zzz" << 1 << 38 << -1 << -1 << -1;
    // The value zzz() spans reported columns 38 to 42, so 60 lies outside it.
    QTest::newRow("past the value") << one << "onclick" << 1 << 60 << -1 << -1 << -1;
    QTest::newRow("before any tag") << one << "onclick" << 0 << 1 << -1 << -1 << -1;
    // The `<b onclick` inside the script's text is not a tag, so no handler is found there.
    QTest::newRow("tag in a script is none")
        << QStringLiteral("<script>if (a<b onclick=\"q\">) f()</script>") << "onclick" << 0 << 30
        << -1 << -1 << -1;
}

void TestPageRunner::handlerPlaces()
{
    QFETCH(QString, page);
    QFETCH(QString, function);
    QFETCH(int, reportedLine);
    QFETCH(int, reportedColumn);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, attributeLine);
    const auto place = mapHandlerPlace(page, function, {reportedLine, reportedColumn});
    // A place must come back exactly when an expected line is given.
    QCOMPARE(place.has_value(), line >= 0);
    if (!place)
        return;
    QCOMPARE(place->place.line, line);
    QCOMPARE(place->place.column, column);
    QCOMPARE(place->attributeLine, attributeLine);
    // The event is the handler's name without its first two characters, for example "onclick"
    // gives "click".
    QCOMPARE(place->event, function.mid(2));
}

void TestPageRunner::namesPlaced()
{
    const QString page = QStringLiteral("<p>\r\n <img src=\"pics/a%20b.gif\"><img src='c.png'>");
    auto place = placeOfName(page, u"pics/a%20b.gif");
    QVERIFY(place);
    QCOMPARE(place->first.line, 1);
    QCOMPARE(place->first.column, 11);
    QCOMPARE(place->second, 14);
    // A path whose folders differ from the page's still finds c.png at column 37, in the second
    // img tag.
    place = placeOfName(page, u"../elsewhere/c.png");
    QVERIFY(place);
    QCOMPARE(place->first.column, 37);
    QVERIFY(!placeOfName(page, u"d.png"));
}

void TestPageRunner::noEngine()
{
    // An empty program path and one that does not exist give the same reason and no findings.
    for (const QString& program : {QString(), m_temporary.filePath(QStringLiteral("nothing"))}) {
        PageRunner runner(program);
        const PageRunResult result = runner.runNow(pages + QStringLiteral("reference.htm"), {});
        QCOMPARE(result.notRun, QStringLiteral("no Chromium found"));
        QVERIFY(result.findings.empty());
    }
    qputenv("VANTREL_CHROMIUM", "");
    QVERIFY(findPageEngine().isEmpty());
    qunsetenv("VANTREL_CHROMIUM");
    // None of these runs leaves a run folder behind.
    QVERIFY(runFolders().isEmpty());
}

void TestPageRunner::staleFoldersSwept()
{
    // A process that has ended leaves its id free.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    QVERIFY(ended.waitForFinished());
    // The pid of the /bin/true process that has ended is free unless it gets reused; 999999 is
    // used when no id was kept.
    const qint64 gone = ended.processId() > 0 ? ended.processId() : 999999;
    QDir temporary(QDir::tempPath());
    const QString prefix = QLatin1String(pageProfilePrefix);
    // Folder names are the prefix, an owner pid and a suffix. Only `stale`, whose pid has ended,
    // may be swept: `mine` belongs to this live process, `running` to pid 1, and `otherName` lacks
    // the prefix.
    const QString stale = prefix + QString::number(gone) + QStringLiteral("-AbC123");
    const QString mine =
        prefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XyZ789");
    const QString running = prefix + QStringLiteral("1-QQQ111"); // init: never ended
    const QString otherName = QStringLiteral("vantrel-pagerunner-keep");
    for (const QString& name : {stale, mine, running, otherName})
        QVERIFY(temporary.mkpath(name + QStringLiteral("/profile/Default")));
    // A file of the same name is no folder of ours.
    QFile file(temporary.filePath(prefix + QString::number(gone) + QStringLiteral("-file00")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The count of 1 shows that only `stale` was removed.
    QCOMPARE(sweepStaleProfiles(QDir::tempPath()), 1);
    QVERIFY(!temporary.exists(stale));
    for (const QString& kept : {mine, running, otherName})
        QVERIFY2(temporary.exists(kept), qPrintable(kept));
    QVERIFY(file.exists());
    for (const QString& name : {mine, running, otherName})
        QVERIFY(QDir(temporary.filePath(name)).removeRecursively());
    QVERIFY(file.remove());
}

PageRunResult TestPageRunner::runChecked(const QString& path, NetworkLayers dropped)
{
    // With no layer dropped, the warm runner is reused, as the class's member describes.
    if (!dropped) {
        if (!m_warm)
            m_warm = std::make_unique<PageRunner>(m_engine);
        // `before` is 0 before the engine's first start, and the pid comparison below is then
        // skipped.
        const qint64 before = m_warm->enginePid();
        const PageRunResult result = m_warm->runNow(path, readText(path));
        // QVERIFY returns from its function on failure, which cannot compile in a function that
        // returns a PageRunResult; the lambda takes that return so the result is still handed
        // back.
        [&] {
            // Its context is thrown away after the result, in the same engine.
            QVERIFY2(result.notRun.isEmpty() || !m_warm->runClosing(), qPrintable(result.notRun));
            QTRY_VERIFY2_WITH_TIMEOUT(!m_warm->runClosing(), "the run's context was not closed",
                                      4 * PageRunner::closeLimitMs);
            // The run used the engine that was already running, not a new process.
            if (before > 0 && result.notRun.isEmpty())
                QCOMPARE(m_warm->enginePid(), before);
        }();
        return result;
    }
    // A run with dropped layers gets a runner and engine of its own. The warm engine is ended
    // first so that the leftovers counted afterwards are this run's alone.
    endWarmEngine();
    qint64 group = 0;
    PageRunResult result;
    {
        PageRunner runner(m_engine);
        runner.setDroppedNetworkLayers(dropped);
        // Samples the engine's pid every 5 ms while runNow spins the event loop, so the group can
        // be checked after the runner is gone.
        QTimer watch;
        connect(&watch, &QTimer::timeout, &runner, [&] {
            if (const qint64 pid = runner.enginePid())
                group = pid;
        });
        watch.start(5);
        result = runner.runNow(path, readText(path));
        watch.stop();
        [&] {
            // The result comes first, the context's close after it.
            if (result.notRun.isEmpty())
                QVERIFY2(runner.runClosing(), "the result waited for the page's close");
            QTRY_VERIFY2_WITH_TIMEOUT(!runner.runClosing(), "the run's context was not closed",
                                      4 * PageRunner::closeLimitMs);
        }();
    }
    // The engine goes with its runner, and all it made with it.
    [&] {
        // `group` stays 0 if the timer never saw an engine, and the test fails here.
        QVERIFY(group > 0);
        QTRY_VERIFY2(enginesLeft(group).isEmpty(), "an engine process is left");
        QCOMPARE(runFolders(), QStringList());
    }();
    return result;
}

void TestPageRunner::endWarmEngine()
{
    // Takes the pid before reset, because afterwards there is no runner to ask; 0 makes
    // enginesLeft check only this process's descendants.
    const qint64 group = m_warm ? m_warm->enginePid() : 0;
    m_warm.reset();
    QTRY_VERIFY2(enginesLeft(group).isEmpty(), "an engine process is left");
    QCOMPARE(runFolders(), QStringList());
}

void TestPageRunner::stoppedWhileStarting()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    endWarmEngine();
    // A signal stops the check while the engine still starts: the run
    // waiting for it ends, with the reason.
    PageRunner runner(m_engine);
    std::optional<PageRunResult> said;
    connect(&runner, &PageRunner::finished, this,
            [&](const PageRunResult& result) { said = result; });
    // run is asynchronous: right after the call the engine is running but not yet ready, which is
    // the window the stop must fall in.
    runner.run(pages + QStringLiteral("reference.htm"), {});
    QVERIFY(runner.engineRunning());
    QVERIFY(!runner.engine()->isReady());
    runner.engine()->stop(QStringLiteral("stopped by a signal"));
    QTRY_VERIFY(said.has_value());
    QCOMPARE(said->notRun, QStringLiteral("stopped by a signal"));
    QVERIFY(!runner.isRunning());
    // A run stopped while the engine starts leaves no folder either.
    QCOMPARE(runFolders(), QStringList());
}

void TestPageRunner::runnerGoneBeforeItsReplies()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    // The engine outlives runners that share it: the replies to a runner
    // that went (its page's close, here) must find nothing to call.
    auto engine = std::make_shared<ChromiumEngine>(m_engine);
    const QString path = pages + QStringLiteral("reference.htm");
    // Each of three runners is destroyed while its page's close is still pending, so the engine's
    // replies arrive after their runner is gone.
    for (int i = 0; i < 3; ++i) {
        auto gone = std::make_unique<PageRunner>(engine);
        QCOMPARE(gone->runNow(path, readText(path)).findings.size(), std::size_t(1));
        QVERIFY(gone->runClosing());
    }
    // A fourth runner on the same engine still gets its finding, and its own close completes.
    PageRunner next(engine);
    QCOMPARE(next.runNow(path, readText(path)).findings.size(), std::size_t(1));
    QTRY_VERIFY(!next.runClosing());
}

void TestPageRunner::cleanupTestCase()
{
    endWarmEngine();
}

void TestPageRunner::findings_data()
{
    findingcases::addRows(findingcases::Engine::Chromium);
}

void TestPageRunner::findings()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    QFETCH(QString, page);
    QFETCH(bool, error);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, count);
    const PageRunResult result = runChecked(pages + page);
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    // On a wrong count, every finding's text is printed.
    QVERIFY2(int(result.findings.size()) == count, qPrintable(texts.join(u'\n')));
    // The expected text picks which finding's error flag, line and column are compared.
    const qsizetype at = texts.indexOf(text);
    QVERIFY2(at >= 0, qPrintable(texts.join(u'\n')));
    const PageFinding& finding = result.findings[std::size_t(at)];
    QCOMPARE(finding.isError(), error);
    QCOMPARE(finding.line, line);
    QCOMPARE(finding.column, column);
}

void TestPageRunner::networkStaysShut_data()
{
    // Keys of the hosts the page asks, each by every kind of request:
    // "ipv4" 127.0.0.1, "ipv6" [::1], "localhost", "sub.localhost"
    // vantrel-test.localhost, "hosts-file" a name the hosts file gives
    // loopback. Listed: the hosts whose every request reaches the listener.
    QTest::addColumn<NetworkLayers>("dropped");
    // `reaching` lists the host keys whose four requests are all expected at the listener; a key
    // with no host this run, such as "hosts-file" without a name, adds nothing.
    QTest::addColumn<QStringList>("reaching");
    using L = NetworkLayer;
    // `everything` names all five keys. "ipv6" and "hosts-file" are only present where the machine
    // has them, and that absence is harmless here.
    const QStringList everything{"ipv4", "ipv6", "localhost", "sub.localhost", "hosts-file"};

    // With any one layer gone the others still hold.
    QTest::newRow("all layers") << NetworkLayers() << QStringList();
    // Each of these rows drops one layer and expects no request to arrive.
    QTest::newRow("all but name resolution") << NetworkLayers(L::NoNameResolves) << QStringList();
    QTest::newRow("all but the proxy") << NetworkLayers(L::ThroughNoProxy) << QStringList();
    QTest::newRow("all but loopback proxied") << NetworkLayers(L::LoopbackProxied) << QStringList();

    // Each alone. No name resolving stops all, an address written out too.
    QTest::newRow("name resolution alone")
        << NetworkLayers(L::ThroughNoProxy | L::LoopbackProxied) << QStringList();
    // The proxy alone stops the name from the hosts file, but the engine
    // sends loopback past it: only the flag that proxies loopback too makes
    // it hold there (as "all but name resolution" shows).
    QTest::newRow("proxy alone") << NetworkLayers(L::NoNameResolves | L::LoopbackProxied)
                                 << QStringList{"ipv4", "ipv6", "localhost", "sub.localhost"};
    // Without a proxy there is nothing to send loopback through.
    QTest::newRow("loopback proxied alone")
        << NetworkLayers(L::NoNameResolves | L::ThroughNoProxy) << everything;
    // The listener sees every request the page makes where nothing stops it.
    QTest::newRow("none") << NetworkLayers(L::NoNameResolves | L::ThroughNoProxy |
                                           L::LoopbackProxied)
                          << everything;
}

// Builds a page that asks every loopback host by four kinds of request, runs it with the row's
// layers dropped, and compares the request paths the listeners see with those expected.
void TestPageRunner::networkStaysShut()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    QFETCH(NetworkLayers, dropped);
    QFETCH(QStringList, reaching);

    // QMap keeps its keys sorted, so the page asks the hosts in alphabetical order of key.
    QMap<QString, QString> hosts{
        {QStringLiteral("ipv4"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("localhost"), QStringLiteral("localhost")},
        {QStringLiteral("sub.localhost"), QStringLiteral("vantrel-test.localhost")}};
    // Every loopback address the page's hosts lead to, on one port.
    QList<QHostAddress> addresses{QHostAddress::LocalHost};
    if (!m_loopbackName.isEmpty()) {
        hosts.insert(QStringLiteral("hosts-file"), m_loopbackName);
        for (const QHostAddress& address : QHostInfo::fromName(m_loopbackName).addresses())
            if (!addresses.contains(address))
                addresses += address;
    }
    // `connections` counts accepted sockets, including any that never send a request line;
    // `reached` holds only the paths that were asked for.
    int connections = 0;
    QStringList reached; // the paths asked for
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    // Binds one listener for each address on a shared port: the first takes any free port and the
    // others reuse it. Returning 0 on any failed bind lets the caller retry with a fresh port.
    const auto listenAll = [&] {
        listeners.clear();
        quint16 port = 0;
        for (const QHostAddress& address : addresses) {
            auto listener = std::make_unique<QTcpServer>();
            if (!listener->listen(address, port))
                return quint16(0);
            port = listener->serverPort();
            listeners.push_back(std::move(listener));
        }
        // [::1] where this machine has it.
        const QHostAddress six(QHostAddress::LocalHostIPv6);
        // Without IPv6, the function returns before "ipv6" is added to hosts, so the page then
        // asks no IPv6 host.
        if (!addresses.contains(six)) {
            auto listener = std::make_unique<QTcpServer>();
            if (!listener->listen(six, port))
                return port;
            listeners.push_back(std::move(listener));
        }
        hosts.insert(QStringLiteral("ipv6"), QStringLiteral("[::1]"));
        return port;
    };
    quint16 port = 0;
    // Up to five tries, in case another process takes the first listener's port on another
    // address.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt)
        port = listenAll();
    QVERIFY2(port != 0, "no free port on every loopback address");
    for (const auto& listener : listeners) {
        QTcpServer* server = listener.get();
        // Accepts every pending socket for each new connection signal, since one signal can stand
        // for several connections.
        connect(server, &QTcpServer::newConnection, this, [&, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                ++connections;
                // Answered at once, so that no load waits on it.
                const auto read = [&reached, socket] {
                    if (!socket->canReadLine())
                        return;
                    const QList<QByteArray> words = socket->readLine().split(' ');
                    reached += QString::fromLatin1(words.value(1));
                    socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                };
                // If the request line has not yet arrived, readyRead calls `read` again when it
                // does.
                connect(socket, &QTcpSocket::readyRead, socket, read);
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // Data already buffered before the connection was made would raise no further
                // readyRead.
                read();
            }
        });
    }

    const QString path = m_temporary.filePath(QStringLiteral("network.htm"));
    QFile page(path);
    QVERIFY(page.open(QIODevice::WriteOnly));
    QString text = QStringLiteral("<html><body>\n");
    QStringList expected;
    // For each host the page makes an image load, a fetch, a WebSocket and a beacon, each to the
    // path /kind/key, so that a reached path names both the request and the host.
    for (auto host = hosts.cbegin(); host != hosts.cend(); ++host) {
        const QString http = QStringLiteral("http://%1:%2/").arg(host.value()).arg(port);
        const QString ws = QStringLiteral("ws://%1:%2/").arg(host.value()).arg(port);
        text += QStringLiteral("<img src=\"%1img/%2\">\n<script>\n"
                               "fetch('%1fetch/%2').catch(function () {});\n"
                               "try { new WebSocket('%3ws/%2'); } catch (e) {}\n"
                               "navigator.sendBeacon('%1beacon/%2');\n</script>\n")
                    .arg(http, host.key(), ws);
        if (reaching.contains(host.key()))
            for (const char* kind : {"img", "fetch", "ws", "beacon"})
                expected += QStringLiteral("/%1/%2").arg(QLatin1String(kind), host.key());
    }
    page.write(text.toUtf8());
    page.close();

    const PageRunResult result = runChecked(path, dropped);
    QVERIFY(result.notRun.isEmpty());
    expected.sort();
    // As words, so that a failure names the requests.
    const auto reachedSorted = [&] {
        QStringList sorted = reached;
        sorted.sort();
        sorted.removeDuplicates();
        return sorted.join(u' ');
    };
    // QTRY because requests can reach the listener after runNow has returned.
    QTRY_COMPARE(reachedSorted(), expected.join(u' '));
    // When some requests are meant to get through, nothing more is checked.
    if (!expected.isEmpty())
        return;
    // With everything shut, not even a connection without a request may have been accepted.
    QCOMPARE(connections, 0);
    // Each attempt is a failed load the user sees.
    QVERIFY(result.findings.size() >= 3);
    QVERIFY(std::none_of(result.findings.cbegin(), result.findings.cend(),
                         [](const PageFinding& finding) { return finding.line == 0; }));
}

void TestPageRunner::pageReadsOwnFolderOnly_data()
{
    filereads::addColumns();
    filereads::addRows();
}

void TestPageRunner::pageReadsOwnFolderOnly()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    QFETCH(QString, reader);
    QFETCH(QString, target);
    // Rows whose target holds nothing to read on this system are skipped.
    if (filereads::secretOf(target).isEmpty())
        QSKIP("nothing to read there on this system");
    // The page's folder, and one elsewhere standing for the user's home.
    QTemporaryDir pageFolder;
    QTemporaryDir beside;
    QVERIFY(pageFolder.isValid() && beside.isValid());
    const QString path = filereads::writePage(pageFolder.path(), beside.path(), reader, target);
    QVERIFY(!path.isEmpty());
    // Such a page waits out the whole limit: a shorter one here.
    if (!m_warm)
        m_warm = std::make_unique<PageRunner>(m_engine);
    // A limit of 3000 ms. The guard puts the default back even when a check below fails and
    // returns early.
    m_warm->setLoadLimit(3000);
    const auto restore = qScopeGuard([this] { m_warm->setLoadLimit(PageRunner::loadLimitMs); });
    const PageRunResult result = runChecked(path);
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    // leakIn gives a non-empty text when a finding shows what the target holds.
    const QString leak = filereads::leakIn(texts, target);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    // A script in the page's own folder still loads.
    QVERIFY2(texts.contains(QStringLiteral("console.error: own: %1 (line 5, column 9)")
                                .arg(QLatin1String(filereads::ownText))),
             qPrintable(texts.join(u'\n')));
}

// Cancels a run held by an endless page, reuses the engine for the next run, then destroys the
// runner during a run and checks that nothing is left and no result is reported.
void TestPageRunner::cancelLeavesNothing()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    endWarmEngine();
    bool said = false;
    QString notRun;
    QStringList folders;
    qint64 group = 0;
    {
        PageRunner runner(m_engine);
        connect(&runner, &PageRunner::finished, this, [&](const PageRunResult& result) {
            said = true;
            notRun = result.notRun;
        });
        const QString path = pages + QStringLiteral("loop.htm");
        runner.run(path, readText(path));
        // The pid appears only after the engine has started, which run does not wait for.
        QTRY_VERIFY(runner.enginePid() > 0);
        group = runner.enginePid();
        // Let it reach the page, then end it: a new Test does so.
        // Helpers come and go, so the condition is kept once met: the test
        // macro evaluates it again after its loop.
        bool reached = false;
        // Reached once the run has finished or the engine's group holds more than one process. The
        // latch keeps `true` even if helpers later exit, because QTRY evaluates the expression
        // again after its loop.
        const auto reachedPage = [&] {
            reached = reached || said || enginesLeft(group).size() > 1;
            return reached;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reachedPage(), 180000);
        // loop.htm never lets the run finish on its own, so a finished signal here means the run
        // ended for some other reason.
        QVERIFY2(!said, qPrintable(notRun));
        folders = runFolders();
        // There is exactly one run folder, whose name is used below to look for processes still
        // using it.
        QCOMPARE(folders.size(), 1);
        runner.cancel();
        // cancel ends the run at once, not later from the event loop.
        QVERIFY(!runner.isRunning());
        // The engine stays for the next run, which a page held by a loop
        // does not keep from running.
        const QString next = pages + QStringLiteral("reference.htm");
        // The engine is still the same process after the cancel.
        const PageRunResult result = runner.runNow(next, readText(next));
        QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
        QCOMPARE(result.findings.size(), std::size_t(1));
        QCOMPARE(runner.enginePid(), group);
        // Starts one more run and lets the runner be destroyed while it is running. `said` is
        // cleared so the final check shows that destroying the runner reports no result.
        runner.run(path, readText(path));
        QTRY_VERIFY_WITH_TIMEOUT(runner.isRunning(), 1000);
        said = false;
    }
    // A helper in a group of its own (a crash handler) outlives the group's
    // kill and writes into the folder while it is removed.
    const QList<int> left = processesUsing(folders.first());
    QVERIFY2(
        left.isEmpty(),
        qPrintable(QStringLiteral("still using the run's folder: %1").arg(QDebug::toString(left))));
    QTRY_VERIFY(enginesLeft(group).isEmpty());
    QCOMPARE(runFolders(), QStringList());
    QVERIFY(!said);
}

void TestPageRunner::engineKeptWarm()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    endWarmEngine();
    // Runners side by side on one engine, each run in its own page.
    auto engine = std::make_shared<ChromiumEngine>(m_engine);
    std::vector<std::unique_ptr<PageRunner>> runners;
    for (int i = 0; i < 3; ++i)
        runners.push_back(std::make_unique<PageRunner>(engine));
    const QString path = pages + QStringLiteral("reference.htm");
    qint64 group = 0;
    // Four rounds of three runs at the same time on one shared engine.
    for (int round = 0; round < 4; ++round) {
        int done = 0;
        std::vector<PageRunResult> results(runners.size());
        for (std::size_t i = 0; i < runners.size(); ++i) {
            // The lambda captures this round's `results` and `done`, which go out of scope at the
            // round's end; the disconnect below keeps later rounds from calling it.
            connect(runners[i].get(), &PageRunner::finished, this,
                    [&, i](const PageRunResult& result) {
                        results[i] = result;
                        ++done;
                    });
            runners[i]->run(path, readText(path));
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, int(runners.size()), 60000);
        for (const PageRunResult& result : results) {
            QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
            QCOMPARE(result.findings.size(), std::size_t(1));
            QCOMPARE(result.findings.front().line, 5);
        }
        for (const auto& runner : runners)
            runner->disconnect(this);
        // The pid is taken after the first round, and every round must use that same process.
        if (round == 0)
            group = engine->pid();
        QCOMPARE(engine->pid(), group);
    }
    // Waits for every close before the runners are destroyed.
    for (const auto& runner : runners)
        QTRY_VERIFY(!runner->runClosing());
    runners.clear();
    // The engine outlives its runners because this shared_ptr still holds it; reset drops the last
    // reference, after which no process or folder may be left.
    QVERIFY(engine->isRunning());
    engine.reset();
    QTRY_VERIFY(enginesLeft(group).isEmpty());
    QCOMPARE(runFolders(), QStringList());
}

void TestPageRunner::runsShareNothing()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    // The page says so if anything of an earlier run is still there.
    const QString path = pages + QStringLiteral("storage.htm");
    // Three runs on the warm runner, each of which must see nothing stored by the one before.
    for (int run = 0; run < 3; ++run) {
        const PageRunResult result = runChecked(path);
        QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
        QStringList texts;
        for (const PageFinding& finding : result.findings)
            texts += findingText(finding);
        QVERIFY2(result.findings.empty(), qPrintable(texts.join(u'\n')));
    }
}

void TestPageRunner::findingsAsTheyCome()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    if (!m_warm)
        m_warm = std::make_unique<PageRunner>(m_engine);
    // Records each finding's message and whether the run was still in progress when it was
    // signalled.
    struct Told
    {
        QString message;
        bool running;
    };
    QList<Told> told;
    connect(m_warm.get(), &PageRunner::found, this, [&](const PageFinding& finding) {
        told += Told{finding.message, m_warm->isRunning()};
    });
    const QString path = pages + QStringLiteral("later.htm");
    const PageRunResult result = m_warm->runNow(path, readText(path));
    // Disconnected so that later runs on the warm runner do not call a lambda that refers to this
    // function's locals.
    m_warm->disconnect(this);
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QCOMPARE(told.size(), 2);
    QCOMPARE(int(result.findings.size()), 2);
    for (qsizetype i = 0; i < told.size(); ++i) {
        // Every finding arrived while the run was still going, and in the order of the final
        // result.
        QVERIFY(told[i].running);
        QCOMPARE(told[i].message, result.findings[std::size_t(i)].message);
    }
    QVERIFY(told[0].message.contains(QLatin1String("missingNow")));
    QVERIFY(told[1].message.contains(QLatin1String("missingLater")));
}

void TestPageRunner::endsWhenNothingWaits_data()
{
    // `early` is compared with settledEarly. The rows with a timer that never stops, the interval
    // and endless frames, expect false; one-shot timers, a cleared timer and a finished animation
    // expect true.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("found"); // a finding's message holds it; empty: none
    QTest::addColumn<bool>("early");
    QTest::newRow("nothing waits") << QStringLiteral("var x = 1;") << QString() << true;
    QTest::newRow("a timer waited for")
        << QStringLiteral("setTimeout(function () { lateOne(); }, 600);")
        << QStringLiteral("lateOne") << true;
    QTest::newRow("a timer of code in a string")
        << QStringLiteral("setTimeout('lateTwo()', 300);") << QStringLiteral("lateTwo") << true;
    QTest::newRow("a timer cleared")
        << QStringLiteral("clearTimeout(setTimeout(function () { never(); }, 5000));") << QString()
        << true;
    // If the arguments or `this` are wrong, an undefined function is called, which would give a
    // finding; none is expected.
    QTest::newRow("a timer's arguments and this")
        << QStringLiteral("setTimeout(function (a, b) { if (a + b !== 3 || this !== window) "
                          "wrongArguments(); }, 10, 1, 2);")
        << QString() << true;
    QTest::newRow("an interval") << QStringLiteral("setInterval(function () {}, 50);") << QString()
                                 << false;
    QTest::newRow("an animation waited for")
        << QStringLiteral("document.querySelector('p').animate([{opacity: 0}, {opacity: 1}], "
                          "600).finished.then(function () { afterAnimation(); });")
        << QStringLiteral("afterAnimation") << true;
    QTest::newRow("frames without end")
        << QStringLiteral("(function f() { requestAnimationFrame(f); })();") << QString() << false;
}

void TestPageRunner::endsWhenNothingWaits()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    QFETCH(QString, script);
    QFETCH(QString, found);
    QFETCH(bool, early);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("page.htm"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("<p>text</p>\n<script>\n" + script + "\n</script>\n").toUtf8());
    file.close();
    const PageRunResult result = runChecked(path);
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    if (found.isEmpty()) {
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join(u'\n')));
    } else {
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.front().contains(found), qPrintable(texts.front()));
        // Code in a string has no line in the page.
        QCOMPARE(result.findings.front().line, script.startsWith(u"setTimeout('") ? 0 : 3);
    }
    QCOMPARE(result.settledEarly, early);
}

void TestPageRunner::idleEngineEnded()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    endWarmEngine();
    PageRunner runner(m_engine);
    // An idle limit of 200 ms, so the engine ends soon after the run; up to 10 s are allowed
    // below.
    runner.engine()->setIdleLimit(200);
    const QString path = pages + QStringLiteral("reference.htm");
    const PageRunResult result = runner.runNow(path, readText(path));
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    const qint64 group = runner.enginePid();
    QVERIFY(group > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!runner.engineRunning(), 10000);
    QTRY_VERIFY(enginesLeft(group).isEmpty());
    QCOMPARE(runFolders(), QStringList());
    // And it starts again for the next run.
    QCOMPARE(runner.runNow(path, readText(path)).findings.size(), std::size_t(1));
    // The next run starts a new process, with a different pid.
    QVERIFY(runner.enginePid() != group);
}

void TestPageRunner::escapedHelperEnded()
{
    endWarmEngine();
    // A stand-in whose helper leaves the group, as Chromium's crash handler
    // does, and keeps writing into the profile.
    const QString engine = m_temporary.filePath(QStringLiteral("escaping-engine"));
    // The script takes the folder from --user-data-dir. It starts, through setsid, a loop in a new
    // session that keeps recreating Crash Reports/settings.dat in that folder, waits until the
    // folder exists, and then exits 1.
    QFile script(engine);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "for a; do case \"$a\" in --user-data-dir=*) d=\"${a#--user-data-dir=}\";; "
                 "esac; done\n"
                 "setsid sh -c 'while :; do mkdir -p \"$0/Crash Reports\"; "
                 ": > \"$0/Crash Reports/settings.dat\"; done' \"$d\" "
                 "</dev/null >/dev/null 2>&1 &\n"
                 "while [ ! -e \"$d/Crash Reports\" ]; do :; done\n"
                 "exit 1\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QStringList folders;
    {
        PageRunner runner(engine);
        runner.run(pages + QStringLiteral("reference.htm"), {});
        // The assignment inside the macro keeps the first non-empty list, which holds the run's
        // folder.
        QTRY_VERIFY(!(folders = runFolders()).isEmpty());
        QTRY_VERIFY(!runner.isRunning());
    }
    const QList<int> left = processesUsing(folders.first());
    // Any survivor is killed before the check, so a failure does not leave the loop running after
    // the test.
    for (const int pid : left)
        ::kill(pid, SIGKILL);
    QVERIFY2(
        left.isEmpty(),
        qPrintable(QStringLiteral("still using the run's folder: %1").arg(QDebug::toString(left))));
    QCOMPARE(runFolders(), QStringList());
}

void TestPageRunner::longTemporaryFolder()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    // 200 characters: far past what the engine's sockets can have under it.
    QString longPath = m_temporary.path();
    // Segments are added until the path reaches 200 characters, then it is cut to exactly 200,
    // possibly in the middle of a segment.
    while (longPath.size() < 200)
        longPath += QStringLiteral("/deeper-and-deeper");
    longPath.truncate(200);
    QVERIFY(QDir().mkpath(longPath));
    // A short private folder of the test's own for the run to go to instead,
    // with a stale folder of an ended Vantrel for it to sweep.
    QTemporaryDir runtime(QStringLiteral("/tmp/vr-XXXXXX"));
    QVERIFY(runtime.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    QVERIFY(ended.waitForFinished());
    const qint64 gone = ended.processId() > 0 ? ended.processId() : 999999;
    const QString stale =
        QLatin1String(pageProfilePrefix) + QString::number(gone) + QStringLiteral("-AbC123");
    QVERIFY(QDir(runtime.path()).mkpath(stale + QStringLiteral("/profile")));
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(longPath));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Both variables are put back even when a check fails and returns early.
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", oldTemporary);
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    });
    PageRunner runner(m_engine);
    QString during;
    QTimer watch;
    // Records the name of the first new folder in the runtime folder, leaving out the stale one,
    // while runNow spins the event loop.
    connect(&watch, &QTimer::timeout, &runner, [&] {
        QStringList made = QDir(runtime.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        made.removeAll(stale);
        if (during.isEmpty() && !made.isEmpty())
            during = made.first();
    });
    watch.start(5);
    const PageRunResult result = runner.runNow(pages + QStringLiteral("reference.htm"),
                                               readText(pages + QStringLiteral("reference.htm")));
    watch.stop();
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QCOMPARE(result.findings.size(), std::size_t(1));
    QCOMPARE(result.findings.front().line, 5);
    // Made where it fits, as a private folder of the usual name; swept and
    // removed there.
    QVERIFY2(during.startsWith(QLatin1String(pageProfilePrefix)), qPrintable(during));
    // Once the engine has stopped, the runtime folder must be empty, which shows that the stale
    // folder was swept and the run's own folder removed, and the long path must hold nothing.
    runner.engine()->stop();
    QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(QDir(longPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestPageRunner::noPlaceForTheFolder()
{
    // The first place is 121 characters longer than the test's folder and the second does not
    // exist, so neither place can be used.
    const QString tooLong = m_temporary.path() + QLatin1Char('/') + QString(120, u'x');
    const QString missing = QStringLiteral("/nonexistent-vr");
    PageProfile profile({tooLong, missing});
    QVERIFY(profile.path().isEmpty());
    // Each place said why, in words.
    QVERIFY2(profile.problem().contains(tooLong + QStringLiteral(" is too long a path for the "
                                                                 "engine's sockets")),
             qPrintable(profile.problem()));
    QVERIFY2(profile.problem().contains(missing + QStringLiteral(": ")),
             qPrintable(profile.problem()));
    // The folder that is too long is not created.
    QVERIFY(!QFileInfo::exists(tooLong));
}

void TestPageRunner::temporaryFolderFaults_data()
{
    QTest::addColumn<QString>("tmpdir");
    QTest::addColumn<QString>("problem");
    const QString missing = m_temporary.filePath(QStringLiteral("no-such-folder"));
    const QString file = m_temporary.filePath(QStringLiteral("a-file"));
    // Each row's expected text is the whole reason the runner gives.
    QTest::newRow("relative") << "relative/tmp"
                              << "no private folder for the engine: TMPDIR is not an absolute "
                                 "path: relative/tmp";
    QTest::newRow("missing") << missing
                             << "no private folder for the engine: TMPDIR names a folder that "
                                "cannot be used (No such file or directory): " +
                                    missing;
    QTest::newRow("a file") << file
                            << "no private folder for the engine: TMPDIR names a file that is "
                               "not a folder: " +
                                   file;
}

void TestPageRunner::temporaryFolderFaults()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, problem);
    // The "a file" row needs this file, which is made for every row and removed by the guard.
    QFile file(m_temporary.filePath(QStringLiteral("a-file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto removed = qScopeGuard([&] { file.remove(); });
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmpdir));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", old); });
    // The folder is made before the engine starts: any program will do.
    PageRunner runner(QStringLiteral("/bin/true"));
    const PageRunResult result = runner.runNow(pages + QStringLiteral("reference.htm"), {});
    QCOMPARE(result.notRun, problem);
}

void TestPageRunner::stillLoading_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("context");

    // %1: a file that never ends (a FIFO nobody writes to).
    QTest::newRow("stylesheet")
        << "<html><head>\n<link rel=\"stylesheet\" href=\"%1\">\n</head><body>x</body>\n"
        << QString() << 2 << "waiting for waiting.fifo";
    QTest::newRow("script") << "<html><body>\n<p>x</p>\n<script src=\"%1\"></script>\n<p>y</p>\n"
                            << QString() << 3 << "waiting for waiting.fifo";
    // Placed where the engine says the script asked: at its end.
    QTest::newRow("picture a script adds")
        << "<html><body>\n<script>\nvar i = new Image();\ni.src = '%1';\n"
           "document.body.appendChild(i);\n</script>\n"
        << QString() << 6 << "waiting for waiting.fifo";
    // Asked for by a stylesheet, not by the page's text: no place.
    QTest::newRow("stylesheet's import")
        << "<html><head>\n<link rel=\"stylesheet\" href=\"sheet.css\">\n</head><body>x</body>\n"
        << "@import url(\"%1\");\n"
        << 0 << "waiting for waiting.fifo";
}

void TestPageRunner::stillLoading()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    QFETCH(QString, page);
    QFETCH(QString, sheet);
    QFETCH(int, line);
    QFETCH(QString, context);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("waiting.fifo"));
    // A FIFO that no process writes to, so a read from it never ends and the load stays pending.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (!sheet.isEmpty()) {
        QFile css(folder.filePath(QStringLiteral("sheet.css")));
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write(sheet.arg(QStringLiteral("waiting.fifo")).toUtf8());
    }
    const QString path = folder.filePath(QStringLiteral("page.htm"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The import row's page holds no %1, and arg would warn on it, so it is written as it is.
    file.write(
        (page.contains(QLatin1String("%1")) ? page.arg(QStringLiteral("waiting.fifo")) : page)
            .toUtf8());
    file.close();
    // Such a page waits out the whole limit: a shorter one here.
    if (!m_warm)
        m_warm = std::make_unique<PageRunner>(m_engine);
    m_warm->setLoadLimit(3000);
    const auto restore = qScopeGuard([this] { m_warm->setLoadLimit(PageRunner::loadLimitMs); });
    const PageRunResult result = runChecked(path);
    QVERIFY2(result.notRun.isEmpty(), qPrintable(result.notRun));
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    QVERIFY2(result.findings.size() == 1, qPrintable(texts.join(u'\n')));
    const PageFinding& finding = result.findings.front();
    QVERIFY(finding.isError());
    // "3 s" comes from the 3000 ms limit set above.
    QCOMPARE(finding.message, QStringLiteral("still loading after 3 s"));
    QCOMPARE(finding.line, line);
    QCOMPARE(finding.context, context);
}

void TestPageRunner::networkOffInPlainWords_data()
{
    networkoff::addRows();
}

void TestPageRunner::networkOffInPlainWords()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium here");
    QFETCH(QString, script);
    QFETCH(int, line);
    QFETCH(int, errors);
    const QString path = m_temporary.filePath(QStringLiteral("offline.htm"));
    QVERIFY(networkoff::writePage(path, script));
    const PageRunResult result = runChecked(path);
    QVERIFY(result.notRun.isEmpty());
    QStringList texts;
    for (const PageFinding& finding : result.findings)
        texts += findingText(finding);
    const QString all = texts.join(u'\n');
    // The rows give the number of errors and the line of the single warning.
    QCOMPARE(result.errorCount(), errors);
    const auto warnings = std::count_if(result.findings.cbegin(), result.findings.cend(),
                                        [](const PageFinding& f) { return !f.isError(); });
    QVERIFY2(warnings == 1, qPrintable(all));
    const auto warning = std::find_if(result.findings.cbegin(), result.findings.cend(),
                                      [](const PageFinding& f) { return !f.isError(); });
    QCOMPARE(warning->message, networkoff::warning);
    QCOMPARE(warning->line, line);
    // The finding texts must not contain the engine's raw net:: error names.
    QVERIFY2(!all.contains(QLatin1String("net::")), qPrintable(all));
}

// Runs the tests with a QCoreApplication, no GUI.
QTEST_GUILESS_MAIN(TestPageRunner)
#include "tst_pagerunner.moc"
