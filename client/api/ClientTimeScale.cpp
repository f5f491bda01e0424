/*
 * Multiplies millisecond waits by one process-wide factor, 1.0 until setForTests changes it.
 */
#include "client/api/ClientTimeScale.h"

#include <QtGlobal>

#include <climits>

namespace {

double factor = 1.0;

} // namespace

namespace ClientTimeScale {

int scaled(int ms)
{
    const double wait = double(ms) * factor;
    // Clamped to 1..INT_MAX: 0.1 ms becomes 1.
    return wait >= double(INT_MAX) ? INT_MAX : qMax(1, int(wait));
}

void setForTests(double newFactor)
{
    factor = newFactor;
}

} // namespace ClientTimeScale
