#pragma once

#include <QString>
#include <QTest>

#include <optional>
#include <vector>

/// The fixture pages both engines' tests run, each with the finding every
/// engine is expected to report for it: one row per page and case, so a
/// difference between the engines shows beside what they agree on.
namespace findingcases {

enum class Engine
{
    Chromium,
    Firefox,
};

/// One finding looked for among a page's findings, and how many it has.
struct Expected
{
    bool error;
    int line;
    int column;
    QString text;
    int count;
};

struct Case
{
    const char* name;
    const char* page;
    /// None: that engine's findings table does not run the page.
    std::optional<Expected> chromium;
    std::optional<Expected> firefox;
};

inline std::vector<Case> cases()
{
    const Expected reference{
        true, 5, 1,
        QStringLiteral("ReferenceError: notDefinedAnywhere is not defined (line 5, "
                       "column 1)"),
        1};
    const Expected handlerSecondLine{
        true, 6, 5,
        QStringLiteral("ReferenceError: missingToo is not defined (line 6, column 5), in the "
                       "mouseover handler of line 5"),
        2};
    const Expected rejection{
        true, 3, 16,
        QStringLiteral("Unhandled promise rejection: Error: never caught (line 3, column 16)"), 1};
    const Expected consoleError{false, 4, 9,
                                QStringLiteral("console.error: Broken: 42 (line 4, column 9)"), 2};
    const Expected consoleWarn{false, 5, 11,
                               QStringLiteral("console.warn: Careful (line 5, column 11)"), 2};
    const Expected wentOn{false, 5, 9, QStringLiteral("console.error: went on (line 5, column 9)"),
                          1};
    const Expected navigated{
        false, 4, 20,
        QStringLiteral("the page navigated away to elsewhere.htm; the run ended there (line 4, "
                       "column 20)"),
        1};

    return {
        {"ReferenceError", "reference.htm", reference, reference},
        // Each engine words the error its own way, and places it at another part
        // of the expression: Chromium at the property read, Firefox at the call
        // that gave null.
        {"handler on its attribute", "handler.htm",
         Expected{true, 3, 62,
                  QStringLiteral("TypeError: Cannot read properties of null (reading 'style') "
                                 "(line 3, column 62), in the click handler of line 3"),
                  2},
         Expected{true, 3, 37,
                  QStringLiteral("TypeError: can't access property \"style\", "
                                 "document.getElementById(...) is null (line 3, column 37), in "
                                 "the click handler of line 3"),
                  2}},
        {"handler's second line", "handler.htm", handlerSecondLine, handlerSecondLine},
        {"unhandled rejection", "rejection.htm", rejection, rejection},
        {"console.error", "console.htm", consoleError, consoleError},
        {"console.warn", "console.htm", consoleWarn, consoleWarn},
        // Only Chromium names the network error behind a missing file.
        {"missing file", "missing.htm",
         Expected{false, 2, 23,
                  QStringLiteral("Failed to load resource: net::ERR_FILE_NOT_FOUND: "
                                 "no-such-picture.gif (line 2, column 23)"),
                  1},
         Expected{false, 2, 23,
                  QStringLiteral("Failed to load resource: no-such-picture.gif (line 2, column "
                                 "23)"),
                  1}},
        {"string timer", "stringtimer.htm",
         Expected{true, 0, 0,
                  QStringLiteral("ReferenceError: notHereEither is not defined, in code the page "
                                 "made as it ran (eval or a string timer)"),
                  1},
         std::nullopt},
        {"alert dismissed, debugger passed", "alert.htm", wentOn, wentOn},
        {"navigation away", "navigate.htm", navigated, navigated},
        // Firefox cannot say where a loop is stopped, and the stop ends the
        // browser the table shares: its own test runs it in a browser of its own.
        {"endless loop", "loop.htm",
         Expected{true, 4, 1, QStringLiteral("still running here after 10 s (line 4, column 1)"),
                  1},
         std::nullopt},
    };
}

/// The columns and the rows of one engine's findings table.
inline void addRows(Engine engine)
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    for (const Case& row : cases()) {
        const std::optional<Expected>& expected =
            engine == Engine::Chromium ? row.chromium : row.firefox;
        if (expected)
            QTest::newRow(row.name)
                << QString::fromLatin1(row.page) << expected->error << expected->line
                << expected->column << expected->text << expected->count;
    }
}

} // namespace findingcases
