#include "library.h"
#include "librarycheck.h"

#include <QFile>
#include <QTest>

using vantrel::ErrorKind;

using Faults = QList<QPair<int, qsizetype>>; // kind, line
Q_DECLARE_METATYPE(Faults)

class TestLibraryCheck : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

namespace {

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(VANTREL_FIXTURES "/check/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable fixture");
}

QPair<int, qsizetype> fault(ErrorKind kind, qsizetype line)
{
    return {int(kind), line};
}

} // namespace

void TestLibraryCheck::check_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<QList<int>>("filled");

    const auto start = vantrel::libraryStartMarker.toByteArray();
    const auto end = vantrel::libraryEndMarker.toByteArray();

    QTest::newRow("empty") << fixture("empty.hlp") << Faults{} << QList<int>{};
    QTest::newRow("good") << fixture("good.hlp") << Faults{} << QList<int>{1, 2, 5};
    QTest::newRow("every bad slot number, going on past each")
        << fixture("bad-numbers.hlp")
        << Faults{fault(ErrorKind::TypeMismatch, 3), fault(ErrorKind::SubscriptOutOfRange, 8),
                  fault(ErrorKind::Overflow, 13), fault(ErrorKind::SubscriptOutOfRange, 18)}
        << QList<int>{3};
    QTest::newRow("no end marker: the file's last line")
        << fixture("no-end-marker.hlp") << Faults{fault(ErrorKind::InputPastEndOfFile, 11)}
        << QList<int>{1};
    QTest::newRow("bad number, then no start marker")
        << fixture("no-start-marker.hlp")
        << Faults{fault(ErrorKind::TypeMismatch, 3), fault(ErrorKind::InputPastEndOfFile, 9)}
        << QList<int>{};
    QTest::newRow("title on the last line")
        << fixture("title-at-end.hlp") << Faults{fault(ErrorKind::InputPastEndOfFile, 7)}
        << QList<int>{4};
    QTest::newRow("lone CR line ends count as lines")
        << fixture("lone-cr.hlp") << Faults{fault(ErrorKind::TypeMismatch, 8)} << QList<int>{1};
    QTest::newRow("a slot named twice is filled once")
        << "H\r\nA\r\n9\r\n" + start + "\r\nx\r\n" + end + "\r\nB\r\n9\r\n" + start + "\r\n" + end
        << Faults{} << QList<int>{9};
    // The cause quotes the slot number as the file has it, as the loader does.
    QTest::newRow("a fraction out of range")
        << "H\r\nA\r\n0.4\r\n" + start + "\r\nx\r\n" + end + "\r\n"
        << Faults{fault(ErrorKind::SubscriptOutOfRange, 3)} << QList<int>{};
    QTest::newRow("a Windows-1252 slot number")
        << "H\r\nA\r\nn\xb0\r\n" + start + "\r\nx\r\n" + end + "\r\n"
        << Faults{fault(ErrorKind::TypeMismatch, 3)} << QList<int>{};
    QTest::newRow("the end marker among skipped lines does not close a record")
        << "H\r\nA\r\n1\r\n" + end + "\r\n" + start + "\r\n" + end + "\r\nB\r\nz\r\n" + end
        << Faults{fault(ErrorKind::InputPastEndOfFile, 9)} << QList<int>{1};
}

void TestLibraryCheck::check()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Faults, faults);
    QFETCH(QList<int>, filled);

    const vantrel::LibraryCheck check = vantrel::checkLibrary(bytes);
    Faults got;
    for (const auto& each : check.faults)
        got += fault(each.kind, each.line);
    QCOMPARE(got, faults);
    QCOMPARE(QList<int>(check.filledSlots.cbegin(), check.filledSlots.cend()), filled);

    // The first fault is exactly what stops the loader at start-up.
    const vantrel::LibraryParse parse = vantrel::parseLibrary(bytes);
    QCOMPARE(check.loads(), !parse.error.has_value());
    if (parse.error) {
        QCOMPARE(int(check.faults.front().kind), int(parse.error->kind));
        QCOMPARE(check.faults.front().line, parse.error->line);
        QCOMPARE(check.faults.front().cause, parse.error->cause);
    }
}

QTEST_GUILESS_MAIN(TestLibraryCheck)
#include "tst_librarycheck.moc"
