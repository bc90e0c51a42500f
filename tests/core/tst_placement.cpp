/*
 * Checks the geometry that places windows on a screen. One function centres a client area so that
 * its whole frame sits centred in the available area. Another puts a second window's frame beside
 * the main window's frame. A third shrinks a client size until it and its frame fit, and a fourth
 * centres a frame over another rectangle. Each row is compared exactly, and rules that hold for
 * every row are checked too, such as staying on the available area. No application object is made,
 * since all of it is arithmetic on Qt geometry types.
 */
#include "core/screen/placement.h"

#include <QTest>

class TestPlacement : public QObject
{
    Q_OBJECT
private slots:
    void centredByFrame_data();
    void centredByFrame();
    void besideFrame_data();
    void besideFrame();
    void fittedClientSize_data();
    void fittedClientSize();
    void centredOver_data();
    void centredOver();
};

void TestPlacement::centredByFrame_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed"); // the client area

    const QSize form1(549, 372);
    // (1024 − 549) / 2 = 237 and (768 − 372) / 2 = 198, with the half dropped.
    QTest::newRow("no frame known")
        << form1 << QMargins() << QRect(0, 0, 1024, 768) << QRect(QPoint(237, 198), form1);
    // With margins 1, 20, 1, 5 the whole frame is 551 by 397. Its left is (1024 − 551) / 2 = 236
    // and its top 185, so the client starts at 237, 205.
    QTest::newRow("title bar and borders")
        << form1 << QMargins(1, 20, 1, 5) << QRect(0, 0, 1024, 768)
        << QRect(QPoint(237, 205), form1);
    QTest::newRow("panel at the top") << form1 << QMargins(4, 30, 4, 4) << QRect(0, 32, 1920, 1048)
                                      << QRect(QPoint(685, 383), form1);
    // The whole frame's left is −1280 + (1280 − 551) / 2 = −916, and the client starts one pixel
    // further right, at −915.
    QTest::newRow("screen left of the primary")
        << form1 << QMargins(1, 20, 1, 5) << QRect(-1280, 0, 1280, 1024)
        << QRect(QPoint(-915, 333), form1);
    // The 808 by 634 frame cannot fit, so it goes to the available top-left and the client sits
    // inside its margins at 4, 30.
    QTest::newRow("frame larger than the screen keeps its title bar on it")
        << QSize(800, 600) << QMargins(4, 30, 4, 4) << QRect(0, 0, 640, 480)
        << QRect(4, 30, 800, 600);
}

void TestPlacement::centredByFrame()
{
    QFETCH(QSize, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);

    const QRect result = vantrel::centredByFrame(client, frame, available);
    QCOMPARE(result, placed);
    const QRect whole = result.marginsAdded(frame);
    // Centring is checked only when the frame fits. The two gaps may differ by one pixel because
    // of the dropped half, and right() and bottom() are the last pixels inside.
    if (whole.width() <= available.width() && whole.height() <= available.height()) {
        QVERIFY(available.contains(whole));
        QVERIFY(qAbs((whole.left() - available.left()) - (available.right() - whole.right())) <= 1);
        QVERIFY(qAbs((whole.top() - available.top()) - (available.bottom() - whole.bottom())) <= 1);
    }
}

void TestPlacement::besideFrame_data()
{
    QTest::addColumn<QRect>("mainFrame");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QList<QRect>>("keepClear");
    QTest::addColumn<QRect>("placed");

    const QSize help(562, 545);
    const QList<QRect> none;
    // The result is a frame rectangle. Here it starts at 651, the main frame's left plus its
    // width.
    QTest::newRow("room on the right")
        << QRect(100, 100, 551, 397) << help << QRect(0, 0, 1920, 1040) << none
        << QRect(QPoint(651, 100), help);
    // Only 29 pixels remain right of the main frame on a 1280 screen, so the frame goes to the
    // left: 700 − 562 = 138.
    QTest::newRow("room on the left only")
        << QRect(700, 200, 551, 397) << help << QRect(0, 0, 1280, 1024) << none
        << QRect(QPoint(138, 200), help);
    // Both sides hold 365 pixels, fewer than the 562 wanted, so the right side is taken and the
    // width is cut to it.
    QTest::newRow("main window centred on 1280: narrowed to the right side")
        << QRect(365, 300, 550, 420) << help << QRect(0, 0, 1280, 1024) << none
        << QRect(915, 300, 365, 545);
    QTest::newRow("more room on the left: narrowed to the left side")
        << QRect(500, 100, 551, 397) << help << QRect(0, 0, 1280, 1024) << none
        << QRect(0, 100, 500, 545);
    // The rows show 360 as the narrowest width. With 237 and 236 pixels free, the frame takes 360
    // against the roomier right edge at 1024 − 360 = 664, overlapping the main window.
    QTest::newRow("too little room: minimum width against the right edge")
        << QRect(236, 185, 551, 397) << help << QRect(0, 0, 1024, 768) << none
        << QRect(664, 185, 360, 545);
    QTest::newRow("too little room: minimum width against the left edge")
        << QRect(300, 100, 551, 397) << help << QRect(0, 0, 1024, 768) << none
        << QRect(0, 100, 360, 545);
    // The two buttons at x 652 reach into the frame's columns and end at y 220, so the frame
    // starts there. The button at x 266 lies outside those columns and changes nothing.
    QTest::newRow("overlapping, below the buttons it would cover")
        << QRect(236, 100, 551, 397) << help << QRect(0, 0, 1024, 768)
        << QList<QRect>{{652, 150, 120, 30}, {652, 190, 120, 30}, {266, 390, 120, 30}}
        << QRect(664, 220, 360, 545);
    // Below the buttons only 768 − 470 = 298 pixels remain and above them 400, so the frame takes
    // the top 400.
    QTest::newRow("overlapping, above the buttons where that keeps more height")
        << QRect(236, 350, 551, 397) << help << QRect(0, 0, 1024, 768)
        << QList<QRect>{{652, 400, 120, 30}, {652, 440, 120, 30}} << QRect(664, 0, 360, 400);
    QTest::newRow("overlapping, clear of the buttons already")
        << QRect(236, 185, 551, 397) << help << QRect(0, 0, 1024, 768)
        << QList<QRect>{{266, 450, 120, 30}} << QRect(664, 185, 360, 545);
    // 600 + 545 passes 1080, so the frame moves up to 1080 − 545 = 535.
    QTest::newRow("level with the main window would run below the screen")
        << QRect(100, 600, 551, 397) << help << QRect(0, 0, 1920, 1080) << none
        << QRect(QPoint(651, 535), help);
    QTest::newRow("main window partly above the screen")
        << QRect(100, -50, 551, 397) << help << QRect(0, 0, 1920, 1080) << none
        << QRect(QPoint(651, 0), help);
    QTest::newRow("main window off the right of the screen")
        << QRect(2000, 100, 551, 397) << help << QRect(0, 0, 1024, 768) << none
        << QRect(QPoint(462, 100), help);
    // On this screen 449 pixels remain right of the main frame and 280 left of it, so the right
    // side is used at a width of 449.
    QTest::newRow("screen left of the primary, with a panel")
        << QRect(-1000, 100, 551, 397) << help << QRect(-1280, 30, 1280, 994) << none
        << QRect(-449, 100, 449, 545);
    // Wider and taller than the screen, the frame is cut to 360 by 480 and put at the top against
    // the right edge.
    QTest::newRow("larger than the screen: shrunk to it")
        << QRect(10, 10, 551, 397) << QSize(800, 600) << QRect(0, 0, 640, 480) << none
        << QRect(280, 0, 360, 480);
}

void TestPlacement::besideFrame()
{
    QFETCH(QRect, mainFrame);
    QFETCH(QSize, frameSize);
    QFETCH(QRect, available);
    QFETCH(QList<QRect>, keepClear);
    QFETCH(QRect, placed);

    const QRect result = vantrel::besideFrame(mainFrame, frameSize, available, keepClear);
    QCOMPARE(result, placed);
    // Every row must stay on the available area and clear of every keepClear rectangle.
    QVERIFY(available.contains(result));
    for (const QRect& clear : keepClear)
        QVERIFY(!result.intersects(clear));
}

void TestPlacement::fittedClientSize_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("fitted");

    const QSize finder(560, 500);
    const QMargins frame(4, 30, 4, 4);
    QTest::newRow("room enough: as made") << finder << frame << QSize(1920, 1048) << finder;
    // The frame adds 8 across and 34 down, so 434 pixels of height leave 434 − 34 = 400 for the
    // client. The width fits unchanged.
    QTest::newRow("1600 by 900 at 200 %, a panel of 16: shorter")
        << finder << frame << QSize(800, 434) << QSize(560, 400);
    QTest::newRow("narrow and short: both")
        << finder << frame << QSize(500, 300) << QSize(492, 266);
    QTest::newRow("frame not yet known")
        << finder << QMargins() << QSize(800, 434) << QSize(560, 434);
    // 4 − 8 and 20 − 34 are negative, and both are clamped to 0.
    QTest::newRow("no room at all: nothing, never negative")
        << finder << frame << QSize(4, 20) << QSize(0, 0);
}

void TestPlacement::fittedClientSize()
{
    QFETCH(QSize, client);
    QFETCH(QMargins, frame);
    QFETCH(QSize, available);
    QFETCH(QSize, fitted);
    QCOMPARE(vantrel::fittedClientSize(client, frame, available), fitted);
}

void TestPlacement::centredOver_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("over");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed"); // the client area, in a frame of (4, 30, 4, 4)

    const QSize finder(560, 500);
    // The whole 568 by 534 frame is centred on 400, 300, giving a left of 116 and a top of 33,
    // which puts the client at 120, 63.
    QTest::newRow("centred over the main window")
        << finder << QRect(100, 100, 600, 400) << QRect(0, 0, 1920, 1048)
        << QRect(120, 63, 560, 500);
    // Centred on 1700, 920, the frame would pass the right and bottom edges. It moves to 1920 −
    // 568 and 1048 − 534, and the client follows at 1356, 544.
    QTest::newRow("kept on the screen near its edge")
        << finder << QRect(1500, 800, 400, 240) << QRect(0, 0, 1920, 1048)
        << QRect(1356, 544, 560, 500);
    // The client is first shortened to 400, as in fittedClientSize. Centred, the frame would start
    // left of 0 and above 16, so it is pushed to 0, 16, which puts the client at 4, 46.
    QTest::newRow("1600 by 900 at 200 %, under a panel: shorter, whole on the screen")
        << finder << QRect(0, 16, 557, 406) << QRect(0, 16, 800, 434) << QRect(4, 46, 560, 400);
}

void TestPlacement::centredOver()
{
    QFETCH(QSize, client);
    QFETCH(QRect, over);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    // Every row uses the same margins: 4 on the sides and bottom, and 30 at the top.
    const QMargins frame(4, 30, 4, 4);
    const QRect result = vantrel::centredOver(client, frame, over, available);
    QCOMPARE(result, placed);
    QVERIFY(available.contains(result.marginsAdded(frame)));
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
