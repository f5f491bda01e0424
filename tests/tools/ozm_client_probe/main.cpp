/*
 * Runs the headless client as a process. It makes the application object, then reads the folders,
 * the account and the switches from the command line. It sets the folders and opens the log in the
 * application's order, builds a ClientProbe, and runs the event loop until the probe emits
 * finished. Usage problems return BadUsage before any link exists. A link that does not start
 * returns LinkFailed. Otherwise the exit code is the one finished carries, passed on to
 * QCoreApplication::exit.
 */
#include "tests/tools/ozm_client_probe/ClientProbe.h"

#include "client/api/ClientLog.h"
#include "client/api/Folders.h"
#include "client/link/transport/Ozm.h"

#include <QCommandLineParser>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Looked for in the raw argv before any parser exists. The option below takes its name from the
// same text, past its two dashes.
const char* const DiagnosticsFlag = "--diagnostics";

// The diagnostics' dialogs need a widget application, which has to exist before
// the command line is parsed.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[])
{
    // Needs an exact word, so "--diagnostics=1" still gives a plain QCoreApplication.
    if (std::none_of(argv + 1, argv + argc, [](const char* word) { return std::strcmp(word, DiagnosticsFlag) == 0; }))
        return std::make_unique<QCoreApplication>(argc, argv);
    // offscreen is set only when the caller chose no platform, so the dialogs can be built without
    // a display while a given QT_QPA_PLATFORM still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

int main(int argc, char* argv[])
{
    const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("ozm_client_probe"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The desktop client without windows: starts <app-dir>/ozm_launch, links to it and runs the requests\n"
        "read from standard input, one a line: request NAME [ARGS...], activate, activate-manual, deactivate,\n"
        "cancel, reactivate MS, or quit; with --account-flow also start, email ADDR and device NAME PASSWORD\n"
        "COUNT, and a WELCOME line for each signal of the account flow. Prints LINK connected|failed|lost,\n"
        "REPLY NAME [VALUES...] or NOREPLY NAME, RESULT NAME true|false, and a line for each signal of the client:\n"
        "NETWORK for each network report, POWER sleep|wake from logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS,\n"
        "when set, names it), and the VPN\n"
        "session's STATE, STATS, SERVER, FAILED, LOCATION and SERVERS. With --email the location and the server\n"
        "list are asked of the service (\"licenseserver\" in the data folder names it) at start.\n"
        "With --diagnostics the connectivity test and the support report of the Help window run headless too:\n"
        "ctest [HOST], click NAME, type NAME TEXT, printing TESTROWS, TESTADVICE, TESTSERVER, TESTWIFI,\n"
        "REPORTFORM and REPORTPAGE (see DiagnosticsProbe.h).\n"
        "Logs to <data-dir>/log.txt.\n"
        "Exit codes: 0 after quit, 1 bad usage, 2 link failed, 3 link lost."));
    parser.addHelpOption();
    const QCommandLineOption appDirOption(QStringLiteral("app-dir"), QStringLiteral("Application folder."),
                                          QStringLiteral("dir"));
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"), QStringLiteral("Data folder."),
                                           QStringLiteral("dir"));
    const QCommandLineOption emailOption(QStringLiteral("email"), QStringLiteral("The account's e-mail address."),
                                         QStringLiteral("address"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("The account's password as the service encrypted it."),
                                            QStringLiteral("password"));
    const QCommandLineOption passwordFileOption(
        QStringLiteral("password-file"),
        QStringLiteral("A file holding the account's password as the service encrypted it, out of the process list."),
        QStringLiteral("file"));
    const QCommandLineOption serialOption(QStringLiteral("serial"), QStringLiteral("The device's serial."),
                                          QStringLiteral("serial"));
    // DiagnosticsFlag + 2 skips the leading "--", leaving "diagnostics".
    const QCommandLineOption diagnosticsOption(QLatin1String(DiagnosticsFlag + 2),
                                               QStringLiteral("Adds the Help window's connectivity test."));
    const QCommandLineOption optionOption(
        QStringLiteral("option"), QStringLiteral("When the VPN comes up on its own: 0, 1 or 2."), QStringLiteral("N"));
    const QCommandLineOption accountFlowOption(
        QStringLiteral("account-flow"),
        QStringLiteral("The account flow decides on activation, as in the application."));
    parser.addOptions({appDirOption, dataDirOption, emailOption, passwordOption, passwordFileOption, serialOption,
                       diagnosticsOption, optionOption, accountFlowOption});
    parser.process(app);
    // An option given with an empty value counts as missing here, just as an absent one does.
    if (parser.value(appDirOption).isEmpty() || parser.value(dataDirOption).isEmpty()) {
        QTextStream(stderr) << "ozm_client_probe: --app-dir and --data-dir are required.\n";
        return ClientProbe::BadUsage;
    }

    // The application's own start, in its order: the folders, then the log.
    Folders::setAppFolder(QDir(parser.value(appDirOption)).absolutePath());
    Folders::setAppDataFolder(QDir(parser.value(dataDirOption)).absolutePath());
    // The folder has to exist before the log is opened inside it.
    if (!Folders::makeAppDataFolder()) {
        QTextStream(stderr) << "ozm_client_probe: cannot make the data folder.\n";
        return ClientProbe::BadUsage;
    }
    // The test reads this file to see which launcher path the probe started.
    ClientLog::open(Folders::app_data_folder + QStringLiteral("/log.txt"));

    ClientProbe::Account account;
    account.email = parser.value(emailOption);
    account.password = parser.value(passwordOption);
    // When --password-file is set it overrides --password. Trimming drops a trailing newline from
    // the file.
    if (parser.isSet(passwordFileOption)) {
        QFile file(parser.value(passwordFileOption));
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "ozm_client_probe: cannot read the password file.\n";
            return ClientProbe::BadUsage;
        }
        account.password = QString::fromUtf8(file.readAll()).trimmed();
    }
    account.serial = parser.value(serialOption);
    account.accountFlow = parser.isSet(accountFlowOption);
    // Without the option, activateOption stays -1 and the stored setting is kept. Here only text
    // that is no number, or a negative number, is refused.
    if (parser.isSet(optionOption)) {
        bool number = false;
        account.activateOption = parser.value(optionOption).toInt(&number);
        if (!number || account.activateOption < 0) {
            QTextStream(stderr) << "ozm_client_probe: --option takes 0, 1 or 2.\n";
            return ClientProbe::BadUsage;
        }
    }
    ClientProbe probe(account);
    // Has to come before start(), as ClientProbe asks.
    if (parser.isSet(diagnosticsOption))
        probe.enableDiagnostics();
    // Queued, so a finished emitted during start() reaches exit() only once exec() is running, and
    // then ends it with that code.
    QObject::connect(&probe, &ClientProbe::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    // dropInstance() runs while the application object still exists, before main returns with
    // LinkFailed.
    if (!probe.start()) {
        Ozm::dropInstance();
        return ClientProbe::LinkFailed;
    }
    return app.exec();
}
