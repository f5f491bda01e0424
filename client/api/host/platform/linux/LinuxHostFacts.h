#pragma once

#include "client/api/host/platform/HostFacts.h"

// Reads the facts from the files a Linux system keeps them in, below a root
// folder ("/" for the machine itself); programs come from the search path.
class LinuxHostFacts : public HostFacts
{
public:
    // How long a program may take to tell its version; one that hangs counts as absent.
    static constexpr int ProgramLimitMs = 3000;

    explicit LinuxHostFacts(const QString& root = QStringLiteral("/"));

    QByteArray machineId() override;
    QString hardwareAttribute(const QString& name) override;
    QMap<QString, QString> osRelease() override;
    QString kernelRelease() override;
    QString hostName() override;
    std::optional<QString> programOutput(const QString& program, const QStringList& arguments) override;

private:
    QByteArray read(const QString& path) const;

    QString root;
};
