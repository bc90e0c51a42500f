/*
 * Drives the finder's Import Snippets action against the walk's own import files and checks the
 * program against the model's prediction. writeImportFiles places the named files in the outside
 * folder ahead of time. importSnippets picks one file and a yes or no answer from arg and hands
 * both to the program through m_services. It predicts from the model which snippets are imported,
 * kept or refused, and what the notice and any question must say. It then runs the import inside
 * the finder as a chain of modal steps and compares the questions asked and the notice shown with
 * that prediction.
 */
#include "modalscript.h"
#include "tables.h"
#include "walker.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

// Import Snippets... in the finder's right-click menu, from the files the
// walker put outside.

namespace walk {

namespace {

const QString finderName = QStringLiteral("frmFinder");
const QString importTitle = QStringLiteral("Import Snippets");

// The import entry is found among the actions of the finder's snippet list, which form its
// right-click menu; null when the list offers none, which the second step reports.
QAction* importAction(QWidget* finder)
{
    auto* list = finder->findChild<QListView*>(QStringLiteral("lstSnippets"));
    for (QAction* offered : list->actions()) {
        if (offered->objectName() == QLatin1String("mnuImportSnippets"))
            return offered;
    }
    return nullptr;
}

} // namespace

void Walker::writeImportFiles()
{
    // Table entries with no file name are never written; importSnippets gives the program an empty
    // path for them, so nothing can be read.
    for (const tables::ImportFile& file : tables::importFiles) {
        if (file.fileName)
            writeFile(QDir(m_outside).filePath(QString::fromUtf8(file.fileName)), file.json);
    }
}

void Walker::importSnippets(quint32 arg)
{
    // The low bits choose the file by modulo and bit 8 the answer: arg 0x105 with four files takes
    // file 1 (261 % 4) and answers yes (261 >> 8 is 1).
    const tables::ImportFile& file = tables::importFiles[arg % tables::importFiles.size()];
    const bool yes = (arg >> 8) % 2;
    const QString path =
        file.fileName ? QDir(m_outside).filePath(QString::fromUtf8(file.fileName)) : QString();
    // Set before the menu runs, since the program takes its chosen file and its answer to any
    // question from m_services during the import.
    m_services.chosenFile = path;
    m_services.answerYes = yes;
    // Counted before, so the questions this import asks are the difference afterwards.
    const qsizetype questions = m_services.questions.size();

    // What the model says, before the program does it: the whole file or nothing.
    QList<const tables::ImportEntry*> entries;
    for (const tables::ImportEntry& entry : file.entries) {
        if (entry.title)
            entries.append(&entry);
    }
    const auto fileNameOf = [](const tables::ImportEntry* entry) {
        return QString::fromUtf8(entry->fileName);
    };
    const auto titleOf = [](const tables::ImportEntry* entry) {
        return QStringLiteral("\"%1\"").arg(QString::fromUtf16(entry->title));
    };
    // Only a named file without a problem is read at all; otherwise the loop below runs over no
    // entries, taken stays empty and no question is predicted.
    const bool whole = file.fileName && !file.problem;
    QStringList taken;
    for (const tables::ImportEntry* entry : entries) {
        if (whole && m_model.snippetNameTaken(fileNameOf(entry)))
            taken << titleOf(entry);
    }
    bool asks = !taken.isEmpty();
    bool replace = asks && yes;
    // When the model is told to err here, it predicts no question and a replace, so the question
    // count checked after the import differs from the program's.
    if (asks && m_model.makeMistake(Mistake::ImportQuestion)) {
        asks = false;
        replace = true;
    }
    QStringList kept;
    QStringList failed;
    QStringList withVariables;
    int imported = 0;
    for (const tables::ImportEntry* entry : whole ? entries : QList<const tables::ImportEntry*>()) {
        const QString name = fileNameOf(entry);
        const QByteArray bytes(entry->bytes);
        // A snippet whose name is taken stays as the user's own unless the answer was yes.
        if (m_model.snippetNameTaken(name) && !replace) {
            kept << titleOf(entry);
            continue;
        }
        // A save the model expects to fail is listed as its quoted title with the reason in
        // brackets, and is not counted.
        if (const QString failure = m_model.snippetSaveFailure(name, bytes.size());
            !failure.isEmpty()) {
            failed << QStringLiteral("%1 (%2)").arg(titleOf(entry), failure);
            continue;
        }
        ++imported;
        if (entry->variables)
            withVariables << titleOf(entry);
        // Added at once, so a later entry of the same file sees this name as taken.
        m_model.addSnippet(name, bytes, QString::fromUtf16(entry->word),
                           QString::fromUtf16(entry->title), QString::fromUtf8(bytes));
    }
    QString notice;
    if (whole) {
        // For example "2 of 3 snippets imported from /o/a.json." followed by the kept and the
        // variables sentences only when those lists are non-empty.
        notice = QStringLiteral("%1 of %2 snippets imported from %3.")
                     .arg(imported)
                     .arg(entries.size())
                     .arg(path);
        if (!kept.isEmpty())
            notice += QStringLiteral(" Kept yours: %1.").arg(kept.join(QStringLiteral(", ")));
        if (!withVariables.isEmpty())
            notice += QStringLiteral(" The editor's variables are kept as written in %1.")
                          .arg(withVariables.join(QStringLiteral(", ")));
    }

    // The import, then what the finder says and lists at once.
    const QString word = QString::fromUtf16(entries.first()->word);
    bool done = false;
    QList<std::function<bool()>> steps;
    // The import is triggered through later rather than inside this step, and done tells the next
    // step it has run.
    steps.append([&done] {
        QWidget* finder = visibleWindow(finderName);
        if (!finder)
            return false;
        later(finder, [finder, &done] {
            if (QAction* import = importAction(finder))
                import->trigger();
            done = true;
        });
        return true;
    });
    steps.append([this, &done, &notice, word] {
        QWidget* finder = visibleWindow(finderName);
        if (!done || !finder)
            return false;
        expect(importAction(finder), QStringLiteral("import action"),
               QStringLiteral("the finder's list offers no mnuImportSnippets"));
        const QString count = finder->findChild<QLabel*>(QStringLiteral("lblCount"))->text();
        // Below the count and any problems of the folders, as their last line.
        const QString told =
            count.contains(QLatin1Char('\n')) ? count.section(QLatin1Char('\n'), -1) : QString();
        // With no notice expected, the label must carry no import notice at all.
        const bool held = notice.isEmpty()
                              ? !count.contains(QLatin1String(" snippets imported from "))
                              : told == notice;
        expect(held, QStringLiteral("import notice"),
               QStringLiteral("the finder says \"%1\", the model says \"%2\"")
                   .arg(quoted(told), quoted(notice)));
        QLineEdit* field = finderField();
        field->clear();
        // Filtering by the first entry's word checks that the finder lists the import at once;
        // Escape then closes the finder, which the third step waits for.
        if (!filterFinder(word))
            return false;
        later(field, [field] { QTest::keyClick(field, Qt::Key_Escape); });
        return true;
    });
    steps.append([] { return !visibleWindow(finderName); });
    runModal([this] { trigger("mnuFindSnippet"); }, steps, importTitle);

    const qsizetype asked = m_services.questions.size() - questions;
    expect(asked == (asks ? 1 : 0), QStringLiteral("import question"),
           QStringLiteral("%1 questions asked, the model says %2").arg(asked).arg(asks ? 1 : 0));
    // The question's text is only compared when exactly the one predicted question was asked.
    if (asks && asked == 1) {
        const QString text =
            QStringLiteral("You have snippets titled %1.\r\nReplace them with the ones in %2? "
                           "(No keeps yours and imports the others.)")
                .arg(taken.join(QStringLiteral(", ")), path);
        const auto& question = m_services.questions.last();
        expect(question.title == importTitle && question.text == text,
               QStringLiteral("import question"),
               QStringLiteral("the question is \"%1\", the model says \"%2\"")
                   .arg(quoted(question.text), quoted(text)));
    }
    // Recorded in the model only after the finder has closed: a problem with the file first, then
    // the unsaved entries, one per line.
    if (file.fileName && file.problem)
        m_model.warn(importTitle, path + QString::fromUtf16(file.problem) +
                                      QStringLiteral("\r\nNothing was imported."));
    if (!failed.isEmpty())
        m_model.warn(importTitle,
                     QStringLiteral("Not saved: ") + failed.join(QStringLiteral("\r\n")));
    if (imported > 0)
        m_model.reached.insert(QStringLiteral("snippets imported"));
}

} // namespace walk
