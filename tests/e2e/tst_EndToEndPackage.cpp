#include "tests/e2e/ClientBedTest.h"

#include <QtTest>

namespace {
const QString Email = QStringLiteral("alice@example.org");
const QString AccountPassword = QStringLiteral("Plain-Secret-7");
} // namespace

// The client as its Debian package installs it, started by its user through the
// package's command on the PATH: the backend's installation check passes on the
// package's own owners and modes, untouched by the bed, and the client signs in
// and activates, trusting the service through the system's certificate
// authorities alone, as an installation meets them.
class tst_EndToEndPackage : public ClientBedTest
{
    Q_OBJECT
public:
    tst_EndToEndPackage()
        : ClientBedTest(TestBed::NameService::HostsFile, Installation::Package)
    {}

private slots:
    void packagedClientSignsInAndActivates();
};

void tst_EndToEndPackage::packagedClientSignsInAndActivates()
{
    QVERIFY2(!QFileInfo::exists(bed->appDir() + "/certs"), "the application folder has certificates of its own");
    serveAccount(Email, {TestBed::ServerHost});
    signIn(Email, AccountPassword, "tst_EndToEndPackage");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(client->seen(0, "Self-check result: Self-check completed successfully\\.", 0),
             "the installation check did not pass");
    activate("tst_EndToEndPackage-encrypted");
}

QTEST_GUILESS_MAIN(tst_EndToEndPackage)
#include "tst_EndToEndPackage.moc"
