/*
 * Qt Test cases run at a device pixel ratio of 2. They check that the started form's picture
 * buttons, background picture, window icon and snippet finder use double-resolution resources
 * while widget geometry stays in logical pixels. Each case builds a StartedForm, and most check
 * its loaded flag before looking at the form.
 */
#include "startedform.h"
#include "ui/pictures/picturebox.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

// Runs with QT_SCALE_FACTOR=2: a screen of twice the usual pixel density.
class TestHiDpi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pictureButtonsShowTheirDoubleSizePictures_data();
    void pictureButtonsShowTheirDoubleSizePictures();
    void layoutKeepsItsLogicalSizes();
    void iconHasDoubleSizeImages();
    void finderFitsTheScreen();
};

void TestHiDpi::initTestCase()
{
    // Stops the whole run unless the environment actually gives a ratio of 2.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestHiDpi::pictureButtonsShowTheirDoubleSizePictures_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("picture");

    // Each picture is 240 by 60 pixels, twice the 120 by 30 logical size the layout gives each
    // button.
    QTest::newRow("Test") << "Image3"
                          << ":/pictures/test@2x.png";
    QTest::newRow("Exit") << "Image4"
                          << ":/pictures/exit@2x.png";
    QTest::newRow("Clear Text") << "Image5"
                                << ":/pictures/cleartext@2x.png";
}

void TestHiDpi::pictureButtonsShowTheirDoubleSizePictures()
{
    QFETCH(QString, control);
    QFETCH(QString, picture);

    StartedForm s;
    QVERIFY(s.loaded);
    QVERIFY(QTest::qWaitForWindowExposed(&s.form));
    auto* button = s.form.findChild<QWidget*>(control);
    const QImage expected = QImage(picture).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(expected.size(), QSize(240, 60));

    const QImage shot = s.form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shot.devicePixelRatio(), 2.0);
    // The grab is in device pixels, so the button's logical offset in the form is doubled to find
    // where its picture starts.
    const QPoint origin = button->mapTo(&s.form, QPoint(0, 0)) * 2;
    // Where the picture is opaque the screen shows its very pixels, one for
    // one; an enlarged 1x picture would differ along every edge of the lettering.
    int opaque = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            // Only fully opaque pixels are compared, because translucent ones blend with whatever
            // lies behind the button.
            if (qAlpha(want) != 255)
                continue;
            ++opaque;
            const QRgb got = shot.pixel(origin + QPoint(x, y));
            if (got != want)
                QFAIL(qPrintable(QString("pixel %1,%2 is %3, the picture has %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got, 8, 16, QLatin1Char('0'))
                                     .arg(want, 8, 16, QLatin1Char('0'))));
        }
    }
    // Requiring more than 600 opaque pixels keeps a nearly empty picture from passing with few
    // checks.
    QVERIFY(opaque > 600);
}

void TestHiDpi::layoutKeepsItsLogicalSizes()
{
    StartedForm s;
    QVERIFY(s.loaded);
    // These are the same logical sizes and places as at a ratio of 1. Only the background picture
    // doubles: it is 550 by 350 logical, which is 1100 by 700 real pixels.
    QCOMPARE(s.form.centralWidget()->size(), QSize(549, 348));
    const std::pair<const char*, QRect> places[] = {
        {"Text1", {16, 24, 377, 225}},  {"Image3", {408, 24, 120, 30}},
        {"Image4", {408, 64, 120, 30}}, {"Image5", {22, 264, 120, 30}},
        {"Image1", {16, 296, 529, 49}}, {"Image2", {0, 0, 529, 305}},
    };
    for (const auto& [name, place] : places)
        QCOMPARE(s.form.findChild<QWidget*>(name)->geometry(), place);
    const auto* background = qobject_cast<vantrel::PictureBox*>(s.form.centralWidget());
    QCOMPARE(background->picture().deviceIndependentSize(), QSizeF(550, 350));
    QCOMPARE(background->picture().size(), QSize(1100, 700));
}

void TestHiDpi::iconHasDoubleSizeImages()
{
    StartedForm s;
    const QIcon icon = s.form.windowIcon();
    for (const auto& [size, file] :
         {std::pair{16, ":/pictures/icon-16@2x.png"}, std::pair{48, ":/pictures/icon-48@2x.png"}}) {
        // At ratio 2, the 16 and 48 sizes must give 32 and 96 pixel images. After conversion to
        // one format, these must match the @2x files exactly.
        const QImage got = icon.pixmap(QSize(size, size), 2.0).toImage();
        QCOMPARE(got.size(), QSize(2 * size, 2 * size));
        QCOMPARE(got.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

void TestHiDpi::finderFitsTheScreen()
{
    // The test screen of 800 by 800 pixels is 400 by 400 at this scale:
    // shorter than the finder is made.
    StartedForm s;
    QVERIFY(s.loaded);
    s.form.show();
    QRect placed;
    QRect available;
    // The timer fires inside the finder's modal loop. It records the finder's frame and available
    // screen area and then closes it so trigger returns. If no modal widget is found, placed stays
    // empty and the final check fails.
    QTimer::singleShot(0, &s.form, [&] {
        QWidget* finder = QApplication::activeModalWidget();
        if (!finder)
            return;
        placed = finder->frameGeometry();
        available = finder->screen()->availableGeometry();
        finder->close();
    });
    s.form.findChild<QAction*>("mnuFindSnippet")->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(available.size(), QSize(400, 400));
    QVERIFY2(available.contains(placed), qPrintable(QString("%1x%2 at %3,%4")
                                                        .arg(placed.width())
                                                        .arg(placed.height())
                                                        .arg(placed.x())
                                                        .arg(placed.y())));
}

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
