/*
 * Makes, prints and reads walks: lists of actions, each a kind from the weighted table below plus
 * a 32-bit argument. generate draws kinds by weight from a seeded generator, favouring user
 * actions not drawn yet, and gives each a random argument. describe and toText write one line per
 * action as "kind arg", padded and followed by "# " and a readable account of what the argument
 * selects, built by detail. fromText reads such lines back, dropping everything after '#', so the
 * account is only a comment and the kind and number alone make the walk.
 */
#include "tables.h"
#include "walk.h"

#include <QRandomGenerator64>
#include <QStringList>

namespace walk {

namespace {

// One kind of step: name is the word a walk's text uses, and weight is its relative chance of
// being drawn in generate.
struct Kind
{
    const char* name;
    int weight;
};

// User actions, then the faults a walker puts between them, one a line.
// clang-format off
constexpr Kind kinds[] = {
    {"snippet", 12},
    {"type", 16},
    {"select", 8},
    {"select-none", 1},
    {"select-all", 2},
    {"clipboard", 4},
    {"cut", 4},
    {"copy", 5},
    {"paste", 5},
    {"delete", 3},
    {"clear", 2},
    {"test", 7},
    {"browser", 5},
    {"about", 3},
    {"hide-secret", 2},
    {"menu-key", 2},
    {"help", 2},
    {"whats-this", 2},
    {"minimize", 1},
    {"restore", 2},
    {"exit", 1},
    {"restart", 2},
    {"browser-exits", 2},
    {"bad-library", 1},
    {"second-instance", 1},
    {"marks", 2},
    {"finder", 5},
    {"save-snippet", 4},
    {"rename-snippet", 2},
    {"delete-snippet", 2},
    {"outside-snippet", 2},
    {"readonly-snippet", 1},
    {"import-snippets", 2},
    {"run-ends", 10},
    {"test-watch", 8},
    {"watch-finding", 12},
    {"watch-console", 2},
    {"watch-close", 3},
    {"next-mark", 3},
    {"previous-mark", 2},
    {"go-to-line", 3},
    {"problems-open", 3},
    {"problems-go", 3},
    {"problems-copy", 3},
    {"problems-close", 2},
    {"line-numbers", 3},
    {"command-line", 3},
    {"fault-folder", 1},
    {"fault-link", 1},
    {"fault-fifo", 1},
    {"fault-readonly", 1},
    {"fault-userfile", 1},
    {"fault-diskfull", 1},
    {"fault-nostart", 1},
    {"fault-rename", 1},
    {"fault-snippets", 1},
    {"fault-leftover", 1},
    {"repair", 12},
};
// clang-format on

template <typename Table> const auto& pick(const Table& table, quint32 arg)
{
    // Any argument lands on an entry by taking it modulo the table's size: with 5 entries, 12
    // picks index 2. The table must not be empty.
    return table[arg % table.size()];
}

// Turns an action's argument into words for the walk's text, or returns the empty text for kinds
// with nothing to say, such as "select-all" or "restore". Several kinds read separate bit fields
// of the argument, so one number can choose two or three things at once.
QString detail(const Action& a)
{
    using namespace tables;
    const QString k = a.kind;
    if (k == "snippet")
        return QStringLiteral("slot %1").arg(a.arg % 12 + 1);
    if (k == "type")
        return QString::fromLatin1(pick(typedPieces, a.arg).name);
    if (k == "select-none")
        return QStringLiteral("caret to %1 (modulo the length)").arg(a.arg);
    // The low 16 bits give one end and the high 16 bits the other: 0x00050003 reads "from 3 to 5".
    if (k == "select")
        return QStringLiteral("from %1 to %2 (modulo the length)")
            .arg(a.arg & 0xffff)
            .arg(a.arg >> 16);
    if (k == "clipboard")
        return QStringLiteral("another program copies ") + pick(clipboardTexts, a.arg).name;
    if (k == "cut" || k == "copy" || k == "paste" || k == "delete")
        return QStringLiteral("by ") + pick(editWays, a.arg);
    if (k == "test")
        return QStringLiteral("by ") + pick(testWays, a.arg);
    if (k == "exit")
        return QStringLiteral("by %1, then start again").arg(pick(exitWays, a.arg));
    if (k == "browser") {
        // A way below the number of browser choices picks one of them; exactly that number means
        // the close box, and any higher way means Esc.
        const quint32 way = a.arg % browserWays;
        if (way < browserChoices.size())
            return QStringLiteral("Select Browser: ") + browserChoices[way].name;
        return way == browserChoices.size() ? QStringLiteral("close box") : QStringLiteral("Esc");
    }
    if (k == "about")
        return pick(aboutWays, a.arg);
    if (k == "menu-key")
        return QStringLiteral("Alt to open %1, then Esc").arg(pick(menuKeys, a.arg).name);
    if (k == "help")
        return a.arg % 2 ? QStringLiteral("Help > Main Contents") : QStringLiteral("F1");
    if (k == "whats-this")
        return QStringLiteral("Shift+F1, click on ") + pick(whatsThisControls, a.arg).name;
    if (k == "minimize")
        return a.arg % 2 ? QStringLiteral("Ctrl+M") : QStringLiteral("Window > Minimize");
    if (k == "fault-folder" || k == "fault-fifo")
        return pick(faultTargets, a.arg);
    if (k == "fault-link")
        return QStringLiteral("%1 to a file outside").arg(pick(faultTargets, a.arg));
    if (k == "fault-userfile")
        return pick(userFiles, a.arg);
    if (k == "fault-diskfull")
        return QStringLiteral("files up to %1 bytes").arg(pick(diskLimits, a.arg));
    if (k == "fault-nostart")
        return QStringLiteral("no browser can start");
    if (k == "fault-rename")
        return QStringLiteral("the last step of a save, the rename, fails");
    if (k == "browser-exits")
        return QStringLiteral("the last browser started: ") + pick(browserExits, a.arg).name;
    if (k == "bad-library")
        return QStringLiteral("start with the library %1, then with it again")
            .arg(pick(badLibraries, a.arg));
    if (k == "second-instance")
        return QStringLiteral("a second Vantrel starts, tests and ends");
    if (k == "marks")
        return a.arg % 2 ? QStringLiteral("wait for the script marks")
                         : QStringLiteral("snippet with an error, then wait for its mark");
    // Bits 12 and up, modulo 3, choose the kind of word: on 0 a listed word picked by bits 16 and
    // up, otherwise the word of own snippet arg % 8. In both cases bits 8 and up pick the use.
    if (k == "finder" && (a.arg >> 12) % 3 == 0)
        return QStringLiteral("Ctrl+K, the word \"%1\", then %2")
            .arg(QString::fromUtf16(pick(finderWords, a.arg >> 16)))
            .arg(pick(finderUses, a.arg >> 8));
    if (k == "finder")
        return QStringLiteral("Ctrl+K, the word of own snippet %1 (or none), then %2")
            .arg(a.arg % 8)
            .arg(pick(finderUses, a.arg >> 8));
    // Bits 8 and up choose Cancel when divisible by 5; otherwise bit 11 answers the Replace
    // question. For 0x800: (0x800 >> 8) % 5 is 3, not Cancel, and bit 11 is set, so "Replace?
    // yes".
    if (k == "save-snippet")
        return QStringLiteral("Ctrl+S, title %1, %2")
            .arg(pick(snippetTitles, a.arg).name)
            .arg((a.arg >> 8) % 5 == 0 ? "Cancel"
                 : (a.arg >> 11) % 2   ? "Replace? yes"
                                       : "Replace? no");
    if (k == "rename-snippet")
        return QStringLiteral("F2 on own snippet %1, new title %2")
            .arg(a.arg % 8)
            .arg(pick(snippetTitles, a.arg >> 8).name);
    // Bit 8 set sends the snippet to the trash; when it is clear, bit 9 answers whether to delete
    // for good.
    if (k == "delete-snippet")
        return QStringLiteral("Del on own snippet %1, %2")
            .arg(a.arg % 8)
            .arg((a.arg >> 8) % 2   ? "to the trash"
                 : (a.arg >> 9) % 2 ? "no trash, delete for good? yes"
                                    : "no trash, delete for good? no");
    if (k == "outside-snippet")
        return QStringLiteral("another program writes ") + pick(outsideSnippets, a.arg).name;
    // Bit 0 chooses F2 or Del and bit 1 the row it is pressed on.
    if (k == "readonly-snippet")
        return QStringLiteral("%1 on the %2 row, then Esc")
            .arg(a.arg % 2 ? "F2" : "Del", (a.arg >> 1) % 2 ? "shipped collection's" : "library's");
    if (k == "import-snippets")
        return QStringLiteral("Import Snippets... of %1, replace? %2")
            .arg(pick(importFiles, a.arg).name)
            .arg((a.arg >> 8) % 2 ? "yes" : "no");
    if (k == "command-line") {
        // Bits 4 to 9 give which, from 0 to 63; the argument modulo the number of command lines
        // chooses the line. Cases 1, 2, 3 and 6 build their line from which, and any other case
        // prints the table's line itself.
        const quint32 which = (a.arg >> 4) % 64;
        switch (a.arg % commandLines.size()) {
        case 1:
            return QStringLiteral("vantrel --print ") + pick(printSlots, which);
        case 2:
            return QStringLiteral("vantrel --print, the title of own snippet %1 (or none)")
                .arg(which);
        case 3:
            return QStringLiteral("vantrel --print \"%1\"")
                .arg(QString::fromUtf16(pick(shippedTitles, which)));
        // An escape character would not show in the text, so it is written as the word ESC.
        case 6:
            return QStringLiteral("vantrel ") +
                   QString::fromUtf8(pick(unknownOptions, which))
                       .replace(QLatin1Char('\x1b'), QStringLiteral("ESC"));
        default:
            return QStringLiteral("vantrel ") + pick(commandLines, a.arg);
        }
    }
    if (k == "test-watch")
        return QStringLiteral("Test and Watch by %1 (made at the first of a start: %2)")
            .arg(pick(watchWays, a.arg))
            .arg(pick(watchEngines, a.arg >> 1));
    if (k == "watch-finding")
        return QStringLiteral("the watched window tells of %1 more findings").arg(a.arg % 3 + 1);
    if (k == "watch-console")
        return QStringLiteral("the watched page logs a line");
    if (k == "watch-close")
        return QStringLiteral("the user closes the watched window");
    if (k == "next-mark" || k == "previous-mark")
        return QStringLiteral("%1%2")
            .arg(k == "next-mark" ? "F8" : "Shift+F8")
            .arg(a.arg % 2 ? " (its action)" : "");
    if (k == "go-to-line")
        return QStringLiteral("%1, answered %2")
            .arg((a.arg >> 8) % 2 ? "Go to Line (its action)" : "Ctrl+G")
            .arg(pick(lineAnswers, a.arg).name);
    if (k == "problems-open")
        return QStringLiteral("Problems list by ") + pick(problemOpens, a.arg);
    if (k == "problems-go")
        return QStringLiteral("%1 on problem row %2 (modulo the rows; the list opened first)")
            .arg(pick(problemJumps, a.arg >> 8))
            .arg(a.arg % 256);
    if (k == "problems-copy")
        return QStringLiteral("Ctrl+C on problem row %1 and those of bits %2 (modulo the rows; the "
                              "list opened first)")
            .arg(a.arg % 256)
            .arg((a.arg >> 8) & 0xffff);
    if (k == "problems-close")
        return QStringLiteral("Problems list closed by ") + pick(problemCloses, a.arg);
    if (k == "line-numbers")
        return QStringLiteral("line numbers turned over by ") + pick(lineNumberWays, a.arg);
    // Bits 4 and up pick the tail. Tails 0 and 1 count as the program's own leftovers, and any
    // later one is a user's file that only looks like one, which isUserFile in the check mirrors.
    if (k == "fault-leftover")
        return QStringLiteral("a write of %1 cut short leaves .%1.vantrel-%2%3")
            .arg(pick(faultTargets, a.arg))
            .arg(pick(leftoverTails, a.arg >> 4))
            .arg((a.arg >> 4) % leftoverTails.size() < 2 ? "" : " (the user's, named like ours)");
    if (k == "run-ends")
        return QStringLiteral("the run check's engine ends the run going, with its findings");
    // Only the second snippet fault also names a title, picked by bits 8 and up.
    if (k == "fault-snippets")
        return pick(snippetFaults, a.arg) +
               (a.arg % snippetFaults.size() == 1
                    ? QStringLiteral(" (title %1)").arg(pick(snippetTitles, a.arg >> 8).name)
                    : QString());
    // An argument of 0 or 1 modulo 4 restores a fault target, 2 makes folders writable, and 3
    // frees the disk and lets browsers start and renames work.
    if (k == "repair" && a.arg % 4 < 2)
        return QStringLiteral("%1 made a plain file again, the snippet folder a folder")
            .arg(pick(faultTargets, a.arg));
    if (k == "repair")
        return a.arg % 4 == 2 ? QStringLiteral("folders writable")
                              : QStringLiteral("disk freed, browsers start, renames work");
    return {};
}

} // namespace

// The same seed and step count always give the same walk. Each step is a weighted draw: the
// weights, with the unseen bonus added, are summed, a roll below that sum is drawn, and the roll
// walks the table, losing each kind's weight until it falls inside one. With two unseen kinds of
// weight 12 and 16 the weights become 16 and 20, total 36; a roll of 17 passes the first, leaving
// 1, and picks the second.
QList<Action> generate(quint64 seed, int steps)
{
    QRandomGenerator64 random(seed);
    // A user action not drawn yet weighs more, so that a short walk meets
    // every one; faults keep their weight, or they would crowd its start.
    constexpr int unseenBonus = 4;
    std::array<bool, std::size(kinds)> seen{};
    // Faults and "repair" count as seen from the start, so they never get the bonus.
    for (std::size_t k = 0; k < std::size(kinds); ++k)
        seen[k] = QByteArrayView(kinds[k].name).startsWith("fault-") ||
                  QByteArrayView(kinds[k].name) == "repair";
    QList<Action> actions;
    actions.reserve(steps);
    for (int i = 0; i < steps; ++i) {
        int total = 0;
        for (std::size_t k = 0; k < std::size(kinds); ++k)
            total += kinds[k].weight + (seen[k] ? 0 : unseenBonus);
        // bounded gives a value from 0 to total - 1, so the loop below always stops inside the
        // table.
        int roll = int(random.bounded(total));
        std::size_t chosen = 0;
        for (;; ++chosen) {
            const int weight = kinds[chosen].weight + (seen[chosen] ? 0 : unseenBonus);
            if (roll < weight)
                break;
            roll -= weight;
        }
        // Once drawn, a user action loses its bonus for the rest of the walk.
        seen[chosen] = true;
        // The argument is a full 32-bit random number; detail and the walker read its bits.
        actions.append({QString::fromLatin1(kinds[chosen].name), quint32(random.generate())});
    }
    return actions;
}

// Every kind's name, in the table's order.
QStringList allKinds()
{
    QStringList names;
    for (const Kind& kind : kinds)
        names << QString::fromLatin1(kind.name);
    return names;
}

QString describe(const Action& action)
{
    const QString head = action.kind + QLatin1Char(' ') + QString::number(action.arg);
    const QString what = detail(action);
    // The head is padded to 22 characters so the "# " accounts line up; with no account the line
    // is the head alone.
    return what.isEmpty() ? head : head.leftJustified(22) + QStringLiteral("  # ") + what;
}

QString toText(const QList<Action>& actions)
{
    QString text;
    for (const Action& action : actions)
        text += describe(action) + QLatin1Char('\n');
    return text;
}

// Appends each action it reads to actions. On the first bad line it stops, sets error with the
// line's 1-based number and returns false, keeping the actions already appended. Lines that start
// with "expect " or "layout " are skipped, as are empty lines.
bool fromText(const QString& text, QList<Action>* actions, QString* error)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the text before the first '#' counts, so the accounts written by describe are
        // ignored.
        const QString line = lines[i].section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("expect ")) ||
            line.startsWith(QLatin1String("layout ")))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool number = false;
        // Exactly two words are needed; with any other count number stays false and the line is
        // rejected. toUInt also fails on a negative number or one beyond 32 bits.
        const quint32 arg = words.size() == 2 ? words[1].toUInt(&number) : 0;
        // words is never empty here, because an empty line was skipped above.
        const bool known = std::any_of(std::begin(kinds), std::end(kinds), [&](const Kind& kind) {
            return words[0] == QLatin1String(kind.name);
        });
        if (!number || !known) {
            *error = QStringLiteral("line %1: expected an action and a number, found \"%2\"")
                         .arg(i + 1)
                         .arg(line);
            return false;
        }
        actions->append({words[0], arg});
    }
    return true;
}

} // namespace walk
