// Text from outside (paths, a library's bytes) stays plain text: a path is
// one name to the browser and in a message box, and old bytes reach the page
// as UTF-8.

#include "core/library/library.h"
#include "fakeservices.h"
#include "programfolder.h"
#include "ui/platform/qtruntimeservices.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using vantrel::Form1;

class TestOutsideText : public QObject
{
    Q_OBJECT
private slots:
    void browserStartsOnlyWhenItCan_data();
    void browserStartsOnlyWhenItCan();
    void messageBoxesShowPlainText();
    void singleByteLibraryReachesThePageAsUtf8();
};

void TestOutsideText::browserStartsOnlyWhenItCan_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("browserName");
    QTest::addColumn<QByteArray>("script"); // empty: a folder
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("starts");

    const QByteArray recordsItsArgument =
        "#!/bin/sh\nprintf '%s' \"$1\" >\"$(dirname \"$0\")/arg\"\n";
    QTest::newRow("blanks in both paths") << "my programs/vantrel"
                                          << "web browser" << recordsItsArgument << true << true;
    QTest::newRow("shell characters are just names")
        << "a;touch hacked;$(touch hacked2)"
        << "b'`touch hacked3`" << recordsItsArgument << true << true;
    QTest::newRow("exits at once with an error")
        << "vantrel"
        << "browser" << QByteArray("#!/bin/sh\nexit 3\n") << true << true;
    QTest::newRow("not executable") << "vantrel"
                                    << "browser" << recordsItsArgument << false << false;
    QTest::newRow("a folder") << "vantrel"
                              << "browser" << QByteArray() << false << false;
}

void TestOutsideText::browserStartsOnlyWhenItCan()
{
    QFETCH(QString, folderName);
    QFETCH(QString, browserName);
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);
    QFETCH(bool, starts);

    ProgramFolder folder(folderName);
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    if (script.isEmpty())
        QDir(folder.path()).mkdir(browserName);
    else
        folder.write(browserName, script);
    if (executable)
        QFile::setPermissions(folder.file(browserName),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LaunchingServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.session().setDefaultBrowserLocationString(folder.file(browserName));

    form.Image3_Click();

    QCOMPARE(services.messages.isEmpty(), starts);
    if (starts && script.contains("arg")) {
        QTRY_VERIFY(QFile::exists(folder.file("arg")));
        QTRY_COMPARE(QString::fromUtf8(folder.read("arg")), folder.file("test.htm"));
    }
    // A shell would have run the touch commands in this process's folder.
    const QStringList left = QDir::current().entryList({"hacked*"});
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

void TestOutsideText::messageBoxesShowPlainText()
{
    // Markup stays text; a right-to-left override in the path stays inside it.
    ProgramFolder folder(QString::fromUtf8("<b>tag<i>\u202eevil"));
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    QVERIFY(QDir().mkdir(folder.file("test.htm")));
    vantrel::QtRuntimeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());

    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, &form, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            format = box->textFormat();
            box->accept();
        }
    });
    form.Image3_Click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(shown.contains(QChar(0x2068) + folder.file("test.htm") + QChar(0x2069) + ": "),
             qPrintable(shown));
}

void TestOutsideText::singleByteLibraryReachesThePageAsUtf8()
{
    ProgramFolder folder;
    const QByteArray start = vantrel::libraryStartMarker.toByteArray();
    const QByteArray end = vantrel::libraryEndMarker.toByteArray();
    folder.write("qvtmain.hlp", "H\r\nT\r\n1\r\n" + start + "\r\ncaf\xe9 \x80 5\r\n" + end +
                                    "\r\nT\r\n2\r\n" + start + "\r\ncaf\xc3\xa9\r\n" + end +
                                    "\r\n");
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.session().setDefaultBrowserLocationString(folder.file("qvtmain.hlp"));
    form.mnuPopupScripts_Click(); // slot 1
    QCOMPARE(form.editorText(), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac 5\r\n"));
    form.Image3_Click();
    QVERIFY(folder.read("test.htm").startsWith("caf\xc3\xa9 \xe2\x82\xac 5\r\n<br>"));
    form.mnuIconScripts_Click(); // slot 2, in UTF-8 already
    QCOMPARE(form.editorText(), QString::fromUtf8("caf\xc3\xa9\r\n"));
}

QTEST_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
