/*
 * Runs the program's snippets in a real headless Chromium and checks what the browser made of
 * them. testInBrowser sets up a program folder with the shipped library and a shell script
 * standing in for the browser. It then loads Form1 with services that launch programs, triggers
 * one menu action, appends any extra text and clicks Test. It waits up to 60 seconds for the
 * script to leave dom.html. Each test then inspects the returned DOM and console log, and an empty
 * result stands for a failure at any step. initTestCase skips the whole case when no chromium
 * executable is on the path.
 */
#include "fakeservices.h"
#include "missinghelper.h"
#include "programfolder.h"
#include "ui/windows/form1.h"

#include <QAction>
#include <QStandardPaths>
#include <QTest>

using vantrel::Form1;

namespace {

/// Stands in for a browser: Chromium renders the page headless, and the
/// script keeps the resulting DOM and the console output beside itself.
const char* const headlessBrowser = R"(#!/bin/sh
here=$(dirname "$0")
chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$here/profile" --enable-logging=stderr --v=0 \
    --virtual-time-budget=1000 --dump-dom "$1" >"$here/dom.tmp" 2>"$here/console.log"
mv "$here/dom.tmp" "$here/dom.html"
)";

// What Chromium dumped and logged for one test page; both fields stay empty when any step before
// the dump fails, which is what the callers' isEmpty checks catch.
struct Rendered
{
    QByteArray dom;
    QByteArray console;
};

/// Starts Vantrel on the shipped library, shows a snippet, adds after it what
/// the test asks for, and clicks Test.
Rendered testInBrowser(const QString& command, const QString& after = QString())
{
    // A fresh folder per call, holding the library, the browser script and whatever the script
    // writes beside itself.
    ProgramFolder folder;
    QFile::copy(VANTREL_DATA "/qvtmain.hlp", folder.file("qvtmain.hlp"));
    folder.write("web browser", headlessBrowser);
    // The form must be able to run the script as a program, so it gets execute permission for its
    // owner and for others.
    QFile::setPermissions(folder.file("web browser"), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther);
    LaunchingServices services;
    Form1 form(services, folder.path());
    // A load that fails gives an empty Rendered rather than a half-run test.
    if (!form.Form_Load())
        return {};
    // Test starts whatever this location names, here the script that hands the page to Chromium.
    form.session().setDefaultBrowserLocationString(folder.file("web browser"));
    // The object name picks the menu action; triggering it puts that action's snippet in the
    // editor.
    form.findChild<QAction*>(command)->trigger();
    // Extra text goes after the snippet, so it reaches the page too; scrollerRestsWhileFocused
    // adds a script this way.
    form.setEditorText(form.editorText() + after);
    form.Image3_Click();
    // Any message means the page was not written or the browser not started, so there would be
    // nothing to wait for.
    if (!services.messages.isEmpty())
        return {};
    // The script renames dom.tmp to dom.html only after Chromium has exited, so once dom.html
    // exists its content is complete.
    if (!QTest::qWaitFor([&] { return QFile::exists(folder.file("dom.html")); }, 60000))
        return {};
    return {folder.read("dom.html"), folder.read("console.log")};
}

} // namespace

class TestBrowserEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void snippetRunsInTheBrowser();
    void scrollerRestsWhileFocused();
    void everySnippetRunsWithoutScriptErrors_data();
    void everySnippetRunsWithoutScriptErrors();
};

void TestBrowserEndToEnd::initTestCase()
{
    // Without a chromium executable there is no browser to render in, so every test is skipped
    // rather than failed.
    SKIP_WITHOUT_HELPER(
        QStandardPaths::findExecutable("chromium").isEmpty(),
        "Chromium is not installed (Debian package chromium): no real browser to test in.");
}

void TestBrowserEndToEnd::snippetRunsInTheBrowser()
{
    const Rendered page = testInBrowser("mnuBrowserScripts");
    QVERIFY2(!page.dom.isEmpty(), page.console.constData());
    // The footer text and the link show that Test wrapped the snippet in its page.
    QVERIFY(page.dom.contains("Be sure to close this browser window after testing!"));
    QVERIFY(page.dom.contains("http://www.vantrel.example</a>"));
    // The snippet ran: it filled its list with what the browser says of itself.
    QVERIFY2(page.dom.contains("User agent:"), page.dom.constData());
    // A page opened from a file keeps no cookies, whatever navigator.cookieEnabled says.
    QVERIFY2(page.dom.contains("Cookies work: none on a page opened from a file"),
             page.dom.constData());
}

void TestBrowserEndToEnd::scrollerRestsWhileFocused()
{
    // The box's value attribute follows the message as it moves.
    const QByteArray atRest = "value=\"Welcome to my home page!";
    // Chromium dumps after its one-second virtual time budget, by which time a running scroller
    // has moved the value away from its starting text.
    const Rendered moving = testInBrowser("mnuScrollersScripts");
    QVERIFY2(moving.dom.contains("id=\"scroll-box\""), moving.console.constData());
    QVERIFY2(!moving.dom.contains(atRest), moving.dom.constData());

    // Focusing the box once the snippet is set up should stop the scroller, leaving the value at
    // its start.
    const Rendered focused = testInBrowser(
        "mnuScrollersScripts", "<script>document.getElementById('scroll-box').focus();</script>");
    QVERIFY2(focused.dom.contains(atRest), focused.dom.constData());
}

void TestBrowserEndToEnd::everySnippetRunsWithoutScriptErrors_data()
{
    // One row per menu action that loads a snippet, so each is rendered on its own.
    QTest::addColumn<QString>("command");
    QTest::newRow("1 popup") << "mnuPopupScripts";
    QTest::newRow("2 bookmark icon") << "mnuIconScripts";
    QTest::newRow("3 no right click") << "mnuRightClickScripts";
    QTest::newRow("4 closing timer") << "mnuTimerScripts";
    QTest::newRow("5 previous page") << "mnuNavigationScripts";
    QTest::newRow("6 mouse-over colours") << "mnuMouseoverScripts";
    QTest::newRow("7 frame breaker") << "mnuFramesScripts";
    QTest::newRow("8 home page") << "mnuSecretOne";
    QTest::newRow("9 ensure frames") << "mnuFramesScriptsOne";
    QTest::newRow("10 text box scroller") << "mnuScrollersScripts";
    QTest::newRow("11 reload") << "mnuSecretTwo";
    QTest::newRow("12 browser type") << "mnuBrowserScripts";
}

void TestBrowserEndToEnd::everySnippetRunsWithoutScriptErrors()
{
    QFETCH(QString, command);
    const Rendered page = testInBrowser(command);
    QVERIFY2(!page.dom.isEmpty(), page.console.constData());
    QVERIFY(page.dom.contains("Be sure to close this browser window after testing!"));
    // Chromium logs a script error that nothing catches as a line containing "Uncaught", so its
    // absence means each script ran clean.
    QVERIFY2(!page.console.contains("Uncaught"), page.console.constData());
}

QTEST_MAIN(TestBrowserEndToEnd)
#include "tst_browser_e2e.moc"
