/*
 * Registers the shared enum types with Qt's meta-type system under their own names, so queued
 * signals and QVariant can carry them.
 */
#include "shared/SharedMetaTypes.h"

#include "shared/ActivationState.h"
#include "shared/ConnectionPhysicalState.h"
#include "shared/VpnAuthFailedClientAnswer.h"
#include "shared/WirelessSecurity.h"

void registerSharedMetaTypes()
{
    qRegisterMetaType<ActivationState>("ActivationState");
    qRegisterMetaType<ConnectionPhysicalState>("ConnectionPhysicalState");
    qRegisterMetaType<WirelessSecurity>("WirelessSecurity");
    qRegisterMetaType<VpnAuthFailedClientAnswer>("VpnAuthFailedClientAnswer");
}
