/*
 * Checks OZDialog's placement and key handling on a fixed 800×600 screen. moveToCenter and
 * position memory are checked by their resulting pos(), and resizes are checked for being kept
 * above the screen bottom. display() is checked for which other windows it hides: popups, other
 * dialogs and plain top-level windows. A Stubborn wrapper stands for a window that refuses both
 * close() and hide(), so display() has to give up, log it, and still show itself. cleanup() hides
 * every top-level window so that each display row starts from an empty screen.
 */
#include "client/ui/OZDialog.h"
#include "tests/client/ui/UiTestKit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// A window that neither close() nor hide() gets rid of.
template <class Base>
class Stubborn : public Base
{
public:
    // Only showing goes through: hide() and setVisible(false) leave the window as it is.
    void setVisible(bool visible) override
    {
        if (visible)
            Base::setVisible(true);
    }

protected:
    // Ignoring the event makes close() fail, so display() cannot get rid of the window that way
    // either.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

class tst_OZDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTestKit::prepare();
        // Every expected position below is worked out from this 800×600 available area.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
    }
    void cleanup()
    {
        // display() acts on every visible top-level window, so leftovers from one row would change
        // the next.
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    }

    void moveToCenter_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        // (800−300)/2 = 250 and (600−200)/2 = 200. For the odd size, (800−301)/2 = 249.5 lands on
        // 249, rounded down. For the too-large size, (800−1001)/2 = −100.5 gives −101, not −100,
        // and the position is not clamped to the screen.
        QTest::newRow("even") << QSize(300, 200) << QPoint(250, 200);
        QTest::newRow("odd") << QSize(301, 201) << QPoint(249, 199);
        QTest::newRow("larger than the screen") << QSize(1001, 700) << QPoint(-101, -50);
    }
    void moveToCenter()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        OZDialog dialog;
        dialog.resize(size);
        dialog.moveToCenter();
        QCOMPARE(dialog.pos(), expected);
        // Confirms the dialog's meta-object is OZDialog itself, not a subclass.
        QCOMPARE(dialog.metaObject()->className(), "OZDialog");
    }

    void positionMemory_data()
    {
        QTest::addColumn<QPoint>("hiddenAt");
        QTest::addColumn<bool>("explicitlyMoved");
        QTest::addColumn<bool>("backThere");
        // The dialog is hidden at hiddenAt, then moved to (40, 30). On the next show it returns to
        // hiddenAt unless Qt::WA_Moved is set, in which case (40, 30) stays. A hidden position of
        // (0, 0) counts as nothing remembered.
        QTest::newRow("remembered") << QPoint(300, 200) << false << true;
        QTest::newRow("moved since") << QPoint(300, 200) << true << false;
        QTest::newRow("nothing remembered") << QPoint(0, 0) << false << false;
    }
    void positionMemory()
    {
        QFETCH(QPoint, hiddenAt);
        QFETCH(bool, explicitlyMoved);
        QFETCH(bool, backThere);
        OZDialog dialog;
        dialog.resize(200, 100);
        dialog.show();
        dialog.move(hiddenAt);
        dialog.hide();
        dialog.move(40, 30);
        dialog.setAttribute(Qt::WA_Moved, explicitlyMoved);
        dialog.show();
        QCOMPARE(dialog.pos() == hiddenAt, backThere);
        if (explicitlyMoved)
            QCOMPARE(dialog.pos(), QPoint(40, 30));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("swallowed");
        // Escape, Return and keypad Enter, with or without a modifier, are accepted. Unlike in a
        // plain QDialog, they neither click the default button nor finish the dialog, as the
        // checks below the send show.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << true;
        QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
        QTest::newRow("function key") << int(Qt::Key_F5) << int(Qt::NoModifier) << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, swallowed);
        OZDialog dialog;
        auto* button = new QPushButton("OK", &dialog);
        button->setDefault(true);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();

        // The event is built and sent directly so that its accepted flag can be read afterwards.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QApplication::sendEvent(&dialog, &press);
        // QDialog leaves keys it has no use for unaccepted, for the parent to see.
        QCOMPARE(press.isAccepted(), swallowed);
        QVERIFY(dialog.isVisible());
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(finished.count(), 0);
    }

    void keptAboveTheBottom_data()
    {
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QSize>("grownTo");
        QTest::addColumn<QPoint>("expected");
        // A 300-tall dialog at y = 500 would end at row 799. It moves up to y = 299, so its last
        // row is 299 + 300 − 1 = 598, just under 599. A 700-tall one goes to y = 0. Extra width
        // moves nothing, and a parented dialog is never moved.
        QTest::newRow("passes the bottom") << false << QPoint(100, 500) << QSize(300, 300) << QPoint(100, 299);
        QTest::newRow("fits") << false << QPoint(100, 50) << QSize(300, 300) << QPoint(100, 50);
        QTest::newRow("taller than the screen") << false << QPoint(100, 500) << QSize(300, 700) << QPoint(100, 0);
        QTest::newRow("wider than the screen") << false << QPoint(10, 500) << QSize(800, 300) << QPoint(10, 500);
        QTest::newRow("has a parent") << true << QPoint(100, 500) << QSize(300, 300) << QPoint(100, 500);
    }
    void keptAboveTheBottom()
    {
        QFETCH(bool, withParent);
        QFETCH(QPoint, at);
        QFETCH(QSize, grownTo);
        QFETCH(QPoint, expected);
        QWidget parent;
        OZDialog dialog(withParent ? &parent : nullptr);
        // Frameless, so that the frame is the window and the rows read plainly.
        dialog.setWindowFlag(Qt::FramelessWindowHint);
        dialog.resize(200, 50);
        dialog.show();
        dialog.move(at);
        dialog.resize(grownTo);
        QCOMPARE(dialog.pos(), expected);
        // Only when a move happened and the dialog fits: its last row must then stay above the
        // screen's last row, 599.
        if (expected.y() != at.y() && grownTo.height() < 600)
            QVERIFY(dialog.frameGeometry().bottom() < 599);
    }

    void displayClearsTheWay_data()
    {
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<bool>("otherDialogStays");
        QTest::newRow("top-level") << false << false;
        QTest::newRow("with a parent") << true << true;
    }
    // A top-level dialog hides other visible dialogs; a parented one leaves them. Both close the
    // open popup menu, and neither touches a plain top-level window such as the tray icon's.
    void displayClearsTheWay()
    {
        QFETCH(bool, withParent);
        QFETCH(bool, otherDialogStays);
        QWidget owner;
        QDialog other;
        other.show();
        // The window an XEmbed tray makes for the tray icon is a plain top-level widget.
        QWidget trayIconWindow;
        trayIconWindow.show();
        QMenu menu;
        menu.addAction("Status");
        menu.popup(QPoint(10, 10));
        // Confirms the menu really is the active popup, so its disappearance after display() means
        // something.
        QCOMPARE(QApplication::activePopupWidget(), &menu);

        OZDialog dialog(withParent ? &owner : nullptr);
        dialog.display();
        QVERIFY(dialog.isVisible());
        QVERIFY(!menu.isVisible());
        QCOMPARE(other.isVisible(), otherDialogStays);
        QVERIFY(trayIconWindow.isVisible());
    }

    void displayGivesUpOnAStubbornWindow_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::newRow("popup") << true;
        QTest::newRow("modal") << false;
    }
    // In both rows the blocking window (the popup or the application-modal dialog) survives
    // display(). display() logs the same debug line either way and still shows itself.
    void displayGivesUpOnAStubbornWindow()
    {
        QFETCH(bool, popup);
        Stubborn<QMenu> menu;
        Stubborn<QDialog> modal;
        if (popup) {
            menu.addAction("Quit");
            menu.popup(QPoint(10, 10));
            QCOMPARE(QApplication::activePopupWidget(), &menu);
        } else {
            modal.setWindowModality(Qt::ApplicationModal);
            modal.show();
            QCOMPARE(QApplication::activeModalWidget(), &modal);
        }
        QTest::ignoreMessage(QtDebugMsg, "Cannot close or hide popup window.");
        // Parented to the modal dialog in both rows, so the new dialog is not blocked by it in the
        // modal row.
        OZDialog dialog(&modal);
        dialog.display();
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(tst_OZDialog)
#include "tst_OZDialog.moc"
