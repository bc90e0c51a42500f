#include "app/commandline/checkcommand.h"

#include "app/commandline/standardoutput.h"
#include "app/commandline/stopsignals.h"
#include "core/files/fileerror.h"
#include "core/library/librarycheck.h"
#include "core/text/terminaltext.h"
#include "engines/chromium/pageprofile.h"
#include "engines/chromium/pagerunner.h"
#include "engines/firefox/firefoxprofile.h"
#include "engines/firefox/firefoxrunner.h"
#include "engines/node/scriptcheck.h"
#include "engines/runcheck/pagecheck.h"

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
    std::fprintf(stderr, "vantrel: %s\n", qPrintable(text));
}

/// What running the pages came to, and the signal that stopped them (0: none).
struct PagesRun
{
    LibraryPageCheck check;
    int stoppedBy = 0;
    int exitStatus = 0;
};

/// Runs each filled slot's page in the chosen engines, printing their
/// findings. SIGINT and SIGTERM end the engine of the run going and stop the
/// check, which leaves nothing behind as one that finishes.
PagesRun runLibraryPages(const QByteArray& name, const EngineChoice& choice,
                         const std::set<std::pair<int, int>>& syntaxErrors)
{
    auto chromium =
        std::make_shared<ChromiumEngine>(choice.chromium ? findPageEngine() : QString());
    FirefoxRunner firefox(choice.firefox ? findFirefox() : QString());
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, chromium.get(), [&] {
        chromium->stop(QStringLiteral("stopped by a signal"));
        firefox.abandon();
    });
    std::vector<PageEngine> engines;
    if (choice.chromium) {
        PageEngine engine;
        engine.label = choice.labelled ? QStringLiteral("chromium") : QString();
        if (findPageEngine().isEmpty())
            engine.missing = QStringLiteral("no Chromium found");
        engine.runAll = [&chromium](const std::vector<PageToRun>& pages,
                                    const std::function<bool()>& stop) {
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
    PageCheckControls controls;
    controls.stop = [&stopSignals] { return stopSignals.received() != 0; };
    controls.syntaxErrors = syntaxErrors;
    PagesRun run;
    run.check = checkLibraryFilePages(name, engines, printLine, note, controls);
    run.stoppedBy = stopSignals.received();
    run.exitStatus = stopSignals.exitStatus();
    return run;
}

} // namespace

int checkLibrary(const QByteArray& name, const QString& checker, const CommandLineRequest& request)
{
    bool loads = false;
    try {
        loads = checkLibraryFile(name, printLine, request.strict, note);
    } catch (const std::bad_alloc&) {
        std::printf("%s: %s\n", qPrintable(terminalText(name)),
                    qPrintable(errorDescription(ErrorKind::OutOfMemory)));
        return EXIT_FAILURE;
    }
    if (std::fflush(stdout) != 0)
        noteWriteError();
    const ScriptStage scripts = checkLibraryFileScripts(name, checker, printLine, note);
    if (scripts.outOfMemory)
        return EXIT_FAILURE;
    if (std::fflush(stdout) != 0)
        noteWriteError();
    bool pagesPass = true;
    if (request.run) {
        const PagesRun pages = runLibraryPages(name, request.engines, scripts.places);
        // The engines and their folders are gone by now.
        if (pages.stoppedBy != 0)
            return pages.exitStatus;
        pagesPass = pages.check.ranAll() && pages.check.errors == 0;
    }
    // Strict passes only what is known to be right: a stage that could not
    // run, for a slot or for all, is not known to be.
    const bool scriptsPass = scripts.checkedAll && scripts.errors == 0;
    return loads && (!request.strict || (scriptsPass && pagesPass)) ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace vantrel
