/*
 * Builds, reads and edits small database files whose field 0 is a Text field, for tests. The two
 * writers fill each record in a fresh buffer (InitRecordBuffer, then field 0), add it, then set
 * the file path and Save. ReadTextValues opens a file and returns field 0 of each record in order.
 * EditTextValues reopens a file, rewrites or deletes the records whose field 0 matches a key of
 * `change`, appends `add`, runs the caller's `edit`, and saves.
 */
#include "named_database.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "display_text.h"
#include "field_values.h"
#include "given_values.h"
#include "record_image.h"

namespace corvalin {

int WriteNamedDatabase(const std::string& path, const char* name, const char* category, int records) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  CorvalinPDB db;
  db.SetName(name);
  db.SetCategory(category);
  // Field 0's current definition is copied so that its members other than these four keep their
  // values when SetFieldDefinition writes it back.
  FieldDefinition f = db.GetInfo().fields[0];
  f.type = kFieldText;
  f.length = 20;
  f.width = 80;
  std::snprintf(f.name, sizeof f.name, "%s", "Name");
  db.Layout().SetFieldDefinition(0, f);
  // With `records` zero or negative no record is added, yet the file is still written.
  for (int r = 0; r < records; ++r) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, 0, "row", nullptr, buffer.data());
    // A failed add returns 0 at once, before any path is set or file saved.
    if (db.AddRecordEx(buffer.data(), 1) != 1) return 0;
  }
  db.SetFilePath(path.c_str());
  return db.Save().ok ? 1 : 0;
}

std::string WriteTextValuesDatabase(const std::string& path, const std::string& name,
                                    const std::vector<std::string>& values) {
  CorvalinPDB db;
  db.SetName(name.c_str());
  db.Layout().SetFieldType(0, kFieldText);
  for (const std::string& v : values) {
    std::vector<uint8_t> b(db.FullRecordSize());
    InitRecordBuffer(b.data(), db, static_cast<uint32_t>(b.size()));
    StoreGivenValue(db.GetInfo(), 0, GivenValue::Text(v), b.data());
    if (db.AddRecord(b.data()) != 1) return "record \"" + v + "\" not added";
  }
  db.SetFilePath(path.c_str());
  return db.Save().ok ? "" : "cannot write " + path;
}

std::vector<std::string> ReadTextValues(const std::string& path) {
  std::vector<std::string> out;
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 1).ok) return out;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    char text[256] = {};
    GetFieldText(db, i, 0, text, sizeof text, 0);
    out.push_back(text);
  }
  return out;
}

std::string EditTextValues(const std::string& path, const std::map<std::string, std::string>& change,
                           const std::vector<std::string>& add, const std::function<void(CorvalinPDB&)>& edit) {
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 1).ok) return "cannot open " + path;
  // Walks from the last record down, so that deleting record i can only move records already
  // passed.
  for (uint32_t i = db.GetRecordCount(); i-- > 0;) {
    char text[256] = {};
    GetFieldText(db, i, 0, text, sizeof text, 0);
    auto it = change.find(text);
    if (it == change.end()) continue;
    if (it->second.empty()) {
      db.DeleteRecord(i, 0);
    } else {
      RecordBuffer b = db.GetRecordCopy(i);
      StoreGivenValue(db.GetInfo(), 0, GivenValue::Text(it->second), b.get());
      // A copy of i is passed, because PutRecordKeepingValues takes the index by pointer and the
      // loop counter must stay as it is.
      uint32_t index = i;
      if (PutRecordKeepingValues(db, &index, b.get(), 0, 1) != 1) return "record \"" + it->second + "\" not stored";
    }
  }
  for (const std::string& v : add) {
    std::vector<uint8_t> b(db.FullRecordSize());
    InitRecordBuffer(b.data(), db, static_cast<uint32_t>(b.size()));
    StoreGivenValue(db.GetInfo(), 0, GivenValue::Text(v), b.data());
    if (db.AddRecord(b.data()) != 1) return "record \"" + v + "\" not added";
  }
  // `edit` runs after the changes and additions, so it sees their records.
  if (edit) edit(db);
  db.SetModified(1);
  return db.Save().ok ? "" : "cannot write " + path;
}

}  // namespace corvalin
