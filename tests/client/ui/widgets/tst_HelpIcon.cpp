/*
 * Checks where a help icon's popup goes and how its arrowed mask is shaped, with fixed geometry: a
 * 1280×1024 screen and a 200×60 popup. placePopup takes the window and icon rectangles and returns
 * the popup position, the side the arrow is on and how far the arrow moved from the middle.
 * arrowedRect returns a bitmap mask, and PopUp hands back the same mask for a repeated request.
 * The last test checks the popup's name, window flags and texts, and that another icon's pixmap
 * outlives the first icon.
 */
#include "client/ui/widgets/HelpIcon.h"
#include "client/ui/widgets/PopUp.h"
#include "tests/client/ui/UiTestKit.h"

#include <QRegion>
#include <QTest>

class tst_HelpIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiTestKit::prepare(); }

    void placement_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("arrowOnRight");
        QTest::addColumn<int>("arrowOffset");
        // Normally the popup sits 5 pixels right of the window's right edge (100 + 400 = 500, so x
        // = 505) and is centred on the icon: the icon's centre y is 207, minus half of 60 gives
        // 177.
        QTest::newRow("right of the window")
            << QRect(100, 100, 400, 300) << QRect(450, 200, 16, 16) << QPoint(505, 177) << false << 0;
        // 1260 + 5 + 200 passes the 1280 screen, so the popup flips to the icon's left at 1200 −
        // 200 − 6 = 994, with the arrow on the right.
        QTest::newRow("flips at the right edge")
            << QRect(1000, 100, 260, 300) << QRect(1200, 200, 16, 16) << QPoint(994, 177) << true << 0;
        // The window edge is 1075, so x is 1080, and 1080 + 200 = 1280 just fits; one more pixel
        // of window width in the next row makes it flip, to 1000 − 206 = 794.
        QTest::newRow("ends on the edge")
            << QRect(100, 100, 975, 300) << QRect(1000, 200, 16, 16) << QPoint(1080, 177) << false << 0;
        QTest::newRow("one pixel past it")
            << QRect(100, 100, 976, 300) << QRect(1000, 200, 16, 16) << QPoint(794, 177) << true << 0;
        // The icon's centre 12 minus 30 gives −18, which is clamped to the screen top at 0; the
        // arrow offset carries the −18 so the arrow still meets the icon.
        QTest::newRow("kept below the top")
            << QRect(100, 0, 400, 300) << QRect(450, 5, 16, 16) << QPoint(505, 0) << false << -18;
        // The centre 1017 minus 30 gives 987, whose bottom at 1047 passes 1024; clamped to 964,
        // the offset is 987 − 964 = 23.
        QTest::newRow("kept above the bottom")
            << QRect(100, 800, 400, 224) << QRect(450, 1010, 16, 16) << QPoint(505, 964) << false << 23;
    }
    void placement()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, icon);
        QFETCH(QPoint, pos);
        QFETCH(bool, arrowOnRight);
        QFETCH(int, arrowOffset);
        const HelpIcon::Placement placement =
            HelpIcon::placePopup(window, icon, QRect(0, 0, 1280, 1024), QSize(200, 60));
        QCOMPARE(placement.pos, pos);
        QCOMPARE(placement.arrowOnRight, arrowOnRight);
        QCOMPARE(placement.arrowOffset, arrowOffset);
    }

    void arrowPointsOut_data()
    {
        QTest::addColumn<bool>("onRight");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("tipY");
        // The tip sits at half the 60-pixel height plus the offset: 30 + 10 = 40 when lowered, 30
        // − 20 = 10 when raised, while an offset of 40 is capped at 17, giving 47.
        QTest::newRow("left") << false << 0 << 30;
        QTest::newRow("right") << true << 0 << 30;
        QTest::newRow("lowered") << false << 10 << 40;
        QTest::newRow("offset limited") << true << 40 << 47;
        QTest::newRow("raised") << false << -20 << 10;
    }
    void arrowPointsOut()
    {
        QFETCH(bool, onRight);
        QFETCH(int, offset);
        QFETCH(int, tipY);
        PopUp popup;
        const QRect rect(0, 0, 200, 60);
        const QBitmap mask = popup.arrowedRect(rect, onRight, offset);
        const QRegion shown(mask);
        // One pixel in from the edge: the tip itself is a single point.
        const int edge = onRight ? 198 : 1;
        const int body = onRight ? 193 : 6;
        QVERIFY(shown.contains(QPoint(edge, tipY)));
        QVERIFY(!shown.contains(QPoint(edge, tipY + 8)));
        QVERIFY(!shown.contains(QPoint(body, 0)));
        QVERIFY(!shown.contains(QPoint(onRight ? 0 : 199, 0)));
        QVERIFY(shown.contains(QPoint(100, 0)));
        QVERIFY(shown.contains(QPoint(onRight ? 0 : 199, 30)));
        // The same request again is answered from the last mask; an offset past the limit never is.
        QCOMPARE(popup.arrowedRect(rect, onRight, offset).cacheKey() == mask.cacheKey(), offset <= 17);
    }

    void popupFollowsTheIcon()
    {
        auto icon = std::make_unique<HelpIcon>();
        HelpIcon second;
        icon->setObjectName("lHelpServer");
        icon->setHelpCaption("Server");
        icon->setHelpText("The server the client connects to.");
        // The popup takes the icon's object name with "Popup" appended.
        QCOMPARE(icon->popup()->objectName(), QString("lHelpServerPopup"));
        QCOMPARE(icon->helpText(), QString("The server the client connects to."));
        QCOMPARE(icon->helpCaption(), QString("Server"));
        QVERIFY(icon->popup()->windowFlags() & Qt::ToolTip);
        icon.reset();
        // The shared pixmaps stay while another icon lives.
        QVERIFY(!second.pixmap(Qt::ReturnByValue).isNull());
    }
};

QTEST_MAIN(tst_HelpIcon)
#include "tst_HelpIcon.moc"
