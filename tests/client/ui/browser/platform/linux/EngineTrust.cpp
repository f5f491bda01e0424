#include "tests/client/ui/browser/platform/linux/EngineTrust.h"

#include "tests/fakes/StandInService.h"

#include <QCryptographicHash>
#include <QSslKey>
#include <QSslSocket>

namespace {

// Bounds a hang on a busy machine; no timing margin.
constexpr int HandshakeTimeoutMs = 120000;

// The key of the https port's certificate, as Chromium names it in
// --ignore-certificate-errors-spki-list.
QByteArray spkiOf(const StandInService& service)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
    if (!socket.waitForEncrypted(HandshakeTimeoutMs))
        return {};
    const QByteArray spki = socket.peerCertificate().publicKey().toDer();
    return QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64();
}

} // namespace

bool EngineTrust::trustStandIn(const StandInService& service)
{
    const QByteArray spki = spkiOf(service);
    if (spki.isEmpty())
        return false;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-certificate-errors-spki-list=" + spki);
    return true;
}
