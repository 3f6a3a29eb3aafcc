// The databases the slots hold, as the rest of the program and the engine look them up: finding an open
// database by its file, and lending databases to the engine (linked records, lookups, exports) so that
// a file a slot holds is never opened a second time.
#pragma once

#include <string>
#include <vector>

#include "handheld_app.h"
#include "links.h"

namespace corvalin::handheld {

// FindOpenDatabaseByPath: the database of a loaded slot whose path equals `path` (letter case
// ignored), slots tried from 0 up; null when none. FindOpenDatabaseSlot: its slot, -1 when none.
CorvalinPDB* FindOpenDatabaseByPath(AppState& state, const std::string& path);
int FindOpenDatabaseSlot(AppState& state, const std::string& path);

// The engine borrows other databases through the slots: a database a slot holds is lent as it is and
// never saved or freed by the borrower; any other file comes from the engine's file provider, opened
// once for its nested borrowers and saved by the last one when changed (SaveAndReleaseDatabase). Files
// are found by their database name with the device's rules (FindDeviceDatabaseFile).
class SlotDatabaseProvider : public DatabaseProvider {
 public:
  explicit SlotDatabaseProvider(AppState& state) : state_(state) {}
  CorvalinPDB* Borrow(const char* path) override;
  void GiveBack(CorvalinPDB* db) override;
  int Locate(const char* name, const char* referencePath, char* out, size_t outSize) override;
  // Frees the databases no borrower holds.
  void CloseIdle() { files_.CloseIdle(); }

 private:
  AppState& state_;
  FileDatabaseProvider files_;
};

}  // namespace corvalin::handheld
