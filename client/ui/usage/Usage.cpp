/*
 * Runs the usage dialog. A UsageCommand fetches RangeDays of sessions; this device's sessions fill
 * a table, newest first, and both lists go to the graph. display() starts a fetch only when none
 * is running, and onUsageCommandCompleted() cleans the figures, converts start times to local time
 * and refills the table. The filter buttons set m_rangeStart and the graph's mode, and
 * updateSessions() then shows the sessions that start on or after it, recomputes the average and
 * resizes the table. init() must run before the first display(), because startUsage() dereferences
 * the auth data.
 */
#include "client/ui/usage/Usage.h"

#include "client/api/account/ClientAuthData.h"
#include "client/api/brand/coBranding.h"
#include "client/api/commands/UsageCommand.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/Clock.h"
#include "client/ui/usage/SessionTraffic.h"
#include "ui_Usage.h"

#include <QDebug>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>

namespace {

// Service ids that each get one extra table column once updateServicesList() lists them.
const QString CompressionServiceId = QStringLiteral("10");
const QString AdBlockingServiceId = QStringLiteral("100000");

// The fetch covers this many days whatever the filter, so even the six-month filter, starting at
// most about seven months back, finds its sessions already loaded.
const int RangeDays = 365;
// At most this many rows count towards the table's fixed height; further rows scroll.
const int VisibleRows = 5;
// The narrowest the date column may become; below it, the table and its neighbours are widened
// instead.
const int DateColumnMinimum = 160;

// One decimal, rounded: 12.36 gives "12.4".
QString megabytesText(double megabytes)
{
    return QString::number(megabytes, 'f', 1);
}

// Total hours, so that a session of more than a day does not read as a short one.
QString durationText(qint32 seconds)
{
    // Example: 90061 seconds gives 25, 1 and 1, so "25:01:01".
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

void toLocalTime(QList<DataSession>& sessions)
{
    for (DataSession& session : sessions)
        session.start = session.start.toLocalTime();
}

// Midnight at the start of Clock::today(), in local time.
QDateTime startOfToday()
{
    return QDateTime(Clock::today(), QTime(0, 0));
}

} // namespace

Usage::Usage(QWidget* parent)
    : OZDialog(parent)
    , ui(std::make_unique<Ui::Usage>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    ui->helpCurrentSession->hide();
    updateUi();
    ui->twSessions->setColumnWidth(1, 120);
    ui->twSessions->setColumnWidth(2, 120);
    ui->twSessions->hide();
    connectFilter(ui->btnDays1, UsageGraphData::Day, &Usage::setVisibleDays, 1);
    connectFilter(ui->btnDays7, UsageGraphData::Week, &Usage::setVisibleDays, 7);
    connectFilter(ui->btnDays30, UsageGraphData::Month, &Usage::setVisibleMonths, 1);
    connectFilter(ui->btnDays90, UsageGraphData::ThreeMonths, &Usage::setVisibleMonths, 3);
    connectFilter(ui->btnDays180, UsageGraphData::SixMonths, &Usage::setVisibleMonths, 6);
    connect(ui->btnCloseUsage, &QPushButton::clicked, this, &QWidget::close);
    // Goes through the same clicked path the user takes, so the one-day range and the graph's Day
    // mode are set together.
    ui->btnDays1->click();
    // Zero bytes hides the current-session caption until real traffic is reported.
    setTraffic(0, 0);
    setAverageTraffic(0.0);
}

Usage::~Usage() = default;

void Usage::connectFilter(QPushButton* button, int graphMode, void (Usage::*setRange)(int), int count)
{
    // The range is set first, so the table is refilled before the graph switches mode.
    connect(button, &QPushButton::clicked, this, [this, graphMode, setRange, count] {
        (this->*setRange)(count);
        ui->wGraph->setShowMode(UsageGraphData::ShowMode(graphMode));
    });
}

void Usage::init(QSharedPointer<HttpAccess> access, QSharedPointer<ClientAuthData> auth)
{
    m_access = access;
    m_auth = auth;
}

void Usage::display()
{
    // A fetch still running is not restarted. m_command is cleared on completion, so each later
    // display fetches again.
    if (!m_command)
        startUsage();
    OZDialog::display();
    updateUi();
}

void Usage::startUsage()
{
    // m_command is null here whenever startUsage() is reached from display(), and deleting null
    // does nothing.
    delete m_command.data();
    m_command = new UsageCommand(*m_auth, UsageCommand::Days, RangeDays, this);
    connect(m_command.data(), &UsageCommand::completed, this, &Usage::onUsageCommandCompleted);
    m_command->execute(m_access.data());
}

void Usage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        updateUi();
    }
    OZDialog::changeEvent(event);
}

void Usage::updateUi()
{
    // Re-applies the texts that depend on the language from the stored figures, so a language
    // change keeps the shown numbers.
    setWindowTitle(OZDialog::windowTitleShort_ + tr(" - Usage"));
    setAverageTraffic(m_averageTraffic);
    setTraffic(m_currentBytes, 0);
}

void Usage::applyBrandInfo()
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    if (!logo.isNull())
        ui->lbLogoImage->setPixmap(QPixmap::fromImage(logo));
}

void Usage::setTraffic(quint64 currentBytes, quint64 /*totalBytes*/)
{
    m_currentBytes = currentBytes;
    // Zero bytes is read as no session running, which hides the caption, the separator line and
    // the encrypted amount.
    const bool running = currentBytes != 0;
    ui->widgetCurrentSessionCaption->setVisible(running);
    ui->line->setVisible(running);
    ui->wgAmountEncrypted->setVisible(running);
    // Decimal megabytes: 1500000 bytes shows as "1.5".
    const QString megabytes = megabytesText(double(currentBytes) / 1000000.0);
    ui->lbAmountEncrypted->setText(QStringLiteral("%1: %2 %3")
                                       .arg(tr("Amount encrypted", "Amount encrypted: 42 MB"), megabytes,
                                            QCoreApplication::translate("QObject", "MB")));
    ui->lbCurrentSession->setText(tr("Current session: %1 MB").arg(megabytes));
}

void Usage::setAverageTraffic(double megabytes)
{
    m_averageTraffic = megabytes;
    ui->lbAverage->setText(tr("Average: %1 MB").arg(megabytesText(megabytes)));
}

void Usage::setVisibleDays(int days)
{
    // With days=1 the range starts at today's midnight; with days=7 it starts at midnight six days
    // ago, so today is one of the seven days.
    m_rangeStart = startOfToday().addDays(1 - days);
    updateSessions();
}

void Usage::setVisibleMonths(int months)
{
    const QDate today = Clock::today();
    // The range starts on the first of the month `months` back, so the current month's days are
    // included on top. In month M, months=3 starts on the first of M-3.
    m_rangeStart = QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0)).addMonths(-months);
    updateSessions();
}

void Usage::onUsageCommandCompleted(bool success)
{
    UsageCommand* command = m_command.data();
    // Nothing is handled when no command is tracked.
    if (!command)
        return;
    // deleteLater keeps the command alive until control returns to the event loop, so its results
    // can still be read below.
    command->deleteLater();
    // It no longer runs: the next display asks again.
    m_command.clear();
    if (!success || !command->isSuccess()) {
        qDebug().noquote() << "Usage command failed:" << (success ? "true" : "false")
                           << (command->isSuccess() ? "true" : "false") << command->resultText();
        // On failure only the stored list is dropped; nothing is redrawn here.
        m_sessions.clear();
        return;
    }
    QList<DataSession> current = command->sessions;
    QList<DataSession> all = command->allSessions;
    // Both lists are cleaned before any label or pixel position is computed from them.
    const int replaced = SessionTraffic::sanitise(current) + SessionTraffic::sanitise(all);
    if (replaced > 0)
        qWarning().noquote() << "Usage: traffic figures that are no sane number count as 0:" << replaced;
    toLocalTime(current);
    toLocalTime(all);
    // Only this device's sessions feed the table and the average; both lists feed the graph.
    m_sessions = current;
    ui->wGraph->setData(current, all);
    updateSessions();
}

void Usage::setCell(int row, int column, const QString& text)
{
    ui->twSessions->setItem(row, column, new QTableWidgetItem(text));
}

void Usage::updateSessions()
{
    QTableWidget* table = ui->twSessions;
    // -1 marks a service whose column has not been added.
    const int compressionColumn = m_serviceColumns.value(CompressionServiceId, -1);
    const int adBlockingColumn = m_serviceColumns.value(AdBlockingServiceId, -1);
    int rows = 0;
    double sum = 0;
    // Reads the list from its end and stops at the first session that has no valid start or starts
    // before m_rangeStart. It therefore expects the sessions to be ordered by start, oldest first,
    // and the table lists the newest first.
    for (int i = m_sessions.size() - 1; i >= 0 && m_sessions[i].start.isValid() && m_sessions[i].start >= m_rangeStart;
         --i, ++rows) {
        const DataSession& session = m_sessions[i];
        // Rows are added only as needed; setRowCount below cuts the surplus rows left from a wider
        // range.
        if (table->rowCount() <= rows)
            table->insertRow(rows);
        setCell(rows, 0, session.start.toString(tr("yyyy-MM-dd HH:mm:ss")));
        setCell(rows, 1, durationText(session.duration));
        setCell(rows, 2, megabytesText(session.traffic) + " MB");
        if (compressionColumn >= 0)
            setCell(rows, compressionColumn, megabytesText(session.savings));
        if (adBlockingColumn >= 0)
            setCell(rows, adBlockingColumn, QString::number(session.adHits));
        sum += session.traffic;
    }
    table->setRowCount(rows);
    adjustTableWidget(rows);
    // Average over the shown rows: sessions of 10, 20 and 30 MB give 20.0, and no rows give 0.
    setAverageTraffic(rows > 0 ? sum / rows : 0.0);
}

void Usage::updateServicesList(QStringList services_id)
{
    // A service is added only once. A later list without it keeps its column, and a repeated id
    // adds nothing.
    const QList<QPair<QString, QString>> services{{CompressionServiceId, tr("Compression Savings")},
                                                  {AdBlockingServiceId, tr("Ads Blocked")}};
    QTableWidget* table = ui->twSessions;
    bool added = false;
    for (const auto& service : services) {
        if (!services_id.contains(service.first) || m_serviceColumns.contains(service.first))
            continue;
        const int column = table->columnCount();
        table->setColumnCount(column + 1);
        auto* header = new QTableWidgetItem(service.second);
        // The new header copies the alignment of the column before it, when that column has a
        // header item.
        if (QTableWidgetItem* previous = table->horizontalHeaderItem(column - 1))
            header->setTextAlignment(previous->textAlignment());
        table->setHorizontalHeaderItem(column, header);
        m_serviceColumns.insert(service.first, column);
        added = true;
    }
    if (added) {
        adjustTableWidgetWidth();
        updateSessions();
    }
}

void Usage::adjustTableWidget(int rows)
{
    QTableWidget* table = ui->twSessions;
    // An empty range hides the table rather than showing a header alone.
    if (rows == 0) {
        table->hide();
    } else {
        int heights = 0;
        // The height fits up to VisibleRows rows: 8 rows of 20 pixels count as 100, plus the
        // header and both frame edges.
        for (int row = 0; row < std::min(rows, VisibleRows); ++row)
            heights += table->rowHeight(row);
        // The header's own height is stale while the table was hidden; its hint
        // already holds the style's padding.
        QHeaderView* header = table->horizontalHeader();
        // Polishing makes the header's size hint follow the current style before it is read.
        header->ensurePolished();
        table->setFixedHeight(heights + header->sizeHint().height() + 2 * table->frameWidth());
        table->show();
        adjustTableWidgetWidth();
    }
    adjustSize();
}

void Usage::adjustTableWidgetWidth()
{
    QTableWidget* table = ui->twSessions;
    QHeaderView* header = table->horizontalHeader();
    header->resizeSections(QHeaderView::ResizeToContents);
    int others = 0;
    // Column 0, the date, takes whatever width the other columns leave.
    for (int column = 1; column < table->columnCount(); ++column)
        others += table->columnWidth(column);
    int width = table->width() - others;
    // More rows than VisibleRows bring a vertical scrollbar, whose width comes off the date
    // column. Polishing first gives its size hint under the current style.
    if (table->rowCount() > VisibleRows) {
        QScrollBar* bar = table->verticalScrollBar();
        bar->style()->polish(bar);
        width -= bar->sizeHint().width();
    }
    table->setColumnWidth(0, width);
    // Example: if the date column would get 130 pixels, the table's minimum width grows by the 30
    // pixels missing. The graph and the info label grow to match.
    if (width >= DateColumnMinimum)
        return;
    table->setMinimumWidth(table->width() - width + DateColumnMinimum);
    table->setColumnWidth(0, DateColumnMinimum);
    ui->wGraph->updateMinSize(table->minimumWidth());
    ui->lbUsageGraphInfo->setMinimumWidth(ui->lbUsageGraphInfo->minimumWidth() + DateColumnMinimum - width);
    adjustSize();
}
