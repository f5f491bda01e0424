#include "tests/tools/ozm_uishow/UsageWindows.h"

#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/UsageCommand.h"
#include "client/ui/usage/Usage.h"
#include "client/ui/usage/UsageGraph.h"
#include "tests/client/api/CommandBench.h"
#include "tests/client/ui/UsageReply.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

namespace {

using Keys = QMap<QString, QString>;

// The stand-in service and the account behind a usage window, living as long as it.
class UsageBackdrop : public QObject
{
public:
    // Parented to the window, so the bench and the account are deleted with it and stay valid for
    // the window's whole life.
    explicit UsageBackdrop(QObject* parent)
        : QObject(parent)
    {
        CommandBench::fillAccount(account);
    }

    CommandBench bench;
    ClientAuthData account;
};

// A missing key gives no rows and leaves error alone; a value UsageReply cannot read may set it.
QList<UsageReply::Row> rowsOf(const Keys& keys, const QString& key, QString* error)
{
    QList<UsageReply::Row> rows;
    if (keys.contains(key))
        UsageReply::readTsv(keys.value(key), &rows, error);
    return rows;
}

// Until the reply is in, so that the first picture shows it.
void waitForUsage(Usage& usage)
{
    // No command child means no request is in flight, so there is nothing to wait for.
    auto* command = usage.findChild<UsageCommand*>();
    if (!command)
        return;
    QEventLoop loop;
    QObject::connect(command, &HttpCommand::completed, &loop, &QEventLoop::quit);
    // Quits on the reply or after 30 s, whichever comes first, so a reply that never comes cannot
    // hang the tool.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Each point as [ISO time, traffic, pixel x, pixel y], the indices tst_UiShowUsage reads.
QJsonArray pointsOf(const QList<UsageGraphData::TrafficPoint>& points)
{
    QJsonArray result;
    for (const UsageGraphData::TrafficPoint& point : points)
        result.append(
            QJsonArray{point.time.toString(Qt::ISODate), point.traffic, point.pixelPos.x(), point.pixelPos.y()});
    return result;
}

QByteArray dumpOf(const UsageGraph& graph)
{
    // Screen position of the graph's top-left corner.
    const QPoint origin = graph.mapToGlobal(QPoint(0, 0));
    const UsageGraph::Margins margins = graph.margins();
    QJsonArray x;
    for (const UsageGraphData::XAxisLabel& label : graph.data().xAxisLabels())
        x.append(QJsonArray{label.text, label.time.toString(Qt::ISODate)});
    QJsonArray y;
    for (const UsageGraphData::YAxisLabel& label : graph.data().yAxisLabels())
        y.append(QJsonArray{label.text, label.value});
    const QJsonObject dump{
        {"size", QJsonArray{graph.width(), graph.height()}},
        {"origin", QJsonArray{origin.x(), origin.y()}},
        {"margins",
         QJsonObject{
             {"top", margins.top}, {"right", margins.right}, {"bottom", margins.bottom}, {"left", margins.left}}},
        {"x", x},
        {"y", y},
        {"this", pointsOf(graph.data().currentDevicePoints())},
        {"all", pointsOf(graph.data().allDevicesPoints())},
    };
    return QJsonDocument(dump).toJson(QJsonDocument::Indented);
}

} // namespace

std::unique_ptr<QWidget> UsageWindows::showUsage(const Keys& keys, QString* error)
{
    const QList<UsageReply::Row> current = rowsOf(keys, "sessions", error);
    const QList<UsageReply::Row> all = rowsOf(keys, "all", error);
    const QString filter = keys.value("filter", "1");
    // Checked here because the value names a button: 90 clicks btnDays90 below. A value with no
    // button would leave findChild null.
    if (!QStringList{"1", "7", "30", "90", "180"}.contains(filter))
        *error = "filter takes 1, 7, 30, 90 or 180";
    bool bytesOk = false;
    const quint64 bytes = keys.value("traffic", "0").toULongLong(&bytesOk);
    if (!bytesOk)
        *error = "traffic takes a count of bytes";
    // Each failed check overwrites error, so only the last message is returned.
    if (!error->isEmpty())
        return nullptr;

    auto usage = std::make_unique<Usage>();
    auto* backdrop = new UsageBackdrop(usage.get());
    backdrop->bench.reply("GET", "/mobile/licMobile", "usage", UsageReply::children(current, all));
    usage->init(QSharedPointer<HttpAccess>::create(backdrop->bench.service->url()),
                QSharedPointer<ClientAuthData>(&backdrop->account, [](ClientAuthData*) {}));
    usage->findChild<QPushButton*>("btnDays" + filter)->click();
    usage->setTraffic(bytes, 0);
    // Comma-separated ids: "10,100000" gives two entries.
    if (keys.contains("services"))
        usage->updateServicesList(keys.value("services").split(','));
    usage->move(200, 50);
    usage->display();
    waitForUsage(*usage);
    return usage;
}

std::unique_ptr<QWidget> UsageWindows::showGraph(const Keys& keys, QString* error)
{
    const QList<UsageReply::Row> current = rowsOf(keys, "sessions", error);
    const QList<UsageReply::Row> all = rowsOf(keys, "all", error);
    bool modeOk = false;
    const int mode = keys.value("mode", "0").toInt(&modeOk);
    const QStringList size = keys.value("size", "520x240").split('x');
    if (!modeOk)
        *error = "mode takes a number";
    if (size.size() != 2)
        *error = "size takes WxH";
    if (!error->isEmpty())
        return nullptr;

    auto graph = std::make_unique<UsageGraph>();
    graph->setObjectName("wGraph");
    graph->setStyleSheet("font-size: 14px; font-family: KievitComp;");
    graph->setShowMode(UsageGraphData::ShowMode(mode));
    graph->setData(UsageReply::sessions(current), UsageReply::sessions(all));
    graph->resize(size[0].toInt(), size[1].toInt());
    graph->move(200, 150);
    graph->show();
    // Pixel positions follow the first drawing.
    graph->grab();
    const QString dump = keys.value("graph-dump");
    if (!dump.isEmpty()) {
        QFile file(dump);
        const QByteArray json = dumpOf(*graph);
        // The graph is still returned when the dump cannot be written, with error set.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
            *error = "cannot write " + dump;
    }
    return graph;
}
