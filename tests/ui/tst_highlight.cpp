/*
 * Checks the snippet editor's syntax colouring by reading the format ranges that Qt's text layout
 * holds for each block and comparing them with SnippetEditor::colourOf for the editor's palette.
 * Each test starts a form through StartedForm and puts text in with setEditorText, a menu command
 * or typed keys. It then polls with QTRY, because colours need not be in place when the call
 * returns. The cases cover each token kind, state carried across the lines of a script,
 * recolouring after edits and undo, palette changes, the length limit, which layouts keep a glyph
 * cache, plain-text copies, and how many blocks a repaint tokenizes.
 */
#include "core/snippets/testpage.h"
#include "startedform.h"
#include "ui/editor/editortext.h"
#include "ui/editor/snippeteditor.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

using vantrel::SnippetEditor;
using vantrel::TokenKind;

// Registers TokenKind with Qt's meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(TokenKind)

namespace {

const QString sample = QStringLiteral("<p class=\"note\">&amp; text</p>\n"
                                      "<script>\n"
                                      "var s = 'hi'; // greet\n"
                                      "</script>\n"
                                      "<style>\n"
                                      "p { color: red; }\n"
                                      "</style>");

// Null when the form's editor is not a SnippetEditor, which visibleTextIsColoured verifies.
SnippetEditor* editorOf(vantrel::Form1& form)
{
    return qobject_cast<SnippetEditor*>(form.editor());
}

/// The colour the editor's layout gives one character; invalid when none.
QColor colourAt(const QPlainTextEdit* editor, int line, int column)
{
    const QTextBlock block = editor->document()->findBlockByNumber(line);
    // Takes the first format range that covers the column, so where ranges overlap the earlier one
    // decides.
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (column >= range.start && column < range.start + range.length)
            return range.format.foreground().color();
    }
    // No range covers the column: plain text, a block left uncoloured, or a column past the
    // block's end.
    return QColor();
}

// The colour a kind should have under the editor's current palette, so a palette change moves the
// expectation with it.
QColor expected(const QWidget* editor, TokenKind kind)
{
    return SnippetEditor::colourOf(kind, editor->palette());
}

void typeAt(QPlainTextEdit* editor, int line, int column, const QString& text)
{
    QTextCursor cursor(editor->document()->findBlockByNumber(line));
    // Moves column characters right from the block's start; a count past the block's end would
    // carry on into the next block.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    editor->setTextCursor(cursor);
    // Sends real key events, so the text goes through the editor's key handling and undo stack
    // rather than being inserted directly.
    QTest::keyClicks(editor, text);
}

} // namespace

class TestHighlight : public QObject
{
    Q_OBJECT
private slots:
    void visibleTextIsColoured_data();
    void visibleTextIsColoured();
    void commentOpenedAndClosedAcrossLines();
    void stateCarriesThroughAThousandLines();
    void editsRecolourAtOnce();
    void changeNoticesStayExact();
    void followsADarkPalette();
    void veryLongLineStaysUncoloured();
    void onlyBlocksOnScreenKeepTheirGlyphs();
    void clipboardAndTestPageHoldPlainText();
    void aPaintOfTheSameTextTokenizesNothing();
};

void TestHighlight::visibleTextIsColoured_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<TokenKind>("kind");

    QTest::newRow("tag") << 0 << 1 << TokenKind::Tag;
    QTest::newRow("attribute") << 0 << 3 << TokenKind::AttributeName;
    QTest::newRow("attribute value") << 0 << 10 << TokenKind::AttributeValue;
    QTest::newRow("entity") << 0 << 16 << TokenKind::Entity;
    QTest::newRow("keyword") << 2 << 0 << TokenKind::Keyword;
    QTest::newRow("string") << 2 << 9 << TokenKind::String;
    QTest::newRow("comment") << 2 << 17 << TokenKind::Comment;
    QTest::newRow("css property") << 5 << 4 << TokenKind::CssProperty;
    QTest::newRow("css value") << 5 << 11 << TokenKind::CssValue;
}

void TestHighlight::visibleTextIsColoured()
{
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(TokenKind, kind);

    StartedForm s;
    QVERIFY(s.loaded);
    SnippetEditor* editor = editorOf(s.form);
    QVERIFY(editor);
    QCOMPARE(editor->objectName(), QString("Text1"));
    s.form.setEditorText(sample);
    QTRY_COMPARE(colourAt(editor, line, column), expected(editor, kind));
    QCOMPARE(colourAt(editor, 0, 17 + 4), QColor()); // the text between tags
}

void TestHighlight::commentOpenedAndClosedAcrossLines()
{
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    s.form.setEditorText("<script>\nx = 1;\nvar a;\nvar b;\n</script>\n<p>");
    QTRY_COMPARE(colourAt(editor, 3, 0), expected(editor, TokenKind::Keyword));

    typeAt(editor, 1, 0, "/*");
    QTRY_COMPARE(colourAt(editor, 3, 0), expected(editor, TokenKind::Comment));
    QCOMPARE(colourAt(editor, 2, 0), expected(editor, TokenKind::Comment));
    // The end tag still closes the script, so the markup after it is untouched.
    QCOMPARE(colourAt(editor, 5, 1), expected(editor, TokenKind::Tag));

    typeAt(editor, 2, 6, "*/");
    QTRY_COMPARE(colourAt(editor, 3, 0), expected(editor, TokenKind::Keyword));
    QCOMPARE(colourAt(editor, 2, 0), expected(editor, TokenKind::Comment));

    editor->undo();
    QTRY_COMPARE(colourAt(editor, 3, 0), expected(editor, TokenKind::Comment));
}

void TestHighlight::stateCarriesThroughAThousandLines()
{
    // Far more lines than are worked out one by one: the state reaches the end
    // of the text as it would line by line, through a U+2028 inside a line too.
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    // Block 0 is <script>, block 1 opens the comment, blocks 2 to 1001 come from the loop, block
    // 1002 closes the comment before var z, and block 1003 is var last; the U+2028 line holds a
    // second opener that lies inside the comment.
    QString text = QStringLiteral("<script>\n/*\n");
    for (int i = 0; i < 1000; ++i)
        text += i == 500 ? QStringLiteral("a\u2028b /* c\n") : QStringLiteral("var a%1;\n").arg(i);
    text += QStringLiteral("*/ var z;\nvar last;");
    s.form.setEditorText(text);
    // Moving the caret to the end scrolls the last lines into view so they are painted.
    editor->moveCursor(QTextCursor::End);
    const int lastLine = editor->document()->blockCount() - 1;
    QTRY_COMPARE(colourAt(editor, lastLine, 0), expected(editor, TokenKind::Keyword));
    QCOMPARE(colourAt(editor, lastLine - 1, 0), expected(editor, TokenKind::Comment));
    QCOMPARE(colourAt(editor, lastLine - 1, 3), expected(editor, TokenKind::Keyword));
    QCOMPARE(colourAt(editor, lastLine - 2, 0), expected(editor, TokenKind::Comment));
}

void TestHighlight::editsRecolourAtOnce()
{
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    s.form.setEditorText("<script>\nvar a = 1;\n</script>");
    QTRY_COMPARE(colourAt(editor, 1, 0), expected(editor, TokenKind::Keyword));

    QTextCursor cursor(editor->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    s.form.mnuEditCut_Click();
    QGuiApplication::clipboard()->setText("'open");
    s.form.mnuEditPaste_Click();
    // 'open has no closing quote, so the string runs to the line's end and column 2 is String.
    QTRY_COMPARE(colourAt(editor, 1, 2), expected(editor, TokenKind::String));

    cursor = QTextCursor(editor->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    // Deleting the whole line leaves an empty block, which must keep no ranges from its old text.
    s.form.mnuEditDelete_Click();
    QTRY_COMPARE(editor->document()->findBlockByNumber(1).layout()->formats().size(), 0);

    s.form.mnuPopupScripts_Click(); // "slot 1": plain text
    QTRY_COMPARE(editor->document()->firstBlock().layout()->formats().size(), 0);
    s.form.setEditorText("<b>");
    QTRY_COMPARE(colourAt(editor, 0, 1), expected(editor, TokenKind::Tag));
    s.form.Image5_Click();
    QVERIFY(editor->document()->isEmpty());
}

void TestHighlight::changeNoticesStayExact()
{
    // Colours set on a layout count as a change of its block; they must not
    // widen the change the document reports for the next edit.
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    s.form.setEditorText("<script>\nvar a;\nvar b;\nvar c;\n</script>");
    QTRY_COMPARE(colourAt(editor, 1, 0), expected(editor, TokenKind::Keyword));
    // Typing x before var makes xvar, one plain word, so column 1 loses its keyword colour.
    typeAt(editor, 1, 0, "x");
    QTRY_COMPARE(colourAt(editor, 1, 1), expected(editor, TokenKind::Plain));

    // Connected only after the first edit has been coloured, so only the next keystroke's notices
    // are recorded.
    QList<QList<int>> notices;
    connect(editor->document(), &QTextDocument::contentsChange, this,
            [&notices](int from, int removed, int added) {
                notices.append({from, removed, added});
            });
    const int position = editor->document()->findBlockByNumber(3).position();
    typeAt(editor, 3, 0, "y");
    // Exactly one notice, for the one inserted character; the colours applied afterwards must add
    // none.
    QCOMPARE(notices, QList<QList<int>>({{position, 0, 1}}));
    QTRY_COMPARE(colourAt(editor, 3, 1), expected(editor, TokenKind::Plain));
    QCOMPARE(colourAt(editor, 2, 0), expected(editor, TokenKind::Keyword));
}

void TestHighlight::followsADarkPalette()
{
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    s.form.setEditorText("<b>");
    QTRY_COMPARE(colourAt(editor, 0, 1), expected(editor, TokenKind::Tag));
    const QColor light = colourAt(editor, 0, 1);

    // A black base with white text; the check below calls colourOf with this palette directly.
    QPalette dark = editor->palette();
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    editor->setPalette(dark);
    QTRY_VERIFY(colourAt(editor, 0, 1) != light);
    QCOMPARE(colourAt(editor, 0, 1), SnippetEditor::colourOf(TokenKind::Tag, dark));
    // A lightness above 128 keeps the tag light against the black base.
    QVERIFY(colourAt(editor, 0, 1).lightness() > 128);
}

void TestHighlight::veryLongLineStaysUncoloured()
{
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    QString text = "<b>\n<i>" + QString(SnippetEditor::maxColouredLength, u'x') + "\n<u>";
    s.form.setEditorText(text);
    QTRY_COMPARE(colourAt(editor, 2, 1), expected(editor, TokenKind::Tag));
    QCOMPARE(colourAt(editor, 0, 1), expected(editor, TokenKind::Tag));
    QCOMPARE(editor->document()->findBlockByNumber(1).layout()->formats().size(), 0);
    // Its shaped glyphs are kept, or each cursor blink would shape it again.
    QVERIFY(editor->document()->findBlockByNumber(1).layout()->cacheEnabled());
}

void TestHighlight::onlyBlocksOnScreenKeepTheirGlyphs()
{
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines.append(QStringLiteral("<p id=\"%1\">").arg(i));
    // 500 one-line tags, many more than fit on the first screen.
    s.form.setEditorText(lines.join(u'\n'));
    const QTextDocument* document = editor->document();
    QTRY_VERIFY(document->firstBlock().layout()->cacheEnabled()); // painted
    QCOMPARE(colourAt(editor, 0, 1), expected(editor, TokenKind::Tag));
    // Block 400 lies below the first screen, so its layout must not keep a glyph cache.
    QVERIFY(!document->findBlockByNumber(400).layout()->cacheEnabled());

    editor->moveCursor(QTextCursor::End);
    QTRY_VERIFY(document->lastBlock().layout()->cacheEnabled());
    QCOMPARE(colourAt(editor, 499, 1), expected(editor, TokenKind::Tag));
    QVERIFY(!document->firstBlock().layout()->cacheEnabled());
    QCOMPARE(colourAt(editor, 0, 1), expected(editor, TokenKind::Tag));
}

void TestHighlight::clipboardAndTestPageHoldPlainText()
{
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    s.form.setEditorText(sample);
    // Loading through setEditorText and colouring the result leave no undo step and no modified
    // flag.
    QTRY_COMPARE(colourAt(editor, 2, 0), expected(editor, TokenKind::Keyword));
    QVERIFY(!editor->document()->isUndoAvailable());
    QVERIFY(!editor->document()->isModified());

    // A plain QPlainTextEdit with the same font and text is the reference: what it would copy is
    // what the coloured editor must copy.
    QPlainTextEdit plain;
    plain.setFont(editor->font());
    plain.setPlainText(sample);

    editor->selectAll();
    plain.selectAll();
    s.form.mnuEditCopy_Click();
    QCOMPARE(QGuiApplication::clipboard()->text(), vantrel::selectedEditorText(plain.textCursor()));
    // Only text/plain, so no rich text carrying colours reaches the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList("text/plain"));

    // The editor's own copy (its context menu, the primary selection, a
    // drag) gives what Copy gives: no colours, no cached state.
    QGuiApplication::clipboard()->clear();
    editor->copy();
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList("text/plain"));
    QCOMPARE(QGuiApplication::clipboard()->text(), vantrel::selectedEditorText(plain.textCursor()));

    s.form.Image3_Click();
    // Image3_Click writes test.htm, whose bytes must equal the test page built from the uncoloured
    // text.
    QCOMPARE(s.folder.read("test.htm"), vantrel::testPageBytes(vantrel::editorTextUtf8(&plain)));
}

void TestHighlight::aPaintOfTheSameTextTokenizesNothing()
{
    StartedForm s;
    SnippetEditor* editor = editorOf(s.form);
    const QString line = QStringLiteral("<script>var a = b + 'c' + 1; /* d */ f(g, h);</script>");
    // Two hundred identical lines, each a whole script on one line, so every block starts and ends
    // in the same state.
    s.form.setEditorText(QStringList(200, line).join(u'\n'));
    editor->setFocus();
    QTRY_COMPARE(colourAt(editor, 1, 1), expected(editor, TokenKind::Tag));

    // A cursor blink repaints: nothing is tokenized again.
    const qsizetype painted = editor->tokenizedBlocks();
    QVERIFY(painted > 0);
    // grab paints the viewport, once whole and once only the cursor's rectangle as a blink does;
    // the count must not move.
    editor->viewport()->grab();
    editor->viewport()->grab(editor->cursorRect());
    QCOMPARE(editor->tokenizedBlocks(), painted);

    // An edit colours its own line again, and only what it changed.
    typeAt(editor, 2, 0, "x");
    editor->viewport()->grab();
    QVERIFY(editor->tokenizedBlocks() > painted);
    // The edit must tokenize at least one more block and at most two: the edited line plus at most
    // one other.
    QVERIFY(editor->tokenizedBlocks() <= painted + 2);
    QCOMPARE(colourAt(editor, 2, 2), expected(editor, TokenKind::Tag));

    // A new palette colours every visible block again.
    const qsizetype edited = editor->tokenizedBlocks();
    QPalette dark = editor->palette();
    dark.setColor(QPalette::Base, Qt::black);
    editor->setPalette(dark);
    editor->viewport()->grab();
    // More than five new blocks means the visible blocks were tokenized again, not only the edited
    // one.
    QVERIFY(editor->tokenizedBlocks() > edited + 5);
}

QTEST_MAIN(TestHighlight)
#include "tst_highlight.moc"
