/*
 * Checks the script syntax for round trips, and runs the built client as a separate process
 * against a FakeBackendPeer. Each session row gives options, a script, how the script is supplied,
 * the backend's verdict and whether it closes early. The checks cover what the backend received
 * during the handshake, the requests in order as name, id and arguments, the printed lines without
 * their time stamps, and the exit code. The canned backend in answer() holds some replies back, so
 * the test can see whether the client sends on without waiting.
 */
#include "tests/tools/ozm_link_client/LinkScriptSyntax.h"

#include "shared/wire/MessageWriter.h"
#include "tests/fakes/FakeBackendPeer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <utility>

// Needed so QFETCH can carry std::optional<QStringList> as a test data column.
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

// Canned answers of a backend that follows the link's rules: the states of an
// activation around its reply, an echo of the cluster name, a state number.
// A statistics request is answered only once the next request has come, so the
// client must have sent that one without waiting.
void answer(FakeBackendPeer& backend, QList<LinkMessage>& held, const LinkMessage& request)
{
    // Replies that were held back are released first whenever a new request arrives. With two
    // requests in flight, the second statistics request therefore frees the first one's reply.
    for (const LinkMessage& waiting : std::exchange(held, {}))
        backend.reply(waiting, {});
    if (request.name == "OZM_UPDATE_VPN_STATISTICS") {
        held << request;
    } else if (request.name == "OZM_VPN_ACTIVATE") {
        backend.sendLog(MessageWriter::logLine(QtInfoMsg, "VpnCtl: activating"));
        backend.sendEvent("OZM_ACTIVATION_STATE_CHANGED", {"3"});
        backend.reply(request, {});
        // The state 4 event comes after the reply. The script's @event line therefore passes over
        // the earlier state 3 event and has to wait for this one.
        QTimer::singleShot(50, &backend, [&backend] {
            // What ends the client's script must not overtake the log line on a
            // busy machine: the line is the client's to read before it goes.
            backend.waitUntilLogDelivered();
            backend.sendEvent("OZM_ACTIVATION_STATE_CHANGED", {"4"});
        });
    } else if (request.name == "OZM_SET_CURRENT_CLUSTER") {
        // The reply echoes the arguments, so "New York" comes back as a value holding a blank and
        // is printed in quotes.
        backend.reply(request, request.arguments);
    } else if (request.name == "OZM_INITIAL_ACTIVATION_STATE") {
        backend.reply(request, {"2"});
    }
}

// The client's output without the time at the start of each line.
QStringList untimed(const QByteArray& output)
{
    QStringList lines;
    // HH:mm:ss.zzz is 12 characters, and with the blank after it that makes the 13 dropped by
    // mid(13).
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
    for (const QString& line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts)) {
        if (!time.match(line).hasMatch())
            return {"untimed line: " + line};
        lines << line.mid(13);
    }
    return lines;
}

} // namespace

class tst_LinkClient : public QObject
{
    Q_OBJECT
private slots:
    void syntax_data();
    void syntax();
    void session_data();
    void session();
};

void tst_LinkClient::syntax_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<QStringList>>("words");

    // Leading and trailing blanks and a tab between the words give no extra words.
    QTest::newRow("plain words") << " OZM_VPN_REACTIVATE\t5000 "
                                 << std::optional(QStringList{"OZM_VPN_REACTIVATE", "5000"});
    QTest::newRow("quoted blanks") << "A \"New York\"" << std::optional(QStringList{"A", "New York"});
    QTest::newRow("empty word") << "A \"\" b" << std::optional(QStringList{"A", "", "b"});
    QTest::newRow("quotes inside a word") << "a\"b c\"d" << std::optional(QStringList{"ab cd"});
    // Inside one pair of quotes: an escaped quote, an escaped backslash and \x09, which gives the
    // three characters quote, backslash, tab.
    QTest::newRow("escapes") << R"("\"\\\x09")" << std::optional(QStringList{"\"\\\t"});
    QTest::newRow("backslash outside quotes") << R"(a\b)" << std::optional(QStringList{R"(a\b)"});
    QTest::newRow("open quote") << "A \"x" << std::optional<QStringList>();
    QTest::newRow("unknown escape") << R"("\n")" << std::optional<QStringList>();
    // \x9" passes the two characters 9 and " to the hex check, and the quote is not a hex digit,
    // so the line is refused.
    QTest::newRow("short hex escape") << R"("\x9")" << std::optional<QStringList>();
}

// Whatever the client prints as a value reads back as the same value.
void tst_LinkClient::syntax()
{
    QFETCH(QString, line);
    QFETCH(std::optional<QStringList>, words);

    // Refused lines only need to be refused. Readable ones must also survive being quoted word by
    // word and split again, with the empty word coming back from "".
    QCOMPARE(LinkScriptSyntax::split(line), words);
    if (!words)
        return;
    QStringList quoted;
    for (const QString& word : *words)
        quoted << LinkScriptSyntax::quote(word);
    QCOMPARE(LinkScriptSyntax::split(quoted.join(' ')), words);
}

void tst_LinkClient::session_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("viaStdin");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("closeAfterHandshake");
    QTest::addColumn<QList<QStringList>>("requests");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<int>("exitCode");

    // The opening comment line is skipped and never sent, which is why the first id is 1.
    const QStringList script = {"# set up", "OZM_INITIAL_ACTIVATION_STATE", "OZM_SET_CURRENT_CLUSTER \"New York\"",
                                "OZM_VPN_ACTIVATE x", "@event OZM_ACTIVATION_STATE_CHANGED 4"};
    // Each entry is the request name, the id the client gave it, then its arguments; the ids count
    // up from 1 in the order of sending.
    const QList<QStringList> requests = {{"OZM_INITIAL_ACTIVATION_STATE", "1"},
                                         {"OZM_SET_CURRENT_CLUSTER", "2", "New York"},
                                         {"OZM_VPN_ACTIVATE", "3", "x"}};
    // SENT shows an id, a name and a count of arguments, never the arguments themselves. LOG 4 is
    // the QtInfoMsg message type followed by the text. The HANDSHAKE line carries the backend's
    // number and then its verdict.
    const QStringList output = {"HANDSHAKE 5314 2702",
                                "SENT 1 OZM_INITIAL_ACTIVATION_STATE 0",
                                "REPLY 1 OZM_INITIAL_ACTIVATION_STATE 2",
                                "SENT 2 OZM_SET_CURRENT_CLUSTER 1",
                                "REPLY 2 OZM_SET_CURRENT_CLUSTER \"New York\"",
                                "SENT 3 OZM_VPN_ACTIVATE 1",
                                "LOG 4 VpnCtl: activating",
                                "EVENT OZM_ACTIVATION_STATE_CHANGED 3",
                                "REPLY 3 OZM_VPN_ACTIVATE",
                                "EVENT OZM_ACTIVATION_STATE_CHANGED 4"};

    // The same script must give the same output whether it comes from the arguments or from
    // standard input.
    QTest::newRow("script from arguments")
        << QStringList() << script << false << "2702" << false << requests << output << 0;
    QTest::newRow("script from input") << QStringList() << script << true << "2702" << false << requests << output << 0;
    // The @nowait id never joins the awaited replies, so when the script ends there is nothing
    // left to drain and the exit code is 0, although no reply ever comes.
    QTest::newRow("no wait for a request nobody answers")
        << QStringList() << QStringList{"@nowait OZM_NO_SUCH_THING", "@wait 100"} << false << "2702" << false
        << QList<QStringList>{{"OZM_NO_SUCH_THING", "1"}}
        << QStringList{"HANDSHAKE 5314 2702", "SENT 1 OZM_NO_SUCH_THING 0"} << 0;
    const QStringList twoHeld = {"OZM_UPDATE_VPN_STATISTICS", "OZM_UPDATE_VPN_STATISTICS",
                                 "OZM_INITIAL_ACTIVATION_STATE"};
    const QList<QStringList> twoHeldSent = {
        {"OZM_UPDATE_VPN_STATISTICS", "1"}, {"OZM_UPDATE_VPN_STATISTICS", "2"}, {"OZM_INITIAL_ACTIVATION_STATE", "3"}};
    // Trace: request 1 is held, request 2 frees reply 1 and is held in turn, and one outstanding
    // reply is below the window of 2, so request 3 is sent. That frees reply 2 and gets its own
    // reply at once.
    QTest::newRow("two in flight, all answered before the end")
        << QStringList{"--in-flight", "2"} << twoHeld << true << "2702" << false << twoHeldSent
        << QStringList{"HANDSHAKE 5314 2702",
                       "SENT 1 OZM_UPDATE_VPN_STATISTICS 0",
                       "SENT 2 OZM_UPDATE_VPN_STATISTICS 0",
                       "REPLY 1 OZM_UPDATE_VPN_STATISTICS",
                       "SENT 3 OZM_INITIAL_ACTIVATION_STATE 0",
                       "REPLY 2 OZM_UPDATE_VPN_STATISTICS",
                       "REPLY 3 OZM_INITIAL_ACTIVATION_STATE 2"}
        << 0;
    // With a window of 1, the held first request blocks the script and nothing releases it, so
    // only that request reaches the backend. The wait times out after 300 ms with exit code 3.
    QTest::newRow("one in flight waits for a held reply")
        << QStringList{"--timeout", "300"} << twoHeld << false << "2702" << false << twoHeldSent.mid(0, 1)
        << QStringList{"HANDSHAKE 5314 2702", "SENT 1 OZM_UPDATE_VPN_STATISTICS 0",
                       "ERROR timed out waiting for the reply to 1"}
        << 3;
    // The same script under another verdict sends no requests and exits with 2.
    QTest::newRow("handshake rejected") << QStringList() << script << false << "2701" << false << QList<QStringList>()
                                        << QStringList{"HANDSHAKE 5314 2701"} << 2;
    // No event matches, so the 300 ms wait ends with exit code 3.
    QTest::newRow("event that never comes")
        << QStringList{"--timeout", "300"} << QStringList{"@event OZM_VPN_AUTH_FAILED"} << false << "2702" << false
        << QList<QStringList>()
        << QStringList{"HANDSHAKE 5314 2702", "ERROR timed out waiting for the event OZM_VPN_AUTH_FAILED"} << 3;
    // Under --stay the empty script ends nothing. The backend closes the connection after the
    // handshake, no wait is pending, so CLOSED is printed and the exit code is 0.
    QTest::newRow("backend closes the session")
        << QStringList{"--stay"} << QStringList() << true << "2702" << true << QList<QStringList>()
        << QStringList{"HANDSHAKE 5314 2702", "CLOSED"} << 0;
    // An unclosed quote ends the run with exit code 1 before anything is sent.
    QTest::newRow("unreadable line") << QStringList() << QStringList{"OZM_SET_CURRENT_CLUSTER \"x"} << false << "2702"
                                     << false << QList<QStringList>()
                                     << QStringList{"HANDSHAKE 5314 2702",
                                                    "ERROR unreadable script line: OZM_SET_CURRENT_CLUSTER \"x"}
                                     << 1;
}

void tst_LinkClient::session()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, script);
    QFETCH(bool, viaStdin);
    QFETCH(QString, verdict);
    QFETCH(bool, closeAfterHandshake);
    QFETCH(QList<QStringList>, requests);
    QFETCH(QStringList, output);
    QFETCH(int, exitCode);

    FakeBackendPeer backend;
    // Port 0 lets the system choose a free port, which is passed to the client with --port.
    QVERIFY(backend.listen(0));
    backend.setHandshake(QByteArray::number(LinkProtocol::HandshakeNumber), verdict.toUtf8());
    QList<LinkMessage> held;
    backend.onRequest([&backend, &held](const LinkMessage& request) { answer(backend, held, request); });
    if (closeAfterHandshake)
        connect(&backend, &FakeBackendPeer::sessionStarted, &backend, &FakeBackendPeer::closeControl);

    QProcess client;
    // The client's standard error is passed through, so its messages show up in the test log
    // without mixing into the output that is compared.
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(OZM_LINK_CLIENT,
                 QStringList{"--port", QString::number(backend.port()), "--app-dir", "/opt/ozm app", "--data-dir",
                             "/home/u/.local/share/Ozmira"}
                     + options + (viaStdin ? QStringList() : script));
    if (viaStdin) {
        client.write((script.join('\n') + '\n').toUtf8());
        // Under --stay, standard input is left open, so the client's input never ends and only the
        // backend's close ends the run.
        if (!options.contains("--stay"))
            client.closeWriteChannel();
    }
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, PositiveWaitMs));

    // The app folder is sent as it is on a line of its own, blank included.
    QCOMPARE(backend.handshakeBytes(),
             QByteArray("OZM_SET_APP_DIR\n/opt/ozm app\nOZM_SET_APP_DATA_DIR\n"
                        "/home/u/.local/share/Ozmira\n5314\n"));
    QList<QStringList> received;
    for (const LinkMessage& request : backend.requests())
        received << (QStringList{request.name, request.id} + request.arguments);
    QCOMPARE(received, requests);
    // Log lines come on their own connection, so only their order among themselves is fixed.
    const QStringList printed = untimed(client.readAllStandardOutput());
    const auto isLog = [](const QString& line) { return line.startsWith("LOG "); };
    const auto only = [](const QStringList& lines, auto keep) {
        QStringList kept;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), keep);
        return kept;
    };
    const auto notLog = [&](const QString& line) { return !isLog(line); };
    QCOMPARE(only(printed, notLog), only(output, notLog));
    QCOMPARE(only(printed, isLog), only(output, isLog));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), exitCode);
}

QTEST_GUILESS_MAIN(tst_LinkClient)
#include "tst_LinkClient.moc"
