// Writing into stored records in place: Unique numbers for records appended as new (in field order,
// one counter step per field), and the sync header of a stored image with its size.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"
#include "record_image.h"

using namespace corvalin;

namespace {

class UniqueValuesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldLength(0, 10);
    db->Layout().SetFieldType(1, kFieldUnique);
    db->Layout().SetFieldType(3, kFieldUnique);
    db->Layout().SetFieldType(2, kFieldInteger);
    // Field 3 comes before field 1 in field order.
    for (int p = 0; p < kFieldCount; ++p) EditLayout(db, [&](auto& layout) { layout.fieldOrder[p] = static_cast<uint8_t>(p); });
    EditLayout(db, [&](auto& layout) {
      layout.fieldOrder[1] = 3;
      layout.fieldOrder[3] = 1;
    });
    db->Layout().SetNextUniqueValue(500);
  }

  std::vector<uint8_t> PackedRecord(bool header) {
    db->Layout().SetRecordHeadersOn(header ? 1 : 0);
    uint32_t size = db->FullRecordSize();
    std::vector<uint8_t> buffer(size);
    InitRecordBuffer(buffer.data(), *db, size);
    SetFieldFromText(*db, 0, "row", nullptr, buffer.data());
    std::vector<uint8_t> image(PackedRecordSize(buffer.data(), *db));
    PackRecordImage(image.data(), buffer.data(), *db);
    db->Layout().SetRecordHeadersOn(1);
    return image;
  }

  uint32_t UniqueAt(uint32_t i, int field) {
    const Bytes value = StoredValue(*db, i, field);
    EXPECT_EQ(value.size(), 4u);
    return value.size() >= 4 ? DecodeLE32(value.data()) : 0;
  }

  std::unique_ptr<CorvalinPDB> db;
};

TEST_F(UniqueValuesTest, ARecordAppendedAsNewGetsNumbersInFieldOrder) {
  std::vector<uint8_t> image = PackedRecord(true);
  ASSERT_EQ(db->AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 1, nullptr), 0);
  EXPECT_EQ(UniqueAt(0, 3), 100000500u);
  EXPECT_EQ(UniqueAt(0, 1), 100000501u);
  EXPECT_EQ(db->GetInfo().nextUniqueValue, 502u);
  EXPECT_EQ(db->IsFieldChanged(1), 1);
  EXPECT_EQ(db->IsFieldChanged(3), 1);
  EXPECT_EQ(db->IsFieldChanged(2), 0);

  // Without the new-record flag the values stay as they came.
  ASSERT_EQ(db->AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr), 1);
  EXPECT_EQ(UniqueAt(1, 3), 0u);
  EXPECT_EQ(db->GetInfo().nextUniqueValue, 502u);
}

TEST_F(UniqueValuesTest, FullSizeBuffersAreNumberedAlikeAndShortImagesSkipMissingFields) {
  uint32_t size = db->FullRecordSize();
  std::vector<uint8_t> buffer(size);
  InitRecordBuffer(buffer.data(), *db, size);
  RecordUpkeep::AssignUniqueIds(*db, buffer.data(), size);
  EXPECT_EQ(DecodeLE32(buffer.data() + FieldSlotOffset(3, db->GetInfo())), 100000500u);
  EXPECT_EQ(DecodeLE32(buffer.data() + FieldSlotOffset(1, db->GetInfo())), 100000501u);

  // An image that ends after field 1 holds no field 3: only field 1 is numbered.
  std::vector<uint8_t> image = PackedRecord(false);
  int at = FieldOffsetInRecord(2, image.data(), static_cast<uint32_t>(image.size()));
  ASSERT_GT(at, 2);
  image.resize(at - 2);
  RecordUpkeep::AssignUniqueIds(*db, image.data(), static_cast<uint32_t>(image.size()));
  int length = 0;
  int one = FieldOffsetAndLength(1, image.data(), static_cast<uint32_t>(image.size()), &length);
  ASSERT_GE(one, 0);
  EXPECT_EQ(DecodeLE32(image.data() + one), 100000502u);
  EXPECT_EQ(db->GetInfo().nextUniqueValue, 503u);

  RecordUpkeep::AssignUniqueIds(*db, nullptr, 10);
  RecordUpkeep::AssignUniqueIds(*db, 99);  // no such record
  EXPECT_EQ(db->GetInfo().nextUniqueValue, 503u);
}

TEST_F(UniqueValuesTest, RecordHeadersAreWrittenOnlyWhereTheImageHasOne) {
  std::vector<uint8_t> withHeader = PackedRecord(true), without = PackedRecord(false);
  ASSERT_EQ(db->AppendRecordImage(withHeader.data(), static_cast<uint32_t>(withHeader.size()), 0, nullptr), 0);
  ASSERT_EQ(db->AppendRecordImage(without.data(), static_cast<uint32_t>(without.size()), 0, nullptr), 1);
  EXPECT_EQ(RecordUpkeep::StoredRecordSize(*db, 0), withHeader.size());
  EXPECT_EQ(RecordUpkeep::StoredRecordSize(*db, 1), without.size());
  EXPECT_EQ(RecordUpkeep::StoredRecordSize(*db, 2), 0u);

  RecordSyncHeader header;
  std::memcpy(header.id, "cdwinABC", 8);
  header.created = 0x123456;
  header.serial = 77;
  header.modified = 0x010203;
  header.flags = 0x20;
  EXPECT_EQ(db->SetRecordHeader(0, header), 1);
  RecordSyncHeader back;
  ASSERT_EQ(db->GetRecordHeader(0, &back), 1);
  EXPECT_EQ(std::memcmp(back.id, header.id, 8), 0);
  EXPECT_EQ(back.created, header.created);
  EXPECT_EQ(back.serial, header.serial);
  EXPECT_EQ(back.modified, header.modified);
  EXPECT_EQ(back.flags, header.flags);
  EXPECT_EQ(RecordUpkeep::StoredRecordSize(*db, 0), withHeader.size());

  // No room for a header: the field values stay as they are.
  uint32_t size = 0;
  const uint8_t* image = db->GetRecordImage(1, &size);
  std::vector<uint8_t> before(image, image + size);
  EXPECT_EQ(db->SetRecordHeader(1, header), 0);
  image = db->GetRecordImage(1, &size);
  EXPECT_EQ(std::vector<uint8_t>(image, image + size), before);
  EXPECT_EQ(db->SetRecordHeader(5, header), 0);
}

}  // namespace

// A new record names the Unique and Link numbers it will take (in field order) and takes them only when
// it is stored: one given up changes nothing a save writes (no changed mark, no number skipped), and the
// record stored takes the numbers it named.
TEST_F(UniqueValuesTest, ANewRecordTakesItsNumbersOnlyWhenStored) {
  db->Layout().SetFieldType(4, kFieldLink);
  db->Layout().SetRecordHeadersOn(1);
  const std::filesystem::path folder = NewScratchFolder("corvalin_numbers_given_up");
  const std::string path = (folder / "Numbers.pdb").string();
  db->SetName("Numbers");
  db->SetFilePath(path.c_str());
  ASSERT_TRUE(db->Save().ok);
  ASSERT_EQ(db->IsModified(), 0);
  const uint32_t size = db->FullRecordSize();
  auto prepared = [&] {
    std::vector<uint8_t> buffer(size);
    InitRecordBuffer(buffer.data(), *db, size);
    db->ApplyRecordDefaults(1, db.get(), buffer.data(), nullptr, 1, kAppendIndex, -1, nullptr);
    return buffer;
  };
  auto numberIn = [&](const std::vector<uint8_t>& buffer, int field) {
    return DecodeLE32(buffer.data() + FieldSlotOffset(field, db->GetInfo()));
  };
  for (int round = 0; round < 2; ++round) {  // given up twice: the same numbers each time
    const std::vector<uint8_t> buffer = prepared();
    EXPECT_EQ(numberIn(buffer, 3), 500u);  // field order: 3, 1, 4
    EXPECT_EQ(numberIn(buffer, 1), 501u);
    EXPECT_EQ(numberIn(buffer, 4), 502u);
    EXPECT_EQ(db->GetInfo().nextUniqueValue, 500u);
    EXPECT_EQ(db->IsModified(), 0);
  }
  // Stored: the record takes the numbers it named, and record 0's counter moves past them.
  std::vector<uint8_t> buffer = prepared();
  db->ApplyAutomaticValues(1, db.get(), buffer.data(), kAppendIndex);
  ASSERT_EQ(db->AddRecord(buffer.data()), 1);
  EXPECT_EQ(UniqueAt(0, 3), 500u);
  EXPECT_EQ(UniqueAt(0, 1), 501u);
  EXPECT_EQ(UniqueAt(0, 4), 502u);
  EXPECT_EQ(db->GetInfo().nextUniqueValue, 503u);
  EXPECT_EQ(db->IsModified(), 1);
  // Two records prepared side by side name the same numbers; the one stored second takes the next ones.
  std::vector<uint8_t> first = prepared(), second = prepared();
  EXPECT_EQ(numberIn(second, 3), 503u);
  db->ApplyAutomaticValues(1, db.get(), first.data(), kAppendIndex);
  ASSERT_EQ(db->AddRecord(first.data()), 1);
  db->ApplyAutomaticValues(1, db.get(), second.data(), kAppendIndex);
  ASSERT_EQ(db->AddRecord(second.data()), 1);
  EXPECT_EQ(UniqueAt(1, 3), 503u);
  EXPECT_EQ(UniqueAt(2, 3), 506u);
  EXPECT_EQ(UniqueAt(2, 4), 508u);
  EXPECT_EQ(db->GetInfo().nextUniqueValue, 509u);
  RemoveScratchFolder(folder);
}
