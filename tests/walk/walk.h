#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// A seeded random walk of user actions and file faults through the real
/// program, checked against a small model after every step.
namespace walk {

/// @brief One user action or fault: a kind, and a number that picks its details.
///
/// The number alone decides what the action does, so a list replays the same
/// way whatever was taken out of it around.
struct Action
{
    QString kind;
    quint32 arg = 0;
};

/// @brief Where the program's behaviour is still changing, each expectation is
/// one switch here, set to what the program does on this branch.
struct Expectations
{
    /// The editor's own context menu runs Cut, Copy, Paste and Delete of the
    /// Edit menu. Off: its entries are not driven at all, since Qt's own copy
    /// hands LF line breaks to the clipboard.
    bool contextMenuRunsEditCommands = true;
    /// A U+2028 in the text (pasted, or from a snippet) leaves the editor as it
    /// is, not as CR LF.
    bool lineSeparatorKept = true;
    /// A file in a folder the program may not write to, but which itself may be
    /// written, is rewritten in place instead of refused.
    bool inPlaceWhenFolderReadOnly = true;
    /// The start-up sweep of leftover temporary files spares the user's files
    /// named like them (test.htm.backup). Off: the walker places only files
    /// whose names no sweep could take.
    bool sweepSparesUserFiles = true;
    /// The finder leaves out the Secret menu's two scripts while that menu is hidden.
    bool finderHidesSecret = true;
    /// --list quotes a file name that is not UTF-8 byte by byte (\xNN), not
    /// as its Windows-1252 reading.
    bool listQuotesNameBytes = true;
    /// --list with --check, or --print with --list, is refused (exit status 1,
    /// a message on standard error); else --list is answered.
    bool conflictingOptionsRefused = true;
};

/// @brief A deliberately wrong model, for the self-test: one for each kind of
/// check, so it shows that every check can fail.
enum class Mistake
{
    None,
    ExtraBrowserStart,    ///< the model expects one browser start too many
    ClipboardByte,        ///< the model changes one byte of the first text copied
    SecretFlag,           ///< the model flips the Secret flag when it is first revealed
    EditorText,           ///< the model drops the last character of the first snippet
    Selection,            ///< the model moves the first selection's anchor by one
    Minimized,            ///< the model misses the first minimize
    MenuLeftOpen,         ///< the walker leaves the first menu opened by key open
    BrowserSetting,       ///< the model misses the first browser chosen
    MessageText,          ///< the first message the model expects lost its CR LF
    MessageIcon,          ///< the first message the model expects has the other icon
    Notice,               ///< the model expects no notice the first time a browser stops
    HelpTopic,            ///< the first help topic the model expects is off by one
    WhatsThisTopic,       ///< the first What's This topic the model expects is off by one
    FileByte,             ///< the model changes one byte of the first test page
    UserFileForgotten,    ///< the model forgets the first file of the user's placed
    OutsideChanged,       ///< the model expects the first linked victim file changed
    HomeChanged,          ///< the model expects a file in home after the first restart
    MenuKey,              ///< the model expects the first menu opened by key to stay shut
    DialogLabel,          ///< the model expects another browser in the dialog's label once
    Caption,              ///< the model expects another caption of the About box once
    ScriptMark,           ///< the model expects the first script mark one place later
    StartUp,              ///< the model expects the first bad library to load
    SlotText,             ///< the model's slot 13 lacks its last character
    SnippetByte,          ///< the model changes one byte of the first snippet saved
    RunMarkKept,          ///< the model keeps the first run-check mark an edit drops
    RunEndedKept,         ///< the model misses the first run a new Test or Exit ends
    FinderOrder,          ///< the model reverses the first finder's title matches
    FinderTitle,          ///< the model shows the first own snippet's title with a blank more
    ListLine,             ///< the model expects the first --list without its last line
    PrintByte,            ///< the model changes one byte of the first snippet --print gives
    ExitStatus,           ///< the model expects the first refused command line to succeed
    WatchMarkKept,        ///< the model keeps the first watched marks a new Test and Watch drops
    WatchWindowAgain,     ///< the model expects a window more at the first reload of a watch
    MarkJump,             ///< the model puts the first jump to a mark one place later
    GoToLineColumn,       ///< the model puts the cursor one column later at the first Go to Line
    ProblemsCopyNewline,  ///< the model copies the first problem rows without the last line break
    ConsoleLinesKept,     ///< the model keeps the first console lines a new Test and Watch drops
    LineNumbersForgotten, ///< the model forgets the line numbers chosen at the first restart
    SettingsByte,         ///< the model changes one byte of the first vantrel.conf written
    LeftoverKept,         ///< the model expects the first leftover of ours kept by a start
    ImportQuestion,       ///< the model replaces the first taken titles of an import unasked
    Count
};

struct Failure
{
    int step = -1;     ///< index of the action after which the check failed
    QString signature; ///< which check failed, without the details that vary
    QString detail;
};

struct RunOptions
{
    Expectations expect;
    Mistake mistake = Mistake::None;
    bool verbose = false; ///< print each action as it runs
    /// The installed layout: shipped files in share/vantrel, the user's in
    /// per-user folders; else every file in the program folder.
    bool installed = false;
};

struct RunResult
{
    std::optional<Failure> failure;
    qint64 checks = 0;
    int steps = 0;
    /// Kinds of action that did something, and the rare states the walk
    /// reached ("secret snippet", "snippet to the trash", ...).
    QStringList reached;
};

/// @brief The name of every kind of action.
QStringList allKinds();

/// @brief The actions of a walk of steps actions from seed.
QList<Action> generate(quint64 seed, int steps);

/// @brief One line per action, "kind number  # what it does".
QString describe(const Action& action);
QString toText(const QList<Action>& actions);
/// @brief Reads what toText wrote; false with a reason naming the line on bad input.
bool fromText(const QString& text, QList<Action>* actions, QString* error);

/// @brief Runs actions on a fresh program in fresh folders and checks each step.
RunResult run(const QList<Action>& actions, const RunOptions& options);

/// @brief Delta debugging: a short sublist of actions that still fails with
/// failure's signature.
QList<Action> shrink(const QList<Action>& actions, const Failure& failure,
                     const RunOptions& options, int* trials);

/// @brief The same over any check: failsAt gives the step a list fails at, or -1.
QList<Action> shrinkWith(const QList<Action>& actions, int* trials,
                         const std::function<int(const QList<Action>&)>& failsAt);

} // namespace walk
