/*
 * Checks the bytes of a snippet's test page, and checks that replaceFile leaves an existing file
 * as it was when the new file cannot be written. The page is the editor text in UTF-8, then
 * <br><hr>, then a fixed trailer holding one CR LF. Each replace case makes the write fail in a
 * different way, then checks the old file's content and the folder's entries.
 */
#include "core/files/savefile.h"
#include "core/snippets/testpage.h"
#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTestPage : public QObject
{
    Q_OBJECT
private slots:
    void trailer();
    void page_data();
    void page();
    void failedReplaceKeepsTheOldFile_data();
    void failedReplaceKeepsTheOldFile();
};

void TestTestPage::trailer()
{
    // The lengths of the reminder and of an empty page are fixed, so any change to the trailer
    // text shows up here.
    QCOMPARE(vantrel::testPageReminder.size(), 111);
    QCOMPARE(vantrel::testPageBytes(QString()).size(), 217);
}

void TestTestPage::page_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QByteArray>("head");

    // Nothing is added between the editor text and <br><hr>, and CR LF in the text is kept as it
    // is.
    QTest::newRow("empty editor") << QString() << QByteArray("<br><hr>");
    QTest::newRow("no line break at the end")
        << QString("<b>x</b>") << QByteArray("<b>x</b><br><hr>");
    QTest::newRow("CR LF at the end") << QString("a\r\nb\r\n") << QByteArray("a\r\nb\r\n<br><hr>");
    QTest::newRow("UTF-8") << QString::fromUtf8("\xc3\xa9") << QByteArray("\xc3\xa9<br><hr>");
}

void TestTestPage::page()
{
    QFETCH(QString, editor);
    QFETCH(QByteArray, head);
    const QByteArray bytes = vantrel::testPageBytes(editor);
    QVERIFY(bytes.startsWith(head));
    QVERIFY(bytes.endsWith("http://www.vantrel.example</a></font>\r\n"));
    // Example: "a\r\nb\r\n" has 2 CR LFs and its page has 3, so the trailer adds exactly one.
    QCOMPARE(bytes.count("\r\n"), editor.count("\r\n") + 1);
}

void TestTestPage::failedReplaceKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("diskFull");
    // The 4-byte size limit is below the 20 bytes of the new text, so the write cannot finish.
    QTest::newRow("disk full") << QString("old.htm") << true;
    QTest::newRow("directory in the way") << QString("page.htm") << false;
    QTest::newRow("path below a regular file") << QString("old.htm/page.htm") << false;
    // 300 characters, more than common file systems take for a single name.
    QTest::newRow("name too long") << QString(300, QLatin1Char('n')) << false;
}

void TestTestPage::failedReplaceKeepsTheOldFile()
{
    QFETCH(QString, relative);
    QFETCH(bool, diskFull);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile old(dir.filePath("old.htm"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old page");
    old.close();
    // page.htm is a folder, so writing a file by that name has to fail.
    QVERIFY(QDir(dir.path()).mkdir("page.htm"));

    QString failure;
    {
        // The braces end limit's lifetime before the old file is read back.
        const FileSizeLimit limit(diskFull ? 4 : RLIM_INFINITY);
        failure = vantrel::replaceFile(dir.filePath(relative), "the new page, longer");
    }
    QVERIFY(!failure.isEmpty());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old page"));
    // Only old.htm and the page.htm folder remain; no partly written file is left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
}

QTEST_APPLESS_MAIN(TestTestPage)
#include "tst_testpage.moc"
