// The test display's screenshots: a window is pictured once it shows what it
// paints, never as the one colour it has before; one that stays a single
// colour gives no picture.
#include "tests/e2e/BedDesktop.h"

#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

constexpr QRgb Content = 0x0EA34B;

// Black, as a window on the display is before its first paint, until it is
// given something to show.
class LateWindow : public QWidget
{
public:
    void showContent()
    {
        m_content = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_content ? Qt::white : Qt::black);
        if (m_content)
            painter.fillRect(20, 20, 60, 30, QColor(Content));
    }

private:
    bool m_content = false;
};

} // namespace

class tst_BedDesktop : public QObject
{
    Q_OBJECT

private slots:
    void shotWaitsForAPaintedWindow_data();
    void shotWaitsForAPaintedWindow();
};

void tst_BedDesktop::shotWaitsForAPaintedWindow_data()
{
    QTest::addColumn<int>("contentAfterMs");
    QTest::addColumn<bool>("pictured");
    QTest::newRow("painted late") << 2000 << true;
    QTest::newRow("never painted") << -1 << false;
}

void tst_BedDesktop::shotWaitsForAPaintedWindow()
{
    QFETCH(int, contentAfterMs);
    QFETCH(bool, pictured);
    LateWindow window;
    window.setWindowTitle(QStringLiteral("late window"));
    window.resize(200, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (contentAfterMs >= 0)
        QTimer::singleShot(contentAfterMs, &window, &LateWindow::showContent);

    BedDesktop desktop;
    const QString name = QStringLiteral("tst_BedDesktop-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    const QImage picture = desktop.shot(QStringLiteral("late window"), name);
    QCOMPARE(!picture.isNull(), pictured);
    if (pictured)
        QCOMPARE(picture.pixel(30, 30) & RGB_MASK, Content);
}

QTEST_MAIN(tst_BedDesktop)
#include "tst_BedDesktop.moc"
