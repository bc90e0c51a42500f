#include "ui/editor/snippeteditor.h"

#include "ui/editor/editormarks.h"
#include "ui/editor/editortext.h"
#include "ui/editor/linenumbers.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>

#include <array>
#include <new>

namespace vantrel {

namespace {

struct KindColours
{
    TokenKind kind;
    QRgb onLight;
    QRgb onDark;
};

// Foreground only: a bold or italic run would change the line's width and
// make colouring move the text.
constexpr std::array<KindColours, 13> kindColours = {{
    {TokenKind::Tag, 0x22549c, 0x7fb2f0},
    {TokenKind::AttributeName, 0x8a4b08, 0xe0b070},
    {TokenKind::AttributeValue, 0xa31515, 0xf08a7a},
    {TokenKind::HtmlComment, 0x2e7d32, 0x7fbf7f},
    {TokenKind::Entity, 0x8e44ad, 0xd39be0},
    {TokenKind::Keyword, 0x0033b3, 0x82aaff},
    {TokenKind::String, 0xa31515, 0xf08a7a},
    {TokenKind::Number, 0x1a7070, 0x6fd6c8},
    {TokenKind::Comment, 0x2e7d32, 0x7fbf7f},
    {TokenKind::RegExp, 0x9a4d00, 0xf0a060},
    {TokenKind::CssProperty, 0x8a4b08, 0xe0b070},
    {TokenKind::CssValue, 0x0f6b5c, 0x7fd6b0},
    {TokenKind::CssComment, 0x2e7d32, 0x7fbf7f},
}};

} // namespace

SnippetEditor::SnippetEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    // The document reports a change before it lays the changed blocks out.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { markEdited(position, added); });
}

QColor SnippetEditor::colourOf(TokenKind kind, const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    for (const KindColours& entry : kindColours) {
        if (entry.kind == kind)
            return QColor(dark ? entry.onDark : entry.onLight);
    }
    return QColor();
}

void SnippetEditor::paintEvent(QPaintEvent* event)
{
    colourVisibleBlocks(event->rect());
    QPlainTextEdit::paintEvent(event);
}

void SnippetEditor::changeEvent(QEvent* event)
{
    // The colours follow the palette: every block is coloured again.
    if (event->type() == QEvent::PaletteChange) {
        m_colouredFrom.clear();
        viewport()->update();
    }
    if (event->type() == QEvent::FontChange)
        placeGutter();
    QPlainTextEdit::changeEvent(event);
}

void SnippetEditor::setLineNumbersShown(bool shown)
{
    if (shown == lineNumbersShown())
        return;
    if (!shown) {
        delete m_gutter;
        m_gutter = nullptr;
        setViewportMargins(0, 0, 0, 0);
        return;
    }
    m_gutter = new LineNumberGutter(this);
    // Follows the text as it scrolls and changes, the cursor's line and the marks.
    connect(this, &QPlainTextEdit::updateRequest, m_gutter, [this](const QRect& rect, int dy) {
        if (dy != 0)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::blockCountChanged, m_gutter, [this] { placeGutter(); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_gutter, qOverload<>(&QWidget::update));
    connect(EditorMarksSignal::of(this), &EditorMarksSignal::changed, m_gutter,
            qOverload<>(&QWidget::update));
    placeGutter();
    m_gutter->show();
}

void SnippetEditor::placeGutter()
{
    if (!m_gutter)
        return;
    const int width = m_gutter->neededWidth();
    if (viewportMargins().left() != width)
        setViewportMargins(width, 0, 0, 0);
    const QRect inside = contentsRect();
    m_gutter->setGeometry(inside.left(), inside.top(), width, inside.height());
}

void SnippetEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void SnippetEditor::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would put a U+2028 inside the line, which the text hands on
    // as that character; a line break typed here is an ordinary one.
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool SnippetEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void SnippetEditor::insertFromMimeData(const QMimeData* source)
{
    // The toolkit's own reads markdown as formatted text, whatever the
    // editor accepts, and asks no memory first.
    if (!source || !source->hasText() || isReadOnly())
        return;
    const QString text = source->text();
    if (m_paste) {
        m_paste(text);
    } else {
        textCursor().insertText(text);
    }
    ensureCursorVisible();
}

QMimeData* SnippetEditor::createMimeDataFromSelection() const
{
    // The toolkit's own would give LF line ends, turn a U+2028 into one, and
    // add the colours as HTML.
    auto* mime = new QMimeData;
    mime->setText(selectedEditorText(textCursor()));
    return mime;
}

void SnippetEditor::markEdited(int position, int added)
{
    const QTextBlock first = document()->findBlock(position);
    const qsizetype firstChanged = first.isValid() ? first.blockNumber() : 0;
    if (firstChanged < m_endStates.size())
        m_endStates.resize(firstChanged);
    // With as many blocks as before, those after the change are the same
    // texts at the same numbers and keep their colours; else they moved.
    const int blocks = document()->blockCount();
    if (blocks == m_knownBlockCount) {
        const QTextBlock last = document()->findBlock(position + added);
        const qsizetype end = std::min<qsizetype>(m_colouredFrom.size(),
                                                  last.isValid() ? last.blockNumber() + 1 : blocks);
        for (qsizetype number = firstChanged; number < end; ++number)
            m_colouredFrom[number] = 0;
    } else if (firstChanged < m_colouredFrom.size()) {
        m_colouredFrom.resize(firstChanged);
    }
    m_knownBlockCount = blocks;

    // Colour the changed blocks that are likely on screen now, before the
    // document lays them out, so they are not laid out a second time when
    // painted; the paint catches any this misses.
    const QTextBlock top = firstVisibleBlock();
    if (!top.isValid())
        return;
    const int topNumber = top.blockNumber();
    const int lastNumber =
        topNumber + viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 1;
    QTextBlock block = firstChanged < topNumber ? top : first;
    const int end = position + added;
    for (int number = block.blockNumber(); block.isValid() && number <= lastNumber;
         block = block.next(), ++number) {
        if (block.position() > end)
            break;
        colourBlock(block, LayoutFollows::Yes);
    }
}

void SnippetEditor::colourVisibleBlocks(const QRect& paintRect)
{
    const QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().bottom();
    QRect outside;
    QTextBlock block = firstVisibleBlock();
    const int firstNumber = block.isValid() ? block.blockNumber() : 0;
    int number = firstNumber;
    for (; block.isValid(); block = block.next(), ++number) {
        const QRectF area = blockBoundingGeometry(block).translated(offset);
        if (area.top() > bottom)
            break;
        // A colour that changed outside this paint (a comment opened above it)
        // needs a paint of its own.
        if (colourBlock(block, LayoutFollows::No) && !area.toAlignedRect().intersects(paintRect))
            outside |= area.toAlignedRect();
        // Coloured runs are shaped one by one, and a layout drops its glyphs
        // after each paint unless told to keep them: keep them while the
        // block is on screen, so typing shapes only the edited line again.
        block.layout()->setCacheEnabled(true);
    }
    releaseGlyphs(firstNumber, number);
    if (!outside.isEmpty())
        viewport()->update(outside);
}

void SnippetEditor::releaseGlyphs(int firstVisible, int endVisible)
{
    // Laying a block out again without its cache frees the glyphs kept while
    // it was on screen, so scrolling through a large text does not keep them all.
    const QSignalBlocker blockLayout(document()->documentLayout());
    const QSignalBlocker blockDocument(document());
    for (int number = m_keptFirst; number < m_keptEnd; ++number) {
        if (number >= firstVisible && number < endVisible)
            continue;
        const QTextBlock block = document()->findBlockByNumber(number);
        if (!block.isValid() || block.length() > maxColouredLength ||
            !block.layout()->cacheEnabled())
            continue;
        block.layout()->setCacheEnabled(false);
        document()->markContentsDirty(block.position(), block.length());
    }
    m_keptFirst = firstVisible;
    m_keptEnd = endVisible;
}

bool SnippetEditor::colourBlock(const QTextBlock& block, LayoutFollows layoutFollows)
{
    // A block keeps its colours until its text, or the state it starts in,
    // changes: a paint of the same text (a cursor blink) tokenizes nothing.
    const int number = block.blockNumber();
    const bool colourable = block.length() <= maxColouredLength;
    const int from = colourable ? stateBefore(block) + 1 : 0;
    if (number < m_colouredFrom.size() && m_colouredFrom[number] == from + 1)
        return false;
    if (m_colouredFrom.size() <= number)
        m_colouredFrom.resize(number + 1);
    m_colouredFrom[number] = from + 1;

    QList<QTextLayout::FormatRange> ranges;
    if (colourable) {
        ++m_tokenizedBlocks;
        const LineTokens tokens = tokenizeLine(block.text(), from - 1);
        const QPalette colours = palette();
        for (const TokenSpan& span : tokens.spans) {
            if (span.kind == TokenKind::Plain)
                continue;
            QTextCharFormat format;
            format.setForeground(colourOf(span.kind, colours));
            ranges.append({int(span.start), int(span.length), format});
        }
    }
    QTextLayout* layout = block.layout();
    // A layout drops its shaped glyphs after laying out unless told to keep
    // them; then every paint, a cursor blink included, shapes its whole line
    // again. On a very long line that is seconds each time.
    if (block.length() > maxColouredLength)
        layout->setCacheEnabled(true);
    if (layout->formats() == ranges)
        return false;
    if (layoutFollows == LayoutFollows::Yes) {
        layout->setFormats(ranges); // part of the change the document is reporting
        return true;
    }
    // The layout tells the document of the change; marking the block dirty at
    // once lays it out again now, before this paint, instead of folding it
    // into the next edit's change. The extra notices would only ask for
    // another paint of what is being painted.
    const QSignalBlocker blockLayout(document()->documentLayout());
    const QSignalBlocker blockDocument(document());
    layout->setFormats(ranges);
    document()->markContentsDirty(block.position(), block.length());
    return true;
}

int SnippetEditor::stateBefore(const QTextBlock& block)
{
    const int number = block.blockNumber();
    if (number == 0)
        return initialSyntaxState;
    if (number <= m_endStates.size())
        return m_endStates[number - 1];
    QTextBlock walk = document()->findBlockByNumber(int(m_endStates.size()));
    int state = m_endStates.isEmpty() ? initialSyntaxState : m_endStates.last();
    m_endStates.reserve(number);
    // A long walk (a paste, a jump to the end) reads the lines out of one copy
    // of the text: a QString for each block's text costs more than its tokens.
    QString raw;
    if (number - m_endStates.size() > longWalk) {
        try {
            raw = document()->toRawText();
        } catch (const std::bad_alloc&) {
            raw.clear(); // no room for the copy: block by block, as for a short walk
        }
    }
    for (; walk.isValid() && m_endStates.size() < number; walk = walk.next()) {
        const int start = walk.position();
        const int length = walk.length() - 1;
        state = raw.size() >= start + length
                    ? lineEndState(QStringView(raw).sliced(start, length), state)
                    : lineEndState(walk.text(), state);
        m_endStates.append(state);
    }
    return state;
}

} // namespace vantrel
