/*
 * Declares the program's options once and reads them into a CommandLineRequest. describeOptions
 * puts the same options on any parser, so help, parsing, the toolkit's own answer and the window
 * test all see one set. parseCommandLine works in a fixed order: a parse failure, then help,
 * version and help-all, then conflicts, then stray positional arguments, and only then the single
 * mode, tested as save, import, export, list, print and finally check. Values that name files or
 * titles are taken back to their command-line bytes through Arguments. answersWithoutWindow uses
 * the same options to decide whether the command line is answered without a window.
 */
#include "app/commandline/options.h"

#include "core/text/terminaltext.h"

#include <QCommandLineParser>

#include <algorithm>

namespace vantrel {

namespace {

// Takes no value: the paths it checks are the positional arguments.
const QCommandLineOption checkOption(
    QStringLiteral("check"),
    QStringLiteral("Check each PATH: a snippet library (default: the one Vantrel loads), a page "
                   "(.htm, .html) or a folder of pages, such as your own snippets or the shipped "
                   "collection (their folders are named at the end). Prints each fault as "
                   "FILE:LINE: description and "
                   "each script error as FILE:LINE:COLUMN: error: message; exits with 0 when "
                   "every library would load and every page could be read, else 1."));

const QCommandLineOption
    recursiveOption(QStringList{QStringLiteral("recursive")},
                    QStringLiteral("With --check: read the folders inside a folder too."));

const QCommandLineOption strictOption(
    QStringList{QStringLiteral("strict")},
    QStringLiteral("With --check: exit with 1 also when a script has a syntax error or could not "
                   "be checked, or the library has no record (with --run, also when a page has "
                   "a runtime error or could not run)."));

// With no --engine given, the request keeps its default engines; this help names Chromium as that
// default.
const QCommandLineOption runOption(
    QStringList{QStringLiteral("run")},
    QStringLiteral("With --check: also run each library slot's page, and each page where it "
                   "is, once in a headless Chromium and print its runtime errors and warnings."));

// The value is checked in parseCommandLine, which takes only chromium, firefox or all, in that
// exact case.
const QCommandLineOption engineOption(
    QStringList{QStringLiteral("engine")},
    QStringLiteral("With --check --run: the engine the pages run in: chromium (the default), "
                   "firefox or all; given, each finding names its engine as [chromium] or "
                   "[firefox]."),
    QStringLiteral("ENGINE"));

// A switch; the backslash is doubled in the literal so the help shows a single one before xNN.
const QCommandLineOption
    listOption(QStringLiteral("list"),
               QStringLiteral("List every snippet, one a line: source, slot or file, title; a "
                              "name's bytes that are not UTF-8 are shown as \\xNN. Not with "
                              "--check or --print."));

// Takes one value, a title, slot or file; giving it twice is refused in conflictingOptions.
const QCommandLineOption printOption(
    QStringLiteral("print"),
    QStringLiteral("Write the snippet in library slot SLOT (1 to 50), titled TITLE, or in the "
                   "file --list names, to standard output as it is stored, a piece at a time. "
                   "A title in another case is found where only one snippet has it. own:TITLE, "
                   "collection:TITLE and library:TITLE look in that source alone (own:5 is "
                   "your snippet titled 5, not slot 5)."),
    QStringLiteral("TITLE|SLOT|FILE"));

// The value is the title; the file is the one positional argument, or standard input.
const QCommandLineOption saveOption(
    QStringLiteral("save"),
    QStringLiteral("Save FILE (a page), or standard input where FILE is - or not given, as your "
                   "own snippet titled TITLE. A title you have already is refused without "
                   "--replace."),
    QStringLiteral("TITLE"));

const QCommandLineOption replaceOption(
    QStringList{QStringLiteral("replace")},
    QStringLiteral("With --save or --import-snippets: replace your own snippet of the same "
                   "title; with --export-snippets: a file there already."));

// The value is the format, which parseCommandLine checks against json and folder; the target is
// the positional argument.
const QCommandLineOption exportOption(
    QStringLiteral("export-snippets"),
    QStringLiteral("Export your own snippets: json writes one file of user snippets as code "
                   "editors read them (to FILE, or standard output where FILE is - or not "
                   "given); folder writes one .htm file a snippet into the folder FILE. A file "
                   "that is there already is not replaced unless Vantrel wrote it."),
    QStringLiteral("json|folder"));

const QCommandLineOption
    allOption(QStringList{QStringLiteral("all")},
              QStringLiteral("With --export-snippets: the library's filled slots and the shipped "
                             "collection too."));

// The value is the file itself, taken back to its bytes through valueBytes.
const QCommandLineOption importOption(
    QStringLiteral("import-snippets"),
    QStringLiteral("Save each snippet of a code editor's user-snippet file (JSON, comments and "
                   "trailing commas allowed) as your own snippet, placeholders replaced by "
                   "their text; all or nothing. A title you have already is kept without "
                   "--replace."),
    QStringLiteral("FILE"));

/// The options the toolkit takes out of the command line itself, with one
/// dash (QGuiApplication, QApplication and the X11 platform).
bool isToolkitOption(const QString& argument)
{
    // Static, so the list is built once; the names carry no dash, and matching is exact and
    // case-sensitive.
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
    // Drops the single leading dash; the caller passes only arguments whose second character is
    // not a dash.
    QString name = argument.mid(1);
    // Keeps the part before the first '=': "-style=fusion" is looked up as "style", and a name
    // without '=' stays whole.
    name.truncate(name.indexOf(QLatin1Char('=')) < 0 ? name.size() : name.indexOf('='));
    return options.contains(name);
}

/// Why the options given cannot be answered together, or nothing: one that
/// would be ignored is refused rather than dropped without a word.
QString conflictingOptions(const QCommandLineParser& parser)
{
    // Each mode that is set adds its first name, so --check with --list gives "--check and --list
    // cannot be given together; give one of them".
    QStringList modes;
    for (const QCommandLineOption* option :
         {&checkOption, &listOption, &printOption, &saveOption, &exportOption, &importOption}) {
        if (parser.isSet(*option))
            modes += QStringLiteral("--") + option->names().constFirst();
    }
    if (modes.size() > 1)
        return QStringLiteral("%1 cannot be given together; give one of them")
            .arg(modes.join(QStringLiteral(" and ")));
    // A mode repeated with values is still one mode but has several values; --print gets its own
    // wording, and the other three share a general one.
    if (parser.values(printOption).size() > 1)
        return QStringLiteral("--print prints one snippet; give it once");
    for (const QCommandLineOption* option : {&saveOption, &exportOption, &importOption}) {
        if (parser.values(*option).size() > 1)
            return QStringLiteral("give --%1 once").arg(option->names().constFirst());
    }
    // --replace is refused unless one of its three modes is given.
    if (parser.isSet(replaceOption) && !parser.isSet(saveOption) && !parser.isSet(importOption) &&
        !parser.isSet(exportOption))
        return QStringLiteral("--replace goes only with --save, --import-snippets or "
                              "--export-snippets");
    if (parser.isSet(allOption) && !parser.isSet(exportOption))
        return QStringLiteral("--all goes only with --export-snippets");
    // strict, run, engine and recursive all need --check. An --engine without --check therefore
    // gets the --check message before it is tested for --run.
    for (const QCommandLineOption* option :
         {&strictOption, &runOption, &engineOption, &recursiveOption}) {
        if (parser.isSet(*option) && !parser.isSet(checkOption))
            return QStringLiteral("--%1 goes only with --check").arg(option->names().constFirst());
    }
    if (parser.isSet(engineOption) && !parser.isSet(runOption))
        return QStringLiteral("--engine goes only with --check --run");
    // An empty string means no conflict.
    return {};
}

CommandLineRequest refusal(const QString& problem)
{
    // Only action and problem are set; every other field keeps the request's defaults.
    CommandLineRequest request;
    request.action = CommandLineRequest::Action::Refuse;
    request.problem = problem;
    return request;
}

} // namespace

void describeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("A catalogue of JavaScript snippets to read, edit and test in a browser."));
    // The help option also brings --help-all, which parseCommandLine and answersWithoutWindow test
    // by name.
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(checkOption);
    parser.addOption(recursiveOption);
    parser.addOption(strictOption);
    parser.addOption(listOption);
    parser.addOption(printOption);
    parser.addOption(runOption);
    parser.addOption(engineOption);
    parser.addOption(saveOption);
    parser.addOption(replaceOption);
    parser.addOption(exportOption);
    parser.addOption(allOption);
    parser.addOption(importOption);
    // One positional name stands for every path; the help shows its syntax as [PATH...].
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral("With --check: the libraries, pages and folders to check. With --save, "
                       "--export-snippets: the file (- for standard input or output)."),
        QStringLiteral("[PATH...]"));
}

CommandLineRequest parseCommandLine(const Arguments& arguments)
{
    using Action = CommandLineRequest::Action;
    QCommandLineParser parser;
    describeOptions(parser);
    // Qt's own report of a bad option would print the option as it was typed,
    // escape sequences and all.
    if (!parser.parse(arguments.text()))
        return refusal(terminalText(parser.errorText()));
    CommandLineRequest request;
    // Help is tested before conflicts, so it wins even over options that could not go together.
    if (parser.isSet(QStringLiteral("help"))) {
        request.action = Action::Help;
        return request;
    }
    // --version and --help-all are left to the toolkit's own answer rather than answered here.
    if (parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("help-all"))) {
        request.action = Action::ToolkitAnswer;
        return request;
    }
    if (const QString conflict = conflictingOptions(parser); !conflict.isEmpty())
        return refusal(conflict);
    // Positional arguments go with --check in any number, or one with --save or --export-snippets;
    // otherwise the last is named. For example, --list a b is refused with unexpected argument
    // "b".
    const QStringList files = parser.positionalArguments();
    const bool oneFile = parser.isSet(saveOption) || parser.isSet(exportOption);
    if (!files.isEmpty() && !parser.isSet(checkOption) && (!oneFile || files.size() > 1))
        return refusal(
            QStringLiteral("unexpected argument \"%1\"").arg(terminalText(files.last())));
    // A "-" or a missing file leaves request.file unset, which stands for standard input or
    // output; any other file's bytes come from the command line, not from encoding its text again.
    if (oneFile && !files.isEmpty() && files.first() != QLatin1String("-"))
        request.file = arguments.bytesOf(files.first());
    // replace and all are read whatever the mode; conflictingOptions has already refused them
    // outside their modes.
    request.replace = parser.isSet(replaceOption);
    request.all = parser.isSet(allOption);
    if (parser.isSet(saveOption)) {
        request.action = Action::Save;
        // The title's bytes are found as the original "--save TITLE" or "--save=TITLE" argument,
        // so a title that is not UTF-8 keeps its bytes.
        request.printed =
            arguments.valueBytes(saveOption.names().constFirst(), parser.value(saveOption));
        return request;
    }
    if (parser.isSet(importOption)) {
        request.action = Action::Import;
        // request.file was not set above, since a positional argument with --import-snippets alone
        // has already been refused.
        request.file =
            arguments.valueBytes(importOption.names().constFirst(), parser.value(importOption));
        return request;
    }
    if (parser.isSet(exportOption)) {
        request.action = Action::Export;
        request.format = parser.value(exportOption);
        if (request.format != QLatin1String("json") && request.format != QLatin1String("folder"))
            return refusal(QStringLiteral("unknown format \"%1\" for --export-snippets: json or "
                                          "folder")
                               .arg(terminalText(request.format)));
        // The folder format needs a folder named; json without a file writes to standard output.
        if (request.format == QLatin1String("folder") && !request.file)
            return refusal(QStringLiteral("--export-snippets folder needs the folder to write "
                                          "into"));
        return request;
    }
    if (parser.isSet(listOption)) {
        request.action = Action::List;
        return request;
    }
    if (parser.isSet(printOption)) {
        request.action = Action::Print;
        request.printed =
            arguments.valueBytes(printOption.names().constFirst(), parser.value(printOption));
        return request;
    }
    // With no mode set, the request keeps its default action.
    if (!parser.isSet(checkOption))
        return request;
    request.action = Action::Check;
    request.strict = parser.isSet(strictOption);
    request.run = parser.isSet(runOption);
    request.recursive = parser.isSet(recursiveOption);
    // Each path is taken back to its own command-line bytes, in the order given.
    for (const QString& file : files)
        request.paths += arguments.bytesOf(file);
    if (parser.isSet(engineOption)) {
        const QString engine = parser.value(engineOption);
        EngineChoice& engines = request.engines;
        // Given --engine, the findings are labelled even when the only engine is Chromium; without
        // it, the defaults are kept and Chromium's label stays empty.
        engines.labelled = true;
        engines.chromium = engine == QLatin1String("chromium") || engine == QLatin1String("all");
        engines.firefox = engine == QLatin1String("firefox") || engine == QLatin1String("all");
        // Any other value, such as Chromium in another case, sets neither flag and is refused.
        if (!engines.chromium && !engines.firefox)
            return refusal(
                QStringLiteral("unknown engine \"%1\" for --engine: chromium, firefox or all")
                    .arg(terminalText(engine)));
    }
    return request;
}

bool answersWithoutWindow(const Arguments& arguments)
{
    const QStringList& text = arguments.text();
    QCommandLineParser parser;
    describeOptions(parser);
    // When parsing fails, the result is false, meaning the window starts, if any argument after
    // the program name is a one-dash toolkit option, and true otherwise. For example,
    // "-style=fusion" matches "style" and gives false, while "-x" gives true.
    if (!parser.parse(text)) {
        // std::min keeps the start at the end of an empty list, so no argument is read.
        return std::none_of(text.cbegin() + std::min<qsizetype>(1, text.size()), text.cend(),
                            [](const QString& argument) {
                                return argument.size() > 1 && argument[0] == QLatin1Char('-') &&
                                       argument[1] != QLatin1Char('-') && isToolkitOption(argument);
                            });
    }
    // Any of the options, or any positional argument, means an answer on the command line, even
    // where parseCommandLine would refuse it.
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version")) || parser.isSet(checkOption) ||
           parser.isSet(listOption) || parser.isSet(printOption) || parser.isSet(strictOption) ||
           parser.isSet(runOption) || parser.isSet(engineOption) || parser.isSet(recursiveOption) ||
           parser.isSet(saveOption) || parser.isSet(exportOption) || parser.isSet(importOption) ||
           parser.isSet(replaceOption) || parser.isSet(allOption) ||
           !parser.positionalArguments().isEmpty();
}

} // namespace vantrel
