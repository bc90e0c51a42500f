/*
 * Drives a PageWatch against a real Chromium window on a private display and checks what it
 * reports: script errors raised by a dispatched click or by a later timer, console lines, repeated
 * opens of one page, and each way a watch can end. Two helpers talk to the engine directly. ask()
 * sends one DevTools method and spins the event loop until its result arrives. open() starts a
 * watch and waits for the load event on that watch's own session. initTestCase points TMPDIR at a
 * temporary folder so the run's profile folders land there, and cleanupTestCase requires none to
 * be left; tests that need the browser skip when no engine or no screen was found.
 */
#include "core/pages/pagefindings.h"
#include "engines/chromium/pageprofile.h"
#include "engines/chromium/pagewatch.h"
#include "missinghelper.h"
#include "privatedisplay.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace vantrel;

namespace {

// Ends in a slash so fixture file names can be appended directly.
const QString pages = QStringLiteral(VANTREL_FIXTURES "/pages/");
/// A window takes its time to open on a busy machine.
constexpr int openMs = 60000;

QString readText(const QString& path)
{
    QFile file(path);
    // An unreadable file yields an empty string, which watch() then receives as the page text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList runFolders()
{
    // Only folders whose names start with pageProfilePrefix are counted. Because initTestCase
    // points TMPDIR at m_temporary, and QDir::tempPath follows TMPDIR on Unix, only this run's
    // folders are seen.
    return QDir(QDir::tempPath())
        .entryList({QLatin1String(pageProfilePrefix) + QLatin1Char('*')},
                   QDir::Dirs | QDir::NoDotAndDotDot);
}

/// Whether a process of the group is still there, zombies aside.
bool groupAlive(qint64 group)
{
    // A negative pid with signal 0 probes the whole process group without sending anything, and
    // fails once no member is left. A group of 0 or less counts as gone, which also keeps kill(0,
    // …) from probing the test's own group.
    return group > 0 && ::kill(-pid_t(group), 0) == 0;
}

/// Sends a request to the watched window's engine and waits for its result.
QJsonObject ask(PageWatch& watch, const QString& method, const QJsonObject& params,
                bool toPage = true)
{
    QJsonObject answer;
    bool answered = false;
    // With toPage false the session is empty, so the message goes to the browser connection rather
    // than the page; Target methods need this.
    watch.engine()->send(method, params, toPage ? watch.session() : QString(),
                         [&](const QJsonObject& message) {
                             answer = message.value(QLatin1String("result")).toObject();
                             answered = true;
                         });
    // On timeout only a warning is printed and an empty object is returned, so callers see no
    // targets or missing fields rather than a failure here.
    if (!QTest::qWaitFor([&] { return answered; }, openMs))
        qWarning("no answer to %s", qPrintable(method));
    return answer;
}

int pageWindows(PageWatch& watch)
{
    int count = 0;
    // Target.getTargets is asked of the browser, hence toPage false.
    const QJsonObject targets = ask(watch, QStringLiteral("Target.getTargets"), {}, false);
    for (const QJsonValue& info : targets.value(QLatin1String("targetInfos")).toArray())
        count += info[QLatin1String("type")].toString() == QLatin1String("page");
    return count;
}

} // namespace

class TestPageWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickErrorMarked();
    void laterTimerMarked();
    void reloadKeepsOneWindow();
    void everyEndLeavesNothing_data();
    void everyEndLeavesNothing();
    void noEngine();

private:
    /// Watches the page and waits until it has loaded in the window.
    bool open(PageWatch& watch, const QString& page);

    // Holds the profile folders of the run once TMPDIR points here, and is removed with the test
    // object.
    QTemporaryDir m_temporary;
    // The Chromium program found; empty makes every browser test skip.
    QString m_engine;
    PrivateDisplay m_display;
};

void TestPageWatch::initTestCase()
{
    QVERIFY(m_temporary.isValid());
    // Must be set before any PageWatch is made, so every profile folder goes under m_temporary.
    qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
    // Cleared before findPageEngine runs, so any value the caller set plays no part in the search.
    qunsetenv("VANTREL_CHROMIUM");
    m_engine = findPageEngine();
    // The window needs a screen: a private one where the tests have none.
    if (!m_display.open())
        m_engine.clear();
}

void TestPageWatch::cleanupTestCase()
{
    // Every test must have removed its profile folder by now; a leftover fails here even if the
    // test that left it passed.
    QCOMPARE(runFolders(), QStringList());
}

bool TestPageWatch::open(PageWatch& watch, const QString& page)
{
    bool loaded = false;
    // Connected before watch() is called, so a load event that arrives during the call is not
    // missed.
    const QMetaObject::Connection connection =
        connect(watch.engine(), &ChromiumEngine::event, this,
                [&](const QString& session, const QString& method) {
                    // Only the load event of this watch's session counts; session() is read at
                    // each event, not captured once.
                    loaded = loaded || (session == watch.session() &&
                                        method == QLatin1String("Page.loadEventFired"));
                });
    watch.watch(page, readText(page));
    // Stops early if the watch ends, for instance when the engine cannot start, instead of waiting
    // the full openMs.
    const bool done = QTest::qWaitFor([&] { return loaded || !watch.isWatching(); }, openMs);
    // The lambda holds locals by reference, so it must not outlive this call.
    disconnect(connection);
    // done alone may be true because the watch ended; only a seen load event counts as opened.
    return done && loaded;
}

void TestPageWatch::clickErrorMarked()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium or no screen here");
    PageWatch watch(m_engine);
    std::vector<PageFinding> found;
    connect(&watch, &PageWatch::found, this,
            [&](const PageFinding& finding) { found.push_back(finding); });
    QVERIFY(open(watch, pages + QStringLiteral("click.htm")));
    // Loading the page raises no finding; the error needs the click.
    QVERIFY(found.empty());
    // The page's load writes one console line, which arrives after the load event, hence the wait.
    QTRY_COMPARE(watch.consoleLines().size(), 1);
    // Only the prefix is checked: the text and the line, with whatever follows the line number
    // left free.
    QVERIFY2(watch.consoleLines().first().startsWith(QLatin1String("console.log: ready 1 (line 7")),
             qPrintable(watch.consoleLines().first()));
    // The user's click, as the window gets it.
    for (const char* type : {"mousePressed", "mouseReleased"})
        ask(watch, QStringLiteral("Input.dispatchMouseEvent"),
            {{QStringLiteral("type"), QLatin1String(type)},
             {QStringLiteral("x"), 50},
             {QStringLiteral("y"), 50},
             {QStringLiteral("button"), QStringLiteral("left")},
             {QStringLiteral("clickCount"), 1}});
    // The error reaches the watch asynchronously after the click, so the wait uses openMs rather
    // than the default.
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), std::size_t(1), openMs);
    QVERIFY(found.front().isError());
    QCOMPARE(found.front().line, 5);
    QCOMPARE(found.front().column, 3);
    QVERIFY2(found.front().message.contains(QLatin1String("missingOnClick")),
             qPrintable(found.front().message));
    // An error in the page is reported without ending the watch.
    QVERIFY(watch.isWatching());
}

void TestPageWatch::laterTimerMarked()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium or no screen here");
    PageWatch watch(m_engine);
    std::vector<PageFinding> found;
    connect(&watch, &PageWatch::found, this,
            [&](const PageFinding& finding) { found.push_back(finding); });
    QVERIFY(open(watch, pages + QStringLiteral("fivesecond.htm")));
    // The error comes from a timer after the load, so the wait needs longer than the five-second
    // QTRY default.
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), std::size_t(1), openMs);
    QCOMPARE(found.front().line, 4);
    QVERIFY(found.front().message.contains(QLatin1String("missingAfterFive")));
}

void TestPageWatch::reloadKeepsOneWindow()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium or no screen here");
    PageWatch watch(m_engine);
    int loads = 0;
    std::vector<PageFinding> found;
    // Each load clears the findings, so after each reopen found holds only that load's findings.
    connect(&watch, &PageWatch::loaded, this, [&] {
        ++loads;
        found.clear();
    });
    connect(&watch, &PageWatch::found, this,
            [&](const PageFinding& finding) { found.push_back(finding); });
    const QString page = pages + QStringLiteral("reference.htm");
    QVERIFY(open(watch, page));
    QTRY_COMPARE(found.size(), std::size_t(1));
    // Taken after the first open and compared at the end: every reopen is served by the same
    // browser process.
    const qint64 group = watch.engine()->pid();
    // Three more opens of the same page; with the first that makes the four loads checked below.
    for (int again = 0; again < 3; ++again) {
        QVERIFY(open(watch, page));
        QTRY_COMPARE(found.size(), std::size_t(1));
        QCOMPARE(found.front().line, 5);
    }
    QCOMPARE(loads, 4);
    QCOMPARE(watch.engine()->pid(), group);
    // Reopening reuses the window: there is still one page target, not four.
    QCOMPARE(pageWindows(watch), 1);
}

void TestPageWatch::everyEndLeavesNothing_data()
{
    // Each row ends the watch a different way; all must leave no process and no folder.
    QTest::addColumn<QString>("how");
    QTest::newRow("window closed") << QStringLiteral("close");
    QTest::newRow("watch ended") << QStringLiteral("end");
    QTest::newRow("page went elsewhere") << QStringLiteral("navigate");
    QTest::newRow("watcher gone") << QStringLiteral("destroy");
}

void TestPageWatch::everyEndLeavesNothing()
{
    SKIP_WITHOUT_HELPER(m_engine.isEmpty(), "no Chromium or no screen here");
    QFETCH(QString, how);
    // Held by unique_ptr so the "destroy" row can delete the watch mid-test.
    auto watch = std::make_unique<PageWatch>(m_engine);
    QString why;
    connect(watch.get(), &PageWatch::ended, this, [&](const QString& reason) { why = reason; });
    QVERIFY(open(*watch, pages + QStringLiteral("reference.htm")));
    // The engine's pid is used as a process group id by groupAlive at the end.
    const qint64 group = watch->engine()->pid();
    // Exactly one profile folder exists while a watch is open.
    QCOMPARE(runFolders().size(), 1);
    if (how == QLatin1String("close")) {
        QString target;
        const QJsonObject targets = ask(*watch, QStringLiteral("Target.getTargets"), {}, false);
        // Keeps the id of the last page target listed; reloadKeepsOneWindow shows there is only
        // one.
        for (const QJsonValue& info : targets.value(QLatin1String("targetInfos")).toArray())
            if (info[QLatin1String("type")].toString() == QLatin1String("page"))
                target = info[QLatin1String("targetId")].toString();
        // Sent to the browser, with no session and no callback: the watch must notice the closed
        // window by itself.
        watch->engine()->send(QStringLiteral("Target.closeTarget"),
                              {{QStringLiteral("targetId"), target}});
        QTRY_VERIFY_WITH_TIMEOUT(!watch->isWatching(), openMs);
        QCOMPARE(why, QStringLiteral("the window was closed"));
    } else if (how == QLatin1String("end")) {
        // end() is synchronous: the watch has stopped and ended has been emitted by the time it
        // returns.
        watch->end();
        QVERIFY(!watch->isWatching());
        QCOMPARE(why, QStringLiteral("the watch was ended"));
    } else if (how == QLatin1String("navigate")) {
        // Moves the page away by script in the page's own session.
        watch->engine()->send(QStringLiteral("Runtime.evaluate"),
                              {{QStringLiteral("expression"),
                                QStringLiteral("location.href = 'about:blank#elsewhere'")}},
                              watch->session());
        QTRY_VERIFY_WITH_TIMEOUT(!watch->isWatching(), openMs);
        QCOMPARE(why, QStringLiteral("the page went elsewhere"));
        QCOMPARE(watch->findings().size(), std::size_t(2)); // its error and the navigation
    } else {
        // Destroying the watch without end() must still end the engine and remove its folder; the
        // reason is not checked here.
        watch.reset();
    }
    // Whatever the row, the engine's whole process group must be gone and its folder removed.
    QTRY_VERIFY(!groupAlive(group));
    QTRY_COMPARE(runFolders(), QStringList());
}

void TestPageWatch::noEngine()
{
    // An empty engine path; this test runs without a browser or screen.
    PageWatch watch(QString{});
    QString why;
    connect(&watch, &PageWatch::ended, this, [&](const QString& reason) { why = reason; });
    watch.watch(pages + QStringLiteral("reference.htm"), {});
    // QTRY accepts the signal whether it comes during watch() or later from the event loop.
    QTRY_COMPARE(why, QStringLiteral("no Chromium found"));
    QVERIFY(!watch.isWatching());
}

// No QApplication is needed; the private display serves the browser, not Qt.
QTEST_GUILESS_MAIN(TestPageWatch)
#include "tst_pagewatch.moc"
