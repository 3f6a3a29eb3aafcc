// Small databases for the handheld tests, made field by field: Text, Float, Note and DB Popup values as
// texts, Integer, Link and Linked values as numbers (records keep no headers unless asked, so links match
// by their numbers).
#pragma once

#include <QtTest>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "database_handle.h"
#include "field_values.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "internal/field_bytes.h"

namespace corvalin::handheld {

struct FieldSpec {
  int field;
  int type;
  const char* name;
  bool shown = true;
  const char* other = "";  // Link: the other database
  int otherField = 0;
  int sourceField = -1;  // the field a link shows, a Relationship's key field (-1: none)
};

// A database of the given fields, its records given as texts (Text fields) and numbers (Integer, Link
// and Linked fields: the link number; records keep no headers, so links match by number).
inline void MakeDatabase(const std::filesystem::path& path, const char* name, const std::vector<FieldSpec>& fields,
                  const std::vector<std::vector<std::string>>& records, const char* category = "", bool headers = false) {
  std::filesystem::create_directories(path.parent_path());
  CorvalinPDB db;
  db.Layout().SetRecordHeadersOn(headers ? 1 : 0);
  for (int j = 0; j < kFieldCount; ++j) EditLayout(db, [&](auto& layout) { layout.fieldOrder[j] = static_cast<uint8_t>(j); });
  for (const FieldSpec& f : fields) {
    FieldDefinition def = db.GetInfo().fields[f.field];
    def.type = f.type;
    def.editorVisible = f.shown ? 1 : 0;
    std::snprintf(def.name, sizeof def.name, "%s", f.name);
    if (*f.other) {
      std::snprintf(def.numberTexts, sizeof def.numberTexts, "%s", f.other);
      def.formulaHeader2 = static_cast<uint8_t>(f.otherField);
    }
    def.setDisplayField(f.sourceField);
    db.Layout().SetFieldDefinition(f.field, def);
  }
  for (const auto& values : records) {
    RecordBuffer buffer = NewRecordBuffer(db);
    for (size_t k = 0; k < fields.size() && k < values.size(); ++k) {
      const FieldSpec& f = fields[k];
      std::vector<uint8_t> slot(static_cast<size_t>(FieldDataLength(f.field, db)) + 4, 0);
      if (f.type == kFieldText || f.type == kFieldDbPopup || f.type == kFieldNote || f.type == kFieldFloat) {
        std::memcpy(slot.data(), values[k].data(), std::min(values[k].size(), slot.size() - 1));
      } else {
        const uint32_t n = static_cast<uint32_t>(std::stoul(values[k]));
        for (int b = 0; b < 4; ++b) slot[static_cast<size_t>(b)] = static_cast<uint8_t>(n >> (8 * b));
      }
      SetFieldValue(f.field, slot.data(), buffer.get(), db);
    }
    QVERIFY(AddRecordAsStored(db, buffer.get(), 1) == 1);  // the values as the fixture writes them
  }
  db.SetName(name);
  db.SetCategory(category);
  db.SetFilePath(path.c_str());
  db.SetModified(1);
  QVERIFY(db.Save().ok);
}

}  // namespace corvalin::handheld
