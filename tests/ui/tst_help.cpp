/*
 * Qt Test cases for the help viewer and for how the main form and the runtime services ask for
 * help. Each case writes fixture help files into a ProgramFolder. It shows a topic either on a
 * HelpViewer directly or through QtRuntimeServices::showHelp, which opens a top-level viewer. It
 * then drives the viewer by emitting anchorClicked or sending key clicks, and checks the current
 * topic, the window title and the plain text. The Form1 cases use FakeServices, which record help
 * requests and messages. The dialog case queues zero-delay timers before each call that blocks in
 * a modal dialog, so its checks run inside that dialog's event loop and then close every modal
 * widget so the call can return.
 */
#include "core/screen/placement.h"
#include "fakeservices.h"
#include "programfolder.h"
#include "ui/help/helpviewer.h"
#include "ui/platform/qtruntimeservices.h"
#include "ui/windows/form1.h"
#include "ui/windows/frameplacement.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <sys/stat.h>

using vantrel::Form1;
using vantrel::HelpViewer;

namespace {

// Two topics that link to each other. A [[number|text]] link shows only its text, so the tests
// search for "See the second topic." and "Back to the contents."
const QByteArray helpFixture = "# fixture\n"
                               "@topic 101 Contents\n"
                               "See [[2|the second topic]].\n"
                               "@topic 2 Second\n"
                               "Back to [[101|the contents]].\n";

// Returns the first visible top-level HelpViewer, or nullptr when none is shown. This lets a test
// find the viewer that showHelp opened and compare it across two requests.
HelpViewer* openViewer()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* viewer = qobject_cast<HelpViewer*>(top); viewer && viewer->isVisible())
            return viewer;
    }
    return nullptr;
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT
private slots:
    void viewerShowsTopicsAndFollowsLinks();
    void keysGoBack_data();
    void keysGoBack();
    void viewerExplainsWhatIsMissing_data();
    void viewerExplainsWhatIsMissing();
    void contentsCommandAndF1_data();
    void contentsCommandAndF1();
    void askingAgainReusesTheViewer();
    void viewerOpensBesideTheMainWindow_data();
    void viewerOpensBesideTheMainWindow();
    void helpTakesInputWhileADialogIsOpen_data();
    void helpTakesInputWhileADialogIsOpen();
};

// Links are followed by emitting the browser's anchorClicked with a "topic:<number>" URL, as
// clicking the rendered link would.
void TestHelp::viewerShowsTopicsAndFollowsLinks()
{
    ProgramFolder folder; // its path holds blanks
    folder.write("QVTJS.HLP", helpFixture);
    HelpViewer viewer;
    viewer.showTopic(folder.file("QVTJS.HLP"), 101);
    // The title joins a fixed prefix with the name on the topic's @topic line, here "Contents" for
    // topic 101.
    QCOMPARE(viewer.windowTitle(), QString("Vantrel Help - Contents"));
    QVERIFY(viewer.browser()->toPlainText().contains("See the second topic."));

    emit viewer.browser()->anchorClicked(QUrl("topic:2"));
    QCOMPARE(viewer.currentTopic(), 2);
    QVERIFY(viewer.browser()->toPlainText().contains("Back to the contents."));
}

void TestHelp::keysGoBack_data()
{
    // Each row gives a key, its modifiers, whether the browser is an editable field, and whether
    // the key should step back one topic.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("typing"); // the focus is in a field that takes typing
    QTest::addColumn<bool>("goesBack");
    QTest::newRow("Alt+Left") << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::AltModifier)
                              << false << true;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << false
                               << true;
    QTest::newRow("the keyboard's Back key")
        << int(Qt::Key_Back) << Qt::KeyboardModifiers() << false << true;
    QTest::newRow("Backspace in a field that takes typing deletes")
        << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << true << false;
    QTest::newRow("Alt+Left there still goes back")
        << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::AltModifier) << true << true;
    QTest::newRow("Left alone moves in the text")
        << int(Qt::Key_Left) << Qt::KeyboardModifiers() << false << false;
}

void TestHelp::keysGoBack()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, typing);
    QFETCH(bool, goesBack);
    ProgramFolder folder;
    folder.write("QVTJS.HLP", helpFixture);
    HelpViewer viewer;
    viewer.showTopic(folder.file("QVTJS.HLP"), 101);
    // The visits go 101, 2, 101, so two entries come before the current one. Going back once lands
    // on 2, twice on 101, and a third time finds nothing earlier and stays on 101.
    emit viewer.browser()->anchorClicked(QUrl("topic:2"));
    emit viewer.browser()->anchorClicked(QUrl("topic:101"));
    // With typing set, the browser is made editable. There, plain Backspace must edit the text
    // instead of navigating, while Alt+Left still goes back.
    viewer.browser()->setReadOnly(!typing);
    QTest::keyClick(viewer.browser(), Qt::Key(key), modifiers);
    // A key that does not go back must leave the viewer on 101, and the rest of the case is
    // skipped.
    QCOMPARE(viewer.currentTopic(), goesBack ? 2 : 101);
    if (!goesBack)
        return;
    QCOMPARE(viewer.windowTitle(), QString("Vantrel Help - Second"));
    QTest::keyClick(viewer.browser(), Qt::Key(key), modifiers);
    QCOMPARE(viewer.currentTopic(), 101);
    QVERIFY(viewer.browser()->toPlainText().contains("See the second topic."));
    // The first topic shown has nothing before it.
    QTest::keyClick(viewer.browser(), Qt::Key(key), modifiers);
    QCOMPARE(viewer.currentTopic(), 101);
}

void TestHelp::viewerExplainsWhatIsMissing_data()
{
    // Besides plain contents, the two marker values make the case create a directory or a named
    // pipe under the help file's name.
    QTest::addColumn<QByteArray>("help"); // empty: no file; "<folder>", "<fifo>": one of those
    QTest::addColumn<int>("topic");
    QTest::addColumn<QString>("link"); // followed after the topic shows, when given
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("no help file") << QByteArray() << 101 << QString()
                                  << QStringList{"File not found", "QVTJS.HLP"};
    QTest::newRow("no such topic")
        << helpFixture << 55 << QString() << QStringList{"Topic not found", "55"};
    QTest::newRow("malformed file") << QByteArray("@topic 1 A\n@topic x B\n") << 1 << QString()
                                    << QStringList{"Malformed line", "Line: 2"};
    // The link's number is beyond the range of an int, and the message must still quote all of its
    // digits.
    QTest::newRow("link to a number too large for a topic")
        << QByteArray("@topic 101 Contents\n[[99999999999|x]]\n") << 101 << "99999999999"
        << QStringList{"has no topic 99999999999."};
    // Every line ends with a lone carriage return, yet the topics must still split: following link
    // 2 shows topic "Second" with its text "Back.".
    QTest::newRow("lone CR line ends")
        << QByteArray("@topic 101 Contents\rSee [[2|two]].\r@topic 2 Second\rBack.\r") << 101 << "2"
        << QStringList{"Second", "Back."};
    QTest::newRow("help file is a folder")
        << QByteArray("<folder>") << 101 << QString()
        << QStringList{"Help not available", "QVTJS.HLP", "not a regular file"};
    QTest::newRow("help file is a pipe")
        << QByteArray("<fifo>") << 101 << QString()
        << QStringList{"Help not available", "QVTJS.HLP", "not a regular file"};
}

void TestHelp::viewerExplainsWhatIsMissing()
{
    QFETCH(QByteArray, help);
    QFETCH(int, topic);
    QFETCH(QString, link);
    QFETCH(QStringList, shown);

    ProgramFolder folder;
    const QString file = folder.file("QVTJS.HLP");
    // An empty value writes nothing, so the file does not exist and the viewer must report "File
    // not found" with the file's name.
    if (help == "<folder>")
        QVERIFY(QDir().mkdir(file));
    else if (help == "<fifo>")
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else if (!help.isEmpty())
        folder.write("QVTJS.HLP", help);
    HelpViewer viewer;
    viewer.showTopic(file, topic);
    if (!link.isEmpty())
        emit viewer.browser()->anchorClicked(QUrl("topic:" + link));
    const QString text = viewer.browser()->toPlainText();
    for (const QString& part : shown)
        QVERIFY2(text.contains(part), qPrintable(text));
}

void TestHelp::contentsCommandAndF1_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Help > Main Contents") << false;
    QTest::newRow("F1") << true;
}

// Whether the request comes from the Help > Main Contents action or from F1 in the editor, it must
// reach the services exactly once, for topic 101 of QVTJS.HLP in the program folder, with no
// message. The common dialog's Filter is set first, so any request that changed it would be
// caught.
void TestHelp::contentsCommandAndF1()
{
    QFETCH(bool, byKey);
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.commonDialog().Filter = "Pages | *.htm";

    if (byKey) {
        // F1 is sent only after the form has become the active window.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.editor(), Qt::Key_F1);
    } else {
        form.findChild<QAction*>("mnuIndex")->trigger();
    }
    QCOMPARE(services.helps.size(), 1);
    QCOMPARE(services.helps.first().file, folder.file("QVTJS.HLP"));
    QCOMPARE(services.helps.first().topic, 101);
    QCOMPARE(form.commonDialog().Filter, QString("Pages | *.htm"));
    QVERIFY(services.messages.isEmpty());
}

// Uses the real services. The viewer they open must not be modal, and a second request must bring
// back the same viewer, moved from topic 2 to the topic asked for, 101.
void TestHelp::askingAgainReusesTheViewer()
{
    ProgramFolder folder;
    folder.write("QVTJS.HLP", helpFixture);
    vantrel::QtRuntimeServices services;
    services.showHelp(folder.file("QVTJS.HLP"), 101);
    HelpViewer* viewer = openViewer();
    QVERIFY(viewer);
    QVERIFY(!viewer->isModal());
    emit viewer->browser()->anchorClicked(QUrl("topic:2"));
    QCOMPARE(viewer->currentTopic(), 2);

    services.showHelp(folder.file("QVTJS.HLP"), 101);
    QCOMPARE(openViewer(), viewer);
    QCOMPARE(viewer->currentTopic(), 101);
}

void TestHelp::viewerOpensBesideTheMainWindow_data()
{
    QTest::addColumn<QPoint>("mainWindowAt"); // from the screen's centre; none: centred
    QTest::newRow("main window centred") << QPoint();
    QTest::newRow("main window near the bottom right corner") << QPoint(300, 250);
    QTest::newRow("main window near the top left corner") << QPoint(-390, -280);
}

// The viewer's frame must equal what besideFrame computes from the form's frame, the viewer's
// frame size, the screen's available area and the global rectangles of the three picture buttons.
// It must also lie inside the screen and cover none of those buttons.
void TestHelp::viewerOpensBesideTheMainWindow()
{
    QFETCH(QPoint, mainWindowAt);
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    folder.write("QVTJS.HLP", helpFixture);
    FakeServices recorded;
    Form1 form(recorded, folder.path());
    QVERIFY(form.Form_Load());
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->availableGeometry();
    // A null offset leaves the form where Form_Load put it. The other rows push the form toward a
    // corner, so the viewer has to find room on another side.
    if (!mainWindowAt.isNull())
        form.move(screen.center() + mainWindowAt);

    vantrel::QtRuntimeServices services;
    services.showHelp(folder.file("QVTJS.HLP"), 101);
    HelpViewer* viewer = openViewer();
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    // The viewer's frame size is taken as 560 by 520 grown by the frame margins that
    // FramePlacement reports for the viewer.
    const QSize frameSize = QSize(560, 520).grownBy(vantrel::FramePlacement::frameMargins(viewer));
    QList<QRect> buttons;
    for (const char* name : {"Image3", "Image4", "Image5"}) {
        const QWidget* button = form.findChild<QWidget*>(name);
        buttons.append(QRect(button->mapToGlobal(QPoint()), button->size()));
    }
    QCOMPARE(viewer->frameGeometry(),
             vantrel::besideFrame(form.frameGeometry(), frameSize, screen, buttons));
    QVERIFY(screen.contains(viewer->frameGeometry()));
    for (const QRect& button : buttons)
        QVERIFY(!viewer->frameGeometry().intersects(button));

    // Asking again leaves the viewer where the user has put it.
    const QPoint moved = viewer->pos() + QPoint(-3, -4);
    viewer->move(moved);
    // The second request, here for topic 2, must leave the viewer at the spot it was moved to, 3
    // pixels left and 4 up.
    services.showHelp(folder.file("QVTJS.HLP"), 2);
    QCOMPARE(viewer->pos(), moved);
}

void TestHelp::helpTakesInputWhileADialogIsOpen_data()
{
    // The value is the name that check must record: the active modal widget's object name, or its
    // class name when the object name is empty. When a box stands above another dialog, the
    // parent's name is put first.
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Browser Settings") << "Form2";
    QTest::newRow("About box") << "frmAbout";
    QTest::newRow("reward dialog") << "Dialog";
    QTest::newRow("open-file dialog of Browser Settings") << "QFileDialog";
    QTest::newRow("warning box of Test without a browser") << "QMessageBox";
    QTest::newRow("warning box over Browser Settings") << "Form2 QMessageBox";
}

// Each row opens a modal dialog from the form. While the dialog runs, Ctrl+A sent to the help
// viewer must select its text, and a Y sent to the form must not reach the editor. All dialogs
// must be closed by the end.
void TestHelp::helpTakesInputWhileADialogIsOpen()
{
    QFETCH(QString, dialog);
    ProgramFolder folder;
    folder.write("qvtmain.hlp", ProgramFolder::numberedLibrary());
    folder.write("QVTJS.HLP", helpFixture);
    FakeServices services;
    Form1 form(services, folder.path());
    QVERIFY(form.Form_Load());
    form.setEditorText(QString());
    form.editor()->setFocus();
    HelpViewer viewer;
    viewer.showTopic(folder.file("QVTJS.HLP"), 101);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.browser()->setFocus();

    // Keys go through the window system's path, where a modal window blocks them.
    QTest::keyClick(form.windowHandle(), Qt::Key_X);
    QCOMPARE(form.editorText(), QString("x")); // the main window takes keys until then

    QString seen;
    bool helpTookKeys = false;
    // This starts true and seen starts empty, so the test fails if check never runs.
    bool mainTookKeys = true;
    const auto check = [&] {
        const auto nameOf = [](const QWidget* w) {
            return w->objectName().isEmpty() ? QString(w->metaObject()->className())
                                             : w->objectName();
        };
        QWidget* open = QApplication::activeModalWidget();
        seen = open ? nameOf(open) : QString();
        // A box stands above the dialog that asked for it.
        if (qobject_cast<QMessageBox*>(open) && open->parentWidget() != &form)
            seen = nameOf(open->parentWidget()) + QLatin1Char(' ') + seen;
        // Ctrl+A selects all in the browser, so a selection shows that the key reached the viewer.
        QTest::keyClick(viewer.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        helpTookKeys = viewer.browser()->textCursor().hasSelection();
        QTest::keyClick(form.windowHandle(), Qt::Key_Y);
        // The editor holds "x" at this point, so any other text means the Y got through.
        mainTookKeys = form.editorText() != "x";
        // Closes the active modal widget again and again until none is left, which ends each
        // nested dialog loop so the blocked calls return.
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    };
    if (dialog == "Form2") {
        // The timer is queued before the call that blocks in the dialog, so it fires inside that
        // dialog's event loop.
        QTimer::singleShot(0, &form, check);
        form.mnuBrowser_Click();
    } else if (dialog == "frmAbout") {
        QTimer::singleShot(0, &form, check);
        form.mnuAbout_Click();
    } else if (dialog == "Dialog") {
        // The outer timer runs inside the About box and clicks its Command1. The inner timer,
        // queued just before that click, runs inside the dialog the click opens, which check must
        // find as "Dialog".
        QTimer::singleShot(0, &form, [&] {
            QTimer::singleShot(0, &form, check);
            QApplication::activeModalWidget()->findChild<QPushButton*>("Command1")->click();
        });
        form.mnuAbout_Click();
    } else if (dialog.endsWith("QMessageBox")) {
        // The real box, as Test shows it without a browser (F5 while the help is open).
        const auto warn = [&] {
            QTimer::singleShot(0, &form, check);
            vantrel::QtRuntimeServices real;
            real.showMessage(&form, vantrel::RuntimeServices::MessageIcon::Warning,
                             "Browser Not Yet Selected...", "Couldn't open the default browser");
        };
        if (dialog == "QMessageBox") {
            warn();
        } else {
            // The box is shown from inside Browser Settings, so check must report it above Form2.
            QTimer::singleShot(0, &form, warn);
            form.mnuBrowser_Click();
        }
    } else {
        // The real file dialog, asked for by Browser Settings as its Select Browser does.
        QTimer::singleShot(0, &form, [&] {
            QTimer::singleShot(0, &form, check);
            vantrel::QtRuntimeServices real;
            // The file dialog is opened inside Browser Settings, and check runs within it.
            real.getOpenFileName(&form, "Programs (*)");
        });
        form.mnuBrowser_Click();
    }
    QCOMPARE(seen, dialog);
    QVERIFY(helpTookKeys);
    QVERIFY(!mainTookKeys);
    // Every dialog must be closed, so no modal widget is left once the calls return.
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
