#include "filelocations.h"
#include "form1.h"
#include "guardedrun.h"
#include "librarycheck.h"
#include "qtruntimeservices.h"
#include "scriptcheck.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QCommandLineOption checkOption(
    QStringLiteral("check"),
    QStringLiteral("Check a snippet library (default: the one Vantrel loads), print each fault "
                   "as FILE:LINE: description, and exit with 0 when it would load, else 1."));

const QCommandLineOption strictOption(
    QStringList{QStringLiteral("strict")},
    QStringLiteral("With --check: exit with 1 also when a script has a syntax error."));

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("A catalogue of JavaScript snippets to read, edit and test in a browser."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(checkOption);
    parser.addOption(strictOption);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("With --check: the library to check."),
                                 QStringLiteral("[FILE]"));
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
}

/// Whether the command line can be answered without a window: a request for
/// help, the version or a check, or a mistake. Only an unknown option with one
/// dash may be one of Qt's own (-style, -platform), which the full
/// application takes out before reading the rest.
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
                   argument[1] != QLatin1Char('-');
        });
    }
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version")) || parser.isSet(checkOption) ||
           !parser.positionalArguments().isEmpty();
}

/// Prints the check of one library, then its scripts' syntax errors; the exit
/// status says whether it would load, and with strict also whether its scripts parse.
int checkLibrary(const QString& path, bool strict)
{
    bool loads = false;
    for (const QString& line : vantrel::checkLibraryFile(path, loads))
        std::printf("%s\n", qPrintable(line));
    const int scriptErrors = vantrel::checkLibraryFileScripts(
        path, vantrel::locateFiles(QCoreApplication::applicationDirPath()).scriptChecker,
        [](const QString& line) { std::printf("%s\n", qPrintable(line)); },
        [](const QString& note) { std::fprintf(stderr, "vantrel: %s\n", qPrintable(note)); });
    return loads && !(strict && scriptErrors > 0) ? EXIT_SUCCESS : EXIT_FAILURE;
}

/// Handles --help and --version (which exit), bad command lines and --check;
/// returns -1 when the program is to start.
int answerCommandLine(const QCoreApplication& app, QCommandLineParser& parser)
{
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > (parser.isSet(checkOption) ? 1 : 0)) {
        std::fprintf(stderr, "vantrel: unexpected argument \"%s\"\n", qPrintable(files.last()));
        return EXIT_FAILURE;
    }
    if (!parser.isSet(checkOption))
        return -1;
    return checkLibrary(files.isEmpty()
                            ? vantrel::locateFiles(QCoreApplication::applicationDirPath()).library
                            : files.first(),
                        parser.isSet(strictOption));
}

} // namespace

int main(int argc, char* argv[])
{
    QCommandLineParser parser;
    describe(parser);
    if (answersWithoutWindow(argc, argv)) {
        QCoreApplication app(argc, argv);
        nameApplication();
        return answerCommandLine(app, parser);
    }

    QApplication app(argc, argv);
    nameApplication();
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vantrel.Vantrel"));
    if (const int status = answerCommandLine(app, parser); status >= 0)
        return status;

    vantrel::QtRuntimeServices services;
    return vantrel::runReportingFailures(services, [&services, &app] {
        vantrel::Form1 form1(services,
                             vantrel::locateFiles(QCoreApplication::applicationDirPath()));
        if (!form1.Form_Load())
            return 1;
        // Lets a test see the real program through start-up and end.
        if (qEnvironmentVariableIsSet("VANTREL_QUIT_AFTER_START"))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return QApplication::exec();
    });
}
