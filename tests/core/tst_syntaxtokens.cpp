/*
 * Checks the line tokenizer for HTML with embedded script and CSS. Most cases tokenize a text line
 * by line, feed each line's end state into the next line, and read the kind of one chosen
 * character. Other cases check three more rules. The spans must cover a line with no gaps,
 * overlaps, empty spans or same-kind neighbours. lineEndState must reach the state tokenizeLine
 * reports without building spans. Any int given as a start state must give a nonnegative,
 * repeatable end state.
 */
#include "core/syntax/syntaxtokens.h"

#include <QTest>

using namespace Qt::StringLiterals;
using vantrel::TokenKind;

// Registers TokenKind with Qt's meta-type system, which QTest::addColumn<TokenKind> and QFETCH
// need in order to store it in data rows and read it back.
Q_DECLARE_METATYPE(TokenKind)

namespace {

/// The kind of every character of a text of several lines, each line tokenized
/// with the state the previous one left.
QList<QList<TokenKind>> kindsOf(const QString& text)
{
    QList<QList<TokenKind>> kinds;
    // Every text starts from the initial state, as the first line of a document would.
    int state = vantrel::initialSyntaxState;
    for (const QString& line : text.split(u'\n')) {
        const vantrel::LineTokens tokens = vantrel::tokenizeLine(line, state);
        QList<TokenKind> lineKinds;
        // A span of length n becomes n copies of its kind, so kinds[line][column] is that
        // character's kind. The indexing stays in range only because the spans cover the whole
        // line, as spansCoverEachLineOnce checks.
        for (const vantrel::TokenSpan& span : tokens.spans)
            lineKinds.append(QList<TokenKind>(span.length, span.kind));
        kinds.append(lineKinds);
        // Carrying endState forward is what lets a comment, template or tag that is left open run
        // on into the next line.
        state = tokens.endState;
    }
    return kinds;
}

} // namespace

class TestSyntaxTokens : public QObject
{
    Q_OBJECT
private slots:
    void kindOfCharacter_data();
    void kindOfCharacter();
    void spansCoverEachLineOnce_data();
    void spansCoverEachLineOnce();
    void stateAloneMatchesSpans();
    void anyStartStateIsAccepted();
};

void TestSyntaxTokens::kindOfCharacter_data()
{
    // `marker` is found in the text; the character `offset` places after its
    // start must be of kind `kind`.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<int>("offset");
    QTest::addColumn<TokenKind>("kind");

    const QString script = QStringLiteral("<script>\n%1\n</script>");
    // Example: "<p" is found at column 0, and offset 1 points at 'p', which must be Tag.
    QTest::newRow("tag name") << "<p class=\"a\">x</p>"
                              << "<p" << 1 << TokenKind::Tag;
    QTest::newRow("closing tag") << "<p>x</p>"
                                 << "</p" << 2 << TokenKind::Tag;
    QTest::newRow("attribute name") << "<p class=\"a\">"
                                    << "class" << 0 << TokenKind::AttributeName;
    // "a b" starts at column 10 and offset 2 picks the 'b' at 12, so a space inside quotes does
    // not end the value.
    QTest::newRow("quoted attribute value") << "<p class=\"a b\">"
                                            << "a b" << 2 << TokenKind::AttributeValue;
    QTest::newRow("bare attribute value") << "<td width=50>"
                                          << "50" << 0 << TokenKind::AttributeValue;
    QTest::newRow("text between tags") << "<b>bold</b>"
                                       << "bold" << 0 << TokenKind::Plain;
    QTest::newRow("html comment") << "a <!-- note --> b"
                                  << "note" << 0 << TokenKind::HtmlComment;
    QTest::newRow("after html comment") << "a <!-- note --> b"
                                        << " b" << 1 << TokenKind::Plain;
    QTest::newRow("entity") << "a &amp; b"
                            << "amp" << 0 << TokenKind::Entity;
    QTest::newRow("numeric entity") << "&#169;"
                                    << "169" << 0 << TokenKind::Entity;
    // A lone & with no name after it is text, not the start of an entity.
    QTest::newRow("ampersand alone") << "a & b"
                                     << "&" << 0 << TokenKind::Plain;

    QTest::newRow("keyword") << script.arg("var x = 1;") << "var" << 0 << TokenKind::Keyword;
    QTest::newRow("identifier") << script.arg("var x = 1;") << "x" << 0 << TokenKind::Plain;
    // Offset 1 picks the '+' of the exponent, which must stay inside the number.
    QTest::newRow("number") << script.arg("var x = 1.5e+3;") << "e+3" << 1 << TokenKind::Number;
    QTest::newRow("hex number") << script.arg("x = 0xFF;") << "FF" << 1 << TokenKind::Number;
    QTest::newRow("double string")
        << script.arg("alert(\"hi\");") << "hi" << 0 << TokenKind::String;
    QTest::newRow("single string") << script.arg("alert('hi');") << "hi" << 0 << TokenKind::String;
    // The C++ literal puts a backslash before the inner quote, so the string goes on past it and
    // covers "var".
    QTest::newRow("escaped quote")
        << script.arg("s = 'it\\'s var';") << "var" << 0 << TokenKind::String;
    // Offset 1 picks the 'c' after ${b} closes, which is string again.
    QTest::newRow("template") << script.arg("s = `a ${b} c`;") << " c" << 1 << TokenKind::String;
    QTest::newRow("template hole")
        << script.arg("s = `a ${typeof b} c`;") << "typeof" << 0 << TokenKind::Keyword;
    QTest::newRow("template over lines")
        << script.arg("s = `a\nvar b`;") << "var" << 0 << TokenKind::String;
    // After the inner template and its hole close, the outer template resumes, so "var" is string.
    QTest::newRow("nested template")
        << script.arg("s = `a ${f(`x ${y}`)} var`;") << "var" << 0 << TokenKind::String;
    QTest::newRow("line comment") << script.arg("x = 1; // var") << "var" << 0
                                  << TokenKind::Comment;
    QTest::newRow("block comment") << script.arg("/* var */ x") << "var" << 0 << TokenKind::Comment;
    QTest::newRow("after block comment")
        << script.arg("/* a */ var") << "var" << 0 << TokenKind::Keyword;
    // The / inside [ ] does not end the literal, so the 'b' after it is still RegExp.
    QTest::newRow("regexp after =")
        << script.arg("r = /a[/]b/g;") << "b/g" << 0 << TokenKind::RegExp;
    QTest::newRow("regexp after (")
        << script.arg("s.replace(/x/, y)") << "x/" << 0 << TokenKind::RegExp;
    // After a name or ')' a slash is division. Offset 1 picks the 'c' between the two slashes,
    // which would be RegExp if the first slash had opened one.
    QTest::newRow("division after name")
        << script.arg("a = b / c / d;") << " c " << 1 << TokenKind::Plain;
    QTest::newRow("division after )")
        << script.arg("a = (b) / c / d;") << " c " << 1 << TokenKind::Plain;
    // Text that looks like a tag stays string while inside quotes.
    QTest::newRow("string holding end tag text")
        << script.arg("s = '<p>';") << "p>" << 0 << TokenKind::String;
    // All on one line: the script ends at </script> and markup resumes with the <p> tag.
    QTest::newRow("end tag closes script") << "<script>x = 1</script><p>"
                                           << "<p" << 1 << TokenKind::Tag;
    QTest::newRow("upper-case script tag") << "<SCRIPT>\nvar x\n</SCRIPT>"
                                           << "var" << 0 << TokenKind::Keyword;
    QTest::newRow("script tag with attribute")
        << "<script type=\"text/javascript\">\nreturn 1\n</script>"
        << "return" << 0 << TokenKind::Keyword;
    // Keywords are marked only in script, never in element text.
    QTest::newRow("no keywords in text") << "<p>var</p>"
                                         << "var" << 0 << TokenKind::Plain;

    QTest::newRow("event attribute keyword") << "<a onclick=\"return false\">"
                                             << "return" << 0 << TokenKind::Keyword;
    QTest::newRow("event attribute string") << "<a onClick=\"alert('hi')\">"
                                            << "hi" << 0 << TokenKind::String;
    // The quote around an event handler stays AttributeValue even though the text inside it is
    // tokenized as script.
    QTest::newRow("event attribute quotes") << "<a onclick=\"x()\">"
                                            << "\"" << 0 << TokenKind::AttributeValue;
    QTest::newRow("after event attribute") << "<a onclick=\"x()\" href=\"y\">"
                                           << "href" << 0 << TokenKind::AttributeName;

    const QString style = QStringLiteral("<style>\n%1\n</style>");
    QTest::newRow("css property") << style.arg("p { color: red; }") << "color" << 0
                                  << TokenKind::CssProperty;
    QTest::newRow("css value") << style.arg("p { color: red; }") << "red" << 0
                               << TokenKind::CssValue;
    QTest::newRow("css selector") << style.arg("p.note { color: red; }") << "note" << 0
                                  << TokenKind::Plain;
    QTest::newRow("css comment") << style.arg("/* color */ p {}") << "color" << 0
                                 << TokenKind::CssComment;
    QTest::newRow("css rule over lines")
        << style.arg("p {\n  margin: 0;\n}") << "margin" << 0 << TokenKind::CssProperty;
    QTest::newRow("style attribute property") << "<p style=\"color: red\">"
                                              << "color" << 0 << TokenKind::CssProperty;
    QTest::newRow("style attribute value") << "<p style=\"color: red\">"
                                           << "red" << 0 << TokenKind::CssValue;

    // Unfinished constructs
    QTest::newRow("unclosed string ends at line end")
        << script.arg("s = 'abc\nvar x") << "var" << 0 << TokenKind::Keyword;
    // A quoted string ends at its line's end. In the previous row "var" on the next line is a
    // keyword again, while here on the same line it is still string.
    QTest::newRow("unclosed string to line end")
        << script.arg("s = 'abc var") << "var" << 0 << TokenKind::String;
    // Block comments, HTML comments and templates carry over line breaks, unlike strings.
    QTest::newRow("unclosed block comment runs on")
        << script.arg("/* a\nvar\nx = 1;") << "x = 1" << 0 << TokenKind::Comment;
    QTest::newRow("unclosed html comment runs on") << "<!-- a\n<p>\nb"
                                                   << "<p" << 1 << TokenKind::HtmlComment;
    QTest::newRow("unclosed tag over lines") << "<img\n src=\"a\">"
                                             << "src" << 0 << TokenKind::AttributeName;
    QTest::newRow("unclosed attribute value over lines") << "<p title=\"a\nb\">c"
                                                         << "b" << 0 << TokenKind::AttributeValue;
    // A slash with no closing slash on its line is taken as division, so what follows is plain.
    QTest::newRow("unclosed regexp is division")
        << script.arg("x = /abc") << "abc" << 0 << TokenKind::Plain;
    // The empty middle line must keep the open template's state for the line after it.
    QTest::newRow("unclosed template runs on")
        << script.arg("s = `a\n\nvar") << "var" << 0 << TokenKind::String;
    // A quoted string with no attribute name before it must not stop the next name from being
    // found.
    QTest::newRow("stray quote in tag") << "<p \"x\" class=a>"
                                        << "class" << 0 << TokenKind::AttributeName;
}

void TestSyntaxTokens::kindOfCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, marker);
    QFETCH(int, offset);
    QFETCH(TokenKind, kind);

    const QList<QList<TokenKind>> kinds = kindsOf(text);
    const QStringList lines = text.split(u'\n');
    // The first line that contains marker is used, so a row's marker must not occur earlier in its
    // text. For example, "x" in the identifier row does not appear in "<script>".
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const qsizetype column = lines[line].indexOf(marker);
        if (column < 0)
            continue;
        QCOMPARE(kinds[line][column + offset], kind);
        return;
    }
    // Reached only when no line contains marker, which means a row was mistyped.
    QFAIL("marker not in text");
}

void TestSyntaxTokens::spansCoverEachLineOnce_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("state");

    // The state after a lone <script> line is the state a script body starts in.
    const int inScript = vantrel::tokenizeLine(u"<script>", vantrel::initialSyntaxState).endState;
    // A null QString must give no spans, so next stays 0 and matches its size of 0.
    QTest::newRow("empty") << QString() << vantrel::initialSyntaxState;
    QTest::newRow("markup") << "<a href='x' onclick=\"f(`${1}`)\">&lt;</a>"
                            << vantrel::initialSyntaxState;
    QTest::newRow("script") << "if (a/2 > /x/.y) { s = \"\\\"\" } // z" << inScript;
    // Unbalanced openers of every kind on one line; the covering rule must still hold.
    QTest::newRow("broken") << "<<<'\"`${/*/&#;" << inScript;
}

void TestSyntaxTokens::spansCoverEachLineOnce()
{
    QFETCH(QString, line);
    QFETCH(int, state);
    const vantrel::LineTokens tokens = vantrel::tokenizeLine(line, state);
    qsizetype next = 0;
    for (qsizetype i = 0; i < tokens.spans.size(); ++i) {
        const vantrel::TokenSpan& span = tokens.spans[i];
        // Each span starts where the previous one ended: no gap and no overlap.
        QCOMPARE(span.start, next);
        QVERIFY(span.length > 0);
        // Neighbouring spans of the same kind must have been merged into one.
        if (i > 0)
            QVERIFY(span.kind != tokens.spans[i - 1].kind);
        next += span.length;
    }
    // Together the spans must end exactly at the line's end.
    QCOMPARE(next, line.size());
    QVERIFY(tokens.endState >= 0);
}

void TestSyntaxTokens::stateAloneMatchesSpans()
{
    // These lines leave an attribute, a template hole, a block comment, a nested template and a
    // CSS comment open across breaks, so the states compared are not all the initial one.
    const QStringList lines = {u"<p style=\"a:b\" onclick='x=`"_s,
                               u"${ {y} }`'>"_s,
                               u"<script>/* a"_s,
                               u"*/ s = `x ${ `y ${z}` }"_s,
                               u"</script><style>p { /*"_s,
                               u"*/ color: red }</style><!--"_s};
    int state = vantrel::initialSyntaxState;
    for (const QString& line : lines) {
        const int withSpans = vantrel::tokenizeLine(line, state).endState;
        // Line after line, lineEndState must reach the same state as the full tokenizer.
        QCOMPARE(vantrel::lineEndState(line, state), withSpans);
        state = withSpans;
    }
    QVERIFY(state != vantrel::initialSyntaxState); // the last line opens a comment
}

void TestSyntaxTokens::anyStartStateIsAccepted()
{
    // A block's cached state may be anything; every value must give a sane result.
    for (int state : {-1, 0x7fffffff, int(0x80000000), 0x0f, 0x12345678}) {
        // The line holds an end tag and an open quote, so how the state is read matters. The end
        // state must be nonnegative and the same on a second call.
        const vantrel::LineTokens tokens = vantrel::tokenizeLine(u"a</script>'b", state);
        QVERIFY(tokens.endState >= 0);
        QCOMPARE(vantrel::tokenizeLine(u"a</script>'b", state).endState, tokens.endState);
    }
}

// QTEST_APPLESS_MAIN creates no QCoreApplication; none of these cases needs an event loop.
QTEST_APPLESS_MAIN(TestSyntaxTokens)
#include "tst_syntaxtokens.moc"
