/*
 * Runs the window driver against a private X server and checks, with xprop, that the window
 * manager sees the second window it reports as a dialog that is transient for the first. The test
 * skips when xprop is missing or the server gives no display, and names the packages to install.
 * The driver prints two window ids on one line and holds its dialog open until its standard input
 * ends, so xprop must be queried before that input is closed.
 */
#include "programfolder.h"
#include "xserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

/// What the window manager reads of Vantrel's windows, on a real X server.
class TestWindowHints : public QObject
{
    Q_OBJECT
private slots:
    void browserSettingsBelongsToTheMainWindow();
};

void TestWindowHints::browserSettingsBelongsToTheMainWindow()
{
    const QString xprop = QStandardPaths::findExecutable("xprop");
    if (xprop.isEmpty())
        QSKIP("xprop is not installed (Debian package x11-utils).");
    QTemporaryDir logs;
    XServer server(logs.path());
    if (server.display().isEmpty())
        QSKIP(qPrintable(server.failure() + " (Debian packages xvfb, openbox)."));

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", server.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    driver.setProcessEnvironment(environment);
    driver.start(VANTREL_WINDOW_DRIVER, {folder.path()});
    QVERIFY(driver.waitForStarted());
    // Waits up to 30 seconds for the line of ids, or for the driver to have ended, so a driver
    // that fails early does not stall the test; the size check below then catches the missing
    // line.
    QTRY_VERIFY_WITH_TIMEOUT(driver.canReadLine() || driver.state() == QProcess::NotRunning, 30000);
    // The driver prints two decimal ids, the main window's and then the dialog's, for example
    // "4194310 4194318".
    const QList<QByteArray> ids = driver.readLine().trimmed().split(' ');
    QCOMPARE(ids.size(), 2);

    QProcess query;
    query.start(xprop, {"-display", server.display(), "-id", ids[1], "WM_TRANSIENT_FOR",
                        "_NET_WM_WINDOW_TYPE"});
    QVERIFY(query.waitForFinished(30000));
    const QString hints = QString::fromLocal8Bit(query.readAllStandardOutput());
    // Closing the driver's input makes it close the dialog and end; this must come after xprop has
    // read the dialog.
    driver.closeWriteChannel();
    QVERIFY(driver.waitForFinished(30000));
    QCOMPARE(driver.exitCode(), 0);

    const QRegularExpressionMatch transient =
        QRegularExpression("WM_TRANSIENT_FOR\\(WINDOW\\): window id # (0x[0-9a-f]+)").match(hints);
    QVERIFY2(transient.hasMatch(), qPrintable(hints));
    // xprop prints the id in hex and the driver in decimal, so both become numbers: 0x400006
    // matches 4194310.
    QCOMPARE(transient.captured(1).toULongLong(nullptr, 16), ids[0].toULongLong());
    QVERIFY2(hints.contains("_NET_WM_WINDOW_TYPE_DIALOG"), qPrintable(hints));
}

QTEST_GUILESS_MAIN(TestWindowHints)
#include "tst_windowhints.moc"
