/*
 * Model side of the problems list, the line-number setting and the start-up sweep: it builds the
 * rows the list should show, their summary and copied text, keeps the watched page's console
 * lines, and mirrors what jumping, copying and toggling line numbers do to its cursor, clipboard
 * and files. problemRows is the hub: the walker compares its result with the list, and goToProblem
 * and copyProblems take rows it made.
 */
#include "handlers.h"
#include "library.h"
#include "model.h"

#include "engines/chromium/pagewatch.h"

#include <QFile>

#include <algorithm>
#include <unistd.h>

// The problems list, the line-number gutter and its file, and the start-up
// sweep of what a write cut short left.

namespace walk {

namespace {

const QChar blockBreak = QChar::ParagraphSeparator;
const QString settingsFile = QStringLiteral("vantrel.conf");

/// A message on one row: its line breaks as blanks.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

bool Model::watchLogged(int n)
{
    // Only an open window's page logs, and what it logs stays after it closed.
    if (watchKind != WatchKind::Chromium || !watchOpen)
        return false;
    const int lines = PageLines(watchedPage).count();
    if (consoleLines.size() == vantrel::PageWatch::maxConsoleLines)
        consoleLines.removeFirst();
    consoleLines.append({n % lines + 1, 1, QStringLiteral("console.log: walk log %1").arg(n)});
    return true;
}

QList<Model::ProblemRow> Model::problemRows(const QList<Spot>& scriptMarks) const
{
    // The column counts from just after the last block break before start, 1-based: in "ab", a
    // break, then "cd", start 4 gives column 2; with no break before, it is start plus one.
    const auto placeOf = [this](int start, int* line, int* column) {
        *line = lineOf(doc, start) + 1;
        *column = start - int(QStringView(doc).first(start).lastIndexOf(blockBreak) + 1) + 1;
    };
    // The run check's marks come before the script marks where they start together.
    QList<ProblemRow> rows;
    for (const RunMark& mark : runMarks) {
        // A run mark's range runs from its start over its token's length.
        ProblemRow row{mark.error ? QStringLiteral("error") : QStringLiteral("warning"),
                       mark.watched ? QStringLiteral("watched window")
                                    : QStringLiteral("run check"),
                       0,
                       0,
                       mark.message,
                       mark.start,
                       mark.start + int(mark.token.size())};
        placeOf(row.start, &row.line, &row.column);
        rows.append(row);
    }
    for (const Spot& spot : scriptMarks) {
        ProblemRow row{QStringLiteral("error"),
                       QStringLiteral("script check"),
                       0,
                       0,
                       spot.text,
                       spot.start,
                       spot.end};
        placeOf(row.start, &row.line, &row.column);
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProblemRow& a, const ProblemRow& b) { return a.start < b.start; });
    for (const auto& [error, text] : unplaced)
        rows.append({error ? QStringLiteral("error") : QStringLiteral("warning"),
                     QStringLiteral("run check"), 0, 0, text});
    for (const ConsoleLine& line : consoleLines)
        rows.append({QStringLiteral("console"), QStringLiteral("watched window"), line.line,
                     line.column, line.message});
    // Every message is flattened to one row, CR LF counting as a single blank.
    for (ProblemRow& row : rows)
        row.message = oneLine(row.message);
    return rows;
}

QString Model::problemsSummary(const QList<ProblemRow>& rows)
{
    if (rows.isEmpty())
        return QStringLiteral("No problems: nothing is marked in the text.");
    // With any rows all three counts are written, zeros included: one error alone gives "1 error,
    // 0 warnings, 0 console lines."
    const auto count = [&](const char* kind, const char* one, const char* many) {
        const auto n = std::count_if(rows.cbegin(), rows.cend(), [kind](const ProblemRow& row) {
            return row.kind == QLatin1String(kind);
        });
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    return QStringLiteral("%1, %2, %3.")
        .arg(count("error", "error", "errors"), count("warning", "warning", "warnings"),
             count("console", "console line", "console lines"));
}

QString Model::copyLine(const ProblemRow& row)
{
    const QString kind = row.kind == QLatin1String("console") ? QStringLiteral("note") : row.kind;
    const QString place = row.line > 0
                              ? QStringLiteral("test.htm:%1:%2:").arg(row.line).arg(row.column)
                              : QStringLiteral("test.htm:");
    return QStringLiteral("%1 %2: %3\n").arg(place, kind, row.message);
}

void Model::goToProblem(const ProblemRow& row)
{
    const int length = int(doc.size());
    // Ranged rows set anchor and position to the range, each clipped to the text's length, so a
    // row whose text shrank still lands inside it.
    if (row.start >= 0) {
        anchor = std::min(row.start, length);
        position = std::min(row.end, length);
        return;
    }
    // A console line's place is the page's as it was loaded: the line it
    // names now, where the text still has one.
    const QList<QStringView> lines = QStringView(doc).split(blockBreak);
    // A line the text no longer has leaves the cursor where it was.
    if (row.line <= 0 || row.line > lines.size())
        return;
    int start = 0;
    // The start sums each earlier line's length plus one for its break; the column is clamped into
    // the line, so column 9 on a 4-long line lands at its end.
    for (int i = 0; i + 1 < row.line; ++i)
        start += int(lines[i].size()) + 1;
    anchor = position = start + std::clamp(row.column - 1, 0, int(lines[row.line - 1].size()));
}

void Model::copyProblems(const QList<ProblemRow>& rows)
{
    if (rows.isEmpty())
        return; // nothing chosen: the clipboard keeps what it had
    QString text;
    for (const ProblemRow& row : rows)
        text += copyLine(row);
    if (makeMistake(Mistake::ProblemsCopyNewline))
        text.chop(1);
    clipboard = text;
}

void Model::toggleLineNumbers()
{
    lineNumbers = !lineNumbers;
    // Our own file holds nothing else: a new one, its comment and the line.
    QByteArray bytes = "# Vantrel's own settings; config.txt holds the browser.\nline-numbers=" +
                       QByteArray(lineNumbers ? "on" : "off") + '\n';
    // On a write failure a notice is kept and the file and stored setting keep their old values,
    // while lineNumbers stays flipped.
    if (const QString failure = writeFailure(settingsFile, bytes.size()); !failure.isEmpty()) {
        notices.append({true, QStringLiteral("Line Numbers"),
                        QStringLiteral("Couldn't keep the choice in %1: %2")
                            .arg(path(settingsFile), failure)});
        return;
    }
    if (makeMistake(Mistake::SettingsByte))
        bytes[0] = char(bytes[0] ^ 1);
    files[settingsFile] = {Entry::File, bytes};
    storedLineNumbers = lineNumbers;
}

void Model::sweepLeftovers()
{
    // Nothing goes from a folder this process may not change.
    if (::access(QFile::encodeName(programFolder).constData(), W_OK) != 0)
        return;
    // Only leftovers still among the model's files are swept; the list is cleared once the loop
    // runs to its end.
    for (const QString& name : std::as_const(leftovers)) {
        if (!files.count(name))
            continue;
        if (makeMistake(Mistake::LeftoverKept))
            return;
        reached.insert(QStringLiteral("leftover of ours swept"));
        files.erase(name);
    }
    leftovers.clear();
}

} // namespace walk
