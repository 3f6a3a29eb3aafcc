/*
 * Reads one field definition of a record-0 image into a FieldDialogState and writes it back, and
 * holds the type rules the dialog works by. TypeControlGroups picks the control groups to show for
 * each type, and ClassOfTypeChange sorts a type change into keep, convert or data loss.
 * LongestStoredText and LongestTextAfterTypeChange measure the records' texts. LoadFieldState
 * starts from a default state and fills it from the definition; ApplyTypeChangeEffects resets what
 * a new type cannot keep; StoreFieldState writes the state back in numbered steps. Several
 * definition bytes are shared between types, so each step writes only for the types that own them.
 */
#include "field_definition_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corvalin_pdb.h"
#include "display_text.h"
#include "identity.h"

namespace corvalin {

// Display names of the 19 field types, from Not Used to External.
const char* const kFieldTypeListNames[19] = {
    "Not Used", "Text", "Integer", "Float", "Pop-Up", "Check-Box", "Unique", "Image", "Date", "Time",
    "Link", "Linked", "Note", "Heading", "DB Popup", "Calculated", "Relationship", "Conditional", "External"};

// Gives the bit mask of control groups shown for a type; an unknown type gives 0, which hides them
// all. For example, Unique shows only pixels plus the common encrypt, export and visible boxes,
// and Heading gets no Encrypt box.
unsigned TypeControlGroups(int type) {
  const unsigned common = kShowEncrypt | kShowExport | kShowVisible;
  const unsigned link = kShowEncrypt | kShowValueFrom | kShowExport | kShowVisible | kShowOtherDatabase;
  switch (type) {
    case kFieldText:
      return kShowPixels | kShowMaxCharacters | common | kShowDefaultButton | kShowEditPopups | kShowPopupsAppend;
    case kFieldInteger:
    case kFieldNote:
      return kShowPixels | common | kShowDefaultButton | kShowEditPopups | kShowPopupsAppend;
    case kFieldFloat:
      return kShowPixels | common | kShowDefaultButton | kShowEditPopups | kShowPopupsAppend | kShowDecimalPlaces;
    case kFieldPopup:
      return kShowPixels | common | kShowDefaultLabel | kShowEditPopups;
    case kFieldCheckBox:
      return kShowPixels | common | kShowDefaultButton;
    case kFieldUnique:
      return kShowPixels | common;
    case kFieldImage:
      return common;
    case kFieldDate:
      return kShowPixels | common | kShowDateBehavior;
    case kFieldTime:
      return kShowPixels | common | kShowTimeBehavior;
    case kFieldLink:
      return link;
    case kFieldLinked:
      return link | kShowPixels;
    case kFieldHeading:
      return kShowExport | kShowVisible;
    case kFieldDbPopup:
      return kShowPixels | kShowMaxCharacters | common | kShowDefaultButton | kShowGroup | kShowPopupsAppend |
             kShowOtherDatabase;
    case kFieldCalculated:
      return kShowPixels | common | kShowConfigure | kShowResultFormat;
    case kFieldRelationship:
      return kShowPixels | common | kShowRelationship | kShowOtherDatabase;
    case kFieldConditional:
      return kShowPixels | common | kShowConditional;
    case kFieldExternal:
      return kShowPixels | kShowConfigure | kShowApplicationName | kShowExport | kShowVisible;
    default:
      return 0;
  }
}

// The same type, or a change to Not Used, is kKeep; a change from Not Used is always kConvert. For
// example, Integer to Float is kConvert, Integer to Unique is kKeep and Integer to Date is
// kDataLoss. Types with no case of their own (Image, Heading, Relationship, Conditional, External)
// always lose data.
TypeChangeClass ClassOfTypeChange(int oldType, int newType) {
  if (oldType == newType || newType == kFieldNotUsed) return TypeChangeClass::kKeep;
  // Tests whether newType is one of the listed types.
  auto in = [newType](std::initializer_list<int> types) {
    for (int t : types)
      if (t == newType) return true;
    return false;
  };
  switch (oldType) {
    case kFieldNotUsed:
      return TypeChangeClass::kConvert;
    case kFieldText:
    case kFieldFloat:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldCalculated:
      if (in({kFieldText, kFieldFloat, kFieldNote, kFieldDbPopup, kFieldCalculated})) return TypeChangeClass::kKeep;
      if (in({kFieldInteger, kFieldCheckBox, kFieldUnique, kFieldDate, kFieldTime, kFieldLink, kFieldLinked}))
        return TypeChangeClass::kConvert;
      return TypeChangeClass::kDataLoss;
    case kFieldInteger:
      if (in({kFieldInteger, kFieldUnique})) return TypeChangeClass::kKeep;
      if (in({kFieldText, kFieldFloat, kFieldLink, kFieldLinked})) return TypeChangeClass::kConvert;
      return TypeChangeClass::kDataLoss;
    case kFieldPopup:
    case kFieldCheckBox:
    case kFieldDate:
    case kFieldTime:
      return newType == kFieldText ? TypeChangeClass::kConvert : TypeChangeClass::kDataLoss;
    case kFieldUnique:
    case kFieldLink:
    case kFieldLinked:
      if (in({kFieldInteger, kFieldUnique, kFieldLink})) return TypeChangeClass::kKeep;
      if (in({kFieldText, kFieldFloat})) return TypeChangeClass::kConvert;
      return TypeChangeClass::kDataLoss;
    default:
      return TypeChangeClass::kDataLoss;
  }
}

// The id is copied from the empty record key; the other members of the item keep their default
// values.
PopupItem EmptyPopupItem() {
  PopupItem item;
  RecordKey key;
  SetEmptyRecordKey(&key);
  std::memcpy(item.id, key.id, sizeof item.id);
  return item;
}

// True only when every byte of the id is 0xFF.
bool IsEmptyPopupItem(const PopupItem& item) {
  for (uint8_t b : item.id)
    if (b != 0xFF) return false;
  return true;
}

// Accepts leading spaces, an optional '+', at least one digit and trailing spaces; a minus sign or
// any other character fails. For example, " +12 " gives 12, while "1 2", "+" and "" give false.
// `value` may be null, which makes this a pure check.
bool ParseCount(const std::string& text, int* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '+') ++i;
  const size_t digits = i;
  long long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i] - '0');
    // Saturates at the int maximum, so "99999999999" gives 2147483647, and neither v nor the cast
    // to int can overflow.
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    ++i;
  }
  // No digit followed the optional sign.
  if (i == digits) return false;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return false;
  if (value) *value = int(v);
  return true;
}

// Any text that is not a count reads as 0.
int CountOrZero(const std::string& text) {
  int v = 0;
  return ParseCount(text, &v) ? v : 0;
}

namespace {

// Calls `visit(value, length)` for field j's stored value in each record that holds bytes there, until it
// gives true; gives whether it did.
template <class Visit>
bool AnyStoredValue(const CorvalinPDB& db, int field, Visit visit) {
  // Skips records that have no image, do not hold the field (a negative offset) or hold zero bytes
  // for it.
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    int length = 0;
    const int offset = image ? FieldOffsetAndLength(field, image, size, &length) : -1;
    if (offset >= 0 && length > 0 && visit(image + offset, length)) return true;
  }
  return false;
}

}  // namespace

// The visitor always returns false, so every record is visited. Each value is measured up to its
// first end mark, and never beyond its stored bytes.
int LongestStoredText(const CorvalinPDB& db, int field) {
  int longest = 0;
  AnyStoredValue(db, field, [&](const uint8_t* value, int length) {
    longest = std::max(longest, int(strnlen(reinterpret_cast<const char*>(value), size_t(length))));
    return false;
  });
  return longest;
}

// Gives the longest text the field would hold under newType. A kept type measures the stored
// bytes, and a conversion of a used type to Text measures each record's text as GetFieldText
// renders it. Every other case, including a change to Not Used, gives 0.
int LongestTextAfterTypeChange(const CorvalinPDB& db, int field, int newType) {
  if (field < 0 || field >= kFieldCount) return 0;
  const int oldType = db.GetInfo().fields[field].type;
  const TypeChangeClass change = ClassOfTypeChange(oldType, newType);
  if (change == TypeChangeClass::kKeep) return newType == kFieldNotUsed ? 0 : LongestStoredText(db, field);
  if (change != TypeChangeClass::kConvert || newType != kFieldText || oldType == kFieldNotUsed) return 0;
  int longest = 0;
  char text[300];
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    // Cleared so that a record GetFieldText leaves untouched counts as length 0.
    text[0] = '\0';
    GetFieldText(db, i, field, text, sizeof text, 0);
    longest = std::max(longest, int(std::strlen(text)));
  }
  return longest;
}

namespace {

// Stops at the end mark or at `size`, so a name that fills its whole array with no end mark is
// still read only within the array.
std::string Bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Copies at most `room` characters of a text to `out` (the bytes after it are left as they are except
// for the end mark when there is room for one).
void PutText(char* out, size_t size, const std::string& text, size_t room) {
  const size_t n = text.size() < room ? text.size() : room;
  std::memcpy(out, text.data(), n);
  // The end mark is written only when it fits; callers pass a room smaller than `size`, so the
  // text always ends.
  if (n < size) out[n] = '\0';
}

// Out-of-range indexes fall back to the first entry.
int ClampIndex(int v, int count) { return v >= 0 && v < count ? v : 0; }

// Calculated, Conditional and Relationship fields load no previous-record source, so it stays as
// FieldDialogState{} sets it.
bool UsesPreviousSource(int type) {
  return type != kFieldCalculated && type != kFieldConditional && type != kFieldRelationship;
}

}  // namespace

void LoadFieldState(const DbInfoRecord& info, int field, FieldDialogState* s) {
  *s = FieldDialogState{};
  if (field < 0 || field >= kFieldCount) return;
  const FieldDefinition& f = info.fields[field];
  s->name = Bounded(f.name, sizeof f.name);
  // A type number outside the known range reads as Not Used.
  s->type = f.type >= 0 && f.type <= kFieldExternal ? f.type : 0;
  s->visible = f.editorVisible != 0;
  s->exported = f.exportFlag != 0;
  s->encrypted = f.encrypted != 0;
  s->popupsAppend = f.appendPopups != 0;
  s->maxCharacters = std::to_string(f.length);
  // The same length byte feeds both maxCharacters and the Float decimals. For example, a length of
  // 30 gives "30" and decimals 4, because anything above 4 is clamped.
  s->decimalPlaces = f.length >= 0 && f.length <= 4 ? f.length : 4;
  s->pixelsShown = std::to_string(f.width);

  s->defaultItem = EmptyPopupItem();
  if (s->type == kFieldPopup) DecodePopupItemHeader(&s->defaultItem, reinterpret_cast<const uint8_t*>(f.defaultValue));
  // Kept so that an External field's length is written back unchanged (StoreFieldState, step 2).
  s->savedLength = f.length;
  // A Calculated field keeps formula parts in the block, which is no default value.
  if (s->type != kFieldCalculated) std::memcpy(s->defaultBlock, f.defaultValue, sizeof s->defaultBlock);
  if (UsesPreviousSource(s->type)) {
    const int previous = f.previousRecordField();
    // A negative source becomes 255, which means none.
    s->previousSource = previous < 0 ? 255 : previous;
  }
  s->option = f.plugInByte();
  s->applicationName = Bounded(f.numberTexts, sizeof f.numberTexts);
  // Date and Time share the behavior byte; Date clamps it to 4 options and Time to 3.
  s->dateBehavior = ClampIndex(f.behavior, 4);
  s->timeBehavior = ClampIndex(f.behavior, 3);

  s->group = "0";
  if (s->type == kFieldLink || s->type == kFieldLinked || s->type == kFieldDbPopup || s->type == kFieldRelationship) {
    // For these four types the first 20 bytes of numberTexts name the other database; the same
    // array holds the application name and the Conditional constants.
    s->otherDatabase = Bounded(f.numberTexts, 20);
    s->otherField = f.formulaHeader2;
    if (s->type == kFieldDbPopup) s->group = std::to_string(f.tokenCount);
    // Shifted by one, so entry 0 stands for no field; StoreFieldState turns 0 back into 255.
    if (s->type == kFieldLink) s->showValueFrom = f.displayField() + 1;
  }

  if (s->type == kFieldCalculated) {
    LoadFormula(&s->formula, field, info);
    s->resultFormat = ClampIndex(f.resultType(), 7);
  }

  if (s->type == kFieldConditional) {
    s->ifField = f.leftField() < 0 ? 0 : f.leftField();
    // The operand indexes are shifted by one, so 0 marks a constant, and only then is the
    // constant's text loaded.
    s->fieldX = f.rightField() + 1;
    s->thenOutput = f.trueField() + 1;
    s->elseOutput = f.falseField() + 1;
    s->isOption = ClampIndex(f.conditionOperator(), 6);
    char text[12];
    if (s->fieldX == 0) {
      ConditionConstantText(f, 1, text, sizeof text);
      s->fieldXText = text;
    }
    if (s->thenOutput == 0) {
      ConditionConstantText(f, 2, text, sizeof text);
      s->thenText = text;
    }
    if (s->elseOutput == 0) {
      ConditionConstantText(f, 3, text, sizeof text);
      s->elseText = text;
    }
  }

  if (s->type == kFieldRelationship) {
    // A negative shown field becomes 255.
    s->relatedOtherField = f.shownField() < 0 ? 255 : f.shownField();
    s->showWhich = f.searchFromLast() ? 1 : 0;
    s->relatedField = f.keyField() + 1;
  }
}

void StoreFieldState(const FieldDialogState& s, DbInfoRecord* info, int field) {
  // Does nothing for a null image, a field number out of range or a negative type.
  if (!info || field < 0 || field >= kFieldCount || s.type < 0) return;
  FieldDefinition& f = info->fields[field];
  // 1. Type, name, the previous-record source and the default block.
  f.type = s.type;
  // Cleared and then filled with at most size-1 characters, so the name always ends inside the
  // array.
  std::memset(f.name, 0, sizeof f.name);
  PutText(f.name, sizeof f.name, s.name, sizeof f.name - 1);
  f.setPreviousRecordField(s.previousSource);
  std::memcpy(f.defaultValue, s.defaultBlock, sizeof f.defaultValue);

  // 2. The length.
  if (s.type == kFieldFloat) {
    // A Float's length byte holds its decimals, from 0 to 4.
    f.length = s.decimalPlaces >= 0 && s.decimalPlaces <= 4 ? s.decimalPlaces : 4;
  } else if (s.type == kFieldExternal) {
    f.length = s.savedLength;
    f.setPlugInByte(s.option);
    std::memset(f.numberTexts, 0, sizeof f.numberTexts);
    PutText(f.numberTexts, sizeof f.numberTexts, s.applicationName, sizeof f.numberTexts - 1);
  } else {
    const int length = CountOrZero(s.maxCharacters);
    // Not a count gives 0, and anything above 254 is capped; for example, "300" is stored as 254.
    f.length = length > 254 ? 254 : length;
  }

  // 3. The column width (the database puts it into the current view too, DefineField).
  const int width = CountOrZero(s.pixelsShown);
  // Capped at 160 pixels; "abc" stores 0.
  f.width = width > 160 ? 160 : width;
  // 4. The flags.
  f.editorVisible = s.visible ? 1 : 0;
  f.exportFlag = s.exported ? 1 : 0;
  f.encrypted = s.encrypted ? 1 : 0;
  f.appendPopups = s.popupsAppend ? 1 : 0;

  // 5. The Pop-Up default item, the Date and Time behaviour.
  if (s.type == kFieldPopup) {
    // Replaces the block copied in step 1, so the bytes after the encoded item header are zero.
    std::memset(f.defaultValue, 0, sizeof f.defaultValue);
    EncodePopupItemHeader(s.defaultItem, reinterpret_cast<uint8_t*>(f.defaultValue));
  } else if (s.type == kFieldDate) {
    f.behavior = uint8_t(s.dateBehavior);
  } else if (s.type == kFieldTime) {
    f.behavior = uint8_t(s.timeBehavior);
  }

  // 6. Conditional: the operands, the operator and the constants.
  if (s.type == kFieldConditional) {
    f.setLeftField(s.ifField);
    // Undoes the +1 that LoadFieldState adds.
    f.setRightField(s.fieldX - 1);
    f.setTrueField(s.thenOutput - 1);
    f.setFalseField(s.elseOutput - 1);
    f.setConditionOperator(s.isOption);
    if (s.fieldX == 0) {
      // The text area is cleared only when Field X is a constant. Each constant gets 8 characters
      // at most (kConstantLength); Then and Else write into their own slots, and bytes past each
      // end mark stay as they were.
      std::memset(f.numberTexts, 0, sizeof f.numberTexts);
      PutText(f.numberText(1), 9, s.fieldXText, 8);
    }
    if (s.thenOutput == 0) PutText(f.numberText(2), 10, s.thenText, 8);
    if (s.elseOutput == 0) PutText(f.numberText(3), 10, s.elseText, 8);
  }

  // 7. The other database.
  if (s.type == kFieldLink || s.type == kFieldLinked || s.type == kFieldDbPopup || s.type == kFieldRelationship) {
    // The name takes up to 20 characters and always ends inside the text area.
    std::memset(f.numberTexts, 0, 21);
    PutText(f.numberTexts, sizeof f.numberTexts, s.otherDatabase, 20);
    // The field number is stored in one byte.
    f.formulaHeader2 = uint8_t(s.otherField);
    if (s.type == kFieldDbPopup) {
      const int group = CountOrZero(s.group);
      // Groups above 255 are capped.
      f.tokenCount = uint8_t(group > 255 ? 255 : group);
    } else if (s.type == kFieldLink) {
      // Entry 0, no field, is stored as 255.
      f.setDisplayField(s.showValueFrom > 0 ? s.showValueFrom - 1 : 255);
    } else if (s.type == kFieldRelationship) {
      f.setKeyField(s.relatedField > 0 ? s.relatedField - 1 : 255);
      f.setShownField(s.relatedOtherField);
      f.setSearchFromLast(s.showWhich == 1);
    }
  }

  // 8. Calculated: the formula and its result format.
  if (s.type == kFieldCalculated) {
    StoreFormula(s.formula, field, info);
    // A negative format leaves the stored result type as it was.
    if (s.resultFormat >= 0) f.setResultType(s.resultFormat);
  }
}

// Resets what the new type cannot keep and does nothing when the type is unchanged. A new Pop-Up
// starts with the empty item, and leaving Pop-Up clears its default block and sets the source to
// none. Popups-append is turned off on a change to Note, and on a change from Note to Text,
// Integer, Float or DB Popup.
void ApplyTypeChangeEffects(FieldDialogState* s, int oldType, int newType) {
  if (oldType == newType) return;
  if (newType == kFieldPopup) s->defaultItem = EmptyPopupItem();
  if (oldType == kFieldPopup) {
    std::memset(s->defaultBlock, 0, sizeof s->defaultBlock);
    s->previousSource = 255;
  }
  if (newType == kFieldNote ||
      (oldType == kFieldNote &&
       (newType == kFieldText || newType == kFieldInteger || newType == kFieldFloat || newType == kFieldDbPopup)))
    s->popupsAppend = false;
}

}  // namespace corvalin
