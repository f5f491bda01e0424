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
        // The default configuration's list stays empty until a handshake loads the
        // system's store on demand, and setting a list turns that loading off: so
        // the list set here takes the system's store in itself.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> certificates =
            configuration.caCertificates() + QSslConfiguration::systemCaCertificates();
        const QDir folder(Folders::app_folder + QDir::separator() + QLatin1String("certs"));
        const QStringList files = folder.entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Name);
        for (const QString& file : files)
            certificates += QSslCertificate::fromPath(folder.filePath(file), QSsl::Pem,
                                                      QSslCertificate::PatternSyntax::FixedString);
        configuration.setCaCertificates(certificates);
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
