// Fuzzes the reader of "MultiSyncSettings.dat": the bytes are loaded; a list that loads is saved and
// loaded again, and must give the same entries (a save may only be refused for an entry that would not
// read back).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_scratch.h"
#include "no_sync_files.h"
#include "sync_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalin;
  static const bool installed = (fuzzing::NoSyncFileSystem::Install(), true);
  (void)installed;
  static const std::string input = fuzzing::ScratchPath("MultiSyncSettings.dat");
  static const std::string output = fuzzing::ScratchPath("saved.dat");
  // New files rather than replaced ones: the file system then has nothing to flush on a rename.
  std::remove(input.c_str());
  std::remove(output.c_str());
  if (!fuzzing::WriteScratch(input, data, size)) return 0;
  MultiSyncSettings settings;
  if (!settings.LoadFile(input)) return 0;
  bool refusable = false;
  for (int i = 0; i < settings.Count(); ++i)
    refusable |= settings.GetEntry(i)->CheckReadsBack() != SettingsValueCheck::kOk;
  const bool saved = settings.SaveFile(output);
  fuzzing::Check(saved != refusable, "save refused only an entry that does not read back");
  if (!saved) return 0;
  MultiSyncSettings again;
  fuzzing::Check(again.LoadFile(output), "a saved file loads");
  fuzzing::Check(again.Count() == settings.Count(), "the same number of entries");
  for (int i = 0; i < settings.Count(); ++i) {
    fuzzing::Check(again.GetEntry(i)->SameStoredSettings(*settings.GetEntry(i)), "the same entry");
    fuzzing::Check(again.GetEntry(i)->Serialize() == settings.GetEntry(i)->Serialize(), "the same line");
  }
  return 0;
}
