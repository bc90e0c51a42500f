/*
 * Checks the editor's own settings file in three ways: parsing bytes into EditorSettings plus one
 * problem message, writing settings back into an existing file's bytes, and where FileLocations
 * puts the file. Each data function feeds rows to its matching test through QFETCH. written() also
 * parses its own output again, so every written row must read back equal and with no problem.
 */
#include "core/files/filelocations.h"
#include "core/settings/editorsettings.h"

#include <QTest>

using vantrel::EditorSettings;

class TestEditorSettings : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void written_data();
    void written();
    void besideTheBrowserSetting();
};

// Each row gives the file's bytes, the lineNumbers value parsed from them, and the one problem
// message expected, empty when there is none. Messages take the form name:line: text, using the
// name passed to the parser.
void TestEditorSettings::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("lineNumbers");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty") << QByteArray() << false << QString();
    QTest::newRow("on") << QByteArray("line-numbers=on\n") << true << QString();
    QTest::newRow("spaces, CR LF, a byte-order mark")
        << QByteArray("\xEF\xBB\xBF  line-numbers =  on \r\n") << true << QString();
    // The commented line is skipped, and an unrelated key does not stop a later line-numbers line
    // from being read, even one with no final line end.
    QTest::newRow("comments and a later key")
        << QByteArray("# line-numbers=on\nzoom=2\nline-numbers=on") << true << QString();
    // When a key is repeated, the value on the later line wins.
    QTest::newRow("the last one holds")
        << QByteArray("line-numbers=on\nline-numbers=off\n") << false << QString();
    QTest::newRow("a bad value") << QByteArray("\nline-numbers=yes\n") << false
                                 << QStringLiteral(
                                        "vantrel.conf:2: line-numbers is \"yes\"; it is on or off");
    // A control byte and a byte that is never valid UTF-8 appear in the message as backslash-x
    // escapes, not raw, so the message stays printable.
    QTest::newRow("a bad value's bytes quoted")
        << QByteArray("line-numbers=\x1b[31m\xff\n") << false
        << QStringLiteral("vantrel.conf:1: line-numbers is \"\\x1b[31m\\xff\"; it is on or off");
    // A line with no equals sign is reported, but parsing goes on, so the second line still turns
    // line numbers on.
    QTest::newRow("no equals sign, the rest still read")
        << QByteArray("line numbers on\nline-numbers=on\n") << true
        << QStringLiteral("vantrel.conf:1: a line without \"=\"");
}

void TestEditorSettings::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, lineNumbers);
    QFETCH(QString, problem);
    const vantrel::EditorSettingsRead read =
        vantrel::parseEditorSettings(bytes, QStringLiteral("vantrel.conf"));
    QCOMPARE(read.settings.lineNumbers, lineNumbers);
    QCOMPARE(read.problem, problem);
}

// Rows give the old file bytes, the lineNumbers value to write, and the exact bytes
// editorSettingsBytes must return.
void TestEditorSettings::written_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<bool>("lineNumbers");
    QTest::addColumn<QByteArray>("expected");
    // With no old file, a comment pointing to config.txt heads the new file.
    QTest::newRow("new") << QByteArray() << true
                         << QByteArray("# Vantrel's own settings; config.txt holds the browser.\n"
                                       "line-numbers=on\n");
    // The existing key is rewritten where it stands, every other line and comment stays, and a
    // final line end is added.
    QTest::newRow("in place, the rest kept")
        << QByteArray("# mine\nzoom=2\nline-numbers=on\nlast=1") << false
        << QByteArray("# mine\nzoom=2\nline-numbers=off\nlast=1\n");
    // Duplicate keys collapse to a single line that carries the new value.
    QTest::newRow("a repeated key once") << QByteArray("line-numbers=on\nline-numbers=off\n")
                                         << true << QByteArray("line-numbers=on\n");
    // A commented-out key does not count as the key, so a real line is appended after it.
    QTest::newRow("a commented key left as it is")
        << QByteArray("#line-numbers=on\n") << false
        << QByteArray("#line-numbers=on\nline-numbers=off\n");
}

void TestEditorSettings::written()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, lineNumbers);
    QFETCH(QByteArray, expected);
    EditorSettings settings;
    settings.lineNumbers = lineNumbers;
    const QByteArray bytes = vantrel::editorSettingsBytes(settings, old);
    QCOMPARE(bytes, expected);
    // What is written reads back as it was meant.
    const auto read = vantrel::parseEditorSettings(bytes, QStringLiteral("vantrel.conf"));
    // Comparing whole EditorSettings values needs an equality operator on the type, and this check
    // proves the round trip for every row.
    QCOMPARE(read.settings, settings);
    QVERIFY(read.problem.isEmpty());
}

// Checks that the settings file sits in the same folder as config.txt in both layouts, and that no
// path is given without a config folder.
void TestEditorSettings::besideTheBrowserSetting()
{
    // Portable: in the program folder; installed: in the settings folder,
    // both beside config.txt.
    const auto portable = vantrel::FileLocations::portable(QStringLiteral("/opt/vantrel"));
    QCOMPARE(portable.editorSettings, QStringLiteral("/opt/vantrel/vantrel.conf"));
    vantrel::StandardFolders folders;
    folders.appData = QStringLiteral("/home/u/.local/share/Vantrel");
    folders.config = QStringLiteral("/home/u/.config/Vantrel");
    folders.home = QStringLiteral("/home/u");
    // The existence check reports only the library under /usr/share, which makes locateFiles take
    // the installed layout.
    const auto installed =
        vantrel::locateFiles(QStringLiteral("/usr/bin"), folders, [](const QString& path) {
            return path == QLatin1String("/usr/share/vantrel/qvtmain.hlp");
        });
    QVERIFY(installed.installed);
    QCOMPARE(installed.editorSettings, QStringLiteral("/home/u/.config/Vantrel/vantrel.conf"));
    // With the config folder cleared there is nowhere to put the settings file, so its path comes
    // back empty.
    vantrel::StandardFolders none = folders;
    none.config.clear();
    QVERIFY(vantrel::locateFiles(QStringLiteral("/usr/bin"), none, [](const QString& path) {
                return path == QLatin1String("/usr/share/vantrel/qvtmain.hlp");
            }).editorSettings.isEmpty());
}

QTEST_MAIN(TestEditorSettings)
#include "tst_editorsettings.moc"
