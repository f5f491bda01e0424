/*
 * Test kit for the client's link. ClientFolders builds a temporary application folder, with an
 * optional shell-script backend program, plus an owner-only data folder, and points Folders at
 * both until it is destroyed. LinkUser subscribes to the link's two first events and its fatal
 * signal and appends every event, request answer and signal to a journal as '|'-joined entries.
 * startLink creates the Ozm instance and reports why it is not running, and heldNetworkReport
 * reads NetworkCtlClient's current state into strings ordered like a network report's values.
 */
#include "tests/client/link/LinkTestKit.h"

#include "client/api/Folders.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "client/link/transport/OzmCommunicator.h"
#include "shared/wire/LinkProtocol.h"
#include "tests/client/api/ApiTestKit.h"

#include <QDir>
#include <QPointer>
#include <QTest>

const QString LinkUser::State = QLatin1String(LinkProtocol::Event::ActivationStateChanged);
const QString LinkUser::Network = QLatin1String(LinkProtocol::Event::LocalConnectionIsChanged);

ClientFolders::ClientFolders(const QByteArray& backendScript, const QString& appFolderName)
    : m_appFolderName(appFolderName)
{
    QDir root(m_root.path());
    root.mkdir(appFolderName);
    root.mkdir(QStringLiteral("data"));
    // Only the owner may read, write or enter the data folder.
    QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A null script writes no backend program; an empty but non-null one still writes a script.
    if (!backendScript.isNull())
        writeScript(backendProgram(), backendScript);
    Folders::setAppFolder(appFolder());
    Folders::setAppDataFolder(dataFolder());
}

ClientFolders::~ClientFolders()
{
    // Cleared on destruction so later code does not keep using folders the temporary directory
    // removes.
    Folders::setAppFolder(QString());
    Folders::setAppDataFolder(QString());
}

QString ClientFolders::appFolder() const
{
    return m_root.filePath(m_appFolderName);
}

QString ClientFolders::dataFolder() const
{
    return m_root.filePath(QStringLiteral("data"));
}

QString ClientFolders::backendProgram() const
{
    return appFolder() + QStringLiteral("/ozm_launch");
}

void LinkUser::attach(Ozm& link)
{
    // Callbacks are named by slot name, so these strings must match the slots declared in the
    // header.
    link.registerSignalCallBack(State, this, "onActivationStateChanged");
    link.registerSignalCallBack(Network, this, "onLocalConnectionIsChanged");
    connect(&link, &Ozm::fatalErrorNotConnected, this, [this] { write(QStringLiteral("FATAL"), {}); });
}

bool LinkUser::ask(const QString& name, const QStringList& arguments)
{
    // Kept in a local so the pointer given to the communicator stays valid while it lives.
    const QByteArray nameBytes = name.toLatin1();
    OzmCommunicator communicator(nameBytes.constData());
    const bool answered = communicator.invoke(QStringList{name} + arguments);
    // The entry is "REPLY" or "NOREPLY", then the name, then whatever answer the communicator
    // holds, which may be empty.
    write(answered ? QStringLiteral("REPLY") : QStringLiteral("NOREPLY"), QStringList{name} + communicator.answer());
    lastAnswer = communicator.answer();
    return answered;
}

void LinkUser::send(const QString& name, const QStringList& arguments)
{
    Ozm* const link = Ozm::inst();
    // A QPointer, so a receiver destroyed before the queued call runs is passed as null.
    const QPointer<QObject> receiver(this);
    // Queued, so sendRequest runs in the link object's thread on a later pass of its event loop,
    // not inside this call.
    QMetaObject::invokeMethod(
        link, [link, receiver, lines = QStringList{name} + arguments] { link->sendRequest(lines, receiver, "notify"); },
        Qt::QueuedConnection);
}

bool LinkUser::waitForEntries(int count, int timeoutMs) const
{
    // qWaitFor keeps processing events, so queued answers and events can arrive while waiting.
    return QTest::qWaitFor([&] { return journal.size() >= count; }, timeoutMs);
}

QStringList LinkUser::settledJournal(int settleMs) const
{
    // Starting from -1 forces at least one wait; the loop ends after a full settleMs in which no
    // entry arrived.
    for (int seen = -1; seen != journal.size();) {
        seen = journal.size();
        QTest::qWait(settleMs);
    }
    return journal;
}

void LinkUser::onActivationStateChanged()
{
    writeEvent(QStringLiteral("STATE"), LinkProtocol::Event::ActivationStateChanged);
}

void LinkUser::onLocalConnectionIsChanged()
{
    writeEvent(QStringLiteral("NETWORK"), LinkProtocol::Event::LocalConnectionIsChanged);
}

// As the program's receivers do, an event is read only while there is a link.
void LinkUser::writeEvent(const QString& kind, const char* event)
{
    // With no link instance the event is dropped and nothing is written.
    if (Ozm* const link = Ozm::inst())
        write(kind, link->getLastAnswer(event));
}

void LinkUser::notify(const QStringList& answer)
{
    write(QStringLiteral("ANSWER"), answer);
}

void LinkUser::write(const QString& kind, const QStringList& values)
{
    journal << (QStringList{kind} + values).join(QLatin1Char('|'));
}

QString startLink()
{
    Ozm::initInstance();
    // initInstance may leave no instance, which is reported separately from a link that exists but
    // is not running.
    if (!Ozm::inst())
        return QStringLiteral("no link");
    return Ozm::inst()->serviceIsRunning() ? QString() : QStringLiteral("link not running");
}

QStringList heldNetworkReport()
{
    const NetworkCtlClient* const network = NetworkCtlClient::inst();
    QString name;
    WirelessSecurity security = SecurityUnknown;
    bool adapter = false;
    bool power = false;
    // Both calls fill the locals through reference parameters.
    network->getWifiStatus(name, security);
    network->getWiFiAdapterStatus(adapter, power);
    return {QString::number(network->currentPhysicalState()),
            QString::number(network->isConnectionSecured()),
            QString::number(network->isConnectionEnabled()),
            network->typeOfNetworkConnection(),
            name,
            QString::number(security),
            QString::number(adapter),
            QString::number(power)};
}
