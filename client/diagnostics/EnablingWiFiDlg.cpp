/*
 * Shows a frameless notice with a line of dots that grows every 700 ms until enabled() reports the
 * outcome. enabled() shows the outcome and closes the notice two seconds later. The dot count is
 * static, so each notice picks up the animation where the last one stopped.
 */
#include "client/diagnostics/EnablingWiFiDlg.h"

#include "client/ui/widgets/RoundedCorners.h"

#include <QTimer>

qint32 EnablingWiFiDlg::dots = 0;

EnablingWiFiDlg::EnablingWiFiDlg(QWidget* parent)
    : OZDialog(parent)
    , timer(new QTimer(this))
{
    ui.setupUi(this);
    connect(timer, &QTimer::timeout, this, &EnablingWiFiDlg::updateLabel);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // Fixed before the mask is made, because the mask is taken from the final rect().
    fitEveryLine();
    setMask(roundedCornersMask(rect(), 5));
}

// One size for every line the notice shows: a line that grew with its dots or
// its outcome would otherwise be cut at the window's edge or its rounded mask.
void EnablingWiFiDlg::fitEveryLine()
{
    const QString shown = ui.dotsLabel->text();
    QSize size;
    for (const QString& line : {waitingLine(MostDots), outcomeLine(true), outcomeLine(false)}) {
        ui.dotsLabel->setText(line);
        size = size.expandedTo(sizeHint());
    }
    ui.dotsLabel->setText(shown);
    setFixedSize(size.expandedTo(minimumSizeHint()));
}

QString EnablingWiFiDlg::waitingLine(int extraDots) const
{
    return tr("Enabling WiFi adapter...") + QString(extraDots, QLatin1Char('.'));
}

QString EnablingWiFiDlg::outcomeLine(bool ok) const
{
    return ok ? tr("Wi-Fi adapter enabled") : tr("Unable to activate Wi-Fi adapter");
}

void EnablingWiFiDlg::display()
{
    timer->start(TickMs);
    OZDialog::display();
}

void EnablingWiFiDlg::updateLabel()
{
    // The count runs 0, 1, 2, 3 dots. At 4 the bare line shows and the count resets to 0, and the
    // next tick shows the bare line again before growing.
    if (dots <= MostDots) {
        ui.dotsLabel->setText(waitingLine(dots));
        ++dots;
    } else {
        ui.dotsLabel->setText(waitingLine(0));
        dots = 0;
    }
}

void EnablingWiFiDlg::enabled(bool ok)
{
    // Stopped first, so a late tick cannot overwrite the outcome during the two seconds it stays
    // up.
    timer->stop();
    ui.dotsLabel->setText(outcomeLine(ok));
    QTimer::singleShot(CloseDelayMs, this, &QWidget::close);
}
