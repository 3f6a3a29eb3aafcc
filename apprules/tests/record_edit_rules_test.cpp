// The record editors' record rules: the rows they show, when values are read-only, reading a record for
// editing (deciphered on the way in while records are enciphered on close) and storing it back.
#include "record_edit_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "encryption.h"
#include "field_codec.h"
#include "engine_test_support.h"
#include "identity.h"
#include "record_image.h"
#include "security.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

TEST(EditorRowsTest, WhichFieldsTheEditorsShow) {
  // One info record is reused across the cases. Only field 0's type and editorVisible change
  // between them.
  DbInfoRecord info;
  struct Case {
    int type;
    bool visible;
    bool shown;
  } const cases[] = {
      {kFieldText, true, true},       {kFieldHeading, true, true}, {kFieldExternal, true, true},
      {kFieldText, false, false},     {kFieldNotUsed, true, false}, {kFieldExternal + 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    info.fields[0].type = c.type;
    info.fields[0].editorVisible = c.visible ? 1 : 0;
    EXPECT_EQ(EditorShowsField(info, 0), c.shown);
  }
  EXPECT_FALSE(EditorShowsField(info, -1));
  EXPECT_FALSE(EditorShowsField(info, kFieldCount));
}

// Only view-only access to editing makes values read-only, and then only for an existing record. A
// new record stays editable at every level.
TEST(EditorRowsTest, OnlyViewRecordsOnlyMakesAnExistingRecordReadOnly) {
  struct Case {
    int level;
    bool isNew;
    bool readOnly;
  } const cases[] = {
      {kAccessViewOnly, false, true}, {kAccessViewOnly, true, false},     {kAccessFull, false, false},
      {kAccessNone, false, false},    {kAccessPasswordRequired, false, false},
  };
  for (const Case& c : cases) {
    DbInfoRecord info;
    ASSERT_EQ(SetAccessLevel(&info, kOpEditRecords, c.level), 1);
    EXPECT_EQ(RecordValuesReadOnly(info, c.isNew), c.readOnly) << c.level << " " << c.isNew;
  }
}

// The creator text is the id's first four bytes as a little-endian number, followed by the fifth
// byte as a tag. 0x39, 0x30 is 0x3039 = 12345, so with tag 'A' it reads "12345A". A zero tag adds
// nothing, and 0xFFFFFFFF gives "4294967295".
TEST(RecordDetailsTest, TheCreatorIsTheIdsNumberAndTag) {
  struct Case {
    uint8_t id[5];
    const char* text;
  } const cases[] = {
      {{0x39, 0x30, 0, 0, 'A'}, "12345A"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0}, "4294967295"},  // no tag
      {{0, 0, 0, 0, 0}, "0"},
  };
  for (const Case& c : cases) {
    RecordSyncHeader header;
    std::memcpy(header.id, c.id, sizeof c.id);
    header.id[5] = 'x';  // the random bytes are not shown
    EXPECT_EQ(RecordCreatorText(header), c.text);
  }
}

// Record headers are on. Field 0 is a 20-character Text marked encrypted, and field 1 is a plain
// 20-character Text.
class RecordEditTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db.Layout().SetRecordHeadersOn(1);
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldLength(0, 20);
    EditLayout(db, [&](auto& layout) { layout.fields[0].encrypted = 1; });
    db.Layout().SetFieldType(1, kFieldText);
    db.Layout().SetFieldLength(1, 20);
    buffer.resize(db.FullRecordSize());
  }
  // Appends a record of the two texts; its position.
  uint32_t Add(const char* secret, const char* plain) {
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    // Each record is given a default sync header before its values are set.
    PutRecordSyncHeader(RecordSyncHeader(), buffer.data());
    Put(0, secret);
    Put(1, plain);
    uint32_t index = kAppendIndex;
    EXPECT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 0), 1);
    return index;
  }
  void Put(int field, const char* text) {
    // The text goes into a zero-filled 32-byte array, so the 20-byte field is filled from the text
    // followed by zeros.
    char padded[32] = {};
    std::snprintf(padded, sizeof padded, "%s", text);
    SetFieldValue(field, padded, buffer.data(), db);
  }
  std::string Text(int field) {
    int length = 0;
    const int offset = FieldOffsetAndLength(field, buffer.data(), db.FullRecordSize(), &length);
    return reinterpret_cast<const char*>(buffer.data() + offset);
  }
  // Asks only about field 0, the one marked encrypted.
  bool Enciphered() { return IsFieldEncrypted(buffer.data(), db.FullRecordSize(), 0, db.GetInfo()) != 0; }

  CorvalinPDB db;
  std::vector<uint8_t> buffer;
};

// The record is enciphered with "right" and the mode is set to encipher on close, so reading it
// for edit asks for a password. host.passwords holds the answers given before Cancel, and told
// counts the wrong ones: "wrong", "also wrong", "right" gives 2.
TEST_F(RecordEditTest, AnEncipheredRecordIsAskedForUntilAPasswordFitsOrCancel) {
  const uint32_t at = Add("hidden", "open");
  ASSERT_EQ(StorePasswordCheck(db, "right"), 1);
  ASSERT_EQ(EncryptRecordAt(db, at, CipherKey("right")), 1);
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnRecordClose; });

  struct Case {
    std::vector<std::string> passwords;  // then Cancel
    int badPasswords;
    bool enciphered;
  } const cases[] = {
      {{"wrong", "also wrong", "right"}, 2, false},
      {{"right"}, 0, false},
      {{"wrong"}, 1, true},  // Cancel after one wrong password: the record stays enciphered
      {{}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passwords.size());
    host.passwords.assign(c.passwords.begin(), c.passwords.end());
    int told = 0;
    ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), false, at, [&told] { ++told; }));
    EXPECT_EQ(told, c.badPasswords);
    EXPECT_EQ(Enciphered(), c.enciphered);
    if (!c.enciphered) {
      EXPECT_EQ(Text(0), "hidden");
    }
    // The unmarked field reads the same whether the record was deciphered or not.
    EXPECT_EQ(Text(1), "open");
  }
}

TEST_F(RecordEditTest, AnEncipheredRecordHidesTheValuesOfFieldsMarkedEncrypted) {
  // Fields 2 (Link) and 3 (Heading) are also marked encrypted, so only field 0 should be hidden.
  db.Layout().SetFieldType(2, kFieldLink);
  EditLayout(db, [&](auto& layout) { layout.fields[2].encrypted = 1; });  // a Link has no value to hide, even when marked
  db.Layout().SetFieldType(3, kFieldHeading);
  EditLayout(db, [&](auto& layout) { layout.fields[3].encrypted = 1; });
  // The field types just changed, so the buffer is resized to the new full record size.
  buffer.resize(db.FullRecordSize());
  const uint32_t at = Add("hidden", "open");
  ASSERT_EQ(EncryptRecordAt(db, at, CipherKey("key")), 1);
  const uint32_t size = db.FullRecordSize();
  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), false, at, nullptr));  // enciphered by hand: read as it is
  const bool hidden[] = {true, false, false, false};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(EditorHidesValue(db.GetInfo(), buffer.data(), size, j), hidden[j]) << j;
  // The buffer now holds an unenciphered record, so no field's value is hidden.
  Add("plain", "record");
  for (int j = 0; j < 4; ++j) EXPECT_FALSE(EditorHidesValue(db.GetInfo(), buffer.data(), size, j)) << j;
  EXPECT_FALSE(EditorHidesValue(db.GetInfo(), buffer.data(), size, -1));
}

// A new record starts fresh, with field 1 empty even though record 0 holds "b". A position with no
// record and a null buffer are both refused.
TEST_F(RecordEditTest, ANewRecordIsFreshAndAMissingOneIsNotRead) {
  Add("a", "b");
  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), true, 0, nullptr));
  EXPECT_EQ(Text(1), "");
  EXPECT_FALSE(ReadRecordForEdit(db, buffer.data(), false, 5, nullptr));
  EXPECT_FALSE(ReadRecordForEdit(db, nullptr, false, 0, nullptr));
}

// Storing a new record appends it and writes its position, 1, back through the index. Storing an
// existing one replaces it in place, and the count stays 2.
TEST_F(RecordEditTest, StoringAppendsANewRecordAndReplacesAnExistingOne) {
  Add("a", "first");
  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), true, kAppendIndex, nullptr));
  Put(1, "second");
  uint32_t index = kAppendIndex;
  ASSERT_TRUE(StoreEditedRecord(db, buffer.data(), true, &index, 0));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(db.GetRecordCount(), 2u);

  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), false, 0, nullptr));
  Put(1, "changed");
  index = 0;
  ASSERT_TRUE(StoreEditedRecord(db, buffer.data(), false, &index, 0));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(db.GetRecordCount(), 2u);
  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), false, 0, nullptr));
  EXPECT_EQ(Text(1), "changed");

  index = 7;  // no such record: refused, the index kept
  EXPECT_FALSE(StoreEditedRecord(db, buffer.data(), false, &index, 0));
  EXPECT_EQ(index, 7u);
}

// With records enciphered on close, storing asks for the password and enciphers the stored record.
// Reading it back with the same password gives the plain text again.
TEST_F(RecordEditTest, WhileRecordsAreEncipheredOnCloseAStoredRecordIsEnciphered) {
  ASSERT_EQ(StorePasswordCheck(db, "right"), 1);
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnRecordClose; });
  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), true, kAppendIndex, nullptr));
  PutRecordSyncHeader(RecordSyncHeader(), buffer.data());
  Put(0, "secret");
  host.passwords = {"right"};
  uint32_t index = kAppendIndex;
  ASSERT_TRUE(StoreEditedRecord(db, buffer.data(), true, &index, 0));
  EXPECT_TRUE(Enciphered());
  EXPECT_EQ(IsRecordEncryptedAt(db, index), 1);
  host.passwords = {"right"};
  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), false, index, nullptr));
  EXPECT_EQ(Text(0), "secret");
}

// A row's kind and the field codec agree on every type: the rows the user types, ticks or picks a date or
// time in are stored from their control; every other row (popup choices, shown values, link buttons,
// pictures, headings) is not, and a type no row shows stores nothing either.
TEST_F(RecordEditTest, EveryRowKindAgreesWithWhatTheCodecStores) {
  // Covers every type from NotUsed through one past External. The two outside the defined range
  // are written straight into the layout rather than through SetFieldType.
  for (int type = kFieldNotUsed; type <= kFieldExternal + 1; ++type) {
    SCOPED_TRACE(type);
    if (type != kFieldNotUsed && type <= kFieldExternal) db.Layout().SetFieldType(2, type);
    else EditLayout(db, [&](auto& layout) { layout.fields[2].type = type; });
    db.Layout().SetFieldLength(2, 20);
    buffer.assign(db.FullRecordSize(), 0);
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    // Every part of the control value is filled in, so any row kind has something it could store.
    FieldControlValue value;
    value.text = "7";
    value.checked = true;
    value.pickerDay = kPickerDayBase + 10;
    value.hour = 1;
    const EditorRowKind kind = EditorRowKindOf(type);
    const bool fromControl =
        kind == EditorRowKind::kTyped || kind == EditorRowKind::kCheckBox || kind == EditorRowKind::kDateTime;
    const StoreResult stored = StoreFieldControlValue(db, 2, value, buffer.data(), 0, nullptr);
    EXPECT_EQ(stored != kStoreNotStored, fromControl) << "stored " << stored;
  }
}

}  // namespace
