/*
 * Schedules brand-information retries on one single-shot timer. Every path checks again whether
 * the brand is still needed, and once it is not, the timer stops and the waits start over.
 */
#include "client/api/brand/BrandInfoRetry.h"

#include "client/api/ClientTimeScale.h"
#include "client/api/brand/coBranding.h"

#include <QDebug>

BrandInfoRetry::BrandInfoRetry(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &BrandInfoRetry::onTimeout);
}

bool BrandInfoRetry::brandStillNeeded()
{
    if (coBranding::inst()->needUpdate())
        return true;
    timer.stop();
    backoff.reset();
    return false;
}

void BrandInfoRetry::requestFailed()
{
    if (!brandStillNeeded())
        return;
    const int waitMs = backoff.next();
    qWarning().noquote() << "[co-branding] Asking for the brand information again in" << waitMs / 1000 << "s";
    timer.start(ClientTimeScale::scaled(waitMs));
}

void BrandInfoRetry::askNow()
{
    // With no wait pending there is nothing to bring forward, so nothing is sent.
    if (!timer.isActive())
        return;
    timer.stop();
    onTimeout();
}

void BrandInfoRetry::onTimeout()
{
    // The brand may have been applied during the wait, so the need is checked again before
    // signalling.
    if (brandStillNeeded())
        emit retryDue();
}
