// Where windows go on the screen: restored rectangles moved inside the available area or
// maximised when their frame does not fit, at 100 %, 150 % and 200 % (the areas as the screen
// reports them in device-independent pixels), on a second screen, without a screen; and new
// windows centred on the window they open from, then made to fit.
#include "WindowPlacement.h"
#include <QtTest>

using WindowPlacement::Place;

namespace {
// In QMargins order: left 4, top 30 for the title bar, right 4, bottom 4. The outer window is
// therefore 8 wider and 34 higher than its geometry, and its content can start no further up or
// left than (4, 30) from the area's corner.
const QMargins Frame(4, 30, 4, 4);
}

// addColumn and QFETCH carry the values through Qt's meta-type system, which has to know QMargins
// for the frame column.
Q_DECLARE_METATYPE(QMargins)

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before fit() and then calls fit() once for each row. The values of a row
    // must follow the order and types of the columns, and QFETCH finds them by the column names.
    void fit_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("expectMaximized");
        const QRect fullHd(0, 0, 1920, 1040);   // 1920 x 1080 less a 40-pixel panel
        QTest::newRow("inside: left as it is") << QRect(100, 100, 800, 500) << false << fullHd << Frame
                                               << QRect(100, 100, 800, 500) << false;
        // 442 + 573 + 4 ends at 1019, past 960, so the top becomes 960 - 4 - 573 = 383. The left
        // edge already fits and stays.
        QTest::newRow("below the bottom of a 1000-pixel screen: moved up")
            << QRect(150, 442, 1300, 573) << false << QRect(0, 0, 1600, 960) << Frame << QRect(150, 383, 1300, 573) << false;
        // 1920 - 4 - 800 = 1116.
        QTest::newRow("off the right: moved left") << QRect(1500, 100, 800, 500) << false << fullHd << Frame
                                                   << QRect(1116, 100, 800, 500) << false;
        QTest::newRow("title bar above the top: moved down") << QRect(-50, 10, 800, 500) << false << fullHd << Frame
                                                             << QRect(4, 30, 800, 500) << false;
        // 1300 + 8 exceeds 1280, so the width is cut to 1272. The height fits and is kept, but the
        // top still goes from 100 to 30: a maximised window's restored rectangle starts in the
        // corner.
        QTest::newRow("150 %: wider than 1280, maximised") << QRect(100, 100, 1300, 573) << false
                                                           << QRect(0, 0, 1280, 693) << Frame << QRect(4, 30, 1272, 573)
                                                           << true;
        // Both directions overshoot: 1280 - 4 - 1000 = 276 and 693 - 4 - 500 = 189.
        QTest::newRow("150 %: a window that fits is moved in") << QRect(700, 300, 1000, 500) << false
                                                               << QRect(0, 0, 1280, 693) << Frame
                                                               << QRect(276, 189, 1000, 500) << false;
        QTest::newRow("200 %: saved at 100 % on 4K, maximised") << QRect(200, 100, 2400, 1300) << false
                                                               << QRect(0, 0, 1920, 1050) << Frame
                                                               << QRect(4, 30, 1912, 1016) << true;
        // Only the direction that is too large is cut: 1040 - 34 = 1006, while the width stays
        // 800.
        QTest::newRow("taller than the area: maximised") << QRect(10, 10, 800, 1020) << false << fullHd << Frame
                                                         << QRect(4, 30, 800, 1006) << true;
        // The area starts at x = 1920, so the limits count from its own corner and not from 0;
        // 2000 is inside them, and the top becomes 1024 - 4 - 400 = 620.
        QTest::newRow("second screen: kept on it, moved up") << QRect(2000, 900, 600, 400) << false
                                                             << QRect(1920, 0, 1280, 1024) << Frame
                                                             << QRect(2000, 620, 600, 400) << false;
        QTest::newRow("maximised far away: back on the screen, still maximised")
            << QRect(-3000, -3000, 800, 600) << true << fullHd << Frame << QRect(4, 30, 800, 600) << true;
        QTest::newRow("empty: the whole area, maximised") << QRect() << false << fullHd << Frame
                                                          << QRect(4, 30, 1912, 1006) << true;
        // An empty area gives nothing to fit into, so even a far-off rectangle comes back
        // unchanged.
        QTest::newRow("no screen: as it is") << QRect(5000, 5000, 800, 600) << false << QRect() << Frame
                                             << QRect(5000, 5000, 800, 600) << false;
        QTest::newRow("no frame: an exact fit fits") << QRect(0, 0, 1920, 1040) << false << fullHd << QMargins()
                                                     << QRect(0, 0, 1920, 1040) << false;
        // 1913 + 8 = 1921 is one more than the area has; together with the exact fit above, this
        // pins the limit from both sides.
        QTest::newRow("one pixel too wide with its frame") << QRect(0, 40, 1913, 600) << false << fullHd << Frame
                                                            << QRect(4, 30, 1912, 600) << true;
    }
    void fit()
    {
        QFETCH(QRect, geometry);
        QFETCH(bool, maximized);
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, expected);
        QFETCH(bool, expectMaximized);
        const Place p = WindowPlacement::fit(geometry, maximized, available, frame);
        QCOMPARE(p.geometry, expected);
        QCOMPARE(p.maximized, expectMaximized);
        // The row without a screen is left out, as an empty area contains no rectangle. The second
        // call takes the first one's result, so a window saved and restored repeatedly must not
        // drift or change its state.
        if (!available.isEmpty()) {
            // Restored from maximised, the window is wholly on the screen, frame and all.
            QVERIFY(available.contains(p.geometry.marginsAdded(frame)));
            // Fitting again changes nothing.
            QCOMPARE(WindowPlacement::fit(p.geometry, p.maximized, available, frame), p);
        }
    }

    void placeNew_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("expectMaximized");
        // The outer rectangle, 1308 x 607, is what gets centred: 320 + (880 - 1308) / 2 = 106,
        // plus 4 gives 110; 200 + (594 - 607) / 2 rounds down to 193, plus 30 gives 223.
        QTest::newRow("centred on the main window") << QSize(1300, 573) << QRect(320, 200, 880, 594) << QRect(0, 0, 1600, 1000)
                                                    << QRect(110, 223, 1300, 573) << false;
        // Centring alone gives a top of 423, whose frame would end at 1000; fitting then moves it
        // to 960 - 4 - 573 = 383.
        QTest::newRow("main window low on the screen: moved up") << QSize(1300, 573) << QRect(300, 400, 880, 594)
                                                                 << QRect(0, 0, 1600, 960) << QRect(90, 383, 1300, 573)
                                                                 << false;
        QTest::newRow("150 %: the design size does not fit") << QSize(1300, 573) << QRect(100, 50, 880, 594)
                                                             << QRect(0, 0, 1280, 693) << QRect(4, 30, 1272, 573) << true;
        // An empty anchor is replaced by the area: (1920 - 888) / 2 + 4 = 520 and (1040 - 594) / 2
        // + 30 = 253.
        QTest::newRow("no anchor: centred on the area") << QSize(880, 560) << QRect() << QRect(0, 0, 1920, 1040)
                                                        << QRect(520, 253, 880, 560) << false;
    }
    // Each row has a real area, so the containment check needs no condition here; a row with an
    // empty area would fail it.
    void placeNew()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QFETCH(bool, expectMaximized);
        const Place p = WindowPlacement::placeNew(size, anchor, available, Frame);
        QCOMPARE(p.geometry, expected);
        QCOMPARE(p.maximized, expectMaximized);
        QVERIFY(available.contains(p.geometry.marginsAdded(Frame)));
    }
};

// Areas and frames come from the rows as plain rectangles, so a core application is enough and the
// test runs without a display.
QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
