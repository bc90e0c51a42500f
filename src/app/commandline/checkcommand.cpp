/*
 * Runs --check. A library is first checked for loading, then its scripts' syntax is checked, and
 * with run its pages are run in the chosen engines. For a list of paths, the targets are sorted:
 * libraries are checked one at a time, and pages are gathered and taken through the same stages
 * together. Findings go through printLine and notes go to standard error, with standard output
 * flushed after each stage. runInEngines builds the engines, ties SIGINT and SIGTERM to stopping
 * them, and hands a stop test to each stage's run callback; a signal's exit status cuts the rest
 * short.
 */
#include "app/commandline/checkcommand.h"

#include "app/commandline/standardoutput.h"
#include "app/commandline/stopsignals.h"
#include "core/files/fileerror.h"
#include "core/files/regularfile.h"
#include "core/library/librarycheck.h"
#include "core/pages/checktargets.h"
#include "core/text/terminaltext.h"
#include "engines/chromium/pageprofile.h"
#include "engines/chromium/pagerunner.h"
#include "engines/firefox/firefoxprofile.h"
#include "engines/firefox/firefoxrunner.h"
#include "engines/node/scriptcheck.h"
#include "engines/runcheck/pagecheck.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <set>
#include <vector>

namespace vantrel {

namespace {

void note(const QString& text)
{
    // Notes go to standard error with the program's name, apart from the findings printed to
    // standard output.
    std::fprintf(stderr, "vantrel: %s\n", qPrintable(text));
}

/// What running the pages came to, and the signal that stopped them (0: none).
struct PagesRun
{
    LibraryPageCheck check;
    int stoppedBy = 0;
    // The status to exit with after a stop, from StopSignals; the callers read it only when
    // stoppedBy is not 0.
    int exitStatus = 0;
};

/// Runs pages in the chosen engines, printing their findings: run is given
/// the engines and how to ask for a stop. SIGINT and SIGTERM end the engine
/// of the run going and stop the check, which leaves nothing behind as one
/// that finishes.
PagesRun runInEngines(const EngineChoice& choice,
                      const std::function<LibraryPageCheck(const std::vector<PageEngine>&,
                                                           const std::function<bool()>&)>& run)
{
    // The engine gets an empty path when Chromium is not chosen, so it is built in every case.
    auto chromium =
        std::make_shared<ChromiumEngine>(choice.chromium ? findPageEngine() : QString());
    FirefoxRunner firefox(choice.firefox ? findFirefox() : QString());
    StopSignals stopSignals;
    // The chromium object is the connection's context, so the handler goes away with it. A signal
    // stops Chromium and abandons Firefox at once, while the running stage learns of the stop
    // through the test passed to run.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, chromium.get(), [&] {
        chromium->stop(QStringLiteral("stopped by a signal"));
        firefox.abandon();
    });
    std::vector<PageEngine> engines;
    if (choice.chromium) {
        PageEngine engine;
        engine.label = choice.labelled ? QStringLiteral("chromium") : QString();
        // An engine that is chosen but not found is still listed, with the reason set in missing.
        if (findPageEngine().isEmpty())
            engine.missing = QStringLiteral("no Chromium found");
        engine.runAll = [&chromium](const std::vector<PageToRun>& pages,
                                    const std::function<bool()>& stop) {
            // Chromium gets every page in one call and runs pagesAtOnce of them at a time, while
            // Firefox below gets one page and its text per call.
            return runPagesSideBySide(chromium, pages, pagesAtOnce, stop);
        };
        engines.push_back(engine);
    }
    if (choice.firefox) {
        PageEngine engine;
        engine.label = QStringLiteral("firefox");
        if (findFirefox().isEmpty())
            engine.missing = QStringLiteral("no Firefox found");
        engine.run = [&firefox](const QString& page, const QString& text) {
            return firefox.runNow(page, text);
        };
        engines.push_back(engine);
    }
    PagesRun result;
    // The stop test reads the received signal each time it is asked; after run returns, the signal
    // and its exit status are read once more for the caller.
    result.check = run(engines, [&stopSignals] { return stopSignals.received() != 0; });
    result.stoppedBy = stopSignals.received();
    result.exitStatus = stopSignals.exitStatus();
    return result;
}

/// The pages' stages: each read, their scripts, then with run the pages.
/// @return the exit status, as checkLibrary's
int checkPages(const std::vector<QByteArray>& names, const QString& checker,
               const CommandLineRequest& request)
{
    // read stays true only while every name can be read as a regular file; an unreadable one is
    // reported and left out of the later stages.
    bool read = true;
    std::vector<QByteArray> readable;
    for (const QByteArray& name : names) {
        const RegularFileBytes bytes = readRegularFile(name, QFile::decodeName(name));
        if (!bytes.error) {
            readable.push_back(name);
            continue;
        }
        read = false;
        const FileError& error = *bytes.error;
        // One line per unreadable file, as NAME: description, with ": cause" added when there is a
        // cause, and the name and cause quoted for the terminal.
        printLine(QStringLiteral("%1: %2%3")
                      .arg(terminalText(name), errorDescription(error.kind),
                           error.cause.isEmpty()
                               ? QString()
                               : QStringLiteral(": ") + terminalText(error.cause)));
    }
    // The places of the script stage's syntax errors are handed on to the run stage through
    // controls.syntaxErrors.
    const PageScriptStage scripts = checkPageFileScripts(readable, checker, printLine, note);
    // The findings so far are flushed before the next stage; a failed flush is noted and the check
    // goes on.
    if (std::fflush(stdout) != 0)
        noteWriteError();
    bool pagesPass = true;
    if (request.run) {
        const PagesRun pages =
            runInEngines(request.engines, [&](const std::vector<PageEngine>& engines,
                                              const std::function<bool()>& stop) {
                PageFileControls controls;
                controls.stop = stop;
                controls.syntaxErrors = scripts.places;
                return checkPageFiles(readable, engines, printLine, note, controls);
            });
        // A stop returns the signal's status at once, whatever the other stages found.
        if (pages.stoppedBy != 0)
            return pages.exitStatus;
        pagesPass = pages.check.ranAll() && pages.check.errors == 0;
    }
    const bool scriptsPass = scripts.checkedAll && scripts.errors == 0;
    // Without strict, only reading decides. With strict, script and page results count too: for
    // example, all files read and one syntax error gives scriptsPass false and so EXIT_FAILURE.
    return read && (!request.strict || (scriptsPass && pagesPass)) ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int checkLibrary(const QByteArray& name, const QString& checker, const CommandLineRequest& request)
{
    bool loads = false;
    // Running out of memory while loading ends this library's check with a single line and a
    // failure; the script and page stages are skipped.
    try {
        loads = checkLibraryFile(name, printLine, request.strict, note);
    } catch (const std::bad_alloc&) {
        std::printf("%s: %s\n", qPrintable(terminalText(name)),
                    qPrintable(errorDescription(ErrorKind::OutOfMemory)));
        return EXIT_FAILURE;
    }
    if (std::fflush(stdout) != 0)
        noteWriteError();
    // The script stage runs even when the library would not load; only the exit status below
    // depends on loads.
    const ScriptStage scripts = checkLibraryFileScripts(name, checker, printLine, note);
    // Running out of memory in the script stage fails the library without running its pages.
    if (scripts.outOfMemory)
        return EXIT_FAILURE;
    if (std::fflush(stdout) != 0)
        noteWriteError();
    bool pagesPass = true;
    if (request.run) {
        const PagesRun pages =
            runInEngines(request.engines, [&](const std::vector<PageEngine>& engines,
                                              const std::function<bool()>& stop) {
                PageCheckControls controls;
                controls.stop = stop;
                controls.syntaxErrors = scripts.places;
                return checkLibraryFilePages(name, engines, printLine, note, controls);
            });
        // The engines and their folders are gone by now.
        if (pages.stoppedBy != 0)
            return pages.exitStatus;
        pagesPass = pages.check.ranAll() && pages.check.errors == 0;
    }
    // Strict passes only what is known to be right: a stage that could not
    // run, for a slot or for all, is not known to be.
    const bool scriptsPass = scripts.checkedAll && scripts.errors == 0;
    // For example, a library that loads but whose pages had errors passes without strict; with
    // strict, a single page that did not run makes ranAll false, and the check fails.
    return loads && (!request.strict || (scriptsPass && pagesPass)) ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace vantrel

namespace vantrel {

int checkPaths(const QList<QByteArray>& paths, const QString& checker,
               const CommandLineRequest& request)
{
    // Each path problem is printed and fails the call, but the targets that were found are still
    // checked.
    const CheckTargets targets = checkTargets(paths, request.recursive);
    int status = EXIT_SUCCESS;
    for (const QString& problem : targets.problems) {
        printLine(problem);
        status = EXIT_FAILURE;
    }
    std::vector<QByteArray> pages;
    // Libraries are checked one by one as they come; pages are gathered and checked together after
    // every library.
    for (const CheckTarget& target : targets.targets) {
        if (target.kind == CheckTarget::Kind::Page) {
            pages.push_back(target.name);
            continue;
        }
        const int one = checkLibrary(target.name, checker, request);
        // Any status other than success or failure ends the whole check at once, skipping any
        // later library and the gathered pages.
        if (one != EXIT_SUCCESS && one != EXIT_FAILURE)
            return one; // stopped by a signal
        if (one != EXIT_SUCCESS)
            status = one;
    }
    if (!pages.empty()) {
        // A stop during the pages comes back as its own status and is returned like any failure.
        const int one = checkPages(pages, checker, request);
        if (one != EXIT_SUCCESS)
            status = one;
    }
    return status;
}

} // namespace vantrel
