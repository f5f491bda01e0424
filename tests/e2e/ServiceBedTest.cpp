/*
 * Builds the bed that a test class shares across its cases. setUpBed makes the bed, starts the
 * service on the side chosen at construction and the web host in the servers' namespace, and
 * trusts both CAs where caPlace says. It ends with the test's prepareBed. checkCaseEnd runs after
 * each case and tearDownBed once at the end, which drops the objects in reverse order of creation.
 */
#include "tests/e2e/ServiceBedTest.h"

#include "tests/e2e/Poll.h"

#include "tests/client/api/ApiTestKit.h"
#include "tests/fakes/WebHostStandIn.h"

#include <QDir>
#include <QFile>
#include <QtTest>

ServiceBedTest::ServiceBedTest(TestBed::NameService nameService, ServicePlace servicePlace)
    : m_nameService(nameService)
    , m_servicePlace(servicePlace)
{}

ServiceBedTest::~ServiceBedTest() = default;

void ServiceBedTest::setUpBed()
{
    bed = std::make_unique<TestBed>(m_nameService);
    // setUp gives an empty string on success, so a failure shows its message in the comparison.
    QCOMPARE(bed->setUp(), QString());
    const bool serverSide = m_servicePlace == ServicePlace::ServerSide;
    // One launcher serves both places. On the server side the service starts in the servers'
    // namespace and is given ServerHost; otherwise it starts on the client side with an empty
    // host.
    service = std::make_unique<StandInService>(
        [this, serverSide](QProcess& process, const QString& program, const QStringList& arguments) {
            if (serverSide)
                bed->startOnServerSide(process, program, arguments);
            else
                bed->start(process, program, arguments);
        },
        serverSide ? TestBed::ServerHost : QString());
    QVERIFY(service->isRunning());
    QVERIFY(trust(service->appFolder() + "/certs/test-ca.pem", "ozmira-service-ca"));
    // The bed's data folder gets the service's licenseserver file.
    writeFile(bed->dataDir() + "/licenseserver", contentOf(service->dataFolder() + "/licenseserver"));
    // Without its page the account flow takes the network for one behind a
    // log-in page and never finishes its configuration.
    webHost = std::make_unique<WebHostStandIn>(
        TestBed::ServerHost, QString(), QByteArray("Your connection is confirmed."),
        [this](QProcess& process, const QString& program, const QStringList& arguments) {
            // The web host always runs in the servers' namespace, whichever side the service is
            // on.
            bed->startOnServerSide(process, program, arguments);
        });
    QVERIFY(webHost->isRunning());
    QVERIFY(trust(WebHostStandIn::caFile(), "ozmira-web-host-ca"));
    prepareBed();
}

bool ServiceBedTest::trust(const QString& pemFile, const QString& name) const
{
    // SystemStore goes through the bed's script. AppFolder copies the PEM to certs/<name>.pem, and
    // QFile::copy fails when that file already exists.
    if (caPlace == CaPlace::SystemStore)
        return bed->trustCertificate(pemFile, name);
    return QDir(bed->appDir()).mkpath(QStringLiteral("certs"))
        && QFile::copy(pemFile, bed->appDir() + QStringLiteral("/certs/") + name + QStringLiteral(".pem"));
}

void ServiceBedTest::tearDownBed()
{
    // This is the reverse of setUpBed, with the bed last, since its destructor tears the bed down.
    webHost.reset();
    service.reset();
    bed.reset();
}

void ServiceBedTest::checkCaseEnd()
{
    // The service forgets this case's requests and replies before anything is
    // judged: a failed check returns at once and must not leave them to the next.
    const QStringList violations = service->violations();
    service->reset();
    // The network is brought up even when the case left it down, and every openvpn gets up to 20 s
    // to go.
    QVERIFY(bed->setNetworkUp(true));
    QVERIFY(Poll::until([this] { return bed->pids("openvpn").isEmpty(); }, 20000));
    QCOMPARE(violations, QStringList());
}

QList<StandInRequest> ServiceBedTest::requests(const QString& path, const QString& act) const
{
    QList<StandInRequest> found;
    for (const StandInRequest& request : service->requests())
        if (request.path == path && request.act == act)
            found << request;
    return found;
}
