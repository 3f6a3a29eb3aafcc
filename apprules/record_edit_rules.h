// The rules of editing one record that every record editor keeps (the desktop's Edit Record window and
// the handheld's Edit Record dialog): which fields it shows as rows, when the values are read-only, how a
// stored record is read into the full-size buffer in edit (deciphered on the way in), and the steps that
// store the buffer back. The per-field values of the rows are in field_codec.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db_info.h"
#include "kept_values.h"
#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;

// The message shown when a password does not decipher a record (caption "ACCESS DENIED").
extern const char kBadPasswordText[];

// Whether the record editors show field `field` as a row: a used field of a known type (Text to External)
// marked to be shown in the editor. Rows stand in field order.
bool EditorShowsField(const DbInfoRecord& info, int field);

// How the record editors show a field's value in its row.
enum class EditorRowKind {
  kNone,        // Not Used and unknown types: no row
  kTyped,       // Text, Integer, Float, Note, DB Popup: typed by the user
  kPopup,       // Pop-Up: chosen from the field's list
  kCheckBox,    // Check-Box
  kDateTime,    // Date, Time
  kShownValue,  // Unique, Calculated, Conditional: shown, never typed
  kLinkButton,  // Link, Linked, Relationship, External: a button named after the field, the value beside it
  kImage,       // Image
  kHeading,     // Heading: the field's name as a title, no value
};
EditorRowKind EditorRowKindOf(int type);

// Whether a row offers a list beside its value: the popup list of a Text, Integer, Float, Note or Pop-Up
// field, the pick of a DB Popup field, the date and time menus.
bool EditorRowHasList(int type);

// Whether the editors hide field j's value behind a placeholder: the field is marked encrypted and the
// record in `buffer` (`size` bytes) is enciphered. Link and Heading fields have no value to hide.
bool EditorHidesValue(const DbInfoRecord& info, const uint8_t* buffer, uint32_t size, int field);

// Whether the record's values are read-only: an existing record while "Edit Records" is "View Records Only".
bool RecordValuesReadOnly(const DbInfoRecord& info, bool isNew);
bool RecordValuesReadOnly(const CorvalinPDB& db, bool isNew);

// Who created a record, as the record details show it: the creator number in the first four bytes of
// its id (little-endian) and the id's tag character after it (none when 0).
std::string RecordCreatorText(const RecordSyncHeader& header);

// Reads record `index` into `buffer` (FullRecordSize bytes) for editing, with no field marked changed
// (CorvalinPDB::ClearFieldChanged): a fresh record image, then for an
// existing record the stored record. While the database enciphers on record close, an enciphered record is
// deciphered by asking for the password: after each password that does not decipher it `badPassword` is
// called (the caller tells the user) and the password is asked again; Cancel leaves it enciphered. The
// caller prepares the defaults and links afterwards. False when the stored record could not be read.
bool ReadRecordForEdit(CorvalinPDB& db, uint8_t* buffer, bool isNew, uint32_t index,
                       const std::function<void()>& badPassword);

// The fields marked changed (CorvalinPDB::MarkFieldChanged) since the record was read for editing: the
// values an editor stores from the buffer whatever the stored record holds.
FieldMask ChangedFieldMarks(const CorvalinPDB& db);

// Stores the buffer in edit as record *index (kAppendIndex appends): the automatic values (`isNew`: those
// of a new record), the recalculation, enciphering while the database enciphers on record close (after
// the recalculation, so that calculated values come from the plain values), PutRecordKeepingValues
// (kept_values.h: a value not marked changed that the buffer holds as read keeps its stored bytes, also
// one longer than the buffer holds; re-sorted for a new record or a changed sort field; `stamp` as
// PutRecord takes it), then the calculations over other
// records after the change. *index becomes the stored position. False when PutRecord refused the record
// (*index unchanged). The changed-field marks stay for the caller.
// `source` (`sourceSize` bytes; null: the stored record *index) is the record the buffer was read from
// when it is another one: the record a copy to a new record was made of.
bool StoreEditedRecord(CorvalinPDB& db, uint8_t* buffer, bool isNew, uint32_t* index, int stamp,
                       const uint8_t* source = nullptr, uint32_t sourceSize = 0);

}  // namespace corvalin
