#pragma once

#include "disk.h"
#include "walk.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace walk {

/// @brief Outside text as the program quotes it on a terminal: control
/// characters, the line separators and the bidirectional controls as \xNN or \u{NNNN}.
QString terminalQuoted(const QString& text);

/// @brief What the user should see and what should be on disk, kept by
/// applying each action's expected effect.
///
/// The editor's text is held as the editor holds it: U+2029 between lines,
/// U+2028 where a line was broken inside one. Positions count its characters.
struct Model
{
    struct Message
    {
        bool warning = true; ///< else critical
        QString title;
        QString text;
    };
    struct Start
    {
        QString program;
        QStringList arguments;
    };
    struct Help
    {
        QString file;
        int topic = 0;
    };

    Expectations expect;
    Mistake mistake = Mistake::None;
    bool mistakeMade = false;

    /// The folder our written files live in: the program folder, or the
    /// per-user folder of an installed Vantrel.
    QString programFolder;
    QString helpFile;
    QString libraryFile;
    QString doc;
    int anchor = 0;
    int position = 0;
    QString clipboard;
    bool secret = false;
    bool minimized = false;
    QString browser;
    /// The browser a start-up reads from config.txt while the program's own
    /// file stands there.
    QString storedBrowser;
    /// The browser a start-up reads through a link to the walker's victim file.
    QString victimBrowser;
    QStringList usableBrowsers;
    Listing files; ///< the program folder
    bool folderReadOnly = false;
    qint64 sizeLimit = -1;
    bool browsersStart = true; ///< false: every browser fails to start
    bool renameFails = false;  ///< the save's last step, the rename, fails
    /// How many browser starts there were when the running program started:
    /// only its own starts can tell it of a browser that stopped.
    qsizetype startsBeforeRun = 0;
    bool lastStartRan = false; ///< the last browser start succeeded

    QList<Message> messages;
    QList<Message> notices; ///< message boxes that block nothing
    QList<Start> starts;
    QList<Help> helps;
    QList<Help> whatsThis;

    /// A file in the user's snippet folder: its bytes, and the word that
    /// finds it first in the finder.
    struct OwnSnippet
    {
        QByteArray bytes;
        QString word;
        QString title; ///< as the finder and --list show it, unquoted
        QString text;  ///< what choosing it puts into the editor, before line breaks
        /// The name's bytes where they are not UTF-8; else the name as UTF-8.
        QByteArray fileName;
    };
    /// One snippet the finder or --list shows, in their order.
    struct Listed
    {
        QString source; ///< "library", "collection" or "own"
        int slot = 0;
        QByteArray fileName;
        QString title;
        QString text;
        QByteArray bytes;
        QString key; ///< the own snippet's name in snippets
    };
    /// The user's snippet folder, by file name.
    QString snippetFolder;
    std::map<QString, OwnSnippet> snippets;
    /// Folders the walker put where a snippet's file would go.
    Listing snippetObstacles;
    /// A plain file of the user's where the snippet folder should be.
    bool snippetFolderIsFile = false;
    bool snippetFolderReadOnly = false;

    /// A mark of the editor's run check, or a finding of a run still going,
    /// on the line (from 0) it has now.
    struct RunMark
    {
        int line = 0;
        bool error = true;
        QString text;  ///< as the tooltip shows it, with the line it had in the page
        QString token; ///< the text it marks: the word where the engine points
        /// Shown: where the marked text starts; while the run goes: where its line starts.
        int start = 0;
        int column = 0;    ///< where the mark starts in its line
        QString lineText;  ///< the line as it read when found: a mark stays while it reads so
        bool gone = false; ///< while the run goes: an edit reached over its line's start
        /// Found in an inline handler's value.
        bool inHandler = false;
        QString message;      ///< text without its line and column, as the problems list shows it
        bool watched = false; ///< told by the watched window, not the unseen run
    };
    /// The findings of the run the last Test started, while it goes: those
    /// on a line edited since are gone.
    std::optional<QList<RunMark>> pendingRun;
    int pendingErrors = 0;
    int pendingWarnings = 0;
    QList<RunMark> runMarks;
    /// Counted by the last run that ended with its findings.
    int runErrors = 0;
    int runWarnings = 0;
    /// Runs ended without their findings, by a new Test or by Exit.
    int runsEnded = 0;

    /// What the walk's services make for Test and Watch, at its first use in
    /// a run of the program.
    enum class WatchKind
    {
        NotMade,  ///< nothing yet, or nothing at all was made
        Chromium, ///< the walk's stand-in for the watched window
        NoEngine, ///< a watch without an engine
        Failing,  ///< the stand-in, whose window never opens
    };
    WatchKind watchKind = WatchKind::NotMade;
    bool watchOpen = false; ///< the watched window is open
    /// The watched window's findings are marked: its load is the latest
    /// page tested, and the window is open.
    bool watchMarking = false;
    /// The findings the watched page gives, in the order the stand-in tells
    /// them and starts over; their line starts follow edits, as a run's do.
    QList<RunMark> watchFinds;
    int watchTold = 0; ///< told of the latest load
    /// Stand-ins made, windows they opened and pages loaded in them, in the whole walk.
    int watchesMade = 0;
    int windowsOpened = 0;
    int watchLoads = 0;

    /// Where F8 and Shift+F8 may go: a mark's span and its message.
    struct Spot
    {
        int start = 0;
        int end = 0;
        QString text;
    };
    /// What the last F8 or Shift+F8 told; first in the editor's description
    /// until the cursor moves.
    QString markTold;
    /// Prompts for text the program showed: title and label.
    QList<Message> prompts;

    /// Findings without a line in the text: whether an error, and the text.
    QList<std::pair<bool, QString>> unplaced;
    /// A console.log line of the watched page, where the page had it.
    struct ConsoleLine
    {
        int line = 0; ///< from 1
        int column = 0;
        QString message;
    };
    /// Those of the watched window's latest load.
    QList<ConsoleLine> consoleLines;
    /// The page of the watched window's latest load, as written.
    QString watchedPage;
    /// One row of the problems list.
    struct ProblemRow
    {
        QString kind;
        QString source;
        int line = 0; ///< from 1; 0 where it has no place
        int column = 0;
        QString message;
        int start = -1; ///< the marked text; -1 for none
        int end = -1;
    };
    bool problemsOpen = false;
    /// The line numbers are shown; the choice vantrel.conf holds while our own file stands there.
    bool lineNumbers = false;
    bool storedLineNumbers = false;
    /// Temporary files of ours a write cut short left, which a start sweeps away.
    QSet<QString> leftovers;

    /// States a short walk must reach, or the faults there go unseen.
    mutable QSet<QString> reached;

    /// Every snippet in the order the finder and --list give them; finder:
    /// as the finder lists them now (the Secret menu's slots while it shows).
    QList<Listed> listed(bool finder) const;
    /// The rows the finder shows for query: title matches first, then text matches.
    QList<Listed> finderRows(const QString& query) const;
    /// A row's text: the title quoted as on a terminal, and the source.
    static QString finderRow(const Listed& snippet);
    /// The first line of the finder's count for rows matching.
    QString finderCount(qsizetype rows) const;
    /// The shipped collection's one file, and its title.
    static QByteArray collectionSnippet(QString* title = nullptr);

    /// What a run of the program with these arguments must give.
    struct CommandLine
    {
        QByteArray out;
        QByteArray err;
        int status = 0;
    };
    CommandLine commandLine(const QStringList& arguments);
    CommandLine expected(const QStringList& arguments);
    /// Why the snippet folder cannot be listed; empty when it can.
    QString snippetFolderProblem() const;
    /// An own snippet saved from the editor's text or written by another program.
    void addSnippet(const QString& fileName, const QByteArray& bytes, const QString& word,
                    const QString& title, const QString& text, const QByteArray& rawName = {});
    QByteArray fileNameBytes(const QString& fileName) const;

    /// Text coming into the editor: every kind of line break becomes a block break.
    static QString in(const QString& text);
    /// The editor's text on its ways out (clipboard, test page).
    QString out(const QString& raw) const;

    int selectionStart() const { return std::min(anchor, position); }
    int selectionEnd() const { return std::max(anchor, position); }
    QString selected() const
    {
        return doc.mid(selectionStart(), selectionEnd() - selectionStart());
    }
    void replaceSelection(const QString& raw);
    /// The text from start to end is about to become raw: the run check's
    /// marks and findings on the lines it touches go, those below move.
    void edited(int start, int end, const QString& raw);
    /// The run going ends with its findings.
    void runFinished();
    /// Whether a mark from start to end of text still sits on its line as it read.
    static bool markIntact(QStringView text, const RunMark& mark, int start, int end);
    /// The marks findings leave on the text: those whose line still starts
    /// where it did and reads as it did.
    QList<RunMark> placed(const QList<RunMark>& findings) const;
    /// The run check's findings in the page Test writes of the text; watched:
    /// those the watched window tells of, capped as it caps them.
    QList<RunMark> pageFindings(bool watched) const;
    /// Writes the test page as Test does; false, and a message, where it cannot.
    bool writeTestPage();
    static int lineOf(QStringView text, int position);
    /// The run check's part of the editor's accessible description.
    QString runDescription() const;
    void setText(const QString& text);
    /// The whole text becomes raw, in one edit.
    void replaceAll(const QString& raw);

    void copy();
    void cut();
    void paste();
    void erase();
    void revealSecret();
    void test();
    /// Test wrote the page: its run starts, ending one still going.
    void startRun();
    /// Test and Watch, where the services make made should it ask for a watch.
    void testWatch(WatchKind made);
    /// The stand-in tells of the next findings of its page, up to count; how many it tells.
    int watchFindings(int count);
    /// The user closes the watched window.
    void watchClosed();
    /// F8 (forward) or Shift+F8, among the run check's marks and the script
    /// marks given, which the walk cannot tell itself.
    void goToMark(bool forward, const QList<Spot>& scriptMarks);
    /// Ctrl+G answered with typed, or cancelled.
    void goToLine(const std::optional<QString>& typed);
    /// The watched page logs a line on its line n (modulo its lines); false
    /// where no window is open to tell of it.
    bool watchLogged(int n);
    /// The problems list's rows: the marks, run check's and script marks given
    /// (which the walk cannot tell itself), then the unplaced findings, then
    /// the console lines.
    QList<ProblemRow> problemRows(const QList<Spot>& scriptMarks) const;
    /// The line over the list.
    static QString problemsSummary(const QList<ProblemRow>& rows);
    /// A row as Ctrl+C copies it, its line break included.
    static QString copyLine(const ProblemRow& row);
    /// Enter on a row.
    void goToProblem(const ProblemRow& row);
    /// Ctrl+C on the chosen rows, in the list's order.
    void copyProblems(const QList<ProblemRow>& rows);
    /// Ctrl+Shift+L.
    void toggleLineNumbers();
    /// The start-up sweep of our temporary files a write cut short left.
    void sweepLeftovers();
    /// What is wrong with typed as a place in the text, or where it is.
    QString linePlace(const QString& typed, int* at) const;
    void chooseBrowser(const QString& chosen);
    void restart();
    /// A second instance starts, tests its welcome text and ends.
    void secondInstanceTest();
    void browserStopped(int exitCode, bool crashed, const QString& lastErrorLine);
    void startUpFailed(const QString& report);
    void warn(const QString& title, const QString& text);
    /// Save as Snippet under a title whose file is fileName; replacing says
    /// whether an existing one's question was answered yes.
    void saveSnippet(const QString& fileName, const QString& word, const QString& title,
                     bool replacing);
    /// What the finder puts into the editor of a snippet's bytes: all, or at the cursor.
    void useSnippet(const QString& text, bool insert);
    /// Whether anything has the name in the snippet folder.
    bool snippetNameTaken(const QString& fileName) const
    {
        return snippets.count(fileName) || snippetObstacles.count(fileName);
    }
    /// Why saving size bytes as the snippet file fileName must fail now; empty: it must succeed.
    QString snippetSaveFailure(const QString& fileName, qsizetype size) const;
    /// Whether this process may not change the names in the snippet folder.
    bool snippetFolderLocked() const;
    /// True once, the first time it is asked for the mistake this model makes.
    bool makeMistake(Mistake which);

    QString path(const QString& name) const { return programFolder + QLatin1Char('/') + name; }
    /// Why replacing name with size bytes must fail now; empty: it must succeed.
    QString writeFailure(const QString& name, qsizetype size) const;
    /// The same for a file name in folder, whose entries are given.
    QString writeFailureIn(const QString& folder, const Listing& entries, const QString& name,
                           qsizetype size) const;
};

} // namespace walk
