// The record editors' field values without any widget: what a row's control shows for a field of a
// full-size record buffer, and how a control's content is stored back into the buffer. The editors of
// every program (the desktop's record editor and form window, the handheld's Edit Record dialog) only
// copy these plain values into and out of their controls, so every type's rules are here.
//
// Texts are Windows-1252 bytes as the engine keeps them. Picker dates count days from 30 December 1899
// (a Date value's day number since 1 January 1904 plus 1462).
#pragma once

#include <cstdint>
#include <string>

#include "pdb_format.h"
#include "text_utils.h"

namespace corvalin {

class CorvalinPDB;

// Days between 30 December 1899 (day 0 of the pickers) and 1 January 1904 (day 0 of Date values).
constexpr int32_t kPickerDayBase = 1462;
// Longest text of an Integer edit (a 12-byte text buffer) and of a Float edit.
constexpr int kIntegerEditLength = 11;
constexpr int kFloatEditLength = 14;
// Longest Note memo.
constexpr int kNoteMemoLength = 2000;

// The content of one row's value control.
struct FieldControlValue {
  std::string text;         // edit, memo or value label; memo texts carry CR LF line breaks
  char32_t unstorable = 0;  // the first character typed that Windows-1252 has no form for (0: none); the
                            // editor's conversion put a '?' in `text` in its place
  bool checked = false;     // check box; a picker's own check box (false: no date / no time)
  int32_t pickerDay = 0;    // date picker
  int hour = 0;             // time picker
  int minute = 0;
  int second = 0;
};

// The record a buffer in edit was read from, as the database stores it (its packed image). A Text, Note
// or DB Popup value longer than the buffer's slot (a field shortened after the value was stored, a Note
// past 2,001 characters) is shown whole from it and, while the control still shows it, left as stored.
// Empty (no image): a new record, or one the editor takes as its buffer holds it.
struct StoredRecordView {
  const uint8_t* image = nullptr;
  uint32_t size = 0;
};
// Record `index` as the database stores it now; empty for a new record or no such record. Valid until
// the record or the record table changes: take it again for each load and store.
StoredRecordView StoredRecordOf(const CorvalinPDB& db, bool isNew, uint32_t index);

// The most characters an edited Text or DB Popup value keeps (its field's length) and an edited Note
// keeps (kNoteMemoLength); 0 for other types.
int EditedTextLimit(const CorvalinPDB& db, int field);

// What LoadFieldControlValue gives the control.
enum class LoadAction {
  kShow,      // set the control from the value
  kKeep,      // leave the control as it is (no value of a text type, a Linked field)
  kUncheck,   // time picker: clear its check box, keep its time
  kNothing,   // the type shows nothing (Link, Heading, External, Image: drawn by the row)
};

// The value that field j's control shows for the buffer (FullRecordSize bytes). A text value is shown
// whole: from `stored` where the buffer holds the stored value cut at its slot.
LoadAction LoadFieldControlValue(const CorvalinPDB& db, int field, const uint8_t* buffer, FieldControlValue* out,
                                 StoredRecordView stored = {});

// Results of a store.
enum StoreResult {
  kStoreRefused = -1,  // the text does not fit its field: nothing stored, the old value kept
  kStoreSame = 0,      // stored, the value did not change
  kStoreChanged = 1,   // stored, the value changed (the field is marked changed)
  kStoreNotStored = 2, // the type is not stored from a control
  kStoreCut = 3,       // stored cut at EditedTextLimit (the field is marked changed): CutValueText says so
};

// Stores the control's value as field j's value. A Text, Note or DB Popup text that reads as the control
// was loaded with (LoadFieldControlValue over the same buffer and `stored`, line breaks compared as
// breaks) is the value the user left alone: nothing is written and it stays as stored, byte for byte.
// Any other text is the user's: it gets LF line breaks and, longer than EditedTextLimit, is cut there
// (kStoreCut, `shown` the text kept, with CR LF breaks) for the caller to say so; Integer texts are read by their leading number (0 when none; a number
// beyond the 32-bit range is refused, the old value kept); Float texts are read as a number and written with the field's decimal places (a text equal to the
// stored one is left as stored, unchecked: a value another program wrote is never refused or rounded
// when the user did not change it) (decimal comma
// when numericFormat is not 0); a Float value whose text is longer than the field's slot holds (16
// characters) is refused rather than cut into another number. Check boxes store
// 1 or 0, dates the picker day minus 1462 (0 unchecked), times the picker's hour, minute and second
// (hour 255 unchecked). A changed value marks its field changed (CorvalinPDB::MarkFieldChanged).
// `shown` (may be null) receives the text the control shows afterwards: the stored number of an Integer
// or Float edit, the old value's text after a refusal.
StoreResult StoreFieldControlValue(CorvalinPDB& db, int field, const FieldControlValue& value, uint8_t* buffer,
                                   int numericFormat, std::string* shown, StoredRecordView stored = {});

// The message that tells an edited text was cut (kStoreCut): the field's name, the characters of the text
// typed (`typed`, the control's value, line breaks counted once) and the characters the field keeps
// (Windows-1252).
std::string CutValueText(const CorvalinPDB& db, int field, const std::string& typed);

// Stores `key` as Pop-Up field j's value (the empty key: no value) and marks the field changed: what a
// choice in the field's popup list stores. The text the field shows now ("No Value" for none or for a key
// no item has); empty, and nothing stored, when the buffer has no slot for the field.
std::string StorePopupChoice(CorvalinPDB& db, int field, const RecordKey& key, uint8_t* buffer);

// A Text, Note or DB Popup value that holds a character a database file cannot store (`unstorable`) is
// refused (kStoreRefused): nothing is stored, `shown` is left alone and the control keeps what was typed,
// so that the user changes it; CharacterRefusalText says why.
std::string CharacterRefusalText(const CorvalinPDB& db, int field, char32_t character);

// The message that tells a number was refused (kStoreRefused): the text typed (said to be no number when
// it is none), the field's name and the value the field keeps (Windows-1252).
std::string NumberRefusalText(const CorvalinPDB& db, int field, const std::string& typed, const std::string& kept);

// A number with `decimals` places and "." or "," as the mark, independent of the C locale; the text
// may be longer than any edit.
std::string FormatDecimal(double value, int decimals, int numericFormat);

// Offset of field j's slot in the buffer, -1 when it has none.
int FieldValueOffset(const CorvalinPDB& db, int field, const uint8_t* buffer);

}  // namespace corvalin
