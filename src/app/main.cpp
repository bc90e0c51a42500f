#include "app/snippetcommandline.h"
#include "app/stopsignals.h"
#include "core/files/filelocations.h"
#include "core/library/librarycheck.h"
#include "core/text/terminaltext.h"
#include "engines/chromium/pageprofile.h"
#include "engines/chromium/pagerunner.h"
#include "engines/firefox/firefoxprofile.h"
#include "engines/firefox/firefoxrunner.h"
#include "engines/node/scriptcheck.h"
#include "engines/runcheck/pagecheck.h"
#include "ui/platform/guardedrun.h"
#include "ui/platform/qtruntimeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdio_ext.h>
#include <vector>

namespace {

char** s_argv = nullptr;
/// The system's reason for the first failed write to standard output.
int s_writeError = 0;

void noteWriteError()
{
    if (s_writeError == 0)
        s_writeError = errno;
}

const QCommandLineOption checkOption(
    QStringLiteral("check"),
    QStringLiteral("Check a snippet library (default: the one Vantrel loads), print each fault "
                   "as FILE:LINE: description, and exit with 0 when it would load, else 1."));

const QCommandLineOption strictOption(
    QStringList{QStringLiteral("strict")},
    QStringLiteral("With --check: exit with 1 also when a script has a syntax error or could not "
                   "be checked, or the library has no record (with --run, also when a page has "
                   "a runtime error or could not run)."));

const QCommandLineOption runOption(
    QStringList{QStringLiteral("run")},
    QStringLiteral("With --check: also run each snippet's page in a headless Chromium and print "
                   "its runtime errors and warnings."));

const QCommandLineOption engineOption(
    QStringList{QStringLiteral("engine")},
    QStringLiteral("With --check --run: the engine the pages run in: chromium (the default), "
                   "firefox or all; given, each finding names its engine as [chromium] or "
                   "[firefox]."),
    QStringLiteral("ENGINE"));

const QCommandLineOption
    listOption(QStringLiteral("list"),
               QStringLiteral("List every snippet, one a line: source, slot or file, title; a "
                              "name's bytes that are not UTF-8 are shown as \\xNN. Not with "
                              "--check or --print."));

const QCommandLineOption printOption(
    QStringLiteral("print"),
    QStringLiteral("Write the snippet in library slot SLOT (1 to 50), or titled TITLE, to "
                   "standard output as it is stored, a piece at a time. Not with --check or "
                   "--list."),
    QStringLiteral("TITLE|SLOT"));

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("A catalogue of JavaScript snippets to read, edit and test in a browser."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(checkOption);
    parser.addOption(strictOption);
    parser.addOption(listOption);
    parser.addOption(printOption);
    parser.addOption(runOption);
    parser.addOption(engineOption);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("With --check: the library to check."),
                                 QStringLiteral("[FILE]"));
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
}

/// The options the toolkit takes out of the command line itself, with one
/// dash (QGuiApplication, QApplication and the X11 platform).
bool isToolkitOption(const QString& argument)
{
    static const QStringList options = {"platform",      "platformpluginpath",
                                        "platformtheme", "plugin",
                                        "qmljsdebugger", "qwindowgeometry",
                                        "qwindowicon",   "qwindowtitle",
                                        "reverse",       "session",
                                        "style",         "stylesheet",
                                        "widgetcount",   "display",
                                        "geometry",      "title",
                                        "name",          "visual",
                                        "ncols",         "cmap",
                                        "nograb",        "dograb",
                                        "sync",          "fn",
                                        "font",          "bg",
                                        "background",    "fg",
                                        "foreground",    "btn",
                                        "button",        "im",
                                        "inputstyle",    "testability"};
    QString name = argument.mid(1);
    name.truncate(name.indexOf(QLatin1Char('=')) < 0 ? name.size() : name.indexOf('='));
    return options.contains(name);
}

/// Whether the command line can be answered without a window: a request for
/// help, the version or a check, or a mistake. An unknown option with one
/// dash that is the toolkit's own (-style, -platform) is left to the full
/// application, which takes it out before reading the rest.
bool answersWithoutWindow(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) {
        return std::none_of(arguments.cbegin() + 1, arguments.cend(), [](const QString& argument) {
            return argument.size() > 1 && argument[0] == QLatin1Char('-') &&
                   argument[1] != QLatin1Char('-') && isToolkitOption(argument);
        });
    }
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version")) || parser.isSet(checkOption) ||
           parser.isSet(listOption) || parser.isSet(printOption) || parser.isSet(strictOption) ||
           parser.isSet(runOption) || parser.isSet(engineOption) ||
           !parser.positionalArguments().isEmpty();
}

/// The bytes the system gave for an argument: a file name need not be valid
/// UTF-8, and its decoded text would name another file.
QByteArray givenBytes(const QString& argument)
{
    const QStringList given = QCoreApplication::arguments();
    for (qsizetype i = 1; i < given.size(); ++i) {
        if (given[i] == argument)
            return s_argv[i];
    }
    return QFile::encodeName(argument);
}

/// The bytes the system gave for an option's value ("--NAME VALUE" or
/// "--NAME=VALUE"): a title need not be valid UTF-8 either.
QByteArray givenValueBytes(const QString& name, const QString& value)
{
    const QStringList given = QCoreApplication::arguments();
    const QString dashed = QStringLiteral("--") + name;
    for (qsizetype i = 1; i < given.size(); ++i) {
        if (given[i] == dashed && i + 1 < given.size() && given[i + 1] == value)
            return s_argv[i + 1];
        if (given[i] == dashed + QLatin1Char('=') + value)
            return QByteArray(s_argv[i]).mid(dashed.size() + 1);
    }
    return value.toUtf8();
}

/// Why the options given cannot be answered together, or nothing: one that
/// would be ignored is refused rather than dropped without a word.
QString conflictingOptions(const QCommandLineParser& parser)
{
    QStringList modes;
    for (const QCommandLineOption* option : {&checkOption, &listOption, &printOption}) {
        if (parser.isSet(*option))
            modes += QStringLiteral("--") + option->names().constFirst();
    }
    if (modes.size() > 1)
        return QStringLiteral("%1 cannot be given together; give one of them")
            .arg(modes.join(QStringLiteral(" and ")));
    if (parser.values(printOption).size() > 1)
        return QStringLiteral("--print prints one snippet; give it once");
    for (const QCommandLineOption* option : {&strictOption, &runOption, &engineOption}) {
        if (parser.isSet(*option) && !parser.isSet(checkOption))
            return QStringLiteral("--%1 goes only with --check").arg(option->names().constFirst());
    }
    if (parser.isSet(engineOption) && !parser.isSet(runOption))
        return QStringLiteral("--engine goes only with --check --run");
    return {};
}

/// Which engines the pages of --run go to; labelled is whether --engine was given.
struct EngineChoice
{
    bool chromium = true;
    bool firefox = false;
    bool labelled = false;
};

/// What running the pages came to, and the signal that stopped them (0: none).
struct PagesRun
{
    vantrel::LibraryPageCheck check;
    int stoppedBy = 0;
    int exitStatus = 0;
};

/// Runs each filled slot's page in the chosen engines, printing their
/// findings. SIGINT and SIGTERM end the engine of the run going and stop the
/// check, which leaves nothing behind as one that finishes.
PagesRun runLibraryPages(const QByteArray& name, const EngineChoice& choice,
                         const std::set<std::pair<int, int>>& syntaxErrors,
                         const std::function<void(const QString&)>& print)
{
    vantrel::PageRunner chromium(choice.chromium ? vantrel::findPageEngine() : QString());
    vantrel::FirefoxRunner firefox(choice.firefox ? vantrel::findFirefox() : QString());
    vantrel::StopSignals stopSignals;
    QObject::connect(&stopSignals, &vantrel::StopSignals::stopRequested, &chromium, [&] {
        chromium.abandon(QStringLiteral("stopped by a signal"));
        firefox.abandon();
    });
    std::vector<vantrel::PageEngine> engines;
    if (choice.chromium) {
        vantrel::PageEngine engine;
        engine.label = choice.labelled ? QStringLiteral("chromium") : QString();
        if (vantrel::findPageEngine().isEmpty())
            engine.missing = QStringLiteral("no Chromium found");
        engine.run = [&chromium](const QString& page, const QString& text) {
            return chromium.runNow(page, text);
        };
        engines.push_back(engine);
    }
    if (choice.firefox) {
        vantrel::PageEngine engine;
        engine.label = QStringLiteral("firefox");
        if (vantrel::findFirefox().isEmpty())
            engine.missing = QStringLiteral("no Firefox found");
        engine.run = [&firefox](const QString& page, const QString& text) {
            return firefox.runNow(page, text);
        };
        engines.push_back(engine);
    }
    vantrel::PageCheckControls controls;
    controls.stop = [&stopSignals] { return stopSignals.received() != 0; };
    controls.syntaxErrors = syntaxErrors;
    PagesRun run;
    run.check = vantrel::checkLibraryFilePages(
        name, engines, print,
        [](const QString& note) { std::fprintf(stderr, "vantrel: %s\n", qPrintable(note)); },
        controls);
    run.stoppedBy = stopSignals.received();
    run.exitStatus = stopSignals.exitStatus();
    return run;
}

/// Prints the check of one library, each line as it is found, then its
/// scripts' syntax errors; the exit status says whether it would load, and
/// with strict also whether its scripts parse.
int checkLibrary(const QByteArray& name, const QString& checker, bool strict, bool run,
                 const EngineChoice& engines)
{
    const auto print = [](const QString& line) {
        const QByteArray bytes = line.toUtf8();
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) !=
                size_t(bytes.size()) ||
            std::fputc('\n', stdout) == EOF)
            noteWriteError();
    };
    bool loads = false;
    try {
        loads = vantrel::checkLibraryFile(name, print, strict, [](const QString& note) {
            std::fprintf(stderr, "vantrel: %s\n", qPrintable(note));
        });
    } catch (const std::bad_alloc&) {
        std::printf("%s: %s\n", qPrintable(vantrel::terminalText(name)),
                    qPrintable(vantrel::errorDescription(vantrel::ErrorKind::OutOfMemory)));
        return EXIT_FAILURE;
    }
    if (std::fflush(stdout) != 0)
        noteWriteError();
    const vantrel::ScriptStage scripts =
        vantrel::checkLibraryFileScripts(name, checker, print, [](const QString& note) {
            std::fprintf(stderr, "vantrel: %s\n", qPrintable(note));
        });
    if (scripts.outOfMemory)
        return EXIT_FAILURE;
    if (std::fflush(stdout) != 0)
        noteWriteError();
    bool pagesPass = true;
    if (run) {
        const PagesRun pages = runLibraryPages(name, engines, scripts.places, print);
        // The engines and their folders are gone by now.
        if (pages.stoppedBy != 0)
            return pages.exitStatus;
        pagesPass = pages.check.ranAll() && pages.check.errors == 0;
    }
    // Strict passes only what is known to be right: a stage that could not
    // run, for a slot or for all, is not known to be.
    const bool scriptsPass = scripts.checkedAll && scripts.errors == 0;
    return loads && (!strict || (scriptsPass && pagesPass)) ? EXIT_SUCCESS : EXIT_FAILURE;
}

/// Run at exit: output that could not be written (a full disk, /dev/full) is
/// an error, as a shell user expects of any command. A standard output that
/// was closed and never written to is not.
void closeStandardOutput()
{
    const bool pending = __fpending(stdout) > 0;
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    const int error = s_writeError != 0 ? s_writeError : errno;
    if (failedBefore || (!closed && (pending || error != EBADF))) {
        if (error != 0 && error != EBADF)
            std::fprintf(stderr, "vantrel: write error: %s\n", std::strerror(error));
        else
            std::fprintf(stderr, "vantrel: write error\n");
        std::_Exit(EXIT_FAILURE);
    }
}

int answerSnippetOptions(const QCommandLineParser& parser)
{
    const vantrel::ExecutableFolder folder = vantrel::executableFolder();
    if (!folder.problem.isEmpty()) {
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(folder.problem));
        return EXIT_FAILURE;
    }
    const vantrel::FileLocations locations = vantrel::locateFiles(folder.path);
    return parser.isSet(listOption)
               ? vantrel::listSnippets(locations)
               : vantrel::printSnippet(locations, givenValueBytes(printOption.names().constFirst(),
                                                                  parser.value(printOption)));
}

/// Handles --help and --version (which exit), bad command lines and --check;
/// returns -1 when the program is to start.
int answerCommandLine(const QCoreApplication& app, QCommandLineParser& parser)
{
    // Qt's own report of a bad option would print the option as it was typed,
    // escape sequences and all; so would its help the program's path.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "vantrel: %s\n",
                     qPrintable(vantrel::terminalText(parser.errorText())));
        return EXIT_FAILURE;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QString help = parser.helpText();
        if (help.endsWith(QLatin1Char('\n')))
            help.chop(1);
        for (const QString& line : help.split(QLatin1Char('\n')))
            std::printf("%s\n", qPrintable(vantrel::terminalText(line)));
        return EXIT_SUCCESS;
    }
    parser.process(app);
    if (const QString conflict = conflictingOptions(parser); !conflict.isEmpty()) {
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(conflict));
        return EXIT_FAILURE;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > (parser.isSet(checkOption) ? 1 : 0)) {
        std::fprintf(stderr, "vantrel: unexpected argument \"%s\"\n",
                     qPrintable(vantrel::terminalText(files.last())));
        return EXIT_FAILURE;
    }
    if (parser.isSet(listOption) || parser.isSet(printOption))
        return answerSnippetOptions(parser);
    if (!parser.isSet(checkOption))
        return -1;
    const bool strict = parser.isSet(strictOption);
    EngineChoice engines;
    if (parser.isSet(engineOption)) {
        const QString engine = parser.value(engineOption);
        engines.labelled = true;
        engines.chromium = engine == QLatin1String("chromium") || engine == QLatin1String("all");
        engines.firefox = engine == QLatin1String("firefox") || engine == QLatin1String("all");
        if (!engines.chromium && !engines.firefox) {
            std::fprintf(stderr,
                         "vantrel: unknown engine \"%s\" for --engine: chromium, firefox or all\n",
                         qPrintable(vantrel::terminalText(engine)));
            return EXIT_FAILURE;
        }
    }
    const vantrel::ExecutableFolder folder = vantrel::executableFolder();
    const QString checker =
        folder.problem.isEmpty() ? vantrel::locateFiles(folder.path).scriptChecker : QString();
    if (!files.isEmpty())
        return checkLibrary(givenBytes(files.first()), checker, strict, parser.isSet(runOption),
                            engines);
    if (!folder.problem.isEmpty()) {
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(folder.problem));
        return EXIT_FAILURE;
    }
    return checkLibrary(QFile::encodeName(vantrel::locateFiles(folder.path).library), checker,
                        strict, parser.isSet(runOption), engines);
}

} // namespace

int main(int argc, char* argv[])
{
    s_argv = argv;
    std::atexit(closeStandardOutput);
    QCommandLineParser parser;
    describe(parser);
    // Qt prints the program's path as it is in the help with its own options
    // (--help-all), which has no other way in: the toolkit gets it quoted, as
    // every outside text on the terminal.
    QByteArray shownProgram =
        argc > 0 && argv[0] ? vantrel::terminalText(QByteArrayView(argv[0])).toUtf8() : "vantrel";
    std::vector<char*> toolkitArgv(argv, argv + std::max(argc, 0));
    if (toolkitArgv.empty())
        toolkitArgv.push_back(nullptr);
    toolkitArgv[0] = shownProgram.data();
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = std::max(argc, 1);
    // The toolkit takes its own options out of this copy; the file names are
    // found in it by their place.
    s_argv = toolkitArgv.data();
    if (answersWithoutWindow(argc, argv)) {
        QCoreApplication app(toolkitArgc, toolkitArgv.data());
        nameApplication();
        return answerCommandLine(app, parser);
    }

    QApplication app(toolkitArgc, toolkitArgv.data());
    nameApplication();
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vantrel.Vantrel"));
    if (const int status = answerCommandLine(app, parser); status >= 0)
        return status;

    vantrel::QtRuntimeServices services;
    const vantrel::ExecutableFolder folder = vantrel::executableFolder();
    if (!folder.problem.isEmpty()) {
        // Every path made from the folder's name would lead somewhere else.
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(folder.problem));
        services.showMessage(nullptr, vantrel::RuntimeServices::MessageIcon::Critical,
                             QStringLiteral("Vantrel"), folder.problem);
        return EXIT_FAILURE;
    }
    return vantrel::runReportingFailures(services, [&services, &app, &folder] {
        const vantrel::FileLocations locations = vantrel::locateFiles(folder.path);
        vantrel::Form1 form1(services, locations);
        if (!form1.Form_Load())
            return 1;
        // Lets a test see the real program through start-up and end.
        if (qEnvironmentVariableIsSet("VANTREL_QUIT_AFTER_START"))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return QApplication::exec();
    });
}
