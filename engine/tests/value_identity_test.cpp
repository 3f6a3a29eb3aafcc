// When two stored values are the same value: a table of the forms writers leave for one value, and
// generated numbers written in any number of decimals, held to the numbers they are.
#include "value_identity.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db_info.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

Bytes Text(const std::string& text, bool terminated = true) {
  Bytes out(text.begin(), text.end());
  if (terminated) out.push_back(0);
  return out;
}

// A record image: lead byte 0, the entries of fields 0 .. n-1 (a missing one ends the record there), the
// end mark.
Bytes Image(const std::vector<const Bytes*>& fields) {
  Bytes image{0};
  for (const Bytes* f : fields) {
    if (!f) break;
    image.push_back(static_cast<uint8_t>(f->size()));
    image.push_back(static_cast<uint8_t>(f->size() >> 8));
    image.insert(image.end(), f->begin(), f->end());
  }
  image.push_back(0xFF);
  image.push_back(0xFF);
  return image;
}

DbInfoRecord LayoutOf(int type) {
  DbInfoRecord info;
  info.fields[0].type = type;
  info.fields[0].length = 4;
  info.fields[1].type = kFieldText;
  return info;
}

std::string Identity(int type, const Bytes* value) {
  const DbInfoRecord info = LayoutOf(type);
  const Bytes image = value ? Image({value}) : Image({});
  return RecordValueIdentity(info, image.data(), static_cast<uint32_t>(image.size()));
}

TEST(ValueIdentityTest, FormsOfOneValueAreOneValueAndOtherValuesAreNot) {
  const Bytes noPopup(14, 0), somePopup = [] {
    Bytes k(14, 0);
    k[3] = 7;
    return k;
  }();
  struct Case {
    const char* name;
    int type;
    Bytes first;
    bool firstMissing;  // the record ends before the field
    Bytes second;
    bool same;
  } cases[] = {
      {"a Float with fewer decimals", kFieldFloat, Text("1.1"), false, Text("1.1000"), true},
      {"a Float with the other decimal mark", kFieldFloat, Text("1,10"), false, Text("1.1"), true},
      {"minus zero", kFieldFloat, Text("-0"), false, Text("0.00"), true},
      {"a Float with blanks around it", kFieldFloat, Text(" 2.5 "), false, Text("2.50"), true},
      {"a Float written with an exponent", kFieldFloat, Text("1e3"), false, Text("1000.00"), true},
      {"no Float and no bytes", kFieldFloat, Bytes{}, true, Text(""), true},
      {"no Float and an empty slot", kFieldFloat, Bytes{}, false, Text(""), true},
      {"two numbers", kFieldFloat, Text("1.1"), false, Text("1.2"), false},
      {"a number and its negative", kFieldFloat, Text("1.5"), false, Text("-1.5"), false},
      {"a text that is no number", kFieldFloat, Text("abc"), false, Text("abc"), true},
      {"two texts that are no number", kFieldFloat, Text("abc"), false, Text("ABC"), false},
      {"zero and no Float", kFieldFloat, Text("0.00"), false, Text(""), false},
      {"a text and its slot after its end", kFieldText, Text("ab"), false, B({'a', 'b', 0, 'x', 'y'}), true},
      {"no text and an empty text", kFieldText, Bytes{}, true, Text(""), true},
      {"texts of another case", kFieldText, Text("ab"), false, Text("AB"), false},
      {"an empty Pop-Up and no bytes", kFieldPopup, noPopup, false, Bytes{}, true},
      {"an empty Pop-Up and a missing field", kFieldPopup, Bytes{}, true, noPopup, true},
      {"an item and no item", kFieldPopup, somePopup, false, noPopup, false},
      {"an Integer of 0 and no bytes", kFieldInteger, B({0, 0, 0, 0}), false, Bytes{}, true},
      {"two Integers", kFieldInteger, B({1, 0, 0, 0}), false, B({2, 0, 0, 0}), false},
      {"an empty box and no bytes", kFieldCheckBox, B({0}), false, Bytes{}, true},
      {"a ticked box and an empty one", kFieldCheckBox, B({1}), false, B({0}), false},
      {"no time, whatever its minutes", kFieldTime, B({0, 5, 255, 0}), false, B({0, 0, 255, 0}), true},
      {"no time and no bytes", kFieldTime, B({0, 0, 255, 0}), false, Bytes{}, true},
      {"midnight and no time", kFieldTime, B({0, 0, 0, 0}), false, B({0, 0, 255, 0}), false},
      {"no date and no bytes", kFieldDate, B({0, 0, 0, 0}), false, Bytes{}, true},
      {"no picture as one byte and as none", kFieldImage, B({0}), false, Bytes{}, true},
      {"values where no value is kept", kFieldHeading, Text("left by a type change"), false, Bytes{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = Identity(c.type, c.firstMissing ? nullptr : &c.first);
    const std::string second = Identity(c.type, &c.second);
    EXPECT_EQ(first == second, c.same);
    // One field's identity says the same.
    const DbInfoRecord info = LayoutOf(c.type);
    const Bytes x = c.firstMissing ? Image({}) : Image({&c.first}), y = Image({&c.second});
    EXPECT_EQ(FieldValueIdentity(info, 0, x.data(), static_cast<uint32_t>(x.size())) ==
                  FieldValueIdentity(info, 0, y.data(), static_cast<uint32_t>(y.size())),
              c.same);
  }
}

// The field list alone (after the lead) gives the identity of the image it comes from.
TEST(ValueIdentityTest, AFieldListIsTheRecordItComesFrom) {
  const DbInfoRecord info = LayoutOf(kFieldFloat);
  const Bytes value = Text("3.25"), other = Text("same");
  const Bytes image = Image({&value, &other});
  EXPECT_EQ(FieldListValueIdentity(info, image.data() + 1, static_cast<uint32_t>(image.size() - 1)),
            RecordValueIdentity(info, image.data(), static_cast<uint32_t>(image.size())));
}

// A number m / 10^k written with any number of decimals, any sign of zero and either decimal mark, is
// the same value as another written so exactly when the two numbers are equal.
RC_GTEST_PROP(ValueIdentityGenerated, NumbersAreTheSameValueExactlyWhenEqual, ()) {
  auto draw = [] {
    const int64_t m = *rc::gen::inRange<int64_t>(-200000, 200001);
    const int k = *rc::gen::inRange(0, 5);
    return std::make_pair(m, k);
  };
  // The number written with its k decimals, then `extra` zeros more, the mark '.' or ','.
  auto write = [](int64_t m, int k, int extra, char mark, bool minusZero) {
    const bool negative = m < 0 || (m == 0 && minusZero);
    std::string digits = std::to_string(m < 0 ? -m : m);
    if (static_cast<int>(digits.size()) <= k) digits.insert(0, static_cast<size_t>(k + 1 - digits.size()), '0');
    std::string text = digits.substr(0, digits.size() - static_cast<size_t>(k));
    if (k + extra > 0) text += mark + digits.substr(digits.size() - static_cast<size_t>(k)) + std::string(extra, '0');
    return (negative ? "-" : "") + text;
  };
  const auto [m1, k1] = draw();
  const auto [m2, k2] = *rc::gen::arbitrary<bool>() ? std::make_pair(m1 * 10, k1 + 1) : draw();
  const std::string t1 = write(m1, k1, *rc::gen::inRange(0, 3), *rc::gen::element('.', ','), *rc::gen::arbitrary<bool>());
  const std::string t2 = write(m2, k2, *rc::gen::inRange(0, 3), *rc::gen::element('.', ','), *rc::gen::arbitrary<bool>());
  // The model: m1 / 10^k1 == m2 / 10^k2, compared as whole numbers.
  __int128 a = m1, b = m2;
  for (int i = k1; i < k2; ++i) a *= 10;
  for (int i = k2; i < k1; ++i) b *= 10;
  const Bytes x = Text(t1), y = Text(t2);
  RC_TAG(a == b);
  RC_ASSERT((Identity(kFieldFloat, &x) == Identity(kFieldFloat, &y)) == (a == b));
}

}  // namespace
