// Test data for the driver: a folder of database files written by the engine, with the files a
// listing must pass over (a text file named *.pdb, a database of another creator, a folder named
// *.pdb, a file of another extension).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "db_info.h"

namespace corvalin::odbc::testing {

struct SampleField {
  int index;
  int type;
  const char* name;
};

// Writes a database of the given fields (all others not used) to `path`; true when saved.
bool WriteSampleDatabase(const std::filesystem::path& path, const char* name,
                         const std::vector<SampleField>& fields);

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
bool WriteSampleFolder(const std::filesystem::path& folder);

// One record of the "Records" database: texts as stored, numbers, a date (year 0: the empty date)
// and a time (hour 255: no time).
struct SampleRecord {
  const char* name;
  int32_t count;
  const char* price;  // the Float field's stored text
  int status;         // popup item index, -1 for none
  uint8_t done;
  int year, month, day;
  int hour, minute, second;
  const char* notes;
  uint32_t link;
};

// The layout of "Records": one field of every type (physical order = field number).
inline std::vector<SampleField> RecordsFields() {
  return {{0, kFieldText, "Name"},      {1, kFieldInteger, "Count"},  {2, kFieldFloat, "Price"},
          {3, kFieldPopup, "Status"},   {4, kFieldCheckBox, "Done"},  {5, kFieldUnique, "Id"},
          {6, kFieldImage, "Picture"},  {7, kFieldDate, "Born"},      {8, kFieldTime, "At"},
          {9, kFieldLink, "Link"},      {10, kFieldLinked, "Linked"}, {11, kFieldNote, "Notes"},
          {12, kFieldHeading, "Head"},  {13, kFieldDbPopup, "Pick"},  {14, kFieldCalculated, "Calc"},
          {15, kFieldRelationship, "Rel"}, {16, kFieldConditional, "Cond"}, {17, kFieldExternal, "Ext"}};
}

inline const char* const kRecordsStatusItems[] = {"Open", "Closed", "On hold"};

// The records of "Records", in record order.
inline std::vector<SampleRecord> RecordsRows() {
  return {
      {"abc", 5, "2.50", 0, 1, 2007, 3, 1, 13, 45, 10, "first line\nsecond line", 7},
      {"ABC", 1, "10", 1, 0, 2007, 3, 2, 8, 0, 0, "", 0},
      {"", -3, "", -1, 0, 0, 0, 0, 255, 0, 0, "", 0},
      {"b'q", 5, "2.5", 2, 1, 2040, 6, 15, 0, 0, 0, "x", 0},
      {"Zed", 3, "0.75", 0, 0, 1999, 12, 31, 23, 59, 59, "", 0},
      {"abcd", 2, "-1", 1, 1, 2007, 3, 1, 12, 0, 0, "", 0},
  };
}

// Writes the "Records" database to `path`: the layout of RecordsFields, the popup items and the rows
// of RecordsRows (the record of "b'q" with an image, the Unique field numbered from 100, the Calculated field holds the count times ten as its stored text, the DB Popup and
// Conditional fields the name). True when saved.
bool WriteRecordsDatabase(const std::filesystem::path& path);

// Writes a database named `name` of two fields, "N" (Integer) and "T" (Text), with one record per number
// in the given order: N the number, T "t" followed by it. True when saved.
bool WriteNumbersDatabase(const std::filesystem::path& path, const char* name, const std::vector<int32_t>& numbers);

}  // namespace corvalin::odbc::testing
