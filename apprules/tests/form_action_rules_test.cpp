// The value rules of the form item actions that change a field, at their edges: the first day, a number
// that no longer fits its field, and fields an action cannot write.
#include "form_action_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "engine_test_support.h"
#include "pdb_format.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

class FormItemActionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db.Layout().SetFieldType(0, kFieldDate);
    db.Layout().SetFieldType(1, kFieldText);
    db.Layout().SetFieldLength(1, 3);  // three characters and the terminator
    db.Layout().SetFieldType(2, kFieldImage);
    db.Layout().SetFieldType(3, kFieldInteger);
    buffer.resize(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  }
  const uint8_t* Slot(int field) {
    int length = 0;
    return buffer.data() + FieldOffsetAndLength(field, buffer.data(), db.FullRecordSize(), &length);
  }
  CorvalinPDB db;
  std::vector<uint8_t> buffer;
};

TEST_F(FormItemActionsTest, ADateNeverStepsBeforeTheFirstDay) {
  ASSERT_TRUE(ClearFieldByAction(db, buffer.data(), 0));  // 1/1/1904, day 0
  EXPECT_TRUE(StepFieldByAction(db, buffer.data(), 0, -1));
  EXPECT_EQ(DecodeLE32(Slot(0)), 0u);
  EXPECT_TRUE(StepFieldByAction(db, buffer.data(), 0, 1));
  EXPECT_EQ(DecodeLE32(Slot(0)), 1u);
}

TEST_F(FormItemActionsTest, ANumberThatNoLongerFitsIsNotStored) {
  ASSERT_EQ(FieldDataLength(1, db), 4);
  SetFieldValue(1, "999", buffer.data(), db);
  EXPECT_FALSE(StepFieldByAction(db, buffer.data(), 1, 1));  // "1000" needs five bytes
  EXPECT_STREQ(reinterpret_cast<const char*>(Slot(1)), "999");
  EXPECT_TRUE(StepFieldByAction(db, buffer.data(), 1, -1));
  EXPECT_STREQ(reinterpret_cast<const char*>(Slot(1)), "998");
}

TEST_F(FormItemActionsTest, CaptionsAreSetAndAppendedWithinTheRoom) {
  auto text = [this] { return std::string(reinterpret_cast<const char*>(Slot(1))); };
  EXPECT_TRUE(CaptionToFieldByAction(db, buffer.data(), 1, "\x80" "abcdef", false));
  EXPECT_EQ(text(), "\x80" "ab");  // three characters
  EXPECT_FALSE(CaptionToFieldByAction(db, buffer.data(), 1, "x", true));  // already full
  EXPECT_TRUE(CaptionToFieldByAction(db, buffer.data(), 1, "A", false));
  EXPECT_TRUE(CaptionToFieldByAction(db, buffer.data(), 1, "BCD", true));
  EXPECT_EQ(text(), "ABC");
  // Integers: the number the caption is; appended, the digits of the value and then the caption. A
  // caption that is no whole number of 32 bits leaves the value as it was.
  EXPECT_FALSE(CaptionToFieldByAction(db, buffer.data(), 3, "12 boxes", false));
  EXPECT_EQ(DecodeLE32(Slot(3)), 0u);
  EXPECT_TRUE(CaptionToFieldByAction(db, buffer.data(), 3, "12", false));
  EXPECT_EQ(DecodeLE32(Slot(3)), 12u);
  EXPECT_TRUE(CaptionToFieldByAction(db, buffer.data(), 3, "34", true));
  EXPECT_EQ(DecodeLE32(Slot(3)), 1234u);
  EXPECT_FALSE(CaptionToFieldByAction(db, buffer.data(), 3, "99999999999", true));  // 12349999999: past 32 bits
  EXPECT_EQ(DecodeLE32(Slot(3)), 1234u);
  EXPECT_FALSE(CaptionToFieldByAction(db, buffer.data(), 0, "1", false));  // a Date takes no caption
}

TEST_F(FormItemActionsTest, WhatAnActionCannotWrite) {
  EXPECT_FALSE(ClearFieldByAction(db, nullptr, 0));
  EXPECT_FALSE(StepFieldByAction(db, buffer.data(), -1, 1));
  EXPECT_FALSE(StepFieldByAction(db, buffer.data(), kFieldCount, 1));
  EXPECT_FALSE(StepFieldByAction(db, buffer.data(), 2, 1));  // an Image has no step
  EXPECT_TRUE(ClearFieldByAction(db, buffer.data(), 2));
}

}  // namespace
