/*
 * Checks the WiFi-enabling notice. Repeated updateLabel calls walk the label from the bare text
 * through one, two and three trailing dots and back, and the step count carries from one dialog to
 * the next. After display(), enabled(false) shows the failure text, and the dialog hides itself
 * while keeping that text.
 */
#include "client/diagnostics/EnablingWiFiDlg.h"

#include <QLabel>
#include <QtTest>

class tst_EnablingWiFiDlg : public QObject
{
    Q_OBJECT

private slots:
    void dotsCycle();
    void outcomeThenClose();
};

// The counter belongs to the class, so this runs first, from program start.
void tst_EnablingWiFiDlg::dotsCycle()
{
    EnablingWiFiDlg first;
    auto* label = first.findChild<QLabel*>("dotsLabel");
    const QString text = QStringLiteral("Enabling WiFi adapter...");
    // Five calls from a fresh count: the fifth shows the bare text again, closing one round.
    const QStringList expected = {text, text + ".", text + "..", text + "...", text};
    for (const QString& shown : expected) {
        first.updateLabel();
        QCOMPARE(label->text(), shown);
    }
    // The count is the class's: another notice goes on where this one stopped.
    EnablingWiFiDlg second;
    // The sixth and seventh calls overall, made on a new dialog, give the bare text and then one
    // dot.
    second.updateLabel();
    QCOMPARE(second.findChild<QLabel*>("dotsLabel")->text(), text);
    second.updateLabel();
    QCOMPARE(second.findChild<QLabel*>("dotsLabel")->text(), text + ".");
    QVERIFY(first.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!first.mask().isEmpty());
}

void tst_EnablingWiFiDlg::outcomeThenClose()
{
    EnablingWiFiDlg dlg;
    dlg.display();
    QVERIFY(dlg.isVisible());
    dlg.enabled(false);
    auto* label = dlg.findChild<QLabel*>("dotsLabel");
    QCOMPARE(label->text(), QStringLiteral("Unable to activate Wi-Fi adapter"));
    // The dialog closes on its own, so the test polls for up to twenty seconds and then checks
    // that closing left the failure text in place.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 20000);
    QCOMPARE(label->text(), QStringLiteral("Unable to activate Wi-Fi adapter"));
}

QTEST_MAIN(tst_EnablingWiFiDlg)
#include "tst_EnablingWiFiDlg.moc"
