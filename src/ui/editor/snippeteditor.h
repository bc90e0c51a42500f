#pragma once

#include "core/syntax/syntaxtokens.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>

namespace vantrel {

class LineNumberGutter;

/// @brief The editor `Text1`: a plain-text box that colours HTML, script and
/// style as it paints.
///
/// Colours are set on the visible blocks' layouts just before each paint and
/// never enter the document, so its text, its undo stack and everything copied
/// out of it stay plain. The state at each block's end is cached; an edit drops
/// the states from its block on, and they are worked out again only as far as
/// the next paint needs.
class SnippetEditor : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SnippetEditor(QWidget* parent = nullptr);

    /// @brief The colour of a kind under palette; Plain gives an invalid colour.
    static QColor colourOf(TokenKind kind, const QPalette& palette);

    /// @brief Blocks longer than this are shown uncoloured: laying out a
    /// very long line again after each colour change costs far more than it shows.
    static constexpr int maxColouredLength = 10000;

    /// @brief How many times a block has been tokenized for its colours; a
    /// paint of unchanged text (a cursor blink) adds nothing.
    qsizetype tokenizedBlocks() const { return m_tokenizedBlocks; }

    /// @brief Where text the mouse puts in goes (the X11 selection's
    /// middle-click paste, a drop), so that it takes the way Paste takes:
    /// its plain text alone, never markdown or HTML made into text. Without
    /// a handler it is inserted at the cursor.
    void setPasteHandler(std::function<void(const QString&)> handler)
    {
        m_paste = std::move(handler);
    }

    /// @brief Shows or hides the line numbers at the left edge (hidden at first).
    void setLineNumbersShown(bool shown);
    bool lineNumbersShown() const { return m_gutter != nullptr; }
    LineNumberGutter* lineNumberGutter() const { return m_gutter; }

    /// @brief The first block in view, and where a block is, in viewport coordinates.
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
    QRectF blockGeometry(const QTextBlock& block) const
    {
        return blockBoundingGeometry(block).translated(contentOffset());
    }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    /// @brief What the X11 primary selection and a drag hand on: what Copy
    /// puts on the clipboard (plain text, CR LF between lines, U+2028 kept).
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeGutter();
    void markEdited(int position, int added);
    void colourVisibleBlocks(const QRect& paintRect);
    enum class LayoutFollows
    {
        No,
        Yes
    };
    /// @brief Sets the block's colours; true when they changed.
    bool colourBlock(const QTextBlock& block, LayoutFollows layoutFollows);
    int stateBefore(const QTextBlock& block);
    /// Beyond this many blocks, stateBefore reads them from one copy of the text.
    static constexpr qsizetype longWalk = 256;
    void releaseGlyphs(int firstVisible, int endVisible);

    /// The state at the end of each of the first blocks; an edit cuts it back
    /// to the blocks before the edited one. Kept here rather than in the
    /// blocks' userState, which the editor's rich-text copy would carry out.
    QList<int> m_endStates;
    /// For each of the first blocks, the state its colours were worked out
    /// from, plus one; 0 where it has none yet. Cut back with m_endStates.
    QList<int> m_colouredFrom;
    int m_knownBlockCount = 0;
    qsizetype m_tokenizedBlocks = 0;
    std::function<void(const QString&)> m_paste;
    /// Blocks m_keptFirst .. m_keptEnd - 1 were on screen at the last paint
    /// and keep their shaped glyphs.
    int m_keptFirst = 0;
    int m_keptEnd = 0;
    LineNumberGutter* m_gutter = nullptr;
};

} // namespace vantrel
