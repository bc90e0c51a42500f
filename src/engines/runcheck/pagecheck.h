#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace vantrel {

/// @brief What running a library's pages came to.
struct LibraryPageCheck
{
    QString notRun; ///< why no page ran; empty when they did
    int errors = 0;
    int warnings = 0;
    int pagesNotRun = 0;  ///< runs of a slot's page that did not happen, in any engine
    bool stopped = false; ///< the check was told to stop before its end

    /// @brief Whether every page ran in every engine.
    bool ranAll() const { return notRun.isEmpty() && pagesNotRun == 0 && !stopped; }
};

struct PageRunResult;
struct PageToRun;

/// @brief How many of a library's pages run side by side in one Chromium:
/// each mostly waits out the time it is given after its load, so more than
/// the cores; each has a renderer of its own, so not all of a library's.
inline constexpr int pagesAtOnce = 6;

/// @brief What a library's page check takes from the stages before it and its caller.
struct PageCheckControls
{
    /// Asked after each run: where it says so, nothing more runs or is printed.
    std::function<bool()> stop;
    /// The slot and the file's line of each syntax error the script stage
    /// printed: the engine's report of the same is not printed again.
    std::set<std::pair<int, int>> syntaxErrors;
};

/// @brief An engine the pages run in.
struct PageEngine
{
    QString label;   ///< named in front of each of its findings ("firefox"); empty: not named
    QString missing; ///< why it cannot run ("no Firefox found"); empty when it can
    /// Runs the page at the path, whose text is given, and says what it came to.
    std::function<PageRunResult(const QString& page, const QString& text)> run;
    /// Where set, runs all the pages at once instead, side by side, results
    /// in their order; stop is asked as each ends.
    std::function<std::vector<PageRunResult>(const std::vector<PageToRun>& pages,
                                             const std::function<bool()>& stop)>
        runAll;
};

/// @brief Runs the page of each filled slot of the library file named in
/// each engine, as checkLibraryFilePages below, and prints in slot order; each finding
/// names its engine's label as "error: [LABEL] ...". A missing engine is told
/// of once, as "pages not run: " and why, and the others run.
LibraryPageCheck checkLibraryFilePages(const QByteArray& name,
                                       const std::vector<PageEngine>& engines,
                                       const std::function<void(const QString&)>& printFinding,
                                       const std::function<void(const QString&)>& printNote,
                                       const PageCheckControls& controls = {});

/// @brief What a check of page files takes from the stages before it and its caller.
struct PageFileControls
{
    std::function<bool()> stop;
    /// The page's index and the line of each syntax error the script stage printed.
    std::set<std::pair<std::size_t, int>> syntaxErrors;
};

/// @brief Runs each page file named by the system's bytes once, where it is,
/// in each engine, and prints its findings in the pages' order as
/// "FILE:LINE:COLUMN: error: [LABEL] ..." (or warning; "FILE: error: ..."
/// where its text has no place for it), LINE the file's. A page that cannot
/// be read is counted as not run and passed over: the check of its file names it.
LibraryPageCheck checkPageFiles(const std::vector<QByteArray>& names,
                                const std::vector<PageEngine>& engines,
                                const std::function<void(const QString&)>& printFinding,
                                const std::function<void(const QString&)>& printNote,
                                const PageFileControls& controls = {});

/// @brief Runs the page of each slot the library file named fills, as Test
/// would write it, in a private folder, with the engine, printing each finding
/// as "FILE:LINE:COLUMN: slot N: error: ..." (or warning), LINE the file's,
/// and on their own the notes on pages that did not run. The name is the
/// system's bytes, which need not be valid UTF-8, shown quoted.
LibraryPageCheck checkLibraryFilePages(const QByteArray& name, const QString& engine,
                                       const std::function<void(const QString&)>& printFinding,
                                       const std::function<void(const QString&)>& printNote);

} // namespace vantrel
