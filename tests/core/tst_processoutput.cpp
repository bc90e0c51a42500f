/*
 * Checks lastOutputLine, which picks the last line that is not blank from a process's raw output
 * and makes it fit to show. The line is trimmed and its control characters are written as \x
 * escapes. Bytes that are not UTF-8 are read one byte per character, and a long line is cut to 300
 * characters plus an ellipsis.
 */
#include "core/text/processoutput.h"

#include <QTest>

class TestProcessOutput : public QObject
{
    Q_OBJECT
private slots:
    void lastLine_data();
    void lastLine();
};

void TestProcessOutput::lastLine_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("line");

    QTest::newRow("nothing") << QByteArray() << "";
    QTest::newRow("only blank lines") << QByteArray("\n \r\n\t\n") << "";
    QTest::newRow("one line, no end") << QByteArray("boom") << "boom";
    QTest::newRow("blank lines after it") << QByteArray("first\nlast one\n\n  \n") << "last one";
    // A lone CR ends a line too, so the lines are a, b and c.
    QTest::newRow("CR LF and lone CR") << QByteArray("a\r\nb\rc\r\n") << "c";
    QTest::newRow("blanks around it") << QByteArray("x\n   spaced  \n") << "spaced";
    QTest::newRow("control characters quoted")
        << QByteArray("\x1b[31mred\x1b[0m\x07\n") << "\\x1b[31mred\\x1b[0m\\x07";
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9\n") << QStringLiteral("caf\u00E9");
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9\n") << QStringLiteral("caf\u00E9");
    // 400 bytes become the first 300 followed by U+2026.
    QTest::newRow("too long") << QByteArray(400, 'a') << QString(300, 'a') + QChar(0x2026);
}

void TestProcessOutput::lastLine()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, line);
    QCOMPARE(vantrel::lastOutputLine(output), line);
}

QTEST_APPLESS_MAIN(TestProcessOutput)
#include "tst_processoutput.moc"
