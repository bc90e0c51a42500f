/*
 * Tests the library loader: parseLibrary turns raw bytes into a table of 50 script slots or a
 * single error with a kind and a line, and loadLibraryFile does the same from a path. The lib
 * helper builds each input line by line, so the rows read like the file layout: a header line,
 * then records made of a title line, a slot-number line, a start marker, body lines and an end
 * marker. parse_data feeds parse, which checks either the error or the bytes of all 50 slots. The
 * other tests cover how each slot's text is decoded, how out-of-range numbers are quoted,
 * file-level errors, and large bodies that must survive copies and moves of the table.
 */
#include "core/library/library.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using vantrel::ErrorKind;
using vantrel::LibraryParse;

using SlotMap = QMap<int, QByteArray>;
// Registers SlotMap so that QTest::addColumn and QFETCH can carry a map from slot number to the
// exact body bytes a row expects.
Q_DECLARE_METATYPE(SlotMap)

namespace {

/// Joins lines into a library file; "S" and "E" stand for the two markers.
QByteArray lib(std::initializer_list<QByteArray> lines, QByteArray eol = "\r\n", bool last = true)
{
    QByteArray out;
    // The line is taken by value, so swapping in a marker changes only this copy and never the
    // initializer list.
    for (QByteArray line : lines) {
        if (line == "S")
            line = vantrel::libraryStartMarker.toByteArray();
        else if (line == "E")
            line = vantrel::libraryEndMarker.toByteArray();
        // Every line gets the line end, including the last one, so by default the file ends with a
        // line end.
        out += line + eol;
    }
    // With last false, the final line end is cut off, so lib({"H", "E"}, "\r\n", false) yields
    // "H\r\n" followed by the bare end marker.
    if (!last)
        out.chop(eol.size());
    return out;
}

} // namespace

// QTest runs each private slot as a test, and each slot ending in _data supplies the rows for the
// slot of the same name.
class TestLibrary : public QObject
{
    Q_OBJECT
private slots:
    void markers();
    void parse_data();
    void parse();
    void slotTextIsUtf8ElseWindows1252_data();
    void slotTextIsUtf8ElseWindows1252();
    void eachSlotIsDecodedOnItsOwn();
    void slotNumberOutOfRangeIsQuotedAsWritten_data();
    void slotNumberOutOfRangeIsQuotedAsWritten();
    void fileErrors();
    void largeFilesLoadWhole();
    void largeBodiesOutliveTheLoad();
    void shippedLibraryFillsTheTwelveSlots();
};

// Pins the length of both marker constants, so an edit to either marker fails here first, before
// it breaks the parse rows that build files from them.
void TestLibrary::markers()
{
    QCOMPARE(vantrel::libraryStartMarker.size(), 63);
    QCOMPARE(vantrel::libraryEndMarker.size(), 63);
}

// An error of -1 means the row must load; the line column is read only for error rows, so loading
// rows carry 0.
void TestLibrary::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SlotMap>("expected");
    QTest::addColumn<int>("error"); // -1: loads
    QTest::addColumn<int>("line");

    const int none = -1;
    // Markers match only byte for byte: the first variant adds one trailing blank and the second
    // changes the case, and neither may count as a marker.
    const QByteArray startBlank = vantrel::libraryStartMarker.toByteArray() + ' ';
    const QByteArray endLower = vantrel::libraryEndMarker.toByteArray().toLower();

    QTest::newRow("0-byte file") << QByteArray() << SlotMap{} << none << 0;
    QTest::newRow("header only, no line end") << QByteArray("Header") << SlotMap{} << none << 0;
    QTest::newRow("header only") << QByteArray("Header\r\n") << SlotMap{} << none << 0;
    // With LF-only line ends, the markers are never seen as lines of their own, so nothing is
    // filled and no error is raised.
    QTest::newRow("LF line ends make one header line")
        << lib({"H", "T", "7", "S", "x", "E"}, "\n") << SlotMap{} << none << 0;
    QTest::newRow("one record") << lib({"H", "T", "7", "S", "a", "b", "E"})
                                << SlotMap{{7, "a\r\nb\r\n"}} << none << 0;
    QTest::newRow("last end marker without line end")
        << lib({"H", "T", "7", "S", "a", "E"}, "\r\n", false) << SlotMap{{7, "a\r\n"}} << none << 0;
    QTest::newRow("empty body") << lib({"H", "T", "3", "S", "E"}) << SlotMap{{3, ""}} << none << 0;
    // Lone CR ends still split lines, and each body line comes back ending in CR LF, so "a" and ""
    // become "a\r\n\r\n".
    QTest::newRow("lone CR line ends")
        << lib({"H", "T", "2", "S", "a", "", "E"}, "\r") << SlotMap{{2, "a\r\n\r\n"}} << none << 0;
    QTest::newRow("lone LF stays in its line")
        << lib({"H", "T", "2", "S", "a\nb", "E"}) << SlotMap{{2, "a\nb\r\n"}} << none << 0;
    // Lines between the number and the start marker are skipped, so an end marker there does not
    // close anything.
    QTest::newRow("skipped lines, an end marker among them")
        << lib({"H", "T", "4", "note", "E", "S", "x", "E"}) << SlotMap{{4, "x\r\n"}} << none << 0;
    QTest::newRow("start marker inside a body is text")
        << lib({"H", "T", "4", "S", "S", "E"}) << SlotMap{{4, lib({"S"})}} << none << 0;
    QTest::newRow("marker with a trailing blank is no marker")
        << lib({"H", "T", "4", startBlank, "S", "x", "E"}) << SlotMap{{4, "x\r\n"}} << none << 0;
    QTest::newRow("end marker in other case is body text")
        << lib({"H", "T", "4", "S", endLower, "E"}) << SlotMap{{4, endLower + "\r\n"}} << none << 0;
    // The title and number lines are never tested as markers, so a start marker written as a title
    // is simply the title.
    QTest::newRow("markers as title and number lines are not tested")
        << lib({"H", "S", "5", "S", "x", "E"}) << SlotMap{{5, "x\r\n"}} << none << 0;
    // A later record for the same slot replaces the earlier body.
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
    // 4294967296 is one past the largest unsigned 32-bit value, and it gives Overflow rather than
    // an out-of-range error.
    QTest::newRow("slot number too large for 32 bits")
        << lib({"H", "T", "4294967296", "S", "E"}) << SlotMap{} << int(ErrorKind::Overflow) << 3;
    // Valid slots are 1 to 50, so 0 and 51 are the two edges that fail.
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
    // Error rows check only the kind and the line, and skip the slot comparison.
    if (error >= 0) {
        QVERIFY(result.error.has_value());
        QCOMPARE(int(result.error->kind), error);
        QCOMPARE(result.error->line, line);
        return;
    }
    // On failure, the error's report is printed to say why the load failed.
    QVERIFY2(!result.error, qPrintable(result.error ? result.error->report() : QString()));
    // All 50 slots are compared, so an unexpected filled slot also fails; QMap::value gives an
    // empty array for slots the row leaves out.
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(result.slotTable.bytes(n), expected.value(n));
}

// lib appends CR LF after the body, so every expected text ends in "\r\n". The rows show that a
// body is decoded as UTF-8 only when all of it is valid; otherwise every byte of it is decoded
// through the single-byte code page.
void TestLibrary::slotTextIsUtf8ElseWindows1252_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8 as written") << QByteArray("caf\xc3\xa9 \xe2\x82\xac")
                                      << QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac\r\n");
    QTest::newRow("single byte E9")
        << QByteArray("caf\xe9") << QString::fromUtf8("caf\xc3\xa9\r\n");
    QTest::newRow("bytes that are not UTF-8 lose nothing")
        << QByteArray("a\xff\xfe z\r\nafter")
        << QString::fromUtf8("a\xc3\xbf\xc3\xbe z\r\nafter\r\n");
    // Where the code page differs from Latin-1: 80-9F, the five undefined bytes included.
    QTest::newRow("80 to 9F")
        << QByteArray("\x80\x81\x82\x8a\x8d\x8f\x90\x91\x92\x93\x94\x96\x97\x99\x9d\x9f")
        << QString::fromUtf16(u"\u20AC\u0081\u201A\u0160\u008D\u008F\u0090\u2018\u2019\u201C"
                              u"\u201D\u2013\u2014\u2122\u009D\u0178\r\n");
    QTest::newRow("valid UTF-8 beside a stray byte is read as one code page")
        << QByteArray("\xc3\xa9\xe9") << QString::fromUtf8("\xc3\x83\xc2\xa9\xc3\xa9\r\n");
    QTest::newRow("UTF-8 cut short")
        << QByteArray("\xe2\x82") << QString::fromUtf8("\xc3\xa2\xe2\x80\x9a\r\n");
    QTest::newRow("encoded surrogate is not UTF-8")
        << QByteArray("\xed\xa0\x80") << QString::fromUtf8("\xc3\xad\xc2\xa0\xe2\x82\xac\r\n");
}

void TestLibrary::slotTextIsUtf8ElseWindows1252()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    const LibraryParse result = vantrel::parseLibrary(lib({"H", "T", "1", "S", body, "E"}));
    QVERIFY(!result.error);
    QCOMPARE(result.slotTable.text(1), text);
}

// Slot 1 is valid UTF-8 and slot 2 is not, yet both give the same text, so each slot picks its own
// encoding rather than one choice being made for the whole file.
void TestLibrary::eachSlotIsDecodedOnItsOwn()
{
    const LibraryParse result = vantrel::parseLibrary(
        lib({"H", "T", "1", "S", "j\xc3\xb6rg", "E", "T", "2", "S", "j\xf6rg", "E"}));
    QVERIFY(!result.error);
    QCOMPARE(result.slotTable.text(1), QString::fromUtf8("j\xc3\xb6rg\r\n"));
    QCOMPARE(result.slotTable.text(2), QString::fromUtf8("j\xc3\xb6rg\r\n"));
}

// Each number parses or rounds outside 1 to 50, and the cause must quote the line exactly as
// written: "50.6" stays "50.6", not 51, and " 51 " keeps its blanks.
void TestLibrary::slotNumberOutOfRangeIsQuotedAsWritten_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::newRow("rounds to 0") << QByteArray("0.5");
    QTest::newRow("rounds to 51") << QByteArray("50.6");
    QTest::newRow("with blanks") << QByteArray(" 51 ");
    QTest::newRow("negative") << QByteArray("-3");
}

void TestLibrary::slotNumberOutOfRangeIsQuotedAsWritten()
{
    QFETCH(QByteArray, number);
    const LibraryParse result = vantrel::parseLibrary(lib({"H", "T", number, "S", "E"}));
    QVERIFY(result.error);
    QCOMPARE(result.error->kind, ErrorKind::SubscriptOutOfRange);
    QCOMPARE(result.error->cause, QString("The slot number \"%1\" is not between 1 and 50.")
                                      .arg(QString::fromLatin1(number)));
}

// A missing path gives FileNotFound and keeps the path; a directory and a link loop both give
// OpenFailed with a non-empty cause; a parse error inside a file also keeps the path.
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
    // 10 << 20 is 10,485,760 bytes of header; with LF-only ends, the rest is part of that same
    // header line, so slot 1 stays empty.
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
    // The sizes are compared first, with QCOMPARE, so a mismatch prints two numbers; the content
    // check uses QVERIFY, which does not print 10 MB of bytes.
    QCOMPARE(large.slotTable.bytes(2).size(), body.size());
    QVERIFY(large.slotTable.bytes(2) == body);
    QCOMPARE(large.slotTable.bytes(3), QByteArray("last\r\n"));
}

void TestLibrary::largeBodiesOutliveTheLoad()
{
    // Large bodies stay in the file's buffer and the pages between them are
    // given back: every byte of a kept body must survive that, up to its edges,
    // after the parse and the table it came in are gone.
    auto body = [](char tag, qsizetype lines) {
        // Lines vary in both content and length, so a byte that is shifted or lost inside a body
        // changes the comparison.
        QByteArray out;
        for (qsizetype i = 0; i < lines; ++i)
            out +=
                tag + QByteArray::number(i * 7919 % 100003) + QByteArray(int(i % 13), tag) + "\r\n";
        return out;
    };
    const QByteArray first = body('a', 250000);
    const QByteArray replaced = body('r', 200000);
    const QByteArray second = body('b', 250000);
    // Lone CR ends come back as CR LF, so slot 3 grows by one byte per CR, as checked below.
    QByteArray loneCrs = body('c', 200000);
    loneCrs.replace("\r\n", "\r");

    QTemporaryDir dir;
    QFile file(dir.filePath("large.hlp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Slot 2 is written twice, and the second body replaces the first, so slot 2 must equal second
    // and not replaced.
    file.write(lib({"H", "T", "1", "S"}) + first + lib({"E", "T", "2", "S"}) + replaced +
               lib({"E", "T", "3", "S"}) + loneCrs + lib({"E", "T", "2", "S"}) + second +
               lib({"E", "T", "4", "S", "small", "E"}));
    file.close();
    // 8 << 20 is 8,388,608 bytes; the four bodies together must be larger than that.
    QVERIFY(file.size() > 8 << 20);

    vantrel::ScriptSlots table;
    {
        // Inside this scope, a copy is taken and the loaded table is moved out; when the scope
        // closes, both the parse result and the copy are destroyed.
        LibraryParse loaded = vantrel::loadLibraryFile(file.fileName());
        QVERIFY(!loaded.error);
        const vantrel::ScriptSlots copy = loaded.slotTable;
        table = std::move(loaded.slotTable);
        QVERIFY(copy.view(1) == first);
    }
    QByteArray own;
    {
        // The table is moved once more, and slot 2's bytes are copied into own, which is checked
        // only after this table is gone too.
        const vantrel::ScriptSlots moved = std::move(table);
        own = moved.bytes(2);
        QVERIFY(moved.view(1) == first);
        QVERIFY(moved.view(2) == second);
        // Length check first: one extra byte for each lone CR.
        QCOMPARE(moved.bytes(3).size(), loneCrs.size() + loneCrs.count('\r'));
        QVERIFY(moved.bytes(3) == QByteArray(loneCrs).replace("\r", "\r\n"));
        QCOMPARE(moved.text(4), QString("small\r\n"));
    }
    QVERIFY(own == second);
}

void TestLibrary::shippedLibraryFillsTheTwelveSlots()
{
    // VANTREL_DATA is a path supplied by the build; each of slots 1 to 12 must contain "<script"
    // and end in CR LF.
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
