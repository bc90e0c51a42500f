/*
 * Tests the browser setting file and how a session uses it. The firstField and
 * writtenFileReadsBack rows check the byte-level rules through firstSettingField and
 * encodeBrowserSetting: quoting, commas, blanks, line ends, encodings and a byte-order mark. The
 * two Session tests first build a session with sessionIn, so that every file they write or read is
 * inside a fresh temporary directory. They then call getDefaultBrowserFromFile or
 * storeDefaultBrowser and compare the path the session ends up with.
 */
#include "core/session/browsersetting.h"
#include "core/session/session.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// A portable session in dir, with an earlier Vantrel's setting beside it.
vantrel::Session sessionIn(const QTemporaryDir& dir)
{
    // Portable locations are rooted in the temporary directory, so no test reads or writes a
    // setting outside it.
    vantrel::FileLocations locations = vantrel::FileLocations::portable(dir.path());
    // The older setting gets a file of its own in the same directory, so a test can write it
    // beside the new one or leave it out.
    locations.oldBrowserSetting = dir.filePath("old config.txt");
    vantrel::Session session(locations);
    // The tests write the new setting at defaultConfigFileLocation(), so it is pointed at the same
    // file as locations.browserSetting.
    session.setDefaultConfigFileLocation(locations.browserSetting);
    return session;
}

// QVERIFY and QCOMPARE in this void helper only return from the helper, but they still mark the
// running test as failed.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The whole buffer must be written; the file is closed when it goes out of scope, before the
    // caller reads it back.
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestBrowserSetting : public QObject
{
    Q_OBJECT
private slots:
    void firstField_data();
    void firstField();
    void writtenFileReadsBack_data();
    void writtenFileReadsBack();
    void sessionReadsTheOldSettingOnlyInPlaceOfTheNew_data();
    void sessionReadsTheOldSettingOnlyInPlaceOfTheNew();
    void storedBrowserReadsBackUnlessItHasAQuote_data();
    void storedBrowserReadsBackUnlessItHasAQuote();
};

void TestBrowserSetting::firstField_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("value");

    // The form encodeBrowserSetting writes: the path in double quotes, then two CR LF pairs, of
    // which only the first line counts.
    QTest::newRow("as written") << QByteArray("\"/usr/bin/firefox\"\r\n\r\n")
                                << QString("/usr/bin/firefox");
    QTest::newRow("quoted keeps commas and blanks")
        << QByteArray("\"/opt/My Apps/A,B/browser\"\r\n") << QString("/opt/My Apps/A,B/browser");
    QTest::newRow("blanks before the field")
        << QByteArray("   /usr/bin/chromium\r\n") << QString("/usr/bin/chromium");
    QTest::newRow("unquoted stops at a comma")
        << QByteArray("/opt/A,B/browser\r\n") << QString("/opt/A");
    QTest::newRow("unquoted drops trailing blanks")
        << QByteArray("/usr/bin/b  \t\r\n") << QString("/usr/bin/b");
    QTest::newRow("second line ignored")
        << QByteArray("\"/first\"\r\n\"/second\"\r\n") << QString("/first");
    QTest::newRow("LF line end") << QByteArray("/usr/bin/b\nother") << QString("/usr/bin/b");
    QTest::newRow("no line end") << QByteArray("/usr/bin/b") << QString("/usr/bin/b");
    // An empty first line or a leading comma gives an empty field, even though a path follows.
    QTest::newRow("empty first line") << QByteArray("\r\n/usr/bin/b\r\n") << QString();
    QTest::newRow("begins with a comma") << QByteArray(",/usr/bin/b\r\n") << QString();
    // A quote that never closes still ends the field at the line end, so the "x" on the next line
    // is not taken.
    QTest::newRow("quote never closed") << QByteArray("\"/usr/bin/b\r\nx") << QString("/usr/bin/b");
    QTest::newRow("UTF-8") << QByteArray("\"/home/j\xc3\xb6rg/b\"\r\n")
                           << QString::fromUtf8("/home/j\xc3\xb6rg/b");
    // These bytes are not valid UTF-8, so they are read as Windows-1252: 0xF6 becomes ö and 0x80
    // becomes the euro sign.
    QTest::newRow("Windows-1252") << QByteArray("\"/home/j\xf6rg/\x80\"\r\n")
                                  << QString::fromUtf8("/home/j\xc3\xb6rg/\xe2\x82\xac");
    QTest::newRow("byte-order mark skipped")
        << QByteArray("\xef\xbb\xbf\"/usr/bin/b\"\r\n") << QString("/usr/bin/b");
    QTest::newRow("byte-order mark, unquoted")
        << QByteArray("\xef\xbb\xbf/usr/bin/b\r\n") << QString("/usr/bin/b");
}

void TestBrowserSetting::firstField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, value);
    QCOMPARE(vantrel::firstSettingField(bytes), value);
}

void TestBrowserSetting::writtenFileReadsBack_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QString("/usr/bin/firefox");
    QTest::newRow("blanks and commas") << QString("/opt/Program Files/A,B/b r");
    QTest::newRow("leading and trailing blanks") << QString("  /opt/b  ");
    QTest::newRow("backslashes") << QString("C:\\B\\b.exe");
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/j\xc3\xb6rg/\xe6\xb5\x8f/b");
    // An empty path encodes to the six framing bytes alone and reads back empty.
    QTest::newRow("empty") << QString();
    // The encoded bytes begin with a quote, so this U+FEFF sits inside the field and not at the
    // file start, and it must survive the round trip.
    QTest::newRow("starts with U+FEFF") << QString::fromUtf16(u"\uFEFF/opt/b");
}

void TestBrowserSetting::writtenFileReadsBack()
{
    QFETCH(QString, path);
    const QByteArray bytes = vantrel::encodeBrowserSetting(path);
    // Worked size: "/usr/bin/firefox" is 16 UTF-8 bytes, and it encodes to 22 bytes (two quotes
    // and two CR LF pairs). Non-ASCII paths count their UTF-8 bytes, so ö adds 2.
    QCOMPARE(bytes.size(), path.toUtf8().size() + 6);
    QVERIFY(bytes.startsWith('"'));
    QVERIFY(bytes.endsWith("\"\r\n\r\n"));
    QCOMPARE(vantrel::firstSettingField(bytes), path);
}

void TestBrowserSetting::sessionReadsTheOldSettingOnlyInPlaceOfTheNew_data()
{
    // An empty value in either column means that file is not written at all.
    QTest::addColumn<QByteArray>("setting"); // empty: no file
    QTest::addColumn<QByteArray>("old");     // empty: no file
    QTest::addColumn<QString>("read");
    QTest::newRow("the setting alone") << QByteArray("\"/new\"") << QByteArray() << "/new";
    QTest::newRow("the old one alone") << QByteArray() << QByteArray("\"/old\"") << "/old";
    QTest::newRow("both: the setting")
        << QByteArray("\"/new\"") << QByteArray("\"/old\"") << "/new";
    QTest::newRow("neither: the path kept") << QByteArray() << QByteArray() << "/kept";
}

void TestBrowserSetting::sessionReadsTheOldSettingOnlyInPlaceOfTheNew()
{
    QFETCH(QByteArray, setting);
    QFETCH(QByteArray, old);
    QFETCH(QString, read);
    const QTemporaryDir dir;
    vantrel::Session session = sessionIn(dir);
    if (!setting.isEmpty())
        write(session.defaultConfigFileLocation(), setting);
    if (!old.isEmpty())
        write(session.locations().oldBrowserSetting, old);
    // "/kept" is set before reading, so the "neither" row shows that reading without any file
    // leaves the current path alone.
    session.setDefaultBrowserLocationString("/kept");
    // A setting file counts as present when either the new file or the old one exists.
    QCOMPARE(session.hasBrowserSettingFile(), !setting.isEmpty() || !old.isEmpty());
    session.getDefaultBrowserFromFile();
    QCOMPARE(session.defaultBrowserLocationString(), read);
}

void TestBrowserSetting::storedBrowserReadsBackUnlessItHasAQuote_data()
{
    QTest::addColumn<QString>("browser");
    QTest::addColumn<bool>("stored");
    QTest::newRow("plain") << "/usr/bin/web browser" << true;
    QTest::newRow("a quote inside") << "/opt/say \"hi\"/b" << false;
}

void TestBrowserSetting::storedBrowserReadsBackUnlessItHasAQuote()
{
    QFETCH(QString, browser);
    QFETCH(bool, stored);
    const QTemporaryDir dir;
    vantrel::Session session = sessionIn(dir);
    // An earlier stored setting exists first, so the quote row can show that a refused path leaves
    // that file as it was.
    write(session.defaultConfigFileLocation(), "\"/usr/bin/old\"\r\n\r\n");

    const QString failure = session.storeDefaultBrowser(browser);

    // The choice serves this run either way.
    QCOMPARE(session.defaultBrowserLocationString(), browser);
    QCOMPARE(failure.isEmpty(), stored);
    if (!stored)
        QCOMPARE(failure,
                 QString("a browser path with a double quote (\") in it cannot be stored"));
    // A second session on the same directory reads what was stored: the new path, or
    // "/usr/bin/old" when storing was refused.
    vantrel::Session next = sessionIn(dir);
    next.getDefaultBrowserFromFile();
    QCOMPARE(next.defaultBrowserLocationString(), stored ? browser : QString("/usr/bin/old"));
}

// QTEST_APPLESS_MAIN creates no application object.
QTEST_APPLESS_MAIN(TestBrowserSetting)
#include "tst_browsersetting.moc"
