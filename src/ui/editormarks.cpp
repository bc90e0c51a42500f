#include "editormarks.h"

#include <QPlainTextEdit>

#include <map>

namespace vantrel {

namespace {

/// What each kind of mark has set on one editor; dies with it.
class EditorMarkKinds : public QObject
{
public:
    explicit EditorMarkKinds(QPlainTextEdit* editor)
        : QObject(editor), ownDescription(editor->accessibleDescription())
    {
    }

    QString ownDescription;
    std::map<QString, std::pair<QList<QTextEdit::ExtraSelection>, QString>> kinds;
};

} // namespace

void setEditorMarks(QPlainTextEdit* editor, const QString& kind,
                    const QList<QTextEdit::ExtraSelection>& selections, const QString& description)
{
    auto* kinds = editor->findChild<EditorMarkKinds*>(QString(), Qt::FindDirectChildrenOnly);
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

} // namespace vantrel
