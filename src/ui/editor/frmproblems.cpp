/*
 * Builds a dialog that lists every editor mark, the run's findings that have no line and the
 * watched page's console lines, and keeps that list current. The constructor connects mark
 * changes, document edits and the run marks' signals to refreshSoon, which starts a 150 ms
 * single-shot timer only while the dialog is visible; both that timer and showEvent call refresh.
 * refresh rebuilds m_problems in a fixed order (placed marks by start, then unplaced findings,
 * then console lines) and makes the tree's rows from it in the same order, so a row number indexes
 * m_problems directly in goToCurrent and selectedText. Enter, item activation and the Copy
 * shortcut act on those rows.
 */
#include "ui/editor/frmproblems.h"

#include "ui/editor/editormarks.h"
#include "ui/editor/runmarks.h"
#include "ui_frmproblems.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBlock>

#include <algorithm>

namespace vantrel {

namespace {

/// Often enough to follow typing, seldom enough to cost it nothing.
constexpr int refreshMs = 150;

// CR LF is replaced first so that it becomes one blank, not two; then any lone LF or CR. For
// example, "a\r\nb" gives "a b".
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString placeText(const frmProblems::Problem& problem)
{
    return problem.line > 0 ? QStringLiteral("%1:%2").arg(problem.line).arg(problem.column)
                            : QString();
}

} // namespace

frmProblems::frmProblems(QPlainTextEdit* editor, RunMarks* runMarks, const QString& pageName,
                         QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmProblems>()), m_editor(editor),
      m_runMarks(runMarks), m_pageName(pageName)
{
    ui->setupUi(this);
    // The short columns as wide as their longest words, so the message has the rest.
    QHeaderView* header = ui->lstProblems->header();
    header->setStretchLastSection(true);
    const QFontMetrics metrics(ui->lstProblems->font());
    // Each of the first three columns gets two widths of 'M' beyond its widest word.
    const int margin = metrics.horizontalAdvance(QLatin1Char('M')) * 2;
    // The widest word that each of the kind, source and place columns can hold; each column takes
    // the wider of that word and its header text, and the message column stretches over the rest.
    const char* const longest[] = {"warning", "watched window", "Line:Column"};
    for (int column = 0; column < 3; ++column)
        header->resizeSection(
            column,
            std::max(metrics.horizontalAdvance(QLatin1String(longest[column])),
                     metrics.horizontalAdvance(ui->lstProblems->headerItem()->text(column))) +
                margin);
    // Lets Enter reach goToCurrent; see eventFilter.
    ui->lstProblems->installEventFilter(this);
    connect(ui->lstProblems, &QTreeWidget::itemActivated, this, &frmProblems::goToCurrent);
    auto* copy = new QShortcut(QKeySequence::Copy, ui->lstProblems);
    // Ctrl+C copies rows only while the list has the focus, not while some other widget of the
    // dialog has it.
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &frmProblems::copySelected);

    // Single-shot, and refreshSoon never restarts a running timer, so a burst of changes is folded
    // into one refresh 150 ms after its first change.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(refreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &frmProblems::refresh);
    connect(EditorMarksSignal::of(editor), &EditorMarksSignal::changed, this,
            &frmProblems::refreshSoon);
    // A line that moves changes its row's number.
    connect(editor->document(), &QTextDocument::contentsChanged, this, &frmProblems::refreshSoon);
    // With no run marks, the list holds the editor's marks only, and refresh skips the unplaced
    // findings and console lines.
    if (runMarks) {
        connect(runMarks, &RunMarks::consoleChanged, this, &frmProblems::refreshSoon);
        connect(runMarks, &RunMarks::unplacedChanged, this, &frmProblems::refreshSoon);
    }
}

frmProblems::~frmProblems() = default;

void frmProblems::refreshSoon()
{
    // A hidden dialog is not refreshed, because showEvent refreshes it when it is shown. Since an
    // active timer is left running, a steady stream of edits still refreshes the list every 150 ms
    // rather than waiting for a pause.
    if (isVisible() && !m_refresh.isActive())
        m_refresh.start();
}

void frmProblems::showEvent(QShowEvent* event)
{
    refresh();
    QDialog::showEvent(event);
}

void frmProblems::refresh()
{
    // Stops a pending timer so that a direct call is not followed by a second, redundant refresh.
    m_refresh.stop();
    QList<Problem> marks;
    QTextDocument* document = m_editor->document();
    for (const QTextEdit::ExtraSelection& mark : editorMarks(m_editor)) {
        // A mark that selects nothing has no text to go to, and it is neither listed nor counted.
        if (!mark.cursor.hasSelection())
            continue;
        const MarkFacts facts = markFacts(mark.format);
        const int start = mark.cursor.selectionStart();
        const QTextBlock block = document->findBlock(start);
        marks.append({facts.error ? QStringLiteral("error") : QStringLiteral("warning"),
                      facts.source, block.blockNumber() + 1, start - block.position() + 1,
                      facts.message, start, mark.cursor.selectionEnd()});
    }
    // Only the marks are sorted; the stable sort keeps marks that share a start in the order
    // editorMarks gave them.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Problem& a, const Problem& b) { return a.start < b.start; });
    m_problems = marks;
    if (m_runMarks) {
        const QStringList& unplaced = m_runMarks->unplaced();
        const QList<bool>& errors = m_runMarks->unplacedErrors();
        for (qsizetype i = 0; i < unplaced.size(); ++i) {
            // Where the errors list is shorter than the unplaced list, each missing entry is
            // counted as an error.
            const bool error = i >= errors.size() || errors[i];
            m_problems.append({error ? QStringLiteral("error") : QStringLiteral("warning"),
                               QStringLiteral("run check"), 0, 0, unplaced[i]});
        }
        // A negative line or column becomes 0. The start stays -1, so goToCurrent goes by line and
        // column for these rows.
        for (const PageFinding& line : m_runMarks->consoleLines())
            m_problems.append({QStringLiteral("console"), QStringLiteral("watched window"),
                               std::max(0, line.line), std::max(0, line.column),
                               findingMessage(line)});
    }

    const int errors = int(std::count_if(m_problems.cbegin(), m_problems.cend(),
                                         [](const Problem& p) { return p.kind == u"error"; }));
    const int warnings = int(std::count_if(m_problems.cbegin(), m_problems.cend(),
                                           [](const Problem& p) { return p.kind == u"warning"; }));
    // Every row that is neither an error nor a warning is a console row.
    const int console = int(m_problems.size()) - errors - warnings;
    // Uses the singular only for one: "1 error", "0 errors".
    const auto count = [](int n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    ui->lblProblems->setText(m_problems.isEmpty()
                                 ? QStringLiteral("No problems: nothing is marked in the text.")
                                 : QStringLiteral("%1, %2, %3.")
                                       .arg(count(errors, "error", "errors"),
                                            count(warnings, "warning", "warnings"),
                                            count(console, "console line", "console lines")));

    // The row in hand stays in hand, where it is still there.
    QTreeWidget* list = ui->lstProblems;
    // Only the row number is kept, not the problem itself: row 7 in a list that now has 5 rows
    // selects row 4.
    const int current = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
    // The rebuild sends none of the list's signals, and turning updates off lets the list repaint
    // once, at the end.
    const QSignalBlocker quiet(list);
    list->setUpdatesEnabled(false);
    list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_problems.size());
    for (const Problem& problem : std::as_const(m_problems)) {
        const QString message = oneLine(problem.message);
        auto* item =
            new QTreeWidgetItem({problem.kind, problem.source, placeText(problem), message});
        // Read whole by a screen reader, as one sentence.
        const QString place =
            problem.line > 0
                ? QStringLiteral(", line %1, column %2").arg(problem.line).arg(problem.column)
                : QStringLiteral(", no line");
        item->setData(
            0, Qt::AccessibleTextRole,
            QStringLiteral("%1, %2%3: %4").arg(problem.kind, problem.source, place, message));
        items.append(item);
    }
    list->addTopLevelItems(items);
    if (current >= 0 && !items.isEmpty())
        list->setCurrentItem(items[std::min<qsizetype>(current, items.size() - 1)]);
    list->setUpdatesEnabled(true);
}

void frmProblems::goToCurrent()
{
    const int row = ui->lstProblems->currentIndex().row();
    if (row < 0 || row >= m_problems.size())
        return;
    const Problem& problem = m_problems[row];
    QTextDocument* document = m_editor->document();
    QTextCursor cursor(document);
    // A mark's range is selected again, with both ends clamped to characterCount() - 1, the last
    // cursor position, because the text may have been edited in the up to 150 ms since the last
    // refresh.
    if (problem.start >= 0) {
        cursor.setPosition(std::min(problem.start, document->characterCount() - 1));
        cursor.setPosition(std::min(problem.end, document->characterCount() - 1),
                           QTextCursor::KeepAnchor);
    } else if (problem.line > 0 && problem.line <= document->blockCount()) {
        const QTextBlock block = document->findBlockByNumber(problem.line - 1);
        cursor.setPosition(block.position() +
                           std::clamp(problem.column - 1, 0, block.length() - 1));
    } else {
        return; // no place in the text
    }
    // The dialog is a separate window, so the editor's window is raised and focused to let typing
    // go on at the place.
    m_editor->setTextCursor(cursor);
    m_editor->centerCursor();
    m_editor->window()->activateWindow();
    m_editor->setFocus(Qt::OtherFocusReason);
}

// Console rows are written as "note". A row with no line gives only "page:", for example
// "test.htm: warning: message"; a placed row gives "test.htm:12:5: error: message".
QString frmProblems::copyLine(const Problem& problem, const QString& pageName)
{
    const QString kind = problem.kind == u"console" ? QStringLiteral("note") : problem.kind;
    const QString place =
        problem.line > 0
            ? QStringLiteral("%1:%2:%3:").arg(pageName).arg(problem.line).arg(problem.column)
            : pageName + QLatin1Char(':');
    return QStringLiteral("%1 %2: %3").arg(place, kind, oneLine(problem.message));
}

QString frmProblems::selectedText() const
{
    QList<int> rows;
    for (const QModelIndex& index : ui->lstProblems->selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows() comes in the order the rows were chosen; sorting makes the copied lines
    // follow the list.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : std::as_const(rows)) {
        if (row < m_problems.size())
            lines += copyLine(m_problems[row], m_pageName);
    }
    // Each line, the last one included, ends with LF; with no rows chosen, the result is empty.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void frmProblems::copySelected()
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

bool frmProblems::eventFilter(QObject* watched, QEvent* event)
{
    // Enter goes there even where the style activates items by a single click.
    if (watched == ui->lstProblems && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            goToCurrent();
            // Consumes the key so that the tree does not handle Enter as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vantrel
