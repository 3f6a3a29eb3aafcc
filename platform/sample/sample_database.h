// The sample database that the main job opens on a fresh machine: a few fields of several types, some
// records, a view and a popup list, made through the engine.
#pragma once

namespace corvalin {

// How the sample opens: with its view "By Name" as the start view, saved with it in force (the sample a
// user meets), or with the layout stored in record 0, every field in record order and no start view (the
// fixture of tests about the grid itself).
enum SampleStart { kSampleStartView, kSampleStoredLayout };

// Writes the sample to `path`; 1 done, 0 failed (nothing left behind).
int CreateSampleDatabase(const char* path, SampleStart start = kSampleStartView);

}  // namespace corvalin
