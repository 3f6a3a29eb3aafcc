// The sample database that the main job opens on a fresh machine: a few fields of several types, some
// records, a view and a popup list, made through the engine.
#pragma once

namespace corvalin {

// Writes the sample to `path`; 1 done, 0 failed (nothing left behind).
int CreateSampleDatabase(const char* path);

}  // namespace corvalin
