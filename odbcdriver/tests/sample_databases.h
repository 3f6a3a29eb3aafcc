// Test data for the driver: a folder of database files written by the engine, with the files a
// listing must pass over (a text file named *.pdb, a database of another creator, a folder named
// *.pdb, a file of another extension).
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "driver_engine.h"

namespace corvalin::odbc::testing {

struct SampleField {
  int index;
  int type;
  const char* name;
};

// Writes a database of the given fields (all others not used) to `path`; true when saved.
inline bool WriteSampleDatabase(const std::filesystem::path& path, const char* name,
                                const std::vector<SampleField>& fields) {
  EnsureDriverEngine();
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName(name);
  for (auto& f : db->info.fields) f.type = kFieldNotUsed;
  for (const SampleField& f : fields) {
    db->info.fields[f.index].type = f.type;
    std::snprintf(db->info.fields[f.index].name, sizeof db->info.fields[f.index].name, "%s", f.name);
  }
  db->SetFilePath(path.c_str());
  return db->Save() == 1;
}

// The layout of "Contacts": names that differ only in case, an unnamed field, blanks and punctuation,
// and the field types SQLColumns leaves out (heading, relationship, external).
inline std::vector<SampleField> ContactsFields() {
  return {{0, kFieldText, "Name"},         {1, kFieldText, "name"},
          {2, kFieldInteger, "Age"},       {3, kFieldFloat, "Weight"},
          {4, kFieldDate, "Born"},         {5, kFieldText, ""},
          {6, kFieldHeading, "Head"},      {7, kFieldNote, "Notes & more"},
          {8, kFieldText, "First Name"},   {9, kFieldCheckBox, "Done"},
          {10, kFieldRelationship, "Rel"}, {11, kFieldExternal, "Ext"}};
}

// Fills `folder` with: Contacts.pdb, Animals.PDB (upper-case extension) and Cars.pdb (database files of
// this system), notes.pdb (a text file), other.pdb (a database of another creator), dir.pdb (a folder)
// and readme.txt. True when everything was written.
inline bool WriteSampleFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  bool ok = WriteSampleDatabase(folder / "Contacts.pdb", "Contacts", ContactsFields());
  ok = ok && WriteSampleDatabase(folder / "Animals.PDB", "Animals",
                                 {{0, kFieldText, "Kind"}, {1, kFieldInteger, "Legs"}});
  ok = ok && WriteSampleDatabase(folder / "Cars.pdb", "Cars", {{0, kFieldText, "Model"}});
  ok = ok && WriteSampleDatabase(folder / "other.pdb", "Other", {{0, kFieldText, "X"}});
  if (!ok) return false;
  {
    // Another program's database: the same file with another creator.
    std::fstream f(folder / "other.pdb", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(64);
    f.write("Zzzz", 4);
    if (!f) return false;
  }
  std::ofstream(folder / "notes.pdb") << "not a database, only a text\n";
  std::ofstream(folder / "readme.txt") << "read me\n";
  fs::create_directories(folder / "dir.pdb");
  return true;
}

}  // namespace corvalin::odbc::testing
