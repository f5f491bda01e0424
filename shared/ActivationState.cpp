/*
 * Names ActivationState values for logs: 0 to 5 take the table's word, and anything else prints as
 * ActivationState(n).
 */
#include "shared/ActivationState.h"

const char* const ActivationStateNames[6] = {
    "Disconnected", "StateSecure", "Deactivated", "Activating", "Activated", "Deactivating",
};

QString activationStateName(int state)
{
    if (state >= 0 && state < 6)
        return QLatin1String(ActivationStateNames[state]);
    return QStringLiteral("ActivationState(%1)").arg(state);
}

QDebug operator<<(QDebug debug, ActivationState state)
{
    // Restores the quoting setting on return.
    QDebugStateSaver saver(debug);
    debug.noquote() << activationStateName(state);
    return debug;
}
