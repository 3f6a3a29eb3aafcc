// Filters against a reference: random filter tables (enabled rows, AND/OR joins, NOT, bounds of every
// field type, date presets) over random databases (every field type, values missing,
// empty, cut short or malformed, records with and without headers), each record tested by the engine
// and by a plain evaluator written here from the filter rules: every enabled row tested, the rows
// joined strictly left to right. The engine's row results, the filter value, the filter table, the
// steps through it and deletion by filter must all agree with it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "deleted_log.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "filters.h"
#include "formulas.h"

using namespace corvalin;

namespace {

// ---- The reference ----

struct Value {
  const uint8_t* bytes;
  int length;
};

// Field j of a packed image: the field list starts after the header (header byte 0: at byte 1; 1: at
// byte 21; n: at byte n + 1); each value is a 16-bit length, low byte first, and its bytes; a length of
// 0xFFFF ends the list, and a value that runs past the image is not there.
std::optional<Value> ReferenceField(const std::vector<uint8_t>& image, int field) {
  if (image.empty() || field < 0 || field > 99) return std::nullopt;
  size_t at = image[0] == 0 ? 1 : image[0] == 1 ? 21 : image[0] + 1u;
  for (int k = 0; k <= field; ++k) {
    if (at + 2 > image.size()) return std::nullopt;
    const size_t length = image[at] | (image[at + 1] << 8);
    if (length == 0xFFFF || at + 2 + length > image.size()) return std::nullopt;
    if (k == field) return Value{image.data() + at + 2, static_cast<int>(length)};
    at += 2 + length;
  }
  return std::nullopt;
}

// A value as the text it holds: up to its first NUL.
std::string TextOf(const uint8_t* bytes, int length) {
  std::string s;
  for (int k = 0; k < length && bytes[k]; ++k) s += static_cast<char>(bytes[k]);
  return s;
}
std::string BoundText(const char (&member)[40]) { return TextOf(reinterpret_cast<const uint8_t*>(member), 40); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return s;
}

bool ReferenceText(const uint8_t* bytes, int length, const FilterRow& row) {
  const std::string search = BoundText(row.text1);
  const std::string value = TextOf(bytes, length);
  if (search.empty()) return value.empty();
  return Lower(value).find(Lower(search)) != std::string::npos;
}

bool ReferenceNumber(const uint8_t* bytes, int length, const FilterRow& row) {
  const std::string value = TextOf(bytes, length);
  return CompareNumericText(BoundText(row.text1).c_str(), value.c_str()) <= 0 &&
         CompareNumericText(value.c_str(), BoundText(row.text2).c_str()) <= 0;
}

uint32_t Le(const void* p, int n) {
  const auto* b = static_cast<const uint8_t*>(p);
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | b[k];
  return v;
}

bool ReferenceRow(const CorvalinPDB& db, const FilterRow& row, const std::vector<uint8_t>& image) {
  const std::optional<Value> found = ReferenceField(image, row.field);
  if (!found) return false;
  const uint8_t* v = found->bytes;
  const int n = found->length;
  const FieldDefinition& def = db.GetInfo().fields[row.field];
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      return ReferenceText(v, n, row);
    case kFieldInteger:
      return n >= 4 && row.low <= static_cast<int32_t>(Le(v, 4)) && static_cast<int32_t>(Le(v, 4)) <= row.high;
    case kFieldUnique:
      return n >= 4 && static_cast<uint32_t>(row.low) <= Le(v, 4) && Le(v, 4) <= static_cast<uint32_t>(row.high);
    case kFieldFloat:
      return ReferenceNumber(v, n, row);
    case kFieldPopup:
      return n >= 14 && std::memcmp(v, row.text1, 14) == 0;
    case kFieldCheckBox:
      return n >= 1 && v[0] == row.low;
    case kFieldDate: {
      int32_t first = 0, last = 0;
      if (row.low < 1 || row.low > 22 || !RelativeDateRange(row.low, row.high, &first, &last)) {
        first = static_cast<int32_t>(Le(row.text1, 4));
        last = static_cast<int32_t>(Le(row.text2, 4));
      }
      return n >= 4 && static_cast<uint32_t>(first) <= Le(v, 4) && Le(v, 4) <= static_cast<uint32_t>(last);
    }
    case kFieldTime: {
      auto order = [](const void* p) {
        const auto* b = static_cast<const uint8_t*>(p);
        return b[0] + 256u * b[1] + 65536u * b[2];
      };
      return n >= 3 && order(row.text1) <= order(v) && order(v) <= order(row.text2);
    }
    case kFieldLinked:
      return n > 24 && ReferenceText(v + 24, n - 24, row);
    case kFieldCalculated: {
      const int32_t leading = ReadLeadingInteger(reinterpret_cast<const char*>(v), static_cast<size_t>(n));
      switch (def.resultType()) {
        case 0:
        case 4:
        case 5:
        case 6:
          return ReferenceNumber(v, n, row);
        case 1:
          return row.low <= leading && leading <= row.high;
        case 2: {
          const auto seconds = static_cast<uint32_t>(leading);
          return static_cast<uint32_t>(TimeFieldSeconds(reinterpret_cast<const uint8_t*>(row.text1))) <= seconds &&
                 seconds <= static_cast<uint32_t>(TimeFieldSeconds(reinterpret_cast<const uint8_t*>(row.text2)));
        }
        case 3: {
          const auto day = static_cast<uint32_t>(leading);
          return Le(row.text1, 4) <= day && day <= Le(row.text2, 4);
        }
        default:
          return false;
      }
    }
    case kFieldNotUsed:
    case kFieldImage:
    case kFieldLink:
    case kFieldHeading:
    case kFieldRelationship:
    case kFieldExternal:
      return true;
    default:
      return false;
  }
}

// The enabled rows joined strictly left to right, each with the OR or AND of its row (NOT inverting the
// row); -1 when no row is enabled. The random tables carry no parentheses: the grouping rules are
// checked case by case against results worked out by hand in filters_test.cpp.
int ReferenceFilter(const CorvalinPDB& db, const std::vector<uint8_t>& image) {
  int result = -1;
  for (const FilterRow& row : db.GetInfo().filterRows) {
    if (!row.enabled) continue;
    const bool value = ReferenceRow(db, row, image) != ((row.flags & 1) != 0);
    if (result == -1)
      result = value ? 1 : 0;
    else if (row.flags & 2)
      result = (result == 1 || value) ? 1 : 0;
    else
      result = (result == 1 && value) ? 1 : 0;
  }
  return result;
}

// ---- Random databases and tables ----

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

  std::string Text() {
    static const char* const kPieces[] = {"a", "B", "er", "ER", "\xE9", "\xC9", " ", "x", "Er", "e", "r"};
    if (Chance(3)) return std::string(static_cast<size_t>(38 + Below(4)), Chance(50) ? 'e' : 'E');  // near 40
    std::string s;
    const int n = Below(6);
    for (int k = 0; k < n; ++k) s += Pick(kPieces);
    return s;
  }
  std::string Number() {
    static const char* const kNumbers[] = {
        "0",     "-0",   "1",    "12",   "-3.25", "4,5",     ".5",    "5.",       " 7",    "+3",
        "1e3",   "2E-1", "abc",  "",     "10",    "2.5000",  "-1e400", "1e400",   "0.1",   "400",
        "99.99", "-7,5", "3x",   "1.",   "-.",    "1234567890123456789", "0.000000000000000001", "\t8", "12.345678901234",
        "12.345678901234567", "0.30000000000000004", "9007199254740993", "1234567890123456", "-98.7654321098765",
        "100",   "7",    "-12",  "15.5", "250",   "399.9999"};
    return Pick(kNumbers);
  }
  uint32_t Integer() {
    static const uint32_t kIntegers[] = {0, 1, 2, 5, 100, 400, 800, 65000, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFF};
    return Chance(50) ? Pick(kIntegers) : static_cast<uint32_t>(Below(1000) - 100);
  }
  Bytes TimeBytes() {
    const uint8_t hour = Chance(15) ? 255 : static_cast<uint8_t>(Below(24));
    return Bytes{static_cast<uint8_t>(Below(60)), static_cast<uint8_t>(Below(60)), hour, 0};
  }
  // A stored text: mostly with its terminator, sometimes without, sometimes with bytes after it.
  Bytes TextBytes(const std::string& s) {
    Bytes b = TextValue(s, !Chance(10));
    if (Chance(10)) {
      const Bytes after = TextValue(Chance(50) ? "er" : Number());
      b.insert(b.end(), after.begin(), after.end());
    }
    return b;
  }

  // A value of field type `type` (Calculated by its result type), sometimes malformed.
  Bytes ValueOf(int type, int resultType, const Bytes (&keys)[3]) {
    if (Chance(5)) return {};  // stored empty
    switch (type) {
      case kFieldText:
      case kFieldNote:
      case kFieldDbPopup:
      case kFieldConditional:
        return TextBytes(Text());
      case kFieldInteger:
      case kFieldUnique:
      case kFieldLink:
        return Chance(8) ? Bytes{1, 2} : Le32(Integer());
      case kFieldDate:
        return Chance(8) ? Bytes{1} : Le32(Chance(20) ? 0 : static_cast<uint32_t>(kToday - 40 + Below(80)));
      case kFieldFloat:
        return TextBytes(Number());
      case kFieldPopup:
        return Chance(8) ? Bytes(10, 1) : keys[Below(3)];
      case kFieldCheckBox:
        return Bytes{static_cast<uint8_t>(Below(3))};
      case kFieldTime:
        return Chance(8) ? Bytes{1, 2} : TimeBytes();
      case kFieldLinked: {
        Bytes v(Chance(10) ? Below(25) : 24, 0);
        if (v.size() >= 4) EncodeLE32(v.data(), Integer());
        if (v.size() == 24 && Chance(80)) {
          Bytes t = TextBytes(Text());
          v.insert(v.end(), t.begin(), t.end());
        }
        return v;
      }
      case kFieldCalculated:
        switch (resultType) {
          case kResultTime:
            return TextBytes(std::to_string(Below(90000)));
          case kResultDate:
            return TextBytes(std::to_string(kToday - 40 + Below(80)));
          case kResultInteger:
            return TextBytes(Chance(50) ? std::to_string(Below(2000) - 1000) : Number());
          default:
            return TextBytes(Number());
        }
      default:
        return Bytes(static_cast<size_t>(Below(4)), 0x5A);
    }
  }

  // Bounds of a row on a field of the given type.
  void Bounds(FilterRow& row, int type, int resultType, const Bytes (&keys)[3]) {
    auto setText = [](char (&member)[40], const std::string& text) {
      std::memset(member, 0, sizeof member);
      std::memcpy(member, text.data(), std::min<size_t>(text.size(), 40));
    };
    auto setBytes = [](char (&member)[40], const Bytes& bytes) {
      std::memset(member, 0, sizeof member);
      std::memcpy(member, bytes.data(), std::min<size_t>(bytes.size(), 40));
    };
    auto numbers = [&] {
      setText(row.text1, Number());
      setText(row.text2, Number());
    };
    row.low = static_cast<int32_t>(Integer());
    row.high = static_cast<int32_t>(Chance(30) ? Integer() : row.low + static_cast<uint32_t>(Below(500)));
    switch (type) {
      case kFieldText:
      case kFieldNote:
      case kFieldDbPopup:
      case kFieldConditional:
      case kFieldLinked:
        setText(row.text1, Chance(15) ? "" : Text());
        if (Chance(5)) std::memset(row.text1, 'e', 40);  // a full search text without terminator
        break;
      case kFieldFloat:
        numbers();
        break;
      case kFieldPopup:
        setBytes(row.text1, keys[Below(3)]);
        break;
      case kFieldCheckBox:
        row.low = Below(3);
        break;
      case kFieldDate:
        row.low = Chance(30) ? 0 : Below(26);
        row.high = Below(12);
        setBytes(row.text1, Le32(static_cast<uint32_t>(kToday - 40 + Below(80))));
        setBytes(row.text2, Le32(static_cast<uint32_t>(kToday - 20 + Below(80))));
        break;
      case kFieldTime:
        setBytes(row.text1, TimeBytes());
        setBytes(row.text2, TimeBytes());
        break;
      case kFieldCalculated:
        if (resultType == kResultTime) {
          setBytes(row.text1, TimeBytes());
          setBytes(row.text2, TimeBytes());
        } else if (resultType == kResultDate) {
          setBytes(row.text1, Le32(static_cast<uint32_t>(kToday - 40 + Below(80))));
          setBytes(row.text2, Le32(static_cast<uint32_t>(kToday - 20 + Below(80))));
        } else if (resultType != kResultInteger) {
          numbers();
        }
        break;
      default:
        break;
    }
  }

  static constexpr int32_t kToday = 36964;  // 15 March 2005, in day numbers from 1904

 private:
  std::mt19937 rng_;
};

// Fields 0-15 of random types, 16-23 Calculated fields of every result type.
constexpr int kFields = 24;
constexpr int kRandomFields = 16;
constexpr uint32_t kRecords = 250;

class FilterReferenceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    clock.Set(1110880800);  // 15 March 2005, 10:00
  }

  // A layout of kFields fields of random types (every type, an unknown code, Calculated results of
  // every kind) and kRecords random records; returns their images.
  std::vector<std::vector<uint8_t>> Fill(CorvalinPDB& db, Generator& g) {
    static const int kTypes[] = {kFieldNotUsed, kFieldText,     kFieldInteger,      kFieldFloat,       kFieldPopup,
                                 kFieldCheckBox, kFieldUnique,  kFieldImage,        kFieldDate,        kFieldTime,
                                 kFieldLink,     kFieldLinked,  kFieldNote,         kFieldHeading,     kFieldDbPopup,
                                 kFieldCalculated, kFieldRelationship, kFieldConditional, kFieldExternal, 19};
    static const int kResults[] = {0, 1, 2, 3, 4, 5, 6, 9};
    for (int j = 0; j < kFields; ++j) {
      FieldChange f_change(db, j, j < kRandomFields ? g.Pick(kTypes) : kFieldCalculated);
      FieldDefinition& f = f_change;
      if (j >= kRandomFields) f.setResultType(kResults[j - kRandomFields]);
      else if (f.type == kFieldCalculated) f.setResultType(g.Pick(kResults));
    }
    for (int k = 0; k < 3; ++k) {
      keys_[k] = Bytes(14, 0);
      for (auto& b : keys_[k]) b = static_cast<uint8_t>(g.Below(4));
    }
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t drawn = 0; images.size() < kRecords; ++drawn) {
      if (drawn == 100 * kRecords) {
        ADD_FAILURE() << "no " << kRecords << " records of the layout a database can hold";
        break;
      }
      std::vector<uint8_t> image;
      const int header = g.Below(10);
      if (header < 6) {
        image = ImageBuilder(true).Open();
      } else if (header < 9) {
        image = ImageBuilder(false).Open();
      } else {  // the older 20-byte header
        image.assign(21, 0);
        image[0] = 1;
      }
      const int present = g.Chance(80) ? kFields : g.Below(kFields);
      for (int j = 0; j < present; ++j) {
        const FieldDefinition& f = db.GetInfo().fields[j];
        const Bytes v = g.ValueOf(f.type, f.resultType(), keys_);
        uint8_t length[2];
        EncodeLE16(length, static_cast<uint16_t>(v.size()));
        image.insert(image.end(), length, length + 2);
        image.insert(image.end(), v.begin(), v.end());
      }
      if (g.Chance(90)) {
        image.push_back(0xFF);
        image.push_back(0xFF);
        if (g.Chance(10)) {  // bytes after the end mark belong to no field
          const Bytes after = ImageBuilder(false).Text("er").Text("12").U32(1).Open();
          image.insert(image.end(), after.begin() + 1, after.end());
        }
      } else if (g.Chance(50) && image.size() > 30) {
        image.resize(image.size() - 1 - static_cast<size_t>(g.Below(3)));  // the last value cut short
      }
      // A record no file holds (the older header, a value cut short) is refused as Open refuses it:
      // only the records a database can hold take part, as it holds them (bytes after the end mark
      // left out).
      const int added = AddImage(db, image);
      if (added < 0) continue;
      uint32_t size = 0;
      const uint8_t* held = db.GetRecordImage(static_cast<uint32_t>(added), &size);
      images.emplace_back(held, held + size);
    }
    return images;
  }

  void RandomRows(CorvalinPDB& db, Generator& g) {
    for (int r = 0; r < kFilterRowCount; ++r) {
      FilterRow row = db.GetInfo().filterRows[r];
      row = FilterRow{};
      row.enabled = g.Chance(65) ? 1 + g.Below(3) : 0;
      row.field = g.Chance(4) ? (g.Chance(50) ? -1 : 100) : g.Below(kFields);
      row.flags = static_cast<uint8_t>(g.Below(4));
      if (row.field >= 0 && row.field < kFields) {
        const FieldDefinition& f = db.GetInfo().fields[row.field];
        g.Bounds(row, f.type, f.resultType(), keys_);
      }
      db.Layout().SetFilterRow(r, row);
    }
  }

  Bytes keys_[3];
};

TEST_F(FilterReferenceTest, RandomTablesAgreeWithTheReference) {
  int passedSome = 0, failedSome = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Generator g(seed);
    CorvalinPDB db;
    const auto images = Fill(db, g);
    auto table = std::make_unique<FilterTable>();
    db.BindFilterTable(table.get());
    for (int trial = 0; trial < 60; ++trial) {
      RandomRows(db, g);
      std::vector<uint32_t> expected;
      for (uint32_t i = 0; i < images.size(); ++i) {
        const std::vector<uint8_t>& image = images[i];
        const int want = ReferenceFilter(db, image);
        const uint32_t size = static_cast<uint32_t>(image.size());
        ASSERT_EQ(want, EvaluateFilters(db, image.data(), size))
            << "seed " << seed << " trial " << trial << " record " << i;
        int last = 0;
        ASSERT_EQ(want, EvaluateFilterGroup(db, 0, &last, image.data(), size, 1, 0));
        for (int r = 0; r < kFilterRowCount; ++r) {
          const FilterRow& row = db.GetInfo().filterRows[r];
          const bool inLayout = row.field >= 0 && row.field < kFieldCount;
          ASSERT_EQ(inLayout && ReferenceRow(db, row, image) ? 1 : 0, EvaluateFilterRow(db, r, image.data(), size))
              << "seed " << seed << " trial " << trial << " record " << i << " row " << r;
        }
        ASSERT_EQ(want != 0 ? 1 : 0, IsRecordInFilter(db, i, nullptr) != 0 ? 1 : 0);
        if (want != 0) expected.push_back(i);
      }
      if (!expected.empty() && expected.size() < kRecords) ++passedSome;
      if (expected.empty()) ++failedSome;

      ASSERT_EQ(1, db.CreateFilterTable());
      ASSERT_EQ(expected, std::vector<uint32_t>(table->entries, table->entries + table->Count()));
      int32_t p = -1;
      std::vector<uint32_t> stepped;
      while (StepInFilter(db, &p, 1, 0, nullptr) >= 0) stepped.push_back(static_cast<uint32_t>(p));
      ASSERT_EQ(expected, stepped);
      p = static_cast<int32_t>(kRecords);
      if (expected.size() >= 2) {
        ASSERT_EQ(static_cast<int32_t>(expected[expected.size() - 2]), StepInFilter(db, &p, 2, 1, nullptr));
      }
    }
  }
  // The tables are not degenerate: some let a part of the records through, some none.
  EXPECT_GT(passedSome, 100);
  EXPECT_GT(failedSome, 10);
}

// Deleting by filter keeps exactly the records the reference says stay, in order, and logs the deleted
// ones that carry a header, newest first.
TEST_F(FilterReferenceTest, DeletionByFilterAgreesWithTheReference) {
  for (uint32_t seed = 100; seed < 112; ++seed) {
    for (int mode = 0; mode <= 2; ++mode) {
      Generator g(seed);
      CorvalinPDB db;
      const auto images = Fill(db, g);
      RandomRows(db, g);
      std::vector<std::vector<uint8_t>> kept;
      int logged = 0;
      for (const auto& image : images) {
        const bool passes = ReferenceFilter(db, image) != 0;
        const bool doomed = mode == 2 || (mode == 0 ? passes : !passes);
        if (!doomed)
          kept.push_back(image);
        else if (image[0] == 22)
          ++logged;
      }
      db.SetModified(0);
      db.DeleteRecordsByFilter(mode, 0);
      ASSERT_EQ(kept.size(), db.GetRecordCount()) << "seed " << seed << " mode " << mode;
      for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
        uint32_t size = 0;
        const uint8_t* image = db.GetRecordImage(i, &size);
        ASSERT_EQ(kept[i], std::vector<uint8_t>(image, image + size));
      }
      EXPECT_EQ(static_cast<uint32_t>(logged), db.DeletedLog().Count());
      EXPECT_EQ(kept.size() != images.size() ? 1 : 0, db.IsModified());
    }
  }
}

}  // namespace
