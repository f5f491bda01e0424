#include "backend/service/RequestTable.h"

#include <QDebug>

void RequestTable::add(const QString& name, Handler handler)
{
    m_handlers.insert(name, std::move(handler));
}

void RequestTable::setRefusal(Refusal refusal)
{
    m_refusal = std::move(refusal);
}

void RequestTable::dispatch(const LinkMessage& request) const
{
    if (!request.refusal.isEmpty()) {
        refuse(request, request.refusal);
        return;
    }
    const auto handler = m_handlers.constFind(request.name);
    if (handler == m_handlers.constEnd()) {
        qWarning().noquote() << "BackendService: unknown command" << request.name << "Skipping command.";
        refuse(request, QStringLiteral("unknown command"));
        return;
    }
    // A copy, so a handler that changes the table does not pull itself from under its own call.
    const Handler run = *handler;
    run(request);
}

void RequestTable::refuse(const LinkMessage& request, const QString& reason) const
{
    if (m_refusal)
        m_refusal(request, reason);
}
