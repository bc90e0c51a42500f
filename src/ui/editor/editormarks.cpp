/*
 * Keeps, per editor, named kinds of marks, each with a description, in a hidden child object. It
 * merges them into the editor's extra selections and accessible description, and announces changes
 * through a per-editor signal object. Each helper finds its child by object name among the
 * editor's direct children and makes it on first use, so the state dies with the editor. Marks
 * carry their facts as char-format properties above QTextFormat::UserProperty; markColour picks
 * hues by the base colour's lightness, and markContains tests a point against a mark's laid-out
 * lines.
 */
#include "ui/editor/editormarks.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <map>

namespace vantrel {

namespace {

// The two child objects are found by these names, so each must be unique among an editor's direct
// children.
const QString kindsName = QStringLiteral("vantrel-mark-kinds");
const QString signalName = QStringLiteral("vantrel-marks-signal");

enum MarkProperty
{
    // A fixed offset above UserProperty; the next two properties follow it in order.
    MarkWarning = QTextFormat::UserProperty + 0x760,
    MarkSource,
    MarkMessage,
};

/// What each kind of mark has set on one editor; dies with it.
class EditorMarkKinds : public QObject
{
public:
    // The editor's description as it was when the first mark came; it is shown again whenever no
    // kind has words of its own.
    explicit EditorMarkKinds(QPlainTextEdit* editor)
        : QObject(editor), ownDescription(editor->accessibleDescription())
    {
        setObjectName(kindsName);
    }

    QString ownDescription;
    QString place; ///< "Line 3, column 5", last
    // Kind name to its selections and description; as a std::map it merges kinds in name order,
    // not in the order they were set.
    std::map<QString, std::pair<QList<QTextEdit::ExtraSelection>, QString>> kinds;
};

EditorMarkKinds* markKinds(QPlainTextEdit* editor)
{
    // Without a meta-object of its own, it is told from the editor's other
    // children by its name.
    auto* kinds = dynamic_cast<EditorMarkKinds*>(
        editor->findChild<QObject*>(kindsName, Qt::FindDirectChildrenOnly));
    // Made on first use as the editor's child, so later calls find the same object.
    return kinds ? kinds : new EditorMarkKinds(editor);
}

void describe(QPlainTextEdit* editor, const EditorMarkKinds& kinds)
{
    QStringList descriptions;
    for (const auto& [name, marks] : kinds.kinds) {
        if (!marks.second.isEmpty())
            descriptions += marks.second;
    }
    if (descriptions.isEmpty() && !kinds.ownDescription.isEmpty())
        descriptions += kinds.ownDescription;
    if (!kinds.place.isEmpty())
        descriptions += kinds.place;
    editor->setAccessibleDescription(descriptions.join(QStringLiteral("; ")));
}

} // namespace

void setEditorMarks(QPlainTextEdit* editor, const QString& kind,
                    const QList<QTextEdit::ExtraSelection>& selections, const QString& description)
{
    EditorMarkKinds* kinds = markKinds(editor);
    auto& entry = kinds->kinds[kind];
    // Only words (a message told): the marks are as they were, and laying
    // them all out again would cost a long text a keystroke's time.
    const bool marksChanged = !selections.isEmpty() || !entry.first.isEmpty();
    entry = {selections, description};
    if (marksChanged) {
        QList<QTextEdit::ExtraSelection> all;
        for (const auto& [name, marks] : kinds->kinds)
            all += marks.first;
        // Every kind's selections replace the editor's in one call, so setting one kind keeps the
        // others shown.
        editor->setExtraSelections(all);
    }
    describe(editor, *kinds);
    // Listeners hear only of changed marks, not of changed words.
    if (marksChanged)
        emit EditorMarksSignal::of(editor)->changed();
}

void setEditorCursorPlace(QPlainTextEdit* editor, const QString& place)
{
    EditorMarkKinds* kinds = markKinds(editor);
    // An unchanged place skips the rebuild of the description, which can run on every cursor move.
    if (kinds->place == place)
        return;
    kinds->place = place;
    describe(editor, *kinds);
}

EditorMarksSignal* EditorMarksSignal::of(QPlainTextEdit* editor)
{
    auto* found = editor->findChild<EditorMarksSignal*>(signalName, Qt::FindDirectChildrenOnly);
    if (!found) {
        found = new EditorMarksSignal(editor);
        found->setObjectName(signalName);
    }
    return found;
}

void setMarkFacts(QTextCharFormat& format, const MarkFacts& facts)
{
    // Stored as a warning flag, so a format without the property reads back as an error.
    format.setProperty(MarkWarning, !facts.error);
    format.setProperty(MarkSource, facts.source);
    format.setProperty(MarkMessage, facts.message);
}

MarkFacts markFacts(const QTextCharFormat& format)
{
    MarkFacts facts;
    facts.error = !format.boolProperty(MarkWarning);
    facts.source = format.stringProperty(MarkSource);
    // A format set without facts falls back to its tooltip for the message.
    facts.message =
        format.hasProperty(MarkMessage) ? format.stringProperty(MarkMessage) : format.toolTip();
    return facts;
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
    // Reached only for a value outside the enum; an invalid colour.
    return {};
}

QList<QTextEdit::ExtraSelection> editorMarks(const QPlainTextEdit* editor)
{
    // Only looks, and makes no child, so an editor without marks gives an empty list.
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
    // An empty or reversed mark, or a block not laid out yet, contains no point; only the block
    // where the mark starts is tested.
    if (!layout || start >= end)
        return false;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The mark is clipped to each visual line; lines it does not touch are skipped.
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
        // The caret rect places from on screen, and the span runs from the smaller of the two x
        // values; for right-to-left text with left 50 and right 20, it starts 30 pixels left of
        // the caret and is 30 wide.
        const QRectF part(caret.left() + std::min(left, right) - left, caret.top(),
                          qAbs(right - left), caret.height());
        if (part.contains(point))
            return true;
    }
    return false;
}

} // namespace vantrel
