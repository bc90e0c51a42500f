#include "pageprofile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    int status = -1;
    QStringList out;
    QString err;
};

/// Runs the built program's check with its own temporary folder, so the
/// folders it leaves, if any, are counted here alone.
Run run(const QStringList& arguments, const QString& temporary, const QString& engine = {},
        bool hideEngine = false)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    env.remove(QStringLiteral("VANTREL_CHROMIUM"));
    if (hideEngine || !engine.isEmpty())
        env.insert(QStringLiteral("VANTREL_CHROMIUM"), engine);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VANTREL_PROGRAM), arguments);
    Run result;
    if (!process.waitForFinished(300000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The format check's summary aside, the lines of the slots.
    result.out = QString::fromUtf8(process.readAllStandardOutput())
                     .split('\n', Qt::SkipEmptyParts)
                     .filter(QStringLiteral(": slot "));
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

class TestRunCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void findingsOnTheFileLines();
    void withoutEngine();
    void shippedLibraryRunsClean();
    void cleanup();

private:
    QTemporaryDir m_temporary;
    QString m_engine;
};

void TestRunCheck::initTestCase()
{
    QVERIFY(m_temporary.isValid());
    qunsetenv("VANTREL_CHROMIUM");
    m_engine = vantrel::findPageEngine();
}

void TestRunCheck::cleanup()
{
    // Every run leaves its temporary folder as it found it: empty.
    QCOMPARE(QDir(m_temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestRunCheck::findingsOnTheFileLines()
{
    if (m_engine.isEmpty())
        QSKIP("no Chromium here");
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    const QStringList expected = {
        library + QStringLiteral(":7:1: slot 1: error: ReferenceError: notThere is not defined"),
        library + QStringLiteral(":20:11: slot 3: warning: console.warn: careful"),
    };
    Run result =
        run({QStringLiteral("--check"), QStringLiteral("--run"), library}, m_temporary.path());
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err, QString());
    // The format decides the status, unless strict.
    QCOMPARE(result.status, 0);
    result = run(
        {QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--strict"), library},
        m_temporary.path());
    QCOMPARE(result.out, expected);
    QCOMPARE(result.status, 1);
    // Without --run no page runs.
    result = run({QStringLiteral("--check"), library}, m_temporary.path());
    QCOMPARE(result.out, QStringList());
}

void TestRunCheck::withoutEngine()
{
    const QString library = QStringLiteral(VANTREL_FIXTURES "/check/runfaults.hlp");
    for (const QString& hidden : {QString(), m_temporary.filePath(QStringLiteral("none"))}) {
        const Run result = run({QStringLiteral("--check"), QStringLiteral("--run"),
                                QStringLiteral("--strict"), library},
                               m_temporary.path(), hidden, true);
        QCOMPARE(result.out, QStringList());
        QVERIFY2(result.err.contains(QLatin1String("vantrel: pages not run: no Chromium found\n")),
                 qPrintable(result.err));
        QCOMPARE(result.err.count(QLatin1String("no Chromium")), 1);
        QCOMPARE(result.status, 0);
    }
}

void TestRunCheck::shippedLibraryRunsClean()
{
    if (m_engine.isEmpty())
        QSKIP("no Chromium here");
    const Run result =
        run({QStringLiteral("--check"), QStringLiteral("--run"), QStringLiteral("--strict"),
             QStringLiteral(VANTREL_DATA "/qvtmain.hlp")},
            m_temporary.path());
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out.join(u'\n')));
    QVERIFY2(!result.err.contains(QLatin1String("not run")), qPrintable(result.err));
    QCOMPARE(result.status, 0);
}

QTEST_GUILESS_MAIN(TestRunCheck)
#include "tst_runcheck.moc"
