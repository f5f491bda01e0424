#include "client/app/WelcomeCtlDesktopClient.h"

#include "client/api/account/ClientAuthData.h"
#include "client/api/brand/BrandInfoRetry.h"
#include "client/api/brand/coBranding.h"
#include "client/api/commands/DeviceInfoCommand.h"
#include "client/api/commands/GetBrandInfoCommand.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpCommandCode.h"
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QtConcurrent>

WelcomeCtlDesktopClient::WelcomeCtlDesktopClient(QObject* parent)
    : WelcomeCtl(parent)
    , m_brandInfoRetry(new BrandInfoRetry(this))
{
    connect(m_brandInfoRetry, &BrandInfoRetry::retryDue, this, &WelcomeCtlDesktopClient::startBrandInfoCommand);
    connect(this, &WelcomeCtl::disconnectedState, this, &WelcomeCtlDesktopClient::onDisconnectedState);
}

void WelcomeCtlDesktopClient::startProfile()
{
    WelcomeCtl::startProfile();
}

bool WelcomeCtlDesktopClient::startBrandInfoCommand()
{
    if (!coBranding::inst()->needUpdate())
        return false;
    delete m_brandInfoCommand;
    auto* command = new GetBrandInfoCommand(*authData(), this);
    m_brandInfoCommand = command;
    // A receiver of the brand's signals may start the next request while this
    // one's completion is being delivered: the step holds the command guarded.
    connect(command, &HttpCommand::completed, this,
            [this, guarded = QPointer<GetBrandInfoCommand>(command)](bool success) {
                onBrandInfoCompleted(guarded, success);
            });
    command->execute(access().data());
    return true;
}

void WelcomeCtlDesktopClient::askBrandInfoNow()
{
    m_brandInfoRetry->askNow();
}

void WelcomeCtlDesktopClient::onBrandInfoCompleted(const QPointer<GetBrandInfoCommand>& command, bool success)
{
    if (!command)
        return;
    command->deleteLater();
    // A request that failed through all its retries: no answer at all, not
    // even an error.
    emit serviceReachable(success);
    // An answer that did not come is refused there, with a line of its own.
    coBranding::inst()->fillByServerResponse(command->commandXMLanswer());
    if (!success || !command->isSuccess())
        qCritical().noquote() << "ERROR IN THE BRAND INFO GETTING |"
                              << "[error] =" << command->qtErrorString()
                              << "[sttus code] =" << HttpCommandCode::nameOf(command->resultCode());
    // The menus must not stay disabled because the service did not answer.
    emit QOZMHamburgerMenuSignalHandler::inst()->setInitializationDependentMenusEnabled(true);
    // The account flow, the update check and the location update wait for the
    // brand data: a request that did not bring it is made again later.
    if (coBranding::inst()->needUpdate())
        m_brandInfoRetry->requestFailed();
}

void WelcomeCtlDesktopClient::onDisconnectedState(bool down)
{
    if (m_networkDown && !down)
        m_brandInfoRetry->askNow();
    m_networkDown = down;
}

void WelcomeCtlDesktopClient::postDeviceInfoData()
{
    if (m_deviceInfoCommand || m_probingHost)
        return;
    // A browser or antivirus that hangs on its version holds up only the pool's thread.
    m_probingHost = true;
    auto* watcher = new QFutureWatcher<DeviceInfoCommand::Posture>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        onHostProbed(watcher->future());
    });
    watcher->setFuture(QtConcurrent::run(&DeviceInfoCommand::probeHost));
}

void WelcomeCtlDesktopClient::onHostProbed(const QFuture<DeviceInfoCommand::Posture>& posture)
{
    m_probingHost = false;
    DeviceInfoCommand* command = DeviceInfoCommand::fromPosture(*authData(), posture.result(), this);
    m_deviceInfoCommand = command;
    connect(command, &HttpCommand::completed, this, &WelcomeCtlDesktopClient::onDeviceInfoCompleted);
    command->execute(access().data());
}

void WelcomeCtlDesktopClient::onDeviceInfoCompleted(bool success)
{
    DeviceInfoCommand* command = m_deviceInfoCommand;
    if (!command)
        return;
    if (success && command->isSuccess())
        qDebug().noquote() << "DEVICE INFO POSTING - DONE";
    else
        qCritical().noquote() << "ERROR IN THE DEVICE INFO POSTING |"
                              << "[error] =" << command->qtErrorString()
                              << "[sttus code] =" << HttpCommandCode::nameOf(command->resultCode());
    command->deleteLater();
}
