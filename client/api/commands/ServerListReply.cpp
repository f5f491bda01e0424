/*
 * Parses the VPN server and cluster lists from a streaming XML reader that stands on the list's
 * start element, and parses the location from a DOM element. Each list entry is read by walking
 * its children: it takes the first child of each wanted name and skips everything else, so unknown
 * or repeated children do not stop the read. readers() packs the two list parsers as std::any
 * producers keyed by element name, for a command to hand to its reply stream.
 */
#include "client/api/commands/ServerListReply.h"

#include "client/api/http/ReplyFields.h"

#include <QDomElement>
#include <QSet>
#include <QXmlStreamReader>

#include <array>

namespace ServerListReply {

namespace {

QString field(const QDomElement& parent, const char* name)
{
    return ReplyFields::text(parent, QLatin1String(name));
}

// The text of the element the reader stands on, which it leaves at its end.
QString elementText(QXmlStreamReader& reader)
{
    QString text;
    // depth counts the elements still open, starting from the one the reader stands on. At 0 its
    // end element has just been read, so the reader stops there. Text inside nested elements is
    // included, and runs of white space alone are dropped unless they are CDATA.
    for (int depth = 1; depth > 0 && !reader.atEnd();) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA() || !reader.isWhitespace())
                text += reader.text();
            break;
        default:
            break;
        }
    }
    return text;
}

// Reads the first child of each name into its place; later ones, and children
// of other names, are passed over.
template <size_t Count>
std::array<QString, Count> firstChildTexts(QXmlStreamReader& reader, const std::array<QLatin1String, Count>& names)
{
    std::array<QString, Count> texts;
    std::array<bool, Count> read{};
    while (reader.readNextStartElement()) {
        size_t i = 0;
        // This finds the first name, not yet read, that matches the current element. A repeat of
        // an already-read name runs i up to Count and is skipped. With names {name, hostname}, a
        // second <name> is passed over.
        while (i < Count && (read[i] || reader.name() != names[i]))
            ++i;
        if (i == Count) {
            reader.skipCurrentElement();
            continue;
        }
        read[i] = true;
        texts[i] = elementText(reader);
    }
    return texts;
}

// Keeps one copy of each text it is given.
class TextPool
{
public:
    QString operator()(const QString& text)
    {
        // Returns the stored copy of equal text, so equal strings across servers share one buffer
        // through QString's implicit sharing.
        const auto kept = texts.constFind(text);
        if (kept != texts.cend())
            return *kept;
        texts.insert(text);
        return text;
    }

private:
    QSet<QString> texts;
};

// The service lists a cluster's servers from the first "element" on; what
// comes after it counts whatever its tag, what comes before does not.
QStringList serverNames(QXmlStreamReader& reader)
{
    QStringList names;
    while (reader.readNextStartElement()) {
        // Children are skipped until the first "element" is kept, and after that every child is
        // kept. So <x/><element>a</element><y>b</y> gives a, b.
        if (names.isEmpty() && reader.name() != QLatin1String("element"))
            reader.skipCurrentElement();
        else
            names << elementText(reader);
    }
    return names;
}

} // namespace

QList<VpnServer> servers(QXmlStreamReader& vpnlist)
{
    static const std::array<QLatin1String, 5> names{QLatin1String("name"), QLatin1String("hostname"),
                                                    QLatin1String("city"), QLatin1String("country"),
                                                    QLatin1String("state")};
    QList<VpnServer> result;
    TextPool shared;
    while (vpnlist.readNextStartElement()) {
        const std::array<QString, 5> texts = firstChildTexts(vpnlist, names);
        // Name and hostname are kept per server; only city, country and state go through the pool.
        result << VpnServer{texts[0], texts[1], shared(texts[2]), shared(texts[3]), shared(texts[4])};
    }
    return result;
}

QList<VpnCluster> clusters(QXmlStreamReader& clusters)
{
    QList<VpnCluster> result;
    while (clusters.readNextStartElement()) {
        VpnCluster cluster;
        // Each field takes only its first occurrence, and repeats and unknown children are
        // skipped. A field that never appears keeps VpnCluster's default.
        bool namesRead = false;
        std::array<bool, 3> read{};
        while (clusters.readNextStartElement()) {
            const auto name = clusters.name();
            if (name == QLatin1String("servers") && !namesRead) {
                namesRead = true;
                cluster.servers = serverNames(clusters);
            } else if (name == QLatin1String("name") && !read[0]) {
                read[0] = true;
                cluster.name = elementText(clusters);
            } else if (name == QLatin1String("description") && !read[1]) {
                read[1] = true;
                cluster.description = elementText(clusters).trimmed();
            } else if (name == QLatin1String("iso_country_code") && !read[2]) {
                read[2] = true;
                cluster.country = elementText(clusters).trimmed();
            } else {
                clusters.skipCurrentElement();
            }
        }
        result << cluster;
    }
    return result;
}

Location location(const QDomElement& location)
{
    Location result;
    const QDomElement ip = location.firstChildElement(QStringLiteral("ip"));
    // An "ip" without text is an answer too ("no address"), unlike no "ip" at all.
    if (!ip.isNull())
        result.ip = ip.text().isNull() ? QStringLiteral("") : ip.text();
    result.description = field(location, "description");
    result.isoCountryCode = field(location, "iso_country_code");
    return result;
}

ReplyDocument::Readers readers()
{
    return {{QStringLiteral("vpnlist"), [](QXmlStreamReader& reader) { return std::any(servers(reader)); }},
            {QStringLiteral("clusters"), [](QXmlStreamReader& reader) { return std::any(clusters(reader)); }}};
}

} // namespace ServerListReply
