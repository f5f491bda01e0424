#include "tests/e2e/EndToEndTest.h"

#include "tests/e2e/Poll.h"

#include "shared/wire/LinkProtocol.h"

#include <QtTest>

namespace Event = LinkProtocol::Event;

namespace {

// Another user on the machine tries root's openvpn management channel as fast as
// it can, over TCP on the port it once had and through the socket where it is now,
// asking for the state and for the end of the tunnel; it prints whatever it gets,
// and how often it tried once its standard input closes.
const char Prober[] = R"(
import os, select, socket, sys, time
netns = os.stat('/proc/self/ns/net').st_ino
targets = [(socket.AF_INET, ('127.0.0.1', 10011)), (socket.AF_UNIX, '/run/ozm/%d/management' % netns)]
tries = 0
print('ready', flush=True)
while not select.select([sys.stdin], [], [], 0.01)[0]:
    for family, address in targets:
        tries += 1
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(0.5)
        try:
            s.connect(address)
            s.sendall(b'state\nsignal SIGTERM\n')
            time.sleep(0.3)
            print('got %r from %r' % (s.recv(65536), address), flush=True)
        except OSError:
            pass
        finally:
            s.close()
print('tries', tries, flush=True)
)";

} // namespace

// Root's openvpn obeys the backend alone: its management channel is out of reach
// for the machine's other users.
class tst_EndToEndManagementChannel : public EndToEndTest
{
    Q_OBJECT
public:
    tst_EndToEndManagementChannel()
        : EndToEndTest(Start::Session)
    {}

private slots:
    void otherUserGetsNothingDuringActivation();
};

void tst_EndToEndManagementChannel::otherUserGetsNothingDuringActivation()
{
    TestBed& bed = session->bed();
    const QString home = bed.folder() + QStringLiteral("/prober");
    QVERIFY(bed.makeUserHome(home));
    QProcess prober;
    prober.setProcessChannelMode(QProcess::MergedChannels);
    bed.startAsUser(prober, home, QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-I"), QStringLiteral("-c"), QLatin1String(Prober)});
    QVERIFY(Poll::until([&] { return prober.canReadLine(); }, 15000));
    QTest::qWait(500);
    const QByteArray first = prober.readLine();
    if (first != "ready\n")
        qInfo().noquote() << first + prober.readAll();
    QVERIFY(first == "ready\n");

    QVERIFY(session->activateAndWait());
    prober.closeWriteChannel();
    QVERIFY(prober.waitForFinished(15000));
    const QByteArray heard = prober.readAll();
    QVERIFY2(heard.startsWith("tries ") && heard.mid(6).trimmed().toInt() > 0, heard.constData());

    // The tunnel stays up: nobody else could end it.
    QVERIFY(session->link().nextEvent(QLatin1String(Event::ActivationStateChanged), {}, 3000) == std::nullopt);
    QCOMPARE(bed.pids(QStringLiteral("openvpn")).size(), 1);
}

QTEST_GUILESS_MAIN(tst_EndToEndManagementChannel)
#include "tst_EndToEndManagementChannel.moc"
