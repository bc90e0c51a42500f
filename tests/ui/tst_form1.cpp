/*
 * Drives the main window Form1 through startup loading, fixed layout, context help, picture
 * buttons and paste or drop into the editor, all offscreen. Each test builds a temporary program
 * folder and a FakeServices object that records message boxes, what's-this requests and help calls
 * instead of showing them. Most tests write the library file, construct Form1 on that folder and
 * call Form_Load before checking the session, editor text or help path. Data-driven tests pair a
 * _data slot, which fills QTest columns, with the test slot of the same name. A test usually also
 * requires that no message was recorded.
 */
#include "core/screen/placement.h"
#include "fakeservices.h"
#include "programfolder.h"
#include "startedform.h"
#include "ui/pictures/picturebox.h"
#include "ui/windows/form1.h"
#include "ui/windows/frameplacement.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QWhatsThis>

#include <sys/stat.h>

using vantrel::Form1;

// QTest runs each private slot as a test; a slot ending in _data only supplies rows to the slot of
// the same name.
class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void startsWithTheWelcomeText();
    void droppedOrSelectionTextPastedAsPaste_data();
    void droppedOrSelectionTextPastedAsPaste();
    void startupReadsTheBrowserSetting_data();
    void startupReadsTheBrowserSetting();
    void startupFailureIsReported_data();
    void startupFailureIsReported();
    void controlsSitWhereTheyBelong_data();
    void controlsSitWhereTheyBelong();
    void windowIsFixedWithItsClientArea();
    void helpTopicGoesToTheTopmostControl_data();
    void helpTopicGoesToTheTopmostControl();
    void pictureButtons();
};

// Checks the shape of the welcome text as well as its equality, so a change to welcomeText() that
// alters its length or line breaks is still caught.
void TestForm1::startsWithTheWelcomeText()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    FakeServices services;
    Form1 form(services, folder.path());

    QVERIFY(form.Form_Load());
    QVERIFY(form.isVisible());
    const QString text = form.editorText();
    // 245 characters with four CRLF pairs and no trailing newline means five lines, the last with
    // no line end.
    QCOMPARE(text.size(), 245);
    QCOMPARE(text.count("\r\n"), 4);
    QVERIFY(!text.endsWith('\n'));
    QCOMPARE(text, Form1::welcomeText());
    // The session's help file is QVTJS.HLP in the program folder, although only qvtmain.hlp was
    // written there.
    QCOMPARE(form.session().helpFile(), folder.file("QVTJS.HLP"));
    QCOMPARE(form.session().defaultConfigFileLocation(), folder.file("config.txt"));
    QCOMPARE(form.session().scriptSlots().text(7), QString("slot 7\r\n"));
    QVERIFY(services.messages.isEmpty());
    // Loading only records where config.txt would be; an absent file must not be created.
    QVERIFY(!QFile::exists(folder.file("config.txt")));
    // Focus is accepted either as real focus or as the editor being the form's focus proxy, since
    // an unexposed window may not hold focus yet.
    QVERIFY(form.editor()->hasFocus() || form.focusProxy() == form.editor());
}

// Each row gives whether config.txt exists, its raw bytes, and the browser path the session should
// read from it.
void TestForm1::startupReadsTheBrowserSetting_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("browser");

    QTest::newRow("no file") << false << QByteArray() << QString();
    QTest::newRow("empty file") << true << QByteArray() << QString();
    // A quoted first line keeps commas and spaces inside the path, and the blank line after it is
    // ignored.
    QTest::newRow("written by Vantrel")
        << true << QByteArray("\"/opt/A,B/my browser\"\r\n\r\n") << QString("/opt/A,B/my browser");
    // Unquoted, the leading spaces are dropped and the path stops at the first comma: "
    // /usr/bin/b, more" gives "/usr/bin/b".
    QTest::newRow("hand-written") << true << QByteArray("  /usr/bin/b, more\r\n")
                                  << QString("/usr/bin/b");
    // A leading UTF-8 byte-order mark must be skipped before the opening quote is recognised.
    QTest::newRow("byte-order mark first")
        << true << QByteArray("\xef\xbb\xbf\"/usr/bin/b\"\r\n") << QString("/usr/bin/b");
    // The path byte is not valid UTF-8, so it is read as Windows-1252 and compared as the same
    // text in a QString.
    QTest::newRow("Windows-1252 path") << true << QByteArray("\"/home/j\xf6rg/b\"\r\n")
                                       << QString::fromUtf8("/home/j\xc3\xb6rg/b");
}

void TestForm1::startupReadsTheBrowserSetting()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, config);
    QFETCH(QString, browser);

    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    if (present)
        folder.write("config.txt", config);
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    QCOMPARE(form.session().defaultBrowserLocationString(), browser);
    // Whatever the config file holds, including none, the load must leave no override cursor
    // behind.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(services.messages.isEmpty());
    QCOMPARE(form.editorText(), Form1::welcomeText());
}

void TestForm1::startupFailureIsReported_data()
{
    QTest::addColumn<QByteArray>("library"); // "<missing>", "<folder>", "<fifo>", "<zero>": no file
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("line");

    // Rows are built from the real start and end markers, so they keep matching the parser if the
    // markers change.
    const QByteArray start = vantrel::libraryStartMarker.toByteArray();
    QTest::newRow("missing") << QByteArray("<missing>") << QString("File not found") << 0;
    QTest::newRow("a folder") << QByteArray("<folder>") << QString("File could not be opened") << 0;
    QTest::newRow("a FIFO") << QByteArray("<fifo>") << QString("File could not be opened") << 0;
    QTest::newRow("a link to /dev/zero")
        << QByteArray("<zero>") << QString("File could not be opened") << 0;
    QTest::newRow("bad slot number")
        << "H\r\nT\r\nabc\r\n" + start + "\r\n" + vantrel::libraryEndMarker.toByteArray() + "\r\n"
        << QString("Type mismatch") << 3;
    QTest::newRow("ends inside a body") << "H\r\nT\r\n1\r\n" + start + "\r\nx\r\n"
                                        << QString("Input past end of file") << 5;
}

void TestForm1::startupFailureIsReported()
{
    QFETCH(QByteArray, library);
    QFETCH(QString, description);
    QFETCH(int, line);

    ProgramFolder folder;
    // Each marker leaves qvtmain.hlp absent or makes it a folder, a FIFO or a link to an endless
    // device, none of which reads as a normal file.
    if (library == "<folder>")
        QDir(folder.path()).mkdir("qvtmain.hlp");
    else if (library == "<fifo>")
        QCOMPARE(mkfifo(QFile::encodeName(folder.file("qvtmain.hlp")).constData(), 0600), 0);
    else if (library == "<zero>")
        QVERIFY(QFile::link("/dev/zero", folder.file("qvtmain.hlp")));
    else if (library != "<missing>")
        folder.write("qvtmain.hlp", library);
    FakeServices services;
    Form1 form(services, folder.path());

    // A failed load returns false and must report exactly one critical message.
    QVERIFY(!form.Form_Load());
    QCOMPARE(services.messages.size(), 1);
    const FakeServices::Message& report = services.messages.first();
    QCOMPARE(report.icon, vantrel::RuntimeServices::MessageIcon::Critical);
    // The form is already visible when the error is reported, so the message box has a shown
    // parent.
    QVERIFY(report.parentVisible);
    QVERIFY2(report.text.startsWith(description), qPrintable(report.text));
    QVERIFY(report.text.contains(folder.file("qvtmain.hlp")));
    // "Line: N" must appear only when the row gives a positive line; open and find failures name
    // no line.
    QCOMPARE(report.text.contains(QString("Line: %1").arg(line)), line > 0);
    // A failed load leaves the editor empty instead of showing the welcome text.
    QCOMPARE(form.editorText(), QString());
}

// Each row gives a child's object name, its geometry in client-area coordinates and its tooltip.
void TestForm1::controlsSitWhereTheyBelong_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("Text1") << "Text1" << QRect(16, 24, 377, 225)
                           << "This is where the JavaScript text will appear when you select an "
                              "item from the library.";
    QTest::newRow("Image3") << "Image3" << QRect(408, 24, 120, 30)
                            << "This tests whatever you have in the JavaScript box to your left, "
                               "in your default browser.";
    QTest::newRow("Image4") << "Image4" << QRect(408, 64, 120, 30) << "This exits this program";
    QTest::newRow("Image5") << "Image5" << QRect(22, 264, 120, 30)
                            << "This clears the text in the box above.";
    QTest::newRow("Image1") << "Image1" << QRect(16, 296, 529, 49)
                            << "Our Company -- Check us out at http://www.vantrel.example";
    // Image2 spans from the origin down to y 304, so it overlaps Image1 (from y 296) and lies
    // under the other controls; the help-topic rows depend on this stacking.
    QTest::newRow("Image2") << "Image2" << QRect(0, 0, 529, 305)
                            << "Click on the \"?\" in the upper right hand corner, then anywhere "
                               "here to get extra help";
}

// No Form_Load and no folder: layout and tooltips must come from the constructor alone.
void TestForm1::controlsSitWhereTheyBelong()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, toolTip);

    FakeServices services;
    Form1 form(services, QString());
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->toolTip(), toolTip);
    // Only the editor Text1 can take focus; every picture control is NoFocus.
    QCOMPARE(control->focusPolicy() == Qt::NoFocus, name != "Text1");
}

void TestForm1::windowIsFixedWithItsClientArea()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());

    QCOMPARE(form.windowTitle(), QString("Vantrel! (www.vantrel.example)"));
    // The client area is 549x348, one and two pixels smaller than the 550x350 background picture
    // checked below.
    QCOMPARE(form.centralWidget()->size(), QSize(549, 348));
    QCOMPARE(form.centralWidget()->y(), form.menuBar()->height());
    // Equal minimum and maximum sizes make the window fixed-size.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowContextHelpButtonHint);
    QVERIFY(!form.windowIcon().isNull());

    auto* text1 = form.findChild<QPlainTextEdit*>("Text1");
    QCOMPARE(text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text1->lineWrapMode(), QPlainTextEdit::NoWrap);
    for (const char* button : {"Image3", "Image4", "Image5"}) {
        auto* box = form.findChild<vantrel::PictureBox*>(button);
        // Each picture button is sized exactly to its own picture.
        QCOMPARE(box->size(), box->picture().size());
    }
    QCOMPARE(qobject_cast<vantrel::PictureBox*>(form.centralWidget())->picture().size(),
             QSize(550, 350));

    // Centred by the whole frame; offscreen the frame has no margins.
    const QRect screen = form.screen()->availableGeometry();
    QCOMPARE(
        form.geometry(),
        vantrel::centredByFrame(form.size(), vantrel::FramePlacement::frameMargins(&form), screen));
    // A tolerance of one pixel allows for halving an odd leftover width or height.
    QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);

    // Once placed, the window stays where the user moves it.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Moving by (5, 7) from the screen's corner and processing pending events would expose any
    // placement that runs again and moves the window back.
    const QPoint moved = screen.topLeft() + QPoint(5, 7);
    form.move(moved);
    QCoreApplication::processEvents();
    QCOMPARE(form.pos(), moved);
}

// Each row gives a point in client coordinates and the help topic expected there; 0 means no
// request at all.
void TestForm1::helpTopicGoesToTheTopmostControl_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("topic");

    QTest::newRow("editor") << QPoint(100, 100) << 6;
    QTest::newRow("Test button") << QPoint(420, 30) << 3;
    QTest::newRow("Exit button") << QPoint(420, 70) << 4;
    QTest::newRow("Clear Text button") << QPoint(30, 270) << 5;
    QTest::newRow("bare upper area") << QPoint(5, 5) << 2;
    // At (100, 300) both Image1 and Image2 cover the point, and Image1's topic 1 must win because
    // it lies on top.
    QTest::newRow("banner wins in the overlap strip") << QPoint(100, 300) << 1;
    QTest::newRow("banner") << QPoint(100, 330) << 1;
    // (540, 10) is right of Image2's last column (528) and of every other control, so the click
    // lands on the bare client area.
    QTest::newRow("bare corner outside every control") << QPoint(540, 10) << 0;
}

void TestForm1::helpTopicGoesToTheTopmostControl()
{
    QFETCH(QPoint, point);
    QFETCH(int, topic);
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());

    QWidget* client = form.centralWidget();
    // childAt finds the topmost child under the point; with none, the click goes to the client
    // widget itself.
    QWidget* target = client->childAt(point);
    if (!target)
        target = client;
    QWhatsThis::enterWhatsThisMode();
    // The point is mapped into the target's own coordinates, as a real click would deliver it.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(client, point));
    QWhatsThis::leaveWhatsThisMode();

    if (topic == 0) {
        QVERIFY(services.whatsThis.isEmpty());
        return;
    }
    QCOMPARE(services.whatsThis.size(), 1);
    QCOMPARE(services.whatsThis.first().topic, topic);
    QCOMPARE(services.whatsThis.first().file, folder.file("QVTJS.HLP"));

    // A link in the pop-up leads into the help viewer.
    QWhatsThisClickedEvent linkClicked("topic:101");
    QApplication::sendEvent(target, &linkClicked);
    QCOMPARE(services.helps.size(), 1);
    QCOMPARE(services.helps.first().topic, 101);
}

void TestForm1::pictureButtons()
{
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    auto* clear = form.findChild<QWidget*>("Image5");

    // A right click must not clear the editor; only the left button acts.
    QTest::mouseClick(clear, Qt::RightButton);
    QCOMPARE(form.editorText(), Form1::welcomeText());
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(form.editorText(), QString());
    // Clearing an already empty editor keeps it empty and raises no message.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(form.editorText(), QString());
    QVERIFY(services.messages.isEmpty());

    // The exit picture hides the form straight away, without any confirmation message.
    QTest::mouseClick(form.findChild<QWidget*>("Image4"), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QVERIFY(services.messages.isEmpty());
}

void TestForm1::droppedOrSelectionTextPastedAsPaste_data()
{
    QTest::addColumn<QStringList>("formats"); // in the order the source offers them
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("pasted");

    // Bare CR, bare LF and CRLF each come out as CRLF.
    QTest::newRow("plain text, lines as Paste ends them")
        << QStringList{"text/plain"} << "a\rb\nc\r\n"
        << "a\r\nb\r\nc\r\n";
    // Another editor offers markdown first; the snippet's text is its plain text.
    QTest::newRow("markdown first")
        << QStringList{"text/markdown", "text/plain"} << "**bold** and `code`\n"
        << "**bold** and `code`\r\n";
    // With HTML offered first, the plain text is used as it stands, with no line end added.
    QTest::newRow("HTML first") << QStringList{"text/html", "text/plain"} << "<b>x</b> y"
                                << "<b>x</b> y";
    // With no text/plain format offered, nothing is inserted.
    QTest::newRow("no text") << QStringList{"text/html"} << QString() << QString();
}

void TestForm1::droppedOrSelectionTextPastedAsPaste()
{
    QFETCH(QStringList, formats);
    QFETCH(QString, plain);
    QFETCH(QString, pasted);
    StartedForm started;
    QVERIFY(started.loaded);
    QPlainTextEdit* editor = started.form.editor();
    // The cursor sits between "[" and "]", so the result shows exactly where and what was
    // inserted.
    started.form.setEditorText(QStringLiteral("[]"));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(1);
    editor->setTextCursor(cursor);
    // A fresh QMimeData is built for each use because the clipboard takes ownership of what it is
    // given. The HTML format wraps the text in <i>, so a paste that used HTML would show different
    // text.
    const auto source = [&] {
        auto* mime = new QMimeData;
        for (const QString& format : formats)
            mime->setData(format, format == QLatin1String("text/html")
                                      ? QByteArray("<i>") + plain.toUtf8() + "</i>"
                                      : plain.toUtf8());
        return mime;
    };
    // As the middle button pastes the X11 selection, where there is one.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->setMimeData(source(), QClipboard::Selection);
        const QPoint at = editor->cursorRect().center();
        QTest::mouseClick(editor->viewport(), Qt::MiddleButton, {}, at);
        QCOMPARE(started.form.editorText(), QStringLiteral("[") + pasted + QStringLiteral("]"));
        // Editor text and cursor are reset so the drop starts from the same "[]" state.
        started.form.setEditorText(QStringLiteral("[]"));
        editor->setTextCursor(cursor);
    }
    // As text dropped on the editor: the same way in.
    const std::unique_ptr<QMimeData> dropped(source());
    const QPoint at = editor->cursorRect(cursor).center();
    // The drag-enter event is sent before the drop, as in a real drag.
    QDragEnterEvent enter(at, Qt::CopyAction, dropped.get(), Qt::LeftButton, {});
    QApplication::sendEvent(editor->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, dropped.get(), Qt::LeftButton, {});
    QApplication::sendEvent(editor->viewport(), &drop);
    QCOMPARE(started.form.editorText(), QStringLiteral("[") + pasted + QStringLiteral("]"));
    QVERIFY(started.services.messages.isEmpty());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
