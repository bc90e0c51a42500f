/*
 * Checks textToInt32, which reads a 32-bit integer from text. Blanks and tabs may surround it, a
 * sign may lead it, and a decimal fraction is rounded half to even before the range check. Text
 * that is not one such number gives TypeMismatch, and a value out of range gives Overflow, both
 * with value 0.
 */
#include "core/library/slotnumber.h"

#include <QTest>

using vantrel::IntConversion;
using Status = IntConversion::Status;

class TestSlotNumber : public QObject
{
    Q_OBJECT
private slots:
    void conversion_data();
    void conversion();
};

void TestSlotNumber::conversion_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("value");

    // Statuses are kept as ints so they fit a QTest column and compare with the int read back from
    // the result.
    const int ok = int(Status::Ok);
    const int mismatch = int(Status::TypeMismatch);
    const int overflow = int(Status::Overflow);

    QTest::newRow("plain") << QByteArray("7") << ok << 7;
    QTest::newRow("blanks around") << QByteArray("  7 ") << ok << 7;
    QTest::newRow("tabs around") << QByteArray("\t12\t") << ok << 12;
    QTest::newRow("plus sign") << QByteArray("+7") << ok << 7;
    QTest::newRow("minus sign") << QByteArray("-3") << ok << -3;
    QTest::newRow("leading zeros") << QByteArray("007") << ok << 7;
    QTest::newRow("fraction zero") << QByteArray("7.0") << ok << 7;
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and −2.5 gives −2. Past the
    // half, as in 2.5000001, the value rounds away from zero.
    QTest::newRow("half to even down") << QByteArray("2.5") << ok << 2;
    QTest::newRow("half to even up") << QByteArray("3.5") << ok << 4;
    QTest::newRow("negative half") << QByteArray("-2.5") << ok << -2;
    QTest::newRow("just above half") << QByteArray("2.5000001") << ok << 3;
    QTest::newRow("below half") << QByteArray("2.4999") << ok << 2;
    // ".7" rounds to 1, and "5." reads as 5.
    QTest::newRow("fraction only") << QByteArray(".7") << ok << 1;
    QTest::newRow("trailing point") << QByteArray("5.") << ok << 5;
    QTest::newRow("largest") << QByteArray("2147483647") << ok << 2147483647;
    QTest::newRow("smallest") << QByteArray("-2147483648") << ok << int(-2147483647 - 1);
    // −2147483648.5 is a half whose even neighbour is −2147483648, so it rounds into range.
    // 2147483647.5 rounds to the even 2147483648, one past the largest, so it overflows.
    QTest::newRow("rounds into range") << QByteArray("-2147483648.5") << ok << int(-2147483647 - 1);

    QTest::newRow("one past largest") << QByteArray("2147483648") << overflow << 0;
    QTest::newRow("one past smallest") << QByteArray("-2147483649") << overflow << 0;
    QTest::newRow("rounds out of range") << QByteArray("2147483647.5") << overflow << 0;
    QTest::newRow("many digits") << QByteArray("99999999999999999999999") << overflow << 0;

    QTest::newRow("empty") << QByteArray("") << mismatch << 0;
    QTest::newRow("blanks only") << QByteArray("   ") << mismatch << 0;
    QTest::newRow("letters") << QByteArray("seven") << mismatch << 0;
    QTest::newRow("trailing letter") << QByteArray("7a") << mismatch << 0;
    // Once trimmed, the number must be the whole text, so a second number, a grouping comma or a
    // blank after the sign is a mismatch.
    QTest::newRow("two numbers") << QByteArray("1 2") << mismatch << 0;
    QTest::newRow("sign only") << QByteArray("-") << mismatch << 0;
    QTest::newRow("point only") << QByteArray(".") << mismatch << 0;
    QTest::newRow("digit grouping") << QByteArray("1,000") << mismatch << 0;
    QTest::newRow("blank after sign") << QByteArray("- 7") << mismatch << 0;
}

void TestSlotNumber::conversion()
{
    QFETCH(QByteArray, text);
    QFETCH(int, status);
    QFETCH(int, value);

    const IntConversion result = vantrel::textToInt32(text);
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.value, value);
}

QTEST_APPLESS_MAIN(TestSlotNumber)
#include "tst_slotnumber.moc"
