/*
 * Turns a cluster into its one-line record and back, with its server names packed into one field,
 * and writes a list of clusters as one XML document.
 */
#include "shared/VpnCluster.h"

#include "shared/RecordXml.h"

#include <QXmlStreamWriter>

namespace {
const QString RootName = QStringLiteral("VpnCluster");
const QStringList ElementNames = {QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("country"),
                                  QStringLiteral("servers")};
// The writer escapes its angle brackets, so it stays plain text inside the field.
const QString Separator = QStringLiteral("<separator>");
} // namespace

QString VpnCluster::toString() const
{
    // For example, servers {a, b} go out as the single field a<separator>b.
    return RecordXml::write(RootName, ElementNames, {name, description, country, servers.join(Separator)});
}

VpnCluster VpnCluster::fromString(const QString& text)
{
    const QStringList fields = RecordXml::read(text, RootName, ElementNames.size());
    VpnCluster cluster;
    // A text that is not a VpnCluster record yields a cluster with every field empty.
    if (fields.isEmpty())
        return cluster;
    cluster.name = fields.at(0);
    cluster.description = fields.at(1);
    cluster.country = fields.at(2);
    // SkipEmptyParts turns an empty field into no servers rather than one empty name.
    cluster.servers = fields.at(3).split(Separator, Qt::SkipEmptyParts);
    return cluster;
}

bool VpnCluster::operator==(const VpnCluster& other) const
{
    return name == other.name && description == other.description && country == other.country
        && servers == other.servers;
}

QString clusterListToString(const QList<VpnCluster>& clusters)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("clusters"));
    for (const VpnCluster& cluster : clusters) {
        // Each cluster holds name, description and country; its servers are not written.
        writer.writeStartElement(QStringLiteral("cluster"));
        writer.writeTextElement(QStringLiteral("name"), cluster.name);
        writer.writeTextElement(QStringLiteral("description"), cluster.description);
        writer.writeTextElement(QStringLiteral("country"), cluster.country);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return text.trimmed();
}
