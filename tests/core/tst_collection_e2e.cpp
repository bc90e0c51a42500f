#include "collection.h"
#include "core/snippets/testpage.h"
#include "missinghelper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <memory>
#include <vector>

namespace {

/// Runs after the Test page: waits for the page to load, runs the snippet's
/// check (CHECK), makes sure every control has a name and the trailer is
/// shown, and logs its verdict on the console, which the browser's log shows.
const char* const harness = R"(<script>
(async () => {
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const $ = (selector) => {
    const found = document.querySelector(selector);
    if (!found) throw new Error('nothing matches ' + selector);
    return found;
  };
  const $$ = (selector) => [...document.querySelectorAll(selector)];
  const expect = (condition, what) => {
    if (!condition) throw new Error(what);
  };
  // Waits for what a snippet does in its own time (frames, timers, promises);
  // a busy machine may take long, so only a generous limit fails. what may be
  // a function, to say how things stand when it does.
  const until = async (condition, what, ms = 20000) => {
    const end = performance.now() + ms;
    while (!condition()) {
      if (performance.now() > end) throw new Error(typeof what === 'function' ? what() : what);
      await wait(20);
    }
  };
  const key = (target, key, options = {}) =>
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options }));
  const type = (field, text) => {
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
  // The clipboard asks for permission a headless browser never gives.
  const stubClipboard = (writeText) =>
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  // Room below the page, for the snippets that follow scrolling.
  const room = (height) => {
    const space = document.createElement('div');
    space.style.height = height + 'px';
    document.body.append(space);
  };
  const named = (control) =>
    (control.getAttribute('aria-label') || '').trim() || control.getAttribute('aria-labelledby') ||
    [...(control.labels || [])].some((label) => label.textContent.trim()) || control.title ||
    (control.localName === 'button' && control.textContent.trim()) ||
    (['submit', 'reset', 'button'].includes(control.type) && control.value);
  let verdict = 'passed';
  try {
    if (document.readyState !== 'complete')
      await new Promise((done) => addEventListener('load', done, { once: true }));
    await (async () => {
/*CHECK*/
    })();
    const unnamed = $$('input:not([type=hidden]), button, select, textarea').filter((control) => !named(control));
    expect(!unnamed.length, 'controls without a name: ' + unnamed.map((control) => control.outerHTML).join(' '));
    expect(document.body.textContent.includes('Be sure to close this browser window after testing!'),
           'the trailer is not shown');
  } catch (error) {
    verdict = 'failed: ' + ((error && error.message) || error);
  }
  console.log('collection-check: ' + verdict.replace(/\s+/g, ' '));
})();
</script>
)";

constexpr int parallelBrowsers = 4;
constexpr int browserLimitMs = 120000;

const QRegularExpression verdictLine(QStringLiteral("\"collection-check: (.*)\", source: "));

struct Rendered
{
    QString verdict;    ///< "passed", or "failed: " and why
    QByteArray console; ///< every other console message of the page, one a line
    QString failure;    ///< why the browser gave no verdict
};

/// One snippet's Test page with its check, in a headless Chromium that runs
/// in real time (animations, smooth scrolling and frames as a reader sees
/// them) until the check logs its verdict.
class BrowserRun
{
public:
    BrowserRun(const QString& name, const QByteArray& page) : m_name(name)
    {
        const QString path = m_dir.filePath(QStringLiteral("test.htm"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size()) {
            m_result.failure = QStringLiteral("cannot write ") + path;
            return;
        }
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its own home, so nothing of the browser's lands in the user's.
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_log += m_process.readAllStandardError(); });
        // A process group of its own: the browser's helpers (the network
        // service writes into the profile) are stopped with it.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStringLiteral("chromium"),
                        {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync",
                         "--user-data-dir=" + m_dir.filePath(QStringLiteral("profile")),
                         "--lang=en-US", "--window-size=800,600",
                         // Any request for the network fails, and shows on the console.
                         "--host-resolver-rules=MAP * ~NOTFOUND", "--enable-logging=stderr",
                         "--v=0", QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        if (m_process.waitForStarted())
            m_group = pid_t(m_process.processId());
        m_clock.start();
    }

    ~BrowserRun() { stop(); }

    const QString& name() const { return m_name; }

    /// Whether the check has given its verdict, or the browser has ended or
    /// taken too long; the browser is stopped then.
    bool finished()
    {
        if (m_done || !m_result.failure.isEmpty())
            return true;
        if (m_process.state() == QProcess::NotRunning) {
            m_log += m_process.readAllStandardError();
            stop();
            collect();
            if (m_result.verdict.isEmpty())
                m_result.failure = m_process.error() == QProcess::FailedToStart
                                       ? "Chromium did not start: " + m_process.errorString()
                                       : QStringLiteral("Chromium ended (exit status %1) "
                                                        "before the check was done")
                                             .arg(m_process.exitCode());
            return true;
        }
        if (verdictLine.match(QString::fromUtf8(m_log)).hasMatch()) {
            stop();
            collect();
            return true;
        }
        if (m_clock.elapsed() > browserLimitMs) {
            stop();
            collect();
            m_result.failure = QStringLiteral("no verdict within %1 s").arg(browserLimitMs / 1000);
            return true;
        }
        return false;
    }

    Rendered result() const { return m_result; }

private:
    void stop()
    {
        if (m_group <= 0)
            return;
        const pid_t group = m_group;
        m_group = 0;
        ::kill(-group, SIGTERM);
        const auto gone = [group] { return ::kill(-group, 0) != 0; };
        m_process.waitForFinished(10000);
        if (!QTest::qWaitFor(gone, 10000)) {
            ::kill(-group, SIGKILL);
            [[maybe_unused]] const bool killed = QTest::qWaitFor(gone, 10000);
        }
        m_process.waitForFinished();
    }

    void collect()
    {
        m_done = true;
        // Chromium logs the page's console (messages, warnings, errors and
        // uncaught exceptions) among its own lines, marked CONSOLE.
        for (const QByteArray& line : m_log.split('\n')) {
            if (!line.contains(":CONSOLE"))
                continue;
            const QRegularExpressionMatch verdict = verdictLine.match(QString::fromUtf8(line));
            if (verdict.hasMatch())
                m_result.verdict = verdict.captured(1);
            else
                m_result.console += line + '\n';
        }
    }

    QString m_name;
    QTemporaryDir m_dir;
    QProcess m_process;
    pid_t m_group = 0; ///< the browser's process group
    QByteArray m_log;
    QElapsedTimer m_clock;
    Rendered m_result;
    bool m_done = false;
};

QString checkPath(const QString& snippetName)
{
    return QStringLiteral(VANTREL_FIXTURES "/collection-checks/") +
           QString(snippetName).replace(QRegularExpression(QStringLiteral("\\.htm$")), ".js");
}

/// The Test page of a snippet, as the Test button writes it (the text with
/// CR LF line ends, then the trailer), followed by the snippet's check.
QByteArray checkedPage(const QString& name)
{
    QFile check(checkPath(name));
    if (!check.open(QIODevice::ReadOnly))
        return QByteArray();
    QString text = QString::fromUtf8(readCollectionFile(name));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return vantrel::testPageBytes(text) + QByteArray(harness).replace("/*CHECK*/", check.readAll());
}

} // namespace

class TestCollectionEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everySnippetWorksInTheBrowser_data();
    void everySnippetWorksInTheBrowser();

private:
    QHash<QString, Rendered> m_rendered;
};

void TestCollectionEndToEnd::initTestCase()
{
    SKIP_WITHOUT_HELPER(
        QStandardPaths::findExecutable("chromium").isEmpty(),
        "Chromium is not installed (Debian package chromium): no real browser to test in.");

    // A few browsers at once: each spends most of its time waiting.
    std::deque<QString> waiting;
    for (const QString& name : collectionFileNames()) {
        if (QFile::exists(checkPath(name)))
            waiting.push_back(name);
    }
    std::vector<std::unique_ptr<BrowserRun>> running;
    while (!waiting.empty() || !running.empty()) {
        while (running.size() < std::size_t(parallelBrowsers) && !waiting.empty()) {
            running.push_back(
                std::make_unique<BrowserRun>(waiting.front(), checkedPage(waiting.front())));
            waiting.pop_front();
        }
        // A browser past its time limit counts as finished, so this ends.
        [[maybe_unused]] const bool any = QTest::qWaitFor(
            [&] {
                for (const auto& run : running) {
                    if (run->finished())
                        return true;
                }
                return false;
            },
            browserLimitMs + 10000);
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->finished()) {
                m_rendered.insert((*it)->name(), (*it)->result());
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void TestCollectionEndToEnd::everySnippetWorksInTheBrowser_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : collectionFileNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestCollectionEndToEnd::everySnippetWorksInTheBrowser()
{
    QFETCH(QString, name);
    QVERIFY2(QFile::exists(checkPath(name)), qPrintable("no check for it: " + checkPath(name)));
    const Rendered page = m_rendered.value(name);
    QVERIFY2(page.failure.isEmpty(), qPrintable(page.failure + '\n' + page.console));
    QVERIFY2(page.verdict == QLatin1String("passed"),
             qPrintable(page.verdict + '\n' + page.console));
    // No other console message: no error, no warning, no uncaught exception.
    QVERIFY2(page.console.isEmpty(), page.console.constData());
}

QTEST_MAIN(TestCollectionEndToEnd)
#include "tst_collection_e2e.moc"
