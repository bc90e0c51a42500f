/*
 * Models what Test and Watch and the moves to marks and lines should leave in the program, for the
 * walker to compare. testWatch fixes the watch kind at its first use, then either notes that there
 * is no engine, reports the failure, or starts a new load that clears the last load's marks, told
 * count and console lines and counts loads and windows. watchFindings and watchClosed then rebuild
 * runMarks from the first watchTold entries of watchFinds, going round them again as often as
 * needed. Where makeMistake returns true, the model leaves the normal path at that point. goToMark
 * and goToLine set anchor and position, with doc's lines split at blockBreak.
 */
#include "model.h"

#include "engines/chromium/pagewatch.h"
#include "library.h"
#include "tables.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

// Test and Watch's window, and the ways to places in the text: F8 and Ctrl+G.

namespace walk {

namespace {

const QChar blockBreak = QChar::ParagraphSeparator;

} // namespace

void Model::testWatch(WatchKind made)
{
    // Where the test page cannot be written, nothing else changes.
    if (!writeTestPage())
        return;
    // Made at the first use, and kept: nothing made is asked for again.
    if (watchKind == WatchKind::NotMade) {
        // Counted as the fake's made is: only kinds for which makePageWatch builds a
        // FakePageWatch.
        watchKind = made;
        if (made == WatchKind::Chromium || made == WatchKind::Failing)
            ++watchesMade;
    }
    // A kind still NotMade means the program is asked again at the next Test and Watch.
    if (watchKind == WatchKind::NotMade || watchKind == WatchKind::NoEngine) {
        notices.append({true, QStringLiteral("Test and Watch"),
                        QStringLiteral("Test and Watch shows the page in a window of Chromium, "
                                       "which is not installed here. Test shows it in your "
                                       "browser.")});
        return;
    }
    // A new load: a run still going ends, and the last load's marks go.
    if (pendingRun && !makeMistake(Mistake::RunEndedKept))
        ++runsEnded;
    pendingRun.reset();
    // The marks stay only where the WatchMarkKept mistake is taken while watching with marks;
    // otherwise they and their counts go.
    if (!(watchMarking && !runMarks.isEmpty() && makeMistake(Mistake::WatchMarkKept))) {
        if (watchMarking && !runMarks.isEmpty())
            reached.insert(QStringLiteral("watched marks gone at a reload"));
        runMarks.clear();
        runErrors = runWarnings = 0;
    }
    watchTold = 0;
    unplaced.clear();
    // A failing window counts neither a load nor an opened window and leaves watchOpen as it was,
    // as the fake does.
    if (watchKind == WatchKind::Failing) {
        // No page was loaded: nothing is told, but why the window never opened.
        watchFinds.clear();
        watchMarking = false;
        unplaced.append({true, QStringLiteral("The page did not run to its end: ") +
                                   QString::fromUtf16(tables::watchFailure)});
        notices.append({true, QStringLiteral("Test and Watch"),
                        QStringLiteral("Test and Watch could not go on: %1.")
                            .arg(QString::fromUtf16(tables::watchFailure))});
        return;
    }
    watchFinds = pageFindings(true);
    watchedPage = out(doc) + QString::fromLatin1(library::testPageTrailer());
    if (!(consoleLines.isEmpty() || makeMistake(Mistake::ConsoleLinesKept))) {
        reached.insert(QStringLiteral("console lines gone at a reload"));
        consoleLines.clear();
    }
    ++watchLoads;
    // Counted as opened only when no window is open, matching the fake's m_watching.
    if (!watchOpen || makeMistake(Mistake::WatchWindowAgain))
        ++windowsOpened;
    else
        reached.insert(QStringLiteral("watched window reloaded"));
    watchOpen = watchMarking = true;
}

int Model::watchFindings(int count)
{
    if (watchFinds.isEmpty())
        return 0;
    const int before = watchTold;
    // Capped, so the return can fall short of count: with a cap of 5, watchTold 4 and count 3 give
    // 5 and a return of 1.
    watchTold = std::min(watchTold + count, vantrel::PageWatch::maxFindings);
    if (!watchMarking)
        return watchTold - before;
    // Every finding of the load so far is placed again, a burst at a time.
    QList<RunMark> told;
    // The finds are told round again: with 2 finds and watchTold 5, they are finds 0, 1, 0, 1, 0.
    for (int i = 0; i < watchTold; ++i)
        told.append(watchFinds[i % watchFinds.size()]);
    runMarks = placed(told);
    unplaced.clear();
    // Every told mark that is not an error is a warning.
    runErrors = int(
        std::count_if(told.cbegin(), told.cend(), [](const RunMark& mark) { return mark.error; }));
    runWarnings = int(told.size()) - runErrors;
    return watchTold - before;
}

void Model::watchClosed()
{
    watchOpen = false;
    // A second close, or one after a failing load, changes nothing more.
    if (!watchMarking)
        return;
    // Its findings are placed a last time, and stay.
    watchMarking = false;
    if (!runMarks.isEmpty())
        reached.insert(QStringLiteral("watched marks kept after the window closed"));
    QList<RunMark> told;
    for (int i = 0; i < watchTold; ++i)
        told.append(watchFinds[i % watchFinds.size()]);
    runMarks = placed(told);
    unplaced.clear();
}

void Model::goToMark(bool forward, const QList<Spot>& scriptMarks)
{
    // The run check's marks come before the script marks where they start together.
    QList<Spot> marks;
    for (const RunMark& mark : std::as_const(runMarks))
        marks.append({mark.start, mark.start + int(mark.token.size()), mark.text});
    marks += scriptMarks;
    // The stable sort keeps run marks ahead of script marks that start at the same place.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Spot& a, const Spot& b) { return a.start < b.start; });
    if (marks.isEmpty()) {
        markTold = QStringLiteral("No marks in the text");
        return;
    }
    const int at = selectionStart();
    const Spot* next = nullptr;
    if (forward) {
        const auto it = std::find_if(marks.cbegin(), marks.cend(),
                                     [at](const Spot& mark) { return mark.start > at; });
        // Going forward past the last mark wraps to the first, and going back before the first
        // wraps to the last.
        next = it != marks.cend() ? &*it : &marks.first();
    } else {
        const auto it = std::find_if(marks.crbegin(), marks.crend(),
                                     [at](const Spot& mark) { return mark.start < at; });
        next = it != marks.crend() ? &*it : &marks.last();
    }
    if (next == &marks.first() && forward && marks.first().start <= at)
        reached.insert(QStringLiteral("F8 wrapped to the first mark"));
    anchor = next->start + (makeMistake(Mistake::MarkJump) ? 1 : 0);
    position = next->end;
    // lastIndexOf gives -1 on the first line, so lineStart is 0 there; with a break at 9 and a
    // mark at 12, lineStart is 10 and the column is 3.
    const int lineStart = int(QStringView(doc).first(next->start).lastIndexOf(blockBreak)) + 1;
    markTold = QStringLiteral("Line %1, column %2: %3")
                   .arg(lineOf(doc, next->start) + 1)
                   .arg(next->start - lineStart + 1)
                   .arg(next->text);
}

void Model::goToLine(const std::optional<QString>& typed)
{
    const int lineStart = int(QStringView(doc).first(position).lastIndexOf(blockBreak)) + 1;
    prompts.append({true, QStringLiteral("Go to Line"),
                    QStringLiteral("Line, or LINE:COLUMN (the cursor is at %1:%2):")
                        .arg(lineOf(doc, position) + 1)
                        .arg(position - lineStart + 1)});
    // Without typed text only the prompt is shown, as when the user cancels.
    if (!typed)
        return;
    int to = 0;
    if (const QString problem = linePlace(*typed, &to); !problem.isEmpty()) {
        notices.append({true, QStringLiteral("Go to Line"), problem});
        return;
    }
    anchor = position = to + (makeMistake(Mistake::GoToLineColumn) ? 1 : 0);
}

QString Model::linePlace(const QString& typed, int* at) const
{
    // Takes "12" or "12:5", with spaces allowed around each part.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d+)\\s*(?::\\s*(\\d+)\\s*)?$"));
    const QRegularExpressionMatch match = form.match(typed);
    bool lineFits = false;
    bool columnFits = true;
    // Digits too many for a qint64 leave lineFits false; values above the int range are refused
    // too.
    const qint64 line = match.hasMatch() ? match.captured(1).toLongLong(&lineFits) : 0;
    const bool hasColumn = match.hasMatch() && match.hasCaptured(2);
    const qint64 column = hasColumn ? match.captured(2).toLongLong(&columnFits) : 0;
    const qint64 most = std::numeric_limits<int>::max();
    if (!match.hasMatch() || !lineFits || !columnFits || line > most || column > most)
        return QStringLiteral("Type a line number, or a line and a column as LINE:COLUMN (for "
                              "example 12 or 12:5).");
    if (line == 0 || (hasColumn && column == 0))
        return QStringLiteral("Lines and columns are counted from 1.");
    const QList<QStringView> lines = QStringView(doc).split(blockBreak);
    if (line > lines.size())
        return lines.size() == 1
                   ? QStringLiteral("The text has 1 line: there is no line %1.").arg(line)
                   : QStringLiteral("The text has %1 lines: there is no line %2.")
                         .arg(lines.size())
                         .arg(line);
    const qsizetype length = lines[line - 1].size();
    // The column may be one past the line's last character: a line "abc" has columns 1 to 4.
    if (column > length + 1)
        return QStringLiteral("Line %1 has %2 characters: there is no column %3.")
            .arg(line)
            .arg(length)
            .arg(column);
    int start = 0;
    for (qsizetype i = 0; i + 1 < line; ++i)
        start += int(lines[i].size()) + 1;
    *at = start + int(std::max<qint64>(column, 1)) - 1;
    return {};
}

} // namespace walk
