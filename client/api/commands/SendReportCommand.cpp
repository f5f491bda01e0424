/*
 * Posts a support request carrying the serial and the report text, and adds the name, e-mail,
 * subject and message only when each is non-empty. The upload is ended only when it stalls for
 * StallTimeoutMs.
 */
#include "client/api/commands/SendReportCommand.h"

SendReportCommand::SendReportCommand(const ClientAuthData& auth, const QString& name, const QString& email,
                                     const QString& subject, const QString& text, const QString& requestText,
                                     QObject* parent)
    : AccountCommand(QStringLiteral("sendreport"), auth, {Serial}, parent)
{
    // The report text is sent even when it is empty.
    send(QStringLiteral("request_text"), requestText);
    sendIfGiven(QStringLiteral("name"), name);
    sendIfGiven(QStringLiteral("request_email"), email);
    sendIfGiven(QStringLiteral("user_subject"), subject);
    sendIfGiven(QStringLiteral("user_text"), text);
    post = true;
    endAttemptsOnlyWhenStalled(StallTimeoutMs);
}

bool SendReportCommand::readXml(const QDomElement&)
{
    return true;
}

void SendReportCommand::sendIfGiven(const QString& key, const QString& value)
{
    if (!value.isEmpty())
        send(key, value);
}
