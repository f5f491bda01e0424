/*
 * Writes the credentials as one "VpnAuthData" record through RecordXml and reads them back only
 * from a record with exactly these four fields. The flag is written as "1" or "0", so a record
 * with is_encrypted true comes back with is_encrypted true.
 */
#include "shared/wire/VpnAuthData.h"

#include "shared/RecordXml.h"

namespace {
const QString RootName = QStringLiteral("VpnAuthData");
const QStringList ElementNames = {QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("password"),
                                  QStringLiteral("is_encrypted")};
} // namespace

QString VpnAuthData::toString() const
{
    return RecordXml::write(RootName, ElementNames, {host, user, password, QString::number(is_encrypted ? 1 : 0)});
}

std::optional<VpnAuthData> VpnAuthData::fromString(const QString& text)
{
    const std::optional<QStringList> fields = RecordXml::readExactly(text, RootName, ElementNames);
    if (!fields)
        return std::nullopt;
    // Field 3 is is_encrypted. Any other text, such as "true" or "", refuses the whole record
    // rather than reading it as false.
    const QString& flag = fields->at(3);
    if (flag != QLatin1String("0") && flag != QLatin1String("1"))
        return std::nullopt;
    VpnAuthData data;
    data.host = fields->at(0);
    data.user = fields->at(1);
    data.password = fields->at(2);
    data.is_encrypted = flag == QLatin1String("1");
    return data;
}

bool VpnAuthData::operator==(const VpnAuthData& other) const
{
    return host == other.host && user == other.user && password == other.password && is_encrypted == other.is_encrypted;
}
