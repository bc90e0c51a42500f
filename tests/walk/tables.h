#pragma once

#include <Qt>

#include <array>

/// What each action's number picks, shared by the walker and the printed lists.
namespace walk::tables {

struct Piece
{
    const char* name;
    const char16_t* text; ///< typed as one key's text; nullptr: the key alone
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

/// Inline event handlers: a value on its tag's line, and one over two lines
/// of a tag over three, after characters beyond the BMP.
inline constexpr const char16_t* handlerMarkup =
    u"<b onmouseover=\"walkOver()\">\U0001F600</b><i title='a'\r\n"
    u"  onkeydown=\"s='\U0001D11E';walkKey(0);\r\n"
    u"    walkKey(1)\">k</i>";

inline const std::array<Piece, 11> typedPieces = {{
    {"ASCII word", u"var x = 1;", Qt::Key_unknown, {}},
    {"letter", u"q", Qt::Key_Q, {}},
    {"blank", u" ", Qt::Key_Space, {}},
    {"e acute", u"\u00e9", Qt::Key_unknown, {}},
    {"emoji beyond the BMP", u"\U0001F600", Qt::Key_unknown, {}},
    {"musical symbol beyond the BMP", u"\U0001D11E", Qt::Key_unknown, {}},
    {"Return", nullptr, Qt::Key_Return, {}},
    {"keypad Enter", nullptr, Qt::Key_Enter, Qt::KeypadModifier},
    {"Shift+Return", nullptr, Qt::Key_Return, Qt::ShiftModifier},
    {"Tab", nullptr, Qt::Key_Tab, {}},
    // As an input method gives it, in one piece.
    {"inline handlers", handlerMarkup, Qt::Key_unknown, {}},
}};

/// Texts another program puts on the clipboard; an empty name clears it.
struct ClipText
{
    const char* name;
    const char16_t* text;
    int repeat;
};

inline const std::array<ClipText, 10> clipboardTexts = {{
    {"no text at all", nullptr, 0},
    {"the empty text", u"", 1},
    {"CR", u"a\rb", 1},
    {"LF", u"a\nb", 1},
    {"CR LF", u"line\r\nline\r\n", 1},
    {"U+2028", u"x\u2028y", 1},
    {"beyond the BMP", u"\U0001F600<b>\U0001D11E</b>", 1},
    {"large", u"<p onclick=\"go()\">row</p>\r\n", 2000},
    {"tab", u"a\tb", 1},
    {"inline handlers", handlerMarkup, 1},
}};

inline const std::array<const char*, 3> editWays = {"menu", "key", "context menu"};
inline const std::array<const char*, 3> testWays = {"click", "double-click", "F5"};
inline const std::array<const char*, 3> exitWays = {"Exit button", "File > Exit", "close box"};

/// Browser Settings: a file chosen in the dialog, or another way out of it.
struct BrowserChoice
{
    const char* name;
    const char* path; ///< under the outside folder; nullptr: Cancel in the file dialog
    bool usable;      ///< a plain file the Test command will start
};

inline const std::array<BrowserChoice, 8> browserChoices = {{
    {"browser with blanks", "web browser", true},
    {"browser named like markup", "<b>bold</b> browser", true},
    {"browser with commas", "a,b/browser, 1", true},
    {"browser with a quote", "say \"hi\"", true},
    {"missing browser", "gone browser", false},
    {"a folder", "a,b", false},
    {"hidden file", ".hidden browser", false},
    {"Cancel", nullptr, false},
}};
/// Ways out of the dialog after the choices: its close box, and Esc (then the close box, were it
/// left open).
inline constexpr int browserWays = int(browserChoices.size()) + 2;

inline const std::array<const char*, 7> aboutWays = {
    "OK",
    "close box",
    "Enter",
    "Secret Area, OK, OK",
    "Secret Area, Cancel, close box",
    "Esc, close box of the reward, OK",
    "Secret Area, Enter, Enter",
};

struct Control
{
    const char* name;
    int topic;
};
inline const std::array<Control, 6> whatsThisControls = {{
    {"Image1", 1},
    {"Image2", 2},
    {"Image3", 3},
    {"Image4", 4},
    {"Image5", 5},
    {"Text1", 6},
}};

/// The menu bar's menus and the letters that open them with Alt.
struct MenuKey
{
    const char* name;
    Qt::Key key;
};
inline const std::array<MenuKey, 7> menuKeys = {{
    {"mnuFile", Qt::Key_F},
    {"mnuEditMain", Qt::Key_E},
    {"mnuLibrary", Qt::Key_L},
    {"mnuSecret", Qt::Key_S},
    {"mnuWindow", Qt::Key_W},
    {"mnuHelp", Qt::Key_H},
    {"mnuAboutMain", Qt::Key_A},
}};

inline const std::array<const char*, 3> faultTargets = {"test.htm", "config.txt", "vantrel.conf"};
/// Files of the user's beside ours, with names like our temporary ones.
inline const std::array<const char*, 4> userFiles = {"test.htm.backup", "config.txt.old123",
                                                     "test.htm.orig", "notes.txt"};
/// File-size limits of a full disk, around the sizes of the files we write.
inline const std::array<int, 4> diskLimits = {0, 40, 200, 4000};

} // namespace walk::tables

namespace walk::tables {

/// How a started browser ends soon after it started.
struct BrowserExit
{
    const char* name;
    int exitCode;
    bool crashed;
    const char16_t* lastErrorLine;
};
inline const std::array<BrowserExit, 4> browserExits = {{
    {"hands the page on (exit status 0)", 0, false, u""},
    {"exit status 1", 1, false, u""},
    {"exit status 127 with an error line", 127, false, u"Error: no display <b>:0</b>\t\u2028x"},
    {"crash", 0, true, u"Segmentation fault"},
}};

/// What is wrong with the library at a start.
inline const std::array<const char*, 3> badLibraries = {"missing", "slot number 51",
                                                        "a folder in its place"};

} // namespace walk::tables

namespace walk::tables {

/// Titles a snippet is saved or renamed under, the file name each must get by
/// the escaping rules, and the word of its own that finds it in the finder.
struct SnippetTitle
{
    const char* name;
    const char16_t* title;
    const char* fileName;
    const char16_t* word;
};
inline const std::array<SnippetTitle, 6> snippetTitles = {{
    {"plain", u"walka clock", "walka clock.htm", u"walka"},
    {"slash and dots", u"walkb a/b..c", "walkb a%2Fb%2E%2Ec.htm", u"walkb"},
    {"leading dash", u"-walkc", "%2Dwalkc.htm", u"walkc"},
    {"percent and colon", u"walkd 100% : x", "walkd 100%25 %3A x.htm", u"WALKD"},
    {"accent, emoji, trailing blank", u"walke \u00e9\U0001F600 ",
     "walke \xc3\xa9\xf0\x9f\x98\x80%20.htm", u"walke"},
    {"markup", u"walkf <b>&amp;", "walkf %3Cb%3E&amp;.htm", u"walkf"},
}};

/// Files another program puts into the snippet folder, or changes there: the
/// title the finder and --list show, and the text the bytes are read as
/// (UTF-8, else Windows-1252).
struct OutsideSnippet
{
    const char* name;
    const char* fileName;
    const char* bytes;
    const char16_t* word;
    const char16_t* title;
    const char16_t* text;
};
inline const std::array<OutsideSnippet, 7> outsideSnippets = {{
    {"a new plain file with LF", "walkg notes.txt", "first\nsecond\n", u"walkg", u"walkg notes.txt",
     u"first\nsecond\n"},
    {"a saved snippet changed", "walka clock.htm", "changed\r\noutside\xe2\x80\xa8kept\r\n",
     u"walka", u"walka clock", u"changed\r\noutside\u2028kept\r\n"},
    {"an empty file", "walkh %41.htm", "", u"walkh", u"walkh A", u""},
    {"a name with escapes in it", "walkb a%2Fb%2E%2Ec.htm", "<p>\xc3\xa9</p>", u"walkb",
     u"walkb a/b..c", u"<p>\u00e9</p>"},
    // Windows-1252 in the name and the bytes: neither is UTF-8.
    {"Windows-1252 name and bytes", "walki caf\xe9.htm",
     "<p>caf\xe9 \x80 \x93walki\x94</p>\r\n\xa0x\r\n", u"walki", u"walki caf\u00e9",
     u"<p>caf\u00e9 \u20ac \u201cwalki\u201d</p>\r\n\u00a0x\r\n"},
    {"a title a saved one has too", "walka clock", "<p>twin \x85</p>", u"walka", u"walka clock",
     u"<p>twin \u2026</p>"},
    {"a name with a control character", "walkj \x1b[7m.htm", "walkj\r\n", u"walkj",
     u"walkj \u001b[7m", u"walkj\r\n"},
}};

/// Faults in the user's snippet folder.
inline const std::array<const char*, 3> snippetFaults = {
    "snippet folder read-only", "a folder where a snippet's file should be",
    "a plain file where the snippet folder should be"};

/// What the user does in the finder once the word has been typed.
inline const std::array<const char*, 4> finderUses = {"Enter", "Enter, then Ctrl+Z", "Shift+Enter",
                                                      "Esc"};

} // namespace walk::tables

namespace walk::tables {

/// What the walk's stand-in for the headless engine finds in a tested page:
/// on each line, the first place of each token, as an error or a warning.
/// The texts the walk meets bring them: the welcome text, typed pieces, the
/// clipboard's U+2028, the inline handlers typed or pasted, the library's
/// slots 1, 3, 4, 5 (after an emoji and a U+2028 in its line), 8, 9 (400
/// lines of document.write) and 11. The message's first words say how the
/// engine tells of it: a thrown error (a SyntaxError with no stack), an
/// unhandled rejection, or a console call.
struct RunToken
{
    const char16_t* token;
    bool error;
    const char16_t* message;
};
inline const std::array<RunToken, 9> runTokens = {{
    {u"var ", true, u"ReferenceError: a var the walk's engine refuses"},
    {u"three", true, u"Unhandled promise rejection: Error: three, never caught"},
    {u"\u2028y", false, u"console.warn: a line separator before y"},
    {u"document.write", false, u"console.warn: document.write, said the walk's engine"},
    {u"secret", true, u"SyntaxError: a secret, unexpected"},
    {u"Tiskel End", false, u"console.warn: the end marker, in the page"},
    {u"test it", false, u"console.error: <b>test it</b> \u2028 said the walk's engine"},
    {u"walkOver", true, u"ReferenceError: walkOver is not defined"},
    {u"walkKey", false, u"console.warn: a key, said the handler"},
}};

} // namespace walk::tables

namespace walk::tables {

/// What the command-line action runs; the number picks the slot, title or option.
inline const std::array<const char*, 10> commandLines = {"--list",
                                                         "--print SLOT",
                                                         "--print an own snippet's title",
                                                         "--print TITLE",
                                                         "--check",
                                                         "--check --strict",
                                                         "an unknown option",
                                                         "--list extra",
                                                         "--list --check",
                                                         "--print Blanks --list"};
inline const std::array<const char*, 8> printSlots = {"1", "2", "5", "8", "12", "13", "012", "51"};
/// Titles of the library and the collection, and one that nothing has.
inline const std::array<const char16_t*, 6> shippedTitles = {
    u"Secret one", u"Beyond ASCII", u"Toastcoll notice", u"Line ends", u"Blanks", u"walknothing"};
inline const std::array<const char*, 2> unknownOptions = {"--frobnicate", "--\x1b[2Jx"};

/// Words typed into the finder that match many snippets, in titles and texts.
inline const std::array<const char16_t*, 9> finderWords = {
    u"walk", u"secret", u"e", u"ON", u"walk E", u"document", u"caf\u00e9", u"\u20ac", u"t"};

} // namespace walk::tables

namespace walk::tables {

/// What the walk's services make when Test and Watch first asks for its window.
inline const std::array<const char*, 8> watchEngines = {
    "Chromium", "Chromium",          "Chromium",  "Chromium",
    "Chromium", "no Chromium found", "none made", "Chromium that cannot start",
};
/// Why the stand-in that cannot start ends its watch, as the engine says it.
inline constexpr const char16_t* watchFailure =
    u"/walk/chromium could not be started: Permission denied";
inline const std::array<const char*, 2> watchWays = {"Shift+F5", "context menu"};

/// What Go to Line is answered with. Negative: a place from the text's end,
/// -1 the last line, -2 the line after it; then the column past its end.
struct LineAnswer
{
    const char* name;
    const char16_t* typed; ///< nullptr: from the text's end, or Cancel
    int fromEnd;           ///< 0: typed as it is, or Cancel where typed is none
    int pastEnd;           ///< columns past the line's end
};
inline const std::array<LineAnswer, 20> lineAnswers = {{
    {"12", u"12", 0, 0},
    {"3:5", u"3:5", 0, 0},
    {"1", u"1", 0, 0},
    {"blanks around 2 : 1", u" 2 : 1 ", 0, 0},
    {"1:1", u"1:1", 0, 0},
    {"7:3", u"7:3", 0, 0},
    {"the last line", nullptr, -1, 0},
    {"the last line, at its end", nullptr, -1, 1},
    {"the last line, past its end", nullptr, -1, 2},
    {"the line after the last", nullptr, -2, 0},
    {"past int's range", u"99999999999", 0, 0},
    {"abc", u"abc", 0, 0},
    {"0", u"0", 0, 0},
    {"-1", u"-1", 0, 0},
    {"nothing", u"", 0, 0},
    {"1:", u"1:", 0, 0},
    {"2:0", u"2:0", 0, 0},
    {"12abc", u"12abc", 0, 0},
    {"Cancel", nullptr, 0, 0},
    {"400", u"400", 0, 0},
}};

} // namespace walk::tables

namespace walk::tables {

/// Ways to jump to a problem's place, to close the problems list, and to turn
/// the line numbers over.
inline const std::array<const char*, 3> problemJumps = {"Enter", "keypad Enter", "double-click"};
inline const std::array<const char*, 3> problemOpens = {"Ctrl+Shift+M", "its action",
                                                        "context menu"};
inline const std::array<const char*, 2> problemCloses = {"Esc", "close box"};
inline const std::array<const char*, 3> lineNumberWays = {"Ctrl+Shift+L", "its action",
                                                          "context menu"};
/// What a write cut short leaves: ours, swept at the next start, or the
/// user's named like ours, kept. The random part of ours is six letters or digits.
inline const std::array<const char*, 4> leftoverTails = {"Ab3dE9", "zzzzzz", "Ab3dE", "Ab-dE9"};

} // namespace walk::tables

namespace walk::tables {

/// One entry of a code editor's snippet file: its title, the file name the
/// escaping rules give it, the word that finds it, and the bytes it is saved as.
struct ImportEntry
{
    const char16_t* title;
    const char* fileName;
    const char16_t* word;
    const char* bytes;
    bool variables; ///< holds an editor's variable, kept as written
};
/// Snippet files the walker puts outside before the program starts, for
/// Import Snippets...; problem: what follows the path in the message where
/// the whole file is refused. No file name: the dialog is cancelled.
struct ImportFile
{
    const char* name;
    const char* fileName;
    const char* json;
    std::array<ImportEntry, 2> entries;
    const char16_t* problem;
};
inline const std::array<ImportFile, 6> importFiles = {{
    {"two new titles, a string body and lines",
     "import new.code-snippets",
     "{\n  \"walkk alert\": {\"prefix\": \"wk\", \"body\": \"alert(1);\", \"description\": "
     "\"x\"},\n"
     "  \"walkl lines\": {\"prefix\": \"wl\", \"body\": [\"first\", \"\\tsecond $1\", "
     "\"third$0\"]}\n}\n",
     {{{u"walkk alert", "walkk alert.htm", u"walkk", "alert(1);", false},
       {u"walkl lines", "walkl lines.htm", u"walkl", "first\r\n\tsecond \r\nthird", false}}},
     nullptr},
    {"a title saved snippets have, placeholders, comments, trailing commas",
     "import taken.json",
     "// from an editor\n{\n  \"walka clock\": {\n    \"prefix\": \"clock\",\n"
     "    \"body\": \"new ${1:label} here$0\", // a placeholder\n  },\n"
     "  \"walkm costs\": {\"body\": \"costs \\\\$5 ${2:each}\",},\n}\n",
     {{{u"walka clock", "walka clock.htm", u"walka", "new label here", false},
       {u"walkm costs", "walkm costs.htm", u"walkm", "costs $5 each", false}}},
     nullptr},
    {"titles escaped to file names, a variable",
     "import escaped.code-snippets",
     "{\"walkb a/b..c\": {\"body\": \"file: $TM_FILENAME\"},\n"
     " \"walkd 100% : x\": {\"body\": [\"100%\", \"${1:done}\"]}}\n",
     {{{u"walkb a/b..c", "walkb a%2Fb%2E%2Ec.htm", u"walkb", "file: $TM_FILENAME", true},
       {u"walkd 100% : x", "walkd 100%25 %3A x.htm", u"WALKD", "100%\r\ndone", false}}},
     nullptr},
    {"a malformed file",
     "import malformed.json",
     "{\n  \"walkn\": {\"body\": \"x\"\n  \"walko\": 1}\n}\n",
     {{{u"walkn", "walkn.htm", u"walkn", "x", false}, {}}},
     u":3:3: a comma or } belongs here"},
    {"an empty title",
     "import empty title.json",
     "{\"walkn fine\": {\"body\": \"a\"},\n \"\": {\"body\": \"b\"}}\n",
     {{{u"walkn fine", "walkn fine.htm", u"walkn", "a", false}, {}}},
     u":2: \"\" cannot be a snippet's title: the title is empty."},
    {"the dialog cancelled",
     nullptr,
     nullptr,
     {{{u"walkk alert", "", u"walkk", "", false}, {}}},
     nullptr},
}};

} // namespace walk::tables
