/*
 * Connects every signal of the account flow and its automatic activation to a lambda that turns it
 * into one word, with arguments where there are any, and passes it to note. The context object
 * owns the connections, so they end when it is destroyed. Signals without arguments give bare
 * words such as "CONFIGURED"; others append their values with spaces, as in "DEVICE email 1 name".
 * Arguments a test does not compare, like the subscription or the network error code, are dropped.
 */
#include "tests/client/link/WelcomeJournal.h"

#include "client/link/AutoActivationCtl.h"
#include "client/link/WelcomeCtl.h"

void journalWelcomeCtl(WelcomeCtl& welcome, AutoActivationCtl& activation, QObject* context,
                       const std::function<void(const QString&)>& note)
{
    WelcomeCtl* const w = &welcome;
    AutoActivationCtl* const a = &activation;
    QObject::connect(w, &WelcomeCtl::configured, context, [note] { note("CONFIGURED"); });
    QObject::connect(w, &WelcomeCtl::resetPassword, context, [note] { note("RESET"); });
    QObject::connect(a, &AutoActivationCtl::activateTriggered, context, [note] { note("ACTIVATE"); });
    QObject::connect(a, &AutoActivationCtl::deactivateTriggered, context, [note] { note("DEACTIVATE"); });
    QObject::connect(a, &AutoActivationCtl::autoActivateAllowTriggered, context, [note] { note("ALLOW"); });
    QObject::connect(w, &WelcomeCtl::configuringNow, context, [note] { note("CONFIGURING"); });
    // Unlike the other words, the email follows "EMAIL" with no space.
    QObject::connect(w, &WelcomeCtl::needEmailPrompt, context, [note](const QString& e) { note("EMAIL" + e); });
    QObject::connect(w, &WelcomeCtl::needDevicePrompt, context,
                     [note](const QString& e, bool hasPassword, const QString& n) {
                         // The flag is written as 0 or 1.
                         note(QStringLiteral("DEVICE %1 %2 %3").arg(e).arg(int(hasPassword)).arg(n));
                     });
    QObject::connect(w, &WelcomeCtl::needNewDevicePrompt, context,
                     [note](const QString& e) { note("NEWDEVICE " + e); });
    QObject::connect(a, &AutoActivationCtl::readyShowActivation, context, [note] { note("READY"); });
    QObject::connect(w, &WelcomeCtl::passwordChangedExternaly, context, [note] { note("PWCHANGED"); });
    QObject::connect(w, &WelcomeCtl::deviceRegistered, context, [note] { note("REGISTERED"); });
    QObject::connect(w, &WelcomeCtl::deviceLimitReachedFor, context, [note](const QString& e) { note("LIMIT " + e); });
    QObject::connect(w, &WelcomeCtl::subscriptionInactive, context,
                     [note](SubscriptionPointer, HttpCommandCode::CommandCode code, const QString& text) {
                         // The command code is written as its number; the subscription is not
                         // recorded.
                         note(QStringLiteral("INACTIVE %1 %2").arg(code).arg(text));
                     });
    QObject::connect(w, &WelcomeCtl::authenticationError, context,
                     [note](int n) { note("AUTHERR " + QString::number(n)); });
    QObject::connect(w, &WelcomeCtl::incorrectPassword, context,
                     [note](int n) { note("INCORRECT " + QString::number(n)); });
    QObject::connect(w, &WelcomeCtl::networkReplyError, context,
                     [note](QNetworkReply::NetworkError, const QString& command) { note("NETERR " + command); });
    QObject::connect(w, &WelcomeCtl::disconnectedState, context,
                     [note](bool down) { note("DOWN " + QString::number(down)); });
    QObject::connect(w, &WelcomeCtl::errorOccured, context, [note](const QString& text, const QStringList& args, bool) {
        // trimmed() removes the trailing space left when there are no arguments; the bool is
        // ignored.
        note(QStringLiteral("ERROR %1 %2").arg(text, args.join(',')).trimmed());
    });
    QObject::connect(a, &AutoActivationCtl::connectionDiagnosticError, context,
                     [note](ConnectionPhysicalState state, bool login, bool repeated) {
                         // The physical state is written as its number, the two flags as 0 or 1.
                         note(QStringLiteral("DIAG %1 %2 %3").arg(state).arg(int(login)).arg(int(repeated)));
                     });
}
