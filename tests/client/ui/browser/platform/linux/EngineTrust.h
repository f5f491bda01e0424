#pragma once

class StandInService;

namespace EngineTrust {

// Lets the web engine of this test process trust the stand-in service's https
// port (and no other certificate it would refuse). Only an engine that starts
// afterwards reads it; false when the port's certificate could not be read.
bool trustStandIn(const StandInService& service);

} // namespace EngineTrust
