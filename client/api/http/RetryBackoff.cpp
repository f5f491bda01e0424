/*
 * Hands out doubling waits, capped at the ceiling, until reset.
 */
#include "client/api/http/RetryBackoff.h"

#include <QtGlobal>

RetryBackoff::RetryBackoff(int firstMs, int longestMs)
    : m_firstMs(firstMs)
    , m_longestMs(qMax(firstMs, longestMs))
    , m_nextMs(firstMs)
{}

int RetryBackoff::next()
{
    const int wait = m_nextMs;
    // From first 1000 and ceiling 5000 this yields 1000, 2000, 4000, then 5000.
    m_nextMs = m_nextMs > m_longestMs / 2 ? m_longestMs : m_nextMs * 2;
    return wait;
}

void RetryBackoff::reset()
{
    m_nextMs = m_firstMs;
}
