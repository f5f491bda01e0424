#include "client/api/http/TransportRules.h"

#include "client/api/Folders.h"

#include <QDebug>
#include <QDir>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace TransportRules {

bool allowsRedirect(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme().toLower();
    return scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && from.scheme().toLower() == QLatin1String("http"));
}

bool allowsServiceRedirect(const QUrl& from, const QUrl& to)
{
    const int defaultPort = to.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    return allowsRedirect(from, to) && !to.host().isEmpty() && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
        && from.port(defaultPort) == to.port(defaultPort);
}

void trustExtraCertificates()
{
    static const bool installed = [] {
        QList<QSslCertificate> extra;
        const QDir folder(Folders::app_folder + QDir::separator() + QLatin1String("certs"));
        const QStringList files = folder.entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Name);
        for (const QString& file : files)
            extra += QSslCertificate::fromPath(folder.filePath(file), QSsl::Pem,
                                               QSslCertificate::PatternSyntax::FixedString);
        // Without extra ones the system's store is left to the handshakes, which
        // look a certificate authority up there when they need it. Setting a list
        // turns that off, so a list with extra ones holds the whole store: read
        // whole, it takes a while.
        if (extra.isEmpty())
            return true;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(configuration.caCertificates() + QSslConfiguration::systemCaCertificates()
                                        + extra);
        QSslConfiguration::setDefaultConfiguration(configuration);
        return true;
    }();
    Q_UNUSED(installed)
}

void applyIgnoredCertificateErrors(QNetworkReply* reply)
{
    reply->ignoreSslErrors({QSslError(QSslError::CertificateExpired)});
}

void logCertificateErrors(const QList<QSslError>& errors)
{
    qDebug("SSL errors:");
    for (const QSslError& error : errors)
        qDebug().noquote() << int(error.error()) << error.errorString();
}

} // namespace TransportRules
