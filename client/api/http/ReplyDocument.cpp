/*
 * Reads a service reply into a DOM after a streaming pass has vetted it, and lets registered
 * readers take chosen elements straight from the stream. parse refuses the reply first if it must.
 * Otherwise it loads the DOM directly, or rebuilds the reply with each taken element replaced by
 * an empty numbered placeholder. part maps a placeholder back to what its reader returned.
 */
#include "client/api/http/ReplyDocument.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Where an element read by a reader stands in the DOM, numbered in the order read.
const QString PartAttribute = QStringLiteral("streamed-part");

QString refusalOf(const QByteArray& data, int maxDepth)
{
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("document type declaration");
        case QXmlStreamReader::StartElement:
            // Depth counts open elements: with maxDepth 2, <a><b><c/> is refused at c.
            if (++depth > maxDepth)
                return QStringLiteral("nested deeper than %1 elements").arg(maxDepth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // A malformed reply is refused with the reader's reason; a clean pass yields empty text.
    return reader.hasError() ? QStringLiteral("not XML: ") + reader.errorString() : QString();
}

} // namespace

ReplyDocument ReplyDocument::parse(const QByteArray& data, const Readers& readers, int maxDepth)
{
    ReplyDocument reply;
    reply.refused = refusalOf(data, maxDepth);
    if (!reply.refused.isEmpty())
        return reply;
    if (readers.isEmpty()) {
        if (!reply.dom.setContent(data, false))
            reply.dom.clear();
        return reply;
    }
    // The reply again, each element that a reader takes left empty.
    QByteArray rest;
    QXmlStreamWriter writer(&rest);
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
        // Only start elements whose name has a reader are taken; every other token is copied as it
        // is.
        const auto reading = reader.isStartElement() ? readers.constFind(reader.name().toString()) : readers.cend();
        if (reading == readers.cend()) {
            writer.writeCurrentToken(reader);
            continue;
        }
        writer.writeStartElement(reader.qualifiedName().toString());
        // The placeholder keeps the qualified name but none of the element's own attributes. Its
        // number is the reader's slot in parts, so the first taken element gets 0 and the next 1.
        writer.writeAttribute(PartAttribute, QString::number(reply.parts.size()));
        writer.writeEndElement();
        reply.parts.push_back((*reading)(reader));
    }
    if (!reply.dom.setContent(rest, false))
        reply.dom.clear();
    return reply;
}

const std::any* ReplyDocument::part(const QDomElement& element) const
{
    bool isNumber = false;
    const int index = element.attribute(PartAttribute).toInt(&isNumber);
    // A missing or non-numeric attribute, or a number outside parts, gives null.
    return isNumber && index >= 0 && size_t(index) < parts.size() ? &parts[size_t(index)] : nullptr;
}
