#pragma once

// How long the fakes and kits wait for what a test expects to happen: the
// other side's answer, a connection, a line. A passing test never waits it out,
// so it is long enough for the busiest machine. Waits that show nothing more
// comes are the test's own and stay short.
constexpr int PositiveWaitMs = 30000;
