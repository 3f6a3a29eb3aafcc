#include "named_database.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "corvalin_pdb.h"
#include "field_values.h"
#include "record_image.h"

namespace corvalin {

int WriteNamedDatabase(const std::string& path, const char* name, const char* category, int records) {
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
