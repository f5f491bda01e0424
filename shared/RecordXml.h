#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The one-line XML form shared by every record that crosses the backend link:
// a version 1.0 document whose root holds one text element per field.
namespace RecordXml {

QString write(const QString& root, const QStringList& elementNames, const QStringList& values);

// The field texts in order, or an empty list when the text is not a version 1.0
// document with that root. Children are read by position, so older and newer
// peers with renamed children still agree; missing children read as empty texts,
// and whatever follows the fields, damage included, is not looked at.
QStringList read(const QString& text, const QString& root, int fieldCount);

// The field texts in order, or nothing unless the text is a well-formed version
// 1.0 document whose root holds exactly the named elements in that order, each
// with text alone, and nothing else but blanks between them: no attribute, no
// comment, no other markup anywhere. For records where a field read from
// somewhere else is worse than no record.
std::optional<QStringList> readExactly(const QString& text, const QString& root, const QStringList& elementNames);

} // namespace RecordXml
