#include "ui/editor/runmarks.h"

#include "core/snippets/testpage.h"
#include "ui/editor/editormarks.h"

#include <QFile>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace vantrel {

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

QString countText(int count, const char* what)
{
    return QStringLiteral("%1 %2%3")
        .arg(count)
        .arg(QLatin1String(what))
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

/// Whether mark selects what it did, where it did, in a line that reads as
/// it did: a line that an edit only moved keeps its mark.
bool markIntact(const RunMarks::Mark& mark)
{
    if (!mark.cursor.hasSelection())
        return false;
    const int start = mark.cursor.selectionStart();
    const QTextBlock block = mark.cursor.document()->findBlock(start);
    return start - block.position() == mark.column &&
           mark.cursor.selectionEnd() - start == mark.length && block.text() == mark.lineText;
}

} // namespace

RunMarks::RunMarks(QPlainTextEdit* editor, PageRunner* runner)
    : QObject(editor), m_editor(editor), m_runner(runner)
{
    runner->setParent(this);
    connect(m_runner, &PageRunner::finished, this, &RunMarks::apply);
    // Findings are marked as they come, a burst at a time: a page that
    // throws all the time costs the editor one update now and then.
    m_burst.setSingleShot(true);
    m_burst.setInterval(burstMs);
    connect(m_runner, &PageRunner::found, this, [this](const PageFinding& finding) {
        if (m_running != m_generation)
            return;
        m_streamed.push_back(finding);
        if (!m_burst.isActive())
            m_burst.start();
    });
    connect(&m_burst, &QTimer::timeout, this, [this] {
        if (m_running == m_generation || (m_watching != 0 && m_watching == m_generation))
            place(m_streamed, {}, false);
    });
    connect(editor->document(), &QTextDocument::contentsChange, this, &RunMarks::changed);
    editor->viewport()->installEventFilter(this);
}

void RunMarks::runPage(const QString& path)
{
    if (m_runner->program().isEmpty())
        return;
    // Edits from now on are placed against the page Test has written.
    m_changes.clear();
    m_tracking = true;
    // The rest, reading the page back included, once Test is done: Test
    // waits for nothing.
    QTimer::singleShot(0, this, [this, path, generation = ++m_generation] {
        if (generation != m_generation)
            return;
        m_text = pageText(path);
        m_lineStarts.clear();
        m_running = generation;
        m_streamed.clear();
        m_burst.stop();
        m_runner->run(path, m_text);
    });
}

QString RunMarks::pageText(const QString& path)
{
    QFile page(path);
    QString text = page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    // Its line breaks are the editor's, written as CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void RunMarks::setWatch(PageWatch* watch)
{
    m_watch = watch;
    watch->setParent(this);
    connect(watch, &PageWatch::found, this, [this](const PageFinding& finding) {
        if (m_watching == 0 || m_watching != m_generation)
            return;
        m_streamed.push_back(finding);
        if (!m_burst.isActive())
            m_burst.start();
    });
    connect(watch, &PageWatch::consoleLine, this, &RunMarks::consoleChanged);
    connect(watch, &PageWatch::loaded, this, &RunMarks::consoleChanged);
    connect(watch, &PageWatch::ended, this, [this](const QString& why) {
        if (m_watching == m_generation) {
            m_burst.stop();
            // Its last marks stay; a window that never opened says why.
            place(m_streamed, endedAsUsual(why) ? QString() : why, true);
        }
        m_watching = 0; // nothing more of it is marked
        emit watchEnded(why);
    });
}

bool RunMarks::endedAsUsual(const QString& why)
{
    return why == QLatin1String("the window was closed") ||
           why == QLatin1String("the watch was ended") ||
           why == QLatin1String("the page went elsewhere");
}

void RunMarks::watchPage(const QString& path)
{
    if (!m_watch || m_watch->program().isEmpty())
        return;
    // A new load: the last one's marks go, and edits from now on are placed
    // against this page.
    m_runner->cancel();
    m_burst.stop();
    m_streamed.clear();
    m_changes.clear();
    m_tracking = true;
    m_text = pageText(path);
    m_lineStarts.clear();
    m_watching = ++m_generation;
    place({}, {}, false);
    m_watch->watch(path, m_text);
}

QList<PageFinding> RunMarks::consoleLines() const
{
    return m_watch ? m_watch->consoleFindings() : QList<PageFinding>();
}

void RunMarks::changed(int position, int removed, int added)
{
    if (m_tracking)
        m_changes.append({position, removed, added});
    if (m_marks.isEmpty())
        return;
    // An edited line's mark no longer says anything true. Only the lines the
    // edit reached can have changed; of those, one whose text went whole (a
    // line deleted above it, with its break) only moved.
    QTextDocument* document = m_editor->document();
    const int first = document->findBlock(position).blockNumber();
    const int last = document->findBlock(position + added).blockNumber();
    const auto dropped =
        std::stable_partition(m_marks.begin(), m_marks.end(), [&](const Mark& mark) {
            const int line = mark.cursor.block().blockNumber();
            return line < first || line > last ? mark.cursor.hasSelection() : markIntact(mark);
        });
    if (dropped == m_marks.end())
        return;
    // A document that is being cleared tells of it while it still holds its
    // cursors: one freed now would be written to after. The dropped marks'
    // cursors are let go once the change is over.
    const bool waiting = !m_dropped.isEmpty();
    for (auto it = dropped; it != m_marks.end(); ++it)
        m_dropped.append(std::move(*it));
    m_marks.erase(dropped, m_marks.end());
    if (!waiting)
        QTimer::singleShot(0, this, [this] { m_dropped.clear(); });
    show();
}

void RunMarks::apply(const PageRunResult& result)
{
    // The end of a run that a later Test replaces says nothing of its text.
    if (m_running != m_generation)
        return;
    m_burst.stop();
    m_streamed.clear();
    place(result.findings, result.notRun, true);
}

void RunMarks::place(const std::vector<PageFinding>& findings, const QString& notRun, bool final)
{
    m_marks.clear();
    m_unplaced.clear();
    m_unplacedErrors.clear();
    m_errors = int(std::count_if(findings.cbegin(), findings.cend(),
                                 [](const PageFinding& finding) { return finding.isError(); }));
    m_warnings = int(findings.size()) - m_errors;
    // Where each line of the text the run saw begins: found once a page,
    // not at every burst of a page that throws all the time.
    if (m_lineStarts.isEmpty()) {
        m_lineStarts = {0};
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            if (m_text[i] == u'\n')
                m_lineStarts.append(int(i + 1));
        }
    }
    const QList<int>& lineStarts = m_lineStarts;
    // The page is the editor's text with Test's trailer after it, on the
    // text's last line.
    const QString trailer = QString(testPageReminder) + QString(testPageAttribution) + u'\n';
    const qsizetype editorLength =
        m_text.endsWith(trailer) ? m_text.size() - trailer.size() : m_text.size();
    QTextDocument* document = m_editor->document();
    for (const PageFinding& finding : findings) {
        if (finding.line <= 0 || finding.line > lineStarts.size()) {
            m_unplaced += findingText(finding);
            m_unplacedErrors += finding.isError();
            continue;
        }
        int start = lineStarts[finding.line - 1];
        const int end =
            finding.line < lineStarts.size() ? lineStarts[finding.line] - 1 : int(m_text.size());
        const QString lineText = m_text.mid(
            start, std::max<qsizetype>(0, std::min<qsizetype>(end, editorLength) - start));
        // Edits up to the line's start move it; one over its start ends it.
        // Of the rest, its text as it now reads tells whether any reached it.
        bool edited = false;
        for (const Change& change : std::as_const(m_changes)) {
            if (change.position + change.removed <= start) {
                start += change.added - change.removed;
            } else if (change.position < start) {
                edited = true;
                break;
            }
        }
        const QTextBlock block = document->findBlock(start);
        if (edited || block.position() != start || block.text() != lineText)
            continue;
        const int lineLength =
            int(std::max<qsizetype>(end - lineStarts[finding.line - 1], lineText.size()));
        const int column = std::clamp(finding.column - 1, 0, lineLength);
        const int at = start + column;
        int length = finding.length;
        if (length <= 0) {
            while (column + length < lineText.size() && isWordCharacter(lineText[column + length]))
                ++length;
        }
        length = std::max(1, std::min(length, lineLength - column));
        QTextCursor cursor(document);
        cursor.setPosition(std::min(at, document->characterCount() - 1));
        cursor.setPosition(std::min(at + length, document->characterCount() - 1),
                           QTextCursor::KeepAnchor);
        const int markStart = cursor.selectionStart();
        m_marks.append({cursor, findingText(finding), finding.isError(), lineText,
                        markStart - block.position(), cursor.selectionEnd() - markStart,
                        findingMessage(finding), m_watching != 0 && m_watching == m_generation});
    }
    if (!notRun.isEmpty() && notRun != QLatin1String("no Chromium found")) {
        m_unplaced += QStringLiteral("The page did not run to its end: ") + notRun;
        m_unplacedErrors += true;
    }
    show();
    if (!final)
        return; // the edits go on being noted for the rest of the run
    m_changes.clear();
    m_tracking = false;
    emit shown();
}

void RunMarks::show()
{
    QList<QTextEdit::ExtraSelection> selections;
    for (const Mark& mark : std::as_const(m_marks)) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = mark.cursor;
        selection.format.setUnderlineStyle(mark.error ? QTextCharFormat::DashUnderline
                                                      : QTextCharFormat::DotLine);
        selection.format.setUnderlineColor(
            markColour(m_editor, mark.error ? MarkColour::RunError : MarkColour::RunWarning));
        selection.format.setToolTip(mark.text);
        setMarkFacts(selection.format,
                     {mark.error,
                      mark.watched ? QStringLiteral("watched window") : QStringLiteral("run check"),
                      mark.message});
        selections.append(selection);
    }
    QString description;
    if (m_errors + m_warnings > 0) {
        description = QStringLiteral("Run check: %1, %2")
                          .arg(countText(m_errors, "error"), countText(m_warnings, "warning"));
        const auto first = std::find_if(m_marks.cbegin(), m_marks.cend(),
                                        [](const Mark& mark) { return mark.error; });
        if (first != m_marks.cend())
            description += QStringLiteral("; first: ") + first->text;
        else if (!m_marks.isEmpty())
            description += QStringLiteral("; first: ") + m_marks.first().text;
        else if (!m_unplaced.isEmpty())
            description += QStringLiteral("; first: ") + m_unplaced.first();
    }
    setEditorMarks(m_editor, QStringLiteral("run"), selections, description);
    emit unplacedChanged();
}

bool RunMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || (m_marks.isEmpty() && m_unplaced.isEmpty()))
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    QStringList lines;
    for (const Mark& mark : std::as_const(m_marks)) {
        if (markContains(m_editor, mark.cursor, help->pos()))
            lines += mark.text;
    }
    // Elsewhere: what has no line of its own.
    if (lines.isEmpty() && !m_unplaced.isEmpty()) {
        lines += QStringLiteral("Run check, not on a line of the text:");
        lines += m_unplaced;
    }
    if (lines.isEmpty())
        return QObject::eventFilter(watched, event);
    // The engine's messages quote the page, so they are escaped.
    QToolTip::showText(help->globalPos(),
                       QStringLiteral("<p style=\"white-space:pre\">") +
                           lines.join(u'\n').toHtmlEscaped() + QStringLiteral("</p>"),
                       m_editor->viewport());
    return true;
}

} // namespace vantrel
