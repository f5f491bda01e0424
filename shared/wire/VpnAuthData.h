#pragma once

#include <QString>

#include <optional>

// The credentials of one activation as the service issued them.
class VpnAuthData
{
public:
    QString host;
    QString user;
    QString password;
    bool is_encrypted = false;

    QString toString() const;
    // Nothing unless the text is a "VpnAuthData" record of exactly its four fields,
    // by name and in order, with an is_encrypted of "0" or "1": a damaged or
    // reshaped record is never read as some of its fields, nor as fields moved
    // into the places of others.
    static std::optional<VpnAuthData> fromString(const QString& text);

    bool operator==(const VpnAuthData& other) const;
    bool operator!=(const VpnAuthData& other) const { return !(*this == other); }
};
