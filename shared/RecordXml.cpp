/*
 * Writes and reads the one-line record form. write puts out the declaration, the root and one text
 * element per name. read checks the version and root, then takes children by position. readExactly
 * walks every token and gives up at the first one out of place.
 */
#include "shared/RecordXml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace RecordXml {

QString write(const QString& root, const QStringList& elementNames, const QStringList& values)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(root);
    for (int i = 0; i < elementNames.size(); ++i)
        writer.writeTextElement(elementNames.at(i), values.value(i));
    writer.writeEndElement();
    writer.writeEndDocument();
    // Records travel as single lines, so line feeds inside values go too.
    text.remove(QLatin1Char('\n'));
    return text.trimmed();
}

QStringList read(const QString& text, const QString& root, int fieldCount)
{
    QXmlStreamReader reader(text + QLatin1Char('\n'));
    reader.readNext();
    if (reader.documentVersion() != QLatin1String("1.0"))
        return {};
    reader.readNext();
    // The root must be the very next token after the declaration.
    if (reader.name() != root)
        return {};

    QStringList fields;
    for (int i = 0; i < fieldCount; ++i) {
        QString value;
        if (reader.readNextStartElement())
            value = reader.readElementText();
        fields << value;
    }
    return fields;
}

namespace {

// The next token that is not blanks between elements.
QXmlStreamReader::TokenType nextMarkup(QXmlStreamReader& reader)
{
    while (reader.readNext() == QXmlStreamReader::Characters && reader.isWhitespace()) {}
    return reader.tokenType();
}

bool startsBare(QXmlStreamReader& reader, const QString& name)
{
    // The name is compared with any prefix included, so a prefixed element does not match.
    return nextMarkup(reader) == QXmlStreamReader::StartElement && reader.qualifiedName() == name
        && reader.attributes().isEmpty() && reader.namespaceDeclarations().isEmpty();
}

// The text of the element just started, or nothing when it holds anything else.
std::optional<QString> textOnly(QXmlStreamReader& reader)
{
    QString text;
    // Any comment, child element or other markup ends the loop on a token that is not EndElement,
    // and the field is rejected.
    while (reader.readNext() == QXmlStreamReader::Characters)
        text += reader.text();
    if (reader.tokenType() != QXmlStreamReader::EndElement)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QStringList> readExactly(const QString& text, const QString& root, const QStringList& elementNames)
{
    QXmlStreamReader reader(text);
    // The XML declaration is required: without it the first token is the root, not StartDocument.
    if (reader.readNext() != QXmlStreamReader::StartDocument || reader.documentVersion() != QLatin1String("1.0"))
        return std::nullopt;
    if (!startsBare(reader, root))
        return std::nullopt;
    QStringList fields;
    for (const QString& name : elementNames) {
        if (!startsBare(reader, name))
            return std::nullopt;
        const std::optional<QString> field = textOnly(reader);
        if (!field)
            return std::nullopt;
        fields << *field;
    }
    // Any extra element after the named ones fails here; with names {a, b}, a third child c yields
    // StartElement instead of EndElement.
    if (nextMarkup(reader) != QXmlStreamReader::EndElement || nextMarkup(reader) != QXmlStreamReader::EndDocument)
        return std::nullopt;
    return fields;
}

} // namespace RecordXml
