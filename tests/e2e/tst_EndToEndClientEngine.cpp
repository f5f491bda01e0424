#include "tests/e2e/ClientBedTest.h"
#include "tests/e2e/Poll.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString Email = QStringLiteral("carol@example.org");
const QString AccountPassword = QStringLiteral("Plain-Secret-9");
const QString HelpWindow = QStringLiteral("Ozmira - Help");

// Mesa's GL drivers, and the libLLVM its software one pulls in.
const QRegularExpression GlDriver(QStringLiteral("/(libLLVM[^/]*|[^/]*_dri\\.so)$"));
const QRegularExpression WebEngine(QStringLiteral("/libQt5WebEngine[^/]*$"));

// The files of that kind the process maps.
QStringList mapped(int pid, const QRegularExpression& kind)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps of %1)").arg(pid)};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line).section(QLatin1Char(' '), 5).trimmed();
        if (kind.match(path).hasMatch() && !found.contains(path))
            found << path;
    }
    return found;
}

} // namespace

// The installed client on a display that offers GL, as a desktop's does (the
// window tests' own turn it off).
class tst_EndToEndClientEngine : public ClientBedTest
{
    Q_OBJECT
private slots:
    void engineComesWithTheFirstPage();
};

// Signed in, with no page shown, the client maps neither a GL driver nor the
// browser's engine. The quick start guide opened from the Help window loads
// the engine, still without GL, and with its window closed the client goes
// on: Activate brings the tunnel up.
void tst_EndToEndClientEngine::engineComesWithTheFirstPage()
{
    qunsetenv("QT_XCB_GL_INTEGRATION");
    serveAccount(Email, {TestBed::ServerHost});
    // The guide on the service's own host, which the client trusts: it shows
    // only a page it has found there.
    const QString guide = QStringLiteral("https://api.ozmira.net:%1/qsg/").arg(QUrl(service->url()).port());
    service->reply(StandInReply("GET", "/dictionary")
                       .xml("<result><status>success</status><value><product_name>Ozmira</product_name><qsg_url>"
                            + guide.toUtf8() + "</qsg_url></value></result>"));
    service->reply(StandInReply("GET", "/qsg/").header("Content-Type", "text/html").body("<html>Guide</html>"));
    signIn(Email, AccountPassword, "tst_EndToEndClientEngine", FirstRun::No);
    if (QTest::currentTestFailed())
        return;
    const int pid = bed->pids("ozm").value(0);
    QVERIFY(pid > 0);
    QCOMPARE(mapped(pid, GlDriver), QStringList());
    QCOMPARE(mapped(pid, WebEngine), QStringList());

    // The tray's third entry from the bottom; the Help window's first button.
    QVERIFY(desktop->openTrayMenu());
    QVERIFY(desktop->press({"Up", "Up", "Up", "Return"}));
    QVERIFY(desktop->windowShown(HelpWindow, 60000));
    QVERIFY(desktop->typeInto(HelpWindow, QString(), {"Tab", "space"}));
    QVERIFY(desktop->windowShown(FirstRunGuide, 60000));
    QVERIFY(Poll::until([&] { return !mapped(pid, WebEngine).filter("libQt5WebEngineCore").isEmpty(); }, 120000));
    QVERIFY(!desktop->shot(FirstRunGuide, "tst_EndToEndClientEngine-guide").isNull());
    QCOMPARE(mapped(pid, GlDriver), QStringList());
    closeGuide();
    if (QTest::currentTestFailed())
        return;
    activate("tst_EndToEndClientEngine-encrypted");
}

QTEST_GUILESS_MAIN(tst_EndToEndClientEngine)

#include "tst_EndToEndClientEngine.moc"
