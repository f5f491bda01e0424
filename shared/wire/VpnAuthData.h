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
    // Nothing when the text is not a well-formed "VpnAuthData" record: a damaged
    // record is never read as some of its fields.
    static std::optional<VpnAuthData> fromString(const QString& text);

    bool operator==(const VpnAuthData& other) const;
    bool operator!=(const VpnAuthData& other) const { return !(*this == other); }
};
