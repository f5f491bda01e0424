/*
 * Table-driven test of VpnEventDecoder::decode(). Each row gives an event name, its value list and
 * the expected signals in order. decode_data() builds the rows. decode() connects every decoder
 * signal to a lambda that appends a word, plus any arguments, to a journal. It then makes one
 * decode() call and compares the journal with the row. The rows cover failure values split at
 * LinkProtocol::ErrorReportMarker, value counts that empty or silence a signal, and an event this
 * decoder does not handle.
 */
#include "client/link/VpnEventDecoder.h"
#include "shared/wire/LinkProtocol.h"

#include <QtTest>

// Each event's values as the signals they become, written as words: "LOGIC",
// "RESTORED", "FAILED host", "FORCED host", "EPIC", "AUTH", "OPENVPN",
// "VERIFY", "STATE n", "SERVER host", "STATS figures in out", "RESTORE",
// "REFUSED reason", "REPORT text".
class tst_VpnEventDecoder : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
};

void tst_VpnEventDecoder::decode_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("expected");

    // Failure values are the host, then this marker, then the log. The rows join them with it, so
    // the decoder's split point is exercised.
    const QString marker = QLatin1String(LinkProtocol::ErrorReportMarker);
    const QString host = QStringLiteral("de1.vpn.invalid");
    QTest::newRow("logic asks") << "OZM_REQUEST_VPN_ACTIVATION" << QStringList{} << QStringList{"LOGIC"};
    // Activation asked by logic does not read its values: two extra values still give a single
    // LOGIC.
    QTest::newRow("logic asks, values not read")
        << "OZM_REQUEST_VPN_ACTIVATION" << QStringList{"x", "y"} << QStringList{"LOGIC"};
    QTest::newRow("Internet restored") << "OZM_REQUEST_VPN_ACTIVATION_ON_INTERNET_RESTORE" << QStringList{}
                                       << QStringList{"RESTORED"};
    // The part after the marker reaches the report unchanged, after the fixed prefix "vpn log:".
    QTest::newRow("activation failed") << "OZM_VPN_ACTIVATION_FAILED" << QStringList{host + marker + "TE9H"}
                                       << QStringList{"FAILED " + host, "REPORT Unable to start openvpn, vpn log:TE9H"};
    // The log here is the Base64 form of a refusal text. REFUSED must carry only the part after
    // "VpnCtl: activation refused: ", and it comes before the report. The report keeps the encoded
    // form exactly as received.
    const QString refusal =
        QString::fromLatin1(QByteArray("VpnCtl: activation refused: the folder is not root's").toBase64());
    QTest::newRow("activation refused by the backend")
        << "OZM_VPN_ACTIVATION_FAILED" << QStringList{host + marker + refusal}
        << QStringList{"FAILED " + host, "REFUSED the folder is not root's",
                       "REPORT Unable to start openvpn, vpn log:" + refusal};
    // Without a marker the whole value is the host and the log is empty, yet the report is still
    // emitted.
    QTest::newRow("activation failed without a log")
        << "OZM_VPN_ACTIVATION_FAILED" << QStringList{host}
        << QStringList{"FAILED " + host, "REPORT Unable to start openvpn, vpn log:"};
    // With no value at all nothing is emitted, not even the report.
    QTest::newRow("activation failed, no value") << "OZM_VPN_ACTIVATION_FAILED" << QStringList{} << QStringList{};
    QTest::newRow("forced failure") << "OZM_VPN_FORCED_ACTIVATION_FAILED" << QStringList{host + marker + "QQ=="}
                                    << QStringList{"FORCED " + host, "REPORT Unexpected vpn error, vpn log:QQ=="};
    // A forced failure with two values emits nothing, not even FORCED.
    QTest::newRow("forced failure, two values")
        << "OZM_VPN_FORCED_ACTIVATION_FAILED" << QStringList{host, "x"} << QStringList{};
    // Epic fail, authentication and process failures each follow their own word with a fixed
    // report text. The authentication row's value is not part of any output.
    QTest::newRow("epic fail") << "OZM_VPN_CONNECTION_EPIC_FAIL" << QStringList{}
                               << QStringList{"EPIC", "REPORT attempts to connect to the several VPN servers failed"};
    QTest::newRow("authentication") << "OZM_AUTHENTICATION_FAILED" << QStringList{"x"}
                                    << QStringList{"AUTH", "REPORT VPN authentication error"};
    QTest::newRow("openvpn") << "OZM_CONNECTIONTO_VPN_PROCESS_FAILED" << QStringList{}
                             << QStringList{"OPENVPN", "REPORT Connection to openvpn failed"};
    // A refused VPN password emits its word with no report, unlike the three rows above.
    QTest::newRow("VPN password refused") << "OZM_VPN_AUTH_FAILED" << QStringList{} << QStringList{"VERIFY"};
    QTest::newRow("state") << "OZM_ACTIVATION_STATE_CHANGED" << QStringList{"4"} << QStringList{"STATE 4"};
    QTest::newRow("server") << "OZM_ACTIVATING_SERVER_CHANGED" << QStringList{host} << QStringList{"SERVER " + host};
    // Two values for a server change still emit the signal, but with an empty host.
    QTest::newRow("server, two values: none")
        << "OZM_ACTIVATING_SERVER_CHANGED" << QStringList{host, host} << QStringList{"SERVER "};
    // The two values become received then sent, with hasFigures true: "300", "50" is traced as 1
    // 300 50.
    QTest::newRow("statistics") << "OZM_VPN_STATISTICS_UPDATED" << QStringList{"300", "50"}
                                << QStringList{"STATS 1 300 50"};
    // A single value still emits the signal, with hasFigures false and both counts 0.
    QTest::newRow("statistics, one value: no figures")
        << "OZM_VPN_STATISTICS_UPDATED" << QStringList{"7"} << QStringList{"STATS 0 0 0"};
    QTest::newRow("saved server restored")
        << "OZM_RESTORE_SAVED_CLUSTER_AND_SERVER" << QStringList{} << QStringList{"RESTORE"};
    // An event name this decoder does not handle emits nothing.
    QTest::newRow("another component's event")
        << "OZM_LOCAL_CONNECTION_IS_CHANGED" << QStringList{"0"} << QStringList{};
}

void tst_VpnEventDecoder::decode()
{
    QFETCH(QString, event);
    QFETCH(QStringList, values);
    QFETCH(QStringList, expected);

    VpnEventDecoder decoder;
    QStringList journal;
    // word() makes a slot with no arguments that appends a fixed word. withText() makes a
    // one-argument slot that appends the word, a space and the value. The decoder and the test
    // object share a thread, so these connections are direct and the journal is complete when
    // decode() returns.
    const auto word = [&journal](const QString& text) { return [&journal, text] { journal << text; }; };
    const auto withText = [&journal](const QString& text) {
        return [&journal, text](const QString& value) { journal << text + " " + value; };
    };
    connect(&decoder, &VpnEventDecoder::activationRequestedByLogic, this, word("LOGIC"));
    connect(&decoder, &VpnEventDecoder::activationRequestedOnInternetRestored, this, word("RESTORED"));
    connect(&decoder, &VpnEventDecoder::activationFailed, this, withText("FAILED"));
    connect(&decoder, &VpnEventDecoder::forcedActivationFailed, this, withText("FORCED"));
    connect(&decoder, &VpnEventDecoder::vpnConnectionEpicFail, this, word("EPIC"));
    connect(&decoder, &VpnEventDecoder::authenticationFailed, this, word("AUTH"));
    connect(&decoder, &VpnEventDecoder::connectionToVpnProcessFailed, this, word("OPENVPN"));
    connect(&decoder, &VpnEventDecoder::vpnAuthFailed, this, word("VERIFY"));
    // The state is journaled as its number, so the value "4" must come back as STATE 4.
    connect(&decoder, &VpnEventDecoder::activationStateChanged, this,
            [&journal](ActivationState state) { journal << "STATE " + QString::number(state); });
    connect(&decoder, &VpnEventDecoder::activatingServerChanged, this, withText("SERVER"));
    connect(&decoder, &VpnEventDecoder::vpnStatisticsUpdated, this,
            [&journal](bool hasFigures, quint64 received, quint64 sent) {
                // int() turns the bool into 0 or 1 for the STATS word.
                journal << QStringLiteral("STATS %1 %2 %3").arg(int(hasFigures)).arg(received).arg(sent);
            });
    connect(&decoder, &VpnEventDecoder::restoreSavedClusterAndServer, this, word("RESTORE"));
    connect(&decoder, &VpnEventDecoder::activationRefused, this, withText("REFUSED"));
    connect(&decoder, &VpnEventDecoder::errorReport, this, withText("REPORT"));

    decoder.decode(event, values);
    // Signals are journaled in emission order, so this comparison also checks that FAILED precedes
    // REFUSED and REPORT.
    QCOMPARE(journal, expected);
}

QTEST_GUILESS_MAIN(tst_VpnEventDecoder)

#include "tst_VpnEventDecoder.moc"
