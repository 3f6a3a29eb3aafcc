// The judge of a stored value by the rule of given values (given_values.h): whether the bytes a record
// holds for a field are a form that rule stores, the bytes StoredFormOf gives for the value they read as.
// The record doors (corvalin_pdb.h, kept_values.h) store no value it refuses, so that a program writing
// a record's bytes itself stores the same forms a program giving values does, or nothing.
//
// By field type, the forms the rule gives:
// - Float: no text (the empty text), or the text StoredFormOf makes of the number it reads as, with the
//   field's decimals (FloatDecimalsOf) and the decimal mark "." or another a caller gave (the character
//   before the decimals: "1,50" is a form of a Float of 2, "1.005", "-0", "1.5", "1,234.50", "1e400" and
//   "abc" are none). The text is followed by its NUL and nothing else.
// - Integer: any 4 bytes. Check-Box: the byte 0 or 1.
// - Date: day 0 (no date), or the day number of a date the rule stores (years 1 to 9999).
// - Time: hour 0-23, minute 0-59, second 0-59 and a fourth byte 0, or no time (hour 255, the other bytes 0).
// - Pop-Up: the key bytes of an item or of none (the items are not looked up).
// - Text, DB Popup, Note: any text (a text longer than its field, from a file of another program, is
//   kept; texts are cut by the rule only when given as texts).
// - Every other type (Unique, Link, Linked, Image, Calculated, ...) and a value the record holds
//   enciphered (a marked field of a record whose header says so) are outside the rule: never refused.
// A value whose size the field's type never has is left to the judge of a record's shape (RecordJudge,
// file_checks.h), which refuses it.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "db_info.h"
#include "pdb_format.h"

namespace corvalin {

// "" when `bytes` (`length` bytes, field `field`'s entry of a packed record) are a form the rule gives the
// field; else the rule's sentence of refusal naming the field and the value (Windows-1252).
std::string JudgeStoredValue(const DbInfoRecord& info, int field, const uint8_t* bytes, size_t length);

// The records a value may be kept from byte for byte: a value whose bytes are the ones one of them holds
// for that field is not judged again (a value carried back unchanged keeps its stored form, whatever
// program left it). `carried` (null: none) marks fields whose value comes as the bytes of another open
// database's record of the same definition, judged there.
struct HeldValues {
  const uint8_t* image = nullptr;  // a packed record image (null: none)
  uint32_t size = 0;
  const uint8_t* also = nullptr;  // a second one (null: none)
  uint32_t alsoSize = 0;
  const std::bitset<kFieldCount>* carried = nullptr;
};

// "" when every value of the packed record image `image` (`size` bytes) is a form the rule gives its
// field or is held as it is (HeldValues); else the sentence of the first value refused.
std::string JudgeRecordValues(const DbInfoRecord& info, const uint8_t* image, uint32_t size,
                              const HeldValues& held = {});

}  // namespace corvalin
