/*
 * Tests QOZMTrayMenu: the placement function popupPosition against a 1280x1000 screen, popping up
 * through StandInTrayMenu built with a given icon rectangle, how mouse presses and moves choose an
 * action, and when a click outside closes the menu. Each widget test builds its menu with
 * addClientActions so there are actions to place and click.
 */
#include "tests/client/ui/StandInTrayMenu.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/QtWarningsFail.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos)
{
    // Moves report no changed button but the left button held, presses report it pressed, and
    // releases report it released with nothing held afterwards.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class tst_QOZMTrayMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiTestKit::prepare(); }

    void popupPosition_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("menu");
        QTest::addColumn<QPoint>("expected");
        // The icon spans x 100 to 121, so the menu opens left-aligned at x 100, just under the
        // icon at y 22.
        QTest::newRow("under the icon") << QRect(100, 0, 22, 22) << QSize(150, 200) << QPoint(100, 22);
        // Left-aligned at 1200 the menu would end at 1350, past 1280, so it is aligned to the
        // icon's right pixel: 1221 - 150 = 1071.
        QTest::newRow("right-aligned near the right edge")
            << QRect(1200, 0, 22, 22) << QSize(150, 200) << QPoint(1071, 22);
        // At 1128 the menu fits left-aligned; one pixel further right, at 1129, it is aligned
        // right instead: 1129 + 21 - 150 = 1000.
        QTest::newRow("just fits left-aligned") << QRect(1128, 0, 22, 22) << QSize(150, 200) << QPoint(1128, 22);
        QTest::newRow("touches the edge") << QRect(1129, 0, 22, 22) << QSize(150, 200) << QPoint(1000, 22);
        // 1250 pixels fit on neither side of the icon, so the menu is clamped to the screen's left
        // edge.
        QTest::newRow("wider than room on either side") << QRect(100, 0, 22, 22) << QSize(1250, 200) << QPoint(0, 22);
        // Above the icon would be 1002 - 200 = 802, whose bottom passes 1000, so the menu is kept
        // on screen at 800.
        QTest::newRow("above an icon in a bottom panel")
            << QRect(600, 1002, 22, 22) << QSize(150, 200) << QPoint(600, 800);
        QTest::newRow("at the cursor") << QRect(500, 400, 0, 0) << QSize(150, 200) << QPoint(500, 400);
        // Placed left and above the cursor: 1269 - 150 = 1119 and 990 - 200 = 790.
        QTest::newRow("at the cursor in the corner") << QRect(1270, 990, 0, 0) << QSize(150, 200) << QPoint(1119, 790);
        // A menu taller than the 1000-pixel screen is held at the top.
        QTest::newRow("taller than the screen") << QRect(100, 0, 22, 22) << QSize(150, 1100) << QPoint(100, 0);
    }
    void popupPosition()
    {
        QFETCH(QRect, anchor);
        QFETCH(QSize, menu);
        QFETCH(QPoint, expected);
        QCOMPARE(QOZMTrayMenu::popupPosition(anchor, menu, QRect(0, 0, 1280, 1000)), expected);
    }

    void popsUpUnderTheIcon()
    {
        StandInTrayMenu menu(QRect(300, 0, 22, 22));
        menu.addClientActions();
        menu.winId();
        QSignalSpy showed(&menu, &QOZMTrayMenu::showed);
        menu.popupAtSystemTrayIcon();
        QVERIFY(menu.isVisible());
        QCOMPARE(menu.pos(), QPoint(300, 22));
        QCOMPARE(showed.count(), 1);
    }

    void withoutAPlaceOpensAtTheCursor_data()
    {
        QTest::addColumn<bool>("iconSet");
        // An empty QRect means the host gives no icon geometry.
        QTest::newRow("host does not tell") << true;
        QTest::newRow("no icon") << false;
    }
    void withoutAPlaceOpensAtTheCursor()
    {
        QFETCH(bool, iconSet);
        std::unique_ptr<StandInTrayMenu> menu(iconSet ? new StandInTrayMenu(QRect()) : StandInTrayMenu::withoutIcon());
        menu->addClientActions();
        menu->winId();
        QCursor::setPos(240, 180);
        // The missing icon is reported as a critical message, declared as expected so it does not
        // fail the test.
        if (!iconSet)
            QtWarningsFail::expect(QtCriticalMsg, "QSystemTrayIcon does not set for QOZMTrayMenu");
        menu->popupAtSystemTrayIcon();
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), QCursor::pos());
    }

    void pressNeedsTwoMoves_data()
    {
        QTest::addColumn<int>("moves");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("opening click") << 0 << false;
        QTest::newRow("one move") << 1 << false;
        // -1 means one move followed by a second move, press and release.
        QTest::newRow("one move, pressed twice") << -1 << true;
        QTest::newRow("two moves") << 2 << true;
    }
    void pressNeedsTwoMoves()
    {
        QFETCH(int, moves);
        QFETCH(bool, chosen);
        StandInTrayMenu menu(QRect(300, 0, 22, 22));
        menu.addClientActions();
        QAction* status = menu.findChild<QAction*>("Status");
        QSignalSpy triggered(status, &QAction::triggered);
        menu.popupAtSystemTrayIcon();
        const QPoint onStatus = menu.actionGeometry(status).center();
        // Qt chooses on release: the release of a press that was ignored must not choose either.
        for (int i = 0; i < qAbs(moves); ++i)
            sendMouse(&menu, QEvent::MouseMove, onStatus + QPoint(i, 0));
        sendMouse(&menu, QEvent::MouseButtonPress, onStatus);
        sendMouse(&menu, QEvent::MouseButtonRelease, onStatus);
        if (moves < 0) {
            sendMouse(&menu, QEvent::MouseMove, onStatus);
            sendMouse(&menu, QEvent::MouseButtonPress, onStatus);
            sendMouse(&menu, QEvent::MouseButtonRelease, onStatus);
        }
        QCOMPARE(triggered.count(), chosen ? 1 : 0);
        QCOMPARE(menu.isVisible(), !chosen);
    }

    void closeIfClickOut_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<bool>("stays");
        // With the menu at (300, 22) and the icon covering x 300 to 321 and y 0 to 21, this point
        // is inside the menu.
        QTest::newRow("in the menu") << QPoint(310, 40) << true;
        QTest::newRow("on the icon") << QPoint(310, 10) << true;
        QTest::newRow("elsewhere") << QPoint(700, 500) << false;
        // x 322 is one pixel past the icon's right edge, so the click counts as outside.
        QTest::newRow("just right of the icon") << QPoint(322, 10) << false;
    }
    void closeIfClickOut()
    {
        QFETCH(QPoint, click);
        QFETCH(bool, stays);
        StandInTrayMenu menu(QRect(300, 0, 22, 22));
        menu.addClientActions();
        QSignalSpy hidden(&menu, &QOZMTrayMenu::hidden);
        menu.popupAtSystemTrayIcon();
        menu.closeIfClickOut(click);
        QCOMPARE(menu.isVisible(), stays);
        QCOMPARE(hidden.count(), stays ? 0 : 1);
    }

    void pressInAnotherWindowCloses()
    {
        QWidget other;
        other.setGeometry(600, 400, 100, 100);
        other.show();
        StandInTrayMenu menu(QRect(300, 0, 22, 22));
        menu.addClientActions();
        menu.popupAtSystemTrayIcon();
        // A press delivered to another window closes the open menu.
        sendMouse(&other, QEvent::MouseButtonPress, QPoint(10, 10));
        QVERIFY(!menu.isVisible());
        // Hidden, the menu no longer looks at presses.
        menu.move(600, 400);
        sendMouse(&other, QEvent::MouseButtonPress, QPoint(10, 10));
        QVERIFY(!menu.isVisible());
    }

    void insertActionIfEnabled()
    {
        QOZMTrayMenu menu;
        QAction* quit = menu.addAction("Quit");
        QAction enabled("Status");
        QAction disabled("Usage");
        disabled.setEnabled(false);
        // The disabled action is skipped; the enabled one goes before quit.
        menu.insertActionIfEnabled(quit, &disabled);
        menu.insertActionIfEnabled(quit, &enabled);
        QCOMPARE(menu.actions(), (QList<QAction*>{&enabled, quit}));
    }
};

QTEST_MAIN(tst_QOZMTrayMenu)
#include "tst_QOZMTrayMenu.moc"
