#pragma once

#include "app/commandline/arguments.h"

#include <QString>

#include <optional>

class QCommandLineParser;

namespace vantrel {

/// @brief Which engines the pages of --check --run go to; labelled is whether
/// --engine was given (each finding then names its engine).
struct EngineChoice
{
    bool chromium = true;
    bool firefox = false;
    bool labelled = false;
};

/// @brief What the command line asks for.
struct CommandLineRequest
{
    enum class Action
    {
        StartWindow,
        Help,
        /// --version and --help-all, which the toolkit's parser answers itself
        ToolkitAnswer,
        Check,
        List,
        Print,
        Save,
        Export,
        Import,
        /// a mistake: problem says what is wrong
        Refuse,
    };
    Action action = Action::StartWindow;
    QString problem;
    /// --check: each path's bytes as given; none for the library Vantrel loads
    QList<QByteArray> paths;
    /// --print: the slot or title's bytes as given; --save: the title's
    QByteArray printed;
    /// --save, --export-snippets, --import-snippets: the file's bytes as
    /// given; empty or "-" for standard input or output (not for folder)
    std::optional<QByteArray> file;
    /// --export-snippets: "json" or "folder"
    QString format;
    /// --save, --import-snippets: a title that exists is replaced
    bool replace = false;
    /// --export-snippets: the library's slots and the collection too
    bool all = false;
    bool strict = false;
    bool run = false;
    bool recursive = false;
    EngineChoice engines;
};

/// @brief The options, their help and the positional FILE.
void describeOptions(QCommandLineParser& parser);

/// @brief Reads a command line (the toolkit's options already taken out).
CommandLineRequest parseCommandLine(const Arguments& arguments);

/// @brief Whether a command line can be answered without a window: a request
/// for help, the version, a check, a listing, or a mistake. An unknown option
/// with one dash that is the toolkit's own (-style, -platform) is left to the
/// full application, which takes it out before reading the rest.
bool answersWithoutWindow(const Arguments& arguments);

} // namespace vantrel
