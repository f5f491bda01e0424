/*
 * Lists the request and event names, tells events from replies, joins and splits lists of records,
 * and builds error reports.
 */
#include "shared/wire/LinkProtocol.h"

#include "shared/VpnUserNameMask.h"

namespace LinkProtocol {

const QStringList& requestNames()
{
    // Built once on first call and kept for the life of the process.
    static const QStringList names = {
        Request::ActivateWifiAdapter,
        Request::VpnActivate,
        Request::VpnActivateOnInternetExisted,
        Request::VpnReactivate,
        Request::ResetReconnectionLogic,
        Request::GetNextReconnectionServer,
        Request::OnVpnAuthFailedAnswer,
        Request::SetServersList,
        Request::InitialActivationState,
        Request::SetCurrentCluster,
        Request::VpnDeactivate,
        Request::UpdateVpnStatistics,
    };
    return names;
}

const QStringList& eventNames()
{
    static const QStringList names = {
        Event::LocalConnectionIsChanged,     Event::ActivationStateChanged,
        Event::RequestVpnActivation,         Event::RequestVpnActivationOnInternetRestore,
        Event::VpnActivationFailed,          Event::VpnForcedActivationFailed,
        Event::VpnConnectionEpicFail,        Event::AuthenticationFailed,
        Event::ConnectiontoVpnProcessFailed, Event::VpnAuthFailed,
        Event::ActivatingServerChanged,      Event::VpnStatisticsUpdated,
        Event::RestoreSavedClusterAndServer,
    };
    return names;
}

bool isEventName(const QString& line)
{
    // An exact, case-sensitive match against the event list.
    return eventNames().contains(line);
}

QString joinList(const QStringList& records)
{
    return records.join(QLatin1String(ListSeparator));
}

QStringList splitList(const QString& text)
{
    // Empty parts are dropped: {a, "", b} joins to a<<<>>><<<>>>b and splits back to {a, b}, and
    // an empty text gives no records.
    return text.split(QLatin1String(ListSeparator), Qt::SkipEmptyParts);
}

QString errorReport(const QString& host, const QByteArray& log)
{
    return host + QLatin1String(ErrorReportMarker)
        + QString::fromLatin1(maskVpnUserName(log.right(int(MaxReportedLogBytes))).toBase64());
}

} // namespace LinkProtocol
