/*
 * Sends only the account e-mail under the reset_password action and reads nothing from the reply.
 */
#include "client/api/commands/ResetPasswordCommand.h"

ResetPasswordCommand::ResetPasswordCommand(const ClientAuthData& auth, QObject* parent)
    : AccountCommand(QStringLiteral("reset_password"), auth, {Email}, parent)
{}

bool ResetPasswordCommand::readXml(const QDomElement&)
{
    return true;
}
