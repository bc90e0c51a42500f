#pragma once

#include <QWidget>

namespace vantrel {

class SnippetEditor;

/// @brief The editor's line numbers, shown on request at its left edge, with
/// each marked line's kind drawn beside its number: a circle for an error, a
/// triangle for a warning, so the shape tells it as well as the colour.
class LineNumberGutter : public QWidget
{
    Q_OBJECT
public:
    explicit LineNumberGutter(SnippetEditor* editor);

    /// @brief Wide enough for the last line's number and a mark's shape.
    int neededWidth() const;
    QSize sizeHint() const override { return {neededWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnippetEditor* m_editor;
};

} // namespace vantrel
