// Record 0: the bytes of a new database's record 0, the round trip of the codec, the repairs made while
// reading (field orders, field numbers and counts that would index past their tables, texts without
// an end), record 0 read alone from a file, and damaged inputs that must fail and change nothing.
#include "db_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_files.h"
#include "engine_test_support.h"
#include "record_io.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for record-0 tests: its helpers move a DbInfoRecord to and from bytes through an
// in-memory record reader and writer, so no file is involved.
class DbInfoTest : public EngineTest {
 protected:
  // Writes the record with WriteDbInfoRecord, flushes, and returns the bytes of the last record
  // the writer holds.
  Bytes Encode(const DbInfoRecord& info) {
    RecordIOMemory io;
    EXPECT_EQ(WriteDbInfoRecord(info, io), 1);
    EXPECT_TRUE(io.Flush(0, nullptr));
    // Nothing flushed gives empty bytes, so the callers' size and byte checks fail instead of
    // reading past the end.
    return io.records.empty() ? Bytes{} : io.records.back().bytes;
  }
  // Decodes bytes as record 0 into a fresh record; the result of ReadDbInfoRecord.
  int Decode(const Bytes& bytes, DbInfoRecord* info) {
    // The bytes become the reader's only record, and the return value tells whether
    // ReadDbInfoRecord accepted them.
    RecordIOMemory io;
    io.AddRecord(bytes.data(), bytes.size());
    return ReadDbInfoRecord(info, io);
  }
  // The encoded record 0 of a new database. Most tests start from it and then change single bytes.
  Bytes DefaultBytes() {
    auto info = std::make_unique<DbInfoRecord>();
    SetDefaultDbInfo(info.get());
    return Encode(*info);
  }
};

// Copies n bytes from offset. The caller keeps offset + n within b.
Bytes At(const Bytes& b, size_t offset, size_t n) {
  return Bytes(b.begin() + offset, b.begin() + offset + n);
}
// A fixed-width text field: s followed by zeros up to n bytes. For example, Text("Field 1", 20)
// gives 7 letters and 13 zero bytes. s must not be longer than n.
Bytes Text(const char* s, size_t n) {
  Bytes b(n, 0);
  std::memcpy(b.data(), s, std::strlen(s));
  return b;
}
// The identity order 0, 1, …, n-1. This is the default field order when n is 100.
Bytes Identity(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// A database file: header, record list, two zero bytes and the app-info block, then the records.
Bytes DatabaseFile(const std::vector<Bytes>& records, uint32_t creator = kCreatorCrvl) {
  // The header fields set here are the name, the creator, the record count and the position of the
  // app-info block.
  PdbHeader h;
  InitPdbHeader("Info Test", &h);
  h.creator = creator;
  h.numRecords = static_cast<uint16_t>(records.size());
  // The app-info block follows the 78-byte header, 8 bytes per record-list entry and 2 zero bytes.
  // With 3 records it starts at 78 + 24 + 2 = 104.
  h.appInfoID = 78 + 8 * static_cast<uint32_t>(records.size()) + 2;
  Bytes file(78);
  EncodePdbHeader(h, file.data());
  // The app-info block takes 40 bytes, so the first record starts 40 bytes after it.
  uint32_t offset = h.appInfoID + 40;
  for (const Bytes& r : records) {
    RecordListEntry e;
    e.offset = offset;
    uint8_t b[8];
    EncodeRecordListEntry(e, b);
    file.insert(file.end(), b, b + 8);
    // Records are packed: each starts where the previous one ends.
    offset += static_cast<uint32_t>(r.size());
  }
  // The 2 zero bytes and the 40-byte app-info block, all zeros. This brings the file to the first
  // record's offset.
  file.resize(file.size() + 42, 0);
  for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

}  // namespace

// Compares slices of a new record 0 with the bytes expected at fixed offsets.
TEST_F(DbInfoTest, ANewRecordZeroHasTheDefaultBytes) {
  const Bytes b = DefaultBytes();
  // The layout adds up to 35,852 bytes. It holds 6 filter rows of 94 bytes from 32, 100 field
  // definitions of 116 bytes from 630, and 20 views of 1142 bytes from 12972.
  ASSERT_EQ(b.size(), 35852u);

  // A filter row's value bytes 88–91 hold 65,000 big-endian (0xFDE8), and the rest of the row is
  // zero.
  const Bytes rowDefault = [] {
    Bytes r(94, 0);
    r[88] = 0x00, r[89] = 0x00, r[90] = 0xFD, r[91] = 0xE8;  // high 65,000
    return r;
  }();
  // Three 2-byte sort keys, each with field 0xFF (no field) followed by 1.
  const Bytes sortDefault{0xFF, 1, 0xFF, 1, 0xFF, 1};
  // The first 24 bytes of a field definition. They hold type 0, length 0x28 (40), bytes 4–5 set to
  // 1, width 0x3A (58), and 0xFF at bytes 16 and 17, which read back as no field.
  const Bytes fieldHead{0x00, 0x00, 0x00, 0x28, 0x00, 0x01, 0x00, 0x3A, 0x01, 0x01, 0x00, 0x00,
                        0,    0,    0,    0,    0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
  // 100 view columns of 4 bytes each: a width of 58, the export flag and the editor-visible flag.
  Bytes columns;
  for (int j = 0; j < 100; ++j) columns.insert(columns.end(), {0x00, 0x3A, 0x01, 0x01});

  struct Case {
    const char* what;
    size_t offset;
    Bytes bytes;
  };
  // Field 99 starts at 630 + 99 × 116 = 12114, and view 19's sort keys at 12972 + 19 × 1142 + 1136
  // = 35806, just before the view count at 35812.
  const std::vector<Case> cases = {
      {"header serial 1", 12, {0x00, 0x01}},
      {"header id", 0, {'c', 'd', 'w', 'i', 'n', 0x00, 0x00, 0x01}},
      {"marker and level", 22, {'C', 'o', 'r', 'v', 'a', 3}},
      {"next unique value", 28, {0, 0, 0, 1}},
      {"filter row 0", 32, rowDefault},
      {"filter row 5", 32 + 5 * 94, rowDefault},
      {"sort keys", 596, sortDefault},
      {"positions", 602, {0, 0, 0, 0, 0, 0}},
      {"global find, backup", 608, {1, 1}},
      {"access password", 610, Bytes(20, 0)},
      {"field 0", 630, fieldHead},
      {"field 0 name", 630 + 66, Text("Field 1", 20)},
      {"field 0 default value", 630 + 86, Bytes(30, 0)},
      {"field 99", 630 + 99 * 116, fieldHead},
      {"field 99 name", 630 + 99 * 116 + 66, Text("Field 100", 20)},
      {"search settings", 12230, {0xFF, 0}},
      {"search text", 12232, Bytes(35, 0)},
      {"begins with, headers on, words, resort", 12267, {0, 0, 1, 0, 0, 0, 0, 0}},
      {"field order", 12275, Identity(100)},
      {"popup sorted, table 3, start-up", 12375, Bytes(201, 0)},
      {"security", 12576, {0, 0}},
      {"author and comments", 12578, Bytes(340, 0)},
      {"pending recalc", 12918, {0, 0}},
      {"category", 12920, Text("Unfiled", 20)},
      {"next serial 2", 12940, {0x00, 0x02}},
      {"next alarm, record and key", 12942, Bytes(20, 0)},
      {"snooze and alarm settings", 12962, {0, 1, 1, 0, 0, 1, 0, 1, 0, 0}},
      {"view 0 name", 12972, Bytes(32, 0)},
      {"view 0 live update, action", 12972 + 32, {1, 0}},
      {"view 0 field order", 12972 + 66, Identity(100)},
      {"view 0 word", 12972 + 166, {0, 0, 0, 0}},
      {"view 0 columns", 12972 + 170, columns},
      {"view 0 filter row 0", 12972 + 570, rowDefault},
      {"view 0 filter word and sort keys", 12972 + 1134, {0, 0, 0xFF, 1, 0xFF, 1, 0xFF, 1}},
      {"view 19 sort keys", 12972 + 19 * 1142 + 1136, sortDefault},
      {"view count, current, start, quick search, encryption", 35812, {0, 0, 0, 0, 0xFF, 3}},
      {"password check", 35818, Bytes(12, 0)},
      {"last merge partner", 35830, {'c', 'd', 'w', 'i', 'n', 0x02, 0x00, 0x03}},
      {"last merge time", 35838, {0, 0, 0, 0}},
      {"database id", 35842, {'c', 'd', 'w', 'i', 'n', 0x04, 0x00, 0x05}},
      {"tail", 35850, {0, 0}},
  };
  // Each slice is compared on its own, and the case name labels a mismatch.
  for (const Case& c : cases) EXPECT_EQ(At(b, c.offset, c.bytes.size()), c.bytes) << c.what;
}

// A record 0 made new again over one read from a file (the object reused by Init, a refused Open) is
// exactly a new one: nothing of the file stays, neither its decoded nor its undecoded views.
TEST_F(DbInfoTest, ANewRecordZeroOverAReadOneHasTheDefaultBytes) {
  // A new record, and below a read one that differs from it in every byte from 22 up to the view
  // count at 35812.
  const Bytes fresh = DefaultBytes();
  Bytes read = fresh;
  // The pattern puts odd values everywhere. For example, byte 22 becomes 22 × 7 + 3 = 157, and
  // byte 100 becomes 703 mod 256 = 191. The decoder must accept and repair them.
  for (size_t i = 22; i < 35812; ++i) read[i] = static_cast<uint8_t>(i * 7 + 3);
  auto info = std::make_unique<DbInfoRecord>();
  ASSERT_EQ(Decode(read, info.get()), 1);
  info->views[3].viewWord = 99;  // one view decoded and changed, the others still in the file's bytes
  // Guards the test: if the read record already encoded like a new one, the reset below would
  // prove nothing.
  ASSERT_NE(Encode(*info), fresh);
  SetDefaultDbInfo(info.get());
  Bytes again = Encode(*info);
  ASSERT_EQ(again.size(), fresh.size());
  // The ids are drawn anew for every new record.
  for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 8}, {35830, 35838}, {35842, 35850}})
    std::copy(fresh.begin() + from, fresh.begin() + to, again.begin() + from);
  // ASSERT stops at the first differing byte and names its index.
  for (size_t i = 0; i < fresh.size(); ++i)
    ASSERT_EQ(again[i], fresh[i]) << "byte " << i;
  // A copy of the new record has the new views too.
  auto copy = std::make_unique<DbInfoRecord>(*info);
  // The copy must carry the views as well as the plain members. Its view 19 order ends with 99, as
  // in the identity order.
  EXPECT_EQ(Encode(*copy), Encode(*info));
  EXPECT_EQ(copy->views[19].fieldOrder[99], 99);
}

TEST_F(DbInfoTest, NewRecordZeroMembers) {
  auto info = std::make_unique<DbInfoRecord>();
  SetDefaultDbInfo(info.get());
  // Format version 3 matches the level byte 3 at offset 27 of the new record's bytes.
  EXPECT_EQ(FormatVersion(*info), 3);
  EXPECT_EQ(info->syncHeader.serial, 1);
  // The sync header starts at serial 1, and the next serial handed out is 2.
  EXPECT_EQ(info->nextSerial, 2u);
  EXPECT_EQ(info->syncHeader.created, info->syncHeader.modified);
  for (int j = 0; j < kFieldCount; ++j)
    EXPECT_EQ(std::string(info->fields[j].name), "Field " + std::to_string(j + 1));
  EXPECT_TRUE(ValidateFieldOrder(*info));
  EXPECT_STREQ(info->author, "");

  // The defaults depend on the engine profile: with the handheld profile, the author and the first
  // 5 bytes of the database id change.
  SetEngineProfile(HandheldProfile());
  SetDefaultDbInfo(info.get());
  EXPECT_STREQ(info->author, "Pocket PC Corvalin");
  EXPECT_EQ(std::string(info->databaseId, info->databaseId + 5), "pdblb");
}

TEST_F(DbInfoTest, RecordZeroRoundTripsByteForByte) {
  const Bytes fresh = DefaultBytes();
  auto info = std::make_unique<DbInfoRecord>();
  // A new record decodes and encodes back to the same 35,852 bytes.
  ASSERT_EQ(Decode(fresh, info.get()), 1);
  EXPECT_EQ(Encode(*info), fresh);

  // Every kind of member set away from its default.
  info->syncHeader.flags = 0x10;
  info->nextUniqueValue = 0xDEADBEEF;
  info->filterRows[2] = FilterRow{1, 7, "abc", "xyz", -5, 123456, 3, 2};
  info->sortKeys[1] = SortKey{12, 0};
  info->lastPosition = 65535;
  info->openLastRecord = -1;
  std::strcpy(info->accessPassword, "secret");
  info->fields[4].type = kFieldCalculated;
  info->fields[4].length = -2;
  info->fields[4].tokenValues[0] = 9;
  // The 10 bytes include zeros after "1.5" and an 'x' past them. Number texts must therefore
  // round-trip as raw bytes, not as C strings.
  std::memcpy(info->fields[4].numberTexts, "1.5\0\0\0\0\0\0x", 10);
  std::memcpy(info->fields[4].defaultValue, "\x01\x02\x03", 3);
  info->fields[4].width = 160;
  info->recordHeadersOn = 0;
  info->filterWord = -300;
  // A swap keeps the order a permutation, so the reader keeps it instead of replacing it with the
  // identity order.
  std::swap(info->fieldOrder[0], info->fieldOrder[99]);
  info->popupSorted[3] = 1;
  info->fieldTable3[50] = 7;
  info->securityLevels = 0xC001;
  std::strcpy(info->comments, "A comment");
  info->pendingRecalc = 150;
  info->nextAlarm = 0x12345678;
  info->alarmRecordKey.serial = 0x0102;
  info->views[3].viewWord = 77;
  std::strcpy(info->views[3].name, "Open orders");
  // A column width of -1 must keep its sign through the 16-bit field.
  info->views[3].columns[8].width = -1;
  info->views[3].viewFilterWord = -2;
  info->views[3].fieldOrder[0] = 42;
  info->viewCount = 4;
  info->currentView = 3;
  info->passwordCheck[9] = 0xAB;
  info->lastMergeTime = 1000;

  const Bytes changed = Encode(*info);
  ASSERT_EQ(changed.size(), 35852u);
  auto back = std::make_unique<DbInfoRecord>();
  ASSERT_EQ(Decode(changed, back.get()), 1);
  // Decoding the changed bytes and encoding them again gives them back exactly, so nothing was
  // repaired or lost.
  EXPECT_EQ(Encode(*back), changed);
  EXPECT_EQ(back->fields[4].length, -2);
  EXPECT_EQ(back->openLastRecord, -1);
  EXPECT_EQ(back->lastPosition, 65535u);
  EXPECT_EQ(back->filterRows[2].low, -5);
  EXPECT_EQ(back->filterWord, -300);
  EXPECT_EQ(back->views[3].columns[8].width, -1);
  EXPECT_EQ(back->views[3].viewFilterWord, -2);
  // After the swap, position 0 holds field 99.
  EXPECT_EQ(back->fieldOrder[0], 99);
  EXPECT_STREQ(back->views[3].name, "Open orders");

  // The decoder reads exactly the record's 35,852 bytes: what follows them is not taken.
  Bytes longer = changed;
  // Nine bytes of 0xEE follow the record.
  longer.insert(longer.end(), 9, 0xEE);
  RecordIOMemory io;
  io.AddRecord(longer.data(), longer.size());
  auto fromLonger = std::make_unique<DbInfoRecord>();
  ASSERT_EQ(ReadDbInfoRecord(fromLonger.get(), io), 1);
  // The reader's position ends at 35,852: it consumed exactly one record 0.
  EXPECT_EQ(io.position, 35852);
  EXPECT_EQ(Encode(*fromLonger), changed);
}

// Each case writes a few bytes into a new record, decodes it, and checks how the out-of-range
// values were repaired.
TEST_F(DbInfoTest, ReadingRepairsWhatWouldIndexPastItsTable) {
  const Bytes fresh = DefaultBytes();
  auto info = std::make_unique<DbInfoRecord>();

  // writes are (offset, byte) pairs applied to the new bytes, and check inspects the decoded
  // record.
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> writes;
    void (*check)(const DbInfoRecord&);
  };
  const std::vector<Case> cases = {
      {"a repeated field gives the identity order",
       {{12275 + 3, 5}},
       [](const DbInfoRecord& i) { EXPECT_EQ(Bytes(i.fieldOrder, i.fieldOrder + 100), Identity(100)); }},
      {"a field number over 99 reads as 0 and a permutation is kept",
       {{12275 + 0, 5}, {12275 + 5, 200}},
       [](const DbInfoRecord& i) {
         EXPECT_EQ(i.fieldOrder[0], 5);
         EXPECT_EQ(i.fieldOrder[5], 0);
       }},
      {"a view order reads numbers over 99 as 0 and is not tested",
       {{12972 + 2 * 1142 + 66 + 7, 150}},
       [](const DbInfoRecord& i) {
         EXPECT_EQ(i.views[2].fieldOrder[7], 0);
         EXPECT_EQ(i.views[2].fieldOrder[8], 8);
       }},
      {"sort key fields outside 0-99 mean none",
       {{596, 120}, {598, 99}, {12972 + 1136, 100}},
       [](const DbInfoRecord& i) {
         EXPECT_EQ(i.sortKeys[0].field, 255);
         EXPECT_EQ(i.sortKeys[1].field, 99);
         EXPECT_EQ(i.views[0].sortKeys[0].field, 255);
       }},
      {"a filter row on a field outside 0-99 takes no part",
       {{33, 1},
        {34, 0x01},
        {35, 0x2C},
        {33 + 94, 1},
        {35 + 94, 99},
        {12972 + 570 + 1, 1},
        {12972 + 570 + 2, 0xFF}},
       [](const DbInfoRecord& i) {
         EXPECT_EQ(i.filterRows[0].enabled, 0);
         EXPECT_EQ(i.filterRows[0].field, 0);
         EXPECT_EQ(i.filterRows[1].enabled, 1);
         EXPECT_EQ(i.filterRows[1].field, 99);
         EXPECT_EQ(i.views[0].filterRows[0].enabled, 0);
       }},
      {"view count, current and start view stay inside the 20 views",
       {{35812, 0}, {35813, 50}, {35814, 30}, {35815, 40}},
       [](const DbInfoRecord& i) {
         EXPECT_EQ(i.viewCount, 20u);
         EXPECT_EQ(i.currentView, 0);
         EXPECT_EQ(i.startView, 255);
       }},
      {"search fields outside 0-99 mean all fields or none",
       {{12230, 150}, {35816, 100}, {603, 200}},
       [](const DbInfoRecord& i) {
         EXPECT_EQ(i.searchField, 255);
         EXPECT_EQ(i.quickSearchField, 255);
         EXPECT_EQ(i.lastFindField, 0);
       }},
  };
  // Each case starts from new bytes, but the same record object is reused, so a decode must
  // overwrite what the previous case left.
  for (const Case& c : cases) {
    Bytes b = fresh;
    for (auto [offset, value] : c.writes) b[offset] = value;
    ASSERT_EQ(Decode(b, info.get()), 1) << c.what;
    // Labels failures raised inside the check lambda with the case name.
    SCOPED_TRACE(c.what);
    c.check(*info);
  }

  // Views written while still undecoded (a read record 0 saved again as it is) are written repaired,
  // byte for byte as after decoding them; the written views read back as the repaired ones.
  {
    // Damage is placed only in views: view 2's order, view 0's sort key and view 5's first filter
    // row.
    Bytes damaged = fresh;
    damaged[12972 + 2 * 1142 + 66 + 7] = 150;  // view 2's order: a field over 99
    damaged[12972 + 1136] = 100;               // view 0's first sort key: no field
    damaged[12972 + 5 * 1142 + 570 + 2] = 0xFF;  // view 5's first filter row: field 0xFF..
    damaged[12972 + 5 * 1142 + 570 + 1] = 1;     // .. enabled
    auto undecoded = std::make_unique<DbInfoRecord>();
    ASSERT_EQ(Decode(damaged, undecoded.get()), 1);
    // After decoding, the views are still held as file bytes, which makes this the undecoded path.
    ASSERT_TRUE(undecoded->views.HasUndecoded());
    // Encoded straight from the undecoded views; the record below decodes every view before
    // encoding.
    const Bytes written = Encode(*undecoded);
    auto decoded = std::make_unique<DbInfoRecord>();
    ASSERT_EQ(Decode(damaged, decoded.get()), 1);
    for (const ViewDefinition& view : decoded->views) (void)view;  // every view decoded (and repaired)
    ASSERT_FALSE(decoded->views.HasUndecoded());
    // Both paths give the same bytes, and those bytes differ from the damaged input because the
    // repairs were written.
    EXPECT_EQ(written, Encode(*decoded));
    EXPECT_NE(written, damaged);
    // View 2's order entry is written as 0, and view 0's sort key as 255.
    EXPECT_EQ(written[12972 + 2 * 1142 + 66 + 7], 0);
    EXPECT_EQ(written[12972 + 1136], 255);
    auto back = std::make_unique<DbInfoRecord>();
    ASSERT_EQ(Decode(written, back.get()), 1);
    EXPECT_EQ(back->views[2].fieldOrder[7], 0);
    EXPECT_EQ(back->views[5].filterRows[0].enabled, 0);
    // The repaired bytes are stable: read back and written again, they do not change.
    EXPECT_EQ(Encode(*back), written);
  }

  // Texts that fill their field end at its last byte.
  Bytes b = fresh;
  std::memset(b.data() + 630 + 66, 'N', 20);
  std::memset(b.data() + 12578, 'A', 40);
  std::memset(b.data() + 12920, 'C', 20);
  std::memset(b.data() + 12972, 'V', 32);
  ASSERT_EQ(Decode(b, info.get()), 1);
  // The name (20 bytes), author (40), category (20) and view name (32) each end at their last
  // byte, so each string is one shorter than its field.
  EXPECT_EQ(std::strlen(info->fields[0].name), 19u);
  EXPECT_EQ(std::strlen(info->author), 39u);
  EXPECT_EQ(std::strlen(info->category), 19u);
  EXPECT_EQ(std::strlen(info->views[0].name), 31u);
}

// Input that is refused must return 0 and leave the record untouched. The category "Keep" detects
// any write.
TEST_F(DbInfoTest, AMissingOrShortRecordZeroIsRefusedAndChangesNothing) {
  auto info = std::make_unique<DbInfoRecord>();
  std::strcpy(info->category, "Keep");
  RecordIOMemory empty;
  // A reader with no record at all.
  EXPECT_EQ(ReadDbInfoRecord(info.get(), empty), 0);

  Bytes shortRecord = DefaultBytes();
  // One byte short of 35,852 is refused, and so is an empty record.
  shortRecord.resize(35851);
  EXPECT_EQ(Decode(shortRecord, info.get()), 0);
  EXPECT_EQ(Decode(Bytes{}, info.get()), 0);
  EXPECT_STREQ(info->category, "Keep");

  // A longer record decodes its first 35,852 bytes.
  Bytes longer = DefaultBytes();
  // 36,000 bytes are accepted. The category then comes from the default bytes and replaces "Keep".
  longer.resize(36000, 0xEE);
  EXPECT_EQ(Decode(longer, info.get()), 1);
  EXPECT_STREQ(info->category, "Unfiled");
}

// Reads record 0 from a database file on disk and tests the file shapes that must be refused.
TEST_F(DbInfoTest, RecordZeroAloneFromAFile) {
  const Bytes record0 = DefaultBytes();
  const Bytes popup(31, 0);
  auto info = std::make_unique<DbInfoRecord>();

  {
    // Record 0, the 100 popup records and the log: the records every database begins with.
    std::vector<Bytes> fixed(kFirstDataRecord, popup);
    fixed[0] = record0;
    TempFile good(DatabaseFile(fixed));
    // The file is accepted, and the record read is byte for byte the one written.
    ASSERT_EQ(ReadDbInfoFromFile(info.get(), good.path()), 1);
    EXPECT_EQ(Encode(*info), record0);
  }

  // Every refusal below must leave this category in place.
  std::strcpy(info->category, "Keep");
  {
    // Record 0 without the records every database has after it is no database.
    TempFile only(DatabaseFile({record0}));
    EXPECT_EQ(ReadDbInfoFromFile(info.get(), only.path()), 0);
  }
  EXPECT_EQ(ReadDbInfoFromFile(info.get(), "/nonexistent/none.pdb"), 0);
  {
    TempFile other(DatabaseFile({record0}, 0x5A716C72));  // 'Zqlr'
    EXPECT_EQ(ReadDbInfoFromFile(info.get(), other.path()), 0);
  }
  {
    TempFile none(DatabaseFile({}));
    EXPECT_EQ(ReadDbInfoFromFile(info.get(), none.path()), 0);
  }
  {
    Bytes file = DatabaseFile({record0, popup});
    // Bytes 76–77 hold the record count big-endian. 0xFF with the low byte 2 gives 0xFF02 = 65,282
    // entries.
    file[76] = 0xFF;  // 65,282 entries: the record list would run past the file
    TempFile listPastEnd(file);
    EXPECT_EQ(ReadDbInfoFromFile(info.get(), listPastEnd.path()), 0);
  }
  {
    Bytes file = DatabaseFile({record0});
    // Cutting 100 bytes from the end truncates record 0, the last record in the file.
    file.resize(file.size() - 100);
    TempFile cut(file);
    EXPECT_EQ(ReadDbInfoFromFile(info.get(), cut.path()), 0);
  }
  {
    // 50 bytes is shorter than the 78-byte header.
    TempFile tiny(Bytes(50, 0));
    EXPECT_EQ(ReadDbInfoFromFile(info.get(), tiny.path()), 0);
  }
  EXPECT_STREQ(info->category, "Keep");
}

// The category read alone (the handheld's database list) is the one the whole record 0 holds, and a file
// that the whole read refuses is refused too.
TEST_F(DbInfoTest, CategoryAloneFromAFile) {
  auto info = std::make_unique<DbInfoRecord>();
  SetDefaultDbInfo(info.get());
  // The author field (12578) comes before the category (12920) in record 0, so the same text sits
  // earlier in the record.
  std::strcpy(info->category, "Home Books");
  std::strcpy(info->author, "Home Books");  // the same text elsewhere does not mislead
  const Bytes record0 = Encode(*info);
  // DbInfoCategoryOffset gives the category's position inside record 0, where the encoded text
  // ends with a zero.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(record0.data()) + DbInfoCategoryOffset()), "Home Books");
  const Bytes popup(31, 0);
  PdbHeader header;
  char category[20] = {};
  struct Case {
    const char* what;
    Bytes file;
    int expected;
  } cases[] = {
      {"with other records", DatabaseFile({record0, popup, popup}), 1},
      {"record 0 alone", DatabaseFile({record0}), 1},
      {"another creator", DatabaseFile({record0}, 0x5A716C72), 0},
      {"no records", DatabaseFile({}), 0},
      {"shorter than a header", Bytes(50, 0), 0},
  };
  for (const Case& c : cases) {
    TempFile file(c.file);
    // Cleared before each case so that a category left by an earlier case cannot pass.
    std::memset(category, 0, sizeof category);
    EXPECT_EQ(ReadDbCategoryFromFile(file.path(), &header, category), c.expected) << c.what;
    // The category is only checked when the read succeeds.
    if (c.expected) {
      EXPECT_STREQ(category, "Home Books") << c.what;
    }
  }
  {
    Bytes file = DatabaseFile({record0});
    file.resize(file.size() - 100);  // record 0 cut short
    TempFile cut(file);
    EXPECT_EQ(ReadDbCategoryFromFile(cut.path(), &header, category), 0);
  }
  {
    Bytes shortZero = record0;
    // Cut to 30,000 bytes, record 0 still contains the category at 12920. It is refused anyway,
    // because the record is shorter than the full layout.
    shortZero.resize(30000);
    TempFile cut(DatabaseFile({shortZero, popup}));  // record 0 ends early, where record 1 starts
    EXPECT_EQ(ReadDbCategoryFromFile(cut.path(), &header, category), 0);
  }
  // A path that does not exist gives 0.
  EXPECT_EQ(ReadDbCategoryFromFile("/nonexistent/none.pdb", &header, category), 0);
}

// The named members of a field definition sit at their bytes of the 116-byte file layout.
TEST_F(DbInfoTest, NamedFieldDefinitionMembersSitAtTheirFileBytes) {
  struct Case {
    const char* name;
    void (*set)(FieldDefinition&);
    size_t at;  // file byte inside the definition
    uint8_t byte;
  } cases[] = {
      {"conditionOperator", [](FieldDefinition& f) { f.setConditionOperator(3); }, 12, 3},
      {"search from last", [](FieldDefinition& f) { f.setSearchFromLast(true); }, 12, 1},
      {"plug-in byte", [](FieldDefinition& f) { f.setPlugInByte(0xAB); }, 12, 0xAB},
      {"leftField", [](FieldDefinition& f) { f.setLeftField(7); }, 16, 7},
      {"displayField", [](FieldDefinition& f) { f.setDisplayField(11); }, 16, 11},
      {"key field", [](FieldDefinition& f) { f.setKeyField(12); }, 16, 12},
      {"rightField", [](FieldDefinition& f) { f.setRightField(8); }, 17, 8},
      {"shown field", [](FieldDefinition& f) { f.setShownField(13); }, 17, 13},
      {"previousRecordField", [](FieldDefinition& f) { f.setPreviousRecordField(14); }, 17, 14},
      {"no previousRecordField", [](FieldDefinition& f) { f.setPreviousRecordField(-1); }, 17, 255},
      {"trueField", [](FieldDefinition& f) { f.setTrueField(9); }, 18, 9},
      {"falseField", [](FieldDefinition& f) { f.setFalseField(10); }, 19, 10},
      {"numberText1", [](FieldDefinition& f) { f.numberText(1)[0] = '1'; }, 24, '1'},
      {"numberText2", [](FieldDefinition& f) { f.numberText(2)[0] = '2'; }, 33, '2'},
      {"resultType", [](FieldDefinition& f) { f.setResultType(5); }, 43, 5},
      {"numberText3", [](FieldDefinition& f) { f.numberText(3)[0] = '3'; }, 44, '3'},
      {"numberText4", [](FieldDefinition& f) { f.numberText(4)[0] = '4'; }, 54, '4'},
      {"numberText5", [](FieldDefinition& f) { f.numberText(5)[0] = '5'; }, 86, '5'},
      {"numberText6", [](FieldDefinition& f) { f.numberText(6)[0] = '6'; }, 95, '6'},
      {"first token kind", [](FieldDefinition& f) { f.tokenKinds()[0] = 4; }, 105, 4},
      {"last token kind", [](FieldDefinition& f) { f.tokenKinds()[10] = 3; }, 115, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A default-constructed record, not set to defaults, so only the setter's byte can differ
    // between the two encodings.
    auto info = std::make_unique<DbInfoRecord>();
    const Bytes before = Encode(*info);
    c.set(info->fields[2]);
    const Bytes after = Encode(*info);
    // Field 2 starts at 630 + 2 × 116 = 862 in record 0.
    const size_t at = 630 + 2 * 116 + c.at;
    EXPECT_EQ(after[at], c.byte);
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    // Exactly one byte changes, or none when that byte already held the value.
    EXPECT_EQ(changed, c.byte == before[at] ? 0u : 1u);
  }

  // Field numbers read back as -1 outside 0-99; number texts have their sizes and no seventh.
  FieldDefinition f;
  f.setLeftField(99);
  f.setRightField(100);
  f.setTrueField(-1);
  f.setShownField(0x80);
  // 99 is kept, while 100, -1 and 0x80 (128) all read back as -1.
  EXPECT_EQ(f.leftField(), 99);
  EXPECT_EQ(f.rightField(), -1);
  EXPECT_EQ(f.trueField(), -1);
  EXPECT_EQ(f.shownField(), -1);
  // Number texts 1 to 6 take 9, 10, 10, 10, 9 and 10 bytes. 0 and 7 have size 0 and no buffer.
  const int sizes[] = {0, 9, 10, 10, 10, 9, 10, 0};
  for (int n = 0; n <= 7; ++n) EXPECT_EQ(FieldDefinition::numberTextSize(n), sizes[n]) << n;
  EXPECT_EQ(f.numberText(0), nullptr);
  EXPECT_EQ(f.numberText(7), nullptr);
}

TEST_F(DbInfoTest, FieldOrderValidationAndDefinedViews) {
  auto info = std::make_unique<DbInfoRecord>();
  SetDefaultDbInfo(info.get());
  // The identity order and its reverse are both permutations and valid.
  EXPECT_EQ(ValidateFieldOrder(*info), 1);
  std::reverse(info->fieldOrder, info->fieldOrder + 100);
  EXPECT_EQ(ValidateFieldOrder(*info), 1);
  info->fieldOrder[10] = info->fieldOrder[11];
  // A duplicate makes the order invalid, and so does a field number of 100.
  EXPECT_EQ(ValidateFieldOrder(*info), 0);
  info->fieldOrder[10] = 100;
  EXPECT_EQ(ValidateFieldOrder(*info), 0);

  // Giving view 19 a name defines it. Unnamed view 0 and indices outside 0–19 are not defined.
  std::strcpy(info->views[19].name, "Last");
  EXPECT_EQ(IsViewDefined(*info, 19), 1);
  EXPECT_EQ(IsViewDefined(*info, 0), 0);
  EXPECT_EQ(IsViewDefined(*info, 20), 0);
  EXPECT_EQ(IsViewDefined(*info, -1), 0);
  EXPECT_EQ(IsViewDefined(*info, 255), 0);
}

// Every view column, filter row and field definition is decoded from its own bytes: record 0 filled
// with a different pattern in each of them (widths with the sign bit set, flag bytes of every value)
// decodes to the values its bytes spell and encodes back to the same bytes; the readers of one member
// at a time give the same members.
TEST_F(DbInfoTest, EveryColumnRowAndFieldDecodesFromItsOwnBytes) {
  // Offsets of the field table and the views in record 0, and the size of one view.
  constexpr size_t kFields = 630, kViews = 12972, kViewSize = 1142;
  Bytes bytes = DefaultBytes();
  // Writes v big-endian at at.
  auto put16 = [&](size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
  };
  for (size_t f = 0; f < 100; ++f) {
    const size_t at = kFields + 116 * f;
    // Type and length get the sign bit set, so they read as negative 16-bit values. The width
    // stays positive.
    put16(at, static_cast<uint16_t>(0x8000 + f));        // type
    put16(at + 2, static_cast<uint16_t>(0xFF00 + f));    // length
    put16(at + 6, static_cast<uint16_t>(0x7F00 + f));    // width
    // Fills bytes 4–65 apart from the width at 6–7. Each field gets a different pattern, f × 3 +
    // k.
    for (size_t k = 4; k < 66; ++k)
      if (k < 6 || k >= 8) bytes[at + k] = static_cast<uint8_t>(f * 3 + k);
    // Bytes 86–115 are the default value.
    for (size_t k = 86; k < 116; ++k) bytes[at + k] = static_cast<uint8_t>(f + k);  // default value
  }
  for (size_t v = 0; v < 20; ++v) {
    const size_t view = kViews + kViewSize * v;
    // Bytes 32 and 33 are the view's live-update and action bytes.
    bytes[view + 32] = static_cast<uint8_t>(v);
    bytes[view + 33] = static_cast<uint8_t>(0xE0 + v);
    for (size_t c = 0; c < 100; ++c)
      for (size_t k = 0; k < 4; ++k) bytes[view + 170 + 4 * c + k] = static_cast<uint8_t>(v * 41 + c * 7 + k * 67);
    for (size_t r = 0; r < 6; ++r) {
      const size_t row = view + 570 + 94 * r;
      // enabled alternates 0 and 1, and the field (v × 6 + r) mod 100 stays within 0–99, so no
      // repair changes them.
      put16(row, static_cast<uint16_t>(r & 1));
      put16(row + 2, static_cast<uint16_t>((v * 6 + r) % 100));
      for (size_t k = 4; k < 94; ++k) bytes[row + k] = static_cast<uint8_t>(v + r * 11 + k * 5);
    }
    // The view filter word at 1134 gets the sign bit.
    put16(view + 1134, static_cast<uint16_t>(0x8001 + v));
  }

  auto info = std::make_unique<DbInfoRecord>();
  ASSERT_EQ(Decode(bytes, info.get()), 1);
  // An exact round trip shows that none of the patterns triggered a repair.
  EXPECT_EQ(Encode(*info), bytes);

  // Reads a signed 16-bit big-endian value from the bytes.
  auto word = [&](size_t at) { return static_cast<int16_t>((bytes[at] << 8) | bytes[at + 1]); };
  for (size_t f = 0; f < 100; ++f) {
    const FieldDefinition& d = info->fields[f];
    const size_t at = kFields + 116 * f;
    EXPECT_EQ(d.type, word(at)) << f;
    EXPECT_EQ(d.length, word(at + 2)) << f;
    EXPECT_EQ(d.width, 0x7F00 + static_cast<int>(f)) << f;
    // encrypted is byte 11, formulaHeader2 is byte 65, and the last default-value byte is 115.
    EXPECT_EQ(d.encrypted, bytes[at + 11]) << f;
    EXPECT_EQ(d.formulaHeader2, bytes[at + 65]) << f;
    EXPECT_EQ(static_cast<uint8_t>(d.defaultValue[29]), bytes[at + 115]) << f;
  }
  for (size_t v = 0; v < 20; ++v) {
    const ViewDefinition& view = info->views[v];
    const size_t at = kViews + kViewSize * v;
    EXPECT_EQ(view.viewAction, 0xE0 + v) << v;
    for (size_t c = 0; c < 100; ++c) {
      const size_t column = at + 170 + 4 * c;
      ASSERT_EQ(view.columns[c].width, word(column)) << v << " " << c;
      ASSERT_EQ(view.columns[c].exportFlag, bytes[column + 2]) << v << " " << c;
      ASSERT_EQ(view.columns[c].editorVisible, bytes[column + 3]) << v << " " << c;
    }
    for (size_t r = 0; r < 6; ++r) {
      const size_t row = at + 570 + 94 * r;
      EXPECT_EQ(view.filterRows[r].enabled, static_cast<int>(r & 1));
      EXPECT_EQ(view.filterRows[r].field, static_cast<int>((v * 6 + r) % 100));
      EXPECT_EQ(static_cast<uint32_t>(view.filterRows[r].low),
                (uint32_t{bytes[row + 84]} << 24) | (bytes[row + 85] << 16) | (bytes[row + 86] << 8) | bytes[row + 87]);
      EXPECT_EQ(view.filterRows[r].group, bytes[row + 93]);
    }
    EXPECT_EQ(view.viewFilterWord, word(at + 1134)) << v;

    // One member at a time through a reader: the same values.
    RecordIOMemory io;
    // The view's 1142 bytes become a record of their own, and Next moves to it before
    // ReadViewDefinition reads from it.
    io.AddRecord(bytes.data() + at, kViewSize);
    ASSERT_TRUE(io.Next(nullptr, nullptr));
    auto alone = std::make_unique<ViewDefinition>();
    ReadViewDefinition(alone.get(), io);
    for (size_t c = 0; c < 100; ++c) {
      ASSERT_EQ(alone->columns[c].width, view.columns[c].width) << v << " " << c;
      ASSERT_EQ(alone->columns[c].exportFlag, view.columns[c].exportFlag) << v << " " << c;
      ASSERT_EQ(alone->columns[c].editorVisible, view.columns[c].editorVisible) << v << " " << c;
    }
    for (size_t r = 0; r < 6; ++r) {
      EXPECT_EQ(alone->filterRows[r].high, view.filterRows[r].high) << v << " " << r;
      EXPECT_EQ(std::memcmp(alone->filterRows[r].text2, view.filterRows[r].text2, 40), 0) << v << " " << r;
    }
    EXPECT_EQ(alone->viewWord, view.viewWord);
    EXPECT_EQ(alone->viewFilterWord, view.viewFilterWord);
  }
}
