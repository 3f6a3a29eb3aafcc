// Test helper: databases drawn by RapidCheck for the tests of every writer of a record: a layout of one to
// six fields of the types an editor shows values of, with stored values at, under and past each field's
// length (a Text longer than its field, Notes past 2,001 characters, Float texts with more places than
// the field shows, up to the 16 characters of a slot, dates before 1904, empty times with other bytes
// set, check boxes holding 2, Pop-Up keys of two items of one text, Images of one byte), stored as a
// file stores them (every record one that Open reads; the values as given, through the fixtures' raw
// writer, as a file of another program may hold them). Call inside a property.
#pragma once

#include <rapidcheck.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_layout.h"
#include "dates.h"
#include "identity.h"
#include "popups.h"
#include "record_image.h"
#include "internal/field_bytes.h"

namespace corvalin::drawn_records {

struct DrawnField {
  int type;
  int length;  // Text: characters; Float: decimal places
};

// A text of n Windows-1252 characters drawn from letters, blanks, line breaks of every form and bytes
// above 127 (also the five the character set leaves undefined).
inline std::string DrawText(size_t n) {
  static const std::string kAlphabet = std::string("abcXYZ 019.,-") + "\r\n" + "\x80\x81\x8d\xe9\xff\x9f";
  // The characters come from one drawn number: a failure shrinks to a short text quickly, never
  // character by character through thousands.
  std::mt19937 characters(*rc::gen::arbitrary<uint32_t>());
  std::string text(n, ' ');
  for (char& c : text) c = kAlphabet[characters() % kAlphabet.size()];
  return text;
}

// The stored bytes of one value: lengths at, under and past the field's, and values of every kind.
inline std::vector<uint8_t> DrawStoredValue(const DrawnField& f, const std::vector<RecordKey>& keys) {
  auto text = [](const std::string& t) {
    std::vector<uint8_t> v(t.begin(), t.end());
    v.push_back(0);
    return v;
  };
  switch (f.type) {
    case kFieldText: {
      const size_t L = static_cast<size_t>(f.length);
      const size_t n = *rc::gen::element<size_t>(0, L > 0 ? L - 1 : 0, L, L + 1, L + 37, 5000);
      std::vector<uint8_t> v = text(DrawText(n));
      // At times bytes after the terminator, as another program may leave them.
      if (*rc::gen::inRange(0, 6) == 0) v.insert(v.end(), {'t', 'a', 'i', 'l', 0});
      return v;
    }
    case kFieldNote: {
      const size_t n = *rc::gen::element<size_t>(0, 12, 1999, 2000, 2001, 2002, 10000);
      return text(DrawText(n));
    }
    case kFieldFloat: {
      // Digits with more places than the field shows, up to the 16 characters a file keeps of a Float
      // (its 17-byte slot with the terminator; Open refuses a longer one).
      const int places = f.length + *rc::gen::inRange(0, 14);
      const int whole = *rc::gen::inRange(0, 100000);
      std::string t = std::to_string(whole);
      if (places > 0) t += "." + std::string(static_cast<size_t>(places), '7');
      if (t.size() > static_cast<size_t>(kFloatSlotSize - 1)) t.resize(kFloatSlotSize - 1);
      return text(t);
    }
    case kFieldInteger:
    case kFieldDate: {
      // Dates: also day numbers before 1904 (negative) and far ahead.
      const uint32_t n = *rc::gen::arbitrary<uint32_t>();
      std::vector<uint8_t> v(4);
      EncodeLE32(v.data(), f.type == kFieldDate && *rc::gen::arbitrary<bool>() ? n % 60000 : n);
      return v;
    }
    case kFieldTime: {
      // A time, an empty time, or bytes another program left (an empty time with other bytes set).
      std::vector<uint8_t> v(4);
      switch (*rc::gen::inRange(0, 3)) {
        case 0: PackTime(255, 0, 0, v.data()); break;
        case 1: PackTime(*rc::gen::inRange(0, 24), *rc::gen::inRange(0, 60), *rc::gen::inRange(0, 60), v.data()); break;
        default:
          PackTime(255, 0, 0, v.data());
          v[0] = static_cast<uint8_t>(*rc::gen::inRange(1, 256));
          break;
      }
      return v;
    }
    case kFieldCheckBox: return {static_cast<uint8_t>(*rc::gen::inRange(0, 3))};
    case kFieldPopup: {
      RecordKey key;
      SetEmptyRecordKey(&key);
      if (!keys.empty() && *rc::gen::arbitrary<bool>()) key = keys[*rc::gen::inRange<size_t>(0, keys.size())];
      std::vector<uint8_t> v(kPopupKeySlotSize, 0);
      EncodeRecordKey(key, v.data());
      return v;
    }
    case kFieldImage: {
      if (*rc::gen::arbitrary<bool>()) return {0};
      std::vector<uint8_t> v(kImageSlotSize, 0x5a);
      v[0] = 1;
      return v;
    }
    // The types an editor shows no value of, drawn for the layouts of every type (DrawDatabase).
    case kFieldUnique:
    case kFieldLink: {
      std::vector<uint8_t> v(4);
      EncodeLE32(v.data(), *rc::gen::arbitrary<uint32_t>());
      return v;
    }
    case kFieldDbPopup: {
      // Like a Text: at, under and past its length.
      const size_t L = static_cast<size_t>(f.length);
      return text(DrawText(*rc::gen::element<size_t>(0, L > 0 ? L - 1 : 0, L, L + 1, L + 37, 5000)));
    }
    case kFieldCalculated: {
      // A result as text, up to the 16 characters of its 17-byte slot (Open refuses a longer one).
      std::string t = std::to_string(*rc::gen::inRange(-100000, 100000));
      t += "." + std::string(static_cast<size_t>(*rc::gen::inRange(0, 12)), '3');
      if (t.size() > static_cast<size_t>(kFloatSlotSize - 1)) t.resize(kFloatSlotSize - 1);
      return text(t);
    }
    case kFieldConditional: {
      const size_t slot = kComputedTextSlotSize;
      return text(DrawText(*rc::gen::element<size_t>(0, 12, slot - 2, slot - 1, slot, 600)));
    }
    case kFieldLinked: {
      // The 24 key bytes (link number and the parent's header bytes) and a text; at times the key alone.
      std::vector<uint8_t> v(kLinkedKeySize);
      std::mt19937 bytes(*rc::gen::arbitrary<uint32_t>());
      for (uint8_t& b : v) b = static_cast<uint8_t>(bytes());
      if (*rc::gen::inRange(0, 5) == 0) return v;
      const size_t room = kLinkedSlotSize - kLinkedKeySize - 1;
      const std::vector<uint8_t> t = text(DrawText(*rc::gen::element<size_t>(0, 5, room - 1, room, room + 1, 400)));
      v.insert(v.end(), t.begin(), t.end());
      return v;
    }
    case kFieldExternal: {
      // A plug-in's bytes: none (no value), under, at or past the field's length.
      const size_t L = static_cast<size_t>(f.length);
      std::vector<uint8_t> v(*rc::gen::element<size_t>(0, L - 1, L, L + 9));
      std::mt19937 bytes(*rc::gen::arbitrary<uint32_t>());
      for (uint8_t& b : v) b = static_cast<uint8_t>(bytes());
      return v;
    }
    case kFieldNotUsed:
    case kFieldHeading:
    case kFieldRelationship: {
      // Types that store no value: nothing, or bytes a type change left there.
      if (*rc::gen::arbitrary<bool>()) return {};
      return text(DrawText(static_cast<size_t>(*rc::gen::inRange(0, 20))));
    }
    default: return {};
  }
}

struct Fixture {
  CorvalinPDB db;  // no file; a test that needs one saves it
  std::vector<DrawnField> fields;
  std::vector<RecordKey> keys;  // the Pop-Up field's items (two of one text)
  int popupField = -1;
};

// A layout of 1-6 drawn fields and 1-3 records of drawn values, stored as a file stores them. The fields
// are of the types an editor shows values of; with `everyType`, of every type the format has (the 19
// codes 0-18: also Unique, Link, Linked, DB Popup, Calculated, Conditional, External, and Not Used,
// Heading and Relationship holding bytes a type change left).
inline void DrawDatabase(Fixture& x, bool everyType = false) {
  const int count = *rc::gen::inRange(1, 7);
  for (int j = 0; j < kFieldCount; ++j) x.db.Layout().SetFieldType(j, kFieldNotUsed);
  for (int j = 0; j < count; ++j) {
    DrawnField f;
    f.type = everyType ? *rc::gen::inRange(static_cast<int>(kFieldNotUsed), static_cast<int>(kFieldExternal) + 1)
                       : *rc::gen::element(kFieldText, kFieldText, kFieldNote, kFieldFloat, kFieldInteger, kFieldDate,
                                           kFieldTime, kFieldCheckBox, kFieldPopup, kFieldImage);
    const bool sized = f.type == kFieldText || f.type == kFieldDbPopup || f.type == kFieldExternal;
    f.length = sized ? *rc::gen::inRange(1, 41) : f.type == kFieldFloat ? *rc::gen::inRange(0, 5) : 0;
    FieldDefinition d = x.db.GetInfo().fields[j];
    d.type = f.type;
    if (sized || f.type == kFieldFloat) d.length = f.length;
    std::snprintf(d.name, sizeof d.name, "F%d", j);
    x.db.Layout().SetFieldDefinition(j, d);
    x.fields.push_back(f);
    if (f.type == kFieldPopup && x.popupField < 0) {
      x.popupField = j;
      for (const char* t : {"Red", "Green", "Red"}) x.db.Popups().AddPopupItem(t, j);
      for (int n = 0; n < x.db.Popups().PopupItemCount(j); ++n) {
        RecordKey key;
        x.db.Popups().GetPopupItemKey(&key, j, n);
        x.keys.push_back(key);
      }
    }
  }
  const int records = *rc::gen::inRange(1, 4);
  for (int r = 0; r < records; ++r) {
    std::vector<uint8_t> body;
    for (int j = 0; j < kFieldCount; ++j) {
      const std::vector<uint8_t> v =
          j < count ? DrawStoredValue(x.fields[static_cast<size_t>(j)], x.keys) : std::vector<uint8_t>();
      body.push_back(static_cast<uint8_t>(v.size()));
      body.push_back(static_cast<uint8_t>(v.size() >> 8));
      body.insert(body.end(), v.begin(), v.end());
    }
    RC_ASSERT(AppendRecordValuesAsStored(x.db, body.data(), static_cast<uint32_t>(body.size())) >= 0);
  }
}

// Field j's stored bytes in record i.
inline std::vector<uint8_t> StoredBytes(const CorvalinPDB& db, uint32_t i, int j) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  int length = 0;
  const int offset = image ? FieldOffsetAndLength(j, image, size, &length) : -1;
  if (offset < 0) return {};
  return std::vector<uint8_t>(image + offset, image + offset + length);
}

inline std::vector<std::vector<uint8_t>> StoredRecord(const CorvalinPDB& db, uint32_t i, size_t count) {
  std::vector<std::vector<uint8_t>> values;
  for (size_t j = 0; j < count; ++j) values.push_back(StoredBytes(db, i, static_cast<int>(j)));
  return values;
}

inline std::string StoredText(const std::vector<uint8_t>& bytes) {
  const std::string t(bytes.begin(), bytes.end());
  return t.substr(0, t.find('\0'));
}

// LF for each line break, as a stored text keeps an edited value.
inline std::string WithLf(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\r' || c == '\n') {
      const char next = k + 1 < text.size() ? text[k + 1] : 0;
      if ((next == '\r' || next == '\n') && next != c) ++k;
      out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace corvalin::drawn_records
