/*
 * Tests checkLibrary, which keeps going past each fault in a library and lists every fault with
 * the filled slots, and checkLibraryFile, which reads a path and returns printed lines. check rows
 * come from fixture files or inline bytes. check compares the (kind, line) pairs and the filled
 * slots, then requires the first fault to match parseLibrary's error, so the checker and the
 * loader agree on what stops a load. The second test places a bad slot number around the 1 MiB
 * point where the file is split for reading, and requires the same fault lines as checking the
 * bytes whole.
 */
#include "core/library/library.h"
#include "core/library/librarycheck.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using vantrel::ErrorKind;

using Faults = QList<QPair<int, qsizetype>>; // kind, line
// Kinds are stored as int so that the pairs compare and print as plain numbers.
Q_DECLARE_METATYPE(Faults)

class TestLibraryCheck : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void fileReadInPiecesGivesTheSameFaults_data();
    void fileReadInPiecesGivesTheSameFaults();
};

namespace {

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(VANTREL_FIXTURES "/check/") + QLatin1String(name));
    // If a fixture cannot be read, the row gets the placeholder bytes instead of an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable fixture");
}

// Drops the cause and keeps only what the rows compare.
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
    // Four bad numbers each give a fault, and checking goes on after each one; only slot 3 is
    // filled.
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
    // Slot 9 is listed once even though two records fill it.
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
    // Lines: H1, A2, 1 on 3, end marker 4 (skipped), start 5, end 6 closes slot 1, B7, z8, and the
    // end marker on 9 is the last line; the start marker is never found, so the fault is past end
    // at 9 and "z" is never checked.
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
    // filledSlots is compared in its iteration order, so the listed order matters.
    QCOMPARE(QList<int>(check.filledSlots.cbegin(), check.filledSlots.cend()), filled);

    // The first fault is exactly what stops the loader at start-up.
    const vantrel::LibraryParse parse = vantrel::parseLibrary(bytes);
    // loads() must be true exactly when the loader raises no error.
    QCOMPARE(check.loads(), !parse.error.has_value());
    if (parse.error) {
        QCOMPARE(int(check.faults.front().kind), int(parse.error->kind));
        QCOMPARE(check.faults.front().line, parse.error->line);
        QCOMPARE(check.faults.front().cause, parse.error->cause);
    }
}

void TestLibraryCheck::fileReadInPiecesGivesTheSameFaults_data()
{
    // The file is read a mebibyte at a time: line ends at and across the
    // seams must read as they do in one piece.
    QTest::addColumn<qsizetype>("seamOffset"); // of the first bad number's line end
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<qsizetype>("longLine"); // a body line of this many bytes; 0: none
    // The offsets put the bad number's line end two bytes before the seam, one before, at it, and
    // one after.
    for (const qsizetype offset : {-2, -1, 0, 1}) {
        QTest::addRow("CR LF at seam %+lld", qlonglong(offset))
            << offset << QByteArray("\r\n") << qsizetype(0);
        QTest::addRow("lone CR at seam %+lld", qlonglong(offset))
            << offset << QByteArray("\r") << qsizetype(0);
    }
    // 3 << 20 bytes on one body line spans more than one seam.
    QTest::newRow("a line of three pieces")
        << qsizetype(0) << QByteArray("\r\n") << qsizetype(3 << 20);
}

void TestLibraryCheck::fileReadInPiecesGivesTheSameFaults()
{
    QFETCH(qsizetype, seamOffset);
    QFETCH(QByteArray, lineEnd);
    QFETCH(qsizetype, longLine);

    const QByteArray start = vantrel::libraryStartMarker.toByteArray();
    const QByteArray end = vantrel::libraryEndMarker.toByteArray();
    const auto record = [&](const QByteArray& number, const QByteArray& body) {
        return "T" + lineEnd + number + lineEnd + start + lineEnd + body + lineEnd + end + lineEnd;
    };
    // seam is 1 << 20 = 1,048,576 bytes.
    const qsizetype seam = qsizetype(1) << 20;
    // Padding in the first body puts the bad number's line end where the row wants it.
    const qsizetype unpadded = ("H" + lineEnd + record("1", {})).size() + 1 + lineEnd.size() + 3;
    QByteArray bytes = "H" + lineEnd + record("1", QByteArray(seam + seamOffset - unpadded, 'p'));
    // Confirms that the padding landed the line end exactly at seam + seamOffset.
    QCOMPARE(bytes.size() + 1 + lineEnd.size() + 3, seam + seamOffset);
    bytes += record("bad", "x");
    bytes += record("2", QByteArray(longLine, 'q'));
    // Slot 77 is out of range three times, which adds three faults to the mismatch on "bad": four
    // in all.
    bytes += record("77", "y").repeated(3);

    QTemporaryDir dir;
    QFile file(dir.filePath("lib.hlp"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    const vantrel::LibraryCheck whole = vantrel::checkLibrary(bytes);
    bool loads = true;
    // Gives one printed line per fault plus a summary line at the end, and sets loads.
    const QStringList printed = vantrel::checkLibraryFile(file.fileName(), loads);
    QCOMPARE(loads, whole.loads());
    QCOMPARE(printed.size(), qsizetype(whole.faults.size()) + 1);
    // Takes the line number that follows "lib.hlp:" in each fault line.
    static const QRegularExpression lineOf(QStringLiteral("^.*lib\\.hlp:(\\d+): "));
    for (std::size_t i = 0; i < whole.faults.size(); ++i) {
        const QRegularExpressionMatch match = lineOf.match(printed[qsizetype(i)]);
        QVERIFY2(match.hasMatch(), qPrintable(printed[qsizetype(i)]));
        QCOMPARE(match.captured(1).toLongLong(), qlonglong(whole.faults[i].line));
    }
    QVERIFY(printed.last().contains(
        QStringLiteral("%1 of 50 slots filled").arg(whole.filledSlots.size())));
    QCOMPARE(whole.faults.size(), std::size_t(4));
}

QTEST_GUILESS_MAIN(TestLibraryCheck)
#include "tst_librarycheck.moc"
