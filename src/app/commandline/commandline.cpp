/*
 * Turns the command line into an answer and an exit status. parseCommandLine picks one action, and
 * answerCommandLine sends it to help, the toolkit's own version or option help, a refusal, a
 * snippet command or the check; it returns -1 only to start the window. The snippet commands and
 * the check find their files from the executable's folder. A folder problem fails them, except
 * that checking given paths goes on with an empty script checker.
 */
#include "app/commandline/commandline.h"

#include "app/commandline/checkcommand.h"
#include "app/commandline/options.h"
#include "app/commandline/snippetcommandline.h"
#include "app/commandline/snippetexchange.h"
#include "core/files/filelocations.h"
#include "core/text/terminaltext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace vantrel {

namespace {

void report(const QString& problem)
{
    std::fprintf(stderr, "vantrel: %s\n", qPrintable(problem));
}

/// Qt's help would print the program's path as it is: each line is quoted.
int printHelp()
{
    QCommandLineParser parser;
    describeOptions(parser);
    QString help = parser.helpText();
    // The last newline is dropped so the split gives no empty last line; every line is printed
    // with its own newline.
    if (help.endsWith(QLatin1Char('\n')))
        help.chop(1);
    for (const QString& line : help.split(QLatin1Char('\n')))
        std::printf("%s\n", qPrintable(terminalText(line)));
    // The folders a user checks, exports or syncs by path, as this copy finds them.
    const ExecutableFolder folder = executableFolder();
    // Without a known executable folder the help ends after the options, still with success.
    if (!folder.problem.isEmpty())
        return EXIT_SUCCESS;
    const FileLocations locations = locateFiles(folder.path);
    std::printf("\nFolders:\n");
    // The own-snippets folder may be empty and is then shown as (none here); the other two folders
    // are always printed.
    std::printf("  your own snippets       %s\n",
                qPrintable(locations.snippets.isEmpty() ? QStringLiteral("(none here)")
                                                        : terminalText(locations.snippets)));
    std::printf("  the shipped collection  %s\n", qPrintable(terminalText(locations.collection)));
    std::printf("  the library             %s\n", qPrintable(terminalText(locations.library)));
    return EXIT_SUCCESS;
}

int answerSnippetOptions(const CommandLineRequest& request)
{
    const ExecutableFolder folder = executableFolder();
    if (!folder.problem.isEmpty()) {
        report(folder.problem);
        return EXIT_FAILURE;
    }
    const FileLocations locations = locateFiles(folder.path);
    switch (request.action) {
    case CommandLineRequest::Action::List:
        return listSnippets(locations);
    case CommandLineRequest::Action::Save:
        return saveSnippetFrom(locations, request.printed, request.file, request.replace);
    case CommandLineRequest::Action::Print:
        return printSnippet(locations, request.printed);
    case CommandLineRequest::Action::Export:
        return exportSnippets(locations, request);
    // Import takes the default branch, as would any action not named above; answerCommandLine
    // calls this only for the five snippet actions.
    default:
        return importSnippets(locations, request);
    }
}

int answerCheck(const CommandLineRequest& request)
{
    const ExecutableFolder folder = executableFolder();
    // The checker is empty when the folder is unknown; only the default library needs the folder
    // itself, so given paths are still checked.
    const QString checker =
        folder.problem.isEmpty() ? locateFiles(folder.path).scriptChecker : QString();
    if (!request.paths.isEmpty())
        return checkPaths(request.paths, checker, request);
    if (!folder.problem.isEmpty()) {
        report(folder.problem);
        return EXIT_FAILURE;
    }
    // The library's path is turned into bytes with the file-name encoding, since checkLibrary
    // takes the name as bytes.
    return checkLibrary(QFile::encodeName(locateFiles(folder.path).library), checker, request);
}

} // namespace

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
}

int answerCommandLine(const QCoreApplication& app, const Arguments& arguments)
{
    using Action = CommandLineRequest::Action;
    const CommandLineRequest request = parseCommandLine(arguments);
    switch (request.action) {
    case Action::StartWindow:
        return -1;
    case Action::Help:
        return printHelp();
    case Action::ToolkitAnswer: {
        // Prints the version or the toolkit's options with ours, and exits.
        QCommandLineParser parser;
        describeOptions(parser);
        // QCommandLineParser::process answers --version or --help-all itself and ends the program
        // there.
        parser.process(app);
        return EXIT_SUCCESS;
    }
    case Action::Refuse:
        report(request.problem);
        return EXIT_FAILURE;
    case Action::List:
    case Action::Print:
    case Action::Save:
    case Action::Export:
    case Action::Import:
        return answerSnippetOptions(request);
    case Action::Check:
        return answerCheck(request);
    }
    // Reached only for an action value that none of the cases name.
    return EXIT_FAILURE;
}

} // namespace vantrel
