// The node process behind the check: missing, hung, dying, failing to
// start or to answer, and ended when idle or with its owner.
#include "core/scripts/scriptpieces.h"
#include "engines/node/scriptengine.h"
#include "missinghelper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vantrel;

namespace {

const QString checker = QStringLiteral(VANTREL_DATA "/scriptcheck.cjs");

QString nodeOrSkip()
{
    return ScriptEngine::findProgram();
}

// Writes the script as checker.cjs in the folder, which must outlive the engine. On a failed open
// or write it returns an empty path, which the engine then gets as its checker.
QString writeChecker(const QTemporaryDir& folder, const char* script)
{
    const QString path = folder.filePath(QStringLiteral("checker.cjs"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script) < 0)
        return QString();
    return path;
}

} // namespace

#define REQUIRE_NODE()                                                                             \
    SKIP_WITHOUT_HELPER(nodeOrSkip().isEmpty(),                                                    \
                        "node is not installed (tools/install-deps.sh installs it)");

// Each test makes its own engine, so start counts and remembered failures never carry from one
// test to another.
class TestScriptEngine : public QObject
{
    Q_OBJECT
private slots:
    void missingEngine();
    void hungCheckAbandoned();
    void engineThatDiesAnswersAtOnce();
    void engineThatCannotStart_data();
    void engineThatCannotStart();
    void checkFailures_data();
    void checkFailures();
    void checkerIndependentOfItsSurroundings_data();
    void checkerIndependentOfItsSurroundings();
    void endsWhenIdle();
    void endsWithItsOwner();
};

void TestScriptEngine::missingEngine()
{
    ScriptEngine engine(QStringLiteral("/nonexistent/node"), checker);
    QCOMPARE(engine.unavailableReason(), QStringLiteral("node (the nodejs package) not found"));
    // With no program, checkNow gives no results and starts nothing.
    QVERIFY(!engine.checkNow(vantrel::findScripts(u"<script>a(</script>")).results);
    QCOMPARE(engine.startCount(), 0);

    // /bin/sh exists, so the reason points at the checker instead of the program.
    ScriptEngine noChecker(QStringLiteral("/bin/sh"), QStringLiteral("/nonexistent/check.js"));
    QCOMPARE(noChecker.unavailableReason(),
             QStringLiteral("the checker /nonexistent/check.js not found"));
}

void TestScriptEngine::hungCheckAbandoned()
{
    REQUIRE_NODE();
    const QTemporaryDir folder;
    // Announces it is ready, then spins forever on its first input.
    ScriptEngine engine(ScriptEngine::findProgram(),
                        writeChecker(folder, "process.stdout.write('{\"ready\":true}\\n');\n"
                                             "process.stdin.on('data', () => { for (;;) {} });"));
    QElapsedTimer clock;
    clock.start();
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(u"<script>a()</script>"));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, QStringLiteral("the check took longer than 2 s"));
    // 100 ms of slack: the check waited out the limit rather than failing early.
    QVERIFY(clock.elapsed() >= ScriptEngine::timeoutMs - 100);
    // The hung process was stopped once the limit passed.
    QVERIFY(!engine.isRunning());
    // The next check starts a fresh engine at once.
    engine.check(ScriptEngine::encodePieces(vantrel::findScripts(u"<script>b()</script>")),
                 [](const ScriptCheckReply&) {});
    QCOMPARE(engine.startCount(), 2);
}

void TestScriptEngine::engineThatDiesAnswersAtOnce()
{
    REQUIRE_NODE();
    const QTemporaryDir folder;
    // Announces it is ready, then exits with status 3 on its first input.
    ScriptEngine engine(ScriptEngine::findProgram(),
                        writeChecker(folder, "process.stdout.write('{\"ready\":true}\\n');\n"
                                             "process.stdin.on('data', () => process.exit(3));"));
    QElapsedTimer clock;
    clock.start();
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(u"<script>a()</script>"));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, ScriptEngine::findProgram() + QStringLiteral(" ended (exit status 3)"));
    // The exit is reported as soon as it is heard, well within the start limit.
    QVERIFY(clock.elapsed() < ScriptEngine::startLimitMs);
    QVERIFY(!engine.isRunning());
    // It had started: the next check may start it afresh.
    QCOMPARE(engine.unavailableReason(), QString());
}

void TestScriptEngine::engineThatCannotStart_data()
{
    QTest::addColumn<QByteArray>("script");
    // The test replaces %1 with the program's path.
    QTest::addColumn<QString>("reason"); // %1: the program

    // As a node missing part of its install does, before the checker is read.
    QTest::newRow("ends") << QByteArray("process.exit(3);")
                          << "%1 ended before it was ready (exit status 3)";
    QTest::newRow("crashes") << QByteArray("process.abort();") << "%1 crashed before it was ready";
    // Its request, longer than a pipe holds, cannot be written: the write
    // error comes before the end is heard, and the end is what is said.
    QTest::newRow("stops reading, then ends")
        << QByteArray("require('fs').closeSync(0); setTimeout(() => process.exit(134), 300);")
        << "%1 ended before it was ready (exit status 134)";
    // Each later check would wait as long again.
    QTest::newRow("never says it is ready")
        << QByteArray("setInterval(() => {}, 1000);") << "%1 was not ready after 1 s";
    QTest::newRow("says something else")
        << QByteArray("process.stdout.write('Debugger listening\\n'); setInterval(() => {}, "
                      "1000);")
        << "the checker gave a malformed answer";
    // Writes 64 KiB blocks without end and never a newline; 16 of them reach the 1 MiB cap.
    QTest::newRow("output without a line end")
        << QByteArray("const b = Buffer.alloc(65536, 'x');"
                      "const more = () => process.stdout.write(b, more); more();")
        << "%1 wrote more than 1 MiB without a line end";
}

void TestScriptEngine::engineThatCannotStart()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    REQUIRE_NODE();
    reason.replace(QLatin1String("%1"), ScriptEngine::findProgram());
    const QTemporaryDir folder;
    ScriptEngine engine(ScriptEngine::findProgram(), writeChecker(folder, script.constData()));
    // Shortened only where it is the cause: a busy machine may take longer to start node.
    if (reason.endsWith(QLatin1String("was not ready after 1 s")))
        engine.setStartLimit(1000);
    // 100000 spaces make the request bigger than a pipe holds, so a process that stops reading
    // makes the write fail.
    const QString page = QStringLiteral("<script>") + QString(100000, QLatin1Char(' ')) +
                         QStringLiteral("a()</script>");
    ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(page));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, reason);
    // The reason is remembered as the engine's own, not just told to this reply.
    QCOMPARE(engine.unavailableReason(), reason);
    QVERIFY(!engine.isRunning());
    // Said once: the next check does not start it again.
    reply = engine.checkNow(vantrel::findScripts(page));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, reason);
    QCOMPARE(engine.startCount(), 1);
}

void TestScriptEngine::checkFailures_data()
{
    // The row's code runs with "id" holding the request's id, as the script below parses it.
    QTest::addColumn<QByteArray>(
        "answer"); // given each request's id, as the checker's stdin reads it
    QTest::addColumn<QString>("failure"); // %1: the program

    // Not valid JSON.
    QTest::newRow("not JSON") << QByteArray("process.stdout.write('{oops\\n');")
                              << "the checker gave a malformed answer";
    // results is not an array.
    QTest::newRow("results not a list")
        << QByteArray("process.stdout.write(JSON.stringify({ id, results: 7 }) + '\\n');")
        << "the checker gave a malformed answer";
    // An entry of results is not an object.
    QTest::newRow("a result not an object")
        << QByteArray("process.stdout.write(JSON.stringify({ id, results: [3] }) + '\\n');")
        << "the checker gave a malformed answer";
    // The checker's own error text follows "the checker failed: ".
    QTest::newRow("the checker's own error")
        << QByteArray("process.stdout.write(JSON.stringify({ id, error: 'boom' }) + '\\n');")
        << "the checker failed: boom";
    // An exit after being ready reads "ended", without "before it was ready".
    QTest::newRow("ends") << QByteArray("process.exit(5);") << "%1 ended (exit status 5)";
    QTest::newRow("output without a line end")
        << QByteArray("const b = Buffer.alloc(65536, 'x');"
                      "const more = () => process.stdout.write(b, more); more();")
        << "%1 wrote more than 1 MiB without a line end";
}

void TestScriptEngine::checkFailures()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, failure);
    REQUIRE_NODE();
    failure.replace(QLatin1String("%1"), ScriptEngine::findProgram());
    const QTemporaryDir folder;
    // Announces it is ready, reads each request as one line, takes its id and runs the row's
    // answer.
    const QByteArray script = "process.stdout.write('{\"ready\":true}\\n');\n"
                              "require('readline').createInterface({ input: process.stdin })"
                              ".on('line', (line) => { const id = JSON.parse(line).id; " +
                              answer + " });";
    ScriptEngine engine(ScriptEngine::findProgram(), writeChecker(folder, script.constData()));
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(u"<script>a()</script>"));
    QVERIFY(!reply.results);
    // Said as it is: not a check that took too long.
    QCOMPARE(reply.failure, failure);
    // It had started: the next check may start it again.
    QCOMPARE(engine.unavailableReason(), QString());
}

void TestScriptEngine::checkerIndependentOfItsSurroundings_data()
{
    QTest::addColumn<QByteArray>("packageJson"); // in a folder above the checker's
    QTest::addColumn<QByteArray>("nodeOptions");

    // A portable copy unpacked inside a web project.
    QTest::newRow("a module project above")
        << QByteArray("{\"type\": \"module\"}\n") << QByteArray();
    QTest::newRow("a malformed package.json above") << QByteArray("{\"type\": ") << QByteArray();
    QTest::newRow("the user's node options")
        << QByteArray() << QByteArray("--require /nonexistent/vantrel-hook.js");
}

void TestScriptEngine::checkerIndependentOfItsSurroundings()
{
    QFETCH(QByteArray, packageJson);
    QFETCH(QByteArray, nodeOptions);
    REQUIRE_NODE();
    const QTemporaryDir folder;
    // The checker sits two folders below any package.json written next.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("vantrel/program")));
    if (!packageJson.isEmpty()) {
        QFile package(folder.filePath(QStringLiteral("package.json")));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(packageJson);
    }
    const QString copy = folder.filePath(QStringLiteral("vantrel/program/scriptcheck.cjs"));
    QVERIFY(QFile::copy(checker, copy));
    // The old value and whether it was set at all are kept, so it can be restored as it was, even
    // when set but empty.
    const QByteArray oldOptions = qgetenv("NODE_OPTIONS");
    const bool hadOptions = qEnvironmentVariableIsSet("NODE_OPTIONS");
    // Set only for the row that brings node options.
    if (!nodeOptions.isEmpty())
        qputenv("NODE_OPTIONS", nodeOptions);

    ScriptEngine engine(ScriptEngine::findProgram(), copy);
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(u"<script>a(;</script>"));
    // Restored before any check can fail, so a failing row does not pass its options to the rows
    // after it.
    if (hadOptions)
        qputenv("NODE_OPTIONS", oldOptions);
    else
        qunsetenv("NODE_OPTIONS");
    QVERIFY2(reply.results, qPrintable(reply.failure));
    QCOMPARE(reply.results->size(), std::size_t(1));
    QVERIFY(reply.results->front());
    // The real syntax error is found: neither the folders above nor NODE_OPTIONS stopped the
    // checker.
    QCOMPARE(reply.results->front()->message, QStringLiteral("SyntaxError: Unexpected token ';'"));
}

void TestScriptEngine::endsWhenIdle()
{
    REQUIRE_NODE();
    ScriptEngine engine(ScriptEngine::findProgram(), checker);
    // 50 ms of idle time, so the process ends soon after the check.
    engine.setIdleTime(50);
    QVERIFY(engine.checkNow(vantrel::findScripts(u"<script>a()</script>")).results);
    QTRY_VERIFY(!engine.isRunning());
    QVERIFY(engine.checkNow(vantrel::findScripts(u"<script>a()</script>")).results);
    // The second check had to start node again.
    QCOMPARE(engine.startCount(), 2);
}

void TestScriptEngine::endsWithItsOwner()
{
    REQUIRE_NODE();
    auto engine = std::make_unique<ScriptEngine>(ScriptEngine::findProgram(), checker);
    QVERIFY(engine->checkNow(vantrel::findScripts(u"<script>a()</script>")).results);
    // The engine's node process is its QProcess child.
    const auto* process = engine->findChild<QProcess*>();
    QVERIFY(process);
    // Linux lists each live process under /proc, zombies included.
    const QString proc = QStringLiteral("/proc/%1").arg(process->processId());
    QVERIFY(QFileInfo::exists(proc));
    engine.reset();
    // Checked at once, not retried: destroying the engine has already ended and reaped the
    // process, since even a zombie would still be listed.
    QVERIFY(!QFileInfo::exists(proc));
}

QTEST_GUILESS_MAIN(TestScriptEngine)
#include "tst_scriptengine.moc"
