/*
 * Applies the rules for showing a record in a designed form: finding forms and items by id or
 * start flag, reading scale texts, setting item captions and deciding visibility from a record
 * image, keeping a mode-3 title, mapping a Pop-Up key to its list index, and stepping through the
 * records the filter shows. No function keeps state between calls. Each one reads the database or
 * forms file it is passed and writes only to a FormRecord's item captions or title text. Field
 * numbers are checked with FieldExists before any field definition or record offset is read.
 */
#include "form_view_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvalin_pdb.h"
#include "dates.h"
#include "db_info.h"
#include "display_text.h"
#include "filters.h"
#include "form_action_rules.h"
#include "forms_file.h"
#include "identity.h"
#include "pdb_format.h"
#include "record_image.h"

namespace corvalin {

const char* const kDateListEntries[kDateListEntryCount] = {"Today", "Tomorrow", "One Week", "No Date",
                                                           "Choose Date.."};
const char* const kTimeListEntries[kTimeListEntryCount] = {"Current Time", "No Time", "Choose Time.."};

namespace {

// Valid field numbers run from 0 to kFieldCount - 1, and every index into the field definitions
// below is guarded by this check.
bool FieldExists(int field) { return field >= 0 && field < kFieldCount; }

}  // namespace

// A negative count reads as 0, and a count above kMaxFormItems stops there, so the loops over
// items stay inside the array.
int FormItemCount(const FormRecord& form) { return std::clamp<int>(form.itemCount, 0, kMaxFormItems); }

int FormItemIndexOfId(const FormRecord& form, int itemId) {
  // Id 0 returns -1 at once, so an item whose itemId is 0 is never matched.
  if (itemId == 0) return -1;
  const int n = FormItemCount(form);
  for (int k = 0; k < n; ++k)
    if (form.items[k].itemId == itemId) return k;
  return -1;
}

int FormSlotOfId(const FormPDB& forms, int formId) {
  // The scan is linear and skips null slots, and the lowest slot wins when ids repeat.
  for (int s = 0; s < forms.GetFormCount(); ++s) {
    const FormRecord* form = forms.GetForm(s);
    if (form && form->formId == formId) return s;
  }
  return -1;
}

int StartFormSlot(const FormPDB& forms, FormShownOn shownOn, bool isNew) {
  for (int s = 0; s < forms.GetFormCount(); ++s) {
    const FormRecord* form = forms.GetForm(s);
    if (!form) continue;
    // One of four start flags is chosen by target and by new or edit. The lowest marked slot is
    // returned, so any later marked form is ignored.
    const uint8_t flag = shownOn == FormShownOn::kDesktop ? (isNew ? form->startDesktopNew : form->startDesktopEdit)
                                                          : (isNew ? form->startSmartphoneNew : form->startSmartphoneEdit);
    if (flag) return s;
  }
  return -1;
}

double ParseFormScaleText(const char* text, double fallback) {
  // The text is copied into a zero-filled buffer one byte longer than kScaleTextSize, so a scale
  // text that fills its field still ends in a terminator.
  char bounded[kScaleTextSize + 1] = {};
  if (text) std::memcpy(bounded, text, strnlen(text, kScaleTextSize));
  bool digits = false;
  // A text without a digit is never parsed: "" or "abc" gives 0.0, which the range check turns
  // into the fallback.
  for (const char* p = bounded; *p; ++p) digits = digits || (*p >= '0' && *p <= '9');
  const double scale = digits ? ParseNumber(bounded) : 0.0;
  // For example, "20" returns 20.0, while "25" or "0" returns the fallback.
  if (!std::isfinite(scale) || scale <= 0.0 || scale > 20.0) return fallback;
  return scale;
}

bool ItemShowsField(const CorvalinPDB& db, const FormItem& item, FormShownOn shownOn) {
  return FieldExists(item.dataField) && ItemShowsFieldType(item.itemType, db.GetInfo().fields[item.dataField].type, shownOn);
}

bool FieldValueEnciphered(const CorvalinPDB& db, const uint8_t* buffer, int field) {
  return buffer && IsFieldEncrypted(buffer, db.FullRecordSize(), field, db.GetInfo()) != 0;
}

std::string FieldValueCaption(const CorvalinPDB& db, const uint8_t* buffer, int field) {
  if (!buffer || !FieldExists(field)) return std::string();
  // An enciphered value is never formatted; the fixed placeholder replaces it.
  if (FieldValueEnciphered(db, buffer, field)) return kEncryptedCaption;
  char text[kCaptionTextSize + 1] = {};
  FormatImageField(db, buffer, field, text, sizeof text, 0, db.FullRecordSize());
  return text;
}

std::string FieldNameText(const CorvalinPDB& db, int field) {
  if (!FieldExists(field)) return std::string();
  const FieldDefinition& def = db.GetInfo().fields[field];
  // The name is read up to its first zero byte or the end of the array, whichever comes first.
  return std::string(def.name, strnlen(def.name, sizeof def.name));
}

void SetItemCaption(FormItem& item, std::string_view text) {
  // The array is cleared first so that a shorter caption leaves no tail of the old one.
  std::memset(item.captionText, 0, sizeof item.captionText);
  std::memcpy(item.captionText, text.data(), std::min<size_t>(text.size(), kCaptionTextSize));
}

bool ItemCaptionFromRecord(const CorvalinPDB& db, const FormItem& item, const uint8_t* buffer, FormShownOn shownOn,
                           std::string* out) {
  if (!ItemCaptionFromField(item.itemType) || !FieldExists(item.dataField)) return false;
  // A field-name caption needs neither a record nor a type check. A field-value caption also needs
  // the item to be able to show the field's type.
  if (item.captionSource == kCaptionFieldName) {
    *out = FieldNameText(db, item.dataField);
    return true;
  }
  if (item.captionSource == kCaptionFieldValue && ItemShowsField(db, item, shownOn)) {
    *out = FieldValueCaption(db, buffer, item.dataField);
    return true;
  }
  return false;
}

void FillItemCaptions(const CorvalinPDB& db, FormRecord& form, const uint8_t* buffer, FormShownOn shownOn) {
  const int n = FormItemCount(form);
  // Only items for which ItemCaptionFromRecord returns true are overwritten; the others keep their
  // designed caption.
  std::string caption;
  for (int k = 0; k < n; ++k)
    if (ItemCaptionFromRecord(db, form.items[k], buffer, shownOn, &caption)) SetItemCaption(form.items[k], caption);
}

bool ItemConditionHolds(const CorvalinPDB& db, const uint8_t* buffer, int field,
                        const std::function<bool(int field)>& linkHolds) {
  // With no record or no such field the condition holds, so the item shows.
  if (!buffer || !FieldExists(field)) return true;
  if (FieldValueEnciphered(db, buffer, field)) return false;
  const int type = EffectiveFieldType(field, db);
  if (type == kFieldImage) {
    int length = 0;
    const int offset = FieldOffsetAndLength(field, buffer, db.FullRecordSize(), &length);
    // An Image holds when it has no slot, an empty length, or a non-zero first byte.
    return offset < 0 || length <= 0 || buffer[offset] != 0;
  }
  // When no linkHolds callback is given, a Link condition holds.
  if (type == kFieldLink) return !linkHolds || linkHolds(field);
  char text[kCaptionTextSize + 1] = {};
  FormatImageField(db, buffer, field, text, sizeof text, 0, db.FullRecordSize());
  return ConditionHoldsForText(type, text);
}

bool ItemVisibleForRecord(const CorvalinPDB& db, const FormItem& item, const uint8_t* buffer,
                          const std::function<bool(int field)>& linkHolds) {
  // Any visibility value other than kVisibleYes or kVisibleNo is judged by the condition on
  // conditionField.
  switch (item.visibility) {
    case kVisibleYes:
      return true;
    case kVisibleNo:
      return false;
    default:
      return ItemConditionHolds(db, buffer, item.conditionField, linkHolds);
  }
}

bool UpdateFormTitle(FormRecord& form, bool isNew, uint32_t index, uint32_t recordCount, std::string* out) {
  if (!FormTitleText(form, isNew, index, recordCount, out)) return false;
  // Only mode 3 writes the title into titleText. It clears kCaptionTextSize + 1 bytes and copies
  // at most kCaptionTextSize, so the text stays terminated.
  if (form.titleMode() == 3) {
    std::memset(form.titleText(), 0, kCaptionTextSize + 1);
    std::memcpy(form.titleText(), out->data(), std::min<size_t>(out->size(), kCaptionTextSize));
  }
  return true;
}

int PopupIndexOfField(const CorvalinPDB& db, const uint8_t* buffer, int field) {
  if (!buffer || !FieldExists(field)) return -1;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, buffer, db.FullRecordSize(), &length);
  uint8_t bytes[kRecordKeySize] = {};
  // A stored value longer than kRecordKeySize is cut to the key size, and a shorter one is padded
  // with zero bytes before decoding.
  if (offset >= 0 && length > 0) std::memcpy(bytes, buffer + offset, std::min(length, kRecordKeySize));
  RecordKey key;
  DecodeRecordKey(&key, bytes);
  return db.Popups().FindPopupItem(field, key);
}

int ItemRecordStep(const FormItem& item) {
  if (item.itemType != kItemButton && item.itemType != kItemTab) return 0;
  const int a = item.action1.actionCode, b = item.action2.actionCode;
  const auto isStep = [](int code) { return code == kActionPreviousRecord || code == kActionNextRecord; };
  // A step counts only beside a non-zero other action, and action1 is checked first. For example,
  // a=Next with b=0 gives 0, and a=Next with b=Previous gives Next.
  if (b != 0 && isStep(a)) return a;
  if (a != 0 && isStep(b)) return b;
  return 0;
}

int32_t FilterRecordOfStep(const CorvalinPDB& db, int32_t current, int code) {
  int32_t position = current;
  switch (code) {
    case kActionFirstRecord:
      // Starting one before index 0 and searching forward finds the first record the filter shows.
      position = -1;
      return FindNextInFilter(db, &position, 1, 0);
    case kActionLastRecord:
      // Starting at the record count, one past the last index, and searching backward (last
      // argument 1) finds the last record the filter shows.
      position = static_cast<int32_t>(db.GetRecordCount());
      return FindNextInFilter(db, &position, 1, 1);
    case kActionPreviousRecord:
      return FindNextInFilter(db, &position, 1, 1);
    case kActionNextRecord:
      return FindNextInFilter(db, &position, 1, 0);
    default:
      return -1;
  }
}

bool FilterHasRecordBeside(const CorvalinPDB& db, int32_t position, bool backwards) {
  // The search moves only the local copy of position; just whether a record was found (index >= 0)
  // is returned.
  return FindNextInFilter(db, &position, 1, backwards ? 1 : 0) >= 0;
}

bool FieldTypeRecalculated(int type) { return type == kFieldCalculated || type == kFieldConditional; }

}  // namespace corvalin
