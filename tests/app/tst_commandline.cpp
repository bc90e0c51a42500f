#include <QDir>
#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

namespace {

struct Run
{
    int status = -1;
    QStringList out;
    QByteArray err;
};

/// Runs the built program with no display at all: anything that opened a
/// window would end in Qt's "could not connect to display" abort.
Run run(const QStringList& arguments, const QString& folder)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VANTREL_PROGRAM), arguments);
    Run result;
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

void TestCommandLine::check_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("status");

    QTest::newRow("good") << "good.hlp"
                          << QStringList{"good.hlp: loads; 3 of 50 slots filled: 1, 2, 5"} << 0;
    QTest::newRow("empty") << "empty.hlp"
                           << QStringList{"empty.hlp: loads; 0 of 50 slots filled: none"} << 0;
    QTest::newRow("bad numbers")
        << "bad-numbers.hlp"
        << QStringList{"bad-numbers.hlp:3: Type mismatch: The slot number \"x\" is not a whole "
                       "number.",
                       "bad-numbers.hlp:8: Subscript out of range: The slot number \"51\" is not "
                       "between 1 "
                       "and 50.",
                       "bad-numbers.hlp:13: Overflow: The slot number \"99999999999\" is too large "
                       "to be a "
                       "slot number.",
                       "bad-numbers.hlp:18: Subscript out of range: The slot number \"0\" is not "
                       "between 1 "
                       "and 50.",
                       "bad-numbers.hlp: 4 faults, does not load; 1 of 50 slots filled: 3"}
        << 1;
    QTest::newRow("no start marker")
        << "no-start-marker.hlp"
        << QStringList{"no-start-marker.hlp:3: Type mismatch: The slot number \"seven\" is not a "
                       "whole number.",
                       "no-start-marker.hlp:9: Input past end of file: The file ends before the "
                       "start marker of a record.",
                       "no-start-marker.hlp: 2 faults, does not load; 0 of 50 slots filled: none"}
        << 1;
    QTest::newRow("no end marker")
        << "no-end-marker.hlp"
        << QStringList{"no-end-marker.hlp:11: Input past end of file: The file ends inside a "
                       "snippet, before its end marker.",
                       "no-end-marker.hlp: 1 fault, does not load; 1 of 50 slots filled: 1"}
        << 1;
    QTest::newRow("missing file") << "nowhere.hlp" << QStringList{"nowhere.hlp: File not found"}
                                  << 1;
}

void TestCommandLine::check()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QFETCH(int, status);

    const Run result = run({"--check", file}, QStringLiteral(VANTREL_FIXTURES "/check"));
    QCOMPARE(result.out, expected);
    QCOMPARE(result.status, status);
}

void TestCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<int>("status");

    const QString shipped = QDir::cleanPath(QStringLiteral(VANTREL_PROGRAM "/../qvtmain.hlp"));
    QTest::newRow("--version") << QStringList{"--version"} << "Vantrel " VANTREL_VERSION << 0;
    QTest::newRow("-v") << QStringList{"-v"} << "Vantrel " VANTREL_VERSION << 0;
    QTest::newRow("--help") << QStringList{"--help"}
                            << "Usage: " VANTREL_PROGRAM " [options] [FILE]" << 0;
    QTest::newRow("--check: the library Vantrel loads")
        << QStringList{"--check"}
        << shipped + ": loads; 12 of 50 slots filled: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12" << 0;
    QTest::newRow("a file without --check") << QStringList{"good.hlp"} << QString() << 1;
    QTest::newRow("two files") << QStringList{"--check", "good.hlp", "empty.hlp"} << QString() << 1;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QString() << 1;
}

void TestCommandLine::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QFETCH(int, status);

    const Run result = run(arguments, QStringLiteral(VANTREL_FIXTURES "/check"));
    QCOMPARE(result.status, status);
    QCOMPARE(result.out.value(0), firstLine);
    QVERIFY2(!result.err.contains("display"), result.err.constData());
    if (status != 0)
        QVERIFY(!result.err.isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
