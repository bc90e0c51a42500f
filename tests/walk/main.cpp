/*
 * Drives the seeded random walk against the model from the command line, in one of several modes.
 * It can run a generated walk, replay saved action lists, run a self-test with each wrong model,
 * or shrink a walk that kills the process by replaying candidates in child processes. Before Qt
 * starts, main gives the walk a throwaway home and the offscreen platform. A failing walk is
 * shrunk and saved with its "layout installed" and "expect" lines, so a replay runs under the same
 * options. Started as root with --unprivileged, main forks first and re-executes the walk as user
 * 65534, then copies that child's failure list back.
 */
#include "lastwords.h"
#include "walk.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace walk;

// One table serves both directions: setExpectation reads names through it and expectationLines
// writes them, so a flag added here is both accepted and saved.
const std::pair<const char*, bool Expectations::*> expectationNames[] = {
    {"context-menu", &Expectations::contextMenuRunsEditCommands},
    {"line-separator", &Expectations::lineSeparatorKept},
    {"in-place", &Expectations::inPlaceWhenFolderReadOnly},
    {"sweep", &Expectations::sweepSparesUserFiles},
    {"finder-secret", &Expectations::finderHidesSecret},
    {"list-name-bytes", &Expectations::listQuotesNameBytes},
    {"option-conflicts", &Expectations::conflictingOptionsRefused},
};

// Sets the flag called name and returns true, or returns false for a name not in the table so the
// caller can refuse it; a repeated name just sets the flag again.
bool setExpectation(Expectations& expect, const QString& name)
{
    for (const auto& [known, flag] : expectationNames) {
        if (name == QLatin1String(known)) {
            expect.*flag = true;
            return true;
        }
    }
    return false;
}

/// The "expect NAME" lines that make a replay run with the same expectations.
QString expectationLines(const RunOptions& options)
{
    // Replay only turns flags on and never off, so writing the flags that are set is enough.
    const Expectations& expect = options.expect;
    QString lines = options.installed ? QStringLiteral("layout installed\n") : QString();
    for (const auto& [name, flag] : expectationNames) {
        if (expect.*flag)
            lines += QStringLiteral("expect %1\n").arg(QLatin1String(name));
    }
    return lines;
}

// Flushing after every print keeps text already printed from being lost in the stdio buffer if the
// process dies later.
void print(const QString& text)
{
    std::printf("%s", qPrintable(text));
    std::fflush(stdout);
}

/// Replaces the file whole, or says why it could not.
bool saveList(const QString& path, const QString& list)
{
    // QSaveFile writes to a temporary file and renames it on commit, so an earlier list at path is
    // never left half overwritten.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(list.toUtf8()) >= 0 && file.commit())
        return true;
    print(
        QStringLiteral("walk: could not save the list to %1: %2\n").arg(path, file.errorString()));
    return false;
}

/// Prints the failure and its shrunk list, writes the list to a file; always 1.
int reportFailure(const QString& header, const QList<Action>& actions, const Failure& failure,
                  const RunOptions& options, const QString& saveTo)
{
    // A step below zero means the run failed before its first action, so no action is described.
    print(QStringLiteral("%1, step %2 (%3): %4: %5\n")
              .arg(header)
              .arg(failure.step)
              .arg(failure.step < 0 ? QStringLiteral("at the start")
                                    : describe(actions.value(failure.step)).simplified(),
                   failure.signature, failure.detail));
    int trials = 0;
    // The failing list is shrunk against the same options, so the shrunk list fails under the same
    // mistake and expectations.
    const QList<Action> shrunk = shrink(actions, failure, options, &trials);
    // The list is a "# fails" line with the signature, then the expectation lines, then the shrunk
    // actions.
    const QString list = QStringLiteral("# fails: %1\n").arg(failure.signature) +
                         expectationLines(options) + toText(shrunk);
    const bool saved = saveList(saveTo, list);
    print(QStringLiteral("walk: shrunk to %1 actions in %2 trials:\n%3")
              .arg(shrunk.size())
              .arg(trials)
              .arg(list));
    // The replay hint is printed only when the list really reached the file.
    if (saved)
        print(QStringLiteral("walk: replay with: make walk WALK_REPLAY=%1\n")
                  .arg(QFileInfo(saveTo).absoluteFilePath()));
    return EXIT_FAILURE;
}

/// Shrinks a walk that dies: each trial is a child process replaying a list,
/// and fails when it dies (its last words name the step).
int shrinkDeath(const QList<Action>& actions, const RunOptions& options, const QString& saveTo)
{
    const QTemporaryDir dir;
    const QString listFile = dir.filePath(QStringLiteral("trial.txt"));
    const QString lines = expectationLines(options);
    // Each trial writes the candidate list with the expectation lines and runs this same
    // executable with --replay on it, with stdout and stderr merged. It then reads the step number
    // from "walk: died at step N", and returns -1 when no such line appears or the file could not
    // be written.
    auto diesAt = [&](const QList<Action>& candidate) {
        QFile file(listFile);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write((lines + toText(candidate)).toUtf8()) < 0)
            return -1;
        file.close();
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--replay"), listFile});
        // A timeout of -1 means no limit: a child that never ends holds the shrink here.
        child.waitForFinished(-1);
        static const QRegularExpression died(QStringLiteral("walk: died at step (\\d+)"));
        const QRegularExpressionMatch match = died.match(QString::fromUtf8(child.readAll()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    // Trying the whole list first finds the step of death; a list that does not die ends the run
    // as a pass.
    const int first = diesAt(actions);
    if (first < 0) {
        print(QStringLiteral("walk: the %1 actions ran without dying\n").arg(actions.size()));
        return EXIT_SUCCESS;
    }
    int trials = 0;
    // Actions after the step of death cannot matter, so only the prefix up to it is shrunk: a
    // death at step 41 leaves 42 actions to shrink.
    const QList<Action> shrunk = shrinkWith(actions.mid(0, first + 1), &trials, diesAt);
    const QString list = QStringLiteral("# dies\n") + lines + toText(shrunk);
    // Unlike saveList, this write is not checked; the path is printed whether or not it was
    // written.
    QFile file(saveTo);
    if (file.open(QIODevice::WriteOnly))
        file.write(list.toUtf8());
    print(
        QStringLiteral("walk: died at step %1; shrunk to %2 actions in %3 trials, saved to %4:\n%5")
            .arg(first)
            .arg(shrunk.size())
            .arg(trials)
            .arg(QFileInfo(saveTo).absoluteFilePath(), list));
    return EXIT_FAILURE;
}

/// Each wrong model must be caught, shrunk, and still caught by its shrunk list.
int selfTest(quint64 seed, int steps, RunOptions options)
{
    // Each wrong model is paired with the words that name it in the report.
    const std::pair<Mistake, const char*> mistakes[] = {
        {Mistake::ExtraBrowserStart, "one browser start too many"},
        {Mistake::ClipboardByte, "one clipboard byte changed"},
        {Mistake::SecretFlag, "the Secret flag flipped"},
        {Mistake::EditorText, "a snippet's last character dropped"},
        {Mistake::Selection, "a selection's anchor moved"},
        {Mistake::Minimized, "a minimize missed"},
        {Mistake::MenuLeftOpen, "a menu left open"},
        {Mistake::BrowserSetting, "a chosen browser missed"},
        {Mistake::MessageText, "a message without its CR LF"},
        {Mistake::MessageIcon, "a message with the other icon"},
        {Mistake::Notice, "a browser's stop missed"},
        {Mistake::HelpTopic, "a help topic off by one"},
        {Mistake::WhatsThisTopic, "a What's This topic off by one"},
        {Mistake::FileByte, "one byte of the test page changed"},
        {Mistake::UserFileForgotten, "a user's file forgotten"},
        {Mistake::OutsideChanged, "a file outside taken for changed"},
        {Mistake::HomeChanged, "a file in home expected"},
        {Mistake::MenuKey, "a menu's key taken for dead"},
        {Mistake::DialogLabel, "another browser expected in the dialog"},
        {Mistake::Caption, "another caption expected"},
        {Mistake::ScriptMark, "a script mark one place later"},
        {Mistake::StartUp, "a bad library taken for good"},
        {Mistake::SlotText, "a slot no menu shows cut short"},
        {Mistake::SnippetByte, "one byte of a saved snippet changed"},
        {Mistake::RunMarkKept, "a run-check mark kept on its edited line"},
        {Mistake::RunEndedKept, "a run ended by a new Test taken for going on"},
        {Mistake::FinderOrder, "the finder's rows expected in reverse"},
        {Mistake::FinderTitle, "an own snippet's row expected with a blank more"},
        {Mistake::ListLine, "a --list expected without its last line"},
        {Mistake::PrintByte, "one byte of a --print changed"},
        {Mistake::ExitStatus, "a refused command line taken for a success"},
        {Mistake::WatchMarkKept, "a watched mark kept after a new Test and Watch"},
        {Mistake::WatchWindowAgain, "a second watched window expected at a reload"},
        {Mistake::MarkJump, "a jump to a mark one place off"},
        {Mistake::GoToLineColumn, "Go to Line one column off"},
        {Mistake::ProblemsCopyNewline, "problem rows copied without their last line break"},
        {Mistake::ConsoleLinesKept, "console lines kept after a new Test and Watch"},
        {Mistake::LineNumbersForgotten, "the line numbers forgotten at a restart"},
        {Mistake::SettingsByte, "one byte of vantrel.conf changed"},
        {Mistake::LeftoverKept, "a leftover of ours taken for kept by a start"},
        {Mistake::ImportQuestion, "taken titles of an import replaced without the question"},
    };
    // The table must list Count - 1 models, so a new Mistake left out of it stops the build.
    static_assert(std::size(mistakes) == std::size_t(Mistake::Count) - 1,
                  "every wrong model is tried");
    // A wrong model is tried on the walk of seed, and where that walk never
    // reaches the state it is wrong in, on the walks of the next two seeds.
    const QList<Action> walks[] = {generate(seed, steps), generate(seed + 1, steps),
                                   generate(seed + 2, steps)};
    // Counts only models that were caught and also held after shrinking.
    int caught = 0;
    for (const auto& [mistake, name] : mistakes) {
        // options is this function's own copy, so setting the mistake here never reaches the
        // caller.
        options.mistake = mistake;
        QList<Action> actions;
        RunResult result;
        // The walks are tried in order and the first failing one is kept; when none fails, actions
        // is left as the last walk.
        for (const QList<Action>& walk : walks) {
            actions = walk;
            result = run(actions, options);
            if (result.failure)
                break;
        }
        if (!result.failure) {
            print(QStringLiteral("walk self-test: %1: not caught in %2 steps of seeds %3 to %4\n")
                      .arg(name)
                      .arg(steps)
                      .arg(seed)
                      .arg(seed + 2));
            continue;
        }
        int trials = 0;
        const QList<Action> shrunk = shrink(actions, *result.failure, options, &trials);
        const RunResult again = run(shrunk, options);
        // A shrink holds when three things are true. The shrunk list fails again with the same
        // signature, it is no longer than the prefix up to the failing step, and it has at most 12
        // actions. A catch at step 30 therefore needs a rerun failing alike in 12 actions or
        // fewer.
        const bool held = again.failure && again.failure->signature == result.failure->signature &&
                          shrunk.size() <= result.failure->step + 1 && shrunk.size() <= 12;
        print(QStringLiteral("walk self-test: %1: caught at step %2 (%3), shrunk to %4 actions "
                             "in %5 trials%6\n%7")
                  .arg(name)
                  .arg(result.failure->step)
                  .arg(result.failure->signature)
                  .arg(shrunk.size())
                  .arg(trials)
                  .arg(held ? QString() : QStringLiteral(": NOT SHRUNK AS IT SHOULD BE"))
                  .arg(toText(shrunk)));
        caught += held ? 1 : 0;
    }
    const int all = int(std::size(mistakes));
    print(QStringLiteral("walk self-test: %1 of %2 wrong models caught and shrunk\n")
              .arg(caught)
              .arg(all));
    // The self-test passes only when every model in the table was caught and held.
    return caught == all ? EXIT_SUCCESS : EXIT_FAILURE;
}

/// The kinds of action a walk never got to do anything with, and the rare
/// states it never reached; a short walk must reach them all, or a fault there
/// goes unseen.
QStringList unreached(const RunResult& result)
{
    // Every kind of action, plus the rare states listed below, must appear among the walk's
    // reached names; those missing are returned.
    QStringList missing;
    QStringList kinds =
        allKinds() << QStringLiteral("secret snippet")
                   << QStringLiteral("run mark dropped by an edit")
                   << QStringLiteral("run mark in an inline handler")
                   << QStringLiteral("snippet to the trash") << QStringLiteral("snippet printed")
                   << QStringLiteral("name not UTF-8 listed") << QStringLiteral("finder lists many")
                   << QStringLiteral("watched window reloaded")
                   << QStringLiteral("leftover of ours swept")
                   << QStringLiteral("console line in the problems list")
                   << QStringLiteral("console lines gone at a reload")
                   << QStringLiteral("line numbers after a restart")
                   << QStringLiteral("snippets imported");
    // For root no folder is read-only, so nothing is written in place.
    if (::geteuid() != 0)
        kinds << QStringLiteral("write in place restored on a full disk");
    // The result keeps the order of kinds, so the report lists them in that order.
    for (const QString& kind : kinds) {
        if (!result.reached.contains(kind))
            missing << kind;
    }
    return missing;
}

/// Runs this walk again as the unprivileged user 65534, for whom a folder's
/// permission bits hold as they do for a user (root may write anywhere).
/// The list of a failure is saved where the caller asked.
int runUnprivileged(int argc, char* argv[])
{
    // The same number serves as both user and group id.
    const uid_t nobody = 65534;
    // mkdtemp replaces the X's in place; the folder is handed to user 65534 so the child can write
    // its failure list into it.
    char folder[] = "/tmp/vantrel-walk-XXXXXX";
    if (!::mkdtemp(folder) || ::chown(folder, nobody, nobody) != 0) {
        std::perror("walk: a folder for the unprivileged walk");
        return EXIT_FAILURE;
    }
    // The child saves into the folder it owns, and the parent copies that list to the path the
    // caller chose.
    const std::string childSave = std::string(folder) + "/walk-failure.txt";
    std::string save = "walk-failure.txt";
    std::vector<std::string> arguments;
    // --unprivileged is dropped and every form of --save is taken for the parent; all other
    // arguments pass to the child unchanged, and a --save with nothing after it is passed on as it
    // is.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--unprivileged")
            continue;
        if ((argument == "--save" || argument == "-save") && i + 1 < argc) {
            save = argv[++i];
            continue;
        }
        if (argument.rfind("--save=", 0) == 0) {
            save = argument.substr(7);
            continue;
        }
        arguments.push_back(argument);
    }
    // The child's arguments start with the program and its own --save ahead of the caller's; no
    // caller --save is left to compete with it.
    arguments.insert(arguments.begin(), {argv[0], "--save", childSave});
    // The pointers point into the strings in arguments, which must stay alive until execv.
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // Buffered stdio output is flushed before fork so that parent and child do not both write it
    // later.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // The order matters: supplementary groups and the group are dropped while the process is still
    // root, since after setuid it could change neither. The child moves into the folder only when
    // user 65534 cannot read the current one.
    if (child == 0) {
        // Relative paths stay as given, where the user may read the folder.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 ||
            (::access(".", R_OK | X_OK) != 0 && ::chdir(folder) != 0)) {
            std::perror("walk: becoming user 65534");
            ::_exit(EXIT_FAILURE);
        }
        ::execv("/proc/self/exe", pointers.data());
        // Reached only when execv failed.
        std::perror("walk: starting the unprivileged walk");
        ::_exit(EXIT_FAILURE);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it. When fork failed, child is -1, no wait is
    // made, and the run counts as failed.
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 passes; death by a signal fails.
    const bool passed = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // QFile::copy does not overwrite an existing file, so the old list at save is removed first.
    if (QFile::exists(QString::fromStdString(childSave))) {
        QFile::remove(QString::fromStdString(save));
        if (QFile::copy(QString::fromStdString(childSave), QString::fromStdString(save)))
            std::printf("walk: the list is in %s (the folder above is gone); replay it as "
                        "user 65534: make walk WALK_REPLAY=%s WALK_FLAGS=--unprivileged\n",
                        save.c_str(), save.c_str());
    }
    // The folder goes with the child's copy of the list, which is why the message points to the
    // copy.
    QDir(QString::fromLatin1(folder)).removeRecursively();
    return passed ? EXIT_SUCCESS : EXIT_FAILURE;
}

// A file that cannot be opened or parsed stops the replay at once. Otherwise every file is run and
// the run fails when any replay failed.
int replay(const QStringList& files, const RunOptions& givenOptions)
{
    int failed = 0;
    for (const QString& path : files) {
        QFile file(path);
        QList<Action> actions;
        QString error;
        if (!file.open(QIODevice::ReadOnly)) {
            print(QStringLiteral("walk: %1: %2\n").arg(path, file.errorString()));
            return EXIT_FAILURE;
        }
        const QString text = QString::fromUtf8(file.readAll());
        if (!fromText(text, &actions, &error)) {
            print(QStringLiteral("walk: %1: %2\n").arg(path, error));
            return EXIT_FAILURE;
        }
        // Options start again from the command line for each file, so one file's expect lines
        // never carry into the next.
        RunOptions options = givenOptions;
        // "layout installed" may stand anywhere on its line. An expect line must start its line,
        // and an unknown name stops the replay.
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.trimmed() == QLatin1String("layout installed"))
                options.installed = true;
            if (line.startsWith(QLatin1String("expect ")) &&
                !setExpectation(options.expect, line.mid(7).trimmed())) {
                print(QStringLiteral("walk: %1: unknown expectation \"%2\"\n").arg(path, line));
                return EXIT_FAILURE;
            }
        }
        const RunResult result = run(actions, options);
        if (result.failure) {
            const Failure& f = *result.failure;
            // For a failure at step -1, QList::value gives a default Action to describe.
            print(QStringLiteral("walk: replay of %1 fails at step %2 (%3): %4: %5\n")
                      .arg(path)
                      .arg(f.step)
                      .arg(describe(actions.value(f.step)).simplified(), f.signature, f.detail));
            ++failed;
        } else {
            print(QStringLiteral("walk: replay of %1: %2 steps, %3 checks, all held\n")
                      .arg(path)
                      .arg(result.steps)
                      .arg(result.checks));
        }
    }
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

/// Home and the XDG folders in a throwaway place, so the walk can see that
/// nothing is written there; the cache and runtime folders Qt uses go elsewhere.
void privateHome(const QTemporaryDir& dir)
{
    // Home, cache and runtime folders are made inside the temporary folder, which goes away when
    // main returns.
    const QDir root(dir.path());
    for (const char* sub : {"home", "cache", "runtime"})
        root.mkpath(QLatin1String(sub));
    // The XDG base directory rules require a runtime folder that only its owner may use, so it is
    // set to 0700.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
    // Unset, these default under the new HOME, so any write to them stays inside the throwaway
    // home.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(name);
}

/// The offscreen platform's notes on what it cannot do are no finding.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only messages that begin with this text are dropped; everything else goes to stderr in Qt's
    // usual format.
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything starts a thread: the child goes on alone.
    if (::geteuid() == 0 && std::any_of(argv + 1, argv + argc, [](const char* argument) {
            // Only root takes this path; for any other user, --unprivileged is an accepted option
            // that does nothing.
            return std::strcmp(argument, "--unprivileged") == 0;
        }))
        return runUnprivileged(argc, argv);

    // environment lives until main returns, so the private home exists for the whole run.
    const QTemporaryDir environment;
    privateHome(environment);
    // The platform must be chosen before QApplication is constructed, since the constructor loads
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The handler is installed before QApplication, so notes the platform gives while it starts
    // are filtered too.
    qInstallMessageHandler(quietPlatformNotes);
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A seeded random walk through Vantrel, checked against a model."));
    parser.addHelpOption();
    const QCommandLineOption seedOption("seed", "Seed of the walk.", "number", "20261213");
    const QCommandLineOption stepsOption("steps", "Number of actions.", "number", "2000");
    const QCommandLineOption replayOption(
        "replay", "Replay the actions listed in file (repeatable) instead of a walk.", "file");
    const QCommandLineOption selfTestOption(
        "selftest", "Run a walk with a wrong model for each kind of check (on the next two seeds "
                    "where it is not caught); pass when all are caught.");
    const QCommandLineOption saveOption("save", "Where a failure's shrunk list goes.", "file",
                                        "walk-failure.txt");
    const QCommandLineOption expectOption(
        "expect",
        "Expect a behaviour still being changed: context-menu, line-separator, in-place, sweep, "
        "finder-secret, list-name-bytes, option-conflicts.",
        "name");
    const QCommandLineOption deathOption(
        "shrink-death", "Run the walk or the replay in child processes and shrink a death.");
    const QCommandLineOption verboseOption("verbose", "Print each action as it runs.");
    const QCommandLineOption mistakeOption(
        "mistake", "Run with a wrong model (one of those the self-test tries).", "number", "0");
    const QCommandLineOption installedOption(
        "installed", "Lay the files out as an installed Vantrel has them, not portable.");
    const QCommandLineOption unprivilegedOption(
        "unprivileged", "Run as user 65534 when started as root, so permissions hold.");
    const QCommandLineOption coverageOption(
        "coverage",
        "Fail when some kind of action never got to do anything, or a rare state was not reached.");
    parser.addOptions({seedOption, stepsOption, replayOption, selfTestOption, saveOption,
                       expectOption, verboseOption, mistakeOption, deathOption, installedOption,
                       unprivilegedOption, coverageOption});
    // process ends the program on --help or on an option it does not know.
    parser.process(app);

    RunOptions options;
    options.verbose = parser.isSet(verboseOption);
    // toInt gives 0 for text that is not a number, and the clamp keeps any other value within 0 to
    // Count - 1.
    options.mistake =
        Mistake(std::clamp(parser.value(mistakeOption).toInt(), 0, int(Mistake::Count) - 1));
    options.installed = parser.isSet(installedOption);
    // An unknown --expect name prints the help and exits with failure.
    for (const QString& name : parser.values(expectOption)) {
        if (!setExpectation(options.expect, name))
            parser.showHelp(EXIT_FAILURE);
    }
    // Text that is not a number gives seed 0 and steps 0.
    const quint64 seed = parser.value(seedOption).toULongLong();
    const int steps = parser.value(stepsOption).toInt();

    // Modes are chosen in a fixed order: shrinking a death, then replay, then the self-test, then
    // a plain walk.
    if (parser.isSet(deathOption)) {
        QList<Action> actions = generate(seed, steps);
        if (parser.isSet(replayOption)) {
            actions.clear();
            // With several --replay options, value returns the last one, so only that file is
            // shrunk.
            QFile file(parser.value(replayOption));
            QString error;
            if (!file.open(QIODevice::ReadOnly) ||
                !fromText(QString::fromUtf8(file.readAll()), &actions, &error)) {
                // error stays empty when the file could not be opened.
                print(QStringLiteral("walk: %1: cannot read it %2\n").arg(file.fileName(), error));
                return EXIT_FAILURE;
            }
        }
        return shrinkDeath(actions, options, parser.value(saveOption));
    }
    if (parser.isSet(replayOption)) {
        sayLastWords(QStringLiteral("replaying ") + parser.values(replayOption).join(' '));
        return replay(parser.values(replayOption), options);
    }
    if (parser.isSet(selfTestOption)) {
        sayLastWords(QStringLiteral("in the self-test"));
        return selfTest(seed, steps, options);
    }
    sayLastWords(QStringLiteral("seed %1; shrink it with make walk WALK_SEED=%1 WALK_STEPS=%2 "
                                "WALK_FLAGS=--shrink-death")
                     .arg(seed)
                     .arg(steps));

    const QList<Action> actions = generate(seed, steps);
    // One generated walk is run once; only a failure leads to shrinking.
    const RunResult result = run(actions, options);
    if (result.failure)
        return reportFailure(QStringLiteral("walk: seed %1").arg(seed), actions, *result.failure,
                             options, parser.value(saveOption));
    print(QStringLiteral("walk: %1 steps, seed %2, %3 checks, all held%4\n")
              .arg(result.steps)
              .arg(seed)
              .arg(result.checks)
              .arg(options.installed ? QStringLiteral(" (installed layout)") : QString()));
    // Coverage is checked only after a walk that passed, and fails when any kind or rare state was
    // missed.
    if (parser.isSet(coverageOption) && !unreached(result).isEmpty()) {
        print(QStringLiteral("walk: never reached: %1; a longer walk or another seed reaches "
                             "them\n")
                  .arg(unreached(result).join(QStringLiteral(", "))));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
