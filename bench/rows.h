#pragma once

#include "measure.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

/// The benchmark's rows, each group in a file of its own.
namespace bench {

struct Options
{
    QString jsonPath; ///< empty: the table is only printed
    QStringList only; ///< empty: everything
    int startupRuns = 30;
    int runs = 7;        ///< of each in-process measurement
    qsizetype scale = 1; ///< every data size is divided by it
    QString self;        ///< this program, which child runs start again
    QString display;     ///< the X display with a window manager; empty: none here

    bool wants(const char* group) const
    {
        return only.isEmpty() || only.contains(QLatin1String(group));
    }
};

/// Keeps the compiler from dropping work whose result nothing else reads.
extern volatile qsizetype sink;

void progress(const QString& text);

/// @brief A program folder with the probe (or any program) and copies of the
/// shipped data beside it; returns the shipped data's size, or -1 on failure.
qint64 makeProgramFolder(const QString& folder, const QString& program);

void libraryRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
void editorRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// A snippet of one long line, as minified code is.
void oneLineRow(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// The script check: last key to the mark, and vantrel --check with the scripts.
void scriptRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// Typing with the script check on, on the real X server of options.display.
void scriptTypingRow(const Options& options, const QString& workDir,
                     std::vector<measure::Row>& rows);
/// The run check: Test with it on, Test to its marks and to the first mark,
/// the engine warm and cold, vantrel --check --run, and the engine's memory and CPU.
void runCheckRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// Typing with a run of the page going, on the real X server of options.display.
void runTypingRow(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// Test and Watch on the real X server of options.display: a new load of the
/// watched window to its marks, and typing while the watched page throws.
void watchRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// @brief One run of shipped slot 1's page, printing the engine's processor
/// time and memory as "name=value" lines.
int engineCostChild(const QString& folder);
/// @brief runs runs of shipped slot 1's page in one engine, printing the
/// engine's memory after the first ("one") and after the last ("many").
int engineGrowthChild(const QString& folder, int runs);
/// @brief Loads the page of each filled slot of library, written into folder
/// as Test writes it, in one engine, tabs at a time, until each has fired its
/// load event.
int pageLoadChild(const QString& library, const QString& folder, int tabs);
/// @brief Test and Watch of a one-line failing page: opens the watched window,
/// then times each new load to its first mark, printing the median as "ours".
int watchMarksChild(const QString& folder, int runs);
/// A page of one line whose script fails at its load.
inline constexpr char oneLineFailingPage[] = "<script>notDefinedAnywhere();</script>";
/// @brief Runs the event loop, woken by each event, until done() holds;
/// false when it did not within timeoutMs.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);
/// Memory and help rows: each side in a child process of its own, for its peak memory.
void childRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// The finder over 2,000 own snippets and the collection: opened, and one
/// keystroke; then the finder and vantrel --list over six huge own files.
void finderRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// F8 over many marks in a long text, and the problems list with many rows.
void problemRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);
/// Rows on the real X server of options.display.
void screenRows(const Options& options, const QString& workDir, std::vector<measure::Row>& rows);

/// @brief Runs the child side named by arguments[0], in a QApplication of its
/// own; its exit status. Children print their figures as "name=value" lines.
int runChild(int argc, char* argv[], const QStringList& arguments);

/// @brief What else goes on while Text1's keys go.
enum class TypingLoad
{
    None,
    RunCold,     ///< a run of the page, its Test starting the engine
    RunWarm,     ///< a run of the page, in the engine of the Test before
    Watching,    ///< the page open in the watched window, throwing all the time
    LineNumbers, ///< no run: the line numbers shown beside the text
};

/// @brief Types into Text1 and a bare editor, both holding slot 1 of folder's
/// library, Text1's keys going with load.
int typingChild(const QString& folder, int runs, TypingLoad load = TypingLoad::None);

/// @brief The environment of a child on the real X server of options.display.
QStringList screenEnvironment(const Options& options);

/// @brief Runs typingChild on folder in a process of its own and puts its
/// figures (or why there are none) into row; its output goes to logPath.
measure::ProcessRun measureTyping(measure::Row& row, const Options& options, const QString& folder,
                                  const QString& logPath,
                                  const QString& child = QStringLiteral("typing"));

} // namespace bench
