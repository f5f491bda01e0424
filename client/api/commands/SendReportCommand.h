#pragma once

#include "client/api/commands/AccountCommand.h"

// A support request with the technical report, posted as a form; its upload is
// followed through progress. What the user left empty is not sent.
class SendReportCommand : public AccountCommand
{
    Q_OBJECT
public:
    // A report may be megabytes on a slow link: its upload ends only after this
    // long without a byte moving.
    static constexpr int StallTimeoutMs = 30000;

    SendReportCommand(const ClientAuthData& auth, const QString& name, const QString& email, const QString& subject,
                      const QString& text, const QString& requestText, QObject* parent);

protected:
    bool readXml(const QDomElement& result) override;

private:
    void sendIfGiven(const QString& key, const QString& value);
};
