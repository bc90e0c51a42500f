#include "editormarks.h"

#include <QPlainTextEdit>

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

} // namespace vantrel
