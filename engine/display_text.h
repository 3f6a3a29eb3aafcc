// Display text of field values: what the record grid, printing, exports, reports and searches show for
// a field of a record, by field type, straight from the packed record image.
//
// One rule for every text routine here: the size given is the size of the caller's buffer, and at most
// size - 1 characters and a terminator are written. The texts of a database's records (GetFieldText and
// its family) take the database, which gives the layout, the popup texts and the text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;
struct FieldDefinition;

// The text of a Calculated value that cannot be shown (missing, empty or of an unknown result type).
constexpr const char* kCalculatedErrorText = "Error!";

// Stored length of field j's value in a record image (packed or full-size), 0 when the image does not
// hold the field. An imageSize of 0xFFFFFFFF means "not given".
int FieldStoredLength(const uint8_t* image, int field, uint32_t imageSize = 0xFFFFFFFF);

// The longest text each Text, Note and DB Popup field stores in any record of the database, in
// characters (up to its NUL), by field index; 0 for the other fields. What a reader that gives texts whole
// makes room for: a field whose length was shortened keeps the longer texts stored before it was.
void LongestStoredTexts(const CorvalinPDB& db, int32_t longest[kFieldCount]);
// The same noted for one record's image (null: nothing), raising longest[j] where its text is longer, for
// a reader that walks the records itself; `fields` is the layout's.
void NoteLongestStoredTexts(const FieldDefinition* fields, const uint8_t* image, uint32_t size,
                            int32_t longest[kFieldCount]);

// Copies at most size - 1 bytes of text (up to its NUL or `length` bytes) and a terminator into buffer;
// nothing when size is 0. Returns the number of characters written.
size_t CopyTextBounded(char* buffer, size_t size, const char* text, size_t length = static_cast<size_t>(-1));

// The smaller of two integers (the second when they are equal).
int MinInt(int a, int b);

// Gives a zero modificationDate, then a zero creationDate, the current file time (CurrentFileTime).
// 1 when neither was zero, else 0.
int FillHeaderDates(PdbHeader* header);

// ---- Display text of the fields of a database's records (the database gives the layout and the popup
// texts; SqlTextForm dates and times) ----
// Display text of field j of record i. `size` is the size of the buffer: at most size - 1 characters and
// a terminator are written, nothing when size is 0. linkText: the export form (Link and Linked values as
// link number and header id text, encrypted values empty); the GetFieldText family turns it off for
// Integer fields. linkedText: Linked values show their stored text. 1 with the text; 0 with an empty
// text when record i, field j or the buffer does not exist.
int GetFieldText(const CorvalinPDB& db, uint32_t i, int field, char* buffer, size_t size, int linkText);
int GetFieldTextMax(const CorvalinPDB& db, uint32_t i, int field, char* buffer, size_t size, int linkText);
int GetFieldTextEx(const CorvalinPDB& db, uint32_t i, int field, char* buffer, size_t size, int linkText,
                   int linkedText);
// Display text of a field of an image that is not in the table; Linked values show their text.
int FormatImageField(const CorvalinPDB& db, const uint8_t* image, int field, char* buffer, size_t size,
                     int linkText, uint32_t imageSize = kImageSizeNotGiven);
// The conversion itself: 0 when the buffer or the image is missing, else 1 (an empty text for a field
// the image does not hold).
int FormatFieldValue(const CorvalinPDB& db, const uint8_t* image, int field, char* buffer, size_t size,
                     int linkText, int linkedText, uint32_t imageSize = kImageSizeNotGiven);
// The value of `field` (0-99) in a record's image: the `length` bytes at `offset` (FieldOffsetAndLength's;
// -1 when the image holds none).
struct ImageFieldValue {
  const uint8_t* image = nullptr;
  uint32_t imageSize = 0;
  int field = -1;
  int offset = -1;
  int length = 0;
};
// GetFieldTextEx of a value found in a record's image, for callers that walk an image's values once.
int FieldTextAt(const CorvalinPDB& db, const ImageFieldValue& value, char* buffer, size_t size, int linkText,
                int linkedText);
// GetFieldTextEx's text of field j of record i whole, however long (a text may be longer than its field
// says); empty when the record or the field does not exist. For writers that give every value whole.
std::string WholeFieldText(const CorvalinPDB& db, uint32_t i, int field, int linkText, int linkedText);
// A stored Calculated value as text by the field's result type; "Error!" when the value is missing or
// empty or the result type is unknown.
void FormatCalculatedText(const CorvalinPDB& db, int field, char* buffer, size_t size, const uint8_t* image,
                          uint32_t imageSize = kImageSizeNotGiven);
// Record i's sync header as text, an empty text for a record without one: its fields separated by ", "
// (the id in hex, created stamp, flags, serial, modified stamp, alarm, check byte, last byte); or
// FormatRecordInfo's id form (idForm 1) or info form (0).
void RecordInfoText(const CorvalinPDB& db, uint32_t i, char* buffer, size_t size);
void RecordHeaderText(const CorvalinPDB& db, uint32_t i, char* buffer, size_t size, int idForm);

}  // namespace corvalin
