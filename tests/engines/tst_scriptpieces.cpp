// Finding the scripts in a page and placing what the checker says of them:
// no engine runs here.
#include "core/scripts/scriptpieces.h"
#include "engines/node/scriptcheck.h"
#include "engines/node/scriptengine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vantrel;

namespace {

// Renders a piece as "kind start text", e.g. "classic 11 a()" for "<p><script>a()</script>", where
// 11 is the page offset just past "<p><script>". The names array is indexed by the kind's integer
// value, so its order has to follow ScriptKind's enumerators.
QString described(const ScriptPiece& piece)
{
    static const char* names[] = {"classic", "module", "function", "json"};
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(names[int(piece.kind)]))
        .arg(piece.start)
        .arg(piece.text);
}

} // namespace

class TestScriptPieces : public QObject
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
};

// Each row gives a page and the pieces findScripts should report, in page order, as described()
// renders them; start offsets count QString positions from the page's first character.
void TestScriptPieces::findScripts_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("no type") << "<p><script>a()</script>" << QStringList{"classic 11 a()"};
    // Type matching ignores letter case and the blanks around the value, and a blank before the
    // end tag's '>' still closes the element; 33 is the length of the whole opening tag.
    QTest::newRow("letter case, blank in the end tag")
        << "<SCRIPT Type=\" Text/JavaScript \">a()</Script >" << QStringList{"classic 33 a()"};
    QTest::newRow("old language attribute")
        << "<script language=\"JavaScript1.2\">a()</script>" << QStringList{"classic 33 a()"};
    QTest::newRow("another language")
        << "<script language=\"VBScript\">a</script>" << QStringList{};
    // When a type is present, the language attribute is not consulted, so the type alone makes
    // this a module.
    QTest::newRow("type wins over language")
        << "<script type=\"module\" language=\"JavaScript\">a</script>"
        << QStringList{"module 44 a"};
    QTest::newRow("JSON and import map")
        << "<script type=\"application/json\">{}</script><script type=importmap>[]</script>"
        << QStringList{"json 32 {}", "json 66 []"};
    // A type with parameters such as "; charset=utf-8" is not taken as JavaScript, so neither
    // element yields a piece.
    QTest::newRow("other types") << "<script type=\"text/template\">{{x}}</script>"
                                    "<script type=\"text/javascript; charset=utf-8\">a</script>"
                                 << QStringList{};
    QTest::newRow("src: the content is never run")
        << "<script src=\"a.js\">a(</script><script type=module src=m.js>b(</script>"
        << QStringList{};
    QTest::newRow("comments") << "<!-- <script>a(</script> --><script>b</script>"
                              << QStringList{"classic 36 b"};
    // Style, textarea and title contents are not read as markup, but the textarea's own attribute
    // still counts: 18 for the style element, plus 10 for "<textarea ", plus 9 for the attribute
    // name and its opening quote, gives 37.
    QTest::newRow("raw text elements")
        << "<style>p{}</style><textarea onclick=\"t()\"><script>a(</script></textarea>"
           "<title><a onclick=\"b(\"></title>"
        << QStringList{"function 37 t()"};
    // Attribute names match in any case, and both bare "on" and "data-onclick" are skipped. The
    // unquoted ONLOAD=c() starts at 42: the single-quoted value ends at 34, and 35 is the blank,
    // so the 7 characters of "ONLOAD=" bring it to 42.
    QTest::newRow("handlers") << "<a onclick=\"a()\" onmouseover='b()' ONLOAD=c() on=\"x\" "
                                 "data-onclick=\"y\">"
                              << QStringList{"function 12 a()", "function 30 b()",
                                             "function 42 c()"};
    QTest::newRow("a repeated attribute: the first counts")
        << "<a onclick=\"a()\" onclick=\"b()\">" << QStringList{"function 12 a()"};
    // Attributes on an end tag produce nothing.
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
    // Both "&#0;" and a code point past 0x10FFFF become U+FFFD, while "&#;" and "&#x;", which have
    // no digits, stay as written.
    QTest::newRow("numeric references: Windows-1252 for 128-159, none for nothing")
        << "<a onclick=\"'&#128;&#x9F;&#0;&#x110000;&#;&#x;'\">"
        << QStringList{QString::fromUtf8("function 12 '\u20ac\u0178\ufffd\ufffd&#;&#x;'")};
    // Only elements' own attributes and the script placed before plaintext count; everything after
    // "<plaintext>" is text, so "g(" yields nothing.
    QTest::newRow("noscript, iframe, noframes and plaintext are text")
        << "<noscript><script>a(</script><b onclick=\"b(\"></noscript><iframe><script>c("
           "</script></iframe><noframes onclick=\"d()\"><i onclick=\"e(\"></noframes>"
           "<script>f</script><plaintext><script>g(</script>"
        << QStringList{"function 111 d()", "classic 151 f"};
    // After "<!--" inside a script, an inner "<script>" keeps the next "</script>" from ending the
    // outer element, so the whole document.write call stays in the first piece.
    QTest::newRow("a script written from inside a script's comment")
        << "<script><!-- document.write('<script>a()</script>'); --></script><script>b</script>"
        << QStringList{"classic 8 <!-- document.write('<script>a()</script>'); -->",
                       "classic 73 b"};
    // Without an inner script tag, the first "</script>" ends the script at once; in the second
    // piece, "-->" ends the comment, so the following "</script>" closes the element.
    QTest::newRow("a script's comment without a script in it")
        << "<script><!-- a() </script><script><!--<script --></script>"
        << QStringList{"classic 8 <!-- a() ", "classic 34 <!--<script -->"};
    QTest::newRow("--!> ends a comment")
        << "<!-- <script>a(</script> --!><script>b</script>" << QStringList{"classic 37 b"};
    // "</scripts>" does not end the script, because the tag name runs on past "script".
    QTest::newRow("end tag needs a boundary")
        << "<script>a = '</scripts>';</script>" << QStringList{"classic 8 a = '</scripts>';"};
    // An unclosed script, like an unclosed attribute, runs to the page's end and still yields its
    // text.
    QTest::newRow("unclosed script") << "<script>a(" << QStringList{"classic 8 a("};
    QTest::newRow("unclosed attribute") << "<a onclick=\"x" << QStringList{"function 12 x"};
    // A bare "<" or ">" in text opens no tag.
    QTest::newRow("plain text") << "a < b && c > d" << QStringList{};
}

void TestScriptPieces::findScripts()
{
    QFETCH(QString, page);
    QFETCH(QStringList, pieces);

    QStringList found;
    // The lists are compared in order, so the pieces have to come back in page order.
    for (const ScriptPiece& piece : vantrel::findScripts(page))
        found += described(piece);
    QCOMPARE(found, pieces);
}

void TestScriptPieces::entityOrigins()
{
    const QString page = QStringLiteral("<a onclick=\"f(&quot;&#x1F600;x)\">");
    const std::vector<ScriptPiece> pieces = vantrel::findScripts(page);
    QCOMPARE(pieces.size(), std::size_t(1));
    const ScriptPiece& piece = pieces.front();
    QCOMPARE(piece.text, QStringLiteral("f(\"\U0001F600x)"));
    // Each decoded character maps back to its reference; the emoji's two
    // halves both to its one.
    const QList<qsizetype> expected = {12, 13, 14, 20, 20, 29, 30, 31};
    // Each index maps to where its source character or reference starts, e.g. 20 for "&#x1F600;".
    // Index 7 is one past the text's seven UTF-16 units and maps to 31, where the closing quote
    // sits.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(piece.pageOffset(i), expected[i]);
}

void TestScriptPieces::positions_data()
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
    // A column past the line is held to the line's end, the "\n" at 3, and a line past the text
    // gives the text's length.
    QTest::newRow("column past the line") << "abc\ndef" << 1 << 40 << 3 << 3;
    QTest::newRow("line past the text") << "abc" << 5 << 0 << 3 << 3;
    QTest::newRow("ran out of text: back to the last word") << "f(\n  a\n\n  " << 4 << 2 << 10 << 6;
}

void TestScriptPieces::positions()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, offset);
    QFETCH(int, visible);

    QCOMPARE(offsetOfPosition(text, line, column), qsizetype(offset));
    // visibleErrorOffset is fed the expected offset rather than the computed one, so each function
    // is checked on its own.
    QCOMPARE(visibleErrorOffset(text, offset), qsizetype(visible));
}

void TestScriptPieces::lineAloneWithoutAColumn()
{
    // Not the line's end, which would read as the error's place, nor an
    // earlier line when the rest of the text is blank.
    const ScriptPiece piece{ScriptKind::Classic, QStringLiteral("a;\n  b c\n\n  "), 8, {}};
    QCOMPARE(pageOffsetOf(piece, ScriptError{2, -1, 0, QString()}), qsizetype(8 + 3));
    QCOMPARE(pageOffsetOf(piece, ScriptError{4, -1, 0, QString()}), qsizetype(8 + 10));
}

void TestScriptPieces::slotBodies()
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

void TestScriptPieces::faultLineQuotesControls()
{
    const ScriptFault fault{7, 12, 3, QStringLiteral("SyntaxError: Unexpected token '\x1b[2J'")};
    QCOMPARE(scriptFaultLine(QStringLiteral("lib\nrary.hlp"), fault),
             QStringLiteral("lib\\x0arary.hlp:12:3: slot 7: error: SyntaxError: Unexpected token "
                            "'\\x1b[2J'"));
    // Without a column, the line alone; a "%1" in the path stays as it is.
    const ScriptFault lineOnly{8, 4, 0, QStringLiteral("SyntaxError: %2")};
    // A column of 0 drops the column field, giving path:line: only.
    QCOMPARE(scriptFaultLine(QStringLiteral("%1.hlp"), lineOnly),
             QStringLiteral("%1.hlp:4: slot 8: error: SyntaxError: %2"));
}

// The encoding is a compact JSON array of objects holding only kind and text; a piece's start
// offset is not written.
void TestScriptPieces::encodedPieces_data()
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

void TestScriptPieces::encodedPieces()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, inside);

    // The second piece, a JSON piece with start 3 and a trailing "z", checks the kind name and
    // that the start offset is left out.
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
    // Where the row gives bytes, the first object's text must be exactly those bytes.
    if (!inside.isEmpty())
        QVERIFY2(encoded.startsWith("[{\"kind\":\"classic\",\"text\":\"" + inside + "\"}"),
                 encoded.constData());
    // An empty list encodes as an empty JSON array.
    QCOMPARE(ScriptEngine::encodePieces({}), QByteArray("[]"));
}

QTEST_GUILESS_MAIN(TestScriptPieces)
#include "tst_scriptpieces.moc"
