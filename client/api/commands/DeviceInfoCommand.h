#pragma once

#include "client/api/commands/JsonReportCommand.h"

// Reports the computer's posture: system, serial numbers, host, model, hardware
// addresses, id, antivirus and browsers.
class DeviceInfoCommand : public JsonReportCommand
{
    Q_OBJECT
public:
    // browsers: entries made by browserEntry, in the order they are to be sent.
    DeviceInfoCommand(const ClientAuthData& auth, const QString& osVersion, const QString& osSerialNumber,
                      const QString& systemDomain, const QString& systemSerialNumber, const QString& modelIdentifier,
                      const QString& macAddress, const QString& productUuid, const QString& antivirus,
                      const QStringList& browsers, QObject* parent);

    // What the host probes found; gathering it runs programs, so it is done off
    // the GUI thread.
    struct Posture
    {
        QString osVersion, osSerialNumber, systemDomain, systemSerialNumber, modelIdentifier, macAddress, productUuid,
            antivirus;
        QStringList browsers;
    };

    // One member of the "browser" object: "key":"version".
    static QString browserEntry(const QString& key, const QString& version);
    static Posture probeHost();
    // The report of this computer, from what the host probes found.
    static DeviceInfoCommand* fromPosture(const ClientAuthData& auth, const Posture& posture, QObject* parent);
};
