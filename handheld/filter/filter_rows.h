// The rules of the handheld filter dialog that do not depend on its controls: which fields a row may
// filter on, where a field sits in a row's field list, which AND/OR pairs and ")" buttons a set of rows
// shows, and the value defaults and limits of each field type. The rows themselves are the engine's
// FilterRow; the engine evaluates them (CreateFilterTable), nothing here does.
#pragma once

#include <array>

#include "db_info.h"
#include "filter_row_values.h"

namespace corvalin::handheld {

// Field types a row may filter on: every type but Not-Used, Image, Link, Heading and External.
bool IsFilterableType(int type);
// The field number at position `position` of the list of filterable fields (in field-number order);
// a position outside the list (-1: no selection) gives the first filterable field, 0 when there is none.
int NthFilterableField(const DbInfoRecord& info, int position);
// The position of `field` in that list: the count of filterable fields up to and including it, minus 1.
int FilterableFieldPosition(const DbInfoRecord& info, int field);
// The count of filterable fields.
int FilterableFieldCount(const DbInfoRecord& info);

// What the row controls show, given per row whether its filter box, "(" and ")" are checked.
struct FilterRowMarks {
  std::array<bool, kFilterRowCount> enabled{};
  std::array<bool, kFilterRowCount> open{};
  std::array<bool, kFilterRowCount> close{};
};
struct FilterRowVisibility {
  // joinShown[k]: the AND/OR pair above row k (k >= 1), which stands for row k's OR bit.
  std::array<bool, kFilterRowCount> joinShown{};
  // closeShown[k]: row k's ")" button.
  std::array<bool, kFilterRowCount> closeShown{};
};
// The pair above row k shows when row k is checked and a checked row lies above it. Walking the
// checked rows from the first, the depth is the count of "(" less the count of shown ")" so far; a
// row's ")" shows when the depth including its own "(" is at least 1. A ")" that is hidden does not
// count (the dialog clears it, so a hidden ")" never closes a group).
FilterRowVisibility ComputeRowVisibility(const FilterRowMarks& marks);

// The value controls a row shows for a field, by the field's type (a Calculated field by the kind of
// its result).
enum class RowControls { kNone, kText, kNumbers, kPopup, kCheckBox, kDate, kTime };
RowControls ControlsForField(const DbInfoRecord& info, int field);
// The type whose defaults, limits and stored form a row uses for a field: the effective type
// (EffectiveFieldType: a Calculated field as Integer, Float, Time or Date by its result).
int RowValueType(const DbInfoRecord& info, int field);

// The defaults (FilterNumberDefaults) and lengths of the two number edits for a value type (Integer,
// Unique, Float and Calculated); false for other types.
struct NumberEditDefaults {
  const char* low;
  const char* high;
  int maxLength;
  bool digitsOnly;   // Integer and Float take digits (and a sign, and a decimal mark for Float)
  bool decimalMark;  // Float
};
bool NumberDefaults(int type, NumberEditDefaults* out);

// Limits of the dialog's edits.
constexpr int kFilterCountLength = 5;   // the X of the "Last X" and "Next X" presets
constexpr int kFilterLongTextLength = 254;  // the text handed to the Edit dialog
// The date pickers' range: 1 January 1904 (day 0) to 31 December 2031.
constexpr int32_t kFilterLatestDay = 46751;

}  // namespace corvalin::handheld
