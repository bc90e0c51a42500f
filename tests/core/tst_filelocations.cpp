/*
 * Tests how locateFiles chooses the portable or the installed layout and the paths that follow
 * from that choice, and that writeUserFile creates missing folders only in the installed layout.
 * The locate rows pass a set of paths as the file-existence check, so no real files are consulted.
 * The folder test works inside a temporary directory.
 */
#include "core/files/filelocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using vantrel::FileLocations;
using vantrel::StandardFolders;

class TestFileLocations : public QObject
{
    Q_OBJECT
private slots:
    void locate_data();
    void locate();
    void userFileFolderIsMadeOnlyWhenInstalled();
};

// Rows list the files that exist and the layout expected. The expected list holds the library,
// help, config.txt and test page paths in that order.
void TestFileLocations::locate_data()
{
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QStringList>("files"); // plain files that exist
    QTest::addColumn<QString>("documents");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("expected"); // library, help, config.txt, test.htm
    QTest::addColumn<QString>("oldSetting");   // config.txt where it was kept before

    // These are the user's data and config folders, the Documents folder, and the shared folder of
    // a program under /opt/v.
    const QString data = "/home/ann/.local/share/Vantrel";
    const QString config = "/home/ann/.config/Vantrel";
    const QString docs = "/home/ann/Documents";
    const QString shared = "/opt/v/share/vantrel";

    // A library beside the executable makes the layout portable, and every path then stays in that
    // folder.
    QTest::newRow("portable: library beside the program")
        << "/opt/v/bin" << QStringList{"/opt/v/bin/qvtmain.hlp"} << docs << false
        << QStringList{"/opt/v/bin/qvtmain.hlp", "/opt/v/bin/QVTJS.HLP", "/opt/v/bin/config.txt",
                       "/opt/v/bin/test.htm"}
        << QString();
    // The executable folder is checked first, so its library decides even when shipped and user
    // copies also exist.
    QTest::newRow("portable wins over a shipped and a user library")
        << "/opt/v/bin"
        << QStringList{"/opt/v/bin/qvtmain.hlp", shared + "/qvtmain.hlp", data + "/qvtmain.hlp"}
        << docs << false
        << QStringList{"/opt/v/bin/qvtmain.hlp", "/opt/v/bin/QVTJS.HLP", "/opt/v/bin/config.txt",
                       "/opt/v/bin/test.htm"}
        << QString();
    // With no library found the layout stays portable, so every reported path is beside the
    // program.
    QTest::newRow("no library anywhere: portable, so the report names the program folder")
        << "/opt/v/bin" << QStringList{} << docs << false
        << QStringList{"/opt/v/bin/qvtmain.hlp", "/opt/v/bin/QVTJS.HLP", "/opt/v/bin/config.txt",
                       "/opt/v/bin/test.htm"}
        << QString();
    // A library in share beside the bin folder makes the layout installed. Help stays with the
    // shipped library, config.txt moves to the config folder, and the test page goes to a program
    // folder inside Documents.
    QTest::newRow("installed: shipped library, test page in Documents")
        << "/opt/v/bin" << QStringList{shared + "/qvtmain.hlp"} << docs << true
        << QStringList{shared + "/qvtmain.hlp", shared + "/QVTJS.HLP", config + "/config.txt",
                       docs + "/Vantrel/test.htm"}
        << QString();
    // A library in the user's data folder replaces the shipped one, while help still comes from
    // the shipped folder.
    QTest::newRow("installed: the user's own library is read instead")
        << "/opt/v/bin" << QStringList{shared + "/qvtmain.hlp", data + "/qvtmain.hlp"} << docs
        << true
        << QStringList{data + "/qvtmain.hlp", shared + "/QVTJS.HLP", config + "/config.txt",
                       docs + "/Vantrel/test.htm"}
        << QString();
    // Without a Documents folder, the test page goes under the home folder.
    QTest::newRow("installed without a Documents folder: test page in ~/Vantrel")
        << "/opt/v/bin" << QStringList{shared + "/qvtmain.hlp"} << QString() << true
        << QStringList{shared + "/qvtmain.hlp", shared + "/QVTJS.HLP", config + "/config.txt",
                       "/home/ann/Vantrel/test.htm"}
        << QString();
    // A program under /usr finds its shared files in /usr/share, and a blank in the folder name
    // changes nothing.
    QTest::newRow("installed under /usr, path with blanks")
        << "/usr/my bin" << QStringList{"/usr/share/vantrel/qvtmain.hlp"} << docs << true
        << QStringList{"/usr/share/vantrel/qvtmain.hlp", "/usr/share/vantrel/QVTJS.HLP",
                       config + "/config.txt", docs + "/Vantrel/test.htm"}
        << QString();
    // An older config.txt in the data folder is reported through oldBrowserSetting while the
    // config folder has none, and browserSetting still names the config folder.
    QTest::newRow("installed: config.txt read from where it was kept before")
        << "/opt/v/bin" << QStringList{shared + "/qvtmain.hlp", data + "/config.txt"} << docs
        << true
        << QStringList{shared + "/qvtmain.hlp", shared + "/QVTJS.HLP", config + "/config.txt",
                       docs + "/Vantrel/test.htm"}
        << data + "/config.txt";
    // Once the config folder has its own config.txt, the old path comes back empty.
    QTest::newRow("installed: the old config.txt is left once the new one exists")
        << "/opt/v/bin"
        << QStringList{shared + "/qvtmain.hlp", data + "/config.txt", config + "/config.txt"}
        << docs << true
        << QStringList{shared + "/qvtmain.hlp", shared + "/QVTJS.HLP", config + "/config.txt",
                       docs + "/Vantrel/test.htm"}
        << QString();
    // The data folder is ignored in the portable layout.
    QTest::newRow("portable: the data folder's config.txt is not read")
        << "/opt/v/bin" << QStringList{"/opt/v/bin/qvtmain.hlp", data + "/config.txt"} << docs
        << false
        << QStringList{"/opt/v/bin/qvtmain.hlp", "/opt/v/bin/QVTJS.HLP", "/opt/v/bin/config.txt",
                       "/opt/v/bin/test.htm"}
        << QString();
}

void TestFileLocations::locate()
{
    QFETCH(QString, executableFolder);
    QFETCH(QStringList, files);
    QFETCH(QString, documents);
    QFETCH(bool, installed);
    QFETCH(QStringList, expected);
    QFETCH(QString, oldSetting);

    // The set gives the existence check fast lookups of this row's files.
    const QSet<QString> present(files.cbegin(), files.cend());
    // These positional fields must follow the declaration order of StandardFolders. The documents
    // value comes from the row, so the missing-Documents case can be tried.
    const StandardFolders folders{"/home/ann/.local/share/Vantrel",
                                  "/home/ann/.config/Vantrel",
                                  documents,
                                  "/home/ann",
                                  QString(),
                                  "/home/ann/.local/share/Trash"};
    const FileLocations got = vantrel::locateFiles(
        executableFolder, folders, [&](const QString& path) { return present.contains(path); });
    QCOMPARE(got.installed, installed);
    QCOMPARE((QStringList{got.library, got.help, got.browserSetting, got.testPage}), expected);
    QCOMPARE(got.oldBrowserSetting, oldSetting);
    // Shipped, never the user's: beside the help file in both layouts.
    QCOMPARE(got.scriptChecker, QFileInfo(got.help).path() + QStringLiteral("/scriptcheck.cjs"));
    QCOMPARE(got.collection, QFileInfo(got.help).path() + QStringLiteral("/collection"));
    // User snippets go in the data folder when installed and beside the executable when portable.
    QCOMPARE(got.snippets, installed ? QStringLiteral("/home/ann/.local/share/Vantrel/snippets")
                                     : executableFolder + QStringLiteral("/snippets"));
}

// A portable layout must not create folders, an installed one creates them, and a failure names
// the folder that could not be made.
void TestFileLocations::userFileFolderIsMadeOnlyWhenInstalled()
{
    QTemporaryDir dir;
    const QString page = dir.filePath("Documents/Vantrel/test.htm");

    FileLocations portable = FileLocations::portable(dir.filePath("Documents/Vantrel"));
    // A non-empty return is the failure reason. The portable write fails and leaves no Documents
    // folder behind.
    QVERIFY(!vantrel::writeUserFile(portable, page, "x").isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("Documents")));

    FileLocations installed = portable;
    installed.installed = true;
    // An empty string means success: the missing Documents and program folders are created and the
    // bytes are written.
    QCOMPARE(vantrel::writeUserFile(installed, page, "page"), QString());
    QFile written(page);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("page"));

    // A folder that cannot be made is named in the reason.
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file named file stands where a folder is needed, so creating file/Vantrel must fail.
    const QString failure =
        vantrel::writeUserFile(installed, dir.filePath("file/Vantrel/config.txt"), "x");
    QVERIFY2(failure.contains(dir.filePath("file/Vantrel")), qPrintable(failure));
}

// QTEST_GUILESS_MAIN creates a core application without a GUI.
QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_filelocations.moc"
