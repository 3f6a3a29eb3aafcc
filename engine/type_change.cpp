// Changing a field's definition where its values follow (type_change.h): the plan that reads every value
// by the old definition and gives it to the rule of the new one, the rewrite that stores what the plan
// found, the buffer helpers the rewrite shares and the engine's question box.
#include "type_change.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "engine_context.h"
#include "field_values.h"
#include "given_values.h"
#include "popups.h"
#include "record_image.h"
#include "internal/record_upkeep.h"
#include "kept_values.h"
#include "internal/field_bytes.h"

namespace corvalin {

namespace {

constexpr uint32_t kUniqueBase = 100000000;
constexpr size_t kShownCharacters = 60;

bool IsTextType(int type) { return type == kFieldText || type == kFieldNote || type == kFieldDbPopup; }

// The types whose values are texts: the text types, a Float's number text and the texts a Calculated,
// Conditional or Relationship field was given by its own steps.
bool HoldsText(int type) {
  return IsTextType(type) || type == kFieldFloat || type == kFieldCalculated || type == kFieldConditional ||
         type == kFieldRelationship;
}

bool HoldsNumber(int type) {
  return type == kFieldInteger || type == kFieldUnique || type == kFieldLink || type == kFieldLinked;
}

bool IsNumbered(int type) { return type == kFieldUnique || type == kFieldLink || type == kFieldLinked; }

// The types the rule of a given value stores (given_values.h); the others get their values by their
// own steps.
bool InTheRule(int type) {
  switch (type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldFloat:
    case kFieldInteger:
    case kFieldCheckBox:
    case kFieldDate:
    case kFieldTime:
    case kFieldPopup:
    case kFieldImage:
      return true;
    default:
      return false;
  }
}

std::string TypeWord(int type) {
  char name[24] = {};
  FieldTypeName(type, name, sizeof name);
  return name;
}

std::string NameOf(const FieldDefinition& f) { return std::string(f.name, strnlen(f.name, sizeof f.name)); }

std::string Shown(std::string text) {
  if (text.size() > kShownCharacters) {
    text.resize(kShownCharacters);
    text += "...";
  }
  return text;
}

char DecimalMark() { return Engine().settings.decimalComma ? ',' : '.'; }

// A value as its field holds it, read by the field's type.
struct HeldValue {
  enum class Kind { kNone, kText, kWhole, kDate, kTime, kOther } kind = Kind::kNone;
  std::string text;  // kText; kDate, kTime: the text the value shows; kOther: what it is ("a picture")
  int64_t whole = 0;
  int a = 0, b = 0, c = 0;  // kDate: year, month, day; kTime: hour, minute, second

  // Whether the field holds a value at all (an unticked box and a 0 hold none).
  bool Holds() const {
    if (kind == Kind::kWhole) return whole != 0;
    if (kind == Kind::kText) return !text.empty();
    return kind != Kind::kNone;
  }
};

// Field j's stored value (`length` bytes at `bytes`; none when the record ends before it) as the value it
// is by the definition `def`.
HeldValue ReadHeld(const CorvalinPDB& db, int j, const FieldDefinition& def, const uint8_t* bytes, int length) {
  HeldValue v;
  if (!bytes || length <= 0) return v;
  const int type = def.type;
  if (HoldsText(type)) {
    v.kind = HeldValue::Kind::kText;
    v.text.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size_t(length)));
  } else if (HoldsNumber(type)) {
    if (length >= 4) {
      v.kind = HeldValue::Kind::kWhole;
      v.whole = static_cast<int32_t>(DecodeLE32(bytes));
    }
  } else if (type == kFieldCheckBox) {
    v.kind = HeldValue::Kind::kWhole;
    v.whole = bytes[0] != 0 ? 1 : 0;
  } else if (type == kFieldDate) {
    if (length >= 4 && DecodeLE32(bytes) != 0) {
      v.kind = HeldValue::Kind::kDate;
      DateFromField(bytes, &v.b, &v.c, &v.a);
      char text[kDateTextSize] = {};
      FormatDateField(bytes, text);
      v.text = text;
    }
  } else if (type == kFieldTime) {
    if (length >= 4 && bytes[2] != 255) {
      v.kind = HeldValue::Kind::kTime;
      TimeFromField(bytes, &v.a, &v.b, &v.c);
      char text[kTimeTextSize] = {};
      FormatTimeField(bytes, text);
      v.text = text;
    }
  } else if (type == kFieldPopup) {
    if (length >= kRecordKeySize) {
      RecordKey key;
      DecodeRecordKey(&key, bytes);
      const int item = db.Popups().FindPopupItem(j, key);
      if (item >= 0) {
        char text[256] = {};
        db.Popups().PopupItemTextAt(text, sizeof text, j, item);
        v.kind = HeldValue::Kind::kText;
        v.text = text;
      }
    }
  } else if (type == kFieldImage || type == kFieldExternal) {
    if (std::any_of(bytes, bytes + length, [](uint8_t b) { return b != 0; })) {
      v.kind = HeldValue::Kind::kOther;
      v.text = type == kFieldImage ? "a picture" : "a plug-in's value";
    }
  }
  return v;
}

std::string ShownHeld(const HeldValue& v) {
  switch (v.kind) {
    case HeldValue::Kind::kText: return "\"" + Shown(v.text) + "\"";
    case HeldValue::Kind::kWhole: return std::to_string(v.whole);
    case HeldValue::Kind::kDate:
    case HeldValue::Kind::kTime: return v.text;
    case HeldValue::Kind::kOther: return v.text;
    default: return "no value";
  }
}

// The value given to the new type's rule.
GivenValue GivenFor(const HeldValue& v, int newType) {
  switch (v.kind) {
    case HeldValue::Kind::kText:
      if (IsTextType(newType)) return GivenValue::Text(v.text);
      if (newType == kFieldDate || newType == kFieldTime) {
        // As a typed date or time, else in the exchange form; a text neither reads as stays a text.
        const GivenValue typed = TypedMomentOf(newType, v.text.c_str(), v.text.size());
        if (typed.kind != GivenValue::Kind::kText) return typed;
        const GivenValue exchanged = ExchangeMomentOf(newType, v.text.c_str());
        return exchanged.kind != GivenValue::Kind::kText ? exchanged : typed;
      }
      return GivenTextOrNone(v.text);
    case HeldValue::Kind::kWhole:
      // A 0 is no value to a type that takes no numbers.
      if (v.whole == 0 && !IsTextType(newType) && newType != kFieldFloat && newType != kFieldInteger &&
          newType != kFieldCheckBox)
        return GivenValue::None();
      return GivenValue::Whole(v.whole);
    case HeldValue::Kind::kDate:
      // A date given to a text is the text it shows.
      if (IsTextType(newType)) return GivenValue::Text(v.text);
      return GivenValue::Date(v.a, v.b, v.c);
    case HeldValue::Kind::kTime:
      if (IsTextType(newType)) return GivenValue::Text(v.text);
      return GivenValue::Time(v.a, v.b, v.c);
    default:
      return GivenValue::None();
  }
}

// A number, exactly: a text read as the rule reads it (Check-Box: "true", "false" too), or a whole number.
bool NumberOf(const GivenValue& g, int newType, char mark, DecimalNumber* out) {
  if (g.kind == GivenValue::Kind::kWhole) return ReadDecimal(std::to_string(g.whole), '.', out);
  if (g.kind != GivenValue::Kind::kText) return false;
  if (newType == kFieldCheckBox) {
    std::string_view t = g.text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    std::string lower(t);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower == "true") return ReadDecimal("1", '.', out);
    if (lower == "false") return ReadDecimal("0", '.', out);
  }
  return ReadDecimal(g.text, mark, out);
}

bool SameNumber(const DecimalNumber& x, const DecimalNumber& y) {
  if (x.digits.empty() || y.digits.empty()) return x.digits.empty() && y.digits.empty();
  return x.negative == y.negative && x.digits == y.digits && x.exponent == y.exponent;
}

// The bytes the new slot holds of a stored form (before the rest of the slot is cleared).
std::string FormBytes(int type, const StoredForm& form) {
  switch (type) {
    case kFieldFloat:
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
      return form.text + '\0';
    case kFieldInteger: {
      uint8_t four[4];
      EncodeLE32(four, static_cast<uint32_t>(form.whole));
      return std::string(reinterpret_cast<const char*>(four), 4);
    }
    case kFieldCheckBox:
      return std::string(1, form.whole != 0 ? '\1' : '\0');
    default:
      return form.bytes;
  }
}

std::string ShownForm(int type, const StoredForm& form) {
  if (form.none) return "no value";
  switch (type) {
    case kFieldFloat:
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
      return "\"" + Shown(form.text) + "\"";
    case kFieldInteger:
    case kFieldCheckBox:
      return std::to_string(form.whole);
    case kFieldDate:
    case kFieldTime: {
      if (form.bytes.size() < 4) return "";
      char text[kDateTextSize > kTimeTextSize ? kDateTextSize : kTimeTextSize] = {};
      const auto* bytes = reinterpret_cast<const uint8_t*>(form.bytes.data());
      if (type == kFieldDate) FormatDateField(bytes, text);
      else FormatTimeField(bytes, text);
      return text;
    }
    default:
      return "";
  }
}

// What becomes of one value.
struct Carried {
  // kNumbered: a value not carried by the user's choice (texts numbered afresh).
  enum class Outcome { kExact, kChanged, kRefused, kNumbered } outcome = Outcome::kExact;
  bool fresh = false;  // takes a fresh Unique number when stored
  std::string bytes;   // the value's bytes in the new slot (the rest cleared)
  std::string before, after, reason;
};

// The sentence for a value the new type takes none of, in the rule's own words.
std::string NoValueOf(const HeldValue& v, const FieldDefinition& after) {
  std::string shown = v.kind == HeldValue::Kind::kOther ? v.text : "\"" + Shown(v.kind == HeldValue::Kind::kWhole
                                                                                    ? std::to_string(v.whole)
                                                                                    : v.text) + "\"";
  if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = char(shown[0] - 'a' + 'A');
  return shown + " is no value the " + TypeWord(after.type) + " field \"" + NameOf(after) + "\" holds.";
}

// One value of field j: `bytes`/`length` as stored (none when the record ends before the field), carried
// from the old definition into the one `newInfo` holds.
Carried Carry(const CorvalinPDB& db, const DbInfoRecord& newInfo, int j, const FieldDefinition& before,
              const uint8_t* bytes, int length, bool useExistingNumbers) {
  const FieldDefinition& after = newInfo.fields[j];
  const int type = after.type;
  const char mark = DecimalMark();
  const HeldValue held = before.type == kFieldNotUsed ? HeldValue() : ReadHeld(db, j, before, bytes, length);
  Carried c;
  c.before = ShownHeld(held);

  if (InTheRule(type)) {
    if (held.kind == HeldValue::Kind::kOther) {
      c.outcome = Carried::Outcome::kRefused;
      c.reason = NoValueOf(held, after);
      c.bytes = FormBytes(type, StoredFormOf(newInfo, j, GivenValue::None(), mark));
      return c;
    }
    const GivenValue given = GivenFor(held, type);
    const StoredForm form = StoredFormOf(newInfo, j, given, mark);
    if (form.Refused()) {
      c.outcome = Carried::Outcome::kRefused;
      c.reason = form.message.empty() ? NoValueOf(held, after) : form.message;
      c.bytes = FormBytes(type, StoredFormOf(newInfo, j, GivenValue::None(), mark));
      return c;
    }
    c.bytes = FormBytes(type, form);
    c.after = ShownForm(type, form);
    bool same = true;
    if (given.kind == GivenValue::Kind::kNone) {
      same = true;
    } else if (type == kFieldFloat || type == kFieldInteger || type == kFieldCheckBox) {
      DecimalNumber was, now;
      const bool read = NumberOf(given, type, mark, &was);
      if (type == kFieldFloat) same = read && ReadDecimal(form.text, mark, &now) && SameNumber(was, now);
      else same = read && ReadDecimal(std::to_string(form.whole), '.', &now) && SameNumber(was, now);
    } else if (IsTextType(type)) {
      const std::string text =
          given.kind == GivenValue::Kind::kWhole ? std::to_string(given.whole) : std::string(given.text);
      same = !form.cut && form.text == text;
    }
    c.outcome = same ? Carried::Outcome::kExact : Carried::Outcome::kChanged;
    return c;
  }

  if (IsNumbered(type)) {
    uint8_t four[4] = {};
    if (HoldsNumber(before.type) && held.kind == HeldValue::Kind::kWhole) {
      EncodeLE32(four, static_cast<uint32_t>(held.whole));
      c.bytes.assign(reinterpret_cast<const char*>(four), 4);
      c.after = std::to_string(held.whole);
      return c;
    }
    if (HoldsText(before.type) && useExistingNumbers) {
      // The text's number as an Integer field takes it.
      auto asInteger = std::make_unique<DbInfoRecord>(newInfo);
      asInteger->fields[j].type = kFieldInteger;
      const GivenValue given = GivenFor(held, kFieldInteger);
      const StoredForm form = StoredFormOf(*asInteger, j, given, mark);
      EncodeLE32(four, static_cast<uint32_t>(form.Refused() ? 0 : form.whole));
      c.bytes.assign(reinterpret_cast<const char*>(four), 4);
      if (form.Refused()) {
        c.outcome = Carried::Outcome::kRefused;
        c.reason = NoValueOf(held, after);
        return c;
      }
      c.after = std::to_string(form.whole);
      DecimalNumber was, now;
      const bool same = given.kind == GivenValue::Kind::kNone ||
                        (NumberOf(given, kFieldInteger, mark, &was) &&
                         ReadDecimal(std::to_string(form.whole), '.', &now) && SameNumber(was, now));
      c.outcome = same ? Carried::Outcome::kExact : Carried::Outcome::kChanged;
      return c;
    }
    // Fresh numbers (Unique, Link) or none (Linked). A value of another kind is named as not carried;
    // texts the user chose to number afresh are not.
    c.fresh = type != kFieldLinked;
    if (!c.fresh) c.bytes.assign(4, '\0');
    if (held.Holds() && !HoldsText(before.type)) {
      c.outcome = Carried::Outcome::kRefused;
      c.reason = NoValueOf(held, after);
    } else {
      c.outcome = Carried::Outcome::kNumbered;
    }
    return c;
  }

  // Types that work out their own values, or hold none: the field starts empty.
  if (held.Holds()) {
    c.outcome = Carried::Outcome::kRefused;
    c.reason = NoValueOf(held, after);
  }
  return c;
}

}  // namespace

int AskQuestion(int kind, const char* text1, const char* text2, const char* text3) {
  std::string text = std::string(text1 ? text1 : "") + (text2 ? text2 : "") + (text3 ? text3 : "");
  if (kind == 1) return Engine().host->AskYesNo("QUESTION", text.c_str()) ? 0 : 1;
  Engine().host->ShowMessage("UPDATE", text.c_str(), MessageIcon::Information);
  return 0;
}

RecordBuffer NewRecordBuffer(const CorvalinPDB& db) { return LoadRecordBuffer(db, 0, &db, 1); }

RecordBuffer LoadRecordBuffer(const CorvalinPDB& db, uint32_t i, const CorvalinPDB* layout, int leaveEmpty) {
  const CorvalinPDB& l = layout ? *layout : db;
  const uint32_t size = FullRecordSizeOf(l.State().info);
  RecordBuffer buffer =
      GuardMemory<RecordBuffer>(nullptr, [size] { return std::make_unique_for_overwrite<uint8_t[]>(size); });
  if (!buffer) return nullptr;
  InitRecordBuffer(buffer.get(), l, size);
  if (!leaveEmpty) {
    uint32_t imageSize = 0;
    const uint8_t* image = db.GetRecordImage(i, &imageSize);
    if (image) ExpandRecordImage(image, imageSize, buffer.get(), l);
  }
  return buffer;
}

void CopyFieldRange(const uint8_t* source, uint32_t sourceSize, uint8_t* target, int first, int end,
                    const CorvalinPDB& layout) {
  if (!source || !target) return;
  first = std::max(first, 0);
  end = std::min(end, kFieldCount);
  for (int f = first; f < end; ++f) {
    int length = 0;
    int at = FieldOffsetAndLength(f, source, sourceSize, &length);
    // The source slot of a field other than the converted one has the target's size.
    if (at < 0 || length < FieldDataLength(f, layout)) continue;
    SetFieldValue(f, source + at, target, layout);
  }
}

int HasLinkField(const DbInfoRecord& info) {
  for (const FieldDefinition& f : info.fields)
    if (f.type == kFieldLink) return 1;
  return 0;
}

int HasLinkField(const CorvalinPDB& db) { return HasLinkField(db.State().info); }

namespace {

// Calls visit(record, bytes, length) with field j's stored value in each record (null, 0 when the record
// ends before the field).
template <class Visit>
void EachStoredValue(const CorvalinPDB& db, int j, Visit visit) {
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    int length = 0;
    const int at = image ? FieldOffsetAndLength(j, image, size, &length) : -1;
    visit(i, at >= 0 ? image + at : nullptr, at >= 0 ? length : 0);
  }
}

// Whether a change of `before` into `after` carries the values: a new type (but Not Used, which keeps
// none), or a Float's new decimals.
bool CarriesValues(const FieldDefinition& before, const FieldDefinition& after) {
  if (after.type == kFieldNotUsed) return false;
  if (before.type != after.type) return true;
  return after.type == kFieldFloat && FloatDecimalsOf(before) != FloatDecimalsOf(after);
}

std::unique_ptr<DbInfoRecord> LayoutWith(const CorvalinPDB& db, int j, const FieldDefinition& def) {
  auto info = std::make_unique<DbInfoRecord>(db.GetInfo());
  info->fields[j] = def;
  return info;
}

void CountInto(FieldChangePlan* plan, uint32_t record, const Carried& c) {
  switch (c.outcome) {
    case Carried::Outcome::kExact: ++plan->exact; break;
    case Carried::Outcome::kChanged:
      ++plan->changed;
      if (plan->changes.size() < kFieldChangeExamples) plan->changes.push_back({record, c.before, c.after, ""});
      break;
    case Carried::Outcome::kRefused:
      ++plan->refused;
      if (plan->refusals.size() < kFieldChangeExamples) plan->refusals.push_back({record, c.before, "", c.reason});
      break;
    case Carried::Outcome::kNumbered: break;
  }
  if (c.fresh || c.outcome == Carried::Outcome::kNumbered) ++plan->numbered;
}

std::string ValuesWord(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

// Rewrites every record: field j holds what the plan carries there, every other value keeps its stored
// bytes, whole.
void RewriteRecords(CorvalinPDB* db, const FieldChangePlan& plan) {
  const int j = plan.field;
  std::unique_ptr<DbInfoRecord> newInfo = LayoutWith(*db, j, plan.after);
  std::vector<Carried> carried;
  EachStoredValue(*db, j, [&](uint32_t, const uint8_t* bytes, int length) {
    carried.push_back(Carry(*db, *newInfo, j, plan.before, bytes, length, plan.existingNumbers));
  });
  newInfo.reset();

  EngineHost* host = Engine().host;
  host->ProgressBegin("Converting Field Values...", static_cast<long>(carried.size()));
  db->Layout().SetFieldDefinition(j, plan.after);
  const uint32_t newSize = db->FullRecordSize();
  const int slot = FieldDataLength(j, *db);
  RecordBuffer target = NewRecordBuffer(*db);
  db->Layout().SetFieldDefinition(j, plan.before);
  if (!target) {
    host->ProgressEnd();
    return;
  }
  std::vector<uint8_t> value(static_cast<size_t>(std::max(slot, 1)) + 1, 0);
  const bool counted = plan.after.type == kFieldUnique || plan.after.type == kFieldLink;
  bool anyNumber = false;
  int64_t largest = 0;
  uint32_t leftEmpty = 0;  // records without room for the carried value
  for (uint32_t i = 0; i < carried.size() && i < db->State().records.Count(); ++i) {
    const Carried& c = carried[i];
    const uint32_t sourceSize = db->FullRecordSize();
    RecordBuffer source = LoadRecordBuffer(*db, i, db, 0);
    if (!source) break;
    std::fill(value.begin(), value.end(), 0);
    std::memcpy(value.data(), c.bytes.data(), std::min(c.bytes.size(), static_cast<size_t>(std::max(slot, 0))));
    if (c.fresh && slot >= 4) {
      EncodeLE32(value.data(), kUniqueBase + RecordUpkeep::TakeNextUniqueValue(*db));
    } else if (counted && c.bytes.size() >= 4) {
      const int32_t n = static_cast<int32_t>(DecodeLE32(reinterpret_cast<const uint8_t*>(c.bytes.data())));
      const int64_t number = n > 99999999 ? static_cast<int64_t>(n) - kUniqueBase : n;
      if (!anyNumber || number > largest) largest = number;
      anyNumber = true;
    }

    db->Layout().SetFieldDefinition(j, plan.after);
    InitRecordBuffer(target.get(), *db, newSize);
    if (db->State().info.recordHeadersOn) {
      const uint32_t header = std::min<uint32_t>(source[0], kSyncHeaderSize);
      std::memcpy(target.get(), source.get(), 1 + header);
    }
    CopyFieldRange(source.get(), sourceSize, target.get(), 0, j, *db);
    SetFieldValue(j, value.data(), target.get(), *db);
    CopyFieldRange(source.get(), sourceSize, target.get(), j + 1, kFieldCount, *db);
    // Only field j takes the buffer's value: every other value keeps its stored bytes, whole (the buffer
    // holds a Text past its length or a long Note cut to its slot).
    FieldMask carriedField;
    carriedField.set(static_cast<size_t>(j));
    uint32_t index = i;
    if (PutRecordKeepingValues(*db, &index, target.get(), 0, 0, carriedField) != 1) {
      // The kept values and the new one together exceed what a record holds: the field takes its empty
      // value in this record, the other values whole (should even that not fit, the record stays as
      // stored rather than lose another value).
      std::fill(value.begin(), value.end(), 0);
      SetFieldValue(j, value.data(), target.get(), *db);
      index = i;
      PutRecordKeepingValues(*db, &index, target.get(), 0, 0, carriedField);
      CorvalinPDB::LogError("change of field %d: record %u too long for the carried value", j, i);
      ++leftEmpty;
    }
    db->Layout().SetFieldDefinition(j, plan.before);
    if (i % 10 == 0) host->ProgressStep(static_cast<long>(i));
  }
  host->ProgressEnd();
  // The shared counter never goes down: fresh numbers must not repeat numbers already in use.
  if (counted && anyNumber && largest + 1 <= static_cast<int64_t>(UINT32_MAX) && largest + 1 > 0)
    db->Layout().RaiseNextUniqueValue(static_cast<uint32_t>(largest + 1));
  if (leftEmpty > 0) {
    const std::string count = ValuesWord(leftEmpty, " record", " records");
    AskQuestion(0, ("The converted value of field \"" + NameOf(plan.before) + "\" did not fit in ").c_str(),
                count.c_str(),
                " (a record holds at most 65,535 bytes): the field was left empty there, every other value whole.");
  }
}

}  // namespace

bool AsksForExistingNumbers(const CorvalinPDB& db, int field, int newType) {
  if (field < 0 || field >= kFieldCount || db.GetRecordCount() == 0) return false;
  return HoldsText(db.GetInfo().fields[field].type) && IsNumbered(newType);
}

std::string ExistingNumbersQuestion(int newType) {
  if (newType == kFieldLinked)
    return "Use the existing data in this field for the linked values? (Note: The values must be numbers that "
           "relate to the link field for this to convert properly.) ";
  return std::string("Use the existing data in this field for the ") +
         (newType == kFieldLink ? "link" : "unique") +
         " values? (Note: The values must be unique numbers for this to convert properly.) ";
}

FieldChangePlan PlanFieldChange(const CorvalinPDB& db, int field, const FieldDefinition& newDefinition,
                                bool useExistingNumbers) {
  FieldChangePlan plan;
  if (field < 0 || field >= kFieldCount) return plan;
  plan.field = field;
  plan.before = db.GetInfo().fields[field];
  plan.after = newDefinition;
  plan.existingNumbers = useExistingNumbers;
  if (newDefinition.type == kFieldNotUsed) {
    // The definition alone changes; the values held are not written with the file.
    if (plan.before.type == kFieldNotUsed) return plan;
    EachStoredValue(db, field, [&](uint32_t i, const uint8_t* bytes, int length) {
      const HeldValue held = ReadHeld(db, field, plan.before, bytes, length);
      Carried c;
      c.before = ShownHeld(held);
      if (held.Holds()) {
        c.outcome = Carried::Outcome::kRefused;
        c.reason = NoValueOf(held, newDefinition);
      }
      CountInto(&plan, i, c);
    });
    return plan;
  }
  if (!CarriesValues(plan.before, newDefinition)) return plan;
  plan.rewrites = true;
  std::unique_ptr<DbInfoRecord> newInfo = LayoutWith(db, field, newDefinition);
  EachStoredValue(db, field, [&](uint32_t i, const uint8_t* bytes, int length) {
    CountInto(&plan, i, Carry(db, *newInfo, field, plan.before, bytes, length, useExistingNumbers));
  });
  return plan;
}

std::string FieldChangeQuestion(const FieldChangePlan& plan) {
  if (!plan.Asks()) return std::string();
  std::string q = "Changing the field \"" + NameOf(plan.before) + "\" from " + TypeWord(plan.before.type) + " to " +
                  TypeWord(plan.after.type);
  if (plan.after.type == kFieldFloat) {
    const int decimals = FloatDecimalsOf(plan.after);
    q += " with " + ValuesWord(static_cast<uint32_t>(decimals), " decimal", " decimals");
  }
  q += ":";
  if (plan.changed > 0) {
    q += " " + ValuesWord(plan.changed, " value changes.", " values change.");
    for (const FieldChangeExample& e : plan.changes)
      q += " Record " + std::to_string(e.record + 1) + ": " + e.before + " becomes " + e.after + ".";
    if (plan.changed > plan.changes.size()) q += " And " + std::to_string(plan.changed - plan.changes.size()) + " more.";
  }
  if (plan.refused > 0) {
    q += " " + ValuesWord(plan.refused, " value cannot be carried and will become empty.",
                          " values cannot be carried and will become empty.");
    for (const FieldChangeExample& e : plan.refusals) q += " Record " + std::to_string(e.record + 1) + ": " + e.reason;
    if (plan.refused > plan.refusals.size()) q += " And " + std::to_string(plan.refused - plan.refusals.size()) + " more.";
  }
  q += "  Continue?";
  return q;
}

int ApplyFieldChange(CorvalinPDB* db, const FieldChangePlan& plan) {
  if (!db || plan.field < 0 || plan.field >= kFieldCount) return 0;
  const int j = plan.field;
  if (std::memcmp(&db->State().info.fields[j], &plan.before, sizeof plan.before) != 0) return 0;
  if (plan.rewrites) RewriteRecords(db, plan);
  db->Layout().SetFieldDefinition(j, plan.after);
  db->SetModified(1);
  return 1;
}

int ChangeField(CorvalinPDB* db, int field, const FieldDefinition& newDefinition,
                const std::function<bool(const FieldChangePlan&)>& confirm, bool useExistingNumbers) {
  if (!db || field < 0 || field >= kFieldCount) return 0;
  const FieldChangePlan plan = PlanFieldChange(*db, field, newDefinition, useExistingNumbers);
  if (plan.Asks() && (!confirm || !confirm(plan))) return 0;
  return ApplyFieldChange(db, plan);
}

int ChangeFieldType(CorvalinPDB* db, int j, int newType, int newLength) {
  if (!db || j < 0 || j >= kFieldCount || newType < kFieldNotUsed || newType > kFieldExternal) return 0;
  FieldDefinition def = db->GetInfo().fields[j];
  def.type = newType;
  if (newType == kFieldText || newType == kFieldDbPopup || newType == kFieldFloat) def.length = newLength;
  bool useExisting = true;
  if (AsksForExistingNumbers(*db, j, newType))
    useExisting = AskQuestion(1, ExistingNumbersQuestion(newType).c_str(), "", "") == 0;
  ApplyFieldChange(db, PlanFieldChange(*db, j, def, useExisting));
  return 0;
}

}  // namespace corvalin
