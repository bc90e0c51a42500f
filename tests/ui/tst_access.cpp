/*
 * Checks the main window and its dialogs through Qt's accessibility layer and the keyboard. F5 in
 * the editor runs Test. Each picture button offers a press action that runs only its own command.
 * The hotspots, the editor and the background report their role, name and description. Every
 * window and control in five windows has a name a screen reader can speak. Dialogs built under a
 * small, usual or large application font keep a readable size, and their wrapped labels still fit.
 * Each test builds its own StartedForm, whose fake services record browser starts and messages, so
 * results are read from those lists rather than from real processes or boxes.
 */
#include "startedform.h"
#include "ui/help/helpviewer.h"
#include "ui/windows/dialog.h"
#include "ui/windows/form2.h"
#include "ui/windows/frmabout.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using vantrel::Form1;

namespace {

QAccessibleInterface* accessible(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

/// Names of the controls in a window's accessibility tree that a screen reader
/// would read out with no name. Qt's own parts (scroll bars, viewports) are left out.
QStringList unnamedControls(QAccessibleInterface* node)
{
    // Walks the tree depth first. A child is judged only if it has an objectName that does not
    // start with qt_ and is not a separator. Its children are searched either way, so a named
    // button inside an unnamed container is still found.
    QStringList unnamed;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child)
            continue;
        const QObject* object = child->object();
        const bool own = object && !object->objectName().isEmpty() &&
                         !object->objectName().startsWith(QLatin1String("qt_")) &&
                         child->role() != QAccessible::Separator;
        if (own && child->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(object->objectName());
        unnamed += unnamedControls(child);
    }
    return unnamed;
}

/// Points the form at a browser that exists, so that Test starts it.
void setExistingBrowser(StartedForm& s)
{
    // The test binary's own path is an existing executable file. It passes the form's checks on
    // the browser, so a start is recorded in the fake services instead of a warning.
    s.form.session().setDefaultBrowserLocationString(QCoreApplication::applicationFilePath());
}

} // namespace

class TestAccess : public QObject
{
    Q_OBJECT
private slots:
    void f5RunsTestFromTheEditor();
    void pictureButtonsArePressableButtons_data();
    void pictureButtonsArePressableButtons();
    void hotspotsAndEditorSayWhatTheyAre_data();
    void hotspotsAndEditorSayWhatTheyAre();
    void everyControlHasAName();
    void dialogsFollowTheDesktopFont_data();
    void dialogsFollowTheDesktopFont();
};

void TestAccess::f5RunsTestFromTheEditor()
{
    StartedForm s;
    QVERIFY(s.loaded);
    setExistingBrowser(s);
    QVERIFY(QTest::qWaitForWindowActive(&s.form));
    // Focus must start in the editor so that the F5 below reaches it without a click.
    QVERIFY(s.form.editor()->hasFocus());
    s.form.setEditorText("alert(1);");

    QTest::keyClick(s.form.editor(), Qt::Key_F5);
    QCOMPARE(s.services.starts.size(), 1);
    // The browser gets the written test.htm as its only argument.
    QCOMPARE(s.services.starts.first().arguments, QStringList{s.folder.file("test.htm")});
    QFile page(s.folder.file("test.htm"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().startsWith("alert(1);"));
    // The key ran the command and typed nothing.
    QCOMPARE(s.form.editorText(), QString("alert(1);"));

    // A second F5 starts a second browser and raises no message, so the shortcut keeps working
    // after its first use.
    QTest::keyClick(s.form.editor(), Qt::Key_F5);
    QCOMPARE(s.services.starts.size(), 2);
    QVERIFY(s.services.messages.isEmpty());
}

void TestAccess::pictureButtonsArePressableButtons_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    QTest::newRow("Test") << "Image3"
                          << "Test";
    QTest::newRow("Exit") << "Image4"
                          << "Exit";
    QTest::newRow("Clear Text") << "Image5"
                                << "Clear Text";
}

void TestAccess::pictureButtonsArePressableButtons()
{
    QFETCH(QString, control);
    QFETCH(QString, name);

    StartedForm s;
    QVERIFY(s.loaded);
    setExistingBrowser(s);
    auto* button = s.form.findChild<QWidget*>(control);
    QVERIFY(button);
    // The buttons take no keyboard focus, so the accessible press action is how a screen-reader
    // user reaches them; their accessible state must agree and report them as not focusable.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);

    QAccessibleInterface* face = accessible(button);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Button);
    QCOMPARE(face->text(QAccessible::Name), name);
    QVERIFY(!face->text(QAccessible::Description).isEmpty());
    QVERIFY(!face->state().focusable);
    QAccessibleActionInterface* actions = face->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // Pressing runs the button's own command and no other.
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Only Image3 starts a browser, only Image4 hides the form and only Image5 empties the editor,
    // so each row also shows that the other two commands did not run.
    QCOMPARE(s.services.starts.size(), control == "Image3" ? 1 : 0);
    QCOMPARE(s.form.isVisible(), control != "Image4");
    QCOMPARE(s.form.editorText().isEmpty(), control == "Image5");
    QVERIFY(s.services.messages.isEmpty());
    // Running the command must not change the focus policy either.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void TestAccess::hotspotsAndEditorSayWhatTheyAre_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");

    QTest::newRow("banner") << "Image1" << QAccessible::Graphic << "Publisher banner";
    QTest::newRow("help hotspot") << "Image2" << QAccessible::Graphic << "Help area";
    QTest::newRow("editor") << "Text1" << QAccessible::EditableText << "JavaScript editor";
    // The background row needs no description, which the condition in the test skips.
    QTest::newRow("background") << "centralwidget" << QAccessible::Client << "Vantrel main window";
}

void TestAccess::hotspotsAndEditorSayWhatTheyAre()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);

    StartedForm s;
    QVERIFY(s.loaded);
    QAccessibleInterface* face = accessible(s.form.findChild<QWidget*>(control));
    QVERIFY(face);
    QCOMPARE(face->role(), role);
    QCOMPARE(face->text(QAccessible::Name), name);
    if (control != "centralwidget")
        QVERIFY(!face->text(QAccessible::Description).isEmpty());
    // Nothing but a picture button can be pressed.
    const QAccessibleActionInterface* actions = face->actionInterface();
    // A control with no action interface at all passes, as does one whose actions lack press.
    QVERIFY(!actions ||
            !actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

void TestAccess::everyControlHasAName()
{
    StartedForm s;
    QVERIFY(s.loaded);
    // The three dialogs are built on the main form's session, services and common dialog, with the
    // main form or the about box as parent.
    vantrel::Form2 form2(s.form.session(), s.form.services(), s.form.commonDialog(), &s.form);
    vantrel::frmAbout about(&s.form);
    vantrel::Dialog reward(&about);
    vantrel::HelpViewer viewer;
    // The viewer is given a topic from the data folder so its tree holds real content to check.
    viewer.showTopic(QString(VANTREL_DATA) + "/QVTJS.HLP", 101);

    for (QWidget* window :
         std::initializer_list<QWidget*>{&s.form, &form2, &about, &reward, &viewer}) {
        window->show();
        QAccessibleInterface* face = accessible(window);
        QVERIFY(face);
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(window->objectName()));
        // A tree with no children would let the unnamed check pass without testing anything.
        QVERIFY(face->childCount() > 0);
        const QStringList unnamed = unnamedControls(face);
        // The failure message lists the window and every unnamed control, so one run shows all of
        // them.
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(window->objectName() + ": " + unnamed.join(QLatin1String(", "))));
        // A label is read out by its own text, not by a name that hides it.
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Empty labels are skipped, since they have nothing to be read.
            if (!label->text().isEmpty())
                QCOMPARE(accessible(label)->text(QAccessible::Name), label->text());
        }
    }
}

void TestAccess::dialogsFollowTheDesktopFont_data()
{
    QTest::addColumn<qreal>("desktop");

    QTest::newRow("small") << 7.5;
    QTest::newRow("usual") << 9.0;
    QTest::newRow("large") << 16.0;
}

void TestAccess::dialogsFollowTheDesktopFont()
{
    QFETCH(qreal, desktop);

    // The application font is changed before the three dialogs are built, so they start from the
    // chosen desktop size. It is restored right after, so later rows and tests begin from the old
    // font.
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSizeF(desktop);
    QApplication::setFont(font);
    StartedForm s;
    vantrel::Form2 form2(s.form.session(), s.form.services(), s.form.commonDialog(), &s.form);
    vantrel::frmAbout about(&s.form);
    vantrel::Dialog reward(&about);
    QApplication::setFont(before);

    for (QWidget* window : std::initializer_list<QWidget*>{&form2, &about, &reward}) {
        const qreal used = window->font().pointSizeF();
        // The desktop's size wherever the fixed layout holds it; smaller only
        // when the texts would not fit, and still readable then.
        QVERIFY2(used <= desktop && used >= qMin(desktop, 7.0), qPrintable(window->objectName()));
        // At 8 points or below no shrinking is allowed at all.
        if (desktop <= 8.0)
            QCOMPARE(used, desktop);
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Only wrapped, non-empty labels are checked. The height they need at their current
            // width must not exceed the height they were given, or a line would be cut off.
            if (label->wordWrap() && !label->text().isEmpty())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(label->objectName()));
        }
    }
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
