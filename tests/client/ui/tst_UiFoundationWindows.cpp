// The foundation's windows as a person sees them, grabbed from a private X server.
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"
#include "tests/client/ui/HeaderWindow.h"
#include "tests/client/ui/StandInTrayMenu.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/WindowShot.h"

#include <QTest>

class tst_UiFoundationWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiTestKit::prepare(); }

    // The shared menu relay is put into a set state before the first shot, which checks the closed
    // window's labels.
    void panelCoversTheWindow()
    {
        HeaderWindow window("Status");
        window.move(200, 150);
        window.show();
        const auto relay = QOZMHamburgerMenuSignalHandler::inst();
        relay->enableAllMenus();
        relay->setInitializationDependentMenusEnabled(true);
        relay->setAccountMenuEnabled(true);
        relay->onHmbrgrMenuActStateChngd(Activated);

        const WindowShot closed(&window);
        QCOMPARE(closed.check({"lbTitle", "lbBody", "lbHmbrgrMenuText", "lbHmbrgrMenu"}), QString());
        QVERIFY(!closed.save().isEmpty());

        // The opened panel is expected to fill the whole grabbed image.
        window.header()->showMenu();
        const WindowShot open(&window);
        QCOMPARE(open.rectOf("QOZMHamburgerMenu"), open.image().rect());
        QCOMPARE(open.check({"btnClose_Text", "lbClose_Icon", "btnActivateHmbrgr", "iconStatusHmenu", "btnStatus",
                             "btnUsage", "btnSettings", "btnAccount", "btnHelp", "btnAbout", "btnQuit"}),
                 QString());
        QVERIFY(!open.save().isEmpty());
        // The window shows through the clear part; the commands sit on white at the right.
        const QRect container = open.rectOf("menu_container");
        QCOMPARE(container.right(), open.image().width() - 1);
        QCOMPARE(container.height(), open.image().height());
        QCOMPARE(open.colourAt(container.bottomRight() - QPoint(2, 2)), QColor(Qt::white));
        // A pixel near the bottom-left corner is the same in both shots, so the open panel leaves
        // that part clear.
        QCOMPARE(open.colourAt(QPoint(2, open.image().height() - 3)),
                 closed.colourAt(QPoint(2, open.image().height() - 3)));
        QVERIFY(open.rectOf("btnQuit").bottom() < container.bottom());
    }

    void trayMenuUnderTheIcon()
    {
        // A 24 px icon at x 1000 on the top edge. The menu is expected directly under it, with its
        // top at icon.bottom() + 1 = 24 and its left at 1000, and its right edge short of x 1280.
        const QRect icon(1000, 0, 24, 24);
        StandInTrayMenu menu(icon);
        menu.addClientActions();
        menu.popupAtSystemTrayIcon();
        const WindowShot shot(&menu);
        // check with no names is called with its default argument.
        QCOMPARE(shot.check(), QString());
        QCOMPARE(menu.frameGeometry().top(), icon.bottom() + 1);
        QCOMPARE(menu.frameGeometry().left(), icon.left());
        QVERIFY(menu.frameGeometry().right() < 1280);
        QVERIFY(!shot.save().isEmpty());
    }
};

QTEST_MAIN(tst_UiFoundationWindows)
#include "tst_UiFoundationWindows.moc"
