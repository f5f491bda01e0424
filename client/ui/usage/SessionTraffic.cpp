/*
 * Walks each session and passes its two figures through sanitiseFigure(), which zeroes a figure
 * outside the finite range [0, MaximumMB] and returns 1 for it.
 */
#include "client/ui/usage/SessionTraffic.h"

#include <cmath>

namespace {

bool sane(double megabytes)
{
    // std::isfinite rejects NaN first, since every comparison with NaN is false.
    return std::isfinite(megabytes) && megabytes >= 0 && megabytes <= SessionTraffic::MaximumMB;
}

int sanitiseFigure(double& megabytes)
{
    if (sane(megabytes))
        return 0;
    megabytes = 0;
    return 1;
}

} // namespace

int SessionTraffic::sanitise(QList<DataSession>& sessions)
{
    int replaced = 0;
    // Each session adds 0, 1 or 2 to the count.
    for (DataSession& session : sessions)
        replaced += sanitiseFigure(session.traffic) + sanitiseFigure(session.savings);
    return replaced;
}
