/*
 * Drives the snippet actions of the walk through the real windows and checks the program against
 * the model. Each action takes bits of its quint32 argument to choose a title, a row or an answer,
 * presets the answer the services give to questions, builds a list of steps and hands it to
 * runModal. A step returns false while the window it needs is absent, and otherwise queues its
 * clicks or keys with later. Afterwards expect compares what was seen, such as questions asked or
 * a dialog left open, with the model's prediction, and only then is the model updated to match.
 */
#include "modalscript.h"
#include "tables.h"
#include "walker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <sys/stat.h>

namespace walk {

namespace {

const QString finderName = QStringLiteral("frmFinder");
const QString titleName = QStringLiteral("frmSnippetTitle");

QLineEdit* searchField()
{
    return finderField();
}

/// Gives the title dialog a title and presses its OK button; where the
/// dialog stays open, Cancel. Whether it stayed open.
bool giveTitle(QWidget* dialog, const QString& title)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("txtTitle"))->setText(title);
    dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    // Still visible after OK means the title was refused; Cancel then closes it so the following
    // step finds it gone.
    if (!dialog->isVisible())
        return false;
    dialog->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    return true;
}

QString fileNameOf(const char* bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

QString Walker::pickSnippet(quint32 arg) const
{
    // No snippets: the empty name tells callers to skip the action.
    if (m_model.snippets.empty())
        return {};
    auto it = m_model.snippets.begin();
    // The choice wraps over the snippets: with three of them, arg 7 advances one entry from the
    // first, 7 % 3 being 1.
    std::advance(it, arg % m_model.snippets.size());
    return it->first;
}

void Walker::saveSnippet(quint32 arg)
{
    const tables::SnippetTitle& title = tables::snippetTitles[arg % tables::snippetTitles.size()];
    const QString name = fileNameOf(title.fileName);
    // Separate bits of arg make separate choices. For arg 2304, 2304 % 6 is 0 (the plain title),
    // 2304 >> 8 is 9 and 9 % 5 is 4, so no cancel, and 2304 >> 11 is 1, so Yes.
    const bool cancel = (arg >> 8) % 5 == 0;
    const bool yes = (arg >> 11) % 2;
    const bool exists = m_model.snippetNameTaken(name);
    m_services.answerYes = yes;
    // Counted before the run; the difference afterwards is how many questions this save asked.
    const qsizetype questions = m_services.questions.size();
    bool stayed = false;
    QList<std::function<bool()>> steps;
    steps.append([&stayed, cancel, &title] {
        QWidget* dialog = visibleWindow(titleName);
        if (!dialog)
            return false;
        // Either Cancel, or the title and OK; stayed records whether the dialog refused the title.
        later(dialog, [dialog, cancel, &stayed, &title] {
            if (cancel)
                dialog->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
            else
                stayed = giveTitle(dialog, QString::fromUtf16(title.title));
        });
        return true;
    });
    steps.append([] { return !visibleWindow(titleName); });
    runModal([this] { trigger("mnuSaveSnippet"); }, steps, QStringLiteral("Save as Snippet"));
    // A cancelled save asks nothing and changes nothing, so there is nothing to check.
    if (cancel)
        return;
    // Only a title already taken brings the replace question.
    const bool asked = exists;
    expect(m_services.questions.size() == questions + (asked ? 1 : 0),
           QStringLiteral("snippet question"),
           QStringLiteral("%1 questions asked, the model says %2")
               .arg(m_services.questions.size() - questions)
               .arg(asked ? 1 : 0));
    // The text is compared only where a question was recorded; a missing one has already failed
    // the count above.
    if (asked && m_services.questions.size() > questions) {
        const QString text =
            QStringLiteral("A snippet titled \"%1\" is already saved as %2.\r\nReplace it?")
                .arg(QString::fromUtf16(title.title), m_model.snippetFolder + '/' + name);
        const auto& question = m_services.questions.last();
        expect(question.title == QLatin1String("Replace Snippet?") && question.text == text,
               QStringLiteral("snippet question"),
               QStringLiteral("the question is \"%1\", the model says \"%2\"")
                   .arg(quoted(question.text), quoted(text)));
    }
    // A save that fails names the path and the cause, and leaves the dialog
    // open with the old file as it was.
    const QString failure =
        exists && !yes ? QString()
                       : m_model.snippetSaveFailure(name, m_model.out(m_model.doc).toUtf8().size());
    // The dialog stays open where a replace was declined or the save failed; a new title saved
    // without failure closes it.
    const bool stays = (exists && !yes) || !failure.isEmpty();
    expect(stayed == stays, QStringLiteral("title dialog"),
           QStringLiteral("the dialog stayed open: %1, the model says %2").arg(stayed).arg(stays));
    // The model changes as the program should have: a warning on failure, a saved snippet where
    // the title was new or the replace accepted, and nothing where it was declined.
    if (!failure.isEmpty())
        m_model.warn(QStringLiteral("Snippet Not Saved"), failure);
    else if (!exists || yes)
        m_model.saveSnippet(name, QString::fromUtf16(title.word), QString::fromUtf16(title.title),
                            true);
}

void Walker::renameSnippet(quint32 arg)
{
    const QString picked = pickSnippet(arg);
    if (picked.isEmpty()) {
        // Nothing to rename, so the action is marked skipped.
        m_skipped = true;
        return;
    }
    // F2 acts on the first row the snippet's word lists.
    const QString word = m_model.snippets.at(picked).word;
    // The row can belong to another snippet than the picked one, so the model's first row for the
    // word is what gets renamed.
    const QString from = m_model.finderRows(word).first().key;
    std::size_t which = (arg >> 8) % tables::snippetTitles.size();
    // A title whose file name is already the current one would rename nothing, so the next title
    // is taken, wrapping from the last to the first.
    if (fileNameOf(tables::snippetTitles[which].fileName) == from)
        which = (which + 1) % tables::snippetTitles.size();
    const tables::SnippetTitle& title = tables::snippetTitles[which];
    const QString to = fileNameOf(title.fileName);
    const bool taken = m_model.snippetNameTaken(to);
    // Where the folder may not be changed, the rename fails and says why.
    const bool locked = !taken && m_model.snippetFolderLocked();
    bool stayed = false;
    QList<std::function<bool()>> steps;
    // In order: filter the finder and press F2, give the title, press Esc in the finder once the
    // title dialog is gone, then wait for the finder to close.
    steps.append([this, word] {
        if (!filterFinder(word))
            return false;
        QLineEdit* field = searchField();
        later(field, [field] { QTest::keyClick(field, Qt::Key_F2); });
        return true;
    });
    steps.append([&stayed, &title] {
        QWidget* dialog = visibleWindow(titleName);
        if (!dialog)
            return false;
        later(dialog, [dialog, &stayed, &title] {
            stayed = giveTitle(dialog, QString::fromUtf16(title.title));
        });
        return true;
    });
    steps.append([] {
        QLineEdit* field = searchField();
        if (visibleWindow(titleName) || !field)
            return false;
        later(field, [field] { QTest::keyClick(field, Qt::Key_Escape); });
        return true;
    });
    steps.append([] { return !visibleWindow(finderName); });
    runModal([this] { trigger("mnuFindSnippet"); }, steps, QStringLiteral("Rename Snippet"));
    // The dialog should stay open exactly where the model expects a refusal.
    expect(stayed == (taken || locked), QStringLiteral("title dialog"),
           QStringLiteral("the rename dialog stayed open: %1, the model says %2")
               .arg(stayed)
               .arg(taken || locked));
    if (locked) {
        m_model.warn(QStringLiteral("Snippet Not Renamed"),
                     QStringLiteral("Couldn't rename %1/%2: Permission denied")
                         .arg(m_model.snippetFolder, from));
        return;
    }
    if (taken) {
        m_model.warn(QStringLiteral("Snippet Not Renamed"),
                     QStringLiteral("A snippet titled \"%1\" is already in %2; choose another "
                                    "title, or delete that one first.")
                         .arg(QString::fromUtf16(title.title), m_model.snippetFolder));
        return;
    }
    // Copied because erase destroys the entry; bytes and text move unchanged, while word and title
    // come from the new title.
    const Model::OwnSnippet moved = m_model.snippets.at(from);
    m_model.snippets.erase(from);
    m_model.addSnippet(to, moved.bytes, QString::fromUtf16(title.word),
                       QString::fromUtf16(title.title), moved.text);
}

void Walker::deleteSnippet(quint32 arg)
{
    const QString picked = pickSnippet(arg);
    if (picked.isEmpty()) {
        m_skipped = true;
        return;
    }
    // Del acts on the first row the snippet's word lists.
    const QString word = m_model.snippets.at(picked).word;
    const QString name = m_model.finderRows(word).first().key;
    // Bit 8 chooses the trash over deleting for good, bit 9 the answer to the question.
    const bool trash = (arg >> 8) % 2;
    const bool yes = (arg >> 9) % 2;
    // Moving to the trash writes a note there, which a full disk may or may not take.
    if (trash && m_model.sizeLimit >= 0) {
        m_skipped = true;
        return;
    }
    // A file in a folder that may not be changed stays, and no question
    // offers a deletion that would fail.
    const bool locked = m_model.snippetFolderLocked();
    // Only a deletion for good asks, and not in a locked folder, where the result is a warning
    // with no question.
    const bool asks = !trash && !locked;
    // The trash is where the data folder says; under a plain file there is none.
    const QDir root(m_root.path());
    const QString notAFolder = root.filePath(QStringLiteral("not a folder"));
    // The trash lives under XDG_DATA_HOME: a data folder under the walk's root when trashing,
    // otherwise a path below something that is not a folder, where no trash can be made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash ? root.filePath(QStringLiteral("data"))
                                                     : notAFolder + QStringLiteral("/data")));
    m_services.answerYes = yes;
    const qsizetype questions = m_services.questions.size();
    QList<std::function<bool()>> steps;
    steps.append([this, word] {
        if (!filterFinder(word))
            return false;
        QLineEdit* field = searchField();
        later(field, [field] {
            // Delete and Esc are queued together; any question is answered by the services, and
            // Esc then closes the finder.
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClick(field, Qt::Key_Escape);
        });
        return true;
    });
    steps.append([] { return !visibleWindow(finderName); });
    runModal([this] { trigger("mnuFindSnippet"); }, steps, QStringLiteral("Delete Snippet"));
    // Unset again so later actions do not inherit this trash place.
    qunsetenv("XDG_DATA_HOME");
    const qsizetype asked = m_services.questions.size() - questions;
    // Exactly one question, with the model's title, where a deletion for good was offered, and
    // none otherwise.
    expect(asked == (asks ? 1 : 0) && (!asks || m_services.questions.last().title ==
                                                    QLatin1String("Delete Snippet for Good?")),
           QStringLiteral("snippet question"),
           QStringLiteral("%1 questions asked (last \"%2\"), the model says %3")
               .arg(asked)
               .arg(asked ? quoted(m_services.questions.last().title) : QString())
               .arg(asks ? 1 : 0));
    // A declined question leaves the file and the model as they were.
    if (asks && !yes)
        return;
    if (locked) {
        m_model.warn(QStringLiteral("Snippet Not Deleted"),
                     QStringLiteral("Couldn't delete %1/%2: its folder may not be changed "
                                    "(Permission denied).")
                         .arg(m_model.snippetFolder, name));
        return;
    }
    if (trash) {
        // Must run before the erase below, since checkTrashed reads the snippet's bytes from the
        // model.
        checkTrashed(root.filePath(QStringLiteral("data/Trash")), name);
        m_model.reached.insert(QStringLiteral("snippet to the trash"));
    }
    m_model.snippets.erase(name);
}

void Walker::checkTrashed(const QString& trash, const QString& name)
{
    // The file is in the trash with its bytes, and its record, decoded as a
    // restore decodes it, names the place it came from.
    const QByteArray bytes = m_model.snippets.at(name).bytes;
    // Built from the canonical folder path and the name's own bytes, so a folder reached through a
    // link and a name that is not UTF-8 still compare byte for byte.
    const QByteArray from =
        QFile::encodeName(QFileInfo(m_model.snippetFolder).canonicalFilePath()) + '/' +
        m_model.fileNameBytes(name);
    // By the names' bytes, which need not be UTF-8.
    const QByteArray folder = QFile::encodeName(trash);
    QString found;
    // Each .trashinfo record is read line by line; its Path= value is percent-decoded before
    // comparing, and the record's name without the suffix is the file's name under files. Where
    // several match, the last one read wins.
    for (const auto& [record, entry] : snapshot(QByteArray(folder + "/info"))) {
        if (!record.endsWith(QLatin1String(".trashinfo")))
            continue;
        for (const QByteArray& line : entry.bytes.split('\n')) {
            if (line.startsWith("Path=") && QByteArray::fromPercentEncoding(line.mid(5)) == from)
                found = record.chopped(int(qstrlen(".trashinfo")));
        }
    }
    const Listing files = snapshot(QByteArray(folder + "/files"));
    const auto stored = files.find(found);
    // Fails where no record names the path, files has no entry of that name, or the stored bytes
    // differ.
    expect(!found.isEmpty() && stored != files.end() && stored->second.bytes == bytes,
           QStringLiteral("trash record"),
           QStringLiteral("no record naming %1 beside its bytes in %2")
               .arg(quoted(nameText(from)), trash));
    // Emptied again, so the next check of the same name is not misled.
    std::error_code ignored;
    // An error_code is passed so a missing folder or a failed removal does not throw.
    std::filesystem::remove_all(folder.toStdString(), ignored);
}

void Walker::outsideSnippet(quint32 arg)
{
    const tables::OutsideSnippet& file =
        tables::outsideSnippets[arg % tables::outsideSnippets.size()];
    const QByteArray rawName(file.fileName);
    const QString name = nameText(rawName);
    // Skipped where no file can be written at this name: the folder is a plain file, or an
    // obstacle of the model's sits there.
    if (m_model.snippetFolderIsFile || m_model.snippetObstacles.count(name)) {
        m_skipped = true;
        return;
    }
    // The other program may write there, and make the folder.
    const QByteArray folder = QFile::encodeName(m_model.snippetFolder);
    const QByteArray above = QFile::encodeName(QFileInfo(m_model.snippetFolder).path());
    // A snippet folder directly in the program folder needs that folder writable while mkpath
    // makes it; its read-only mode is put back afterwards where the model has it so.
    const bool inProgramFolder = QFileInfo(m_model.snippetFolder).path() == m_model.programFolder;
    if (inProgramFolder)
        ::chmod(above.constData(), 0755);
    QDir().mkpath(m_model.snippetFolder);
    if (inProgramFolder && m_model.folderReadOnly)
        ::chmod(above.constData(), 0555);
    ::chmod(folder.constData(), 0755);
    writeFile(QByteArray(folder + '/' + rawName), QByteArray(file.bytes));
    if (m_model.snippetFolderReadOnly)
        ::chmod(folder.constData(), 0555);
    // The raw name goes along too, since the table's names need not be UTF-8.
    m_model.addSnippet(name, QByteArray(file.bytes), QString::fromUtf16(file.word),
                       QString::fromUtf16(file.title), QString::fromUtf16(file.text), rawName);
}

void Walker::readOnlySnippet(quint32 arg)
{
    // Bit 0 picks rename (F2) over delete, bit 1 the shipped collection's snippet over the
    // library's.
    const bool rename = arg % 2;
    const bool collection = (arg >> 1) % 2;
    const QString word = collection ? QStringLiteral("toastcoll") : QStringLiteral("Blanks");
    QList<std::function<bool()>> steps;
    steps.append([this, word, rename] {
        if (!filterFinder(word))
            return false;
        QLineEdit* field = searchField();
        later(field, [field, rename] {
            // Esc follows the refused key so the finder closes and the last step can see it gone.
            QTest::keyClick(field, rename ? Qt::Key_F2 : Qt::Key_Delete);
            QTest::keyClick(field, Qt::Key_Escape);
        });
        return true;
    });
    steps.append([] { return !visibleWindow(finderName); });
    runModal([this] { trigger("mnuFindSnippet"); }, steps, QStringLiteral("Read-Only Snippet"));
    // Said, and nothing changed: the files are checked as ever.
    m_model.warn(
        QStringLiteral("Read-Only Snippet"),
        QStringLiteral("\"%1\" is in the %2, which is read only and cannot be %3. To "
                       "keep a changed copy, put it into the editor and save it as your "
                       "own snippet (Ctrl+S).")
            .arg(collection ? QStringLiteral("Toastcoll notice") : QStringLiteral("Blanks"),
                 collection ? QStringLiteral("shipped collection") : QStringLiteral("library"),
                 rename ? QStringLiteral("renamed") : QStringLiteral("deleted")));
}

} // namespace walk
