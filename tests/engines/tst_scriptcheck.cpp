// What node's check says of scripts, and where: one engine for most rows,
// as the editor uses one.
#include "core/scripts/scriptpieces.h"
#include "engines/node/scriptcheck.h"
#include "engines/node/scriptengine.h"
#include "missinghelper.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vantrel;

// Most rows share one ScriptEngine made on first use; rows that need node started another way make
// their own engine from a wrapper script.
class TestScriptCheck : public QObject
{
    Q_OBJECT
private slots:
    void libraryErrorsPlaced();
    void corpus_data();
    void corpus();
    void modulePositions_data();
    void modulePositions();
    void messagesOfEveryEngine_data();
    void messagesOfEveryEngine();
    void moduleFallbacks_data();
    void moduleFallbacks();
    void moduleFallbackThatFails_data();
    void moduleFallbackThatFails();
    void neverRuns();
    void cleanupTestCase();

private:
    /// One engine for every row of the corpus, as the editor uses one.
    ScriptEngine& sharedEngine();
    // Created lazily by sharedEngine so rows that skip never start node, and reset in
    // cleanupTestCase.
    std::unique_ptr<ScriptEngine> m_engine;
};

ScriptEngine& TestScriptCheck::sharedEngine()
{
    // Made on the first call only; every caller runs REQUIRE_NODE first, so findProgram has found
    // node by then.
    if (!m_engine)
        m_engine = std::make_unique<ScriptEngine>(ScriptEngine::findProgram(),
                                                  QStringLiteral(VANTREL_DATA "/scriptcheck.cjs"));
    return *m_engine;
}

void TestScriptCheck::cleanupTestCase()
{
    // Ends the shared node process when the last test has run, before the test object is
    // destroyed.
    m_engine.reset();
}

namespace {

const QString checker = QStringLiteral(VANTREL_DATA "/scriptcheck.cjs");

// Empty when node is not found; REQUIRE_NODE skips on that.
QString nodeOrSkip()
{
    return ScriptEngine::findProgram();
}

QString readText(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty string: corpus_data then finds no marker and expects no
    // error.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Skips the current test or data row when node is not found.
#define REQUIRE_NODE()                                                                             \
    SKIP_WITHOUT_HELPER(nodeOrSkip().isEmpty(),                                                    \
                        "node is not installed (tools/install-deps.sh installs it)");

void TestScriptCheck::libraryErrorsPlaced()
{
    REQUIRE_NODE();
    // Several errors in one body, after lines that end in CR LF and in a lone
    // CR, each placed in the file from one pass over the body.
    const QByteArray library =
        "header\r\nOne\r\n1\r\n"
        "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
        "<script>a(</script>\r\n"
        "lone\rcr\r\n"
        "<script>\r\nvar b = ;\r\n</script><a onclick=\"f(,\">\r\n"
        "<script>\rvar = 1;</script>\r\n"
        "[----------------------- Vornal-Tiskel End -------------------]\r\n";
    QStringList found;
    const LibraryScriptCheck check =
        checkLibraryScripts(library, sharedEngine(), [&](const ScriptFault& fault) {
            found += QStringLiteral("%1:%2:%3").arg(fault.slot).arg(fault.line).arg(fault.column);
        });
    // Empty means no piece was left unchecked.
    QVERIFY2(check.notChecked.isEmpty(), qPrintable(check.notChecked));
    QCOMPARE(check.errors, 4);
    QCOMPARE(found, (QStringList{"1:5:11", "1:9:9", "1:10:24", "1:12:5"}));
}

void TestScriptCheck::corpus_data()
{
    QTest::addColumn<QString>("file");
    // The marker must open the file; files without it, including every "valid" file, expect no
    // error.
    QTest::addColumn<int>("errorLine"); // 0: every script parses

    const QRegularExpression expected(QStringLiteral("^<!-- error on line (\\d+) -->"));
    for (const char* set : {"valid", "errors"}) {
        const QDir folder(QStringLiteral(VANTREL_FIXTURES "/scripts/") + QLatin1String(set));
        for (const QString& name : folder.entryList({QStringLiteral("*.htm")}, QDir::Files)) {
            const QString path = folder.filePath(name);
            const QRegularExpressionMatch match = expected.match(readText(path));
            // Rows are named folder/file, so a failure names its fixture.
            QTest::addRow("%s/%s", set, qPrintable(name))
                << path << (match.hasMatch() ? match.captured(1).toInt() : 0);
        }
    }
}

void TestScriptCheck::corpus()
{
    QFETCH(QString, file);
    QFETCH(int, errorLine);
    // Skipped only after the fetch, so each row reports its own skip.
    REQUIRE_NODE();

    const QString page = readText(file);
    // Splits the page into its script pieces, such as script elements and handler attributes.
    const std::vector<ScriptPiece> pieces = vantrel::findScripts(page);
    QVERIFY(!pieces.empty());
    const ScriptCheckReply reply = sharedEngine().checkNow(pieces);
    QVERIFY(reply.results);
    // One result for each piece, in the same order, so index i of results belongs to pieces[i].
    QCOMPARE(reply.results->size(), pieces.size());

    QStringList errors;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (const std::optional<ScriptError>& error = (*reply.results)[i]) {
            const qsizetype offset = pageOffsetOf(pieces[i], *error);
            errors += QStringLiteral("line %1: %2")
                          .arg(page.left(offset).count(QLatin1Char('\n')) + 1)
                          .arg(error->message);
        }
    }
    if (errorLine == 0) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        return;
    }
    // An "errors" file must give exactly one error, on the marked line and as a SyntaxError.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("line %1: SyntaxError: ").arg(errorLine)),
             qPrintable(errors.first()));
}

void TestScriptCheck::modulePositions_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    // The module parser gives no position of its own; whichever way the
    // checker finds it, it is the module's, first line included.
    QTest::newRow("first line") << "let b = ;" << 1 << 8 << "SyntaxError: Unexpected token ';'";
    QTest::newRow("strict code") << "\nvar interface = 1;" << 2 << 4
                                 << "SyntaxError: Unexpected strict mode reserved word";
    // The expected column is 0, the start of the line, not the position of "let".
    QTest::newRow("after an import") << "import x from 'y';\nlet = 3;" << 2 << 0
                                     << "SyntaxError: Unexpected strict mode reserved word";
    QTest::newRow("top-level await, then an error")
        << "await f();\nlet c = );" << 2 << 8 << "SyntaxError: Unexpected token ')'";
}

void TestScriptCheck::modulePositions()
{
    QFETCH(QString, module);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    REQUIRE_NODE();

    const ScriptCheckReply reply =
        sharedEngine().checkNow({ScriptPiece{ScriptKind::Module, module, 0, {}}});
    // The reply must have results, exactly one result, and that result must hold an error.
    QVERIFY(reply.results && reply.results->size() == 1 && reply.results->front());
    const ScriptError& error = *reply.results->front();
    QCOMPARE(error.message, message);
    QCOMPARE(error.line, line);
    QCOMPARE(error.column, column);
}

void TestScriptCheck::messagesOfEveryEngine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    // Node 18 leaves the name and the flags out of these; node 20 has them.
    const int classic = int(ScriptKind::Classic);
    QTest::newRow("identifier") << classic << "var a = 1;\r\nfoo bar;" << 2 << 4
                                << "SyntaxError: Unexpected identifier 'bar'";
    QTest::newRow("identifier, escaped")
        << classic << "f g\\u0061r;" << 1 << 2 << "SyntaxError: Unexpected identifier 'gar'";
    // The engine ends a line at U+2028 even inside a string.
    QTest::newRow("identifier, accented, after U+2028")
        << classic << QStringLiteral("x = \"\u2028\"; f \u00e9t\u00e9;") << 2 << 5
        << QStringLiteral("SyntaxError: Unexpected identifier '\u00e9t\u00e9'");
    // A handler body: "event.preventDefault() " is 23 characters, so "done" starts at column 23.
    QTest::newRow("identifier in a handler")
        << int(ScriptKind::Function) << "event.preventDefault() done" << 1 << 23
        << "SyntaxError: Unexpected identifier 'done'";
    QTest::newRow("identifier in a module")
        << int(ScriptKind::Module) << "import x from 'y';\nx b\\u0061r;" << 2 << 2
        << "SyntaxError: Unexpected identifier 'bar'";
    // The whole literal, flags included, is quoted in the message.
    QTest::newRow("regular expression flags")
        << classic << "var ok = /a/g;\nvar bad = /(?<n>a)(?<n>b)/gi;" << 2 << 10
        << "SyntaxError: Invalid regular expression: /(?<n>a)(?<n>b)/gi: Duplicate capture group "
           "name";
    // Column 4 is where the literal starts, after "x = ".
    QTest::newRow("regular expression without flags")
        << classic << "x = /a\\/(/;" << 1 << 4
        << "SyntaxError: Invalid regular expression: /a\\/(/: Unterminated group";

    // Node's own caret row stops at a NUL and after about 1,000 columns: the
    // column comes another way, or not at all, never from a cut row.
    const int function = int(ScriptKind::Function);
    const int module = int(ScriptKind::Module);
    // 2000 spaces push the error far past where node's caret row stops.
    const QString far(2000, QLatin1Char(' '));
    // The NUL sits before the error: counting it as one character, "g" is at column 11.
    QTest::newRow("NUL before the error") << classic << QStringLiteral("x = '\0'; f g;") << 1 << 11
                                          << "SyntaxError: Unexpected identifier 'g'";
    QTest::newRow("NUL in the token, quoted")
        << classic << QStringLiteral("x = '\0';\n y = /\0(/;") << 2 << 5
        << QStringLiteral("SyntaxError: Invalid regular expression: /\0(/: Unterminated group");
    QTest::newRow("NUL in a handler") << function << QStringLiteral("f('\0') g") << 1 << 7
                                      << "SyntaxError: Unexpected identifier 'g'";
    QTest::newRow("NUL in a module") << module << QStringLiteral("let s = '\0'; let t = ;") << 1
                                     << 21 << "SyntaxError: Unexpected token ';'";
    // 6 characters of "a = 1;", 2000 spaces and "f " put "g" at column 2008.
    QTest::newRow("past column 1,000") << classic << "a = 1;" + far + "f g;" << 1 << 2008
                                       << "SyntaxError: Unexpected identifier 'g'";
    // 4 characters of "a();", 2000 spaces and "b " put "c" at column 2006.
    QTest::newRow("past column 1,000 in a handler") << function << "a();" + far + "b c" << 1 << 2006
                                                    << "SyntaxError: Unexpected identifier 'c'";
    QTest::newRow("past column 1,000 in a module")
        << module << "let a;\nlet b = 1;" + far + "let = 2;" << 2 << 2010
        << "SyntaxError: Unexpected strict mode reserved word";
    // Only modules have this error, and the module parser gives no column.
    QTest::newRow("past column 1,000, module only: the line alone")
        << module << "let a;\n" + far + "export { a, nope };" << 2 << -1
        << "SyntaxError: Export 'nope' is not defined in module";
    QTest::newRow("JSON number longer than 4,096 characters")
        << int(ScriptKind::Json) << "[\n " + QString(5000, QLatin1Char('1')) + ",]" << 2 << 5002
        << "SyntaxError: Unexpected token ']' in JSON";
}

void TestScriptCheck::messagesOfEveryEngine()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    REQUIRE_NODE();

    const ScriptCheckReply reply =
        sharedEngine().checkNow({ScriptPiece{ScriptKind(kind), text, 0, {}}});
    QVERIFY(reply.results && reply.results->size() == 1 && reply.results->front());
    const ScriptError& error = *reply.results->front();
    QCOMPARE(error.message, message);
    QCOMPARE(error.line, line);
    QCOMPARE(error.column, column);
}

void TestScriptCheck::moduleFallbacks_data()
{
    QTest::addColumn<QString>("flags"); // what node gets instead of the engine's own
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    // Without the internals: a strict script that fails alike, else node --check.
    // Without the module parser: node --check alone.
    const struct
    {
        const char* name;
        const char* flags;
    } ways[] = {{"no internals", "--experimental-vm-modules"}, {"no module parser", ""}};
    for (const auto& way : ways) {
        // The flags column is filled first, matching the column order; the returned QTestData lets
        // each row add the rest.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", way.name, name) << QString::fromLatin1(way.flags);
        };
        row("first line") << "let b = ;" << 1 << 8 << "SyntaxError: Unexpected token ';'";
        row("strict code") << "\nvar interface = 1;" << 2 << 4
                           << "SyntaxError: Unexpected strict mode reserved word";
        row("after an import") << "import x from 'y';\nlet = 3;" << 2 << 0
                               << "SyntaxError: Unexpected strict mode reserved word";
        // "nope" starts at column 12 of "export { a, nope };".
        row("modules only") << "let a;\nexport { a, nope };" << 2 << 12
                            << "SyntaxError: Export 'nope' is not defined in module";
        row("identifier named") << "import x from 'y';\nx b\\u0061r;" << 2 << 2
                                << "SyntaxError: Unexpected identifier 'bar'";
    }
}

void TestScriptCheck::moduleFallbacks()
{
    QFETCH(QString, flags);
    QFETCH(QString, module);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    REQUIRE_NODE();

    // node as the engine starts it, less what a node may lack. The places are
    // tested here, not the time limits, which a loaded machine reaches: node
    // --check's is lifted by a preloaded script, the check's below.
    const QTemporaryDir folder;
    // Wraps child_process.spawnSync so that every call the checker makes gets a 600000 ms timeout.
    const QString preload = folder.filePath(QStringLiteral("unlimited.cjs"));
    QFile script(preload);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("const cp = require('child_process');\nconst real = cp.spawnSync;\n"
                 "cp.spawnSync = (file, args, options) =>\n"
                 "    real(file, args, Object.assign({}, options, { timeout: 600000 }));\n");
    script.close();
    const QString wrapper = folder.filePath(QStringLiteral("node"));
    QFile file(wrapper);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The for loop leaves $checker holding the last argument, so the wrapper drops every other
    // argument the engine passes and runs real node with the row's flags and the preload. %2 is
    // left unquoted, so empty flags vanish from the command line.
    file.write(QStringLiteral("#!/bin/sh\nfor checker; do :; done\nexec '%1' --no-warnings %2 "
                              "--require '%3' \"$checker\"\n")
                   .arg(ScriptEngine::findProgram(), flags, preload)
                   .toUtf8());
    file.close();
    // ScriptEngine starts the wrapper as a program, so it must be executable.
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));

    ScriptEngine engine(wrapper, checker);
    // Lifts the engine's own limit on the check, matching the preload's limit on node --check.
    engine.setTimeLimit(600000);
    const ScriptCheckReply reply =
        engine.checkNow({ScriptPiece{ScriptKind::Module, module, 0, {}}});
    QVERIFY(reply.results && reply.results->size() == 1 && reply.results->front());
    const ScriptError& error = *reply.results->front();
    QCOMPARE(error.message, message);
    QCOMPARE(error.line, line);
    QCOMPARE(error.column, column);
}

void TestScriptCheck::moduleFallbackThatFails_data()
{
    QTest::addColumn<QByteArray>("call"); // node --check's call as the fault makes it
    QTest::addColumn<QString>("failure");

    // A loaded machine stretches node's start past the limit; here the
    // limit shrinks instead.
    QTest::newRow("too slow") << QByteArray("real(file, ['-e', 'setTimeout(() => {}, 60000)'], "
                                            "Object.assign({}, options, { timeout: 1 }))")
                              << "the checker failed: node --check took longer than 1.5 s";
    // spawnSync fails with ENOENT, and its message is passed into the failure text.
    QTest::newRow("not started")
        << QByteArray("real('/nonexistent/node', args, options)")
        << "the checker failed: node --check could not run: spawnSync /nonexistent/node ENOENT";
    QTest::newRow("killed") << QByteArray("real(file, ['-e', 'process.kill(process.pid, "
                                          "\"SIGKILL\")'], options)")
                            << "the checker failed: node --check ended by SIGKILL";
    // Any exit status the check does not expect is reported as such.
    QTest::newRow("odd status") << QByteArray("real(file, ['-e', 'process.exit(3)'], options)")
                                << "the checker failed: node --check ended with exit status 3";
    // More than a pipe holds, never read: the write fails too, but the
    // status says what happened.
    QTest::newRow("odd status, its input unread")
        << QByteArray("real(file, ['-e', 'process.exit(3)'], Object.assign({}, options, "
                      "{input: options.input + ' '.repeat(1 << 20)}))")
        << "the checker failed: node --check ended with exit status 3";
}

void TestScriptCheck::moduleFallbackThatFails()
{
    QFETCH(QByteArray, call);
    QFETCH(QString, failure);
    REQUIRE_NODE();

    // node without the module parser, so that every module goes to node
    // --check, whose call the preloaded script changes.
    const QTemporaryDir folder;
    const QString preload = folder.filePath(QStringLiteral("fault.cjs"));
    QFile script(preload);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The row's call becomes the body of the replaced spawnSync, with real, file, args and options
    // in scope.
    script.write("const cp = require('child_process');\nconst real = cp.spawnSync;\n"
                 "cp.spawnSync = (file, args, options) => " +
                 call + ";\n");
    script.close();
    const QString wrapper = folder.filePath(QStringLiteral("node"));
    QFile file(wrapper);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Unlike moduleFallbacks, no flags are passed beyond --no-warnings.
    file.write(QStringLiteral("#!/bin/sh\nfor checker; do :; done\nexec '%1' --no-warnings "
                              "--require '%2' \"$checker\"\n")
                   .arg(ScriptEngine::findProgram(), preload)
                   .toUtf8());
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));

    ScriptEngine engine(wrapper, checker);
    // A valid classic piece and a broken module; only the module needs node --check.
    const std::vector<ScriptPiece> pieces = {
        ScriptPiece{ScriptKind::Classic, QStringLiteral("let a = 1;"), 0, {}},
        ScriptPiece{ScriptKind::Module, QStringLiteral("\nlet b = ;"), 30, {}}};
    // Not a mark on a line the check never found: the slot is not checked.
    const ScriptCheckReply reply = engine.checkNow(pieces);
    // One failed fallback fails the whole reply: there are no results, not even for the classic
    // piece. If there are, the last one's message is printed.
    QVERIFY2(!reply.results, reply.results && reply.results->back()
                                 ? qPrintable(reply.results->back()->message)
                                 : "no error");
    // The failure text must be exactly the row's, not a generic timeout.
    QCOMPARE(reply.failure, failure);
    // As the command line tells it.
    const QByteArray slot = "Title\r\nx\r\n4\r\n"
                            "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                            "<script type=module>\nlet b = ;</script>\r\n"
                            "[----------------------- Vornal-Tiskel End -------------------]\r\n";
    // Counts how many faults checkLibraryScripts reports; with the module left unchecked, none may
    // be reported.
    int marks = 0;
    const vantrel::LibraryScriptCheck check =
        vantrel::checkLibraryScripts(slot, engine, [&](const vantrel::ScriptFault&) { ++marks; });
    QCOMPARE(marks, 0);
    // The slot is listed as unfinished instead, with the same reason as the failed reply.
    QCOMPARE(check.unfinished.size(), std::size_t(1));
    QCOMPARE(check.unfinished.front().slot, 4);
    QCOMPARE(check.unfinished.front().reason, failure);
    // The engine goes on: a piece that needs no fallback is checked.
    const ScriptCheckReply next =
        engine.checkNow({ScriptPiece{ScriptKind::Classic, QStringLiteral("let = ;"), 0, {}}});
    QVERIFY(next.results && next.results->size() == 1 && next.results->front());
}

void TestScriptCheck::neverRuns()
{
    REQUIRE_NODE();
    const QTemporaryDir folder;
    const QString ran = folder.filePath(QStringLiteral("ran"));
    // JavaScript that writes the file "ran" if it is ever executed.
    const QString write = QStringLiteral("process.mainModule.require('fs').writeFileSync('%1', "
                                         "'x');")
                              .arg(ran);
    // Four pieces: a classic script, a valid module, a broken module and an onclick handler, each
    // of which would create "ran" if run.
    const QString page = QStringLiteral("<script>%1</script>"
                                        "<script type=module>import fs from 'fs'; "
                                        "fs.writeFileSync('%2', 'x');</script>"
                                        "<script type=module>import fs from 'fs'; "
                                        "fs.writeFileSync('%2', 'x'); let = 1;</script>"
                                        "<a onclick=\"%1\">")
                             .arg(write, ran);
    ScriptEngine engine(ScriptEngine::findProgram(), checker);
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(page));
    QVERIFY(reply.results);
    QCOMPARE(reply.results->size(), std::size_t(4));
    // 3 - 1 turns the third piece's position into its index; the broken module must carry an
    // error.
    QVERIFY((*reply.results)[3 - 1].has_value()); // the broken module, checked by node --check
    // No piece was executed, not even the module handed to node --check.
    QVERIFY(!QFile::exists(ran));
}

QTEST_GUILESS_MAIN(TestScriptCheck)
#include "tst_scriptcheck.moc"
