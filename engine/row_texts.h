// Records as rows of texts, for exchanging them with the tables of other databases.
//
// A record becomes one text per column (GetRowTexts) and a row of texts becomes a new
// record (AddRowFromTexts). In row-header mode a database shows a table two more text
// columns in front, "rhdrid_" and "rhdrinfo_", which carry each record's sync header, so that the rows
// of a table can be matched with records later: the table sees the exposed layout (the two row-header
// fields, then field j at position j + 2), while the object keeps and saves its own. The members of
// CorvalinPDB that do this are declared in corvalin_pdb.h under "Row-header mode and text rows".
//
// Only objects in row-header mode or with the SQL text form on (SetSqlTextForm) behave
// differently from the rest of the engine; the exchange tool turns them on, no other program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;

// The two row-header columns and their fields in the exposed layout.
constexpr const char* kRowIdColumnName = "rhdrid_";
constexpr const char* kRowInfoColumnName = "rhdrinfo_";
constexpr int kRowHeaderColumns = 2;
constexpr int kRowHeaderTextLength = 150;  // declared length of both row-header fields
// The database fields a table sees in row-header mode: the first 98 (fields 99 and 100 take no part).
constexpr int kExposedFieldCount = kFieldCount - kRowHeaderColumns;
// Sync-header flag of a record made from a table row that had no usable row-header texts.
constexpr uint8_t kRowWithoutHeaderFlag = 0x04;
// The pending-recalculation mark that makes the desktop recalculate every record at its next open.
constexpr uint32_t kFullRecalculationMark = 102;

// What a caller reports when a database in row-header mode keeps no record headers (RowHeadersRefused).
constexpr const char* kNoRecordHeadersMessage =
    "This Corvalin database keeps no record headers and cannot be merged with a table.";

// One row of an exchange: the record it belongs to and 100 text slots, each a buffer for at most
// Largest(k) characters and a terminator, or none. In row-header mode slots 0 and 1 hold the "rhdrid_"
// and "rhdrinfo_" texts and slot j + 2 the text of field j; otherwise slot j holds field j. Every text a
// slot takes is cut to the slot's largest length.
class RowTexts {
 public:
  static constexpr int kSlots = kFieldCount;

  uint32_t record = 0;  // index of the record the row belongs to

  // Gives slot k a buffer for `largest` characters (a negative length counts as 0), holding an empty
  // text; an old buffer is freed. Nothing for k outside 0-99.
  void Allocate(int k, int largest);
  // Frees the buffer of slot k; FreeAll frees all 100.
  void Free(int k);
  void FreeAll();
  // Empties the text of every slot that has a buffer; the buffers stay.
  void ClearTexts();

  bool HasBuffer(int k) const { return k >= 0 && k < kSlots && texts_[k] != nullptr; }
  // The largest number of characters slot k takes; 0 for a slot without a buffer.
  int Largest(int k) const { return HasBuffer(k) ? largest_[k] : 0; }
  // The text of slot k; an empty text for a slot without a buffer.
  const char* Text(int k) const { return HasBuffer(k) ? texts_[k].get() : ""; }
  // The buffer of slot k (Largest(k) + 1 bytes), null without one.
  char* Buffer(int k) { return HasBuffer(k) ? texts_[k].get() : nullptr; }
  // Copies at most `length` characters of text (up to its terminator) into slot k, cut to the slot's
  // largest length; false, and nothing copied, when the slot has no buffer.
  bool SetText(int k, const char* text, size_t length = static_cast<size_t>(-1));
  // Gives slot k the 4 bytes an Integer, Date or Time field stores, in place of a text: AddRowFromTexts
  // stores them as they stand into such a field (with the SQL text form on for a Date or Time), and
  // reads the slot's text for any other. A reader that has the value already skips making a text that
  // would only be read back. False, and nothing kept, when the slot has no buffer; SetText, ClearTexts,
  // Allocate and Free drop the value.
  bool SetValue(int k, const uint8_t value[4]);
  bool HasValue(int k) const { return k >= 0 && k < kSlots && hasValue_[k]; }
  // The value of slot k; null without one.
  const uint8_t* Value(int k) const { return HasValue(k) ? values_[k] : nullptr; }

 private:
  std::unique_ptr<char[]> texts_[kSlots];
  int32_t largest_[kSlots] = {};
  uint8_t values_[kSlots][4] = {};
  bool hasValue_[kSlots] = {};
  bool anyValue_ = false;  // some slot has a value (ClearTexts then clears the marks)
};

// One column of a new database made from a table: the field definition it becomes.
struct FieldDescription {
  int32_t type = kFieldNotUsed;  // field type code
  uint8_t shown = 1;             // the field's export and print flag (first flag byte)
  uint8_t second = 1;            // the field's record-screen flag (second flag byte)
  int32_t size = 100;            // declared length; for Float the number of decimals
  char name[20] = {};            // NUL-terminated
};

// The input of NewDatabaseFromColumns: the database name and one description per field.
struct FieldDescriptionList {
  char databaseName[32] = {};
  FieldDescription fields[kFieldCount];
};

// A new database object laid out by the descriptions (null without a list, or when memory runs out):
// field k takes type, length, both flag bytes and the name of description k; a Float field keeps its
// size as decimals when it is 0-4 and gets 2 otherwise; a type outside 0-18 becomes Not Used and a
// length is kept within 0-32,767. The header name is the list's database name; no path is set. When
// the first field's name is "rhdrid_" (any case), the layout is an exposed one and row-header mode is
// turned on, which hides the two row-header fields.
std::unique_ptr<CorvalinPDB> NewDatabaseFromColumns(const FieldDescriptionList* list);

// A 24-bit value in three bytes, high byte first when asked, else low byte first (the order of the
// sync header's stamps).
uint32_t GetUInt24(const uint8_t bytes[3], bool highFirst);
void PutUInt24(uint32_t value, uint8_t bytes[3], bool highFirst);

// ---- Rows of texts of a database (row-header mode and the SQL text form: CorvalinPDB) ----
// Fills the row's slots that have a buffer with the texts of record row.record: in row-header mode
// slots 0 and 1 with its header texts and field j's text into slot j + 2, otherwise slot j. Nothing
// for a record that does not exist.
void GetRowTexts(const CorvalinPDB& db, RowTexts& row);
// The same for a record's image that is not in the table (as a reader that walks the file hands it over;
// `size` without slack), of the database's layout.
void GetRowTextsOfImage(const CorvalinPDB& db, const uint8_t* image, uint32_t size, RowTexts& row);
// Appends a record made from the row's texts (SetFieldFromText, field j from slot j, or j + 2 in
// row-header mode; a slot's value, RowTexts::SetValue, as it stands) with a header: in row-header mode the one the row's "rhdrid_" and "rhdrinfo_"
// texts give (which uses up no serial of the database), else a new one with flag 0x04. A text longer
// than its field's length is cut to it (a Text or DB Popup), as the field keeps it. 1 added; 0 when memory
// ran out, every slot is in use or the record would pass 65,535 bytes; -1 refused (RowHeadersRefused),
// nothing added; kRowValueRefused when a text is no value its field holds (a Date text that is no date, a
// Check-Box text that is no box's value, a Note longer than the 2,000 characters it keeps, a number the
// field cannot hold), nothing added and the sentence naming the field in `refused` when given.
int AddRowFromTexts(CorvalinPDB& db, const RowTexts& row, std::string* refused = nullptr);
constexpr int kRowValueRefused = -2;
// A new sync header for a table row (it uses up one serial) as its two texts; true.
bool NewRowHeaderTexts(CorvalinPDB& db, char* idText, size_t idSize, char* infoText, size_t infoSize);
// SetFieldFromText with the SQL text form on: -1 for the types whose exchange form is the common one,
// else its result.
int SetFieldFromExchangeText(CorvalinPDB& db, int field, const char* text, const DbInfoRecord& layout,
                             uint8_t* buffer, std::string* refused = nullptr);

}  // namespace corvalin
