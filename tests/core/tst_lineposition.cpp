/*
 * Tests parseLinePosition, which reads a typed "LINE" or "LINE:COLUMN" against a line count and a
 * callback that gives each line's length. It returns either a position or a problem message, never
 * both. The rows cover the accepted forms, the range limits and each message.
 */
#include "core/text/lineposition.h"

#include <QTest>

using vantrel::parseLinePosition;

class TestLinePosition : public QObject
{
    Q_OBJECT
private slots:
    void typed_data();
    void typed();
};

void TestLinePosition::typed_data()
{
    // Against three lines of 4, 0 and 10 characters.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("problem");
    // A line number alone gives column 0.
    QTest::newRow("a line") << "2" << 2 << 0 << QString();
    QTest::newRow("spaces around") << "  3 : 7 " << 3 << 7 << QString();
    QTest::newRow("one past the line's end") << "1:5" << 1 << 5 << QString();
    QTest::newRow("an empty line's only column") << "2:1" << 2 << 1 << QString();
    QTest::newRow("past the line's end")
        << "1:6" << 0 << 0 << "Line 1 has 4 characters: there is no column 6.";
    QTest::newRow("past the last line")
        << "4" << 0 << 0 << "The text has 3 lines: there is no line 4.";
    // A number too large for int gets the general format message, not a range message.
    QTest::newRow("beyond int") << "99999999999" << 0 << 0
                                << "Type a line number, or a line and a column as LINE:COLUMN "
                                   "(for example 12 or 12:5).";
    QTest::newRow("line 0") << "0" << 0 << 0 << "Lines and columns are counted from 1.";
    QTest::newRow("column 0") << "1:0" << 0 << 0 << "Lines and columns are counted from 1.";
    for (const char* bad : {"", "x", "-1", "2:", ":3", "2:3:4", "1.5"})
        QTest::addRow("not a place: '%s'", bad) << QString::fromLatin1(bad) << 0 << 0
                                                << "Type a line number, or a line and a column as "
                                                   "LINE:COLUMN (for example 12 or 12:5).";
}

void TestLinePosition::typed()
{
    QFETCH(QString, typed);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, problem);
    // The callback gets 1-based line numbers, hence at - 1.
    const int lengths[] = {4, 0, 10};
    const auto parse = parseLinePosition(typed, 3, [&](int at) { return lengths[at - 1]; });
    QCOMPARE(parse.problem, problem);
    // A position is present exactly when there is no problem message.
    QCOMPARE(parse.position.has_value(), problem.isEmpty());
    if (parse.position) {
        QCOMPARE(parse.position->line, line);
        QCOMPARE(parse.position->column, column);
    }
}

QTEST_APPLESS_MAIN(TestLinePosition)
#include "tst_lineposition.moc"
