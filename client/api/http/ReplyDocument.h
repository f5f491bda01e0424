#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QHash>
#include <QString>

#include <any>
#include <functional>
#include <vector>

class QXmlStreamReader;

// A service reply read into a DOM, in a way that may run off the GUI thread.
// Refused when it is not plain XML: the DOM parser expands internal entities
// without limit and recurses once per nesting level, so a small hostile reply
// could exhaust memory or the stack. Elements named for a reader are read by it
// from the reply's stream and stand empty in the DOM, where part() finds what
// the reader made of them: a big account's server list as a DOM would cost many
// times its text.
class ReplyDocument
{
public:
    // Reads the element the reader stands on and leaves the reader at its end.
    using Reader = std::function<std::any(QXmlStreamReader&)>;
    using Readers = QHash<QString, Reader>;

    static ReplyDocument parse(const QByteArray& data, const Readers& readers, int maxDepth);

    // Why the reply was refused; empty when it was not.
    const QString& refusal() const { return refused; }
    // Null when the reply was refused or is not a document.
    const QDomDocument& document() const { return dom; }
    // What a reader made of the element, or null when none read it.
    const std::any* part(const QDomElement& element) const;

private:
    QString refused;
    QDomDocument dom;
    std::vector<std::any> parts;
};
