// The code editors' user-snippet files: the tolerant JSON reader, the
// snippet syntax, and export then import giving every snippet back exactly.
#include "core/library/library.h"
#include "core/snippets/editorsnippets.h"
#include "core/text/lenientjson.h"
#include "core/text/textdecoding.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using vantrel::EditorSnippet;

// Each data function feeds its rows to the test slot of the same name.
class TestEditorSnippets : public QObject
{
    Q_OBJECT
private slots:
    void bodyText_data();
    void bodyText();
    void json_data();
    void json();
    void roundTrip_data();
    void roundTrip();
    void editorFile();
};

// Rows give a snippet body, the plain text snippetBodyText makes of it, and the variable names it
// reports, in the order they appear.
void TestEditorSnippets::bodyText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("variables");

    QTest::newRow("plain") << "<p>hi</p>"
                           << "<p>hi</p>" << QStringList{};
    // Numbered tab stops, bare or braced, leave nothing in the text.
    QTest::newRow("tab stops give nothing") << "a$1b${2}c$0"
                                            << "abc" << QStringList{};
    QTest::newRow("a placeholder gives its label") << "x=${1:label};"
                                                   << "x=label;" << QStringList{};
    // A placeholder inside another placeholder's label is replaced by its own label too, so both
    // levels flatten into plain text.
    QTest::newRow("nested placeholders") << "${1:a ${2:b} c}"
                                         << "a b c" << QStringList{};
    // Only the first option of a choice list is kept.
    QTest::newRow("a choice gives its first") << "${1|one,two|}"
                                              << "one" << QStringList{};
    // A backslash escapes only a dollar, a closing brace or a backslash. Before any other
    // character, such as n, it stays as written.
    QTest::newRow("escapes undone") << "\\$5 \\} \\\\ \\n"
                                    << "$5 } \\ \\n"
                                    << QStringList{};
    QTest::newRow("an escaped brace in a label") << "${1:a\\}b}"
                                                 << "a}b" << QStringList{};
    // Variables are not expanded. The body stays unchanged, while each variable's name is
    // collected without the dollar, the braces or the default.
    QTest::newRow("variables kept as written")
        << "$TM_FILENAME ${CURRENT_YEAR} ${TM_SELECTED_TEXT:none}"
        << "$TM_FILENAME ${CURRENT_YEAR} ${TM_SELECTED_TEXT:none}"
        << QStringList{"TM_FILENAME", "CURRENT_YEAR", "TM_SELECTED_TEXT"};
    // A dollar followed by a blank, the end of the text or a dash is ordinary text.
    QTest::newRow("a dollar that is no placeholder") << "$ 5$ $-"
                                                     << "$ 5$ $-" << QStringList{};
    // A placeholder that is never closed is given back as written rather than rejected.
    QTest::newRow("an unclosed placeholder is text") << "${1:abc"
                                                     << "${1:abc" << QStringList{};
    QTest::newRow("a lone closing brace is text") << "a } b"
                                                  << "a } b" << QStringList{};
    // Deep nesting is read without taking the stack.
    QTest::newRow("nesting bomb") << QString("${1:").repeated(100000)
                                  << QString("${1:").repeated(100000) << QStringList{};
}

// Passing a list pointer makes snippetBodyText append each variable name it meets. found starts
// empty, so only this body's names are compared.
void TestEditorSnippets::bodyText()
{
    QFETCH(QString, body);
    QFETCH(QString, text);
    QFETCH(QStringList, variables);
    QStringList found;
    QCOMPARE(vantrel::snippetBodyText(body, &found), text);
    QCOMPARE(found, variables);
}

// Rows give the bytes of a snippet file and either the snippet titles joined by commas or the
// first error as LINE:COLUMN: message, with both numbers counted from 1.
void TestEditorSnippets::json_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("result"); // the titles read, or "LINE:COLUMN: message"

    // Besides a leading byte-order mark, line comments, block comments and trailing commas in
    // arrays and objects are accepted. A body may be an array of lines or a single string.
    QTest::newRow("comments and trailing commas")
        << QByteArray("\xef\xbb\xbf// one\n{ /* two */ \"a\": {\"body\": [\"x\",],}, \"b\": "
                      "{\"body\": \"y\"},\n}\n")
        << "a,b";
    QTest::newRow("empty object") << QByteArray("{}") << "";
    QTest::newRow("not an object") << QByteArray("\n  [1]")
                                   << "2:3: a snippet file is an object "
                                      "of named snippets";
    QTest::newRow("a missing comma") << QByteArray("{\n  \"a\": {\"body\": \"x\"}\n  \"b\": {}\n}")
                                     << "3:3: a comma or } belongs here";
    // Column 18 is the raw line break inside the body string, which JSON does not allow.
    QTest::newRow("a line break in a string") << QByteArray("{\"a\": {\"body\": \"x\ny\"}}")
                                              << "1:18: a line break inside a string "
                                                 "(write it as \\n)";
    QTest::newRow("not UTF-8") << QByteArray("{\n\"a\xff\": 1}")
                               << "2:3: the file is not UTF-8, "
                                  "as JSON must be";
    // Column 4 is the x that follows the closed object and one blank.
    QTest::newRow("text after the value")
        << QByteArray("{} x") << "1:4: unexpected text after the end of the JSON value";
    QTest::newRow("an unclosed comment") << QByteArray("{} /* x")
                                         << "1:4: a comment that is never "
                                            "closed";
    // At the end of the input the position is one past the last byte: column 20 of a 19-byte line.
    QTest::newRow("the file ends")
        << QByteArray("{\"a\": {\"body\": [\"x\"") << "1:20: the file ends inside an array";
    // Column 7 is the opening brace of the snippet's object, the object that lacks a body.
    QTest::newRow("no body") << QByteArray("{\n \"a\": {\"prefix\": \"a\"}}")
                             << "2:7: the snippet \"a\" has no \"body\"";
    // Depth is capped at 64, so reading stops at the 65th bracket, column 65, rather than going
    // through all 100000.
    QTest::newRow("nesting bomb") << QByteArray(100000, '[')
                                  << "1:65: nested more than 64 levels deep";
    // Sixty arrays inside the snippet plus its two enclosing objects make 62 levels, under the
    // cap. A key other than body does not stop the snippet from being read.
    QTest::newRow("nested within the limit")
        << QByteArray("{\"a\": {\"body\": \"x\", \"deep\": " + QByteArray(60, '[') +
                      QByteArray(60, ']') + "}}")
        << "a";
    // A high surrogate escape not followed by a low one is an error. Column 9 is the x right after
    // the six-character escape.
    QTest::newRow("half a character") << QByteArray("{\"\\ud83dx\": {\"body\": \"\"}}")
                                      << "1:9: a \\u escape of half a character";
    // A second escape that is not a low surrogate fails too. Column 15 is the quote just after
    // that escape.
    QTest::newRow("a high half before another escape")
        << QByteArray("{\"\\ud83d\\u0041\": {\"body\": \"\"}}")
        << "1:15: a \\u escape of half a character";
    // A surrogate pair is joined into one character, and the other escapes decode as in standard
    // JSON.
    QTest::newRow("escapes") << QByteArray("{\"\\u00e9\\ud83d\\ude00\\t\": {\"body\": \"\"}}")
                             << QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80\t");
}

void TestEditorSnippets::json()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, result);
    // When reading fails, error holds the message and no snippets are returned, and the test
    // checks both.
    const vantrel::EditorSnippetRead read = vantrel::readEditorSnippets(bytes);
    if (read.error) {
        QCOMPARE(*read.error, result);
        QVERIFY(read.snippets.empty());
        return;
    }
    QStringList titles;
    for (const EditorSnippet& snippet : read.snippets)
        titles += snippet.title;
    QCOMPARE(titles.join(u','), result);
}

// Each row holds raw file bytes that must survive export and import unchanged. The hand-made edge
// cases come first, then every .htm file in the collection folder, then every non-empty script
// slot of the shipped library.
void TestEditorSnippets::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("dollars and braces")
        << QByteArray("$1 ${1:x} ${TM_FILENAME} $$ } {} \\$ \\} \\\\ $\r\n${\r\n");
    QTest::newRow("backslashes and tabs") << QByteArray("\\\t\\\\\t\\n\\u2028\\\r\n\t\t}\r\n");
    QTest::newRow("CR LF, ending in one") << QByteArray("<p>a</p>\r\n<p>b</p>\r\n");
    QTest::newRow("LF alone") << QByteArray("a\nb\n\n");
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd\r\n");
    QTest::newRow("a lone CR") << QByteArray("a\rb");
    QTest::newRow("U+2028 and non-ASCII") << QByteArray(
        "<script>s = \"\xe2\x80\xa8\xe2\x80\xa9\";</script> caf\xc3\xa9 \xf0\x9f\x98\x80");
    QTest::newRow("control characters") << QByteArray("\x01\x1b[2J\x7f\"'");
    QTest::newRow("empty") << QByteArray();

    // VANTREL_DATA is a macro holding the data folder path, and one row is added per file found,
    // so the number of rows follows that folder's contents.
    const QString data = QStringLiteral(VANTREL_DATA);
    const QDir collection(data + QStringLiteral("/collection"));
    for (const QString& name : collection.entryList({QStringLiteral("*.htm")}, QDir::Files)) {
        QFile file(collection.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(QStringLiteral("collection ") + name)) << file.readAll();
    }
    const vantrel::LibraryParse library =
        vantrel::loadLibraryFile(data + QStringLiteral("/qvtmain.hlp"));
    QVERIFY(!library.error);
    // Slots run from ScriptSlots::first through count slots, and empty slots add no row.
    for (int slot = vantrel::ScriptSlots::first;
         slot < vantrel::ScriptSlots::first + vantrel::ScriptSlots::count; ++slot) {
        const QByteArrayView bytes = library.slotTable.bytes(slot);
        if (!bytes.isEmpty())
            QTest::newRow(qPrintable(QStringLiteral("library slot %1").arg(slot)))
                << bytes.toByteArray();
    }
}

void TestEditorSnippets::roundTrip()
{
    QFETCH(QByteArray, bytes);
    // The bytes go through the same decoding used for opened files, and the text, encoded again as
    // UTF-8, must equal them.
    const QString text = vantrel::decodeFileText(bytes);
    // Two snippets are exported. The second title holds a quote, a dollar, a brace and a
    // backslash, so escaping in names is exercised too.
    const QByteArray json =
        vantrel::editorSnippetsJson({{QStringLiteral("One"), text, {}, 0},
                                     {QStringLiteral("Two \"$}\\"), QStringLiteral("x"), {}, 0}});
    // isExportedSnippetFile must recognise the program's own export output.
    QVERIFY(vantrel::isExportedSnippetFile(json));
    const vantrel::EditorSnippetRead read = vantrel::readEditorSnippets(json);
    QVERIFY2(!read.error, qPrintable(read.error.value_or(QString())));
    QCOMPARE(read.snippets.size(), std::size_t(2));
    // Comparing UTF-8 bytes rather than strings shows that every line end, lone CRs included,
    // comes back exactly.
    QCOMPARE(read.snippets[0].text.toUtf8(), bytes);
    // Even bodies holding $1 or ${TM_FILENAME} read back with no variables, so export must escape
    // each dollar that would otherwise start a tab stop, placeholder or variable.
    QCOMPARE(read.snippets[0].variables, QStringList());
    QCOMPARE(read.snippets[1].title, QStringLiteral("Two \"$}\\"));
    // Nothing an editor or a terminal takes for a line end is written raw.
    QVERIFY(!json.contains("\xe2\x80\xa8"));
    QVERIFY(!json.contains('\r'));
}

// Reads a fixture file in the editor's snippet format and checks three snippets' titles, text and
// variables.
void TestEditorSnippets::editorFile()
{
    QFile file(QStringLiteral(VANTREL_FIXTURES "/editorsnippets/html.code-snippets"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const vantrel::EditorSnippetRead read = vantrel::readEditorSnippets(file.readAll());
    QVERIFY2(!read.error, qPrintable(read.error.value_or(QString())));
    QCOMPARE(read.snippets.size(), std::size_t(3));
    QCOMPARE(read.snippets[0].title, QStringLiteral("Fetch JSON"));
    QCOMPARE(read.snippets[0].line, 4);
    // The snippet's lines come back joined with CR LF, with tabs kept as real tab characters.
    QCOMPARE(
        read.snippets[0].text,
        QStringLiteral("<script>\r\nfetch('data.json')\r\n\t.then((response) => "
                       "response.json())\r\n\t.then((data) => {\r\n\t\t\r\n\t});\r\n</script>"));
    QCOMPARE(read.snippets[1].text, QStringLiteral("<span class=\"price\">$9.99</span>"));
    QCOMPARE(read.snippets[2].text,
             QString::fromUtf8("<!-- ${TM_FILENAME} \xc2\xb7 $CURRENT_YEAR \xc2\xb7 draft -->"));
    // Both the braced and the bare variable forms are reported, in the order they appear.
    QCOMPARE(read.snippets[2].variables, (QStringList{"TM_FILENAME", "CURRENT_YEAR"}));
}

// QTEST_APPLESS_MAIN runs the tests without creating a Qt application object.
QTEST_APPLESS_MAIN(TestEditorSnippets)
#include "tst_editorsnippets.moc"
