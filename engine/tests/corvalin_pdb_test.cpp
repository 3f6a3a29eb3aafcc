// The database object: its empty state per program, storing and appending records (and the records it
// refuses), deleting with and without keeping the slot, deletion by filter (one pass, same result as
// one deletion at a time), the deleted-record log and its limit, the unique-id map, the record-header
// texts and the file-time check.
#include "corvalin_pdb.h"
#include "display_text.h"
#include "filters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "dates.h"
#include "encryption.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "forms_file.h"
#include "identity.h"
#include "pdb_file.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "database_messages.h"
#include "record_entry_access.h"
#include "internal/file_io.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"
#include "internal/record_access.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Records every cascade request of deletion by filter.
class CascadeHost : public RecordingHost {
 public:
  void DeleteLinkedRecords(CorvalinPDB* db, uint32_t record) override {
    asked.push_back(record);
    if (deleteFirstToo && record > 0) db->DeleteRecord(0, 0);
  }
  std::vector<uint32_t> asked;
  bool deleteFirstToo = false;
};

class CorvalinPDBTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = MakeDb();
    dir = NewScratchFolder("corvalin_pdb_test");
  }
  void TearDown() override {
    RemoveScratchFolder(dir);
    EngineTest::TearDown();
  }
  // A layout of a Text field (20 characters) and an Integer field.
  static std::unique_ptr<CorvalinPDB> MakeDb() {
    auto d = std::make_unique<CorvalinPDB>();
    d->Layout().SetFieldType(0, kFieldText);
    d->Layout().SetFieldLength(0, 20);
    d->Layout().SetFieldType(1, kFieldInteger);
    d->SetModified(0);  // the layout a test starts from
    return d;
  }
  Bytes Buffer(CorvalinPDB& d, const char* text, int32_t number) {
    Bytes b(d.FullRecordSize());
    InitRecordBuffer(b.data(), d, static_cast<uint32_t>(b.size()));
    SetFieldValue(0, text, b.data(), d);
    uint8_t n[4];
    std::memcpy(n, &number, 4);
    SetFieldValue(1, n, b.data(), d);
    return b;
  }
  int Add(CorvalinPDB& d, const char* text, int32_t number) {
    Bytes b = Buffer(d, text, number);
    return d.AddRecord(b.data());
  }
  std::string TextOf(CorvalinPDB& d, uint32_t i) {
    uint32_t size = 0;
    const uint8_t* image = d.GetRecordImage(i, &size);
    if (!image) return "<none>";
    int length = 0;
    int at = FieldOffsetAndLength(0, image, size, &length);
    return at < 0 ? "" : std::string(reinterpret_cast<const char*>(image + at));
  }
  std::vector<std::string> Texts(CorvalinPDB& d) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < d.GetRecordCount(); ++i) out.push_back(TextOf(d, i));
    return out;
  }
  RecordKey KeyOf(CorvalinPDB& d, uint32_t i) {
    RecordSyncHeader h;
    EXPECT_EQ(d.GetRecordHeader(i, &h), 1);
    RecordKey k;
    RecordKeyOfHeader(h, &k);
    return k;
  }
  void FilterIntegerBetween(CorvalinPDB& d, int32_t low, int32_t high) {
    d.Layout().EnableFilterRow(0, 1);
    EditLayout(d, [&](auto& layout) {
      layout.filterRows[0].field = 1;
      layout.filterRows[0].low = low;
      layout.filterRows[0].high = high;
    });
  }
  std::string Path(const char* name) { return (dir / name).string(); }

  std::unique_ptr<CorvalinPDB> db;
  fs::path dir;
};

TEST_F(CorvalinPDBTest, NewObjectIsEmptyWithItsProgramsTable) {
  EXPECT_EQ(db->GetRecordCount(), 0u);
  EXPECT_EQ(db->State().records.Limit(), 64999u);
  EXPECT_EQ(db->State().records.SlotCount(), 0u);  // slots come with records
  EXPECT_EQ(db->IsLoaded(), 0);
  EXPECT_EQ(db->IsModified(), 0);
  EXPECT_EQ(db->BoundWindow(), nullptr);
  EXPECT_EQ(db->BoundFilterTable(), nullptr);
  EXPECT_FALSE(db->DeletedLog().Present());
  EXPECT_STREQ(db->GetName(), "");
  EXPECT_EQ(db->Header().creator, kCreatorCrvl);
  // Record 0 takes serial 1, the popup records the next 100.
  EXPECT_EQ(db->GetInfo().syncHeader.serial, 1);
  EXPECT_EQ(db->Popups().GetPopupTable(0)->header.serial, 2);
  EXPECT_EQ(db->Popups().GetPopupTable(99)->header.serial, 101);
  EXPECT_EQ(db->GetInfo().nextSerial, 102u);
  EXPECT_EQ(db->GetRecordEntry(0), nullptr);

  SetEngineProfile(DeviceSyncProfile());
  CorvalinPDB tool("/some/where.pdb");
  EXPECT_EQ(tool.State().records.Limit(), 65000u);
  ASSERT_NE(RecordUpkeep::OwnFilterTable(tool), nullptr);
  EXPECT_EQ(tool.BoundFilterTable(), RecordUpkeep::OwnFilterTable(tool));
  EXPECT_STREQ(tool.GetFilePath(), "/some/where.pdb");
}

TEST_F(CorvalinPDBTest, FixedTextsAreCutAndTooLongPathsAreRefused) {
  db->SetName("A name that is much longer than thirty-one characters");
  EXPECT_EQ(std::strlen(db->GetName()), 31u);
  db->SetCategory("Category names stop at nineteen");
  EXPECT_STREQ(db->GetInfo().category, "Category names stop");
  db->SetPassword("secret");
  EXPECT_EQ(db->HasPassword(), 1);
  char out[4];
  db->GetPassword(out, sizeof out);
  EXPECT_STREQ(out, "sec");

  db->SetFilePath("/tmp/a.pdb");
  EXPECT_STREQ(db->GetFilePath(), "/tmp/a.pdb");
  db->SetFilePath(db->GetFilePath());  // its own path stays
  EXPECT_STREQ(db->GetFilePath(), "/tmp/a.pdb");
  // A shortened path would name another file; an overlong one leaves no path at all.
  db->SetFilePath(std::string(2000, 'x').c_str());
  EXPECT_STREQ(db->GetFilePath(), "");
  EXPECT_FALSE(db->Save().ok);
}

TEST_F(CorvalinPDBTest, PutRecordStoresAppendsAndStamps) {
  ASSERT_EQ(Add(*db, "one", 1), 1);
  EXPECT_EQ(db->GetRecordCount(), 1u);
  EXPECT_EQ(db->IsModified(), 1);
  const RecordEntry* e = db->GetRecordEntry(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->attributes & 0x40, 0x40);
  EXPECT_EQ(e->image[0], 22);
  RecordSyncHeader h;
  ASSERT_EQ(db->GetRecordHeader(0, &h), 1);
  EXPECT_EQ(h.serial, 102);
  EXPECT_EQ(std::memcmp(h.id, "cdwin", 5), 0);

  // Replacing record 0 keeps its identity and stamps it an hour later.
  clock.Advance(3600);
  RecordBuffer copy = db->GetRecordCopy(0);
  ASSERT_NE(copy, nullptr);
  SetFieldValue(0, "uno", copy.get(), *db);
  db->ClearRecordDirty(0);
  db->SetModified(0);
  uint32_t index = 0;
  ASSERT_EQ(RecordAccess::Put(*db, &index, copy.get(), 0, 1), 1);
  RecordSyncHeader after;
  ASSERT_EQ(db->GetRecordHeader(0, &after), 1);
  EXPECT_EQ(after.serial, h.serial);
  EXPECT_EQ(after.created, h.created);
  EXPECT_EQ(after.modified, MinuteStampNow());
  EXPECT_EQ(after.modified, h.modified + 60);
  EXPECT_EQ(TextOf(*db, 0), "uno");
  EXPECT_EQ(db->GetRecordEntry(0)->attributes & 0x40, 0x40);
  EXPECT_EQ(db->IsModified(), 1);

  // An index that names no record stores nothing.
  Bytes b = Buffer(*db, "x", 0);
  index = 5;
  EXPECT_EQ(RecordAccess::Put(*db, &index, b.data(), 0, 0), 0);
  EXPECT_EQ(db->GetRecordCount(), 1u);

  // A new record without the new-header flag keeps the buffer's header.
  PutRecordSyncHeader(h, b.data());
  ASSERT_EQ(db->AddRecordEx(b.data(), 0), 1);
  RecordSyncHeader kept;
  db->GetRecordHeader(1, &kept);
  EXPECT_EQ(kept.serial, h.serial);
}

// Records the file cannot hold and appends to a full table are refused and change nothing.
TEST_F(CorvalinPDBTest, OversizedRecordsAndFullTablesAreRefused) {
  for (int j = 0; j < 3; ++j) {
    db->Layout().SetFieldType(j, kFieldText);
    db->Layout().SetFieldLength(j, 30000);
  }
  db->SetModified(0);
  Bytes b(db->FullRecordSize());
  InitRecordBuffer(b.data(), *db, b.size());
  for (int j = 0; j < 3; ++j) std::memset(b.data() + FieldSlotOffset(j, db->GetInfo()), 'x', 25000);
  ASSERT_GT(PackedRecordSize(b.data(), *db), 65535u);
  EXPECT_EQ(db->AddRecord(b.data()), 0);
  EXPECT_EQ(db->GetRecordCount(), 0u);
  EXPECT_EQ(db->IsModified(), 0);
  Bytes big(70000, 0);
  EXPECT_EQ(db->AppendRecordImage(big.data(), big.size(), 0, nullptr), -1);

  EngineProfile small = DesktopProfile();
  small.recordSlots = 2;
  SetEngineProfile(small);
  auto tiny = MakeDb();
  ASSERT_EQ(Add(*tiny, "a", 1), 1);
  ASSERT_EQ(Add(*tiny, "b", 2), 1);
  EXPECT_EQ(Add(*tiny, "c", 3), 0);
  const Bytes image = {0, 2, 0, 'c', 0};
  EXPECT_EQ(tiny->AppendRecordImage(image.data(), image.size(), 0, nullptr), -1);
  EXPECT_EQ(tiny->GetRecordCount(), 2u);
}

// The table has no slots until records come; it grows as they are added, up to the program's limit
// (64,999 records on the desktop, 65,000 in the tools), and a file read gives it as many slots as the
// file holds records, also in an object that held more before.
TEST_F(CorvalinPDBTest, TheTableGrowsToTheProgramsLimitAndOpenSizesItToTheFile) {
  const Bytes image = {0, 2, 0, 'c', 0};
  struct Case {
    const EngineProfile& profile;
    uint32_t limit;
  };
  for (const Case& c : {Case{DesktopProfile(), 64999}, Case{DeviceSyncProfile(), 65000}}) {
    SetEngineProfile(c.profile);
    auto full = MakeDb();
    for (uint32_t k = 0; k < c.limit; ++k)
      ASSERT_EQ(full->AppendRecordImage(image.data(), image.size(), 0, nullptr), static_cast<int>(k));
    EXPECT_EQ(full->AppendRecordImage(image.data(), image.size(), 0, nullptr), -1) << c.limit;
    EXPECT_EQ(Add(*full, "over", 1), 0) << c.limit;
    EXPECT_EQ(full->GetRecordCount(), c.limit);
    // A deletion makes room for one more.
    full->DeleteRecord(0, 0);
    ASSERT_EQ(Add(*full, "last", 2), 1);
    EXPECT_EQ(full->GetRecordCount(), c.limit);
    const std::string fullPath = Path("full.pdb");
    full->SetFilePath(fullPath.c_str());
    ASSERT_TRUE(full->Save().ok);

    auto small = MakeDb();
    for (const char* t : {"a", "b", "c"}) Add(*small, t, 0);
    const std::string smallPath = Path("small.pdb");
    small->SetFilePath(smallPath.c_str());
    ASSERT_TRUE(small->Save().ok);

    CorvalinPDB back;
    back.SetFilePath(fullPath.c_str());
    const DatabaseResult opening = back.Open(0);
    ASSERT_TRUE(opening.ok) << opening.message;
    EXPECT_EQ(back.GetRecordCount(), c.limit);
    EXPECT_EQ(back.State().records.SlotCount(), c.limit);
    EXPECT_EQ(TextOf(back, c.limit - 1), "last");
    EXPECT_EQ(back.AppendRecordImage(image.data(), image.size(), 0, nullptr), -1);
    back.SetFilePath(smallPath.c_str());
    const DatabaseResult reopening = back.Open(0);
    ASSERT_TRUE(reopening.ok) << reopening.message;
    EXPECT_EQ(Texts(back), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(back.State().records.SlotCapacity(), 3u);
    // And it grows again from there.
    for (int k = 0; k < 100; ++k) ASSERT_EQ(Add(back, "more", k), 1);
    EXPECT_EQ(back.GetRecordCount(), 103u);
    EXPECT_EQ(TextOf(back, 102), "more");
  }
}

TEST_F(CorvalinPDBTest, AppendRawRecordCopiesOrRenewsTheHeader) {
  const uint8_t uid[3] = {1, 2, 3};
  const Bytes plain = {0, 4, 0, 'r', 'a', 'w', 0, 4, 0, 9, 0, 0, 0};
  ASSERT_EQ(db->AppendRecordImage(plain.data(), plain.size(), 0, uid), 0);
  const RecordEntry* e = db->GetRecordEntry(0);
  EXPECT_EQ(Bytes(e->image.get(), e->image.get() + e->size), plain);
  EXPECT_EQ(std::memcmp(e->uniqueId, uid, 3), 0);
  EXPECT_EQ(e->attributes, 0);
  EXPECT_EQ(db->IsModified(), 1);

  // With the assign flag the record gets a new header: in place of its own, or before its fields.
  ASSERT_EQ(db->AppendRecordImage(plain.data(), plain.size(), 1, nullptr), 1);
  Add(*db, "hdr", 7);
  const RecordEntry* withHeader = db->GetRecordEntry(2);
  ASSERT_EQ(db->AppendRecordImage(withHeader->image.get(), withHeader->size, 1, nullptr), 3);
  for (uint32_t i : {1u, 3u}) {
    RecordSyncHeader h;
    ASSERT_EQ(db->GetRecordHeader(i, &h), 1) << i;
    EXPECT_EQ(db->GetRecordEntry(i)->size, (i == 1 ? plain.size() : withHeader->size) + (i == 1 ? 22 : 0));
  }
  EXPECT_EQ(TextOf(*db, 1), "raw");
  EXPECT_EQ(TextOf(*db, 3), "hdr");
  EXPECT_NE(KeyOf(*db, 3).serial, KeyOf(*db, 2).serial);
}

TEST_F(CorvalinPDBTest, DeletingKeepsOrMovesTheSlotsAndLogsNewestFirst) {
  for (const char* t : {"A", "B", "C", "D"}) Add(*db, t, 0);
  const RecordKey b = KeyOf(*db, 1), c = KeyOf(*db, 2);
  db->SetModified(0);
  db->DeleteRecord(1, 1);
  EXPECT_EQ(db->GetRecordCount(), 4u);
  EXPECT_EQ(db->GetRecordEntry(1), nullptr);
  EXPECT_EQ(db->IsModified(), 1);
  db->CompactRecords();
  EXPECT_EQ(Texts(*db), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(db->State().records.SlotAt(3), nullptr);

  db->DeleteRecord(1, 0);
  EXPECT_EQ(Texts(*db), (std::vector<std::string>{"A", "D"}));
  db->DeleteRecord(7, 0);  // no such record: nothing happens
  EXPECT_EQ(db->GetRecordCount(), 2u);

  ASSERT_EQ(db->DeletedLog().Count(), 2u);
  DeletedEntry first;
  DecodeDeletedEntry(&first, db->DeletedLog().EntryBytes(0));
  EXPECT_EQ(first.serial, c.serial);  // newest first
  DeletedEntry found;
  ASSERT_EQ(db->FindDeletedRecord(b, &found), 1);
  EXPECT_EQ(found.created, b.created);
  EXPECT_EQ(db->RemoveDeletedRecord(b), 1);
  EXPECT_EQ(db->RemoveDeletedRecord(b), 0);
  EXPECT_EQ(db->FindDeletedRecord(b, &found), 0);
  EXPECT_EQ(db->DeletedLog().Count(), 1u);

  // A record without a header has no identity to log.
  const Bytes plain = {0, 2, 0, 'p', 0};
  db->AppendRecordImage(plain.data(), plain.size(), 0, nullptr);
  db->DeleteRecord(2, 0);
  EXPECT_EQ(db->DeletedLog().Count(), 1u);
}

// What a copy without records must share with its source: the file header's name, type and creator,
// record 0's fields and next Unique number, and every popup list's texts and deleted items.
std::vector<std::string> LayoutFacts(const CorvalinPDB& d) {
  std::vector<std::string> facts = {d.Header().name, std::to_string(d.Header().type),
                                    std::to_string(d.Header().creator), std::to_string(d.GetInfo().nextUniqueValue)};
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& f = d.GetInfo().fields[j];
    std::string fact = std::to_string(f.type) + " " + std::to_string(f.length) + " " + f.name + ":";
    for (int n = 0; n < d.Popups().PopupItemCount(j); ++n) {
      char text[256] = {};
      d.Popups().PopupItemTextAt(text, sizeof text, j, n);
      fact += std::string(" ") + text;
    }
    fact += " deleted " + std::to_string(d.Popups().GetPopupTable(j)->deletedCount);
    facts.push_back(fact);
  }
  return facts;
}

// The merge's image of a table starts as the database without its records, made from the database in
// memory: the same as opening its file and deleting every record gives, the deleted-record log as the
// file has it, and nothing shared with the source afterwards.
TEST_F(CorvalinPDBTest, CopyWithoutRecordsIsTheFileWithoutItsRecords) {
  db->SetName("Shop");
  db->Layout().SetFieldType(2, kFieldPopup);
  EditLayout(*db, [](auto& layout) { std::snprintf(layout.fields[2].name, sizeof layout.fields[2].name, "Colour"); });
  for (const char* colour : {"Red", "Green", "Blue", "Gone"}) ASSERT_GE(db->Popups().AddPopupItem(colour, 2), 0);
  ASSERT_EQ(db->Popups().LogDeletedPopupItem(3, 2), 0);
  db->Popups().DeletePopupItem(3, 2, 0);
  for (const char* t : {"A", "B", "C"}) Add(*db, t, 1);
  const RecordKey deleted = KeyOf(*db, 1);
  db->DeleteRecord(1, 0);
  const std::string path = Path("shop.pdb");
  db->SetFilePath(path.c_str());
  ASSERT_TRUE(db->Save().ok);

  auto opened = std::make_unique<CorvalinPDB>(path.c_str());
  const DatabaseResult opening = opened->Open(0);
  ASSERT_TRUE(opening.ok) << opening.message;
  CorvalinPDB emptied(path.c_str());
  const DatabaseResult openingEmptied = emptied.Open(0);
  ASSERT_TRUE(openingEmptied.ok) << openingEmptied.message;
  emptied.DeleteRecordsByFilter(2, 0, 0);

  CorvalinPDB copy;
  copy.SetRowHeaderMode(true);
  copy.SetQuiet(1);
  ASSERT_EQ(copy.CopyWithoutRecords(*opened), 1);
  EXPECT_EQ(copy.GetRecordCount(), 0u);
  EXPECT_EQ(copy.IsModified(), 0);
  EXPECT_EQ(copy.IsLoaded(), 1);
  EXPECT_EQ(copy.IsQuiet(), 1);
  EXPECT_STREQ(copy.GetFilePath(), path.c_str());
  EXPECT_EQ(LayoutFacts(copy), LayoutFacts(emptied));
  EXPECT_EQ(LayoutFacts(copy), LayoutFacts(*opened));
  // Its own row-header view of the copied layout ("Colour" behind the two row-header columns).
  ASSERT_TRUE(copy.RowHeaderMode());
  EXPECT_STREQ(copy.LayoutImage(false).fields[2 + 2].name, "Colour");
  ASSERT_EQ(copy.DeletedLog().Count(), 1u);
  DeletedEntry found;
  EXPECT_EQ(copy.FindDeletedRecord(deleted, &found), 1);

  // Nothing is shared: the copy's new item is its own, and it outlives its source.
  ASSERT_EQ(copy.Popups().AddPopupItem("Copper", 2), 3);
  EXPECT_EQ(opened->Popups().PopupItemCount(2), 3);
  opened.reset();
  std::vector<uint8_t> buffer(copy.FullRecordSize());
  InitRecordBuffer(buffer.data(), copy, static_cast<uint32_t>(buffer.size()));
  ASSERT_EQ(SetFieldFromText(copy, 2, "Green", nullptr, buffer.data()), 1);
  ASSERT_EQ(copy.AddRecord(buffer.data()), 1);
  char text[64] = {};
  GetFieldTextMax(copy, 0, 2, text, sizeof text, 0);
  EXPECT_STREQ(text, "Green");
  EXPECT_EQ(LayoutFacts(emptied), LayoutFacts(*db));
}

// The bytes of a database file as far as they are the database's: a save stamps the header's
// modification date and record 0's changed attribute (from the mark itself) on its own.
Bytes DatabaseBytes(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  if (bytes.size() < kPdbHeaderSize + kRecordListEntrySize) return bytes;
  std::fill(bytes.begin() + 40, bytes.begin() + 44, 0);  // modification date
  bytes[kPdbHeaderSize + 4] &= static_cast<uint8_t>(~0x40);   // record 0's attributes
  return bytes;
}

// On a database just saved and opened again, each operation of the handle marks it changed exactly when
// it changes what Save writes: the bytes a save of it writes elsewhere differ from the file's. A program
// that saves only marked databases keeps every change, and a database only read or shown is never asked
// about.
TEST_F(CorvalinPDBTest, AnOperationMarksExactlyWhenItChangesWhatSaveWrites) {
  // Sort key 1 is the Integer field, ascending; view 0 is the current layout, view 1 the same without the
  // sort key. "Unsorted.pdb" keeps its records out of key order, "Sorted.pdb" in it.
  EditLayout(*db, [](DbInfoRecord& layout) {
    layout.sortKeys[0] = SortKey{1, 1};
    layout.viewCount = 2;
    for (int v = 0; v < 2; ++v) {
      ViewDefinition& view = layout.views[v];
      std::snprintf(view.name, sizeof view.name, "View %d", v);
      std::memcpy(view.fieldOrder, layout.fieldOrder, sizeof view.fieldOrder);
      for (int j = 0; j < kFieldCount; ++j) {
        view.columns[j].width = layout.fields[j].width;
        view.columns[j].exportFlag = layout.fields[j].exportFlag;
        view.columns[j].editorVisible = layout.fields[j].editorVisible;
      }
      std::memcpy(view.filterRows, layout.filterRows, sizeof view.filterRows);
      std::memcpy(view.sortKeys, layout.sortKeys, sizeof view.sortKeys);
    }
    layout.views[1].sortKeys[0].field = 255;
    layout.currentView = 0;
  });
  int number = 3;
  for (const char* t : {"A", "B", "C", "D"}) {
    Bytes b = Buffer(*db, t, number);
    number = number == 3 ? 1 : number + 1;  // 3, 1, 2, 3
    uint32_t at = kAppendIndex;
    ASSERT_EQ(RecordAccess::Put(*db, &at, b.data(), 0, 1), 1);  // stored where appended, out of key order
  }
  const RecordKey gone = KeyOf(*db, 3);
  db->DeleteRecord(3, 0);  // one deletion in the log
  for (const char* item : {"Iron", "Zinc"}) db->Popups().AddPopupItem(item, 0);
  db->Popups().DeletePopupItem(1, 0, 0);  // one deletion in the field's log
  RecordKey zinc;
  {
    DeletedEntry e;
    DecodeDeletedEntry(&e, db->Popups().GetPopupTable(0)->deletedItems.data());
    zinc.serial = e.serial;
    zinc.created = e.created;
    std::memcpy(zinc.id, e.id, sizeof zinc.id);
  }
  const std::string unsorted = Path("Unsorted.pdb"), sorted = Path("Sorted.pdb"), out = Path("Out.pdb");
  db->SetFilePath(unsorted.c_str());
  ASSERT_TRUE(db->Save().ok);
  db->Sort(0);
  db->SetFilePath(sorted.c_str());
  ASSERT_TRUE(db->Save().ok);
  ASSERT_EQ(Texts(*db), (std::vector<std::string>{"B", "C", "A"}));

  FilterTable table;
  enum From { kUnsorted, kSorted };
  struct Case {
    const char* operation;
    From from;
    std::function<void(CorvalinPDB&)> run;
  } cases[] = {
      // Changes.
      {"SetName", kUnsorted, [](CorvalinPDB& d) { d.SetName("Renamed"); }},
      {"SetCategory", kUnsorted, [](CorvalinPDB& d) { d.SetCategory("Work"); }},
      {"FreeRecords", kUnsorted, [](CorvalinPDB& d) { d.FreeRecords(); }},
      {"SwapRecords", kUnsorted, [](CorvalinPDB& d) { d.SwapRecords(0, 1); }},
      {"PutRecord",
       kUnsorted,
       [this](CorvalinPDB& d) {
         uint32_t i = 1;
         RecordAccess::Put(d, &i, Buffer(d, "changed", 7).data(), 0, 1);
       }},
      {"AddRecord", kUnsorted, [this](CorvalinPDB& d) { Add(d, "E", 5); }},
      {"AddRecordEx", kUnsorted, [this](CorvalinPDB& d) { d.AddRecordEx(Buffer(d, "E", 5).data(), 1); }},
      {"AppendRawRecord",
       kUnsorted,
       [](CorvalinPDB& d) {
         uint32_t size = 0;
         const uint8_t* image = d.GetRecordImage(0, &size);
         const std::vector<uint8_t> copy(image, image + size);
         d.AppendRecordImage(copy.data(), size, 1, nullptr);
       }},
      {"ReplaceRecordData",
       kUnsorted,
       [](CorvalinPDB& d) {
         uint32_t size = 0;
         const uint8_t* image = d.GetRecordImage(2, &size);
         const std::vector<uint8_t> copy(image, image + size);
         RecordAccess::ReplaceImage(d, 0, copy.data(), size);
       }},
      {"ReplaceRecordBody",
       kUnsorted,
       [](CorvalinPDB& d) {
         uint32_t size = 0;
         const uint8_t* image = d.GetRecordImage(2, &size);
         const uint32_t lead = RecordBodyOffset(image, size);
         const std::vector<uint8_t> body(image + lead, image + size);
         RecordAccess::ReplaceBody(d, 0, body.data(), static_cast<uint32_t>(body.size()));
       }},
      {"AppendRecordBody",
       kUnsorted,
       [](CorvalinPDB& d) {
         uint32_t size = 0;
         const uint8_t* image = d.GetRecordImage(2, &size);
         const uint32_t lead = RecordBodyOffset(image, size);
         const std::vector<uint8_t> body(image + lead, image + size);
         d.AppendRecordValues(body.data(), static_cast<uint32_t>(body.size()));
       }},
      {"DeleteRecord", kUnsorted, [](CorvalinPDB& d) { d.DeleteRecord(0, 0); }},
      {"DeleteRecord keeping the slot, then CompactRecords", kUnsorted,
       [](CorvalinPDB& d) {
         d.DeleteRecord(0, 1);
         d.CompactRecords();
       }},
      {"DeleteRecordsByFilter", kUnsorted, [](CorvalinPDB& d) { d.DeleteRecordsByFilter(2, 0); }},
      {"DeleteRecordsByFilter without the filter", kUnsorted, [](CorvalinPDB& d) { d.DeleteRecordsByFilter(0, 0, 0); }},
      {"MarkRecordDirtyEx with a stamp", kUnsorted, [](CorvalinPDB& d) { d.MarkRecordDirtyEx(0, true); }},
      {"SetRecordHeader",
       kUnsorted,
       [](CorvalinPDB& d) {
         RecordSyncHeader h;
         d.GetRecordHeader(0, &h);
         h.alarm = 12345;
         d.SetRecordHeader(0, h);
       }},
      {"RemoveDeletedRecord", kUnsorted, [gone](CorvalinPDB& d) { d.RemoveDeletedRecord(gone); }},
      {"SetDefaultLayout", kUnsorted, [](CorvalinPDB& d) { d.SetDefaultLayout(); }},
      {"RequestFullRecalculation", kUnsorted, [](CorvalinPDB& d) { d.RequestFullRecalculation(); }},
      {"Layout().SetFieldLength", kUnsorted, [](CorvalinPDB& d) { d.Layout().SetFieldLength(0, 30); }},
      {"Popups().AddPopupItem", kUnsorted, [](CorvalinPDB& d) { d.Popups().AddPopupItem("Copper", 0); }},
      {"Popups().SetPopupItem of a new text", kUnsorted,
       [](CorvalinPDB& d) { d.Popups().SetPopupItem("Tin", 0, 0, 1); }},
      {"Popups().DeletePopupItem", kUnsorted, [](CorvalinPDB& d) { d.Popups().DeletePopupItem(0, 0, 0); }},
      {"Popups().RemoveDeletedPopupItem", kUnsorted,
       [zinc](CorvalinPDB& d) { EXPECT_EQ(d.Popups().RemoveDeletedPopupItem(0, zinc), 1); }},
      {"Popups().MarkPopupDirty of a list saved unmarked", kUnsorted,
       [](CorvalinPDB& d) { d.Popups().MarkPopupDirty(0); }},
      {"Popups().ChangeTable giving the list another text", kUnsorted,
       [](CorvalinPDB& d) {
         d.Popups().ChangeTable(0, [](PopupTable& t) { t.texts[0][0] = 'E'; });
       }},
      {"Sort of records out of key order", kUnsorted, [](CorvalinPDB& d) { d.Sort(1); }},
      {"Sort into a window's table", kUnsorted, [&table](CorvalinPDB& d) { d.Sort(&table); }},
      {"SortAndRecalculate", kUnsorted, [](CorvalinPDB& d) { d.SortAndRecalculate(); }},
      {"ApplyView of another view", kSorted, [](CorvalinPDB& d) { EXPECT_EQ(d.ApplyView(1), 0); }},
      // Reading and showing.
      {"Sort of records in key order", kSorted, [](CorvalinPDB& d) { d.Sort(1); }},
      {"SortAndRecalculate of records in key order", kSorted, [](CorvalinPDB& d) { d.SortAndRecalculate(); }},
      {"ApplyView of the current view, in force", kSorted, [](CorvalinPDB& d) { EXPECT_EQ(d.ApplyView(0), 0); }},
      {"ApplyView of no view", kSorted, [](CorvalinPDB& d) { EXPECT_EQ(d.ApplyView(5), -1); }},
      {"Recalculate without calculated fields", kUnsorted, [](CorvalinPDB& d) { d.Recalculate(0); }},
      {"RecalculateAfterChange", kUnsorted, [](CorvalinPDB& d) { d.RecalculateAfterChange(0, 1); }},
      {"ReCheckFlags of a database without pending work", kUnsorted, [](CorvalinPDB& d) { d.ReCheckFlags(1); }},
      {"SetFilePath", kUnsorted, [](CorvalinPDB& d) { d.SetFilePath("/elsewhere/Probe.pdb"); }},
      {"SetPassword", kUnsorted, [](CorvalinPDB& d) { d.SetPassword("secret"); }},
      {"SetQuiet", kUnsorted, [](CorvalinPDB& d) { d.SetQuiet(1); }},
      {"SetSqlTextForm", kUnsorted, [](CorvalinPDB& d) { d.SetSqlTextForm(true); }},
      {"SetLoaded", kUnsorted, [](CorvalinPDB& d) { d.SetLoaded(1); }},
      {"RememberFileTime", kUnsorted, [](CorvalinPDB& d) { d.RememberFileTime(); }},
      {"CreateFilterTable",
       kUnsorted,
       [&table](CorvalinPDB& d) {
         d.BindFilterTable(&table);
         d.CreateFilterTable();
         d.UnbindFilterTable(&table);
       }},
      {"SwapRecords of a record with itself", kUnsorted, [](CorvalinPDB& d) { d.SwapRecords(1, 1); }},
      {"Popups().SetPopupItem of the same text", kUnsorted,
       [](CorvalinPDB& d) { d.Popups().SetPopupItem("Iron", 0, 0, 1); }},
      {"Popups().ChangeTable leaving the list as it was", kUnsorted,
       [](CorvalinPDB& d) { d.Popups().ChangeTable(0, [](PopupTable&) {}); }},
      {"Popups().CompactPopupItems of a compact list", kUnsorted, [](CorvalinPDB& d) { d.Popups().CompactPopupItems(0); }},
      {"Popups().PopupKeyForText of a listed text", kUnsorted,
       [](CorvalinPDB& d) {
         RecordKey key;
         EXPECT_EQ(d.Popups().PopupKeyForText(0, "Iron", &key), 0);
       }},
      {"MarkRecordDirty of a record saved marked", kUnsorted, [](CorvalinPDB& d) { d.MarkRecordDirty(0); }},
      {"PutRecord of a record saved marked, as it is stored", kUnsorted,
       [](CorvalinPDB& d) {
         std::vector<uint8_t> b(d.FullRecordSize());
         ASSERT_EQ(d.ExpandRecord(1, b.data()), 1);
         uint32_t i = 1;
         ASSERT_EQ(RecordAccess::Put(d, &i, b.data(), 0, 0), 1);
       }},
      {"SwapRecords past the last record", kUnsorted, [](CorvalinPDB& d) { d.SwapRecords(0, 7); }},
      {"GetRecordCopy and ExpandRecord",
       kUnsorted,
       [](CorvalinPDB& d) {
         RecordBuffer copy = d.GetRecordCopy(1);
         std::vector<uint8_t> full(d.FullRecordSize());
         d.ExpandRecord(1, full.data());
       }},
      {"FreeForms", kUnsorted, [](CorvalinPDB& d) { d.FreeForms(); }},
      {"SetModificationDate (a save sets it anew)", kUnsorted, [](CorvalinPDB& d) { d.SetModificationDate(12345); }},
      {"MarkFieldChanged and ClearFieldChanged", kUnsorted,
       [](CorvalinPDB& d) {
         d.MarkFieldChanged(0);
         d.ClearFieldChanged(1);
       }},
      {"RecalculateRecordFields and ApplyAutomaticValues of a buffer", kUnsorted,
       [](CorvalinPDB& d) {
         RecordBuffer copy = d.GetRecordCopy(0);
         d.RecalculateRecordFields(&d, copy.get(), 0);
         d.ApplyAutomaticValues(0, &d, copy.get(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::string& path = c.from == kSorted ? sorted : unsorted;
    CorvalinPDB d;
    ASSERT_TRUE(OpenPath(d, path.c_str(), 1).ok);
    ASSERT_EQ(d.IsModified(), 0);
    ASSERT_EQ(d.GetRecordCount(), 3u);
    c.run(d);
    const int marked = d.IsModified();
    d.SetFilePath(out.c_str());
    ASSERT_TRUE(d.Save().ok);
    const bool differs = DatabaseBytes(out) != DatabaseBytes(path);
    EXPECT_EQ(marked, differs ? 1 : 0) << (differs ? "Save writes a change" : "Save writes the file as it was");
  }
}

// Clear empties the object as its use ends (the records, popup values and forms let go): not loaded, it
// holds no database any more, so it is no change of one and leaves the mark as it was.
TEST_F(CorvalinPDBTest, ClearEndsTheObjectsUseWithoutMarking) {
  Add(*db, "A", 1);
  for (int marked : {0, 1}) {
    db->SetModified(marked);
    db->Clear();
    EXPECT_EQ(db->IsModified(), marked);
    EXPECT_EQ(db->IsLoaded(), 0);
    EXPECT_EQ(db->GetRecordCount(), 0u);
  }
}

TEST_F(CorvalinPDBTest, TheLogKeepsTheNewest4087Entries) {
  for (int k = 0; k < 4088; ++k) Add(*db, "r", k);
  const RecordKey oldest = KeyOf(*db, 0), second = KeyOf(*db, 1), newest = KeyOf(*db, 4087);
  for (int k = 0; k < 4088; ++k) db->DeleteRecord(0, 0);
  EXPECT_EQ(db->GetRecordCount(), 0u);
  EXPECT_EQ(db->DeletedLog().Count(), 4087u);
  EXPECT_EQ(db->DeletedLog().RecordSize(), kDeletedLogFixedSize + 4087u * 16);
  DeletedEntry e;
  EXPECT_EQ(db->FindDeletedRecord(oldest, &e), 0);
  EXPECT_EQ(db->FindDeletedRecord(second, &e), 1);
  DecodeDeletedEntry(&e, db->DeletedLog().EntryBytes(0));
  EXPECT_EQ(e.serial, newest.serial);
}

// Deleting by filter tests every record once and compacts once; the table, the log and the file bytes
// are those of deleting the same records one at a time.
// The entries of the deleted-record log, newest first.
Bytes LogEntries(const CorvalinPDB& db) {
  const DeletedRecordLog& log = db.DeletedLog();
  return log.Count() ? Bytes(log.EntryBytes(0), log.EntryBytes(0) + log.Count() * kDeletedEntrySize) : Bytes();
}

// Gives the database a deleted-record log of n made-up entries (any number, as a file may hold), read
// as Open reads the log's record.
void SetDeletedLog(CorvalinPDB& db, int n) {
  RecordIOMemory written;
  ASSERT_EQ(FileIO::WriteDeletedRecords(db, written), 1);
  Bytes record = written.records.at(0).bytes;  // header byte, sync header, count, entries, three zeros
  EncodeLE16(record.data() + 23, static_cast<uint16_t>(n));
  Bytes entries(static_cast<size_t>(n) * kDeletedEntrySize);
  for (int k = 0; k < n; ++k) EncodeLE32(entries.data() + k * kDeletedEntrySize, static_cast<uint32_t>(k) + 1);
  record.insert(record.begin() + 25, entries.begin(), entries.end());
  RecordIOMemory source;
  source.AddRecord(record.data(), record.size());
  ASSERT_EQ(FileIO::ReadDeletedRecords(db, source), 1);
  ASSERT_EQ(db.DeletedLog().Count(), static_cast<uint32_t>(n));
}

TEST_F(CorvalinPDBTest, DeletionByFilterMatchesDeletingOneAtATime) {
  for (int k = 0; k < 4100; ++k) Add(*db, "x", k % 7);
  for (int k = 0; k < 4080; ++k) db->DeleteRecord(0, 0);  // a log close to its limit
  for (int k = 0; k < 40; ++k) Add(*db, "y", k % 7);
  FilterIntegerBetween(*db, 2, 4);
  db->SetFilePath(Path("base.pdb").c_str());
  ASSERT_TRUE(db->Save().ok);

  CorvalinPDB batch, single;
  ASSERT_TRUE(OpenPath(batch, Path("base.pdb").c_str(), 0).ok);
  ASSERT_TRUE(OpenPath(single, Path("base.pdb").c_str(), 0).ok);
  ASSERT_EQ(batch.GetRecordCount(), 60u);
  EXPECT_EQ(batch.DeleteRecordsByFilter(0, 0), 0);
  for (uint32_t a = 0; a < single.GetRecordCount() && single.GetRecordEntry(a);) {
    if (IsRecordShown(single, a))
      single.DeleteRecord(a, 0);
    else
      ++a;
  }
  ASSERT_EQ(batch.GetRecordCount(), single.GetRecordCount());
  EXPECT_LT(batch.GetRecordCount(), 60u);
  EXPECT_EQ(Texts(batch), Texts(single));
  EXPECT_EQ(batch.DeletedLog().Count(), 4087u);
  EXPECT_EQ(LogEntries(batch), LogEntries(single));
  batch.SetFilePath(Path("batch.pdb").c_str());
  single.SetFilePath(Path("single.pdb").c_str());
  ASSERT_TRUE(batch.Save().ok);
  ASSERT_TRUE(single.Save().ok);
  EXPECT_EQ(ReadFileBytes(Path("batch.pdb")), ReadFileBytes(Path("single.pdb")));

  // Mode 1 keeps the records in the filter, mode 2 deletes the rest.
  CorvalinPDB other;
  ASSERT_TRUE(OpenPath(other, Path("base.pdb").c_str(), 0).ok);
  other.DeleteRecordsByFilter(1, 0);
  for (uint32_t i = 0; i < other.GetRecordCount(); ++i) EXPECT_TRUE(IsRecordShown(other, i));
  EXPECT_EQ(other.GetRecordCount(), 60u - batch.GetRecordCount());
  other.DeleteRecordsByFilter(2, 0);
  EXPECT_EQ(other.GetRecordCount(), 0u);
  EXPECT_EQ(other.DeleteRecordsByFilter(3, 0), 0);  // no such mode
}

// One pass deleting more records than the log holds, and a log read from a file that holds more
// entries than the limit (it keeps its length, dropping the oldest): the log is that of one-by-one
// deletion.
TEST_F(CorvalinPDBTest, DeletionByFilterPastTheLogLimit) {
  struct Case {
    int logged;   // entries in the log before
    int records;  // all deleted
  };
  for (const Case c : {Case{0, 4100}, Case{4090, 10}, Case{4090, 4100}, Case{4000, 200}, Case{3, 9000}}) {
    auto base = MakeDb();
    for (int k = 0; k < c.records; ++k) Add(*base, "r", k);
    if (c.logged > 0) SetDeletedLog(*base, c.logged);
    base->SetFilePath(Path("limit.pdb").c_str());
    ASSERT_TRUE(base->Save().ok) << c.logged << " " << c.records;

    CorvalinPDB batch, single;
    ASSERT_TRUE(OpenPath(batch, Path("limit.pdb").c_str(), 0).ok);
    ASSERT_TRUE(OpenPath(single, Path("limit.pdb").c_str(), 0).ok);
    ASSERT_EQ(batch.DeletedLog().Count(), static_cast<uint32_t>(c.logged));
    batch.DeleteRecordsByFilter(2, 0);
    while (single.GetRecordCount()) single.DeleteRecord(0, 0);
    EXPECT_EQ(batch.GetRecordCount(), 0u);
    EXPECT_EQ(batch.DeletedLog().Count(), single.DeletedLog().Count()) << c.logged << " " << c.records;
    EXPECT_EQ(batch.DeletedLog().Count(),
              static_cast<uint32_t>(std::max(c.logged, std::min(4087, c.logged + c.records))));
    EXPECT_TRUE(LogEntries(batch) == LogEntries(single)) << c.logged << " " << c.records;
  }
}

TEST_F(CorvalinPDBTest, ToolBuildsCanDeleteWithoutTheFilter) {
  SetEngineProfile(DataExchangeProfile());
  auto tool = MakeDb();
  for (int k = 0; k < 5; ++k) Add(*tool, "t", k);
  FilterIntegerBetween(*tool, 100, 200);  // no record passes
  tool->DeleteRecordsByFilter(1, 0, 0);   // every record counts as passing: nothing goes
  EXPECT_EQ(tool->GetRecordCount(), 5u);
  tool->DeleteRecordsByFilter(0, 0, 1);
  EXPECT_EQ(tool->GetRecordCount(), 5u);
  tool->DeleteRecordsByFilter(0, 0, 0);
  EXPECT_EQ(tool->GetRecordCount(), 0u);
}

TEST_F(CorvalinPDBTest, TheTellFlagAsksTheHostBeforeEachDeletion) {
  CascadeHost cascade;
  SetEngineHost(&cascade);
  for (int k = 0; k < 7; ++k) Add(*db, std::to_string(k).c_str(), k);
  // The cascade follows Link fields: without one in the layout it is not asked.
  FilterIntegerBetween(*db, 6, 6);
  db->DeleteRecordsByFilter(0, 1);
  EXPECT_TRUE(cascade.asked.empty());
  EXPECT_EQ(db->GetRecordCount(), 6u);

  db->Layout().SetFieldType(2, kFieldLink);
  FilterIntegerBetween(*db, 3, 4);
  db->DeleteRecordsByFilter(0, 1);
  EXPECT_EQ(cascade.asked, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(Texts(*db), (std::vector<std::string>{"0", "1", "2", "5"}));

  // The host deleting records of this database itself: the record is deleted where it moved to.
  cascade.asked.clear();
  cascade.deleteFirstToo = true;
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].low = 5;
    layout.filterRows[0].high = 5;
  });
  db->DeleteRecordsByFilter(0, 1);
  EXPECT_EQ(cascade.asked, (std::vector<uint32_t>{3}));
  EXPECT_EQ(Texts(*db), (std::vector<std::string>{"1", "2"}));
  SetEngineHost(&host);
}

TEST_F(CorvalinPDBTest, UniqueIdMapSkipsHoles) {
  FileIO::SetRecordZeroEntry(*db, FileIO::RecordZeroAttributes(*db), {9, FileIO::RecordZeroUniqueId(*db)[1], FileIO::RecordZeroUniqueId(*db)[2]});
  db->Popups().GetPopupTable(5)->uniqueId[0] = 5;
  const uint8_t ids[3][3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  const Bytes image = {0, 2, 0, 'u', 0};
  for (const auto& id : ids) db->AppendRecordImage(image.data(), image.size(), 0, id);
  db->DeleteRecord(1, 1);
  UIDMap map;
  FileIO::BuildUIDMap(*db, map);
  ASSERT_EQ(map.count, 103);
  EXPECT_EQ(map.entries[0].uniqueId, 9u);
  EXPECT_EQ(map.entries[6].uniqueId, 5u);
  EXPECT_EQ(map.entries[101].uniqueId, 1u);
  EXPECT_EQ(map.entries[101].position, 101u);
  EXPECT_EQ(map.entries[102].uniqueId, 3u);
  EXPECT_EQ(map.entries[102].position, 102u);
}

TEST_F(CorvalinPDBTest, RecordKeysAndEncryptionFlags) {
  for (const char* t : {"a", "b", "c"}) Add(*db, t, 0);
  EXPECT_EQ(db->FindRecordByKey(KeyOf(*db, 2)), 2);
  RecordKey missing = KeyOf(*db, 2);
  missing.serial += 100;
  EXPECT_EQ(db->FindRecordByKey(missing), -1);
  EXPECT_EQ(AnyRecordEncrypted(*db), 0);
  RecordSyncHeader flagged;
  ASSERT_EQ(db->GetRecordHeader(1, &flagged), 1);
  flagged.flags |= 0x20;
  ASSERT_EQ(db->SetRecordHeader(1, flagged), 1);
  EXPECT_EQ(AnyRecordEncrypted(*db), 1);
  EXPECT_EQ(HasEncryptionFlag(*db), 0);
  EditLayout(db, [&](auto& layout) { layout.syncHeader.flags |= 0x10; });
  EXPECT_EQ(HasEncryptionFlag(*db), 1);

  const Bytes replacement = {0, 2, 0, 'z', 0};
  db->MarkRecordDirty(0);
  EXPECT_TRUE(RecordAccess::ReplaceImage(*db, 0, replacement.data(), replacement.size()));
  EXPECT_EQ(db->GetRecordEntry(0)->attributes & 0x40, 0);
  EXPECT_EQ(TextOf(*db, 0), "z");
  EXPECT_FALSE(RecordAccess::ReplaceImage(*db, 3, replacement.data(), replacement.size()));
  EXPECT_EQ(db->MarkRecordDirty(3), 0);
  RecordSyncHeader h;
  EXPECT_EQ(db->GetRecordHeader(0, &h), 0);  // no header any more
}

// The changed mark of a record is set and cleared through the database, and only bit 0x40 moves.
TEST_F(CorvalinPDBTest, ChangedMarkSetAndCleared) {
  for (const char* t : {"a", "b"}) Add(*db, t, 0);
  MutableEntry(*db, 1)->attributes = 0x0F;  // a category and no mark
  struct Step {
    const char* what;
    int (CorvalinPDB::*op)(uint32_t);
    uint32_t record;
    int result;
    uint8_t attributes;
  } steps[] = {
      {"mark", &CorvalinPDB::MarkRecordDirty, 1, 1, 0x4F},
      {"mark again", &CorvalinPDB::MarkRecordDirty, 1, 1, 0x4F},
      {"clear", &CorvalinPDB::ClearRecordDirty, 1, 1, 0x0F},
      {"clear again", &CorvalinPDB::ClearRecordDirty, 1, 1, 0x0F},
  };
  for (const Step& s : steps) {
    EXPECT_EQ((db.get()->*s.op)(s.record), s.result) << s.what;
    EXPECT_EQ(db->GetRecordEntry(1)->attributes, s.attributes) << s.what;
  }
  EXPECT_EQ(db->GetRecordEntry(0)->attributes & 0x40, 0x40);  // the other record keeps its mark
  EXPECT_EQ(db->ClearRecordDirty(2), 0);                       // no such record
  EXPECT_EQ(db->ClearRecordDirty(kAppendIndex), 0);
}

TEST_F(CorvalinPDBTest, HeaderTextsFormatAndParseBack) {
  RecordSyncHeader h;
  const uint8_t id[8] = {'c', 'd', 'w', 'i', 'n', 0x01, 0x7F, 0xAB};
  std::memcpy(h.id, id, 8);
  h.created = 0xABCDEF;
  h.flags = 0x20;
  h.serial = 513;
  h.modified = 0x123456;
  h.alarm = 7;
  h.checkByte = 200;
  h.lastByte = 1;
  char text[128];
  FormatRecordInfo(h, text, sizeof text, 1);
  EXPECT_STREQ(text, "636477696e017fab, 11259375, 513");
  RecordSyncHeader back;
  ASSERT_TRUE(ParseRecordInfoText(text, &back, 1));
  EXPECT_EQ(std::memcmp(back.id, id, 8), 0);
  EXPECT_EQ(back.created, h.created);
  EXPECT_EQ(back.serial, h.serial);

  FormatRecordInfo(h, text, sizeof text, 0);
  EXPECT_STREQ(text, "32, 1193046, 7, 200, 1");
  ASSERT_TRUE(ParseRecordInfoText(text, &back, 0));
  EXPECT_EQ(back.flags, 0x20);
  EXPECT_EQ(back.modified, h.modified);
  EXPECT_EQ(back.alarm, 7u);
  EXPECT_EQ(back.checkByte, 200);
  EXPECT_EQ(back.lastByte, 1);

  for (const char* bad : {"6364777696e017fab, 1, 2", "6364777g6e017fab, 1, 2", "6364777696e017f, 1, 2",
                          "6364777696e017fa, 1", "6364777696e017fa 1, 2"})
    EXPECT_FALSE(ParseRecordInfoText(bad, &back, 1)) << bad;
  EXPECT_FALSE(ParseRecordInfoText("1, 2, 3, 4", &back, 0));

  Add(*db, "h", 1);
  RecordSyncHeader stored;
  db->GetRecordHeader(0, &stored);
  char expected[128], idText[64];
  FormatRecordInfo(stored, idText, sizeof idText, 1);
  std::snprintf(expected, sizeof expected, "%.16s, %u, %u, %u, %u, %u, 0, 0", idText, stored.created,
                stored.flags, stored.serial, stored.modified, stored.alarm);
  RecordInfoText(*db, 0, text, sizeof text);
  EXPECT_STREQ(text, expected);
  RecordHeaderText(*db, 0, text, sizeof text, 1);
  EXPECT_STREQ(text, idText);
}

// A database frees the forms object it owns (its forms data file, here an empty one, loaded into it).
TEST_F(CorvalinPDBTest, TheDatabaseOwnsItsFormsObject) {
  const std::string path = Path("Fresh_CVF.PDB");
  {
    FormPDB forms;
    forms.SetDatabaseName("Fresh_CVF");
    forms.SetFilePath(path.c_str());
    ASSERT_TRUE(forms.Save().ok);
  }
  db->SetForms(new FormPDB);
  EXPECT_TRUE(db->Forms()->Load(path.c_str()).ok);
  db->FreeForms();
  EXPECT_EQ(db->Forms(), nullptr);
  // Setting another object deletes the one held before; the last goes with the database.
  db->SetForms(new FormPDB);
  db->SetForms(new FormPDB);
  db->SetForms(db->Forms());
  EXPECT_NE(db->Forms(), nullptr);
}

TEST_F(CorvalinPDBTest, FileChangedOnDiskNoticesChangesWithinTheSameSecond) {
  const std::string p = Path("t.pdb");
  std::ofstream(p) << "first";
  db->SetFilePath(p.c_str());
  db->RememberFileTime();
  EXPECT_NE(FileIO::SeenFileTime(*db), 0u);
  EXPECT_EQ(db->FileChangedOnDisk(), 0);
  std::ofstream(p) << "second!";
  EXPECT_EQ(db->FileChangedOnDisk(), 1);
  db->RememberFileTime();
  EXPECT_EQ(db->FileChangedOnDisk(), 0);
  fs::remove(p);
  EXPECT_EQ(db->FileChangedOnDisk(), 1);
  db->RememberFileTime();
  EXPECT_EQ(FileIO::SeenFileTime(*db), 0u);
}

}  // namespace
