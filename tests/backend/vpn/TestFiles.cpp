/*
 * read returns an empty array when the file cannot be opened, just as for an empty file; write
 * truncates and succeeds only if every byte was written.
 */
#include "tests/backend/vpn/TestFiles.h"

#include <QFile>

QByteArray TestFiles::read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestFiles::write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
