// ozm_scripted_nm on a private bus: what a script sets is what a caller gets,
// and every call is printed.
#include "tests/fakes/PrivateBus.h"
#include "tests/fakes/ScriptedNetworkManager.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QtTest>

namespace {

// Nm serves both as the bus name that the tool takes and as the interface name, and NmPath lies
// under the /org/freedesktop subtree that the tool registers.
const QString Nm = QStringLiteral("org.freedesktop.NetworkManager");
const QString NmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

// A value's type and text, object paths by their path.
QString shown(const QVariant& value)
{
    // Only a value that really holds a QDBusObjectPath is shown by its path. Every other value is
    // shown by toString().
    const QString text = value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>()
        ? value.value<QDBusObjectPath>().path()
        : value.toString();
    // The type name goes in front so that a value coming back as another type with the same text
    // still differs. For example, "uint 2" does not match "int 2".
    return QString::fromLatin1(value.typeName()) + ' ' + text;
}

} // namespace

// One ozm_scripted_nm process on one private bus serves every test in this class. Its stdout is a
// single ordered stream, so each test must read every line it causes. A line left unread would be
// taken as the answer to the next test's question.
class tst_ScriptedNmTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void scriptedAnswers_data();
    void scriptedAnswers();
    void callsArePrinted();
    void badLineIsRefused();

private:
    // The next output line, waited for; "(nothing)" when none came.
    QString nextLine();
    // Sends one script line and returns the tool's answer, which is "OK " or "BAD " followed by
    // the line. This relies on the tool printing exactly one answer for each non-empty line.
    QString tell(const QString& line);
    // Runs Properties.Get over the connection that bus->connect("caller") returns. The call blocks
    // for up to 10 s, so a tool that never answers fails the test instead of hanging it.
    QDBusMessage get(const QString& path, const QString& interface, const QString& name);

    std::unique_ptr<PrivateBus> bus;
    QProcess tool;
};

void tst_ScriptedNmTool::initTestCase()
{
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->isRunning());
    // The tool's stderr goes straight to the test's stderr, so its "cannot take" message shows up.
    // Its stdout is kept free for the READY, OK, BAD and CALL lines.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --bus the tool joins the private bus instead of the system bus.
    tool.start(QStringLiteral(OZM_SCRIPTED_NM), {"--bus", bus->address()});
    // The tool prints READY only after the service name is registered. Waiting for it here means
    // no test calls the service before it exists.
    QCOMPARE(nextLine(), QString("READY"));
}

void tst_ScriptedNmTool::cleanupTestCase()
{
    // The end of its input ends it.
    tool.closeWriteChannel();
    // Closing stdin makes the tool's read return 0, which quits its event loop. exec() then
    // returns 0, and that is the exit code checked here.
    QVERIFY(tool.waitForFinished(20000));
    QCOMPARE(tool.exitCode(), 0);
    // The bus is dropped only after the tool has exited, so the tool never loses its bus while it
    // is still running.
    bus.reset();
}

QString tst_ScriptedNmTool::nextLine()
{
    // qWaitFor keeps the event loop running while it polls, so the process output can arrive. The
    // test gives up after 20 s.
    if (!QTest::qWaitFor([this] { return tool.canReadLine(); }, 20000))
        return QStringLiteral("(nothing)");
    return QString::fromUtf8(tool.readLine()).trimmed();
}

QString tst_ScriptedNmTool::tell(const QString& line)
{
    // The tool keeps any partial line pending until a '\n' arrives, so without the newline no
    // answer would ever come.
    tool.write(line.toUtf8() + '\n');
    return nextLine();
}

QDBusMessage tst_ScriptedNmTool::get(const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Nm, path, Properties, "Get");
    call << interface << name;
    return bus->connect("caller").call(call, QDBus::Block, 10000);
}

void tst_ScriptedNmTool::scriptedAnswers_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("bool") << "b"
                          << "false" << QVariant(false);
    QTest::newRow("number") << "u"
                            << "2" << QVariant(2u);
    // Type s takes the text up to the end of the line, so the blanks in the value survive.
    QTest::newRow("text with blanks") << "s"
                                      << "Cafe Wifi 5" << QVariant("Cafe Wifi 5");
    QTest::newRow("bytes") << "ay"
                           << "Home net" << QVariant(QByteArray("Home net"));
    QTest::newRow("object path") << "o"
                                 << "/org/freedesktop/NetworkManager/AccessPoint/1"
                                 << QVariant::fromValue(
                                        QDBusObjectPath("/org/freedesktop/NetworkManager/AccessPoint/1"));
}

void tst_ScriptedNmTool::scriptedAnswers()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    // For the "number" row the line is "property /org/freedesktop/NetworkManager
    // org.freedesktop.NetworkManager Value u 2".
    const QString line = QStringLiteral("property %1 %2 Value %3 %4").arg(NmPath, Nm, type, text);
    QCOMPARE(tell(line), "OK " + line);
    const QDBusMessage reply = get(NmPath, Nm, "Value");
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // Get replies with a QDBusVariant, which is unwrapped before comparing.
    QCOMPARE(shown(reply.arguments().value(0).value<QDBusVariant>().variant()), shown(expected));
    QCOMPARE(nextLine(), QStringLiteral("CALL Get %1 %2 Value").arg(NmPath, Nm));
}

// A method's scripted reply, a Set as the backend sends it, and a call nobody
// scripted, which is refused but still printed.
void tst_ScriptedNmTool::callsArePrinted()
{
    const QString devices = "/org/freedesktop/NetworkManager/Devices/1,/org/freedesktop/NetworkManager/Devices/2";
    // Only the "OK " prefix is checked, because the echoed line is long.
    QCOMPARE(tell("reply " + NmPath + " " + Nm + " GetDevices ao " + devices).left(3), QString("OK "));
    const QDBusMessage reply =
        bus->connect("caller").call(QDBusMessage::createMethodCall(Nm, NmPath, Nm, "GetDevices"), QDBus::Block, 10000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The comma-joined text becomes a list of two object paths.
    QCOMPARE(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0)).size(), 2);
    // A method call's entry starts with the method name and then gives path, interface and method.
    QCOMPARE(nextLine(), "CALL GetDevices " + NmPath + " " + Nm + " GetDevices");

    QDBusMessage set = QDBusMessage::createMethodCall(Nm, NmPath, Properties, "Set");
    set << Nm << QStringLiteral("WirelessEnabled") << QVariant::fromValue(QDBusVariant(true));
    QCOMPARE(bus->connect("caller").call(set, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    // No Set was scripted, yet Set still gets a reply, and its entry records the value as "true".
    QCOMPARE(nextLine(), "CALL Set " + NmPath + " " + Nm + " WirelessEnabled true");

    // Nothing is scripted for Devices/9, so the Get fails. The call is still printed.
    QCOMPARE(get(NmPath + "/Devices/9", Nm + ".Device", "DeviceType").type(), QDBusMessage::ErrorMessage);
    QCOMPARE(nextLine(), "CALL Get " + NmPath + "/Devices/9 " + Nm + ".Device DeviceType");
}

void tst_ScriptedNmTool::badLineIsRefused()
{
    // In order these lines fail because "many" is not a number for u, the line is one word short,
    // "maybe" is neither on nor off, and "answer" is an unknown command.
    for (const QString& line : {QStringLiteral("property /a b c u many"), QStringLiteral("property /a b c"),
                                QStringLiteral("silent maybe"), QStringLiteral("answer everything")})
        QCOMPARE(tell(line), "BAD " + line);
}

QTEST_GUILESS_MAIN(tst_ScriptedNmTool)
#include "tst_ScriptedNmTool.moc"
