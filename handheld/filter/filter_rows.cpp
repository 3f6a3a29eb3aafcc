// The filter dialog's rules apart from its controls.
#include "filter_rows.h"

#include "record_image.h"

namespace corvalin::handheld {

bool IsFilterableType(int type) {
  // The range check also treats negative codes and any code above External as not filterable.
  return type != kFieldNotUsed && type != kFieldImage && type != kFieldLink && type != kFieldHeading &&
         type != kFieldExternal && type >= 0 && type <= kFieldExternal;
}

int NthFilterableField(const DbInfoRecord& info, int position) {
  int first = -1;
  int n = 0;
  for (int j = 0; j < kFieldCount; ++j) {
    if (!IsFilterableType(info.fields[j].type)) continue;
    // The first filterable field is kept as the fallback. n is compared before it grows, so with
    // filterable fields 2, 5 and 7, position 1 gives 5 and position 3 gives 2.
    if (first < 0) first = j;
    if (n++ == position) return j;
  }
  return first < 0 ? 0 : first;
}

int FilterableFieldPosition(const DbInfoRecord& info, int field) {
  int count = 0;
  for (int j = 0; j <= field && j < kFieldCount; ++j)
    if (IsFilterableType(info.fields[j].type)) ++count;
  // A field that is not filterable gives the position of the nearest filterable field below it.
  // With fields 2, 5 and 7, field 6 gives 1, and a field below 2 gives -1.
  return count - 1;
}

int FilterableFieldCount(const DbInfoRecord& info) { return FilterableFieldPosition(info, kFieldCount - 1) + 1; }

FilterRowVisibility ComputeRowVisibility(const FilterRowMarks& marks) {
  FilterRowVisibility shown;
  bool checkedAbove = false;
  int depth = 0;
  for (int k = 0; k < kFilterRowCount; ++k) {
    if (!marks.enabled[k]) continue;
    // Unchecked rows are skipped and keep false, so the first checked row never shows a pair.
    shown.joinShown[k] = checkedAbove;
    checkedAbove = true;
    if (marks.open[k]) ++depth;
    shown.closeShown[k] = depth >= 1;
    // A hidden ")" never lowers the depth, so the depth stays at 0 or above. Row 0 with "(" and
    // ")" raises the depth to 1, shows its ")" and returns it to 0.
    if (shown.closeShown[k] && marks.close[k]) --depth;
  }
  return shown;
}

RowControls ControlsForField(const DbInfoRecord& info, int field) {
  if (field < 0 || field >= kFieldCount) return RowControls::kNone;
  switch (info.fields[field].type) {
    case kFieldText:
    case kFieldLinked:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldRelationship:
    case kFieldConditional: return RowControls::kText;
    case kFieldInteger:
    case kFieldFloat:
    case kFieldUnique: return RowControls::kNumbers;
    case kFieldPopup: return RowControls::kPopup;
    case kFieldCheckBox: return RowControls::kCheckBox;
    case kFieldDate: return RowControls::kDate;
    case kFieldTime: return RowControls::kTime;
    case kFieldCalculated:
      // A date or time result is bounded with the pickers it is stored from.
      switch (EffectiveFieldType(field, info)) {
        case kFieldDate: return RowControls::kDate;
        case kFieldTime: return RowControls::kTime;
        default: return RowControls::kNumbers;
      }
    default: return RowControls::kNone;
  }
}

int RowValueType(const DbInfoRecord& info, int field) { return EffectiveFieldType(field, info); }

bool NumberDefaults(int type, NumberEditDefaults* out) {
  const char* low = nullptr;
  const char* high = nullptr;
  if (!FilterNumberDefaults(type, &low, &high)) return false;
  const bool integers = type == kFieldInteger || type == kFieldUnique;
  *out = {low, high, integers ? 11 : 16, type == kFieldInteger || type == kFieldFloat, type == kFieldFloat};
  return true;
}

}  // namespace corvalin::handheld
