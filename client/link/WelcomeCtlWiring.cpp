/*
 * Only makes connections and keeps no state; none uses Qt::UniqueConnection, so wiring the same
 * objects twice delivers every signal twice.
 */
#include "client/link/WelcomeCtlWiring.h"

#include "client/link/AutoActivationCtl.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/VpnCtlClient.h"
#include "client/link/WelcomeCtl.h"

void wireWelcomeCtl(WelcomeCtl* welcome, AutoActivationCtl* activation, VpnCtlClient* vpn, NetworkCtlClient* network)
{
    // Each of the three activation requests reaches a different session slot: a triggered
    // activation goes in as a manual click, an allowed automatic one as a plain activate.
    QObject::connect(activation, &AutoActivationCtl::activateTriggered, vpn, &VpnCtlClient::activateByManualClick);
    QObject::connect(activation, &AutoActivationCtl::deactivateTriggered, vpn, &VpnCtlClient::deactivate);
    QObject::connect(activation, &AutoActivationCtl::autoActivateAllowTriggered, vpn, &VpnCtlClient::activate);

    QObject::connect(vpn, &VpnCtlClient::activationRequestedByLogic, activation,
                     &AutoActivationCtl::requestActivationOnConfigured);
    QObject::connect(vpn, &VpnCtlClient::activationRequestedOnInternetRestored, welcome,
                     &WelcomeCtl::configureAndActivateIfMustByConfig);
    QObject::connect(vpn, &VpnCtlClient::authenticationFailed, welcome, &WelcomeCtl::onAuthenticationFailure);
    QObject::connect(vpn, &VpnCtlClient::deviceNotFound, welcome, &WelcomeCtl::showRegistration);
    QObject::connect(vpn, &VpnCtlClient::activationStateChanged, activation, &AutoActivationCtl::setActivationState);

    // This is the only connection that needs the network client; the others are made either way.
    if (network)
        QObject::connect(network, &NetworkCtlClient::currentNetworkChanged, activation,
                         &AutoActivationCtl::onCurrentNetworkChanged);
}
