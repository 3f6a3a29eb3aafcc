#include "engine_context.h"

#include <cstring>
#include <string>
#include <vector>

#include "pdb_format.h"

#include "engine_test_support.h"

using namespace corvalin;

class EngineContextTest : public EngineTest {};

TEST_F(EngineContextTest, ReportErrorGoesToAMessageBoxOrTheTraceByProfile) {
  ReportError("ERROR:Reading Record: %d", 7);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "ERROR!");
  EXPECT_EQ(host.messages[0].text, "ERROR:Reading Record: 7");

  SetEngineProfile(DeviceSyncProfile());
  ReportError("Could not read file");
  EXPECT_EQ(host.messages.size(), 1u);
  ASSERT_EQ(host.traces.size(), 1u);
  EXPECT_EQ(host.traces[0], "PDBLIB: Could not read file");
}

// The default generator gives values drawn at once from the same sequence as values drawn one by one:
// one draw, six at once, one more, and the values are seven steps of one generator.
TEST_F(EngineContextTest, TheDefaultGeneratorDrawsManyValuesFromItsOneSequence) {
  SetEngineRandom(nullptr);
  RandomSource* source = Engine().random;
  int values[8];
  values[0] = source->Next15();
  source->Next15s(values + 1, 6);
  values[7] = source->Next15();
  SetEngineRandom(&random);
  // The generator's state holds the first value in bits 16-30; the other 17 bits are tried.
  int consistent = 0;
  for (uint32_t rest = 0; rest < (1u << 17); ++rest) {
    uint32_t state = (static_cast<uint32_t>(values[0]) << 16) | (rest & 0xFFFF) | ((rest >> 16) << 31);
    int k = 1;
    for (; k < 8; ++k) {
      state = state * 214013u + 2531011u;
      if (static_cast<int>((state >> 16) & 0x7FFF) != values[k]) break;
    }
    consistent += k == 8;
  }
  EXPECT_GE(consistent, 1);
}

// A record whose header byte is 1 keeps its field list after a 20-byte header on the desktop and right
// after one more byte in the tool builds: the same value found in both images.
TEST_F(EngineContextTest, HeaderByteOneStartsTheFieldsWhereTheBuildSays) {
  const std::vector<uint8_t> value = {3, 0, '4', '2', 0, 0xFF, 0xFF};
  std::vector<uint8_t> desktopImage(21, 0), toolImage(2, 0);
  desktopImage[0] = toolImage[0] = 1;
  desktopImage.insert(desktopImage.end(), value.begin(), value.end());
  toolImage.insert(toolImage.end(), value.begin(), value.end());
  // Field 0's value as a text ("" when the image gives none).
  const auto read = [](const std::vector<uint8_t>& image) {
    int length = 0;
    const int at = FieldOffsetAndLength(0, image.data(), static_cast<uint32_t>(image.size()), &length);
    if (at < 0 || length < 1) return std::string();
    const char* text = reinterpret_cast<const char*>(image.data()) + at;
    return std::string(text, strnlen(text, static_cast<size_t>(length)));
  };
  EXPECT_EQ(read(desktopImage), "42");
  EXPECT_NE(read(toolImage), "42");
  for (const EngineProfile* p : {&DataExchangeProfile(), &OdbcDriverProfile(), &DeviceSyncProfile()}) {
    SetEngineProfile(*p);
    EXPECT_EQ(read(toolImage), "42");
    EXPECT_NE(read(desktopImage), "42");
  }
}
