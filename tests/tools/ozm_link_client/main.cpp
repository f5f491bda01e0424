/*
 * Reads the command line into LinkClient::Options, refuses bad or missing values with exit code 1
 * before any connection is made, then runs the client in the event loop. The client's finished
 * signal decides the process's exit code. Script lines come from the positional arguments, or from
 * standard input when there are none.
 */
#include "shared/wire/LinkProtocol.h"
#include "tests/tools/ozm_link_client/LinkClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ozm_link_client"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens a session with the backend on 127.0.0.1 (log connection, then control connection and\n"
        "handshake) and runs a script: one request a line, e.g. OZM_VPN_REACTIVATE 5000, with \"...\"\n"
        "around arguments that hold blanks. Each request waits for its reply, or with --in-flight N the\n"
        "script goes on while fewer than N requests await theirs; at its end every reply is waited for.\n"
        "Directives:\n"
        "  @wait MS                  pause\n"
        "  @event NAME [VALUE...]    wait for an event (values match from the first one on)\n"
        "  @nowait REQUEST...        send without waiting for the reply\n"
        "  @close                    end the session\n"
        "Output, one line each: TIME HANDSHAKE|SENT|REPLY|EVENT|LOG|CLOSED|ERROR ...\n"
        "Exit codes: 0 done, 1 failure, 2 handshake rejected, 3 a wait was not met."));
    parser.addHelpOption();
    // The port defaults to the protocol's service port, so --port is only needed to reach another
    // listener, such as a test's fake backend.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Backend port."), QStringLiteral("port"),
                                        QString::number(LinkProtocol::ServicePort));
    const QCommandLineOption appDirOption(
        QStringLiteral("app-dir"), QStringLiteral("Application folder sent in the handshake."), QStringLiteral("dir"));
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"),
                                           QStringLiteral("Data folder sent in the handshake."), QStringLiteral("dir"));
    // The same limit covers retrying the log connection while the backend starts up and every wait
    // in the script, for replies and events alike.
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Limit for connecting and for every wait, in ms."),
                                           QStringLiteral("ms"), QStringLiteral("30000"));
    const QCommandLineOption stayOption(
        QStringLiteral("stay"), QStringLiteral("Keep the session after the script until the backend closes it."));
    // With N above 1 the script sends on while fewer than N replies are outstanding; at the end of
    // the script the client still waits for every reply.
    const QCommandLineOption inFlightOption(QStringLiteral("in-flight"),
                                            QStringLiteral("Requests that may await their replies at once."),
                                            QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({portOption, appDirOption, dataDirOption, timeoutOption, stayOption, inFlightOption});
    parser.addPositionalArgument(QStringLiteral("line"),
                                 QStringLiteral("Script lines; without any, standard input is read."),
                                 QStringLiteral("[line...]"));
    parser.process(app);

    LinkClient::Options options;
    bool portOk = false;
    bool timeoutOk = false;
    bool inFlightOk = false;
    // The value is narrowed to quint16 here, but the check below tests the unnarrowed number, so
    // 70000 is refused instead of quietly becoming 70000 - 65536 = 4464.
    const uint port = parser.value(portOption).toUInt(&portOk);
    options.port = quint16(port);
    // A timeout of 0 passes the check; then the first failed connect attempt ends the run, and
    // every wait times out on the next turn of the event loop.
    options.timeoutMs = parser.value(timeoutOption).toInt(&timeoutOk);
    options.appDir = parser.value(appDirOption);
    options.dataDir = parser.value(dataDirOption);
    options.stay = parser.isSet(stayOption);
    options.inFlight = parser.value(inFlightOption).toInt(&inFlightOk);
    // Both folders are required because the handshake sends them, and in-flight below 1 is
    // refused.
    if (!portOk || port == 0 || port > 65535 || !timeoutOk || options.timeoutMs < 0 || options.appDir.isEmpty()
        || options.dataDir.isEmpty() || !inFlightOk || options.inFlight < 1) {
        QTextStream(stderr) << "ozm_link_client: --app-dir and --data-dir are required; port, timeout and in-flight"
                               " must be numbers, in-flight at least 1.\n";
        return LinkClient::Failed;
    }

    LinkClient client(options);
    // Queued, so exit() is reached from inside exec() even if finished is emitted early. The code
    // passed with finished becomes exec()'s return value.
    QObject::connect(&client, &LinkClient::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    // An empty list makes the client read its script from standard input.
    client.start(parser.positionalArguments());
    return app.exec();
}
