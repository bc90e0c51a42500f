#pragma once

#include "engines/chromium/pagerunner.h"
#include "engines/chromium/pagewatch.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTextCursor>
#include <QTimer>

#include <vector>

class QPlainTextEdit;

namespace vantrel {

/// @brief After each Test, runs the page once more in a headless engine and
/// marks each runtime error and warning on its line of the editor.
///
/// Like the syntax marks, these are the editor's extra selections and never
/// enter the document. They follow edits, and a mark goes when an edit
/// changes its line's text; a line that only moves, as lines are deleted or
/// added around it, keeps its mark. Errors are underlined with dashes, warnings with dots, each in
/// its own colour (the syntax mark is a red wave). Hovering a mark shows the engine's message and
/// where; hovering elsewhere lists the findings that have no line in the text. The accessible
/// description names the count and the first error. Findings are marked
/// while the page runs, a burst at a time, and the result then replaces them.
class RunMarks : public QObject
{
    Q_OBJECT
public:
    /// Findings that come within this of the first are marked together.
    static constexpr int burstMs = 50;

    struct Mark
    {
        QTextCursor cursor; ///< selects the marked text, and follows edits
        QString text; ///< "TypeError: ... (line 14, column 9), in the click handler of line 12"
        bool error = true;
        QString lineText; ///< its line's text when marked: an edit that changes it drops the mark
        int column = 0;   ///< where the mark starts in that line
        int length = 0;
        QString message; ///< the text without the line and column, which the mark's place gives
        bool watched = false; ///< from the watched window, not the unseen run
    };

    /// @param runner runs the pages, and becomes this one's child; where its
    /// program is empty (no engine, or the user turned the run check off)
    /// nothing runs and nothing is marked
    RunMarks(QPlainTextEdit* editor, PageRunner* runner);

    /// @brief Runs the page at path that Test has just written from the
    /// editor's text, ending a run still going.
    void runPage(const QString& path);
    /// @brief Shows the page at path that Test and Watch has just written in
    /// the watched window, or loads it again there, and marks what goes wrong
    /// in it as it happens, until the window closes.
    void watchPage(const QString& path);
    /// @param watch the watched window, which becomes this one's child
    void setWatch(PageWatch* watch);
    PageWatch* watch() const { return m_watch; }

    /// @brief Whether a watch that ended for why ended as watches do: the
    /// window closed, or the page went elsewhere (a finding says so).
    static bool endedAsUsual(const QString& why);

    const QList<Mark>& marks() const { return m_marks; }
    /// @brief The findings without a line in the text, as the summary lists them.
    const QStringList& unplaced() const { return m_unplaced; }
    /// @brief For each of those, whether it is an error rather than a warning.
    const QList<bool>& unplacedErrors() const { return m_unplacedErrors; }
    /// @brief The watched page's console.log, info and debug lines, newest last.
    QList<PageFinding> consoleLines() const;
    PageRunner* runner() const { return m_runner; }

signals:
    /// The marks of a finished run are shown.
    void shown();
    /// The watched page's console lines changed: one more, or a new load.
    void consoleChanged();
    /// The findings without a line in the text may have changed, which no
    /// mark shows: a run or a burst was placed.
    void unplacedChanged();
    /// The watch ended, for the reason given.
    void watchEnded(const QString& why);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Change
    {
        int position;
        int removed;
        int added;
    };

    void changed(int position, int removed, int added);
    /// The page Test wrote, with its line breaks as the editor has them.
    static QString pageText(const QString& path);
    void apply(const PageRunResult& result);
    /// Marks findings, of a run that goes on unless final.
    void place(const std::vector<PageFinding>& findings, const QString& notRun, bool final);
    void show();

    QPlainTextEdit* m_editor;
    PageRunner* m_runner;
    PageWatch* m_watch = nullptr;
    quint64 m_watching = 0;   ///< the generation of the watched window's latest load; 0 with none
    bool m_tracking = false;  ///< a run is coming or going: edits are noted
    quint64 m_generation = 0; ///< of the latest Test's run
    quint64 m_running = 0;    ///< of the run the runner has
    QString m_text;           ///< the page's text as the run saw it
    QList<int> m_lineStarts;  ///< where each of its lines starts; empty until found
    QList<Change> m_changes;  ///< edits made since, to place its findings
    QList<Mark> m_marks;
    QList<Mark> m_dropped; ///< dropped by an edit, kept until the document is done with it
    QStringList m_unplaced;
    QList<bool> m_unplacedErrors;
    std::vector<PageFinding> m_streamed; ///< the run's findings so far
    QTimer m_burst;
    int m_errors = 0;
    int m_warnings = 0;
};

} // namespace vantrel
