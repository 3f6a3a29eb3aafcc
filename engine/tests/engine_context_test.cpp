#include "engine_context.h"

#include <vector>

#include "corvalin_pdb.h"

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

// A record whose header byte is 1 keeps its field list after a 20-byte header on the desktop and right
// after one more byte in the tool builds: the same value read from both layouts.
TEST_F(EngineContextTest, HeaderByteOneStartsTheFieldsWhereTheBuildSays) {
  CorvalinPDB db;
  db.SetDefaultLayout();
  db.info.fields[0].type = kFieldText;
  const std::vector<uint8_t> value = {2, 0, '4', '2', 0xFF, 0xFF};
  std::vector<uint8_t> desktopImage(21, 0), toolImage(2, 0);
  desktopImage[0] = toolImage[0] = 1;
  desktopImage.insert(desktopImage.end(), value.begin(), value.end());
  toolImage.insert(toolImage.end(), value.begin(), value.end());
  const auto read = [&db](const std::vector<uint8_t>& image) {
    return db.FieldIntegerValue(image.data(), 0, static_cast<uint32_t>(image.size()));
  };
  EXPECT_EQ(read(desktopImage), 42);
  EXPECT_NE(read(toolImage), 42);
  for (const EngineProfile* p : {&DataExchangeProfile(), &OdbcDriverProfile(), &DeviceSyncProfile()}) {
    SetEngineProfile(*p);
    EXPECT_EQ(read(toolImage), 42);
    EXPECT_NE(read(desktopImage), 42);
  }
}
