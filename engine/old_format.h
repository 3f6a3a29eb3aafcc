// Databases of the previous format (creator 'Zqlr', at most 30 fields) and their conversion into a new,
// unsaved database of the current format. OldCorvalinPDB reads a previous-format file whole: the master
// record (record 0), the popup lists of fields 0-29 (records 1-30) and the data records (from 31).
// The file itself is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db_info.h"
#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;
class DBCache;

constexpr uint32_t kCreatorZqlr = 0x5A716C72;  // 'Zqlr'
constexpr int kOldFieldCount = 30;
constexpr int kOldFirstDataRecord = 31;
constexpr int kOldFieldDefinitionSize = 56;
constexpr int kOldFilterRowSize = 92;
constexpr int kOldMasterBaseSize = 2038;  // what every master record holds
constexpr int kOldMasterFullSize = 2152;  // with security levels, author, comments and pending recalculation
constexpr uint32_t kOldMaxRecords = 64999;

// One field definition of the previous format (56 bytes, big-endian words).
struct OldFieldDefinition {
  uint16_t type = 0;
  uint16_t length = 0;
  uint8_t appendPopups = 0;
  uint8_t behavior = 0;
  uint16_t width = 0;
  uint8_t exportFlag = 0;
  uint8_t editorVisible = 0;
  uint8_t formulaFlags = 0;    // bits 0 and 1: first and second operand from the previous record
  uint8_t calcOperator = 0;    // Calculated: 0 +, 1 -, 2 x, 3 /, 4 min, 5 max, 6 average
  uint8_t firstOperand = 255;  // Calculated: a field, 255 = a number; other types: the display field
  uint8_t secondOperand = 255;
  char linkedDatabase[20] = {};
  uint8_t extra[2] = {};  // become the definition's bytes 64 and 65 (Linked: the parent's Link field)
  char name[20] = {};
};

// One filter row of the previous format (92 bytes).
struct OldFilterRow {
  uint16_t enabled = 0;
  uint16_t field = 0;
  char text1[40] = {};
  char text2[40] = {};
  uint32_t low = 0;
  uint32_t high = 0;
};

// The master record (record 0) of the previous format.
struct OldMasterRecord {
  uint32_t nextUniqueValue = 0;
  OldFilterRow filterRows[2];
  SortKey sortKeys[kSortKeyCount];
  uint8_t spareByte1 = 0;
  uint8_t spareByte2 = 0;
  uint16_t spareWord1 = 0;
  uint16_t spareWord2 = 0;
  uint8_t spareByte3 = 0;
  uint8_t backup = 0;
  char accessPassword[20] = {};
  OldFieldDefinition fields[kOldFieldCount];
  uint8_t searchField = 0;
  uint8_t caseSensitive = 0;
  char searchText[35] = {};
  uint8_t searchOption = 0;
  uint16_t spareWord3 = 0;
  uint16_t spareWord4 = 0;
  uint16_t filterOptions = 0;  // bit 0: row 1 negated; bits 2 and 1: row 2's first and second flag bits
  uint8_t formatLevel = 0;
  uint8_t resortPending = 0;
  uint8_t fieldOrder[kOldFieldCount] = {};
  uint8_t popupSorted[kOldFieldCount] = {};
  uint8_t fieldTable3[kOldFieldCount] = {};
  bool hasExtendedPart = false;  // the four members below were in the file (format level above 1)
  uint16_t securityLevels = 0;
  char author[40] = {};
  char comments[70] = {};
  uint16_t pendingRecalc = 0;
};

// Decodes a master record of `size` bytes; 0 when it is shorter than the part every master record has.
int ReadOldDbInfo(OldMasterRecord* master, const uint8_t* bytes, uint32_t size);

// One record of a previous-format file.
struct OldRecordEntry {
  std::unique_ptr<uint8_t[]> image;
  uint8_t attributes = 0;
  uint8_t uniqueId[3] = {};
  uint32_t fileOffset = 0;
  uint32_t size = 0;
};

// The popup list of one field: up to 60 texts.
struct OldPopupList {
  std::vector<std::string> texts;
  uint8_t attributes = 0;
  uint8_t uniqueId[3] = {};
};

class OldCorvalinPDB {
 public:
  OldCorvalinPDB() = default;
  OldCorvalinPDB(const OldCorvalinPDB&) = delete;
  OldCorvalinPDB& operator=(const OldCorvalinPDB&) = delete;

  // Sets the path and reads the file; 1 or 0. Failures are reported through ReportError:
  // "ERROR: Cannot Open File: %s for reading", "ERROR: Reading header!...", "ERROR: Reading MasterRecord",
  // "ERROR:Reading Record Info: %d" (a record list entry past the end of the file, by file record
  // number) and "ERROR:Reading Record: %d" (a data record that cannot be read, counted from the first
  // data record), or "Not enough memory to read in database values!" (caption "ERROR").
  int OpenPath(const char* path);
  int Open();
  void FreeRecords();
  void FreePopups();
  // The text of item n of field j's popup list; "No Value" past the end of the list.
  void PopupItemText(int field, int n, char* text, size_t size) const;
  int PopupItemCount(int field) const;
  const OldRecordEntry* GetRecordEntry(uint32_t i) const { return i < count ? &records[i] : nullptr; }

  std::vector<OldRecordEntry> records;
  OldPopupList popups[kOldFieldCount];
  char path[1024] = {};
  PdbHeader header;
  OldMasterRecord master;
  uint8_t masterAttributes = 0;
  uint8_t masterUniqueId[3] = {};
  uint32_t count = 0;
  int loaded = 0;
};

// The header of a file: 1 when its creator is 'Zqlr', -1 for another creator, 0 when the file does not
// open (a pipe, a device or a folder does not open here).
int ReadOldPdbHeader(const char* path, PdbHeader* header);
// ReadOldPdbHeader into the shared header of the file tested last; its result.
int CheckOldDatabaseFile(const char* path);

// 1 when the file can be converted. 0 with an empty name when it cannot be read as a previous-format
// database or its header name ends with "-Old"; 0 with the linked database's name when a Linked field
// names a database that cannot be found in the file's folder; 0 with that database's path when it is
// found but is no current-format database (it must be converted first).
int CheckOldDatabase(const char* path, char* name, size_t size);

// Converts a previous-format file into a new database from the cache: loaded, modified, named as the
// old file and with the path "Untitled*", so saving asks for a file name. Null after a message (caption
// "Error") when it cannot be made. "Conversion Successful!" (caption "Update") when nothing failed.
CorvalinPDB* ConvertOldDatabase(DBCache& cache, const char* path);

// The steps of the conversion.
void ConvertOldFieldDefinition(const OldFieldDefinition& from, FieldDefinition* to);
void ConvertOldDbInfo(const OldMasterRecord& master, DbInfoRecord* info);
void ConvertOldPopups(const OldCorvalinPDB& old, CorvalinPDB* db);
// 1, or 0 after "Error: Converting old records to new format" when no record buffer can be made or a
// record could not be appended (the others are converted).
int ConvertOldRecords(const OldCorvalinPDB& old, CorvalinPDB* db, DBCache* cache);
// Copies the values of an old record into an empty full-size buffer of the new layout; the stored
// length of each copied field goes to lengths[j] (when given). Returns the number of fields copied:
// fields 0 .. n-1, up to the first field the old record does not hold.
int CopyOldRecordFields(const uint8_t* old, uint32_t oldSize, uint8_t* buffer, const CorvalinPDB& db,
                        int* lengths);
// Resolves the Linked value of field j in the buffer against its parent database (open in `parent`):
// the link number's record gives its key; the text stays. 1 when the record was found.
int ConvertOldLinkField(int field, uint8_t* buffer, const CorvalinPDB& db, const CorvalinPDB& parent);

}  // namespace corvalin
