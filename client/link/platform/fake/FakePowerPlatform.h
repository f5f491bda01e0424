#pragma once

#include "client/link/platform/PowerPlatform.h"

// Sleeps and wakes when the test says so.
class FakePowerPlatform : public PowerPlatform
{
public:
    void sleep() { emit sleeping(); }
    void wake() { emit woken(); }
};
