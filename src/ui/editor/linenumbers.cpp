/*
 * Paints the gutter beside the editor: right-aligned numbers for the blocks in the repainted area,
 * the cursor's line in bold, and beside each marked line a filled shape coloured by markColour.
 * neededWidth sizes the gutter from the number of digits in the block count plus the mark column.
 * paintEvent first collects the shown blocks in the repainted area, then reads editorMarks once to
 * record, for each of those lines, whether any mark that starts on it is an error.
 */
#include "ui/editor/linenumbers.h"

#include "ui/editor/editormarks.h"
#include "ui/editor/snippeteditor.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>

#include <algorithm>
#include <map>
#include <vector>

namespace vantrel {

namespace {

/// Between the numbers and the text, and at the far edge.
constexpr int padding = 4;

// Room for the shape, three quarters of the font's ascent, plus padding; paintEvent draws the
// shape at the same fraction, so it fits.
int markWidth(const QFontMetrics& metrics)
{
    return metrics.ascent() * 3 / 4 + padding;
}

} // namespace

LineNumberGutter::LineNumberGutter(SnippetEditor* editor) : QWidget(editor), m_editor(editor)
{
    setObjectName(QStringLiteral("Text1LineNumbers"));
    setAccessibleName(QStringLiteral("Line numbers"));
    // Shown beside the text, never a stop for the keyboard.
    setFocusPolicy(Qt::NoFocus);
}

int LineNumberGutter::neededWidth() const
{
    const QFontMetrics metrics(m_editor->font());
    // Counts digits by dividing by ten: 1234 blocks give 4. At least two digit widths are
    // reserved, so the width stays the same from 1 to 99 lines.
    int digits = 1;
    for (int count = std::max(1, m_editor->blockCount()); count >= 10; count /= 10)
        ++digits;
    return padding + metrics.horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2) + padding +
           markWidth(metrics);
}

void LineNumberGutter::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPalette& palette = m_editor->palette();
    painter.fillRect(event->rect(), palette.color(QPalette::Window));
    const QFontMetrics metrics(m_editor->font());
    // The numbers are right-aligned to this edge, and the mark column lies to its right.
    const int numbersRight = width() - padding - markWidth(metrics);

    // The lines in the painted part, then the kinds of marks on them: an
    // error outweighs a warning.
    std::vector<std::pair<QTextBlock, QRectF>> rows;
    // Walks down from the first shown block until a block's top is below the repainted area,
    // skipping hidden blocks and blocks that end above it.
    for (QTextBlock block = m_editor->firstShownBlock(); block.isValid(); block = block.next()) {
        const QRectF box = m_editor->blockGeometry(block);
        if (box.top() > event->rect().bottom())
            break;
        if (block.isVisible() && box.bottom() >= event->rect().top())
            rows.emplace_back(block, box);
    }
    if (rows.empty())
        return;
    // Only marks that start in [from, to), the painted blocks, are counted, each by the block of
    // its start; a mark spanning several lines shows only at its first.
    const int from = rows.front().first.position();
    const int to = rows.back().first.position() + rows.back().first.length();
    std::map<int, bool> marked; // line -> has an error
    for (const QTextEdit::ExtraSelection& mark : editorMarks(m_editor)) {
        const int start = mark.cursor.selectionStart();
        if (!mark.cursor.hasSelection() || start < from || start >= to)
            continue;
        const int line = m_editor->document()->findBlock(start).blockNumber();
        // Once a line has an error it stays an error: a warning found after it does not clear the
        // flag.
        marked[line] = marked[line] || markFacts(mark.format).error;
    }

    const int current = m_editor->textCursor().blockNumber();
    QFont bold = m_editor->font();
    bold.setBold(true);
    const qreal shapeSize = metrics.ascent() * 0.75;
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [block, box] : rows) {
        const int line = block.blockNumber();
        // One font line high at the block's top, so the number sits beside the first line of a
        // wrapped block.
        const QRectF row(0, box.top(), numbersRight, metrics.height());
        painter.setFont(line == current ? bold : m_editor->font());
        painter.setPen(palette.color(QPalette::WindowText));
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
        const auto found = marked.find(line);
        if (found == marked.end())
            continue;
        const QRectF shape(numbersRight + padding, row.center().y() - shapeSize / 2, shapeSize,
                           shapeSize);
        painter.setPen(QPen(palette.color(QPalette::WindowText), 1));
        // A line with an error takes the run error colour whatever the mark's source, including a
        // syntax check mark.
        painter.setBrush(
            markColour(m_editor, found->second ? MarkColour::RunError : MarkColour::RunWarning));
        if (found->second) {
            painter.drawEllipse(shape);
        } else {
            // The apex is at the top centre and the base runs along the bottom edge.
            QPainterPath triangle;
            triangle.moveTo(shape.center().x(), shape.top());
            triangle.lineTo(shape.bottomRight());
            triangle.lineTo(shape.bottomLeft());
            triangle.closeSubpath();
            painter.drawPath(triangle);
        }
    }
}

} // namespace vantrel
