// Field values of records: setting them from typed text, the automatic and default values of records
// being opened or saved, reading them as numbers, the lookup work area through which picks from other
// databases come back into a record, and the small field-order and column helpers of the record list.
//
// Preparing a record buffer with its automatic and default values is an operation of the database object
// (corvalin_pdb.h); the values themselves are read and set by the functions here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "database_handle.h"
#include "db_info.h"
#include "given_values.h"

namespace corvalin {

class CorvalinPDB;

constexpr int kPendingPickCount = 10;
constexpr int kPendingPickTextSize = 285;
constexpr int kPickWindowSlots = 20;

// One pending pick: a value chosen in another database's list window, waiting for the record window
// that asked for it.
struct PendingPickEntry {
  char text[kPendingPickTextSize] = {};  // the value; a Linked pick is "A" and the link key (binary)
  int32_t length = 0;                    // value length of the receiving field
  int32_t field = -1;                    // receiving field of the linking database, -1 none
  int32_t sourceField = -1;              // supplying field of the picked-from database, -1 none
};

// The lookup work area: ten pick entries shared by all windows (entry 0 the picked value, entries 1-9
// the DB Popup fields of the same group) and, per window slot, the Linked field awaiting a pick.
struct PendingPick {
  PendingPickEntry entries[kPendingPickCount];
  int32_t linkedPickField[kPickWindowSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The work area belongs to the program's list windows (WindowLinks, window_links.h); the engine keeps
// none of its own.

// 0 when two Linked values (24 key bytes and a text, as in a full-size slot of 280 bytes) have the same
// link number, the same 20 key bytes and the same text; else 1.
int LinkedValuesDiffer(const uint8_t* a, const uint8_t* b);

// 1 when field j is Calculated and one of its field operands is a Relationship field.
int UsesRelationshipField(int field, const DbInfoRecord& info);
int UsesRelationshipField(int field, const CorvalinPDB& db);
// The exportFlag of field j for types 1-18, else 0.
int IsFieldShown(int field, const DbInfoRecord& info);
int IsFieldShown(int field, const CorvalinPDB& db);
// Position of field j in the field order, -1 when absent.
int FieldOrderPosition(int field, const DbInfoRecord& info);
int FieldOrderPosition(int field, const CorvalinPDB& db);
// Column of field j in the record list: the fields before it in the field order that are used and
// shown (Image fields count even when not shown); -1 when j is Not Used, or neither shown nor an Image.
int DisplayColumnOfField(int field, const DbInfoRecord& info);
int DisplayColumnOfField(int field, const CorvalinPDB& db);
// The same count in physical field order.
int PhysicalColumnOfField(int field, const DbInfoRecord& info);
int PhysicalColumnOfField(int field, const CorvalinPDB& db);
// 1 when a used field stands at field-order position p or after it.
int HasUsedFieldInOrderFrom(int position, const DbInfoRecord& info);
int HasUsedFieldInOrderFrom(int position, const CorvalinPDB& db);
// Column width of field j: 0 for Not Used, Link, Heading and External fields, else its width.
int FieldColumnWidth(int field, const DbInfoRecord& info);
int FieldColumnWidth(int field, const CorvalinPDB& db);

// 1 for the types whose value is stored as a text: Text, Float, Note, DB Popup, Calculated and
// Conditional; else 0.
int IsTextValueType(int type);

// Copies the whole in-memory database-information record.
void CopyDbInfo(const DbInfoRecord& from, DbInfoRecord* to);
// Copies count bytes from source to buffer + offset (the ranges may overlap).
void CopyBytes(void* buffer, size_t offset, const void* source, size_t count);

// ---- Field values of a database's records and full-size buffers ----
// Stores a typed text as field j's value; `layout` gives the field definitions (null: the database).
// A Float, an Integer, a Date and a Time take the text by the engine's rule of a given value
// (StoredFormOf; a date and a time read in the user's formats, or in the exchange form when the database
// reads texts so): a text the rule refuses is refused, its sentence in the trace. 0 when refused, when the
// buffer has no slot for field j, or when j is marked encrypted and the text would not fit once enciphered
// (a Note of more than 2,000 characters, EncryptedTextFits): the buffer is then unchanged. Else 1, and a
// changed value marks its field changed. A Check-Box takes "true" or "false" in any case, 0 or 1 (no
// text an empty box); any other text is refused. The sentence of a refusal, naming the field, goes to
// `refused` when given.
int SetFieldFromText(CorvalinPDB& db, int field, const char* text, CorvalinPDB* layout, uint8_t* buffer,
                     std::string* refused = nullptr);
// The stored form of field j's default value, which a new record takes when the field takes no previous
// record's value (ApplyRecordDefaults): the default's text given by the rule of a given value
// (StoredFormOf, `decimalMark` as there) for a Text, Note or DB Popup (as typed) and a Float or Integer
// (blanks alone no value: "" and 0); a Check-Box's box as the definition keeps it (a byte 1 checked), or a
// text there read as a Check-Box's text ("true", "0"; "yes" refused). "1.5"
// for a Float of 2 decimals is "1.50"; "42abc" for an Integer is refused, its sentence naming the field,
// and a new record then holds the field's empty value. The other types' defaults are no given values
// (today's date, the time now, a Pop-Up's item, the next unique number, a formula): kOtherType.
StoredForm StoredDefaultOf(const DbInfoRecord& info, int field, char decimalMark = '.');
// The sentence by which the rule refuses field j's default value of layout `info` as a program defines it
// (the decimal mark of Engine().settings); empty when the default is a value the field stores, when the
// field takes a previous record's value, or when its type's default is no given value.
std::string RefusedDefaultSentence(const DbInfoRecord& info, int field);
// Field j of a record image (packed or full-size) as a number; 0 when the field is missing or encrypted
// in this record. Number texts are read with either decimal mark. The flag is not used.
double FieldNumericValue(const CorvalinPDB& db, const uint8_t* image, int field, int flag,
                         uint32_t imageSize = kImageSizeNotGiven);
// The same as a 32-bit integer: texts by their leading digits; 0 for Relationship fields.
int32_t FieldIntegerValue(const CorvalinPDB& db, const uint8_t* image, int field,
                          uint32_t imageSize = kImageSizeNotGiven);
// (type_change.cpp) A new empty full-size buffer of the database's current layout; null when memory
// runs out.
RecordBuffer NewRecordBuffer(const CorvalinPDB& db);
// A new empty full-size buffer of the layout database's current layout (null: the database), filled
// from stored record i unless leaveEmpty; null when memory runs out. A record that does not exist
// leaves the buffer empty.
RecordBuffer LoadRecordBuffer(const CorvalinPDB& db, uint32_t i, const CorvalinPDB* layout, int leaveEmpty);

}  // namespace corvalin
