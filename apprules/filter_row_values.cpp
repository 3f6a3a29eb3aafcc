/*
 * Converts between a filter row's raw form (two fixed-size byte slots, text1 and text2, and two
 * integers, low and high) and the editable FilterRowEntry. FilterValueKindOf maps the field's
 * effective type to the layout used. StoreFilterRowEntry and ReadFilterRowEntry mirror each other
 * per kind: texts stay in the slots, integers live in low/high, days are little-endian 32-bit
 * values in the slots and times are packed second, minute, hour bytes. Popup and None rows carry
 * nothing here.
 */
#include "filter_row_values.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "dates.h"
#include "db_info.h"

namespace corvalin {

FilterValueKind FilterValueKindOf(int effectiveType) {
  switch (effectiveType) {
    case kFieldText:
    case kFieldLinked:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldRelationship:
    case kFieldConditional: return FilterValueKind::kText;
    case kFieldInteger:
    case kFieldUnique: return FilterValueKind::kIntegers;
    case kFieldFloat:
    case kFieldCalculated: return FilterValueKind::kNumberTexts;
    case kFieldPopup: return FilterValueKind::kPopup;
    case kFieldCheckBox: return FilterValueKind::kCheckBox;
    case kFieldDate: return FilterValueKind::kDate;
    case kFieldTime: return FilterValueKind::kTime;
    default: return FilterValueKind::kNone;
  }
}

// The whole slot is zeroed first, so bytes past `size` are 0 and a null `bytes` leaves an all-zero
// slot; the copy never exceeds the slot.
void StoreFilterBytes(char (&slot)[kFilterSlotSize], const uint8_t* bytes, size_t size) {
  std::memset(slot, 0, sizeof slot);
  if (bytes) std::memcpy(slot, bytes, std::min(size, sizeof slot));
}

void StoreFilterText(char (&slot)[kFilterSlotSize], std::string_view text) {
  // A longer text is cut to kFilterTextLength bytes.
  StoreFilterBytes(slot, reinterpret_cast<const uint8_t*>(text.data()), std::min(text.size(), kFilterTextLength));
}

// strnlen stops at the slot's end even when the slot holds no terminator.
std::string FilterText(const char (&slot)[kFilterSlotSize]) { return std::string(slot, strnlen(slot, sizeof slot)); }

void StoreFilterDay(char (&slot)[kFilterSlotSize], int32_t day) {
  uint8_t bytes[4];
  // The cast keeps negative days as their 32-bit pattern, which FilterDay's cast restores.
  EncodeLE32(bytes, static_cast<uint32_t>(day));
  StoreFilterBytes(slot, bytes, sizeof bytes);
}

int32_t FilterDay(const char (&slot)[kFilterSlotSize]) {
  return static_cast<int32_t>(DecodeLE32(reinterpret_cast<const uint8_t*>(slot)));
}

void StoreFilterTime(char (&slot)[kFilterSlotSize], int hour, int minute, int second) {
  uint8_t bytes[4];
  PackTime(hour, minute, second, bytes);
  StoreFilterBytes(slot, bytes, sizeof bytes);
}

void StoreFilterRowEntry(FilterRow& row, FilterValueKind kind, const FilterRowEntry& entry) {
  auto storeTime = [](char (&slot)[kFilterSlotSize], int32_t seconds) {
    // A negative count is no time, stored as hour 255. For example, 3723 stores hour 1, minute 2,
    // second 3.
    if (seconds < 0)
      StoreFilterTime(slot, 255, 0, 0);
    else
      StoreFilterTime(slot, seconds / 3600, seconds / 60 % 60, seconds % 60);
  };
  switch (kind) {
    case FilterValueKind::kText:
      StoreFilterText(row.text1, entry.lower);
      break;
    case FilterValueKind::kIntegers:
      row.low = ReadDecimalInteger(entry.lower.c_str());
      row.high = ReadDecimalInteger(entry.upper.c_str());
      break;
    case FilterValueKind::kNumberTexts:
      StoreFilterText(row.text1, entry.lower);
      StoreFilterText(row.text2, entry.upper);
      break;
    case FilterValueKind::kCheckBox:
      row.low = entry.ticked ? 1 : 0;
      break;
    case FilterValueKind::kDate:
      StoreFilterDay(row.text1, entry.firstDay);
      StoreFilterDay(row.text2, entry.lastDay);
      row.low = entry.datePreset;
      // row.low must already hold the preset, because DatePresetCount is given it to settle
      // row.high.
      row.high = DatePresetCount(row.low, ReadDecimalInteger(entry.presetCount.c_str()));
      break;
    case FilterValueKind::kTime:
      storeTime(row.text1, entry.fromSeconds);
      storeTime(row.text2, entry.toSeconds);
      break;
    case FilterValueKind::kPopup:
    case FilterValueKind::kNone:
      break;
  }
}

FilterRowEntry ReadFilterRowEntry(const FilterRow& row, FilterValueKind kind) {
  auto seconds = [](const char (&slot)[kFilterSlotSize]) {
    const auto* b = reinterpret_cast<const uint8_t*>(slot);  // second, minute, hour
    // Any out-of-range byte, including hour 255, reads back as -1, the same value storeTime takes
    // for no time.
    return b[2] < 24 && b[1] < 60 && b[0] < 60 ? b[2] * 3600 + b[1] * 60 + b[0] : -1;
  };
  FilterRowEntry entry;
  switch (kind) {
    case FilterValueKind::kText:
      entry.lower = FilterText(row.text1);
      break;
    case FilterValueKind::kIntegers:
      entry.lower = std::to_string(row.low);
      entry.upper = std::to_string(row.high);
      break;
    case FilterValueKind::kNumberTexts:
      entry.lower = FilterText(row.text1);
      entry.upper = FilterText(row.text2);
      break;
    case FilterValueKind::kCheckBox:
      entry.ticked = row.low != 0;
      break;
    case FilterValueKind::kDate:
      entry.firstDay = FilterDay(row.text1);
      entry.lastDay = FilterDay(row.text2);
      entry.datePreset = row.low;
      // The count is kept as a number in row.high and is given back as its decimal text.
      entry.presetCount = std::to_string(row.high);
      break;
    case FilterValueKind::kTime:
      entry.fromSeconds = seconds(row.text1);
      entry.toSeconds = seconds(row.text2);
      break;
    case FilterValueKind::kPopup:
    case FilterValueKind::kNone:
      break;
  }
  return entry;
}

// For types without defaults it returns false and leaves *low and *high unchanged.
bool FilterNumberDefaults(int type, const char** low, const char** high) {
  switch (type) {
    case kFieldInteger: *low = "0", *high = "65535"; return true;
    case kFieldUnique: *low = "0", *high = "200000"; return true;
    case kFieldFloat:
    case kFieldCalculated: *low = "0.0", *high = "99999.9999"; return true;
    default: return false;
  }
}

}  // namespace corvalin
