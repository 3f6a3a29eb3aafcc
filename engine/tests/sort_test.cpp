// Sorting: the per-type comparison of one key in both directions, sorting the table by three keys with
// the quicksort's own order of equal keys, moving one edited record to its place, and the sort-key tests.
#include "sort.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc_test_support.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "database_messages.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"

using namespace corvalin;

namespace {

class SortTest : public EngineTest {
 protected:
  CorvalinPDB db;
};

// ---- Comparing one key ----

struct CompareCase {
  const char* what;
  int type;
  int resultType;
  Bytes a, b;
  int ascending;  // the order of a before b with direction 1
};

TEST_F(SortTest, CompareRecordsByTypeInBothDirections) {
  int beta = db.Popups().AddPopupItem("beta", 1);
  int alpha = db.Popups().AddPopupItem("Alpha", 1);
  auto popupKey = [&](int n) {
    RecordKey key;
    if (n < 0)
      SetEmptyRecordKey(&key);
    else
      db.Popups().GetPopupItemKey(&key, 1, n);
    Bytes b(14);
    EncodeRecordKey(key, b.data());
    return b;
  };
  const CompareCase cases[] = {
      {"text without regard to case", kFieldText, 0, TextValue("apple"), TextValue("Banana"), -1},
      {"text equal but for case", kFieldText, 0, TextValue("abc"), TextValue("ABC"), 0},
      {"shorter text first", kFieldText, 0, TextValue("ab"), TextValue("abc"), -1},
      {"empty value reads as empty text", kFieldText, 0, Bytes{}, TextValue("a"), -1},
      {"letters fold to lower case", kFieldText, 0, TextValue("_x"), TextValue("Ax"), -1},
      {"bytes above 127 by value", kFieldText, 0, TextValue("\xE9"), TextValue("z"), 1},
      {"note", kFieldNote, 0, TextValue("B"), TextValue("a"), 1},
      {"db popup", kFieldDbPopup, 0, TextValue("same"), TextValue("SAME"), 0},
      // Texts around eight and sixteen bytes, the part a sort keeps beside each record.
      {"eight bytes equal but for case", kFieldText, 0, TextValue("abcdefgh"), TextValue("ABCDEFGH"), 0},
      {"seven bytes before eight", kFieldText, 0, TextValue("abcdefg"), TextValue("ABCDEFGH"), -1},
      {"eight bytes before nine", kFieldText, 0, TextValue("ABCDEFGH"), TextValue("abcdefgh_"), -1},
      {"ninth byte folded", kFieldText, 0, TextValue("abcdefghZ"), TextValue("ABCDEFGHa"), 1},
      {"ninth byte below the letters", kFieldText, 0, TextValue("abcdefgh_"), TextValue("abcdefghA"), -1},
      {"long texts equal but for case", kFieldText, 0, TextValue("Abcdefgh Ijklmnop"),
       TextValue("aBCDEFGH iJKLMNOP"), 0},
      {"long texts differing late", kFieldText, 0, TextValue("abcdefghijklmnopq"),
       TextValue("abcdefghijklmnopR"), -1},
      {"sixteen bytes equal but for case", kFieldText, 0, TextValue("abcdefghijklmnop"),
       TextValue("ABCDEFGHIJKLMNOP"), 0},
      {"fifteen bytes before sixteen", kFieldText, 0, TextValue("abcdefghijklmno"), TextValue("ABCDEFGHIJKLMNOP"), -1},
      {"sixteen bytes before seventeen", kFieldText, 0, TextValue("ABCDEFGHIJKLMNOP"), TextValue("abcdefghijklmnop_"),
       -1},
      {"seventeenth byte folded", kFieldText, 0, TextValue("abcdefghijklmnopZ"), TextValue("ABCDEFGHIJKLMNOPa"), 1},
      {"twelfth byte decides", kFieldText, 0, TextValue("abcdefghijkZmnop"), TextValue("abcdefghijkamnop"), 1},
      {"byte above 127 in the sixteenth place", kFieldText, 0, TextValue("abcdefghijklmno\xE9"),
       TextValue("abcdefghijklmnoz"), 1},
      {"byte above 127 in the eighth place", kFieldText, 0, TextValue("abcdefg\xE9"), TextValue("abcdefgz"), 1},
      {"byte above 127 in the first place", kFieldText, 0, TextValue("\xE9" "bcdefghij"), TextValue("zzzzzzzzzz"), 1},
      {"note longer than eight bytes", kFieldNote, 0, TextValue("Meeting notes B"), TextValue("meeting notes a"), 1},
      {"linked long texts", kFieldLinked, 0, LinkedValue(1, "Customer Two"), LinkedValue(2, "customer one"), 1},
      {"linked long text before short one", kFieldLinked, 0, LinkedValue(1, "abcdefghij"), LinkedValue(2, "b"), -1},
      {"conditional", kFieldConditional, 0, TextValue("No"), TextValue("Yes"), -1},
      {"integer extremes", kFieldInteger, 0, Le32(-2000000000), Le32(2000000000), -1},
      {"negative integer", kFieldInteger, 0, Le32(-1), Le32(0), -1},
      {"unique signed", kFieldUnique, 0, Le32(5), Le32(-5), 1},
      {"date", kFieldDate, 0, Le32(35064), Le32(59), 1},
      {"float as numbers", kFieldFloat, 0, TextValue("10"), TextValue("9.5"), 1},
      {"float with a decimal comma", kFieldFloat, 0, TextValue("2,5"), TextValue("2.4"), 1},
      {"float equal values", kFieldFloat, 0, TextValue("1.50"), TextValue("1.5"), 0},
      {"pop-up by item text", kFieldPopup, 0, popupKey(beta), popupKey(alpha), 1},
      {"pop-up without item reads No Value", kFieldPopup, 0, popupKey(-1), popupKey(alpha), 1},
      {"check-box", kFieldCheckBox, 0, Bytes{0}, Bytes{1}, -1},
      {"time seconds count", kFieldTime, 0, TimeValue(8, 0, 1), TimeValue(8, 0, 0), 1},
      {"time hours over minutes", kFieldTime, 0, TimeValue(7, 59, 59), TimeValue(8, 0, 0), -1},
      {"no time sorts last", kFieldTime, 0, TimeValue(255, 0, 0), TimeValue(23, 59, 59), 1},
      {"linked short before long", kFieldLinked, 0, LinkedValue(9, nullptr), LinkedValue(1, "a"), -1},
      {"linked two short equal", kFieldLinked, 0, LinkedValue(9, nullptr), LinkedValue(1, nullptr), 0},
      {"linked short value of 4 bytes", kFieldLinked, 0, Le32(3), LinkedValue(1, ""), -1},
      {"linked texts without case", kFieldLinked, 0, LinkedValue(1, "b"), LinkedValue(2, "A"), 1},
      {"calculated integer result", kFieldCalculated, kResultInteger, TextValue("10"), TextValue("9"), 1},
      {"calculated time result", kFieldCalculated, kResultTime, TextValue("100"), TextValue("99"), 1},
      {"calculated date result", kFieldCalculated, kResultDate, TextValue("-3"), TextValue("2"), -1},
      {"calculated number result", kFieldCalculated, kResultNumber4, TextValue("10.0000"),
       TextValue("9.5000"), 1},
      {"calculated number with comma", kFieldCalculated, kResultNumber2, TextValue("2,50"), TextValue("2.40"),
       1},
      {"calculated unknown result type", kFieldCalculated, 7, TextValue("1"), TextValue("2"), 0},
      {"image", kFieldImage, 0, Bytes{0}, Bytes(2001, 1), 0},
      {"link", kFieldLink, 0, Le32(1), Le32(2), 0},
      {"heading", kFieldHeading, 0, Bytes{}, Bytes{}, 0},
      {"relationship", kFieldRelationship, 0, Bytes{}, Bytes{}, 0},
      {"not used", kFieldNotUsed, 0, Bytes{}, Bytes{}, 0},
  };
  for (const CompareCase& c : cases) {
    db.Layout().SetFieldType(1, c.type);
    EditLayout(db, [&](auto& layout) { layout.fields[1].setResultType(c.resultType); });
    Bytes a = PackedImage({TextValue("x"), c.a});
    Bytes b = PackedImage({TextValue("y"), c.b});
    auto cmp = [&](const Bytes& p, const Bytes& q, int direction) {
      return CompareRecords(db, p.data(), static_cast<uint32_t>(p.size()), q.data(),
                            static_cast<uint32_t>(q.size()), 1, direction);
    };
    EXPECT_EQ(cmp(a, b, 1), c.ascending) << c.what;
    EXPECT_EQ(cmp(b, a, 1), -c.ascending) << c.what << " (swapped)";
    EXPECT_EQ(cmp(a, b, 0), -c.ascending) << c.what << " (descending)";
  }
}

TEST_F(SortTest, MissingValuesComeFirstInBothDirections) {
  db.Layout().SetFieldType(1, kFieldInteger);
  Bytes lacking = PackedImage({TextValue("x")});  // ends before field 1
  Bytes lacking2 = PackedImage({TextValue("y")});
  Bytes present = PackedImage({TextValue("x"), Le32(-5)});
  Bytes cut = PackedImage({TextValue("x"), Le32(7)}, false);
  cut.pop_back();  // a length that runs past the image: no value
  cut.pop_back();
  auto cmp = [&](const Bytes& p, const Bytes& q, int direction) {
    return CompareRecords(db, p.data(), static_cast<uint32_t>(p.size()), q.data(),
                          static_cast<uint32_t>(q.size()), 1, direction);
  };
  for (int direction : {0, 1}) {
    EXPECT_EQ(cmp(lacking, present, direction), -1);
    EXPECT_EQ(cmp(present, lacking, direction), 1);
    EXPECT_EQ(cmp(cut, present, direction), -1);
    EXPECT_EQ(cmp(lacking, lacking2, direction), 0);  // two missing values are equal
  }
}

TEST_F(SortTest, PopupKeysCompareAsBytesWhenAsked) {
  db.Layout().SetFieldType(1, kFieldPopup);
  int beta = db.Popups().AddPopupItem("beta", 1);
  int alpha = db.Popups().AddPopupItem("alpha", 1);
  RecordKey kb, ka;
  db.Popups().GetPopupItemKey(&kb, 1, beta);
  db.Popups().GetPopupItemKey(&ka, 1, alpha);
  Bytes b(14), a(14);
  EncodeRecordKey(kb, b.data());
  EncodeRecordKey(ka, a.data());
  Bytes ib = PackedImage({Bytes{}, b}), ia = PackedImage({Bytes{}, a});
  int byText = CompareRecords(db, ib.data(), (uint32_t)ib.size(), ia.data(), (uint32_t)ia.size(), 1, 1, 1);
  int byKey = CompareRecords(db, ib.data(), (uint32_t)ib.size(), ia.data(), (uint32_t)ia.size(), 1, 1, 0);
  EXPECT_EQ(byText, 1);
  int bytes = std::memcmp(b.data(), a.data(), 14);
  EXPECT_EQ(byKey, bytes < 0 ? -1 : (bytes > 0 ? 1 : 0));
}

// ---- Sorting the table ----

// Records of field 0 Text (name), field 1 Integer (value), field 2 Time, field 3 Integer (id).
class SortTableTest : public SortTest {
 protected:
  void SetUp() override {
    SortTest::SetUp();
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldInteger);
    db.Layout().SetFieldType(2, kFieldTime);
    db.Layout().SetFieldType(3, kFieldInteger);
  }
  void Add(const char* name, int32_t value, Bytes time, int32_t id) {
    ASSERT_GE(AddImage(db, PackedImage({TextValue(name), Le32(value), time, Le32(id)})), 0);
  }
  void AddWithoutValue(int32_t id) {
    // Field 1 stored with length 0 would be a value; a record that ends after field 0 has none. The id
    // cannot follow, so such records carry their id in the name.
    ASSERT_GE(AddImage(db, PackedImage({TextValue("missing" + std::to_string(id))})), 0);
  }
  // Through SetSortKeys, which takes keys as a file may hold them (a field outside 0-99 included).
  void SetKeys(int f1, int d1, int f2 = 255, int d2 = 1, int f3 = 255, int d3 = 1) {
    const SortKey keys[kSortKeyCount] = {{static_cast<uint8_t>(f1), static_cast<uint8_t>(d1)},
                                         {static_cast<uint8_t>(f2), static_cast<uint8_t>(d2)},
                                         {static_cast<uint8_t>(f3), static_cast<uint8_t>(d3)}};
    db.Layout().SetSortKeys(keys);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) names.push_back(FieldText(db, i, 0));
    return names;
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i)
      ids.push_back(FieldIntegerValue(db, db.GetRecordImage(i), 3));
    return ids;
  }
};

TEST_F(SortTableTest, TwoRecordsAreSorted) {
  Add("b", 2, TimeValue(1, 0, 0), 1);
  Add("a", 1, TimeValue(1, 0, 0), 2);
  SetKeys(0, 1);
  EXPECT_EQ(db.Sort(0), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SortTableTest, NothingToSort) {
  Add("b", 2, TimeValue(1, 0, 0), 1);
  SetKeys(0, 1);
  EXPECT_EQ(db.Sort(0), 0);  // one record
  Add("a", 1, TimeValue(1, 0, 0), 2);
  SetKeys(255, 1, 0, 1);  // key 2 alone does nothing
  EXPECT_EQ(db.Sort(0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
  SetKeys(120, 1);  // a key field outside 0-99 is no key
  EXPECT_EQ(db.Sort(0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(SortTableTest, ThreeKeysBreakTiesInTurn) {
  Add("Smith", 3, TimeValue(9, 0, 0), 1);
  Add("jones", 5, TimeValue(9, 0, 0), 2);
  Add("smith", 3, TimeValue(8, 0, 0), 3);
  Add("Jones", 5, TimeValue(7, 0, 0), 4);
  Add("SMITH", 9, TimeValue(8, 0, 0), 5);
  Add("adams", -2000000000, TimeValue(255, 0, 0), 6);
  SetKeys(0, 1, 1, 0, 2, 1);  // name ascending, value descending, time ascending
  db.Sort(0);
  EXPECT_EQ(Ids(), (std::vector<int>{6, 4, 2, 5, 3, 1}));
}

TEST_F(SortTableTest, IntegerAndTimeKeysInBothDirections) {
  Add("p", 2000000000, TimeValue(255, 0, 0), 1);
  Add("q", -2000000000, TimeValue(0, 0, 1), 2);
  Add("r", 0, TimeValue(23, 59, 59), 3);
  SetKeys(1, 1);
  db.Sort(0);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 1}));
  SetKeys(1, 0);
  db.Sort(0);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 2}));
  SetKeys(2, 1);  // "no time" last ascending
  db.Sort(0);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 1}));
  SetKeys(2, 0);  // and first descending
  db.Sort(0);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 2}));
}

TEST_F(SortTableTest, RecordsWithoutTheKeyComeFirstEitherWay) {
  Add("b", 2, TimeValue(1, 0, 0), 1);
  AddWithoutValue(7);
  Add("a", 1, TimeValue(1, 0, 0), 2);
  AddWithoutValue(8);
  for (int direction : {1, 0}) {
    SetKeys(1, direction);
    db.Sort(0);
    std::vector<std::string> names = Names();
    EXPECT_EQ(names[0].rfind("missing", 0), 0u) << direction;
    EXPECT_EQ(names[1].rfind("missing", 0), 0u) << direction;
    EXPECT_EQ(names[2], direction ? "a" : "b");
  }
}

TEST_F(SortTableTest, ManyRecordsWithoutTheKeyStayInTheTable) {
  for (int i = 0; i < 300; ++i) AddWithoutValue(i);
  Add("last", 1, TimeValue(1, 0, 0), 1);
  SetKeys(1, 1);
  db.Sort(0);
  ASSERT_EQ(db.GetRecordCount(), 301u);
  std::vector<std::string> names = Names();
  EXPECT_EQ(names.back(), "last");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());  // every record exactly once
}

// The order of equal keys is the quicksort's own and is what the file keeps. Worked by hand for keys
// A2 B1 C2 D1 E2 F1 G2 H1 (letter = id, digit = key):
//   0..7: median of three orders D1 .. H1 .. A2 at 0, 3, 7; pivot H1 goes to 6; i stops at B1 (1), j at
//         F1 (5): swap; i stops at C2 (2), j runs back to F1 (1): crossed; the pivot goes to 2:
//         D1 F1 H1 | G2 E2 B1 C2 A2. The left part (0..1) is smaller: sorted first, unchanged.
//   3..7: median of three puts B1 at 3 and G2 at 5; pivot G2 goes to 6; i stops at E2 (4), j at C2 (5):
//         swap; i stops at E2 (5), j at C2 (4): crossed; the pivot goes to 5: B1 C2 G2 E2 A2. Both
//         parts hold two records and are already in order.
TEST_F(SortTableTest, EqualKeysKeepTheQuicksortsOrder) {
  const std::pair<int, char> records[] = {{2, 'A'}, {1, 'B'}, {2, 'C'}, {1, 'D'},
                                          {2, 'E'}, {1, 'F'}, {2, 'G'}, {1, 'H'}};
  for (const auto& [key, id] : records) Add("n", key, TimeValue(1, 0, 0), id);
  SetKeys(1, 1);
  db.Sort(0);
  std::string order;
  for (int id : Ids()) order += static_cast<char>(id);
  EXPECT_EQ(order, "DFHBCGEA");
}

// Texts that share their first sixteen bytes (or differ only in case) tie and order as integer keys with
// the same comparisons do: the quicksort's order of equal keys is the same for every key type.
TEST_F(SortTableTest, LongTextKeysTieAsOtherKeysDo) {
  const std::pair<const char*, char> records[] = {
      {"Quarterly report 2", 'A'}, {"quarterly report 1", 'B'}, {"QUARTERLY REPORT 2", 'C'},
      {"Quarterly Report 1", 'D'}, {"quarterly report 2", 'E'}, {"QUARTERLY report 1", 'F'},
      {"Quarterly REPORT 2", 'G'}, {"quarterly REPORT 1", 'H'}};
  for (const auto& [name, id] : records) Add(name, 0, TimeValue(1, 0, 0), id);
  SetKeys(0, 1);
  db.Sort(0);
  std::string order;
  for (int id : Ids()) order += static_cast<char>(id);
  EXPECT_EQ(order, "DFHBCGEA");  // as EqualKeysKeepTheQuicksortsOrder
}

// Names in their known order (ids ascending), around eight and sixteen bytes, put in the table shuffled: sorting by name, with the id
// as the second key for names equal but for case, gives the ids back in order; descending, the groups of
// equal names come in the reverse order with their ids still ascending.
TEST_F(SortTableTest, TextKeysAroundEightAndSixteenBytesSortInTheirKnownOrder) {
  const std::vector<std::vector<const char*>> groups = {
      {""},
      {"\x01" "control"},
      {"Abcdefg", "aBCDEFG"},
      {"abcdefgh", "ABCDEFGH"},
      {"abcdefgh_"},
      {"Abcdefgha", "abcdefghA"},
      {"abcdefghij klmnop 1"},
      {"ABCDEFGHIJ KLMNOP 2", "abcdefghij klmnop 2"},
      {"abcdefghijklmno"},
      {"Abcdefghijklmnop", "aBCDEFGHIJKLMNOP"},
      {"abcdefghijklmnop_"},
      {"abcdefghijklmnopa", "ABCDEFGHIJKLMNOPA"},
      {"abcdefghijklmnopq"},
      {"abcdefghijklmnoz"},
      {"abcdefgi"},
      {"b"},
      {"zzzzzzzzzzzz"},
      {"{brace"},
      {"\xC9" "cole normale"},
      {"\xE9" "cole"},
      {"\xE9" "cole normale", "\xE9" "COLE NORMALE"},
  };
  std::vector<std::pair<const char*, int>> named;
  for (const auto& group : groups)
    for (const char* name : group) named.emplace_back(name, static_cast<int>(named.size()) + 1);
  const size_t n = named.size();
  std::vector<std::pair<const char*, int>> shuffled = named;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const auto& [name, id] : shuffled) Add(name, 0, TimeValue(1, 0, 0), id);
  ASSERT_EQ(db.GetRecordCount(), n);

  std::vector<int> ascending(n), descending;
  for (size_t k = 0; k < n; ++k) ascending[k] = static_cast<int>(k) + 1;
  for (size_t g = groups.size(), first = n; g-- > 0;) {
    first -= groups[g].size();
    for (size_t k = 0; k < groups[g].size(); ++k) descending.push_back(static_cast<int>(first + k) + 1);
  }
  SetKeys(0, 1, 3, 1);
  db.Sort(0);
  EXPECT_EQ(Ids(), ascending);
  SetKeys(0, 0, 3, 1);
  db.Sort(0);
  EXPECT_EQ(Ids(), descending);
}

// Many records with few distinct keys, in both directions: the table comes out ordered on the key
// and holds every record exactly once.
TEST_F(SortTableTest, ManyEqualKeysSortIntoAPermutation) {
  const int n = 500;
  std::vector<int> keyOf(n);
  uint32_t seed = 12345;
  for (int id = 0; id < n; ++id) {
    seed = seed * 1103515245u + 12345u;
    keyOf[id] = static_cast<int>((seed >> 16) % 7) - 3;
    Add("n", keyOf[id], TimeValue(1, 0, 0), id);
  }
  for (int direction : {1, 0}) {
    SCOPED_TRACE(direction);
    SetKeys(1, direction);
    db.Sort(0);
    std::vector<int> ids = Ids();
    ASSERT_EQ(ids.size(), static_cast<size_t>(n));
    for (size_t k = 1; k < ids.size(); ++k) {
      if (direction == 1) {
        ASSERT_LE(keyOf[ids[k - 1]], keyOf[ids[k]]) << k;
      } else {
        ASSERT_GE(keyOf[ids[k - 1]], keyOf[ids[k]]) << k;
      }
    }
    std::sort(ids.begin(), ids.end());
    for (int id = 0; id < n; ++id) ASSERT_EQ(ids[id], id);
  }
}

TEST_F(SortTableTest, SortRebuildsTheFilterTable) {
  Add("b", 2, TimeValue(1, 0, 0), 1);
  Add("a", 1, TimeValue(1, 0, 0), 2);
  Add("c", 3, TimeValue(1, 0, 0), 3);
  db.Layout().EnableFilterRow(0, 1);
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].field = 1;
    layout.filterRows[0].low = 2;
    layout.filterRows[0].high = 3;
  });
  SetKeys(0, 0);
  auto table = std::make_unique<FilterTable>();
  db.BindFilterTable(table.get());
  db.Sort(1);
  ASSERT_EQ(table->Count(), 2u);
  EXPECT_EQ(table->entries[0], 0u);  // c
  EXPECT_EQ(table->entries[1], 1u);  // b
  auto other = std::make_unique<FilterTable>();
  db.Sort(other.get());
  EXPECT_EQ(other->Count(), 2u);
  EXPECT_EQ(db.BoundFilterTable(), table.get());
}

TEST_F(SortTableTest, FindSortedPositionMovesOneRecord) {
  struct Case {
    const char* what;
    std::vector<int> values;  // record values in table order, sorted but for the one at p
    uint32_t p;
    uint32_t expected;
    std::vector<int> after;
  } cases[] = {
      {"already in place", {1, 3, 5, 7}, 1, 1, {1, 3, 5, 7}},
      {"moves down", {1, 9, 5, 7}, 1, 3, {1, 5, 7, 9}},
      {"moves up", {1, 3, 5, 0}, 3, 0, {0, 1, 3, 5}},
      {"last record after all others", {1, 3, 5, 9}, 3, 3, {1, 3, 5, 9}},
      {"first record to the end", {9, 1, 3, 5}, 0, 3, {1, 3, 5, 9}},
      {"equal keys stay before the next larger", {3, 1, 3, 5}, 0, 2, {1, 3, 3, 5}},
  };
  for (const Case& c : cases) {
    db.FreeRecords();
    for (size_t i = 0; i < c.values.size(); ++i) Add("n", c.values[i], TimeValue(1, 0, 0), c.values[i]);
    SetKeys(1, 1);
    EXPECT_EQ(RecordUpkeep::FindSortedPosition(db, c.p), c.expected) << c.what;
    EXPECT_EQ(Ids(), c.after) << c.what;
  }
  db.FreeRecords();
  Add("n", 9, TimeValue(1, 0, 0), 9);
  Add("n", 1, TimeValue(1, 0, 0), 1);
  SetKeys(255, 1, 1, 1);  // no key 1: the record stays
  EXPECT_EQ(RecordUpkeep::FindSortedPosition(db, 0), 0u);
  EXPECT_EQ(Ids(), (std::vector<int>{9, 1}));
}

TEST_F(SortTableTest, MoveRecordShiftsTheOthers) {
  for (int i = 0; i < 5; ++i) Add("n", i, TimeValue(1, 0, 0), i);
  db.State().records.Move(1, 4);  // before slot 4
  EXPECT_EQ(Ids(), (std::vector<int>{0, 2, 3, 1, 4}));
  db.State().records.Move(3, 0);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 0, 2, 3, 4}));
  db.State().records.Move(0, 5);  // to the end
  EXPECT_EQ(Ids(), (std::vector<int>{0, 2, 3, 4, 1}));
  db.State().records.Move(7, 0);  // outside the table: nothing
  EXPECT_EQ(Ids(), (std::vector<int>{0, 2, 3, 4, 1}));
}

// ---- Sort-key tests ----

TEST_F(SortTest, CanSortByFieldRefusals) {
  EditLayout(db, [&](auto& layout) { std::strcpy(layout.fields[1].name, "Secret"); });
  db.Layout().SetFieldType(1, kFieldText);
  EditLayout(db, [&](auto& layout) {
    layout.fields[1].encrypted = 1;
    std::strcpy(layout.fields[2].name, "Photo");
  });
  db.Layout().SetFieldType(2, kFieldImage);
  EditLayout(db, [&](auto& layout) { std::strcpy(layout.fields[3].name, "Running"); });
  SetCalculated(db, 3, {Token(kTokenField, -5), Token(kTokenField, 5), Token(kTokenOperator, 2)}, 0);
  SetCalculated(db, 4, {Token(kTokenField, 8), Token(kTokenInteger, 1), Token(kTokenOperator, 2)}, 0);
  SetConditional(db, 6, 0, 3, -1, "1", -1, "y", -1, "n");  // refers to the running total
  db.Layout().SetFieldType(7, kFieldInteger);

  struct Case {
    int field;
    int show;
    int expected;
    const char* caption;
  } cases[] = {
      {1, 0, 0, "ERROR!"},  // encrypted: reported whatever the flag
      {2, 1, 0, "INFO"},   {2, 0, 0, nullptr}, {3, 1, 0, "INFO"},    {6, 1, 0, "INFO"},
      {4, 1, 1, nullptr},  {7, 1, 1, nullptr}, {100, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    host.messages.clear();
    EXPECT_EQ(CanSortByField(db, c.field, c.show), c.expected) << c.field;
    if (!c.caption) {
      EXPECT_TRUE(host.messages.empty()) << c.field;
      continue;
    }
    ASSERT_EQ(host.messages.size(), 1u) << c.field;
    EXPECT_EQ(host.messages[0].caption, c.caption);
  }
  host.messages.clear();
  CanSortByField(db, 1, 0);
  EXPECT_NE(host.messages[0].text.find("This field (Secret) is flagged for encrypted"), std::string::npos);
  host.messages.clear();
  CanSortByField(db, 2, 1);
  EXPECT_EQ(host.messages[0].text, "This type of field (Photo) cannot currently be sorted!");
  host.messages.clear();
  CanSortByField(db, 3, 1);
  EXPECT_EQ(host.messages[0].text,
            "Since this field (Running) references other records, it's value is relative to it's position, "
            "meaning that it cannot be the basis for a sort!");
}

TEST_F(SortTest, SortKeyQuestions) {
  db.Layout().SetFieldType(2, kFieldText);
  db.Layout().SetFieldType(5, kFieldConditional);
  EditLayout(db, [&](auto& layout) {
    layout.sortKeys[0] = {2, 1};
    layout.sortKeys[1] = {255, 1};
    layout.sortKeys[2] = {5, 0};
  });
  EXPECT_EQ(IsSortField(db, 2), 1);
  EXPECT_EQ(IsSortField(db, 5), 1);
  EXPECT_EQ(IsSortField(db, 3), 0);
  EXPECT_EQ(SortsByCalculatedField(db), 1);
  EXPECT_EQ(SortFieldChanged(db), 0);
  db.MarkFieldChanged(5);
  EXPECT_EQ(SortFieldChanged(db), 1);
  db.ClearFieldChanged(5);
  db.MarkFieldChanged(3);
  EXPECT_EQ(SortFieldChanged(db), 0);
  EXPECT_EQ(SortKeyField(SortKey{150, 1}), -1);
}

}  // namespace
