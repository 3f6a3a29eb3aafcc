// Fuzzes the reader of "syncdb.dat": whatever rows load are saved and loaded again, and must come back
// as they were, less the rows that cannot be stored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "no_sync_files.h"
#include "sync_db_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalin;
  static const bool installed = (fuzzing::NoSyncFileSystem::Install(), true);
  (void)installed;
  static const std::string input = fuzzing::ScratchPath("syncdb.dat");
  static const std::string output = fuzzing::ScratchPath("saved.dat");
  // New files rather than replaced ones: the file system then has nothing to flush on a rename.
  std::remove(input.c_str());
  std::remove(output.c_str());
  if (!fuzzing::WriteScratch(input, data, size)) return 0;
  SyncDbList list;
  list.LoadFile(input);
  std::vector<std::string> stored;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Get(i)->Storable()) stored.push_back(list.Get(i)->Line());
  fuzzing::Check(list.SaveFile(output), "the list saves");
  SyncDbList again;
  fuzzing::Check(again.LoadFile(output), "a saved list loads");
  fuzzing::Check(again.Count() == static_cast<int>(stored.size()), "the same number of rows");
  for (int i = 0; i < again.Count(); ++i) fuzzing::Check(again.Get(i)->Line() == stored[i], "the same row");
  return 0;
}
