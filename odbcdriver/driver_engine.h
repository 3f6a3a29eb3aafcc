// The driver's own engine set-up. The engine built into this library is set up once per process, on the
// first allocation of a handle, whichever client thread makes it: the driver's profile and a host that
// hands every engine trace line to DriverDebugLog. No engine text reaches the user from inside the driver.
#pragma once

namespace corvalin::odbc {

// Sets up the engine when that has not happened yet in this process. Safe to call from any thread, any
// number of times.
void EnsureDriverEngine();

// The sink of the engine's trace lines in the driver: it discards the text and returns true.
bool DriverDebugLog(const char* text);

}  // namespace corvalin::odbc
