// A small database file for tests and benchmarks of the programs that list databases: a name, a
// category and a number of records with one Text field ("Name", 20 characters).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "field_values.h"
#include "record_image.h"

namespace corvalin {

// Writes the database to `path` (its folder made when missing); 1 when written.
inline int WriteNamedDatabase(const std::string& path, const char* name, const char* category, int records = 0) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  CorvalinPDB db;
  db.SetName(name);
  db.SetCategory(category);
  FieldDefinition f = db.GetInfo().fields[0];
  f.type = kFieldText;
  f.length = 20;
  f.width = 80;
  std::snprintf(f.name, sizeof f.name, "%s", "Name");
  db.Layout().SetFieldDefinition(0, f);
  for (int r = 0; r < records; ++r) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, 0, "row", nullptr, buffer.data());
    if (db.AddRecordEx(buffer.data(), 1) != 1) return 0;
  }
  db.SetFilePath(path.c_str());
  return db.Save() == 1 ? 1 : 0;
}

}  // namespace corvalin
