/*
 * now() returns the pinned time while it is valid, otherwise the system clock.
 */
#include "client/api/Clock.h"

namespace {
QDateTime pinned;
}

QDateTime Clock::now()
{
    return pinned.isValid() ? pinned : QDateTime::currentDateTime();
}

QDate Clock::today()
{
    return now().toLocalTime().date();
}

void Clock::pin(const QDateTime& time)
{
    pinned = time;
}
