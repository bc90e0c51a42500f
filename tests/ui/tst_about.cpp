/*
 * Tests the About box and the reward dialog it leads to. mnuAbout_Click opens modal windows and
 * blocks until they close, so each test hands aboutBox a list of steps, and every step runs from a
 * zero-delay timer inside whichever modal loop is running. A step checks or acts on the top modal
 * window; once the steps are used up, every window still open is closed so the call returns. Other
 * tests build the windows directly, to check their colours by grabbing pixels and the contrast of
 * their texts under a dark palette.
 */
#include "startedform.h"
#include "ui/windows/dialog.h"
#include "ui/windows/frmabout.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>

using vantrel::Form1;

namespace {

struct Started : StartedForm
{
    bool secretShown() const
    {
        // The menu counts as shown only when its action is both visible and enabled.
        const QAction* secret = form.findChild<QMenu*>("mnuSecret")->menuAction();
        return secret->isVisible() && secret->isEnabled();
    }
};

QWidget* modal(const char* name)
{
    // Returns the top modal window only if it has the given object name, otherwise null, so a step
    // can tell which window it is in.
    QWidget* top = QApplication::activeModalWidget();
    return top && top->objectName() == QLatin1String(name) ? top : nullptr;
}

struct Steps
{
    // State shared by the timers and aboutBox: ran counts the steps started, and over makes any
    // timer still pending after mnuAbout_Click returns do nothing.
    QList<std::function<void()>> steps;
    int ran = 0;
    bool over = false;
};

/// Runs the next step on the next turn of the event loop. The step after it
/// is queued first, since a step may open a modal window and wait there.
void queueStep(QObject* context, const std::shared_ptr<Steps>& state)
{
    // The lambda holds the shared_ptr, so the state outlives aboutBox for any timer still pending;
    // with the form as context, the timer is dropped if the form is destroyed.
    QTimer::singleShot(0, context, [context, state] {
        if (state->over)
            return;
        // Closing the top window makes the next one active, so the loop shuts them innermost first
        // and every modal loop can unwind.
        if (state->ran == state->steps.size()) {
            while (QWidget* open = QApplication::activeModalWidget())
                open->close();
            return;
        }
        queueStep(context, state);
        // ran is raised before the step runs, so a step that blocks in a modal window is already
        // counted.
        const auto step = state->steps[state->ran++];
        step();
    });
}

/// Runs steps on the modal windows that mnuAbout_Click opens, then closes
/// whatever is still open. Returns how many steps ran before it all closed.
int aboutBox(Form1& form, const QList<std::function<void()>>& steps)
{
    auto state = std::make_shared<Steps>();
    state->steps = steps;
    queueStep(&form, state);
    form.mnuAbout_Click();
    // Set once the windows have closed, so a leftover timer neither runs a step nor closes a
    // window a later test opens.
    state->over = true;
    return state->ran;
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void aboutBoxLayout();
    void enterClosesTheAboutBox();
    void escOpensTheRewardWhichRevealsTheSecretMenu();
    void everyWayOutOfTheRewardKeepsTheMenu_data();
    void everyWayOutOfTheRewardKeepsTheMenu();
    void hideThenRevealAgain();
    void rewardIsDrawnInItsColour();
    void textsReadOnADarkDesktop_data();
    void textsReadOnADarkDesktop();
};

void TestAbout::aboutBoxLayout()
{
    Started s;
    aboutBox(s.form, {[&] {
                 QWidget* about = modal("frmAbout");
                 QVERIFY(about);
                 QCOMPARE(about->windowTitle(), QString("About Vantrel!"));
                 QCOMPARE(about->findChild<QLabel*>("lblTitle")->text(), QString("Vantrel"));
                 QCOMPARE(about->size(), QSize(382, 237));
                 // Equal minimum and maximum sizes mean the box cannot be resized.
                 QCOMPARE(about->minimumSize(), about->maximumSize());
                 QCOMPARE(about->geometry().topLeft(), QPoint(156, 129));
                 QCOMPARE(about->findChild<QPushButton*>("cmdOK")->geometry(),
                          QRect(288, 152, 84, 23));
                 QCOMPARE(about->findChild<QPushButton*>("Command1")->geometry(),
                          QRect(288, 184, 84, 23));
                 QVERIFY(about->findChild<QLabel*>("lblPublisher")
                             ->text()
                             .startsWith("(C) http://www.vantrel.example"));
                 QCOMPARE(about->focusWidget()->objectName(), QString("cmdOK"));
                 // The legal warning agrees with the licence the program ships with,
                 // and all of it shows.
                 auto* warning = about->findChild<QLabel*>("lblDisclaimer");
                 QVERIFY(warning->text().contains("without warranty"));
                 QVERIFY(warning->text().contains("MIT licence"));
                 QVERIFY(!warning->text().contains("permission"));
                 // If heightForWidth at the current width is no larger than the height, the
                 // wrapped text fits without being cut off.
                 QVERIFY(warning->heightForWidth(warning->width()) <= warning->height());
             }});
    // Only opening and closing the box leaves the secret menu hidden.
    QVERIFY(!s.secretShown());
}

void TestAbout::enterClosesTheAboutBox()
{
    Started s;
    const int ran = aboutBox(s.form, {[&] { QTest::keyClick(modal("frmAbout"), Qt::Key_Return); },
                                      [] { QFAIL("the About box is still open"); }});
    // Return closes the About box, so the second step's timer fires only after over is set and ran
    // stays 1; had the box stayed open, that step would fail the test.
    QCOMPARE(ran, 1);
    QVERIFY(!s.secretShown());
}

void TestAbout::escOpensTheRewardWhichRevealsTheSecretMenu()
{
    Started s;
    aboutBox(s.form, {[&] { QTest::keyClick(modal("frmAbout"), Qt::Key_Escape); },
                      [&] {
                          QWidget* reward = modal("Dialog");
                          QVERIFY(reward);
                          // The menu is already revealed while the reward is still open.
                          QVERIFY(s.secretShown());
                          QCOMPARE(reward->windowTitle(), QString("Secret Area Reward"));
                          QCOMPARE(reward->size(), QSize(402, 213));
                          QCOMPARE(reward->geometry().topLeft(), QPoint(184, 250));
                          QCOMPARE(reward->findChild<QLabel*>("Label1")->text().size(), 312);
                          QCOMPARE(reward->palette().color(QPalette::Window),
                                   QColor(192, 192, 255));
                          QCOMPARE(reward->focusWidget()->objectName(), QString("OKButton"));
                      }});
    QVERIFY(s.secretShown());
}

void TestAbout::everyWayOutOfTheRewardKeepsTheMenu_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("OK") << "OKButton";
    QTest::newRow("Cancel") << "CancelButton";
    QTest::newRow("close box") << "";
}

void TestAbout::everyWayOutOfTheRewardKeepsTheMenu()
{
    QFETCH(QString, way);
    Started s;
    bool backInAbout = false;
    // Command1 leads to the reward, just as Escape does in the previous test.
    aboutBox(s.form, {[&] { modal("frmAbout")->findChild<QPushButton*>("Command1")->click(); },
                      [&] {
                          QWidget* reward = modal("Dialog");
                          QVERIFY(reward);
                          // An empty way stands for the close box: the window is closed instead of
                          // a button being clicked.
                          if (way.isEmpty())
                              reward->close();
                          else
                              reward->findChild<QPushButton*>(way)->click();
                      },
                      [&] { backInAbout = modal("frmAbout"); }});
    QVERIFY(backInAbout);
    QVERIFY(s.secretShown());
}

void TestAbout::hideThenRevealAgain()
{
    Started s;
    const auto openReward = [&] {
        // The empty second step leaves the reward open; the next timer then finds the steps used
        // up and closes the reward and the About box.
        aboutBox(s.form, {[&] { QTest::keyClick(modal("frmAbout"), Qt::Key_Escape); }, [] {}});
    };
    openReward();
    QVERIFY(s.secretShown());
    openReward(); // again while shown: nothing more changes
    QVERIFY(s.secretShown());
    // Triggering the hide action removes the menu until the reward is reached again.
    s.form.findChild<QAction*>("mnuHideSecret")->trigger();
    QVERIFY(!s.secretShown());
    openReward();
    QVERIFY(s.secretShown());
    // Each round's closing pass leaves no modal window behind.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestAbout::rewardIsDrawnInItsColour()
{
    Started s;
    // Built directly and shown without its modal loop, so the test can grab its picture.
    vantrel::Dialog reward(&s.form);
    reward.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reward));
    const QImage image = reward.grab().toImage();
    const QColor colour(192, 192, 255);

    // Spots clear of text and of the drawn edges, in dialog coordinates.
    auto* frame = reward.findChild<QGroupBox*>("Frame1");
    // The label's geometry is relative to the frame; shifting it by the frame's position gives
    // dialog coordinates that match the grabbed image.
    const QRect label = reward.findChild<QLabel*>("Label1")->geometry().translated(frame->pos());
    QList<std::pair<QString, QPoint>> places = {
        {"dialog", QPoint(6, reward.height() - 6)},
        {"frame below the label", QPoint(label.center().x(), label.bottom() + 8)},
        {"frame right of the label", QPoint(label.right() + 8, label.center().y())},
        {"frame left of the label", QPoint(frame->x() + 5, label.center().y())},
    };
    // Four points inside each button, 6 pixels in from its sides and 3 from its top and bottom,
    // check that the buttons take the colour too.
    for (const char* name : {"OKButton", "CancelButton"}) {
        const QRect button = reward.findChild<QPushButton*>(name)->geometry();
        const QString buttonName = QString::fromLatin1(name);
        places.append({buttonName + " left", QPoint(button.left() + 6, button.center().y())});
        places.append({buttonName + " right", QPoint(button.right() - 6, button.center().y())});
        places.append({buttonName + " top", QPoint(button.center().x(), button.top() + 3)});
        places.append({buttonName + " bottom", QPoint(button.center().x(), button.bottom() - 3)});
    }
    QStringList wrong;
    for (const auto& [place, point] : places) {
        const QColor found = image.pixelColor(point);
        // Every mismatch is collected, so one failure reports all the wrong spots at once.
        if (found != colour)
            wrong.append(QString("%1 at (%2, %3) is rgb(%4, %5, %6)")
                             .arg(place)
                             .arg(point.x())
                             .arg(point.y())
                             .arg(found.red())
                             .arg(found.green())
                             .arg(found.blue()));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

namespace {

double luminance(const QColor& colour)
{
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Green weighs most: pure green's luminance is 0.7152, pure blue's only 0.0722.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21; a colour against itself gives 1,
    // whichever order they come in.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

/// The contrast between the commonest colour in area (the background) and
/// the colour there that stands out most from it (the text's strokes).
double textContrast(const QImage& image, const QRect& area)
{
    // Counts every pixel in the area, both edges included, by its exact colour.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Only a strictly higher count replaces the background, so a tie keeps the colour met
        // first in the hash's order.
        if (it.value() > most)
            std::tie(background, most) = std::pair(it.key(), it.value());
    }
    // Starting at 1, the lowest possible ratio, an area of a single colour returns 1.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(background), QColor(it.key())));
    return best;
}

QPalette darkPalette()
{
    // Much like qt6ct's "darker" scheme and Breeze Dark.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(49, 54, 59));
    dark.setColor(QPalette::WindowText, QColor(239, 240, 241));
    dark.setColor(QPalette::Base, QColor(35, 38, 41));
    dark.setColor(QPalette::Text, QColor(239, 240, 241));
    dark.setColor(QPalette::Button, QColor(49, 54, 59));
    dark.setColor(QPalette::ButtonText, QColor(239, 240, 241));
    return dark;
}

} // namespace

void TestAbout::textsReadOnADarkDesktop_data()
{
    QTest::addColumn<bool>("reward");
    QTest::addColumn<QString>("control");
    QTest::newRow("About title") << false << "lblTitle";
    QTest::newRow("About publisher") << false << "lblPublisher";
    QTest::newRow("About warning") << false << "lblDisclaimer";
    QTest::newRow("About OK") << false << "cmdOK";
    QTest::newRow("reward text") << true << "Label1";
    QTest::newRow("reward OK") << true << "OKButton";
    QTest::newRow("reward Cancel") << true << "CancelButton";
}

void TestAbout::textsReadOnADarkDesktop()
{
    QFETCH(bool, reward);
    QFETCH(QString, control);

    // Set before the form and window are built, so they take the dark colours; the earlier palette
    // is put back right after the picture is taken.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkPalette());
    Started s;
    std::unique_ptr<QDialog> window;
    if (reward)
        window = std::make_unique<vantrel::Dialog>(&s.form);
    else
        window = std::make_unique<vantrel::frmAbout>(&s.form);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QImage image = window->grab().toImage();
    QApplication::setPalette(before);

    auto* widget = window->findChild<QWidget*>(control);
    QVERIFY(widget);
    // Inset by 2 pixels on every side to leave the widget's border out of the counts.
    const QRect area(widget->mapTo(window.get(), QPoint(2, 2)), widget->size() - QSize(4, 4));
    const double found = textContrast(image, area);
    // 4.5:1 is the least contrast the guidelines ask for ordinary text.
    QVERIFY2(found >= 4.5, qPrintable(QString("contrast %1:1").arg(found, 0, 'f', 2)));
}

// Creates the QApplication that the widgets and the modal loops need.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
