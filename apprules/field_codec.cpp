#include "field_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "display_text.h"
#include "given_values.h"
#include "identity.h"
#include "record_image.h"
#include "text_utils.h"

namespace corvalin {

namespace {

// The text in a slot: up to its terminator, never past the slot.
std::string SlotText(const uint8_t* slot, int slotSize) {
  if (slotSize <= 0) return std::string();
  const char* p = reinterpret_cast<const char*>(slot);
  return std::string(p, strnlen(p, static_cast<size_t>(slotSize)));
}

int SlotSize(const CorvalinPDB& db, int field) { return FieldDataLength(field, db); }

// A text with each line break as CR LF (the controls' form) or as LF (the stored form), whole.
std::string WithCrLf(const std::string& text) {
  std::vector<char> out(2 * text.size() + 1);
  ToCrLf(text.c_str(), out.data(), static_cast<int>(text.size()) + 1);
  return out.data();
}
std::string WithLf(const std::string& text) {
  std::vector<char> out(text.size() + 1);
  NormalizeLineBreaks(text.c_str(), out.data(), static_cast<int>(text.size()) + 1);
  return out.data();
}

// The text value of a Text, Note or DB Popup slot, whole: the stored record's value where the slot holds
// it cut (all the slot holds without a terminator, and the stored value goes on), else the slot's text.
std::string WholeText(const CorvalinPDB& db, int field, const uint8_t* slot, StoredRecordView stored) {
  const int slotSize = SlotSize(db, field);
  const std::string inSlot = SlotText(slot, slotSize - 1);
  if (!stored.image || stored.size == 0 || static_cast<int>(inSlot.size()) < slotSize - 1) return inSlot;
  if (IsFieldEncrypted(stored.image, stored.size, field, db.GetInfo())) return inSlot;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, stored.image, stored.size, &length);
  if (offset < 0 || length <= 0) return inSlot;
  const char* p = reinterpret_cast<const char*>(stored.image + offset);
  std::string whole(p, strnlen(p, static_cast<size_t>(length)));
  if (whole.size() <= inSlot.size() || whole.compare(0, inSlot.size(), inSlot) != 0) return inSlot;
  return whole;
}

}  // namespace

StoredRecordView StoredRecordOf(const CorvalinPDB& db, bool isNew, uint32_t index) {
  StoredRecordView view;
  if (isNew || index >= db.GetRecordCount()) return view;
  view.image = db.GetRecordImage(index, &view.size);
  if (!view.image) view.size = 0;
  return view;
}

int EditedTextLimit(const CorvalinPDB& db, int field) {
  if (field < 0 || field >= kFieldCount) return 0;
  switch (db.GetInfo().fields[field].type) {
    case kFieldText:
    case kFieldDbPopup: return std::max(0, SlotSize(db, field) - 1);
    case kFieldNote: return kNoteMemoLength;
    default: return 0;
  }
}

int FieldValueOffset(const CorvalinPDB& db, int field, const uint8_t* buffer) {
  if (!buffer || field < 0 || field >= kFieldCount) return -1;
  return FieldOffsetInRecord(field, buffer, db.FullRecordSize());
}

std::string FormatDecimal(double value, int decimals, int numericFormat) {
  if (decimals < 0) decimals = 0;
  if (decimals > 40) decimals = 40;
  std::vector<char> text(400);
  auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) {
    result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    if (result.ec != std::errc()) return std::string();
  }
  std::string out(text.data(), result.ptr);
  if (numericFormat != 0) {
    for (char& c : out)
      if (c == '.') c = ',';
  }
  return out;
}

std::string StorePopupChoice(CorvalinPDB& db, int field, const RecordKey& key, uint8_t* buffer) {
  const int offset = FieldValueOffset(db, field, buffer);
  if (offset < 0 || db.GetInfo().fields[field].type != kFieldPopup) return std::string();
  EncodeRecordKey(key, buffer + offset);
  db.MarkFieldChanged(field);
  char text[256] = {};
  db.Popups().PopupItemText(text, sizeof text, field, key);
  text[sizeof text - 1] = '\0';
  return text;
}

namespace {

std::string FieldNameOf(const CorvalinPDB& db, int field) {
  if (field < 0 || field >= kFieldCount) return {};
  const char* n = db.GetInfo().fields[field].name;
  return std::string(n, strnlen(n, sizeof db.GetInfo().fields[field].name));
}

}  // namespace

std::string NumberRefusalText(const CorvalinPDB& db, int field, const std::string& typed, const std::string& kept) {
  // A text that is no number (with either mark) is said to be none; a number that the field cannot hold,
  // not to fit.
  const bool number = StoredFormOf(db.GetInfo(), field, GivenValue::Text(typed), ',').refusal != ValueRefusal::kNotANumber;
  if (!number)
    return typed + " is no number the field " + FieldNameOf(db, field) + " holds; the field keeps " + kept + ".";
  return "The number " + typed + " does not fit the field " + FieldNameOf(db, field) + "; the field keeps " + kept +
         ".";
}

std::string CutValueText(const CorvalinPDB& db, int field, const std::string& typed) {
  const int limit = EditedTextLimit(db, field);
  return "The value for field " + FieldNameOf(db, field) + " holds " + std::to_string(WithLf(typed).size()) +
         " characters; the field keeps " + std::to_string(limit) + ": the value was cut to its first " +
         std::to_string(limit) + " characters.";
}

std::string CharacterRefusalText(const CorvalinPDB& db, int field, char32_t character) {
  return "The value for field " + FieldNameOf(db, field) + " holds the character " + CodePointName(character) +
         ", which a database file cannot store (its texts are Windows-1252): nothing was stored. Change the "
         "text and store it again.";
}

LoadAction LoadFieldControlValue(const CorvalinPDB& db, int field, const uint8_t* buffer, FieldControlValue* out,
                                 StoredRecordView stored) {
  *out = FieldControlValue();
  if (field < 0 || field >= kFieldCount) return LoadAction::kNothing;
  const int type = db.GetInfo().fields[field].type;
  const int offset = FieldValueOffset(db, field, buffer);
  const uint8_t* slot = offset >= 0 ? buffer + offset : nullptr;
  const int slotSize = SlotSize(db, field);
  switch (type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup: {
      if (!slot) return LoadAction::kKeep;
      out->text = WithCrLf(WholeText(db, field, slot, stored));
      return LoadAction::kShow;
    }
    case kFieldInteger: {
      char text[24];
      std::snprintf(text, sizeof text, "%ld", slot ? static_cast<long>(static_cast<int32_t>(DecodeLE32(slot))) : 0L);
      out->text = text;
      return LoadAction::kShow;
    }
    case kFieldUnique: {
      char text[24];
      std::snprintf(text, sizeof text, "%lu", slot ? static_cast<unsigned long>(DecodeLE32(slot)) : 0UL);
      out->text = text;
      return LoadAction::kShow;
    }
    case kFieldFloat:
    case kFieldRelationship:
    case kFieldConditional:
      out->text = slot ? SlotText(slot, slotSize) : std::string("0");
      return LoadAction::kShow;
    case kFieldPopup: {
      RecordKey key;
      if (slot) DecodeRecordKey(&key, slot);
      if (!slot || IsEmptyRecordKey(key)) {
        out->text = "No Value";
      } else {
        char text[100] = {};
        db.Popups().PopupItemText(text, sizeof text, field, key);
        out->text = text;
      }
      return LoadAction::kShow;
    }
    case kFieldCheckBox:
      out->checked = slot && slot[0] != 0;
      return LoadAction::kShow;
    case kFieldDate: {
      const int32_t day = slot ? static_cast<int32_t>(DecodeLE32(slot)) : 0;
      out->pickerDay = day + kPickerDayBase;
      out->checked = day != 0;
      return LoadAction::kShow;
    }
    case kFieldTime: {
      if (!slot || slot[2] == 255) return LoadAction::kUncheck;
      TimeFromField(slot, &out->hour, &out->minute, &out->second);
      out->checked = true;
      return LoadAction::kShow;
    }
    case kFieldLinked:
      if (!slot) return LoadAction::kKeep;
      out->text = SlotText(slot + kLinkedKeySize, slotSize - kLinkedKeySize);
      return LoadAction::kShow;
    case kFieldCalculated: {
      if (!slot) {
        out->text = "0";
        return LoadAction::kShow;
      }
      char text[kComputedTextSlotSize] = {};
      FormatCalculatedText(db, field, text, sizeof text, buffer, db.FullRecordSize());
      out->text = text;
      return LoadAction::kShow;
    }
    default:
      return LoadAction::kNothing;
  }
}

StoreResult StoreFieldControlValue(CorvalinPDB& db, int field, const FieldControlValue& value, uint8_t* buffer,
                                   int numericFormat, std::string* shown, StoredRecordView stored) {
  if (field < 0 || field >= kFieldCount) return kStoreNotStored;
  const FieldDefinition& f = db.GetInfo().fields[field];
  const int offset = FieldValueOffset(db, field, buffer);
  if (offset < 0) return kStoreNotStored;
  const uint8_t* slot = buffer + offset;
  const int slotSize = SlotSize(db, field);
  auto finish = [&](bool changed) {
    if (changed) db.MarkFieldChanged(field);
    return changed ? kStoreChanged : kStoreSame;
  };
  switch (f.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup: {
      if (value.unstorable != 0) return kStoreRefused;
      const std::string whole = WholeText(db, field, slot, stored);
      const std::string typed = WithLf(value.text);
      // The text as loaded is the value the user left alone: it stays as stored.
      if (typed == WithLf(whole)) {
        if (shown) *shown = value.text;
        return kStoreSame;
      }
      const size_t limit = static_cast<size_t>(EditedTextLimit(db, field));
      const bool cut = typed.size() > limit;
      const std::string text = cut ? typed.substr(0, limit) : typed;
      // The engine's rule of a text typed into an editor: the editor's room, which `text` keeps already.
      const StoredForm form = StoreGivenValue(db.GetInfo(), field, GivenValue::EditedText(text), buffer);
      if (form.Refused()) return kStoreRefused;
      if (shown) *shown = WithCrLf(form.text);
      // Marked even where the slot reads as before: a long value cut by the user's edit is not the stored one.
      if (cut || form.cut) {
        db.MarkFieldChanged(field);
        return kStoreCut;
      }
      return finish(text != whole);
    }
    case kFieldInteger: {
      // The engine's one rule of a given value's stored form: a whole number of 32 bits; an empty edit is
      // no value (0).
      const StoredForm form = StoredFormOf(db.GetInfo(), field, GivenTextOrNone(value.text), numericFormat != 0 ? ',' : '.');
      const int32_t number = form.whole;
      if (form.Refused()) {
        // A number beyond the field's range would be stored as another number: the old value stays.
        if (shown) {
          char text[24];
          std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(DecodeLE32(slot))));
          *shown = text;
        }
        return kStoreRefused;
      }
      uint8_t bytes[4];
      EncodeLE32(bytes, static_cast<uint32_t>(number));
      const bool changed = std::memcmp(bytes, slot, 4) != 0;
      StoreGivenValue(db.GetInfo(), field, GivenValue::Whole(number), buffer);
      if (shown) {
        char text[24];
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(number));
        *shown = text;
      }
      return finish(changed);
    }
    case kFieldFloat: {
      const std::string before = SlotText(slot, slotSize);
      // The text the field stores, shown and left as it was, is not a value the user gave: it stays as
      // it is, even where the field's rule would not have made it (more places than the field has).
      if (value.text == before) {
        if (shown) *shown = before;
        return kStoreSame;
      }
      // The engine's one rule of a given value's stored form: the field's decimals, or refused (no number,
      // not finite, more than 14 characters); an empty edit is no value.
      const StoredForm form = StoredFormOf(db.GetInfo(), field, GivenTextOrNone(value.text), numericFormat != 0 ? ',' : '.');
      const std::string& text = form.text;
      if (form.Refused() || static_cast<int>(text.size()) > slotSize - 1) {
        if (shown) *shown = before.empty() ? std::string("0") : before;
        return kStoreRefused;
      }
      StoreGivenValue(db.GetInfo(), field, GivenTextOrNone(value.text), buffer, numericFormat != 0 ? ',' : '.');
      if (shown) *shown = text;
      return finish(text != before);
    }
    case kFieldCheckBox: {
      // A box as loaded keeps the stored byte (any byte but 0 shows ticked).
      if (value.checked == (slot[0] != 0)) return kStoreSame;
      if (StoreGivenValue(db.GetInfo(), field, GivenValue::Whole(value.checked ? 1 : 0), buffer).Refused())
        return kStoreRefused;
      return finish(true);
    }
    case kFieldDate: {
      // A picker as loaded keeps the stored value (also a day number before 1904 or far ahead).
      FieldControlValue loaded;
      LoadFieldControlValue(db, field, buffer, &loaded);
      if (value.checked == loaded.checked && (!value.checked || value.pickerDay == loaded.pickerDay))
        return kStoreSame;
      // The picked day as a calendar date, by the engine's rule of a date (no date when unticked).
      // A day before the first the picker counts is no date, as it always was.
      GivenValue given = GivenValue::None();
      if (value.checked && value.pickerDay - kPickerDayBase > 0) {
        int year = 0, month = 0, day = 0;
        DayNumberToDate(value.pickerDay - kPickerDayBase, &year, &month, &day);
        given = GivenValue::Date(year, month, day);
      }
      const uint32_t before = DecodeLE32(slot);
      if (StoreGivenValue(db.GetInfo(), field, given, buffer).Refused()) return kStoreRefused;
      return finish(DecodeLE32(slot) != before);
    }
    case kFieldTime: {
      // A picker as loaded keeps the stored bytes (an empty time's other bytes too).
      FieldControlValue loaded;
      const bool wasSet = LoadFieldControlValue(db, field, buffer, &loaded) == LoadAction::kShow;
      if (value.checked == wasSet && (!value.checked || (value.hour == loaded.hour && value.minute == loaded.minute &&
                                                         value.second == loaded.second)))
        return kStoreSame;
      uint8_t before[4];
      std::memcpy(before, slot, 4);
      const GivenValue given =
          value.checked ? GivenValue::Time(value.hour, value.minute, value.second) : GivenValue::None();
      if (StoreGivenValue(db.GetInfo(), field, given, buffer).Refused()) return kStoreRefused;
      return finish(std::memcmp(before, slot, 4) != 0);
    }
    default:
      return kStoreNotStored;
  }
}

}  // namespace corvalin
