#include "modalscript.h"
#include "tables.h"
#include "walker.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

// The finder's list, row by row against the model, and choosing from it.

namespace walk {

namespace {

const QString finderName = QStringLiteral("frmFinder");

QLineEdit* searchField()
{
    return finderField();
}

} // namespace

QLineEdit* finderField()
{
    QWidget* finder = visibleWindow(finderName);
    return finder ? finder->findChild<QLineEdit*>(QStringLiteral("txtSearch")) : nullptr;
}

bool Walker::filterFinder(const QString& word)
{
    QLineEdit* field = searchField();
    if (!field)
        return false;
    // Keys beyond ASCII come as their text, as an input method gives them.
    for (const QChar c : word) {
        if (c.unicode() < 0x80)
            QTest::keyClick(field, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), {});
    }
    // The whole list as shown: titles, their order and sources. A file
    // written by another program shows as soon as the finder opens.
    const QList<Model::Listed> rows = m_model.finderRows(word);
    QStringList wanted;
    for (const Model::Listed& row : rows)
        wanted << Model::finderRow(row);
    // Only where it changes something, or a list of one would use it up.
    if (wanted.size() > 1 && wanted.first() != wanted.last() &&
        m_model.makeMistake(Mistake::FinderOrder))
        std::reverse(wanted.begin(), wanted.end());
    const auto own = std::find_if(wanted.begin(), wanted.end(), [](const QString& row) {
        return row.endsWith(QLatin1String("(own)"));
    });
    if (own != wanted.end() && m_model.makeMistake(Mistake::FinderTitle))
        own->prepend(QLatin1Char(' '));
    QWidget* finder = visibleWindow(finderName);
    const QAbstractItemModel* list =
        finder->findChild<QListView*>(QStringLiteral("lstSnippets"))->model();
    QStringList shown;
    for (int row = 0; row < list->rowCount(); ++row)
        shown << list->index(row, 0).data().toString();
    qsizetype at = 0;
    while (at < shown.size() && at < wanted.size() && shown[at] == wanted[at])
        ++at;
    expect(shown == wanted, QStringLiteral("finder list"),
           QStringLiteral("the word \"%1\" lists %2 rows, row %3 \"%4\"; the model says %5 rows, "
                          "row %3 \"%6\"")
               .arg(quoted(word), QString::number(shown.size()), QString::number(at + 1),
                    quoted(shown.value(at)), QString::number(wanted.size()),
                    quoted(wanted.value(at))));
    const QString count = finder->findChild<QLabel*>(QStringLiteral("lblCount"))
                              ->text()
                              .section(QLatin1Char('\n'), 0, 0);
    const QString wantedCount = m_model.finderCount(rows.size());
    expect(count == wantedCount, QStringLiteral("finder matches"),
           QStringLiteral("the word \"%1\" gives \"%2\", the model says \"%3\"")
               .arg(quoted(word), quoted(count), quoted(wantedCount)));
    if (rows.size() > 2)
        m_model.reached.insert(QStringLiteral("finder lists many"));
    return true;
}

void Walker::finder(quint32 arg)
{
    // A word of one own snippet's, or one that many snippets match.
    QString word;
    if ((arg >> 12) % 3 == 0)
        word = QString::fromUtf16(tables::finderWords[(arg >> 16) % tables::finderWords.size()]);
    else if (arg % 8 < m_model.snippets.size())
        word = m_model.snippets.at(pickSnippet(arg)).word;
    else
        word = QStringLiteral("walknothing");
    const QList<Model::Listed> rows = m_model.finderRows(word);
    const bool found = !rows.isEmpty();
    const quint32 use = (arg >> 8) % tables::finderUses.size();
    QList<std::function<bool()>> steps;
    steps.append([this, word, found, use] {
        if (!filterFinder(word))
            return false;
        QLineEdit* field = searchField();
        later(field, [field, found, use] {
            if (use == 3) {
                QTest::keyClick(field, Qt::Key_Escape);
                return;
            }
            QTest::keyClick(field, Qt::Key_Return, use == 2 ? Qt::ShiftModifier : Qt::NoModifier);
            // With nothing to choose the finder stays open.
            if (!found && field->window()->isVisible())
                QTest::keyClick(field, Qt::Key_Escape);
        });
        return true;
    });
    steps.append([] { return !visibleWindow(finderName); });
    const QString before = m_model.doc;
    runModal([this] { trigger("mnuFindSnippet"); }, steps, QStringLiteral("Find Snippet"));
    if (!found || use == 3)
        return;
    // The first row is the one chosen.
    const Model::Listed& chosenRow = rows.first();
    if (chosenRow.source == QLatin1String("library") &&
        (chosenRow.slot == 8 || chosenRow.slot == 11))
        m_model.reached.insert(QStringLiteral("secret snippet"));
    m_model.useSnippet(chosenRow.text, use == 2);
    // Nothing was replaced where an empty text took an empty one's place.
    if (use != 1 || (before.isEmpty() && chosenRow.text.isEmpty()))
        return;
    QPlainTextEdit* editor = m_form->editor();
    const QString chosen = editor->document()->toRawText();
    expect(chosen == m_model.doc, QStringLiteral("editor text"),
           QStringLiteral("the chosen snippet gives \"%1\", the model says \"%2\"")
               .arg(quoted(chosen), quoted(m_model.doc)));
    if (!ensureActive())
        return;
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    // One undo brings the old text back; where the cursor lands is Qt's own.
    m_model.replaceAll(before);
    QTextCursor cursor(editor->document());
    editor->setTextCursor(cursor);
    m_model.anchor = m_model.position = 0;
}

} // namespace walk
