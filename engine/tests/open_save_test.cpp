// Opening and saving whole database files: the bytes of a new empty database, open-then-save giving the
// same file, damaged files refused with their messages, saves that fail leaving the old file and the
// modified flag alone, the work done after loading, the small file routines, and an independent reader
// (Palm::PDB from libpalm-perl) reading what we wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "encryption.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "file_checks.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "pdb_file.h"
#include "record_entry_access.h"
#include "internal/file_io.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint32_t kEmptyFileSize = 78 + 8 * 102 + 2 + 40 + 35852 + 100 * 31 + 28;

Bytes ReadAll(const std::string& path) { return ReadFileBytes(path); }
void WriteAll(const std::string& path, const Bytes& bytes) { WriteFileBytes(path, bytes); }

uint32_t ListOffset(const Bytes& file, int record) { return DecodeBE32(file.data() + 78 + 8 * record); }

// What a database object holds, as bytes: the header, record 0, the popup records and the deleted-record
// log as Save would write them (with their list attributes and unique ids), then the counts and flags.
Bytes ObjectState(CorvalinPDB& db) {
  Bytes out(kPdbHeaderSize);
  EncodePdbHeader(db.Header(), out.data());
  RecordIOMemory io;
  FileIO::WriteDbInfo(db, io);
  for (int j = 0; j < kFieldCount; ++j) db.Popups().WritePopupRecord(j, io);
  FileIO::WriteDeletedRecords(db, io);
  for (const RecordIOMemory::Record& r : io.records) {
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    out.push_back(r.attributes);
    out.insert(out.end(), r.uniqueId, r.uniqueId + 3);
  }
  for (uint32_t v : {db.GetRecordCount(), static_cast<uint32_t>(db.IsLoaded()), static_cast<uint32_t>(db.IsModified()),
                     db.DeletedLog().Count(), static_cast<uint32_t>(db.DeletedLog().Present()),
                     static_cast<uint32_t>(db.Forms() != nullptr), static_cast<uint32_t>(FileIO::UniqueIdMap(db).count)})
    out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
  return out;
}

class OpenSaveTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir = NewScratchFolder("corvalin_open_save_test");
  }
  void TearDown() override {
    RemoveScratchFolder(dir);
    EngineTest::TearDown();
  }
  std::string Path(const std::string& name) { return (dir / name).string(); }

  // A database with a mixed layout, popup values, a deleted-record log and records of varied size.
  std::unique_ptr<CorvalinPDB> MakeSample(int records) {
    auto db = std::make_unique<CorvalinPDB>();
    db->SetName("Sample");
    const int types[] = {kFieldText, kFieldInteger, kFieldFloat, kFieldPopup, kFieldCheckBox,
                         kFieldDate, kFieldNote,    kFieldImage, kFieldLinked};
    for (int j = 0; j < 9; ++j) db->Layout().SetFieldType(j, types[j]);
    db->Popups().AddPopupItem("red", 3);
    db->Popups().AddPopupItem("green", 3);
    for (int k = 0; k < records; ++k) {
      Bytes b(db->FullRecordSize());
      InitRecordBuffer(b.data(), *db, b.size());
      std::string text = "record " + std::to_string(k);
      SetFieldValue(0, text.c_str(), b.data(), *db);
      const int32_t n = k * 3;
      SetFieldValue(1, &n, b.data(), *db);
      SetFieldValue(2, "1.5", b.data(), *db);
      std::string note(static_cast<size_t>(k % 300), 'n');
      SetFieldValue(6, note.c_str(), b.data(), *db);
      if (k % 5 == 0) {
        uint8_t image[2001];
        std::memset(image, k | 1, sizeof image);
        SetFieldValue(7, image, b.data(), *db);
      }
      EXPECT_EQ(AddRecordAsStored(*db, b.data(), 1), 1);  // "1.5" as another program leaves it
    }
    if (records > 2) db->DeleteRecord(1, 0);
    return db;
  }
  std::string Saved(CorvalinPDB& db, const std::string& name) {
    db.SetFilePath(Path(name).c_str());
    EXPECT_TRUE(db.Save().ok);
    return Path(name);
  }
  DatabaseResult OpenInto(CorvalinPDB& db, const std::string& path) {
    db.SetFilePath(path.c_str());
    return db.Open(0);
  }

  fs::path dir;
};

// The creation date of a new database is the time of its first file (not the new header's 30 April
// 1998); later saves keep it.
TEST_F(OpenSaveTest, ANewDatabaseIsCreatedWhenItsFirstFileIsWritten) {
  CorvalinPDB db;
  db.SetName("Dated");
  EXPECT_EQ(db.Header().creationDate, kNewDatabaseCreationDate);
  const uint32_t first = clock.Now();
  const std::string p = Saved(db, "dated.pdb");
  EXPECT_EQ(DecodeBE32(ReadAll(p).data() + 36), first);
  clock.Advance(86400);
  db.SetModified(1);
  EXPECT_TRUE(db.Save().ok);
  EXPECT_EQ(DecodeBE32(ReadAll(p).data() + 36), first);
  EXPECT_EQ(DecodeBE32(ReadAll(p).data() + 40), clock.Now());

  // Another new database's first file is created when it is written, whether it replaces a file of that
  // name (this one) or goes elsewhere whole (SaveInto): both write the same date.
  clock.Advance(3600);
  struct MemoryFile : WritableFile {
    int Append(const void* data, size_t n) override {
      bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
      return 0;
    }
    int Sync() override { return 0; }
    int Close() override { return 0; }
    Bytes bytes;
  };
  for (const bool replaces : {true, false}) {
    SCOPED_TRACE(replaces ? "saved over a file" : "saved into a file of the caller");
    CorvalinPDB other;
    other.SetName("Later");
    uint32_t created = 0;
    if (replaces) {
      other.SetFilePath(p.c_str());
      ASSERT_TRUE(other.Save().ok);
      created = DecodeBE32(ReadAll(p).data() + 36);
    } else {
      MemoryFile out;
      ASSERT_TRUE(other.SaveInto(out).ok);
      ASSERT_GE(out.bytes.size(), 40u);
      created = DecodeBE32(out.bytes.data() + 36);
    }
    EXPECT_EQ(created, clock.Now());
    EXPECT_EQ(other.Header().creationDate, clock.Now());
  }
}

TEST_F(OpenSaveTest, NewEmptyDatabaseSavesAsTheFixedLayout) {
  CorvalinPDB db;
  db.SetName("Empty");
  const std::string p = Saved(db, "empty.pdb");
  const Bytes f = ReadAll(p);
  ASSERT_EQ(f.size(), kEmptyFileSize);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.data()), "Empty");
  EXPECT_EQ(DecodeBE16(f.data() + 32), 8);            // backup attribute from record 0
  EXPECT_EQ(DecodeBE32(f.data() + 40), clock.Now());  // modification date: now (no daylight saving)
  EXPECT_EQ(DecodeBE32(f.data() + 36), clock.Now());  // created now, not on the new header's date
  EXPECT_EQ(DecodeBE32(f.data() + 52), 896u);         // appInfoID
  EXPECT_EQ(DecodeBE32(f.data() + 60), kTypeDATA);
  EXPECT_EQ(DecodeBE32(f.data() + 64), kCreatorCrvl);
  EXPECT_EQ(DecodeBE16(f.data() + 76), 102);
  EXPECT_EQ(ListOffset(f, 0), 936u);
  EXPECT_EQ(f[78 + 4], 0x40);  // record 0 dirty: the database was changed (named)
  for (int j = 0; j < 100; ++j) EXPECT_EQ(ListOffset(f, 1 + j), 936u + 35852 + 31 * j);
  EXPECT_EQ(ListOffset(f, 101), kEmptyFileSize - 28);
  EXPECT_EQ(Bytes(f.begin() + 894, f.begin() + 936), Bytes(42, 0));
  EXPECT_EQ(f[936 + 22], 'C');  // the "Corva" marker after record 0's header
  EXPECT_EQ(f[kEmptyFileSize - 28], 22);
  EXPECT_EQ(db.IsModified(), 0);

  CorvalinPDB back;
  const DatabaseResult opened = OpenInto(back, p);
  ASSERT_TRUE(opened.ok) << opened.message;
  EXPECT_EQ(back.GetRecordCount(), 0u);
  EXPECT_EQ(back.IsLoaded(), 1);
  EXPECT_STREQ(back.GetName(), "Empty");
  EXPECT_EQ(FileIO::UniqueIdMap(back).count, 101);
}

// Open maps every unique id to its record's place (record 0, the popup records, then the data records;
// the log has none) whether or not it rechecks the flags.
TEST_F(OpenSaveTest, OpenMapsTheUniqueIdsOfEveryRecord) {
  auto db = MakeSample(40);
  for (uint32_t k = 0; k < db->GetRecordCount(); ++k) {
    uint8_t* uid = MutableEntry(*db, k)->uniqueId;
    uid[0] = static_cast<uint8_t>(k);
    uid[1] = 0xA5;
    uid[2] = static_cast<uint8_t>(0x80 | k);
  }
  FileIO::SetRecordZeroEntry(*db, FileIO::RecordZeroAttributes(*db), {FileIO::RecordZeroUniqueId(*db)[0], FileIO::RecordZeroUniqueId(*db)[1], 0x11});
  db->Popups().GetPopupTable(7)->uniqueId[0] = 0x22;
  const uint32_t n = db->GetRecordCount();
  ASSERT_GT(n, 30u);
  const std::string p = Saved(*db, "ids.pdb");
  for (int recheck = 0; recheck < 2; ++recheck) {
    CorvalinPDB back;
    back.SetFilePath(p.c_str());
    const DatabaseResult opening = back.Open(recheck);
    ASSERT_TRUE(opening.ok) << opening.message;
    ASSERT_EQ(back.GetRecordCount(), n) << recheck;
    // The pairs of mapping the records in memory as Open left them.
    UIDMap rebuilt;
    FileIO::BuildUIDMap(back, rebuilt);
    // Records deleted after Open (the block of the file going with the last of them) leave the map of
    // the Open as it was.
    if (recheck)
      while (back.GetRecordCount()) back.DeleteRecord(back.GetRecordCount() - 1, 0);
    const UIDMap& map = FileIO::UniqueIdMap(back);
    ASSERT_EQ(map.count, static_cast<int32_t>(101 + n)) << recheck;
    ASSERT_EQ(map.entries.size(), 101 + n) << recheck;
    EXPECT_EQ(map.capacity, 200) << recheck;
    EXPECT_EQ(map.entries[0].uniqueId, 0x110000u) << recheck;
    EXPECT_EQ(map.entries[8].uniqueId, 0x22u) << recheck;
    for (uint32_t k = 0; k < n; ++k) {
      const UIDMap::Entry& e = map.entries[101 + k];
      EXPECT_EQ(e.position, 101 + k) << recheck;
      EXPECT_EQ(e.uniqueId, k | 0xA500u | ((0x80u | k) << 16)) << recheck << " " << k;
    }
    ASSERT_EQ(rebuilt.entries.size(), map.entries.size());
    for (size_t i = 0; i < rebuilt.entries.size(); ++i) {
      EXPECT_EQ(rebuilt.entries[i].uniqueId, map.entries[i].uniqueId) << i;
      EXPECT_EQ(rebuilt.entries[i].position, map.entries[i].position) << i;
    }
  }
}

TEST_F(OpenSaveTest, OpenThenSaveGivesTheSameBytes) {
  auto db = MakeSample(40);
  EditLayout(db, [&](auto& layout) { layout.backup = 0; });
  const std::string first = Saved(*db, "first.pdb");
  const Bytes a = ReadAll(first);
  EXPECT_EQ(DecodeBE16(a.data() + 32) & 8, 0);
  EXPECT_EQ(a[78 + 4], 0x40);  // saved while modified

  clock.Advance(86400);
  CorvalinPDB copy;
  ASSERT_TRUE(OpenPath(copy, first.c_str(), 1).ok);
  EXPECT_EQ(copy.IsModified(), 0);
  ASSERT_EQ(copy.GetRecordCount(), db->GetRecordCount());
  for (uint32_t i = 0; i < copy.GetRecordCount(); ++i) {
    const RecordEntry *x = db->GetRecordEntry(i), *y = copy.GetRecordEntry(i);
    ASSERT_EQ(x->size, y->size);
    EXPECT_EQ(std::memcmp(x->image.get(), y->image.get(), x->size), 0);
    EXPECT_EQ(x->attributes, y->attributes);
  }
  EXPECT_EQ(copy.DeletedLog().Count(), 1u);
  EXPECT_EQ(copy.Popups().PopupItemCount(3), 2);

  const Bytes b = ReadAll(Saved(copy, "second.pdb"));
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(DecodeBE32(b.data() + 40), DecodeBE32(a.data() + 40) + 86400);
  Bytes x = a, y = b;
  std::fill_n(x.begin() + 40, 4, 0);
  std::fill_n(y.begin() + 40, 4, 0);
  x[78 + 4] &= 0xBF;  // the dirty bit of record 0
  y[78 + 4] &= 0xBF;
  EXPECT_TRUE(x == y);
}

// Opening without the data records reads what lies before them as Open reads it and no record; the
// data records are not its to judge, but a damaged layout is refused as Open refuses it.
TEST_F(OpenSaveTest, OpeningWithoutRecordsReadsWhatLiesBeforeThem) {
  auto db = MakeSample(40);
  const std::string path = Saved(*db, "head.pdb");
  CorvalinPDB whole, head;
  ASSERT_TRUE(OpenInto(whole, path).ok);
  head.SetFilePath(path.c_str());
  ASSERT_TRUE(head.OpenWithoutRecords().ok);
  EXPECT_EQ(head.GetRecordCount(), 0u);
  for (int j = 0; j < kFieldCount; ++j) {
    EXPECT_EQ(head.GetInfo().fields[j].type, whole.GetInfo().fields[j].type) << j;
    EXPECT_STREQ(head.GetInfo().fields[j].name, whole.GetInfo().fields[j].name) << j;
  }
  EXPECT_EQ(head.GetInfo().viewCount, whole.GetInfo().viewCount);
  EXPECT_EQ(head.Popups().PopupItemCount(3), 2);
  EXPECT_EQ(head.DeletedLog().Count(), whole.DeletedLog().Count());
  EXPECT_STREQ(head.GetName(), "Sample");

  // A data record cut short: Open refuses the file, opening without the records does not read it.
  Bytes bytes = ReadAll(path);
  const uint32_t last = DecodeBE32(bytes.data() + kPdbHeaderSize + (kFirstDataRecord + 38) * kRecordListEntrySize);
  bytes.resize(last + 3);
  const std::string cut = Path("cut.pdb");
  WriteAll(cut, bytes);
  CorvalinPDB cutWhole, cutHead;
  EXPECT_FALSE(OpenInto(cutWhole, cut).ok);
  cutHead.SetFilePath(cut.c_str());
  EXPECT_TRUE(cutHead.OpenWithoutRecords().ok);

  // A popup record damaged: both refuse the file with one cause.
  Bytes damaged = ReadAll(path);
  EncodeBE16(damaged.data() + DecodeBE32(damaged.data() + kPdbHeaderSize + kRecordListEntrySize) + 23, 60);
  const std::string bad = Path("bad.pdb");
  WriteAll(bad, damaged);
  CorvalinPDB badWhole, badHead;
  const DatabaseResult refusedWhole = OpenInto(badWhole, bad);
  badHead.SetFilePath(bad.c_str());
  const DatabaseResult refusedHead = badHead.OpenWithoutRecords();
  ASSERT_FALSE(refusedWhole.ok);
  EXPECT_FALSE(refusedHead.ok);
  EXPECT_EQ(refusedHead.cause, refusedWhole.cause);
  EXPECT_EQ(refusedHead.message, refusedWhole.message);
}

// The object made to be opened (OpenDatabaseObject) holds after the open what a new object opened holds:
// header, record 0, popup records, log, records and flags, with and without the recheck; it takes no
// new ids for the parts the file replaces. A file it cannot open leaves a new database, and the result
// says why.
TEST_F(OpenSaveTest, AnObjectMadeToBeOpenedHoldsWhatANewObjectOpenedHolds) {
  auto db = MakeSample(40);
  EditLayout(db, [&](auto& layout) { layout.pendingRecalc = 1; });
  const std::string path = Saved(*db, "sample.pdb");
  for (int recheck : {0, 1}) {
    CorvalinPDB opened;
    ASSERT_TRUE(OpenPath(opened, path.c_str(), recheck).ok);
    SequenceRandom used;
    SetEngineRandom(&used);
    OpenedDatabase opening = OpenDatabaseObject(path.c_str(), recheck);
    SetEngineRandom(&random);
    ASSERT_NE(opening.db, nullptr);
    ASSERT_TRUE(opening.result.ok) << opening.result.message;
    std::unique_ptr<CorvalinPDB> made = std::move(opening.db);
    EXPECT_EQ(used.Next15(), 0) << "no random value was drawn";
    EXPECT_STREQ(made->GetFilePath(), path.c_str());
    EXPECT_EQ(ObjectState(*made), ObjectState(opened)) << recheck;
    ASSERT_EQ(made->GetRecordCount(), opened.GetRecordCount());
    for (uint32_t i = 0; i < made->GetRecordCount(); ++i) {
      const RecordEntry *x = opened.GetRecordEntry(i), *y = made->GetRecordEntry(i);
      ASSERT_EQ(x->size, y->size) << i;
      EXPECT_EQ(std::memcmp(x->image.get(), y->image.get(), x->size), 0) << i;
      EXPECT_EQ(x->attributes, y->attributes) << i;
    }
    const Bytes a = ReadAll(Saved(opened, "a.pdb"));
    const Bytes b = ReadAll(Saved(*made, "b.pdb"));
    EXPECT_TRUE(a == b) << recheck;
  }

  // A missing file: a new database with the path, the sentence in the result and nothing shown until
  // the caller shows it (ShowOpenRefusal) in a message box.
  host.messages.clear();
  const std::string none = Path("none.pdb");
  SequenceRandom used;
  SetEngineRandom(&used);
  OpenedDatabase opening = OpenDatabaseObject(none.c_str(), 0);
  ASSERT_NE(opening.db, nullptr);
  EXPECT_FALSE(opening.result.ok);
  EXPECT_EQ(opening.result.error, ENOENT);
  EXPECT_TRUE(host.messages.empty());
  ShowOpenRefusal(opening.result);
  std::unique_ptr<CorvalinPDB> made = std::move(opening.db);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "Error");
  EXPECT_EQ(host.messages[0].text, "The database " + none + " does not exist.");
  EXPECT_STREQ(made->GetFilePath(), none.c_str());
  SequenceRandom same;
  SetEngineRandom(&same);
  CorvalinPDB fresh;
  EXPECT_EQ(ObjectState(*made), ObjectState(fresh));
  EXPECT_EQ(same.Next15(), used.Next15());
  SetEngineRandom(&random);
  // It saves as a new database does and opens again.
  made->SetFilePath(Path("from_none.pdb").c_str());
  ASSERT_TRUE(made->Save().ok);
  CorvalinPDB again;
  EXPECT_TRUE(OpenInto(again, Path("from_none.pdb")).ok);
}

TEST_F(OpenSaveTest, DamagedFilesFailWithTheirMessages) {
  auto db = MakeSample(4);
  const Bytes good = ReadAll(Saved(*db, "good.pdb"));
  const uint32_t firstData = ListOffset(good, 102);

  // Each refusal names the file and says what is wrong with it.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string cause;     // the words after the file's name
    int unreadableRecord;  // the record named in the "ERROR:Reading Record" box, -1 for none
  };
  auto setCount = [](Bytes& f, uint16_t n) { EncodeBE16(f.data() + 76, n); };
  const int last = 102 + static_cast<int>(db->GetRecordCount()) - 1;
  const std::string size = GroupedCount(good.size());
  const std::string listEnd = GroupedCount(78 + 8 * (last + 1));
  const Case cases[] = {
      {"creator", [](Bytes& f) { std::memcpy(f.data() + 64, "Zqlr", 4); }, "is not a Corvalin database", -1},
      {"short", [](Bytes& f) { f.resize(60); },
       "is 60 bytes long, too short for a Corvalin database (its header alone is 78 bytes)", -1},
      {"list", [&](Bytes& f) { setCount(f, 60000); },
       "is damaged: the header claims 60,000 records, but the file of " + size + " bytes holds a record list of only " +
           GroupedCount((good.size() - 78) / 8),
       -1},
      {"fixed records missing", [&](Bytes& f) { setCount(f, 50); },
       "is damaged: it lists 50 records, fewer than the 102 that every database begins with", -1},
      {"record 0 cut", [&](Bytes& f) { EncodeBE32(f.data() + 78 + 8, 936 + 100); },
       "is damaged: its layout (record 0) is " + std::to_string(936 + 100 - ListOffset(good, 0)) +
           " bytes long, cut short (it is 35,852 bytes)",
       -1},
      {"offsets backwards", [&](Bytes& f) { EncodeBE32(f.data() + 78 + 8 * 104, firstData - 10); },
       "is damaged: record 104 starts at byte " + GroupedCount(firstData - 10) + ", before record 103 (at byte " +
           GroupedCount(ListOffset(good, 103)) + "): the record list runs backwards",
       -1},
      {"list into the header", [&](Bytes& f) { EncodeBE32(f.data() + 78 + 8 * 5, 40); },
       "is damaged: record 5 starts at byte 40, inside the header and record list (which end at byte " + listEnd + ")",
       -1},
      {"list into the list", [&](Bytes& f) { EncodeBE32(f.data() + 78 + 8 * 103, 200); },
       "is damaged: record 103 starts at byte 200, inside the header and record list (which end at byte " + listEnd +
           ")",
       -1},
      {"popup record cut", [&](Bytes& f) { EncodeBE16(f.data() + ListOffset(f, 1) + 23, 60); },
       "is damaged: its popup lists (records 1 to 100) cannot be decoded", -1},
      // Popup records further on, after empty ones and the one with items.
      {"popup record cut after good ones", [&](Bytes& f) { EncodeBE16(f.data() + ListOffset(f, 50) + 23, 60); },
       "is damaged: its popup lists (records 1 to 100) cannot be decoded", -1},
      {"popup offsets backwards", [&](Bytes& f) { EncodeBE32(f.data() + 78 + 8 * 61, ListOffset(f, 60) - 1); },
       "is damaged: record 61 starts at byte " + GroupedCount(ListOffset(good, 60) - 1) +
           ", before record 60 (at byte " + GroupedCount(ListOffset(good, 60)) + "): the record list runs backwards",
       -1},
      {"popup record past the end", [&](Bytes& f) { EncodeBE32(f.data() + 78 + 8 * 70, 0x7FFFFFF0); },
       "is damaged: record 70 starts at byte 2,147,483,632, past the end of the file (" + size + " bytes)", -1},
      {"record past the end", [&](Bytes& f) { EncodeBE32(f.data() + 78 + 8 * last, 0x7FFFFFF0); },
       "is damaged: record " + std::to_string(last) + " starts at byte 2,147,483,632, past the end of the file (" +
           size + " bytes)",
       -1},
      {"truncated in the records", [&](Bytes& f) { f.resize(ListOffset(f, last) - 5); },
       "is damaged: record " + std::to_string(last) + " starts at byte " + GroupedCount(ListOffset(good, last)) +
           ", past the end of the file (" + GroupedCount(ListOffset(good, last) - 5) + " bytes)",
       -1},
      {"garbage after the records", [&](Bytes& f) { f.resize(f.size() + 70000, 0x5A); },
       "is damaged: its last record (" + std::to_string(last) + ") would be " +
           GroupedCount(good.size() + 70000 - ListOffset(good, last)) +
           " bytes long (the file ends there); a record is at most 65,535 bytes, so the file holds something else "
           "after its records",
       -1},
      {"last data record empty", [&](Bytes& f) { f.resize(ListOffset(f, last)); },
       "is damaged: record " + std::to_string(last) + ": an empty record", -1},
  };
  // A refused open leaves the object as a new one (made with the same clock and random values), and
  // a save of it writes a database that opens again.
  auto expectLikeNew = [&](CorvalinPDB& target, SequenceRandom& used, const std::string& name) {
    SequenceRandom same;
    SetEngineRandom(&same);
    CorvalinPDB made;
    EXPECT_EQ(ObjectState(target), ObjectState(made)) << name;
    EXPECT_EQ(same.Next15(), used.Next15()) << name;
    SetEngineRandom(&random);
    const std::string resaved = Path("resaved.pdb");
    target.SetFilePath(resaved.c_str());
    ASSERT_TRUE(target.Save().ok) << name;
    CorvalinPDB reread;
    const DatabaseResult opened = OpenInto(reread, resaved);
    EXPECT_TRUE(opened.ok) << name << ": " << opened.message;
  };
  for (const Case& c : cases) {
    Bytes f = good;
    c.damage(f);
    const std::string p = Path(std::string("bad_") + c.name + ".pdb");
    WriteAll(p, f);
    host.messages.clear();
    CorvalinPDB target;
    SequenceRandom used;
    SetEngineRandom(&used);
    const DatabaseResult opened = OpenInto(target, p);
    EXPECT_FALSE(opened.ok) << c.name;
    const std::string expected = "The database " + p + " " + c.cause + ".";
    EXPECT_EQ(opened.message, expected) << c.name;
    EXPECT_EQ(opened.cause, c.cause) << c.name;
    EXPECT_EQ(target.GetRecordCount(), 0u) << c.name;
    EXPECT_EQ(target.IsLoaded(), 0) << c.name;
    expectLikeNew(target, used, c.name);
    if (c.unreadableRecord >= 0) {
      ASSERT_EQ(host.messages.size(), 1u) << c.name;
      EXPECT_EQ(host.messages[0].caption, "ERROR!");
      EXPECT_EQ(host.messages[0].text, "ERROR:Reading Record: " + std::to_string(c.unreadableRecord) + "\n");
    } else {
      EXPECT_TRUE(host.messages.empty()) << c.name;
    }

    // The same file through the object made to be opened: refused alike, and a new database after.
    SequenceRandom usedToo;
    SetEngineRandom(&usedToo);
    OpenedDatabase opening = OpenDatabaseObject(p.c_str(), 0);
    ASSERT_NE(opening.db, nullptr) << c.name;
    EXPECT_FALSE(opening.result.ok) << c.name;
    EXPECT_EQ(opening.result.message, expected) << c.name;
    std::unique_ptr<CorvalinPDB> made = std::move(opening.db);
    EXPECT_STREQ(made->GetFilePath(), p.c_str()) << c.name;
    EXPECT_EQ(made->IsLoaded(), 0) << c.name;
    expectLikeNew(*made, usedToo, c.name);
  }

  // An object that held a database before keeps nothing of it either.
  {
    CorvalinPDB reused;
    ASSERT_TRUE(OpenInto(reused, Path("good.pdb")).ok);
    SequenceRandom used;
    SetEngineRandom(&used);
    EXPECT_FALSE(OpenInto(reused, Path("bad_creator.pdb")).ok);
    expectLikeNew(reused, used, "reused");
  }

  CorvalinPDB missing;
  const DatabaseResult none = OpenInto(missing, Path("none.pdb"));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, "The database " + Path("none.pdb") + " does not exist.");
  host.messages.clear();
  EXPECT_FALSE(OpenPath(missing, Path("none.pdb").c_str(), 0).ok);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "Error");

  // More data records than the table has slots.
  EngineProfile small = DesktopProfile();
  small.recordSlots = 2;
  SetEngineProfile(small);
  CorvalinPDB tooMany;
  const DatabaseResult refused = OpenInto(tooMany, Path("good.pdb"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "The database " + Path("good.pdb") + " holds " +
                         std::to_string(DecodeBE16(good.data() + 76) - 102) + " records; at most 2 can be read here.");
}

TEST_F(OpenSaveTest, AFailedSaveKeepsTheOldFileAndTheModifiedFlag) {
  auto db = MakeSample(6);
  const std::string p = Saved(*db, "keep.pdb");
  const Bytes before = ReadAll(p);

  // A record that cannot be written (too long for a record) fails the save half way through.
  db->Popups().AddPopupItem("blue", 3);
  db->SetModified(1);
  RecordEntry* e = MutableEntry(*db, 2);
  const Bytes oldImage(e->image.get(), e->image.get() + e->size);
  e->SetImage(std::unique_ptr<uint8_t[]>(new uint8_t[70000]()), 70000);
  EXPECT_FALSE(db->Save().ok);
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_EQ(ReadAll(p), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no stray file
  std::unique_ptr<uint8_t[]> back(new uint8_t[oldImage.size()]);
  std::memcpy(back.get(), oldImage.data(), oldImage.size());
  e->SetImage(std::move(back), static_cast<uint32_t>(oldImage.size()));

  db->SetFilePath(Path("no/such/folder/x.pdb").c_str());
  EXPECT_FALSE(db->Save().ok);
  EXPECT_EQ(db->IsModified(), 1);

  // Saving through a link writes the file it names and keeps the link.
  const std::string link = Path("link.pdb");
  fs::create_symlink(p, link);
  db->SetFilePath(link.c_str());
  ASSERT_TRUE(db->Save().ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadAll(p), before);
  EXPECT_EQ(db->IsModified(), 0);
}

TEST_F(OpenSaveTest, PendingWorkIsDoneAfterLoading) {
  auto db = MakeSample(5);
  EditLayout(db, [&](auto& layout) { layout.pendingRecalc = 103; });  // no calculated field: only the flag goes
  db->Layout().RequestResort();
  EditLayout(db, [&](auto& layout) {
    layout.sortKeys[0].field = 1;
    layout.sortKeys[0].direction = 0;  // descending by the Integer field
  });
  const std::string p = Saved(*db, "pending.pdb");

  CorvalinPDB plain;
  ASSERT_TRUE(OpenPath(plain, p.c_str(), 0).ok);
  EXPECT_EQ(plain.GetInfo().resortPending, 1);

  FilterTable table;
  CorvalinPDB rechecked;
  rechecked.BindFilterTable(&table);
  ASSERT_TRUE(OpenPath(rechecked, p.c_str(), 1).ok);
  EXPECT_EQ(rechecked.GetInfo().pendingRecalc, 0u);
  EXPECT_EQ(rechecked.GetInfo().resortPending, 0);
  ASSERT_EQ(rechecked.GetRecordCount(), 4u);
  int32_t previous = INT32_MAX;
  for (uint32_t i = 0; i < rechecked.GetRecordCount(); ++i) {
    int32_t v = FieldIntegerValue(rechecked, rechecked.GetRecordImage(i), 1);
    EXPECT_LE(v, previous);
    previous = v;
  }
  EXPECT_EQ(table.Count(), 4u);
}

TEST_F(OpenSaveTest, AccessLevelAndToolBuilds) {
  auto db = MakeSample(3);
  EditLayout(db, [&](auto& layout) { layout.securityLevels = 2; });  // opening: no access
  const std::string p = Saved(*db, "locked.pdb");
  CorvalinPDB locked;
  const DatabaseResult lockedOpen = OpenInto(locked, p);
  EXPECT_TRUE(lockedOpen.ok);
  EXPECT_EQ(lockedOpen.note, "Action Not Allowed for this Database!");
  EXPECT_EQ(lockedOpen.message, "");

  SetEngineProfile(OdbcDriverProfile());
  CorvalinPDB tool(Path("none.pdb").c_str());
  host.messages.clear();
  EXPECT_FALSE(OpenWithMessage(tool, 0).ok);
  EXPECT_TRUE(host.messages.empty());
  ASSERT_FALSE(host.traces.empty());
  EXPECT_EQ(host.traces.back(), "PDBLIB: The database " + Path("none.pdb") + " does not exist.");
  CorvalinPDB opened(p.c_str());
  ASSERT_TRUE(opened.Open(1).ok);
  EXPECT_EQ(opened.BoundFilterTable()->Count(), opened.GetRecordCount());  // the tool's own table is built
  FileInfo longAgo;  // a time the save would replace with its own, were it noted
  opened.RememberFileTime(longAgo);
  const uint32_t noted = FileIO::SeenFileTime(opened);
  ASSERT_TRUE(opened.Save().ok);
  EXPECT_EQ(FileIO::SeenFileTime(opened), noted);  // the tools do not note the file time on save
}

TEST_F(OpenSaveTest, ToolSavesEncipherWithTheSavePassword) {
  SetEngineProfile(DeviceSyncProfile());
  auto db = MakeSample(3);
  EditLayout(db, [&](auto& layout) {
    layout.fields[0].encrypted = 1;
    layout.encryptionMode = 0;
  });
  Saved(*db, "plain.pdb");
  EXPECT_EQ(AnyRecordEncrypted(*db), 0);  // no save password: written as it is
  db->SetPassword("pw");
  Saved(*db, "ciphered.pdb");
  CorvalinPDB back;
  ASSERT_TRUE(OpenPath(back, Path("ciphered.pdb").c_str(), 0).ok);
  EXPECT_EQ(AnyRecordEncrypted(back), 1);
  EXPECT_EQ(HasEncryptionFlag(back), 1);
}

TEST_F(OpenSaveTest, FileRoutines) {
  auto db = MakeSample(4);
  const std::string p = Saved(*db, "raw.pdb");
  const Bytes f = ReadAll(p);

  const DatabaseFileJudgement sound = JudgeDatabaseFile(p);
  EXPECT_EQ(sound.cause, "");
  EXPECT_STREQ(sound.header.name, "Sample");
  Bytes other = f;
  std::memcpy(other.data() + 64, "BOOK", 4);
  WriteAll(Path("other.pdb"), other);
  const DatabaseFileJudgement notOurs = JudgeDatabaseFile(Path("other.pdb"));
  EXPECT_TRUE(notOurs.notOurs);
  EXPECT_EQ(notOurs.cause, "is not a Corvalin database");
  const DatabaseFileJudgement missing = JudgeDatabaseFile(Path("none.pdb"));
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.cause, "does not exist");
  EXPECT_EQ(FileExists(p.c_str()), 1);
  EXPECT_EQ(FileExists(Path("none.pdb").c_str()), 0);
  EXPECT_EQ(FileExists(Path("").c_str()), 0);  // a folder is not a file
  EXPECT_EQ(FileSize(p.c_str()), static_cast<long>(f.size()));
  EXPECT_EQ(FileSize(Path("none.pdb").c_str()), 0);

  const int n = DecodeBE16(f.data() + 76);
  uint32_t length = 0;
  std::unique_ptr<uint8_t[]> raw = ReadRawRecord(p.c_str(), 103, &length, n);
  ASSERT_NE(raw, nullptr);
  const RecordEntry* e = db->GetRecordEntry(1);
  ASSERT_EQ(length, e->size);
  EXPECT_EQ(std::memcmp(raw.get(), e->image.get(), length), 0);
  raw = ReadRawRecord(p.c_str(), n - 1, &length, n);  // the last record runs to the end of the file
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(length, f.size() - ListOffset(f, n - 1));
  EXPECT_EQ(ReadRawRecord(p.c_str(), n, &length, n), nullptr);
  Bytes backwards = f;
  EncodeBE32(backwards.data() + 78 + 8 * 104, ListOffset(f, 103) - 1);
  WriteAll(Path("back.pdb"), backwards);
  EXPECT_EQ(ReadRawRecord(Path("back.pdb").c_str(), 103, &length, n), nullptr);

  std::FILE* s = std::tmpfile();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WriteBigEndian32(0x01020304, s), 1);
  EXPECT_EQ(WriteBigEndian16(0xFFFE, s), 1);
  const uint8_t entry[8] = {0, 0, 3, 0xA8, 0x40, 0x0A, 0x0B, 0x0C};
  std::fwrite(entry, 1, 8, s);
  std::rewind(s);
  uint32_t v32 = 0, v16w = 0;
  EXPECT_EQ(ReadBigEndian32(&v32, s), 1);
  EXPECT_EQ(v32, 0x01020304u);
  EXPECT_EQ(ReadBigEndian16(&v16w, s), 1);
  EXPECT_EQ(v16w, 0xFFFEu);
  RecordListEntry le;
  EXPECT_EQ(ReadRecordListEntry(&le, s), 1);
  EXPECT_EQ(le.offset, 936u);
  EXPECT_EQ(le.attributes, 0x40);
  EXPECT_EQ(le.uniqueId[0], 0x0C);  // low byte first in memory
  uint16_t v16 = 1;
  EXPECT_EQ(ReadBigEndian16(&v16, s), 0);
  EXPECT_EQ(v16, 0);
  std::fclose(s);
}

// Palm::PDB (libpalm-perl) reads the container we write: record count, name, type and creator, and
// every record's size.
TEST_F(OpenSaveTest, PalmPdbReadsTheSavedFile) {
  if (std::system("perl -MPalm::PDB -MPalm::Raw -e 1 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "perl lacks Palm::PDB";
  auto db = MakeSample(12);
  const std::string p = Saved(*db, "palm.pdb");
  const std::string script = Path("read.pl");
  std::ofstream(script)
      << "use Palm::PDB; use Palm::Raw;\n"
         "my $pdb = Palm::PDB->new; $pdb->Load($ARGV[0]);\n"
         "print \"$pdb->{name}|$pdb->{type}|$pdb->{creator}|\", scalar(@{$pdb->{records}}), \"\\n\";\n"
         "print length($_->{data}), \"\\n\" for @{$pdb->{records}};\n";
  const std::string out = Path("read.txt");
  ASSERT_EQ(std::system(("perl " + script + " " + p + " > " + out + " 2>&1").c_str()), 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Sample|DATA|Crvl|" + std::to_string(102 + db->GetRecordCount()));
  std::vector<uint32_t> sizes;
  while (std::getline(in, line)) sizes.push_back(static_cast<uint32_t>(std::stoul(line)));
  ASSERT_EQ(sizes.size(), 102 + db->GetRecordCount());
  EXPECT_EQ(sizes[0], 35852u);
  for (int j = 0; j < 100; ++j) EXPECT_EQ(sizes[1 + j], db->Popups().PopupRecordSize(j));
  EXPECT_EQ(sizes[101], 28u + 16 * db->DeletedLog().Count());
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(sizes[102 + i], db->GetRecordEntry(i)->size);
}

// The header's backup attribute (8) follows record 0's backup byte on every save, whatever the file had;
// the other attribute bits are written back as read.
TEST_F(OpenSaveTest, SaveWritesTheBackupAttributeFromRecordZero) {
  struct Case {
    uint16_t fileAttributes;
    uint8_t backup;
    uint16_t written;
  } const cases[] = {
      {0x0000, 1, 0x0008},  // set
      {0x0008, 1, 0x0008},  // kept
      {0x0008, 0, 0x0000},  // cleared
      {0x0000, 0, 0x0000},  // stays clear
      {0x0019, 0, 0x0011},  // cleared, the other bits kept
      {0x8010, 1, 0x8018},  // set, the others kept
      {0x0008, 2, 0x0000},  // only 1 means backup
  };
  auto sample = MakeSample(3);
  const Bytes original = ReadAll(Saved(*sample, "backup_source.pdb"));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "file 0x" << c.fileAttributes << ", backup "
                                      << int(c.backup));
    Bytes f = original;
    EncodeBE16(f.data() + 32, c.fileAttributes);
    const std::string p = Path("backup.pdb");
    WriteAll(p, f);
    CorvalinPDB db;
    const DatabaseResult opened = OpenInto(db, p);
    ASSERT_TRUE(opened.ok) << opened.message;
    EditLayout(db, [&](auto& layout) { layout.backup = c.backup; });
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
    EXPECT_EQ(DecodeBE16(ReadAll(p).data() + 32), c.written);
    // An unchanged second save writes the same bit again.
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
    EXPECT_EQ(DecodeBE16(ReadAll(p).data() + 32), c.written);
  }
}

}  // namespace
