/*
 * Turns one network snapshot into the event's eight strings, in a fixed order, with enums as their
 * integer values and booleans as "1" or "0".
 */
#include "backend/service/LocalConnectionState.h"

namespace {
QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

QStringList LocalConnectionState::toValues() const
{
    return {QString::number(int(physicalState)),
            flag(secured),
            flag(enabled),
            connectionType,
            wifiName,
            QString::number(int(wifiSecurity)),
            flag(wifiAdapterPresent),
            flag(wifiPowerOn)};
}
