#include "client/link/VpnEventDecoder.h"

#include "client/link/transport/Ozm.h"
#include "client/link/VpnCtlClient.h"

#include "shared/wire/LinkProtocol.h"

#include <functional>
#include <vector>

namespace {

using Decoder = VpnEventDecoder;
// What an event's values carry, read into the signal they become.
using Carried = std::function<void(Decoder& decoder, const QStringList& values)>;

struct EventRow
{
    const char* name;
    Carried carried;
};

// The values, if any, are not read.
Carried nothing(void (Decoder::*signal)())
{
    return [signal](Decoder& decoder, const QStringList&) { (decoder.*signal)(); };
}

// A failure the service is told of in the given words; the values are not read.
Carried failure(void (Decoder::*signal)(), const char* report)
{
    return [signal, report](Decoder& decoder, const QStringList&) {
        (decoder.*signal)();
        emit decoder.errorReport(QLatin1String(report));
    };
}

// One value: the failed host, then after the marker the openvpn log, which the
// service is told of behind the given words; or, when the backend refused to
// start openvpn, its reason in the log's place. Any other count drops the event.
Carried failureWithLog(void (Decoder::*signal)(QString), const char* report)
{
    return [signal, report](Decoder& decoder, const QStringList& values) {
        if (values.size() != 1)
            return;
        const QStringList parts = values.first().split(QLatin1String(LinkProtocol::ErrorReportMarker));
        const bool hasLog = parts.size() >= 2;
        (decoder.*signal)(hasLog ? parts.at(0) : values.first());
        static const QLatin1String refusal(LinkProtocol::ActivationRefusal);
        const QString log = hasLog ? QString::fromUtf8(QByteArray::fromBase64(parts.at(1).toLatin1())) : QString();
        if (log.startsWith(refusal))
            emit decoder.activationRefused(log.mid(refusal.size()).trimmed());
        emit decoder.errorReport(QLatin1String(report) + (hasLog ? parts.at(1) : QString()));
    };
}

// One value: the state's number. Any other count stands for the backend's idle
// state, which it is asked for.
Carried state(void (Decoder::*signal)(ActivationState))
{
    return [signal](Decoder& decoder, const QStringList& values) {
        (decoder.*signal)(values.size() == 1 ? ActivationState(values.first().toInt())
                                             : VpnCtlClient::initialActivationState());
    };
}

// One value: the host. Any other count names none.
Carried host(void (Decoder::*signal)(QString))
{
    return [signal](Decoder& decoder, const QStringList& values) {
        (decoder.*signal)(values.size() == 1 ? values.first() : QString());
    };
}

// Two values: the bytes received and sent. Any other count has no figures.
Carried traffic(void (Decoder::*signal)(bool, quint64, quint64))
{
    return [signal](Decoder& decoder, const QStringList& values) {
        if (values.size() == 2)
            (decoder.*signal)(true, values.at(0).toULongLong(), values.at(1).toULongLong());
        else
            (decoder.*signal)(false, 0, 0);
    };
}

// In the order the events are registered with the link.
const std::vector<EventRow>& eventTable()
{
    namespace Event = LinkProtocol::Event;
    static const std::vector<EventRow> table{
        {Event::RequestVpnActivation, nothing(&Decoder::activationRequestedByLogic)},
        {Event::RequestVpnActivationOnInternetRestore, nothing(&Decoder::activationRequestedOnInternetRestored)},
        {Event::VpnActivationFailed, failureWithLog(&Decoder::activationFailed, "Unable to start openvpn, vpn log:")},
        {Event::VpnForcedActivationFailed,
         failureWithLog(&Decoder::forcedActivationFailed, "Unexpected vpn error, vpn log:")},
        {Event::VpnConnectionEpicFail,
         failure(&Decoder::vpnConnectionEpicFail, "attempts to connect to the several VPN servers failed")},
        {Event::AuthenticationFailed, failure(&Decoder::authenticationFailed, "VPN authentication error")},
        {Event::ConnectiontoVpnProcessFailed,
         failure(&Decoder::connectionToVpnProcessFailed, "Connection to openvpn failed")},
        {Event::VpnAuthFailed, nothing(&Decoder::vpnAuthFailed)},
        {Event::ActivationStateChanged, state(&Decoder::activationStateChanged)},
        {Event::ActivatingServerChanged, host(&Decoder::activatingServerChanged)},
        {Event::VpnStatisticsUpdated, traffic(&Decoder::vpnStatisticsUpdated)},
        {Event::RestoreSavedClusterAndServer, nothing(&Decoder::restoreSavedClusterAndServer)},
    };
    return table;
}

} // namespace

VpnEventDecoder::VpnEventDecoder(QObject* parent)
    : QObject(parent)
{}

void VpnEventDecoder::registerWith(Ozm& link)
{
    for (const EventRow& row : eventTable()) {
        const char* const name = row.name;
        link.registerEventHandler(QLatin1String(name), this, [this, name] {
            Ozm* const running = Ozm::inst();
            if (running && running->serviceIsRunning())
                decode(QLatin1String(name), running->getLastAnswer(name));
        });
    }
}

void VpnEventDecoder::decode(const QString& name, const QStringList& values)
{
    for (const EventRow& row : eventTable()) {
        if (name == QLatin1String(row.name)) {
            row.carried(*this, values);
            return;
        }
    }
}
