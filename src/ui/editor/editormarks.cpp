#include "ui/editor/editormarks.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <map>

namespace vantrel {

namespace {

const QString kindsName = QStringLiteral("vantrel-mark-kinds");

/// What each kind of mark has set on one editor; dies with it.
class EditorMarkKinds : public QObject
{
public:
    explicit EditorMarkKinds(QPlainTextEdit* editor)
        : QObject(editor), ownDescription(editor->accessibleDescription())
    {
        setObjectName(kindsName);
    }

    QString ownDescription;
    std::map<QString, std::pair<QList<QTextEdit::ExtraSelection>, QString>> kinds;
};

} // namespace

void setEditorMarks(QPlainTextEdit* editor, const QString& kind,
                    const QList<QTextEdit::ExtraSelection>& selections, const QString& description)
{
    // Without a meta-object of its own, it is told from the editor's other
    // children by its name.
    auto* kinds = dynamic_cast<EditorMarkKinds*>(
        editor->findChild<QObject*>(kindsName, Qt::FindDirectChildrenOnly));
    if (!kinds)
        kinds = new EditorMarkKinds(editor);
    kinds->kinds[kind] = {selections, description};
    QList<QTextEdit::ExtraSelection> all;
    QStringList descriptions;
    for (const auto& [name, marks] : kinds->kinds) {
        all += marks.first;
        if (!marks.second.isEmpty())
            descriptions += marks.second;
    }
    editor->setExtraSelections(all);
    editor->setAccessibleDescription(
        descriptions.isEmpty() ? kinds->ownDescription : descriptions.join(QStringLiteral("; ")));
}

QColor markColour(const QPlainTextEdit* editor, MarkColour which)
{
    // The colours of a light background are too dark on a dark one (2.6:1
    // on Breeze Dark): lighter ones of the same hue there.
    const bool dark = editor->palette().color(QPalette::Base).lightnessF() < 0.5;
    switch (which) {
    case MarkColour::SyntaxError:
        return dark ? QColor(0xff, 0x55, 0x55) : QColor(Qt::red);
    case MarkColour::RunError:
        return dark ? QColor(0xe0, 0x70, 0xe0) : QColor(0xb0, 0x00, 0xb0);
    case MarkColour::RunWarning:
        return dark ? QColor(0x5a, 0xa0, 0xff) : QColor(0x00, 0x60, 0xd0);
    }
    return {};
}

QList<QTextEdit::ExtraSelection> editorMarks(const QPlainTextEdit* editor)
{
    const auto* kinds = dynamic_cast<const EditorMarkKinds*>(
        editor->findChild<QObject*>(kindsName, Qt::FindDirectChildrenOnly));
    QList<QTextEdit::ExtraSelection> all;
    if (kinds) {
        for (const auto& [name, marks] : kinds->kinds)
            all += marks.first;
    }
    return all;
}

bool markContains(const QPlainTextEdit* editor, const QTextCursor& mark, QPoint point)
{
    const int start = mark.selectionStart();
    const int end = mark.selectionEnd();
    const QTextBlock block = mark.document()->findBlock(start);
    const QTextLayout* layout = block.layout();
    if (!layout || start >= end)
        return false;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int from = std::max(start, block.position() + line.textStart());
        const int to = std::min(end, block.position() + line.textStart() + line.textLength());
        if (from >= to)
            continue;
        // Where the line's part of the mark starts on screen, and how wide it is.
        QTextCursor at(mark.document());
        at.setPosition(from);
        const QRect caret = editor->cursorRect(at);
        const qreal left = line.cursorToX(from - block.position());
        const qreal right = line.cursorToX(to - block.position());
        const QRectF part(caret.left() + std::min(left, right) - left, caret.top(),
                          qAbs(right - left), caret.height());
        if (part.contains(point))
            return true;
    }
    return false;
}

} // namespace vantrel
