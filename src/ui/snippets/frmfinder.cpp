/*
 * Runs the snippet finder dialog. It loads every snippet from the library's slots, the shipped
 * collection and the user's own folder into m_snippets, and builds a SnippetIndex over them. On
 * each change of the search field it shows the index's matches through SnippetRows, a list model
 * that holds positions into m_snippets. Moving in the list refreshes the preview, and Enter or
 * activation records the chosen snippet and accepts. F2, Del and the list's right-click menu
 * rename, delete or import the user's own snippets, and each of those ends in load(), which reads
 * all sources again.
 */
#include "ui/snippets/frmfinder.h"

#include "ui_frmfinder.h"

#include "core/files/filelocations.h"
#include "core/files/regularfile.h"
#include "core/screen/placement.h"
#include "core/session/session.h"
#include "core/snippets/editorsnippets.h"
#include "core/snippets/snippetimport.h"
#include "core/snippets/snippetname.h"
#include "core/snippets/snippetstore.h"
#include "core/text/isolatedtext.h"
#include "core/text/terminaltext.h"
#include "core/text/textdecoding.h"
#include "ui/platform/desktopfont.h"
#include "ui/platform/runtimeservices.h"
#include "ui/snippets/frmsnippettitle.h"
#include "ui/windows/frameplacement.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace vantrel {

namespace {

/// How much of a snippet the preview shows.
constexpr qsizetype previewBytes = 8 * 1024;
// Both limits apply together: the preview stops at 8 KiB of the file's bytes or after 40 lines,
// whichever comes first.
constexpr int previewLines = 40;

/// A row's text: the title and the source, one line of plain text whatever
/// the title holds.
/// How wide a refused title is quoted, in pixels: well within the narrowest
/// message box.
int quotedTitleWidth()
{
    // Forty average characters of the message box's font; with a 7-pixel average width, a quoted
    // title is elided to about 280 pixels.
    return 40 * QFontMetrics(QApplication::font("QMessageBox")).averageCharWidth();
}

// Puts the title first, then the source in brackets, and library snippets also name their slot; a
// library snippet titled Greet in slot 3 reads as Greet, four spaces, then its source name
// followed by ", slot 3" in brackets.
QString rowText(const Snippet& snippet)
{
    QString source = sourceName(snippet.source);
    if (snippet.source == SnippetSource::Library)
        source += QStringLiteral(", slot %1").arg(snippet.slot);
    return QStringLiteral("%1    (%2)").arg(terminalText(snippet.title), source);
}

} // namespace

/// The matching snippets, by their place in the finder's list.
class SnippetRows : public QAbstractListModel
{
public:
    // Holds a reference to the finder's vector, not a copy, so the rows must be cleared before
    // that vector's contents are replaced, as load() does.
    SnippetRows(const std::vector<Snippet>& snippets, QObject* parent)
        : QAbstractListModel(parent), m_snippets(snippets)
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: only the invisible root has children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Guards against an index whose row is past the rows now shown, such as one left from
        // before a reset.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        // The accessible text is the shown text, so a screen reader reads each row as it appears.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return rowText(snippet(index.row()));
        return {};
    }
    const Snippet& snippet(int row) const
    {
        // m_rows[row] is a position in the shared vector, so this maps a list row to its snippet.
        return m_snippets[std::size_t(m_rows[std::size_t(row)])];
    }
    // A model reset drops the view's current index and selection, so callers make a row current
    // again afterwards.
    void show(std::vector<int> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    /// The row of the snippet at index, put in among the rows shown where it
    /// is not one of them.
    int keep(int index)
    {
        // A binary search, so this relies on m_rows being in ascending order, and the insert keeps
        // that order. With rows {2, 5, 9} and index 7, lower_bound stops at 9 in row 2, so 7 is
        // inserted there and 2 is returned. With index 5, nothing is inserted and 1 is returned.
        const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), index);
        const int row = int(at - m_rows.begin());
        if (at == m_rows.end() || *at != index) {
            // Inserting one row instead of resetting leaves the other rows and the view's state as
            // they are.
            beginInsertRows({}, row, row);
            m_rows.insert(at, index);
            endInsertRows();
        }
        return row;
    }

private:
    const std::vector<Snippet>& m_snippets;
    // Positions in m_snippets of the snippets shown, in list order.
    std::vector<int> m_rows;
};

// Copies the folders and the secret flag from the session, but keeps a reference to its slot
// table, which must outlive the finder.
frmFinder::frmFinder(QWidget* parent, RuntimeServices& services, const Session& session)
    : QDialog(parent), ui(std::make_unique<Ui::frmFinder>()), m_services(services),
      m_slotTable(session.scriptSlots()), m_collectionFolder(session.locations().collection),
      m_ownFolder(session.locations().snippets), m_withSecret(session.secretMenuShown())
{
    ui->setupUi(this);
    useDesktopFont(this);
    // Over the main window and as large as made where the screen has the
    // room; smaller on a small or highly scaled screen, never off it.
    const QSize made = size();
    // A guarded pointer captured by the placement function. Once the window beneath is destroyed
    // it reads as null, and the function then uses the primary screen and its available area
    // instead of that window.
    const QPointer<const QWidget> over(parent ? parent->window() : nullptr);
    FramePlacement::apply(
        this,
        [made, over](QMargins frame) {
            const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
            // With no screen at all, the dialog keeps its designed size at the origin.
            if (!screen)
                return QRect(QPoint(), made);
            const QRect available = screen->availableGeometry();
            return centredOver(made, frame, over ? over->frameGeometry() : available, available);
        },
        over ? FramePlacement::frameMargins(over) : QMargins());
    // Over the editor and modal to it alone, as Browser Settings is.
    setWindowModality(Qt::WindowModal);
    // The model must exist before load(), which fills it.
    m_rows = new SnippetRows(m_snippets, this);
    // setModel creates the view's selection model, so the connection below can only come after it.
    ui->lstSnippets->setModel(m_rows);
    connect(ui->lstSnippets->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &frmFinder::showPreview);
    connect(ui->txtSearch, &QLineEdit::textChanged, this, &frmFinder::txtSearch_Change);
    // Activation chooses to replace the editor's whole text; Shift+Enter in the event filter is
    // the way to insert.
    connect(ui->lstSnippets, &QListView::activated, this, [this] { choose(Use::Replace); });
    // Both widgets are filtered, so Enter, F2 and Del act on the list whichever has focus, and
    // moving keys typed in the field move the list.
    ui->txtSearch->installEventFilter(this);
    ui->lstSnippets->installEventFilter(this);
    // The list's right-click menu (and the menu key): what only it offers.
    auto* import = new QAction(QStringLiteral("&Import Snippets..."), this);
    import->setObjectName(QStringLiteral("mnuImportSnippets"));
    connect(import, &QAction::triggered, this, &frmFinder::importSnippets);
    // ActionsContextMenu shows the list's own actions as its right-click menu, so Import appears
    // only there.
    ui->lstSnippets->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->lstSnippets->addAction(import);
    // load() also runs the first search, which makes the first match current.
    load();
    ui->txtSearch->setFocus();
}

frmFinder::~frmFinder() = default;

// Remembers the current row, reads the sources afresh and restores a nearby row. The model is
// emptied before m_snippets is replaced because SnippetRows reads that vector by reference, and
// the index is rebuilt over the new vector.
void frmFinder::load()
{
    const int row = ui->lstSnippets->currentIndex().row();
    SnippetList list = allSnippets(m_slotTable, m_collectionFolder, m_ownFolder, m_withSecret);
    m_rows->show({});
    m_snippets = std::move(list.snippets);
    m_problems = list.problems;
    m_index = std::make_unique<SnippetIndex>(m_snippets);
    txtSearch_Change();
    // Row 0 is already current after the search, so only a later row is restored, clamped to the
    // last row: with row 7 remembered and 5 rows now, row 4 becomes current.
    if (row > 0 && m_rows->rowCount() > 0)
        ui->lstSnippets->setCurrentIndex(m_rows->index(std::min(row, m_rows->rowCount() - 1)));
}

void frmFinder::txtSearch_Change()
{
    // Every change of the text replaces the whole row list with the index's matches.
    m_rows->show(m_index->match(ui->txtSearch->text()));
    const int count = m_rows->rowCount();
    // The singular text has no %1, so the arg below fills %2 with the total; the plural fills %1
    // with the count first. With 3 of 10 matching, the plural becomes "3 of %2 snippets match" and
    // then "3 of 10 snippets match".
    QString text = count == 1 ? QStringLiteral("1 of %2 snippets matches")
                              : QStringLiteral("%1 of %2 snippets match").arg(count);
    text = text.arg(m_snippets.size());
    // The list says how many match, so a screen reader hears it as one types.
    ui->lstSnippets->setAccessibleDescription(text);
    // Load problems go only into the label, after the count, not into the accessible description.
    for (const QString& problem : std::as_const(m_problems))
        text += QLatin1Char('\n') + problem;
    ui->lblCount->setText(text);
    // The reset cleared the current row, so the first match is made current; with no matches, the
    // preview is emptied below.
    if (count > 0)
        ui->lstSnippets->setCurrentIndex(m_rows->index(0));
    showPreview();
}

// Returns the snippet under the list's current row, or null when nothing is current. The pointer
// is into m_snippets and is no longer valid after load().
const Snippet* frmFinder::current() const
{
    const QModelIndex index = ui->lstSnippets->currentIndex();
    return index.isValid() ? &m_rows->snippet(index.row()) : nullptr;
}

void frmFinder::showPreview()
{
    const Snippet* snippet = current();
    if (!snippet) {
        ui->txtPreview->setPlainText(QString());
        return;
    }
    if (!snippet->error.isEmpty()) {
        ui->txtPreview->setPlainText(snippet->error);
        return;
    }
    // Only the first previewBytes are decoded, whatever the file's size.
    const QString start =
        decodeFileText(snippet->bytes.first(std::min(snippet->bytes.size(), previewBytes)));
    // Finds the 40th line break, with each pass searching from just after the last one found; -1
    // ends the loop when there are fewer. With text "a\nb\nc" and a limit of 2, the passes find 1
    // and then 3, so left(3) shows "a\nb". With a limit of 3, the third pass gives -1 and the
    // whole text shows.
    qsizetype end = 0;
    for (int line = 0; line < previewLines && end >= 0; ++line)
        end = start.indexOf(QLatin1Char('\n'), end + (line > 0 ? 1 : 0));
    ui->txtPreview->setPlainText(end < 0 ? start : start.left(end));
}

// A snippet that failed to read is refused with its error, and the dialog stays open. Otherwise
// the snippet is copied, so the choice does not depend on m_snippets after later reloads.
void frmFinder::choose(Use use)
{
    const Snippet* snippet = current();
    if (!snippet)
        return;
    if (!snippet->error.isEmpty()) {
        m_services.showMessage(this, RuntimeServices::MessageIcon::Warning,
                               QStringLiteral("Snippet Not Read"), snippet->error);
        return;
    }
    m_chosen = *snippet;
    m_use = use;
    accept();
}

// Only Own snippets pass. Others get a warning naming their source and the verb given, such as
// "renamed", and the call returns false.
bool frmFinder::changeable(const Snippet& snippet, const QString& what)
{
    if (snippet.source == SnippetSource::Own)
        return true;
    m_services.showMessage(
        this, RuntimeServices::MessageIcon::Warning, QStringLiteral("Read-Only Snippet"),
        QStringLiteral("\"%1\" is in the %2, which is read only and cannot be %3. To keep a "
                       "changed copy, put it into the editor and save it as your own snippet "
                       "(Ctrl+S).")
            .arg(snippet.title,
                 snippet.source == SnippetSource::Library ? QStringLiteral("library")
                                                          : QStringLiteral("shipped collection"),
                 what));
    return false;
}

void frmFinder::renameSelected()
{
    const Snippet* snippet = current();
    if (!snippet || !changeable(*snippet, QStringLiteral("renamed")))
        return;
    // Copied, as snippet points into m_snippets, which load() replaces.
    const QByteArray from = snippet->fileName;
    QByteArray renamed;
    const auto take = [this, &from, &renamed](const QString& title) {
        const SnippetFileName name = snippetFileName(title);
        // The field holds the whole title; the message quotes enough to know it
        // by, so a long title with no blank to wrap at still fits in its box.
        const QString quoted = QFontMetrics(QApplication::font("QMessageBox"))
                                   .elidedText(title, Qt::ElideMiddle, quotedTitleWidth());
        QString failure;
        // Checks run in order: an unusable title, then a file name taken by another snippet, then
        // the rename itself, where an empty failure means success. The snippet's own file name
        // does not count as taken, so a new title that yields the same file name goes on to
        // renameSnippet.
        if (!name.problem.isEmpty())
            failure =
                QStringLiteral("\"%1\" cannot be a snippet's title: %2.").arg(quoted, name.problem);
        else if (name.name != from && snippetNameTaken(m_ownFolder, name.name))
            failure = QStringLiteral("A snippet titled \"%1\" is already in %2; choose another "
                                     "title, or delete that one first.")
                          .arg(quoted, m_ownFolder);
        else
            failure = renameSnippet(m_ownFolder, from, name.name);
        // Keeping the new file name lets the loop after load() find the snippet again.
        if (failure.isEmpty()) {
            renamed = name.name;
            return true;
        }
        m_services.showMessage(this, RuntimeServices::MessageIcon::Warning,
                               QStringLiteral("Snippet Not Renamed"), failure);
        return false;
    };
    frmSnippetTitle dialog(this, QStringLiteral("Rename Snippet"), QStringLiteral("&Rename"),
                           snippet->title, snippetPath(m_ownFolder, from), take);
    if (dialog.exec() != QDialog::Accepted)
        return;
    load();
    // The renamed snippet stays in sight and chosen, whether or not its new
    // title matches the search, until the search changes.
    for (std::size_t i = 0; i < m_snippets.size(); ++i) {
        if (m_snippets[i].source == SnippetSource::Own && m_snippets[i].fileName == renamed) {
            ui->lstSnippets->setCurrentIndex(m_rows->index(m_rows->keep(int(i))));
            ui->lstSnippets->scrollTo(ui->lstSnippets->currentIndex());
            break;
        }
    }
}

void frmFinder::deleteSelected()
{
    // Trashes the user's own snippet, and where the trash cannot take it, asks before deleting it
    // outright. Declining returns before any reload.
    const Snippet* snippet = current();
    if (!snippet || !changeable(*snippet, QStringLiteral("deleted")))
        return;
    // Copied before load() replaces m_snippets.
    const QByteArray name = snippet->fileName;
    const QString title = snippet->title;
    const QString trash = standardFolders().trash;
    const TrashResult trashed = trashSnippet(m_ownFolder, name, trash);
    // When the file was not trashed, this problem is reported below, unless the permanent delete
    // replaces it.
    QString failure = trashed.trashed ? QString() : trashed.problem;
    if (trashed.noTrash) {
        // Where the trash will not take it, nothing goes for good unasked.
        if (!m_services.askQuestion(
                this, QStringLiteral("Delete Snippet for Good?"),
                QStringLiteral("%1\r\nDelete \"%2\" for good? It cannot be brought back.")
                    .arg(trashed.problem, title)))
            return;
        failure = deleteSnippet(m_ownFolder, name);
    }
    if (!failure.isEmpty())
        m_services.showMessage(this, RuntimeServices::MessageIcon::Warning,
                               QStringLiteral("Snippet Not Deleted"), failure);
    // Reloads whether or not the delete worked, so the list follows the folder.
    load();
    if (trashed.trashed) {
        // Said where the eye already is, and read out, rather than a box to dismiss.
        const QString notice =
            QStringLiteral("\"%1\" went to the trash (%2); your file manager's Trash "
                           "restores it.")
                .arg(terminalText(title), terminalText(trash));
        // Appended after load(), whose search set the label and description afresh, so the notice
        // lasts until the next search or reload.
        ui->lblCount->setText(ui->lblCount->text() + QLatin1Char('\n') + notice);
        ui->lstSnippets->setAccessibleDescription(ui->lstSnippets->accessibleDescription() +
                                                  QLatin1Char(' ') + notice);
    }
}

// Checks the own folder, the chosen file, its size, the read, the parse and the plan in turn, and
// each refusal ends with "Nothing was imported.". Only after all of these are files written,
// followed by one reload and a notice with the counts.
void frmFinder::importSnippets()
{
    const QString title = QStringLiteral("Import Snippets");
    const auto refuse = [&](const QString& why) {
        m_services.showMessage(this, RuntimeServices::MessageIcon::Warning, title,
                               why + QStringLiteral("\r\nNothing was imported."));
    };
    if (m_ownFolder.isEmpty()) {
        refuse(QStringLiteral("There is no folder for your own snippets here."));
        return;
    }
    const QString path = m_services.getOpenFileName(
        this, QStringLiteral("Snippet files (*.json *.code-snippets);;All files (*)"));
    if (path.isEmpty())
        return;
    const QString shown = isolatedText(path);
    QFile file;
    if (const std::optional<FileError> failure = openRegularFile(path, file)) {
        refuse(QStringLiteral("%1: %2").arg(shown, isolatedText(failure->report())));
        return;
    }
    // The size is checked before reading. Shifting by 20 gives whole megabytes rounded down, so a
    // 5,500,000-byte file is reported as 5 MB.
    if (file.size() > editorSnippetFileLimit) {
        refuse(QStringLiteral("%1 is too large for a snippet file (%2 MB; at most %3 MB).")
                   .arg(shown)
                   .arg(file.size() >> 20)
                   .arg(editorSnippetFileLimit >> 20));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns no failure of its own, so the file's error state is checked after it.
    if (file.error() != QFileDevice::NoError) {
        refuse(QStringLiteral("%1 could not be read: %2").arg(shown, file.errorString()));
        return;
    }
    const EditorSnippetRead read = readEditorSnippets(bytes);
    if (read.error) {
        refuse(QStringLiteral("%1:%2").arg(shown, isolatedText(*read.error)));
        return;
    }
    const SnippetImport plan = planSnippetImport(read.snippets);
    if (!plan.problem.isEmpty()) {
        refuse(QStringLiteral("%1:%2: %3.")
                   .arg(shown)
                   .arg(plan.problemLine)
                   .arg(isolatedText(plan.problem)));
        return;
    }
    if (plan.snippets.empty()) {
        refuse(QStringLiteral("%1 holds no snippets.").arg(shown));
        return;
    }
    // Titles the user has already: one question for them all.
    QStringList taken;
    // Collected only to ask one question; the save loop checks each name again.
    for (std::size_t i = 0; i < plan.snippets.size(); ++i) {
        if (snippetNameTaken(m_ownFolder, plan.fileNames[i]))
            taken += isolatedText(plan.snippets[i].title);
    }
    // With no taken title there is no question, and replace stays false.
    const bool replace =
        !taken.isEmpty() &&
        m_services.askQuestion(
            this, title,
            QStringLiteral("You have snippets titled %1.\r\nReplace them with the ones in %2? "
                           "(No keeps yours and imports the others.)")
                .arg(QStringLiteral("\"") + taken.join(QStringLiteral("\", \"")) +
                         QStringLiteral("\""),
                     shown));
    QStringList kept;
    QStringList failed;
    QStringList withVariables;
    int imported = 0;
    for (std::size_t i = 0; i < plan.snippets.size(); ++i) {
        const EditorSnippet& snippet = plan.snippets[i];
        const QByteArray& name = plan.fileNames[i];
        const QString quoted = QStringLiteral("\"%1\"").arg(isolatedText(snippet.title));
        // An existing name is skipped only when the user answered No; with Yes, it goes to
        // saveSnippet like the rest.
        if (snippetNameTaken(m_ownFolder, name) && !replace) {
            kept += quoted;
            continue;
        }
        // A failed save is listed with its problem and the loop goes on, so one bad entry does not
        // stop the others.
        if (const QString problem = saveSnippet(m_ownFolder, name, snippet.text.toUtf8());
            !problem.isEmpty()) {
            failed += QStringLiteral("%1 (%2)").arg(quoted, isolatedText(problem));
            continue;
        }
        ++imported;
        // Only entries that were saved are named in the notice for their editor variables.
        if (!snippet.variables.isEmpty())
            withVariables += quoted;
    }
    // One reload after all the writes. The notice is appended afterwards, so the reload's count
    // text does not replace it.
    load();
    // Said where the eye already is, and read out, as a deletion is.
    QString notice = QStringLiteral("%1 of %2 snippets imported from %3.")
                         .arg(imported)
                         .arg(plan.snippets.size())
                         .arg(shown);
    if (!kept.isEmpty())
        notice += QStringLiteral(" Kept yours: %1.").arg(kept.join(QStringLiteral(", ")));
    if (!withVariables.isEmpty())
        notice += QStringLiteral(" The editor's variables are kept as written in %1.")
                      .arg(withVariables.join(QStringLiteral(", ")));
    ui->lblCount->setText(ui->lblCount->text() + QLatin1Char('\n') + notice);
    ui->lstSnippets->setAccessibleDescription(ui->lstSnippets->accessibleDescription() +
                                              QLatin1Char(' ') + notice);
    // Failures get a message box, after the notice is already in place.
    if (!failed.isEmpty())
        m_services.showMessage(
            this, RuntimeServices::MessageIcon::Warning, title,
            QStringLiteral("Not saved: %1").arg(failed.join(QStringLiteral("\r\n"))));
}

// Handles key presses for both the search field and the list; other events pass on to QDialog.
bool frmFinder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Typing stays in the field; moving is in the list.
        if (watched == ui->txtSearch) {
            QKeyEvent moved(QEvent::KeyPress, key->key(), Qt::NoModifier);
            QCoreApplication::sendEvent(ui->lstSnippets, &moved);
            return true;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts from either widget, and Shift makes it insert.
        choose(key->modifiers() & Qt::ShiftModifier ? Use::Insert : Use::Replace);
        return true;
    case Qt::Key_F2:
        renameSelected();
        return true;
    case Qt::Key_Delete:
        // In the field, Del deletes text while there is text after the cursor to delete.
        if (watched == ui->txtSearch &&
            (ui->txtSearch->hasSelectedText() ||
             ui->txtSearch->cursorPosition() < ui->txtSearch->text().size()))
            break;
        deleteSelected();
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vantrel
