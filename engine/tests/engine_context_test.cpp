#include "engine_context.h"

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

TEST_F(EngineContextTest, ToolProfilesDifferFromTheDesktop) {
  EXPECT_FALSE(DesktopProfile().typeIsCreator);
  EXPECT_EQ(DesktopProfile().recordSlots, 64999u);
  for (const EngineProfile* p : {&DataExchangeProfile(), &OdbcDriverProfile(), &DeviceSyncProfile()}) {
    EXPECT_TRUE(p->typeIsCreator);
    EXPECT_EQ(p->recordSlots, 65000u);
    EXPECT_FALSE(p->recalculates);
    EXPECT_EQ(p->headerByte1FieldStart, 2);
  }
  EXPECT_STREQ(HandheldProfile().authorText, "Pocket PC Corvalin");
}
