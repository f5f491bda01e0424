/*
 * Builds the VPN error report. The e-mail, device id, platform name, OS version, client version
 * and client address go as query parameters. The failed server's address, name, cluster, error
 * text and timestamp go as a one-element JSON array in the body.
 */
#include "client/api/commands/LogVPNErrorCommand.h"

#include "client/api/host/SystemFunctions.h"
#include "client/api/host/platform/linux/PlatformNames.h"

#include "shared/OzmVersion.h"

LogVPNErrorCommand::LogVPNErrorCommand(const ClientAuthData& auth, const QString& clientIp, const QString& serverIp,
                                       const QString& serverName, const QString& clusterName, const QString& error,
                                       long timestamp, QObject* parent)
    : JsonReportCommand(QStringLiteral("log_vpn_error"), auth, {Email, DeviceId}, parent)
{
    // The error log is the one report the service takes without "fmt".
    params.remove(QStringLiteral("fmt"));
    send(QStringLiteral("osname"), PlatformNames::os);
    send(QStringLiteral("osversion"), ozm::getOSVersion());
    send(QStringLiteral("clientversion"), QStringLiteral(OZM_VERSION));
    send(QStringLiteral("clientip"), clientIp);
    // The strings are escaped and sit inside quotes in the template, while the timestamp goes in
    // unquoted as a JSON number.
    sendJson(
        QStringLiteral("[{\"serverip\":\"%1\", \"servername\":\"%2\", \"clustername\":\"%3\", "
                       "\"error\":\"%4\", \"timestamp\":%5}]"),
        {escaped(serverIp), escaped(serverName), escaped(clusterName), escaped(error), QString::number(timestamp)});
}
