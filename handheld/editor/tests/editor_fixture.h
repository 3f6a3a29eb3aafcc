// The record editor's test database: one field of every kind the editor shows, two records, and a
// Pop-Up list with a level below "Area". Shared by the editor's tests, its screen tour and its benchmark.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "corvalin_pdb.h"
#include "field_values.h"
#include "record_image.h"

namespace corvalin::handheld {

// The fields of the test database, one of each kind the editor shows.
enum TestField {
  kName = 0,   // Text, 30
  kCount,      // Integer
  kPrice,      // Float, 2 decimals
  kStatus,     // Pop-Up
  kDone,       // Check-Box
  kSerial,     // Unique
  kPhoto,      // Image
  kDue,        // Date
  kAt,         // Time
  kNotes,      // Note
  kSection,    // Heading
  kPick,       // DB Popup
  kTotal,      // Calculated
  kParentLink, // Linked
  kChildren,   // Link
  kRelated,    // Relationship
  kCheck,      // Conditional
  kPlugin,     // External
  kTestFields
};

inline void Define(CorvalinPDB& db, int j, int type, const char* name, int length = 40) {
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  f.length = length;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

// Writes the database to `file` (its folder made); `adjust` changes the layout before the records go in.
inline bool MakeEditorTestDatabase(const std::filesystem::path& file,
                                   const std::function<void(CorvalinPDB&)>& adjust = nullptr) {
  CorvalinPDB db;
  db.SetName("Test");
  Define(db, kName, kFieldText, "Name", 30);
  Define(db, kCount, kFieldInteger, "Count", 4);
  Define(db, kPrice, kFieldFloat, "Price", 2);
  Define(db, kStatus, kFieldPopup, "Status", 20);
  Define(db, kDone, kFieldCheckBox, "Done", 1);
  Define(db, kSerial, kFieldUnique, "Serial", 4);
  Define(db, kPhoto, kFieldImage, "Photo", 1);
  Define(db, kDue, kFieldDate, "Due", 4);
  Define(db, kAt, kFieldTime, "At", 4);
  Define(db, kNotes, kFieldNote, "Notes", 500);
  Define(db, kSection, kFieldHeading, "Section", 1);
  Define(db, kPick, kFieldDbPopup, "Pick", 20);
  Define(db, kTotal, kFieldCalculated, "Total", 4);
  Define(db, kParentLink, kFieldLinked, "Parent", 4);
  Define(db, kChildren, kFieldLink, "Children", 4);
  Define(db, kRelated, kFieldRelationship, "Related", 4);
  Define(db, kCheck, kFieldConditional, "Check", 4);
  Define(db, kPlugin, kFieldExternal, "Plugin", 4);
  for (const char* item : {"Open", "Closed", "Area", "North", "South"}) db.Popups().AddPopupItem(item, kStatus);
  db.Popups().GetPopupTable(kStatus)->items[3]->level = 1;
  db.Popups().GetPopupTable(kStatus)->items[4]->level = 1;
  for (const char* item : {"alpha", "beta"}) db.Popups().AddPopupItem(item, kName);
  if (adjust) adjust(db);
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, kName, k == 0 ? "First" : "Second", nullptr, buffer.data());
    SetFieldFromText(db, kCount, k == 0 ? "-5" : "7", nullptr, buffer.data());
    SetFieldFromText(db, kPrice, "3.14", nullptr, buffer.data());
    SetFieldFromText(db, kStatus, "Closed", nullptr, buffer.data());
    SetFieldFromText(db, kNotes, "line one\nline two", nullptr, buffer.data());
    SetFieldFromText(db, kAt, "No Time", nullptr, buffer.data());
    if (db.AddRecordEx(buffer.data(), 1) != 1) return false;
  }
  std::filesystem::create_directories(file.parent_path());
  db.SetFilePath(file.c_str());
  return db.Save().ok;
}

}  // namespace corvalin::handheld
