// How a filter row keeps its values, for the filter dialogs of every program: which kind of value a
// field is bounded by and the stored form of the bounds in the row's two 40-byte slots (the engine's
// filters read them back in CreateFilterTable).
//
//   Text kinds      text1: the text that must be contained (Windows-1252, at most 39 bytes, NUL padded)
//   Integer, Unique low and high
//   Float           text1 and text2: the lower and upper number as typed
//   Pop-Up          text1: the chosen item's record key
//   Check-Box       low: 1 ticked, 0 not
//   Date            text1 and text2: the first and last day number (4 bytes, little-endian; 0 none),
//                   low the date range preset and high its count
//   Time            text1 and text2: second, minute, hour and a 0 byte (hour 255: no time)
// The bytes of a slot past its value are 0, so nothing of an earlier value stays in the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin {

struct FilterRow;

enum class FilterValueKind { kNone, kText, kIntegers, kNumberTexts, kPopup, kCheckBox, kDate, kTime };

// The kind of a field's effective type (EffectiveFieldType: a Calculated field by its result; one with
// an unknown result as numbers).
FilterValueKind FilterValueKindOf(int effectiveType);

// The number of bytes a text bound keeps.
constexpr size_t kFilterTextLength = 39;
constexpr size_t kFilterSlotSize = 40;

void StoreFilterText(char (&slot)[kFilterSlotSize], std::string_view text);
std::string FilterText(const char (&slot)[kFilterSlotSize]);
void StoreFilterDay(char (&slot)[kFilterSlotSize], int32_t day);
int32_t FilterDay(const char (&slot)[kFilterSlotSize]);
// hour 255 stores "no time".
void StoreFilterTime(char (&slot)[kFilterSlotSize], int hour, int minute, int second);
// `bytes` (at most the slot's size) at the start of the slot, the rest 0.
void StoreFilterBytes(char (&slot)[kFilterSlotSize], const uint8_t* bytes, size_t size);

// What the controls of a row hold, as a row of its kind stores it (StoreFilterRowEntry).
struct FilterRowEntry {
  std::string lower, upper;              // the typed texts (Windows-1252): a text to contain, number bounds
  bool ticked = false;                   // Check-Box
  int32_t firstDay = 0, lastDay = 0;     // Date: the range's ends (0: none)
  int32_t datePreset = 0;                // Date: the range preset
  std::string presetCount;               // Date: the X of the "Last X" and "Next X" presets
  int32_t fromSeconds = -1, toSeconds = -1;  // Time: seconds of the day of the ends; -1 no time
};
// Stores the entry's values that a row of `kind` keeps (a Pop-Up row's key is stored when it is chosen,
// StoreFilterBytes); field, enabled, NOT, OR and the parentheses are the caller's.
void StoreFilterRowEntry(FilterRow& row, FilterValueKind kind, const FilterRowEntry& entry);

// What a row of `kind` holds, as its controls show it (the reverse of StoreFilterRowEntry): the texts, the
// integer bounds and the preset count as decimal texts, the tick, the day range and the time ends (-1 for
// no time and for a stored time that is no time of day). A Pop-Up row's key stays in text1.
FilterRowEntry ReadFilterRowEntry(const FilterRow& row, FilterValueKind kind);

// The lower and upper bound a row starts with for a number type (Integer, Unique, Float, Calculated):
// false for other types.
bool FilterNumberDefaults(int type, const char** low, const char** high);

}  // namespace corvalin
