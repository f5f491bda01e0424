/*
 * Builds the posture report. probeHost gathers host values into a Posture, and fromPosture turns
 * that into a command. Its constructor fills a JSON template with the escaped values and sends it
 * as device_posture_check, together with email, encrypted password and device id.
 */
#include "client/api/commands/DeviceInfoCommand.h"

#include "client/api/host/HostProbes.h"
#include "client/api/host/NetTools.h"

DeviceInfoCommand::DeviceInfoCommand(const ClientAuthData& auth, const QString& osVersion,
                                     const QString& osSerialNumber, const QString& systemDomain,
                                     const QString& systemSerialNumber, const QString& modelIdentifier,
                                     const QString& macAddress, const QString& productUuid, const QString& antivirus,
                                     const QStringList& browsers, QObject* parent)
    : JsonReportCommand(QStringLiteral("device_posture_check"), auth, {Email, EncryptedPassword, DeviceId}, parent)
{
    // Each value is escaped before it is placed, so a quote in it cannot end its JSON string.
    // Browser entries were already escaped by browserEntry and are joined raw: two entries give
    // "browser":{"safari":"1.0","firefox":""}.
    sendJson(QStringLiteral("{\"os_version\":\"%1\", \"os_serial_number\":\"%2\", \"system_domain\":\"%3\", "
                            "\"system_serial_number\":\"%4\", \"model_identifier\":\"%5\", \"mac_address\":\"%6\", "
                            "\"product_uuid\":\"%7\", \"antivirus\":\"%8\", \"browser\":{%9}}"),
             {escaped(osVersion), escaped(osSerialNumber), escaped(systemDomain), escaped(systemSerialNumber),
              escaped(modelIdentifier), escaped(macAddress), escaped(productUuid), escaped(antivirus),
              browsers.join(QLatin1Char(','))});
}

QString DeviceInfoCommand::browserEntry(const QString& key, const QString& version)
{
    // browserEntry("chrome", "1.2") gives "chrome":"1.2", with key and version both escaped.
    return QLatin1Char('"') + escaped(key) + QLatin1String("\":\"") + escaped(version) + QLatin1Char('"');
}

DeviceInfoCommand::Posture DeviceInfoCommand::probeHost()
{
    // The service keeps a key for a browser that has no build here: its entry
    // goes, empty.
    const QStringList browsers{browserEntry(QStringLiteral("safari"), GetSafaryVersion()),
                               browserEntry(QStringLiteral("firefox"), GetFirefoxVersion()),
                               browserEntry(QStringLiteral("chrome"), GetChromeVersion())};
    // Hardware addresses are joined by "; " here, unlike the commas of the id migration.
    return {GetOSVersion(),        GetSystemSerialNumber(), GetSystemDomain(),
            GetBoardSerial(),      GetModelIdentifier(),    NetTools::getMacAddresses(QStringLiteral("; ")),
            GetPlatformUUID(true), GetAntivirusVersion(),   browsers};
}

DeviceInfoCommand* DeviceInfoCommand::fromPosture(const ClientAuthData& auth, const Posture& posture, QObject* parent)
{
    // Posture fields are passed in the constructor's own order.
    return new DeviceInfoCommand(auth, posture.osVersion, posture.osSerialNumber, posture.systemDomain,
                                 posture.systemSerialNumber, posture.modelIdentifier, posture.macAddress,
                                 posture.productUuid, posture.antivirus, posture.browsers, parent);
}
