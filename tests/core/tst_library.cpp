#include "library.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using vantrel::ErrorKind;
using vantrel::LibraryParse;

using SlotMap = QMap<int, QByteArray>;
Q_DECLARE_METATYPE(SlotMap)

namespace {

/// Joins lines into a library file; "S" and "E" stand for the two markers.
QByteArray lib(std::initializer_list<QByteArray> lines, QByteArray eol = "\r\n", bool last = true)
{
    QByteArray out;
    for (QByteArray line : lines) {
        if (line == "S")
            line = vantrel::libraryStartMarker.toByteArray();
        else if (line == "E")
            line = vantrel::libraryEndMarker.toByteArray();
        out += line + eol;
    }
    if (!last)
        out.chop(eol.size());
    return out;
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT
private slots:
    void markers();
    void parse_data();
    void parse();
    void decodesInvalidUtf8WithoutLosingTheRest();
    void fileErrors();
    void largeFilesLoadWhole();
    void shippedLibraryFillsTheTwelveSlots();
};

void TestLibrary::markers()
{
    QCOMPARE(vantrel::libraryStartMarker.size(), 63);
    QCOMPARE(vantrel::libraryEndMarker.size(), 63);
}

void TestLibrary::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SlotMap>("expected");
    QTest::addColumn<int>("error"); // -1: loads
    QTest::addColumn<int>("line");

    const int none = -1;
    const QByteArray startBlank = vantrel::libraryStartMarker.toByteArray() + ' ';
    const QByteArray endLower = vantrel::libraryEndMarker.toByteArray().toLower();

    QTest::newRow("0-byte file") << QByteArray() << SlotMap{} << none << 0;
    QTest::newRow("header only, no line end") << QByteArray("Header") << SlotMap{} << none << 0;
    QTest::newRow("header only") << QByteArray("Header\r\n") << SlotMap{} << none << 0;
    QTest::newRow("LF line ends make one header line")
        << lib({"H", "T", "7", "S", "x", "E"}, "\n") << SlotMap{} << none << 0;
    QTest::newRow("one record") << lib({"H", "T", "7", "S", "a", "b", "E"})
                                << SlotMap{{7, "a\r\nb\r\n"}} << none << 0;
    QTest::newRow("last end marker without line end")
        << lib({"H", "T", "7", "S", "a", "E"}, "\r\n", false) << SlotMap{{7, "a\r\n"}} << none << 0;
    QTest::newRow("empty body") << lib({"H", "T", "3", "S", "E"}) << SlotMap{{3, ""}} << none << 0;
    QTest::newRow("lone CR line ends")
        << lib({"H", "T", "2", "S", "a", "", "E"}, "\r") << SlotMap{{2, "a\r\n\r\n"}} << none << 0;
    QTest::newRow("lone LF stays in its line")
        << lib({"H", "T", "2", "S", "a\nb", "E"}) << SlotMap{{2, "a\nb\r\n"}} << none << 0;
    QTest::newRow("skipped lines, an end marker among them")
        << lib({"H", "T", "4", "note", "E", "S", "x", "E"}) << SlotMap{{4, "x\r\n"}} << none << 0;
    QTest::newRow("start marker inside a body is text")
        << lib({"H", "T", "4", "S", "S", "E"}) << SlotMap{{4, lib({"S"})}} << none << 0;
    QTest::newRow("marker with a trailing blank is no marker")
        << lib({"H", "T", "4", startBlank, "S", "x", "E"}) << SlotMap{{4, "x\r\n"}} << none << 0;
    QTest::newRow("end marker in other case is body text")
        << lib({"H", "T", "4", "S", endLower, "E"}) << SlotMap{{4, endLower + "\r\n"}} << none << 0;
    QTest::newRow("markers as title and number lines are not tested")
        << lib({"H", "S", "5", "S", "x", "E"}) << SlotMap{{5, "x\r\n"}} << none << 0;
    QTest::newRow("last record for a slot wins")
        << lib({"H", "A", "5", "S", "first", "E", "B", "5", "S", "second", "E"})
        << SlotMap{{5, "second\r\n"}} << none << 0;
    QTest::newRow("slots 13 to 50 load too")
        << lib({"H", "T", "13", "S", "x", "E", "T", "50", "S", "y", "E"})
        << SlotMap{{13, "x\r\n"}, {50, "y\r\n"}} << none << 0;
    QTest::newRow("blanks around the number")
        << lib({"H", "T", "  7 ", "S", "x", "E"}) << SlotMap{{7, "x\r\n"}} << none << 0;
    QTest::newRow("NUL bytes stay") << lib({"H", "T", "1", "S", QByteArray("a\0b", 3), "E"})
                                    << SlotMap{{1, QByteArray("a\0b\r\n", 5)}} << none << 0;

    const int pastEnd = int(ErrorKind::InputPastEndOfFile);
    QTest::newRow("empty line after the last record")
        << lib({"H", "T", "7", "S", "x", "E", ""}) << SlotMap{} << pastEnd << 7;
    QTest::newRow("ends after a title line") << lib({"H", "T"}) << SlotMap{} << pastEnd << 2;
    QTest::newRow("ends before the start marker")
        << lib({"H", "T", "7", "skipped"}) << SlotMap{} << pastEnd << 4;
    QTest::newRow("ends inside a body")
        << lib({"H", "T", "7", "S", "x"}, "\r\n", false) << SlotMap{} << pastEnd << 5;
    QTest::newRow("body is read before the number is checked")
        << lib({"H", "T", "zero", "S", "x"}) << SlotMap{} << pastEnd << 5;

    const int mismatch = int(ErrorKind::TypeMismatch);
    QTest::newRow("letters as slot number")
        << lib({"H", "A", "1", "S", "E", "T", "seven", "S", "x", "E"}) << SlotMap{} << mismatch
        << 7;
    QTest::newRow("empty slot-number line")
        << lib({"H", "T", "", "S", "x", "E"}) << SlotMap{} << mismatch << 3;
    QTest::newRow("slot number too large for 32 bits")
        << lib({"H", "T", "4294967296", "S", "E"}) << SlotMap{} << int(ErrorKind::Overflow) << 3;
    QTest::newRow("slot 0") << lib({"H", "T", "0", "S", "E"}) << SlotMap{}
                            << int(ErrorKind::SubscriptOutOfRange) << 3;
    QTest::newRow("slot 51") << lib({"H", "T", "51", "S", "E"}) << SlotMap{}
                             << int(ErrorKind::SubscriptOutOfRange) << 3;
}

void TestLibrary::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(SlotMap, expected);
    QFETCH(int, error);
    QFETCH(int, line);

    const LibraryParse result = vantrel::parseLibrary(bytes);
    if (error >= 0) {
        QVERIFY(result.error.has_value());
        QCOMPARE(int(result.error->kind), error);
        QCOMPARE(result.error->line, line);
        return;
    }
    QVERIFY2(!result.error, qPrintable(result.error ? result.error->report() : QString()));
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(result.slotTable.bytes(n), expected.value(n));
}

void TestLibrary::decodesInvalidUtf8WithoutLosingTheRest()
{
    const LibraryParse result =
        vantrel::parseLibrary(lib({"H", "T", "1", "S", "a\xff\xfe z", "after", "E"}));
    QVERIFY(!result.error);
    QCOMPARE(result.slotTable.text(1), QStringLiteral("a\uFFFD\uFFFD z\r\nafter\r\n"));
}

void TestLibrary::fileErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const LibraryParse missing = vantrel::loadLibraryFile(dir.filePath("qvtmain.hlp"));
    QVERIFY(missing.error);
    QCOMPARE(missing.error->kind, ErrorKind::FileNotFound);
    QCOMPARE(missing.error->path, dir.filePath("qvtmain.hlp"));

    QVERIFY(QDir(dir.path()).mkdir("folder.hlp"));
    const LibraryParse folder = vantrel::loadLibraryFile(dir.filePath("folder.hlp"));
    QVERIFY(folder.error);
    QCOMPARE(folder.error->kind, ErrorKind::OpenFailed);
    QVERIFY(!folder.error->cause.isEmpty());

    // Unreadable even for root: a link that leads back to itself.
    QVERIFY(QFile::link(dir.filePath("loop.hlp"), dir.filePath("loop.hlp")));
    const LibraryParse loop = vantrel::loadLibraryFile(dir.filePath("loop.hlp"));
    QVERIFY(loop.error);
    QCOMPARE(loop.error->kind, ErrorKind::OpenFailed);
    QVERIFY(!loop.error->cause.isEmpty());

    QFile bad(dir.filePath("bad.hlp"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(lib({"H", "T", "x", "S", "E"}));
    bad.close();
    const LibraryParse parsed = vantrel::loadLibraryFile(bad.fileName());
    QVERIFY(parsed.error);
    QCOMPARE(parsed.error->path, bad.fileName());
    const QString report = parsed.error->report();
    QVERIFY2(report.contains("Type mismatch") && report.contains(bad.fileName()) &&
                 report.contains("Line: 3") && report.contains("\"x\""),
             qPrintable(report));
}

void TestLibrary::largeFilesLoadWhole()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("large.hlp"));

    // 10 MB on one line: all of it is the header.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10 << 20, 'x') + "\n" + lib({"T", "1", "S", "y", "E"}, "\n"));
    file.close();
    const LibraryParse oneLine = vantrel::loadLibraryFile(file.fileName());
    QVERIFY(!oneLine.error);
    QVERIFY(oneLine.slotTable.bytes(1).isEmpty());

    // A large body, and a record after it: both arrive whole.
    const QByteArray body = QByteArray("0123456789abcdef\r\n").repeated(600000);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lib({"H", "T", "2", "S"}) + body + lib({"E", "T", "3", "S", "last", "E"}));
    file.close();
    const LibraryParse large = vantrel::loadLibraryFile(file.fileName());
    QVERIFY(!large.error);
    QCOMPARE(large.slotTable.bytes(2).size(), body.size());
    QVERIFY(large.slotTable.bytes(2) == body);
    QCOMPARE(large.slotTable.bytes(3), QByteArray("last\r\n"));
}

void TestLibrary::shippedLibraryFillsTheTwelveSlots()
{
    const LibraryParse shipped = vantrel::loadLibraryFile(VANTREL_DATA "/qvtmain.hlp");
    QVERIFY2(!shipped.error, qPrintable(shipped.error ? shipped.error->report() : QString()));
    for (int n = 1; n <= 12; ++n) {
        const QByteArray text = shipped.slotTable.bytes(n);
        QVERIFY2(text.contains("<script"), qPrintable(QString("slot %1").arg(n)));
        QVERIFY(text.endsWith("\r\n"));
    }
}

QTEST_APPLESS_MAIN(TestLibrary)
#include "tst_library.moc"
