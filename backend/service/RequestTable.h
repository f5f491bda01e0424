#pragma once

#include "shared/wire/LinkMessage.h"

#include <QHash>
#include <functional>

// The backend's handlers by request name; the service fills it, the reader feeds it.
class RequestTable
{
public:
    using Handler = std::function<void(const LinkMessage&)>;
    using Refusal = std::function<void(const LinkMessage& request, const QString& reason)>;

    void add(const QString& name, Handler handler);
    // What answers a request that cannot be handled: one the reader could not take
    // whole, or one of an unknown name.
    void setRefusal(Refusal refusal);
    // Names match exactly; an unknown one is logged and refused.
    void dispatch(const LinkMessage& request) const;

private:
    void refuse(const LinkMessage& request, const QString& reason) const;

    QHash<QString, Handler> m_handlers;
    Refusal m_refusal;
};
