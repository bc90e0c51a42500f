#include "core/scripts/scriptpieces.h"
#include "engines/node/scriptcheck.h"
#include "engines/node/scriptengine.h"
#include "missinghelper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vantrel;

class TestScriptCheck : public QObject
{
    Q_OBJECT
private slots:
    void findScripts_data();
    void findScripts();
    void entityOrigins();
    void positions_data();
    void positions();
    void lineAloneWithoutAColumn();
    void slotBodies();
    void faultLineQuotesControls();
    void encodedPieces_data();
    void encodedPieces();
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
    void cleanupTestCase();

private:
    /// One engine for every row of the corpus, as the editor uses one.
    ScriptEngine& sharedEngine();
    std::unique_ptr<ScriptEngine> m_engine;
};

ScriptEngine& TestScriptCheck::sharedEngine()
{
    if (!m_engine)
        m_engine = std::make_unique<ScriptEngine>(ScriptEngine::findProgram(),
                                                  QStringLiteral(VANTREL_DATA "/scriptcheck.cjs"));
    return *m_engine;
}

void TestScriptCheck::cleanupTestCase()
{
    m_engine.reset();
}

namespace {

const QString checker = QStringLiteral(VANTREL_DATA "/scriptcheck.cjs");

QString described(const ScriptPiece& piece)
{
    static const char* names[] = {"classic", "module", "function", "json"};
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(names[int(piece.kind)]))
        .arg(piece.start)
        .arg(piece.text);
}

QString nodeOrSkip()
{
    return ScriptEngine::findProgram();
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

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

void TestScriptCheck::findScripts_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("no type") << "<p><script>a()</script>" << QStringList{"classic 11 a()"};
    QTest::newRow("letter case, blank in the end tag")
        << "<SCRIPT Type=\" Text/JavaScript \">a()</Script >" << QStringList{"classic 33 a()"};
    QTest::newRow("old language attribute")
        << "<script language=\"JavaScript1.2\">a()</script>" << QStringList{"classic 33 a()"};
    QTest::newRow("another language")
        << "<script language=\"VBScript\">a</script>" << QStringList{};
    QTest::newRow("type wins over language")
        << "<script type=\"module\" language=\"JavaScript\">a</script>"
        << QStringList{"module 44 a"};
    QTest::newRow("JSON and import map")
        << "<script type=\"application/json\">{}</script><script type=importmap>[]</script>"
        << QStringList{"json 32 {}", "json 66 []"};
    QTest::newRow("other types") << "<script type=\"text/template\">{{x}}</script>"
                                    "<script type=\"text/javascript; charset=utf-8\">a</script>"
                                 << QStringList{};
    QTest::newRow("src: the content is never run")
        << "<script src=\"a.js\">a(</script><script type=module src=m.js>b(</script>"
        << QStringList{};
    QTest::newRow("comments") << "<!-- <script>a(</script> --><script>b</script>"
                              << QStringList{"classic 36 b"};
    QTest::newRow("raw text elements")
        << "<style>p{}</style><textarea onclick=\"t()\"><script>a(</script></textarea>"
           "<title><a onclick=\"b(\"></title>"
        << QStringList{"function 37 t()"};
    QTest::newRow("handlers") << "<a onclick=\"a()\" onmouseover='b()' ONLOAD=c() on=\"x\" "
                                 "data-onclick=\"y\">"
                              << QStringList{"function 12 a()", "function 30 b()",
                                             "function 42 c()"};
    QTest::newRow("a repeated attribute: the first counts")
        << "<a onclick=\"a()\" onclick=\"b()\">" << QStringList{"function 12 a()"};
    QTest::newRow("handler in an end tag") << "</a onclick=\"a()\">" << QStringList{};
    QTest::newRow("entities decoded")
        << "<a onclick=\"f(&quot;x&quot;) &amp;&amp; g(&#39;y&#x27;) &unknown;\">"
        << QStringList{"function 12 f(\"x\") && g('y') &unknown;"};
    QTest::newRow("every named reference, the old ones also without ';'")
        << "<a onclick=\"f&lpar;1&rpar; &amp;&amp; a &lt b &AMP c &NotEqualTilde; &notin;\">"
        << QStringList{QString::fromUtf8("function 12 f(1) && a < b & c \u2242\u0338 \u2209")};
    QTest::newRow("a name without ';' before a letter, a digit or '=' stays")
        << "<a onclick=\"u = '?a=1&copy=2&notit&amp1'\">"
        << QStringList{"function 12 u = '?a=1&copy=2&notit&amp1'"};
    QTest::newRow("numeric references: Windows-1252 for 128-159, none for nothing")
        << "<a onclick=\"'&#128;&#x9F;&#0;&#x110000;&#;&#x;'\">"
        << QStringList{QString::fromUtf8("function 12 '\u20ac\u0178\ufffd\ufffd&#;&#x;'")};
    QTest::newRow("noscript, iframe, noframes and plaintext are text")
        << "<noscript><script>a(</script><b onclick=\"b(\"></noscript><iframe><script>c("
           "</script></iframe><noframes onclick=\"d()\"><i onclick=\"e(\"></noframes>"
           "<script>f</script><plaintext><script>g(</script>"
        << QStringList{"function 111 d()", "classic 151 f"};
    QTest::newRow("a script written from inside a script's comment")
        << "<script><!-- document.write('<script>a()</script>'); --></script><script>b</script>"
        << QStringList{"classic 8 <!-- document.write('<script>a()</script>'); -->",
                       "classic 73 b"};
    QTest::newRow("a script's comment without a script in it")
        << "<script><!-- a() </script><script><!--<script --></script>"
        << QStringList{"classic 8 <!-- a() ", "classic 34 <!--<script -->"};
    QTest::newRow("--!> ends a comment")
        << "<!-- <script>a(</script> --!><script>b</script>" << QStringList{"classic 37 b"};
    QTest::newRow("end tag needs a boundary")
        << "<script>a = '</scripts>';</script>" << QStringList{"classic 8 a = '</scripts>';"};
    QTest::newRow("unclosed script") << "<script>a(" << QStringList{"classic 8 a("};
    QTest::newRow("unclosed attribute") << "<a onclick=\"x" << QStringList{"function 12 x"};
    QTest::newRow("plain text") << "a < b && c > d" << QStringList{};
}

void TestScriptCheck::findScripts()
{
    QFETCH(QString, page);
    QFETCH(QStringList, pieces);

    QStringList found;
    for (const ScriptPiece& piece : vantrel::findScripts(page))
        found += described(piece);
    QCOMPARE(found, pieces);
}

void TestScriptCheck::entityOrigins()
{
    const QString page = QStringLiteral("<a onclick=\"f(&quot;&#x1F600;x)\">");
    const std::vector<ScriptPiece> pieces = vantrel::findScripts(page);
    QCOMPARE(pieces.size(), std::size_t(1));
    const ScriptPiece& piece = pieces.front();
    QCOMPARE(piece.text, QStringLiteral("f(\"\U0001F600x)"));
    // Each decoded character maps back to its reference; the emoji's two
    // halves both to its one.
    const QList<qsizetype> expected = {12, 13, 14, 20, 20, 29, 30, 31};
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(piece.pageOffset(i), expected[i]);
}

void TestScriptCheck::positions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("visible");

    QTest::newRow("first line") << "abc\ndef" << 1 << 2 << 2 << 2;
    QTest::newRow("CR LF is one line end") << "ab\r\ncd\r\nef" << 3 << 1 << 9 << 9;
    QTest::newRow("lone CR and the separators")
        << QStringLiteral("a\rb\u2028c\u2029d") << 4 << 0 << 6 << 6;
    QTest::newRow("no column: the line's end") << "abc\ndef\n" << 1 << -1 << 3 << 3;
    QTest::newRow("column past the line") << "abc\ndef" << 1 << 40 << 3 << 3;
    QTest::newRow("line past the text") << "abc" << 5 << 0 << 3 << 3;
    QTest::newRow("ran out of text: back to the last word") << "f(\n  a\n\n  " << 4 << 2 << 10 << 6;
}

void TestScriptCheck::positions()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, offset);
    QFETCH(int, visible);

    QCOMPARE(offsetOfPosition(text, line, column), qsizetype(offset));
    QCOMPARE(visibleErrorOffset(text, offset), qsizetype(visible));
}

void TestScriptCheck::lineAloneWithoutAColumn()
{
    // Not the line's end, which would read as the error's place, nor an
    // earlier line when the rest of the text is blank.
    const ScriptPiece piece{ScriptKind::Classic, QStringLiteral("a;\n  b c\n\n  "), 8, {}};
    QCOMPARE(pageOffsetOf(piece, ScriptError{2, -1, 0, QString()}), qsizetype(8 + 3));
    QCOMPARE(pageOffsetOf(piece, ScriptError{4, -1, 0, QString()}), qsizetype(8 + 10));
}

void TestScriptCheck::slotBodies()
{
    const QByteArray library = "header\r\n"
                               "Five\r\n5\r\nskipped\r\n"
                               "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                               "old\r\n"
                               "[----------------------- Vornal-Tiskel End -------------------]\r\n"
                               "Bad\r\nx\r\n"
                               "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                               "never a slot\r\n"
                               "[----------------------- Vornal-Tiskel End -------------------]\r\n"
                               "Five again\r\n 5 \r\n"
                               "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                               "new\rline\r\n"
                               "[----------------------- Vornal-Tiskel End -------------------]\r\n"
                               "Two\r\n2\r\n"
                               "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                               "[----------------------- Vornal-Tiskel End -------------------]\r\n"
                               "Unfinished\r\n3\r\n"
                               "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                               "no end\r\n";
    const std::vector<SlotBody> bodies = librarySlotBodies(library);
    QCOMPARE(bodies.size(), std::size_t(2));
    QCOMPARE(bodies[0].slot, 2);
    QCOMPARE(bodies[0].firstLine, qsizetype(22));
    QCOMPARE(bodies[0].bytes, QByteArrayView(""));
    QCOMPARE(bodies[1].slot, 5);
    QCOMPARE(bodies[1].firstLine, qsizetype(16));
    QCOMPARE(bodies[1].bytes, QByteArrayView("new\rline\r\n"));
}

void TestScriptCheck::faultLineQuotesControls()
{
    const ScriptFault fault{7, 12, 3, QStringLiteral("SyntaxError: Unexpected token '\x1b[2J'")};
    QCOMPARE(scriptFaultLine(QStringLiteral("lib\nrary.hlp"), fault),
             QStringLiteral("lib\\x0arary.hlp:12:3: slot 7: error: SyntaxError: Unexpected token "
                            "'\\x1b[2J'"));
    // Without a column, the line alone; a "%1" in the path stays as it is.
    const ScriptFault lineOnly{8, 4, 0, QStringLiteral("SyntaxError: %2")};
    QCOMPARE(scriptFaultLine(QStringLiteral("%1.hlp"), lineOnly),
             QStringLiteral("%1.hlp:4: slot 8: error: SyntaxError: %2"));
}

void TestScriptCheck::encodedPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("inside"); // of the request, where it differs from Qt's own JSON

    QTest::newRow("plain") << "a(1);" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("quote, backslash, short escapes")
        << "\"\\\b\f\n\r\t/" << QByteArray(R"(\"\\\b\f\n\r\t/)");
    QTest::newRow("control characters") << QString(QChar(1)) + QChar(0x1f) + QChar(0) + QChar(0x7f)
                                        << QByteArray("\\u0001\\u001f\\u0000\x7f");
    QTest::newRow("two- and three-byte, line separator")
        << QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xe2\x80\xa8") << QByteArray();
    QTest::newRow("astral") << QString::fromUtf8("\xf0\x9f\x98\x80x") << QByteArray();
    // Kept as the editor holds it, not replaced.
    QTest::newRow("lone surrogates")
        << QString(QChar(0xd800)) + "a" + QChar(0xdc00) << QByteArray("\\ud800a\\udc00");
}

void TestScriptCheck::encodedPieces()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, inside);

    const std::vector<ScriptPiece> pieces = {{ScriptKind::Classic, text, 0, {}},
                                             {ScriptKind::Json, text + "z", 3, {}}};
    const QByteArray encoded = ScriptEngine::encodePieces(pieces);
    if (inside.isEmpty() || !inside.contains("\\ud8")) {
        const QJsonArray reference{
            QJsonObject{{"kind", "classic"}, {"text", text}},
            QJsonObject{{"kind", "json"}, {"text", text + "z"}},
        };
        QCOMPARE(encoded, QJsonDocument(reference).toJson(QJsonDocument::Compact));
    }
    if (!inside.isEmpty())
        QVERIFY2(encoded.startsWith("[{\"kind\":\"classic\",\"text\":\"" + inside + "\"}"),
                 encoded.constData());
    QCOMPARE(ScriptEngine::encodePieces({}), QByteArray("[]"));
}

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
    QVERIFY2(check.notChecked.isEmpty(), qPrintable(check.notChecked));
    QCOMPARE(check.errors, 4);
    QCOMPARE(found, (QStringList{"1:5:11", "1:9:9", "1:10:24", "1:12:5"}));
}

void TestScriptCheck::corpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("errorLine"); // 0: every script parses

    const QRegularExpression expected(QStringLiteral("^<!-- error on line (\\d+) -->"));
    for (const char* set : {"valid", "errors"}) {
        const QDir folder(QStringLiteral(VANTREL_FIXTURES "/scripts/") + QLatin1String(set));
        for (const QString& name : folder.entryList({QStringLiteral("*.htm")}, QDir::Files)) {
            const QString path = folder.filePath(name);
            const QRegularExpressionMatch match = expected.match(readText(path));
            QTest::addRow("%s/%s", set, qPrintable(name))
                << path << (match.hasMatch() ? match.captured(1).toInt() : 0);
        }
    }
}

void TestScriptCheck::corpus()
{
    QFETCH(QString, file);
    QFETCH(int, errorLine);
    REQUIRE_NODE();

    const QString page = readText(file);
    const std::vector<ScriptPiece> pieces = vantrel::findScripts(page);
    QVERIFY(!pieces.empty());
    const ScriptCheckReply reply = sharedEngine().checkNow(pieces);
    QVERIFY(reply.results);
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
    QTest::newRow("identifier in a handler")
        << int(ScriptKind::Function) << "event.preventDefault() done" << 1 << 23
        << "SyntaxError: Unexpected identifier 'done'";
    QTest::newRow("identifier in a module")
        << int(ScriptKind::Module) << "import x from 'y';\nx b\\u0061r;" << 2 << 2
        << "SyntaxError: Unexpected identifier 'bar'";
    QTest::newRow("regular expression flags")
        << classic << "var ok = /a/g;\nvar bad = /(?<n>a)(?<n>b)/gi;" << 2 << 10
        << "SyntaxError: Invalid regular expression: /(?<n>a)(?<n>b)/gi: Duplicate capture group "
           "name";
    QTest::newRow("regular expression without flags")
        << classic << "x = /a\\/(/;" << 1 << 4
        << "SyntaxError: Invalid regular expression: /a\\/(/: Unterminated group";

    // Node's own caret row stops at a NUL and after about 1,000 columns: the
    // column comes another way, or not at all, never from a cut row.
    const int function = int(ScriptKind::Function);
    const int module = int(ScriptKind::Module);
    const QString far(2000, QLatin1Char(' '));
    QTest::newRow("NUL before the error") << classic << QStringLiteral("x = '\0'; f g;") << 1 << 11
                                          << "SyntaxError: Unexpected identifier 'g'";
    QTest::newRow("NUL in the token, quoted")
        << classic << QStringLiteral("x = '\0';\n y = /\0(/;") << 2 << 5
        << QStringLiteral("SyntaxError: Invalid regular expression: /\0(/: Unterminated group");
    QTest::newRow("NUL in a handler") << function << QStringLiteral("f('\0') g") << 1 << 7
                                      << "SyntaxError: Unexpected identifier 'g'";
    QTest::newRow("NUL in a module") << module << QStringLiteral("let s = '\0'; let t = ;") << 1
                                     << 21 << "SyntaxError: Unexpected token ';'";
    QTest::newRow("past column 1,000") << classic << "a = 1;" + far + "f g;" << 1 << 2008
                                       << "SyntaxError: Unexpected identifier 'g'";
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
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", way.name, name) << QString::fromLatin1(way.flags);
        };
        row("first line") << "let b = ;" << 1 << 8 << "SyntaxError: Unexpected token ';'";
        row("strict code") << "\nvar interface = 1;" << 2 << 4
                           << "SyntaxError: Unexpected strict mode reserved word";
        row("after an import") << "import x from 'y';\nlet = 3;" << 2 << 0
                               << "SyntaxError: Unexpected strict mode reserved word";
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
    file.write(QStringLiteral("#!/bin/sh\nfor checker; do :; done\nexec '%1' --no-warnings %2 "
                              "--require '%3' \"$checker\"\n")
                   .arg(ScriptEngine::findProgram(), flags, preload)
                   .toUtf8());
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));

    ScriptEngine engine(wrapper, checker);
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
    QTest::newRow("not started")
        << QByteArray("real('/nonexistent/node', args, options)")
        << "the checker failed: node --check could not run: spawnSync /nonexistent/node ENOENT";
    QTest::newRow("killed") << QByteArray("real(file, ['-e', 'process.kill(process.pid, "
                                          "\"SIGKILL\")'], options)")
                            << "the checker failed: node --check ended by SIGKILL";
    QTest::newRow("odd status") << QByteArray("real(file, ['-e', 'process.exit(3)'], options)")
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
    script.write("const cp = require('child_process');\nconst real = cp.spawnSync;\n"
                 "cp.spawnSync = (file, args, options) => " +
                 call + ";\n");
    script.close();
    const QString wrapper = folder.filePath(QStringLiteral("node"));
    QFile file(wrapper);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\nfor checker; do :; done\nexec '%1' --no-warnings "
                              "--require '%2' \"$checker\"\n")
                   .arg(ScriptEngine::findProgram(), preload)
                   .toUtf8());
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));

    ScriptEngine engine(wrapper, checker);
    const std::vector<ScriptPiece> pieces = {
        ScriptPiece{ScriptKind::Classic, QStringLiteral("let a = 1;"), 0, {}},
        ScriptPiece{ScriptKind::Module, QStringLiteral("\nlet b = ;"), 30, {}}};
    // Not a mark on a line the check never found: the slot is not checked.
    const ScriptCheckReply reply = engine.checkNow(pieces);
    QVERIFY2(!reply.results, reply.results && reply.results->back()
                                 ? qPrintable(reply.results->back()->message)
                                 : "no error");
    QCOMPARE(reply.failure, failure);
    // As the command line tells it.
    const QByteArray slot = "Title\r\nx\r\n4\r\n"
                            "[--------------------- Vornal-Tiskel Start -------------------]\r\n"
                            "<script type=module>\nlet b = ;</script>\r\n"
                            "[----------------------- Vornal-Tiskel End -------------------]\r\n";
    int marks = 0;
    const vantrel::LibraryScriptCheck check =
        vantrel::checkLibraryScripts(slot, engine, [&](const vantrel::ScriptFault&) { ++marks; });
    QCOMPARE(marks, 0);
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
    const QString write = QStringLiteral("process.mainModule.require('fs').writeFileSync('%1', "
                                         "'x');")
                              .arg(ran);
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
    QVERIFY((*reply.results)[3 - 1].has_value()); // the broken module, checked by node --check
    QVERIFY(!QFile::exists(ran));
}

void TestScriptCheck::missingEngine()
{
    ScriptEngine engine(QStringLiteral("/nonexistent/node"), checker);
    QCOMPARE(engine.unavailableReason(), QStringLiteral("node (the nodejs package) not found"));
    QVERIFY(!engine.checkNow(vantrel::findScripts(u"<script>a(</script>")).results);
    QCOMPARE(engine.startCount(), 0);

    ScriptEngine noChecker(QStringLiteral("/bin/sh"), QStringLiteral("/nonexistent/check.js"));
    QCOMPARE(noChecker.unavailableReason(),
             QStringLiteral("the checker /nonexistent/check.js not found"));
}

void TestScriptCheck::hungCheckAbandoned()
{
    REQUIRE_NODE();
    const QTemporaryDir folder;
    ScriptEngine engine(ScriptEngine::findProgram(),
                        writeChecker(folder, "process.stdout.write('{\"ready\":true}\\n');\n"
                                             "process.stdin.on('data', () => { for (;;) {} });"));
    QElapsedTimer clock;
    clock.start();
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(u"<script>a()</script>"));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, QStringLiteral("the check took longer than 2 s"));
    QVERIFY(clock.elapsed() >= ScriptEngine::timeoutMs - 100);
    QVERIFY(!engine.isRunning());
    // The next check starts a fresh engine at once.
    engine.check(ScriptEngine::encodePieces(vantrel::findScripts(u"<script>b()</script>")),
                 [](const ScriptCheckReply&) {});
    QCOMPARE(engine.startCount(), 2);
}

void TestScriptCheck::engineThatDiesAnswersAtOnce()
{
    REQUIRE_NODE();
    const QTemporaryDir folder;
    ScriptEngine engine(ScriptEngine::findProgram(),
                        writeChecker(folder, "process.stdout.write('{\"ready\":true}\\n');\n"
                                             "process.stdin.on('data', () => process.exit(3));"));
    QElapsedTimer clock;
    clock.start();
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(u"<script>a()</script>"));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, ScriptEngine::findProgram() + QStringLiteral(" ended (exit status 3)"));
    QVERIFY(clock.elapsed() < ScriptEngine::startLimitMs);
    QVERIFY(!engine.isRunning());
    // It had started: the next check may start it afresh.
    QCOMPARE(engine.unavailableReason(), QString());
}

void TestScriptCheck::engineThatCannotStart_data()
{
    QTest::addColumn<QByteArray>("script");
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
    QTest::newRow("output without a line end")
        << QByteArray("const b = Buffer.alloc(65536, 'x');"
                      "const more = () => process.stdout.write(b, more); more();")
        << "%1 wrote more than 1 MiB without a line end";
}

void TestScriptCheck::engineThatCannotStart()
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
    const QString page = QStringLiteral("<script>") + QString(100000, QLatin1Char(' ')) +
                         QStringLiteral("a()</script>");
    ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(page));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, reason);
    QCOMPARE(engine.unavailableReason(), reason);
    QVERIFY(!engine.isRunning());
    // Said once: the next check does not start it again.
    reply = engine.checkNow(vantrel::findScripts(page));
    QVERIFY(!reply.results);
    QCOMPARE(reply.failure, reason);
    QCOMPARE(engine.startCount(), 1);
}

void TestScriptCheck::checkFailures_data()
{
    QTest::addColumn<QByteArray>(
        "answer"); // given each request's id, as the checker's stdin reads it
    QTest::addColumn<QString>("failure"); // %1: the program

    QTest::newRow("not JSON") << QByteArray("process.stdout.write('{oops\\n');")
                              << "the checker gave a malformed answer";
    QTest::newRow("results not a list")
        << QByteArray("process.stdout.write(JSON.stringify({ id, results: 7 }) + '\\n');")
        << "the checker gave a malformed answer";
    QTest::newRow("a result not an object")
        << QByteArray("process.stdout.write(JSON.stringify({ id, results: [3] }) + '\\n');")
        << "the checker gave a malformed answer";
    QTest::newRow("the checker's own error")
        << QByteArray("process.stdout.write(JSON.stringify({ id, error: 'boom' }) + '\\n');")
        << "the checker failed: boom";
    QTest::newRow("ends") << QByteArray("process.exit(5);") << "%1 ended (exit status 5)";
    QTest::newRow("output without a line end")
        << QByteArray("const b = Buffer.alloc(65536, 'x');"
                      "const more = () => process.stdout.write(b, more); more();")
        << "%1 wrote more than 1 MiB without a line end";
}

void TestScriptCheck::checkFailures()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, failure);
    REQUIRE_NODE();
    failure.replace(QLatin1String("%1"), ScriptEngine::findProgram());
    const QTemporaryDir folder;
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

void TestScriptCheck::checkerIndependentOfItsSurroundings_data()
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

void TestScriptCheck::checkerIndependentOfItsSurroundings()
{
    QFETCH(QByteArray, packageJson);
    QFETCH(QByteArray, nodeOptions);
    REQUIRE_NODE();
    const QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("vantrel/program")));
    if (!packageJson.isEmpty()) {
        QFile package(folder.filePath(QStringLiteral("package.json")));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(packageJson);
    }
    const QString copy = folder.filePath(QStringLiteral("vantrel/program/scriptcheck.cjs"));
    QVERIFY(QFile::copy(checker, copy));
    const QByteArray oldOptions = qgetenv("NODE_OPTIONS");
    const bool hadOptions = qEnvironmentVariableIsSet("NODE_OPTIONS");
    if (!nodeOptions.isEmpty())
        qputenv("NODE_OPTIONS", nodeOptions);

    ScriptEngine engine(ScriptEngine::findProgram(), copy);
    const ScriptCheckReply reply = engine.checkNow(vantrel::findScripts(u"<script>a(;</script>"));
    if (hadOptions)
        qputenv("NODE_OPTIONS", oldOptions);
    else
        qunsetenv("NODE_OPTIONS");
    QVERIFY2(reply.results, qPrintable(reply.failure));
    QCOMPARE(reply.results->size(), std::size_t(1));
    QVERIFY(reply.results->front());
    QCOMPARE(reply.results->front()->message, QStringLiteral("SyntaxError: Unexpected token ';'"));
}

void TestScriptCheck::endsWhenIdle()
{
    REQUIRE_NODE();
    ScriptEngine engine(ScriptEngine::findProgram(), checker);
    engine.setIdleTime(50);
    QVERIFY(engine.checkNow(vantrel::findScripts(u"<script>a()</script>")).results);
    QTRY_VERIFY(!engine.isRunning());
    QVERIFY(engine.checkNow(vantrel::findScripts(u"<script>a()</script>")).results);
    QCOMPARE(engine.startCount(), 2);
}

void TestScriptCheck::endsWithItsOwner()
{
    REQUIRE_NODE();
    auto engine = std::make_unique<ScriptEngine>(ScriptEngine::findProgram(), checker);
    QVERIFY(engine->checkNow(vantrel::findScripts(u"<script>a()</script>")).results);
    const auto* process = engine->findChild<QProcess*>();
    QVERIFY(process);
    const QString proc = QStringLiteral("/proc/%1").arg(process->processId());
    QVERIFY(QFileInfo::exists(proc));
    engine.reset();
    QVERIFY(!QFileInfo::exists(proc));
}

QTEST_GUILESS_MAIN(TestScriptCheck)
#include "tst_scriptcheck.moc"
