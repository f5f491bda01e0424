/*
 * Builds the service's XML replies by joining byte strings, putting hosts, e-mail addresses, ids
 * and passwords in as they are. init is initClusters with a single cluster. setup and profile each
 * return a whole response on their own.
 */
#include "tests/e2e/BedServiceReplies.h"

namespace BedServiceReplies {

QByteArray init(const QStringList& hosts)
{
    // There is only one cluster, so its name and description carry no number.
    return initClusters({hosts});
}

QByteArray initClusters(const QList<QStringList>& clusters)
{
    QByteArray servers;
    QByteArray clusterList;
    // The server count runs on across clusters: {a, b}, {c} gives server0 and server1 in Testbed,
    // and server2 in Testbed2.
    int server = 0;
    for (int c = 0; c < clusters.size(); ++c) {
        // The first cluster has no suffix and the others take c + 1, so the second is "2" and "1"
        // never appears.
        const QByteArray suffix = c == 0 ? QByteArray() : QByteArray::number(c + 1);
        QByteArray names;
        for (const QString& host : clusters.at(c)) {
            const QByteArray name = "server" + QByteArray::number(server++);
            servers += "<server><name>" + name + "</name><hostname>" + host.toUtf8()
                + "</hostname><city>Testville</city><country>TL</country><state></state></server>";
            names += "<element>" + name + "</element>";
        }
        // A suffix is added after a space, as in "Test bed 2", while the first cluster keeps "Test
        // bed".
        clusterList += "<cluster><name>Testbed" + suffix + "</name><description>Test bed"
            + (suffix.isEmpty() ? QByteArray() : " " + suffix)
            + "</description><iso_country_code>TL</iso_country_code><servers>" + names + "</servers></cluster>";
    }
    // Every server of every cluster goes into the one flat vpnlist, and the clusters only name
    // their servers. The location is always the same.
    return "<response><result><status>success</status><vpnlist>" + servers + "</vpnlist><clusters>" + clusterList
        + "</clusters><location><ip>10.77.0.50</ip><description>Testville</description>"
          "<iso_country_code>TL</iso_country_code></location></result></response>";
}

QByteArray setup(const QString& host, const QString& password)
{
    // The username is always TestBed::User; only the host and the password change.
    return "<response><result><status>success</status><code>1501</code><glossary><hostname>" + host.toUtf8()
        + "</hostname><username>" + TestBed::User.toUtf8() + "</username><password>" + password.toUtf8()
        + "</password></glossary><encrypted>1</encrypted></result></response>";
}

QByteArray profile(const QString& email, const QString& deviceId)
{
    const QByteArray id = deviceId.toUtf8();
    const QByteArray devices =
        id.isEmpty() ? QByteArray() : "<device><devid>" + id + "</devid><device_name>Desk</device_name></device>";
    const QByteArray serials =
        id.isEmpty() ? QByteArray() : "<item><serial>" + email.toUtf8() + "-" + id + "</serial></item>";
    return "<response><result><status>success</status><code>701</code><lictype>Premium</lictype>"
           "<tariff_name>Premium year</tariff_name><account_type>1</account_type>"
           "<not_before>2024-01-01 00:00:00</not_before><not_after>2099-12-31 23:59:59</not_after>"
           "<total_days>365</total_days><left_days>200</left_days><days_before_start>0</days_before_start>"
           "<has_password>1</has_password><existing_device_count>"
        + QByteArray(id.isEmpty() ? "0" : "1")
        + "</existing_device_count><user_device_limit>5</user_device_limit>"
          "<devlist>"
        + devices + "</devlist><seriallist>" + serials + "</seriallist></result></response>";
}

} // namespace BedServiceReplies
