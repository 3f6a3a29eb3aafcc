// When two stored values are the same value. Writers leave one value in more than one stored form: a
// Float "1.1" where the field keeps four decimals and its own writers store "1.1000", an empty Pop-Up as
// no bytes or as an empty key, a Time of no time with any minutes, a field a record ends before and the
// same field holding its empty value. Whoever asks whether a record is the same record (the pairing of two
// copies) or whether a value changed compares the values these forms stand for, never their bytes.
//
// By field type, as the value rule (given_values.h) reads them:
// - Float, Calculated: a text that is a number (read with "." or "," as its decimal mark) is that number,
//   "-0" zero; no text is no value; any other text is that text.
// - Text, Note, DB Popup, Conditional: the text up to its end (the first NUL); none is the empty text.
// - Integer, Unique, Link, Date, Check-Box: the stored number, no bytes reading as 0.
// - Time: second, minute and hour, and one "no time" for the hour 255 whatever else it holds, or no bytes.
// - Pop-Up: the item's key; an empty key and no bytes are both no item.
// - Image: the picture's bytes; no bytes and the single 0 byte are both no picture.
// - Linked, External: their bytes (no bytes: none).
// - Not Used, Heading, Relationship store no value: what a record holds there is no part of it.
#pragma once

#include <cstdint>
#include <string>

#include "db_info.h"

namespace corvalin {

// One field's value of a record image (lead, then its entries; null or a field it does not hold: the
// field's empty value) as a string that is equal for two images exactly when they hold the same value
// there.
std::string FieldValueIdentity(const DbInfoRecord& info, int field, const uint8_t* image, uint32_t size);

// Every field's value of a record image, as above, in one string: equal for two images of the layout
// exactly when they hold the same values (the lead, the sync header, is not part of it).
std::string RecordValueIdentity(const DbInfoRecord& info, const uint8_t* image, uint32_t size);

// The same for a record's field list without its lead (what RecordFieldsOf gives: the entries from the
// first field's length on).
std::string FieldListValueIdentity(const DbInfoRecord& info, const uint8_t* fields, uint32_t size);

}  // namespace corvalin
