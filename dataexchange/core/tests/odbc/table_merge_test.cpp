// The two-way merge of a database with a table image, with the table side recorded by a scripted
// MergeCallbacks: which case each record takes, what reaches the table, what the database and the
// snapshot hold afterwards.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "drawn_records.h"
#include "kept_values.h"
#include "exchange_odbc_support.h"
#include "faulty_file_system.h"
#include "field_values.h"
#include "file_replace.h"
#include "install_folder.h"
#include "layout_fixtures.h"
#include "long_texts.h"
#include "merge_handler.h"
#include "named_database.h"
#include "registry_store.h"
#include "row_texts.h"
#include "table_merge.h"
#include "tidewell_list.h"

namespace exchange_test {
namespace {

namespace F = corvalin;
using corvalin::RegistryStore;

// The table side: what the merge asked, as "update db 1 header", "write image 3", ...
class ScriptedTable : public MergeCallbacks {
 public:
  bool UpdateRow(CorvalinPDB* db, uint32_t record, bool headerOnly) override {
    return Note("update " + Side(db) + " " + std::to_string(record) + (headerOnly ? " header" : " all"));
  }
  bool UpdateColumns(CorvalinPDB* db, uint32_t record, const std::vector<int>& fields) override {
    std::string named;
    for (const int f : fields) named += (named.empty() ? " fields " : ",") + std::to_string(f);
    return Note("update " + Side(db) + " " + std::to_string(record) + (named.empty() ? " header" : named));
  }
  bool DeleteRow(CorvalinPDB* db, uint32_t record) override {
    return Note("delete " + Side(db) + " " + std::to_string(record));
  }
  bool WriteRow(CorvalinPDB* db, uint32_t record) override {
    return Note("write " + Side(db) + " " + std::to_string(record));
  }
  bool FindRow(CorvalinPDB* db, uint32_t record, bool* found) override {
    Note("find " + Side(db) + " " + std::to_string(record));
    *found = findAnswer;
    return true;
  }
  bool DeleteUnsyncedRows(bool onlyWithoutId) override { return Note(onlyWithoutId ? "unsynced" : "all"); }

  CorvalinPDB* database = nullptr;
  std::vector<std::string> calls;
  std::string failOn;  // a call that starts so fails
  bool findAnswer = false;
  std::function<void()> onCall;  // run at every call, before it is noted

 private:
  std::string Side(CorvalinPDB* db) const { return db == database ? "db" : "image"; }
  bool Note(const std::string& call) {
    if (onCall) onCall();
    calls.push_back(call);
    return failOn.empty() || call.rfind(failOn, 0) != 0;
  }
};

// Sets fields of record i from texts and stores the record back, stamped as a program's edit is.
// A merge that the source refused by a table's check says so in the source's own words.
void ExpectTheSourcesCheckRefusal(const OdbcConverter& converter) {
  std::string error = converter.LastError();
  std::transform(error.begin(), error.end(), error.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(error.find("check"), std::string::npos) << converter.LastError();
}

void EditRecord(CorvalinPDB& db, uint32_t i, std::initializer_list<std::pair<int, const char*>> values) {
  auto buffer = LoadRecordBuffer(db, i, nullptr, 0);
  ASSERT_TRUE(buffer);
  for (const auto& [field, text] : values)
    ASSERT_EQ(SetFieldFromText(db, field, text, nullptr, buffer.get()), 1) << "field " << field;
  uint32_t index = i;
  ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.get(), 0, 1), 1);
}

// A record's fields set from another copy's record, as a merge writes a changed row back: the values of
// the fields not set keep their stored bytes (a 5,000-character Title of a Text of 30, a 60,000-character
// Body), and those set arrive as the other copy stores them, whole.
TEST(CopyRecordFieldsTest, FieldsNotSetKeepTheirBytesAndThoseSetArriveWhole) {
  namespace L = corvalin::long_texts;
  auto stored = [](const CorvalinPDB& db, uint32_t i, int field) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    int length = 0;
    const int offset = image ? F::FieldOffsetAndLength(field, image, size, &length) : -1;
    return offset < 0 ? std::string() : std::string(reinterpret_cast<const char*>(image) + offset, static_cast<size_t>(length));
  };
  std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase(60000);
  ASSERT_TRUE(db);
  auto other = std::make_unique<CorvalinPDB>();
  ASSERT_TRUE(MakeEmptyCopy(*db, *other));
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db->GetRecordImage(i, &size);
    ASSERT_GE(other->AppendRecordImage(image, size, 0, nullptr), 0);
  }
  const std::string title = stored(*db, 0, L::kTitle), body = stored(*db, 0, L::kBody);
  ASSERT_EQ(body.size(), 60001u);

  // The other copy's Count changed: only the Count is set.
  std::vector<uint8_t> buffer(other->FullRecordSize());
  ASSERT_EQ(other->ExpandRecord(0, buffer.data()), 1);
  ASSERT_EQ(F::SetFieldFromText(*other, L::kCount, "42", nullptr, buffer.data()), 1);
  uint32_t index = 0;
  ASSERT_EQ(PutRecordKeepingValues(*other, &index, buffer.data(), 0, 1), 1);
  const int count[] = {L::kCount};
  ASSERT_TRUE(CopyRecordFields(*db, *other, 0, 0, count, 1));
  EXPECT_EQ(ExchangeOdbcTest::FieldText(*db, 0, L::kCount), "42");
  EXPECT_EQ(stored(*db, 0, L::kTitle), title);
  EXPECT_EQ(stored(*db, 0, L::kBody), body);

  // Every field set (a row appended to the other side): the long values arrive whole.
  ASSERT_TRUE(CopyRecordFields(*other, *db, 1, 0, nullptr, 0));
  EXPECT_EQ(stored(*other, 1, L::kTitle), title);
  EXPECT_EQ(stored(*other, 1, L::kBody), body);
  EXPECT_EQ(ExchangeOdbcTest::FieldText(*other, 1, L::kCount), "42");
}

// A record of 65,535 bytes whose Title the other copy made longer: the whole record would pass what a
// record holds, so nothing is set (no value is cut to make room) and the write-back refuses (the merge
// then stops, naming the record, before anything is saved).
TEST(CopyRecordFieldsTest, ARecordThatCannotTakeTheValuesWholeIsLeftAsItWas) {
  namespace L = corvalin::long_texts;
  std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
  ASSERT_TRUE(db);
  db->FreeRecords();
  for (int j = L::kCount + 1; j < F::kFieldCount; ++j) db->Layout().SetFieldType(j, F::kFieldInteger);
  auto record = [](const std::string& title, size_t bodyLength) {
    std::vector<uint8_t> body;
    auto put = [&body](const std::string& text) {
      const size_t n = text.size() + 1;
      body.push_back(static_cast<uint8_t>(n));
      body.push_back(static_cast<uint8_t>(n >> 8));
      body.insert(body.end(), text.begin(), text.end());
      body.push_back(0);
    };
    put(title);
    put(L::MarkedText("body", bodyLength));
    for (int j = L::kCount; j < F::kFieldCount; ++j) body.insert(body.end(), {4, 0, 7, 0, 0, 0});
    return body;
  };
  // 23 bytes of lead, 5,003 + 59,921 + 98 x 6 bytes of fields: 65,535.
  const std::vector<uint8_t> full = record(L::Title(), 59918);
  ASSERT_GE(db->AppendRecordValues(full.data(), static_cast<uint32_t>(full.size())), 0);
  uint32_t size = 0;
  ASSERT_NE(db->GetRecordImage(0, &size), nullptr);
  ASSERT_EQ(size, 65535u);
  const std::vector<uint8_t> before(db->GetRecordImage(0), db->GetRecordImage(0) + size);
  auto other = std::make_unique<CorvalinPDB>();
  ASSERT_TRUE(MakeEmptyCopy(*db, *other));
  const std::vector<uint8_t> longer = record(L::Title() + "0123456789", 100);
  ASSERT_GE(other->AppendRecordValues(longer.data(), static_cast<uint32_t>(longer.size())), 0);
  const int title[] = {L::kTitle};
  EXPECT_FALSE(CopyRecordFields(*db, *other, 0, 0, title, 1));
  EXPECT_EQ(std::vector<uint8_t>(db->GetRecordImage(0), db->GetRecordImage(0) + size), before);
}

// Generated: a drawn database (values past their fields' lengths), another copy of it whose records hold
// other drawn values, and a drawn set of fields set from the other copy's record, as a merge writes a row
// back: every field not set keeps its stored bytes; every field set (other than Pop-Up values, which
// are set by their texts) holds the other copy's stored bytes, whole.
RC_GTEST_PROP(CopyRecordFieldsProperty, SetFieldsArriveWholeAndTheOthersStay, ()) {
  namespace D = F::drawn_records;
  D::Fixture x;
  D::DrawDatabase(x);
  auto other = std::make_unique<CorvalinPDB>();
  RC_ASSERT(MakeEmptyCopy(x.db, *other));
  const size_t count = x.fields.size();
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i) {
    std::vector<uint8_t> body;
    for (int j = 0; j < F::kFieldCount; ++j) {
      const std::vector<uint8_t> v = j < static_cast<int>(count) ? D::DrawStoredValue(x.fields[static_cast<size_t>(j)], x.keys)
                                                                 : std::vector<uint8_t>();
      body.push_back(static_cast<uint8_t>(v.size()));
      body.push_back(static_cast<uint8_t>(v.size() >> 8));
      body.insert(body.end(), v.begin(), v.end());
    }
    RC_ASSERT(AppendRecordValuesAsStored(*other, body.data(), static_cast<uint32_t>(body.size())) >= 0);
  }
  const uint32_t record = *rc::gen::inRange<uint32_t>(0, x.db.GetRecordCount());
  std::vector<int> set;
  for (size_t j = 0; j < count; ++j)
    if (*rc::gen::arbitrary<bool>()) set.push_back(static_cast<int>(j));
  const auto before = D::StoredRecord(x.db, record, count);
  const auto given = D::StoredRecord(*other, record, count);
  // No field listed: every field (as a new row's record takes them).
  RC_ASSERT(CopyRecordFields(x.db, *other, record, record, set.empty() ? nullptr : set.data(),
                             static_cast<int>(set.size())));
  const auto after = D::StoredRecord(x.db, record, count);
  for (size_t j = 0; j < count; ++j) {
    const int type = x.fields[j].type;
    if (type == F::kFieldNotUsed) continue;
    const bool isSet = set.empty() || std::find(set.begin(), set.end(), static_cast<int>(j)) != set.end();
    if (!isSet) {
      RC_ASSERT(after[j] == before[j]);
    } else if (type != F::kFieldPopup) {
      RC_ASSERT(after[j] == given[j]);
    }
  }
}

class TableMergeTest : public ExchangeOdbcTest {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    RegistryStore(registry_).WriteString(F::kInstallDirKey, F::kInstallDirValue, PathOf("install"));
    path_ = PathOf("shop.pdb");
    MakeDatabase(path_, {{F::kFieldText, 20, "Name"}, {F::kFieldInteger, 0, "Qty"}},
                 {{"Ann", "1"}, {"Bob", "2"}, {"Cy", "3"}});
  }
  std::unique_ptr<CorvalinPDB> Open() {
    auto db = std::make_unique<CorvalinPDB>(path_.c_str());
    db->SetQuiet(1);
    db->SetSqlTextForm(true);
    db->SetRowHeaderMode(true);
    const corvalin::DatabaseResult opening = db->Open(0);
    EXPECT_TRUE(opening.ok) << opening.message;
    return db;
  }
  // The table as the last merge left it: one row per record of the database file.
  std::unique_ptr<CorvalinPDB> TableOf(CorvalinPDB& db, const std::vector<uint32_t>& skip = {}) {
    auto image = std::make_unique<CorvalinPDB>();
    image->SetSqlTextForm(true);
    image->SetRowHeaderMode(true);
    EXPECT_TRUE(MakeEmptyCopy(db, *image));
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
      RowTexts row;
      AllocateRowBuffers(db.LayoutImage(false), row);
      row.record = i;
      GetRowTexts(db, row);
      EXPECT_EQ(AddRowFromTexts(*image, row), 1);
    }
    return image;
  }
  bool Merge(CorvalinPDB& db, CorvalinPDB& image, ScriptedTable& table, std::string* message) {
    table.database = &db;
    RegistryStore store(registry_);
    return MergeWithTable(db, image, table, {.key = "lite+Shop"}, store, F::EngineFiles(), message);
  }
  // The names of the database file's records, in record order.
  std::vector<std::string> Names() {
    auto db = OpenDatabase(path_);
    std::vector<std::string> names;
    for (uint32_t i = 0; db && i < db->GetRecordCount(); ++i) names.push_back(FieldText(*db, i, 0));
    return names;
  }
  std::string Snapshot() {
    RegistryStore store(registry_);
    TidewellTableList list(store, F::EngineFiles());
    EXPECT_TRUE(list.Load());
    return list.Find("LITE+shop", path_).value_or("");
  }
  // A first merge of a table equal to the database: afterwards there is a snapshot.
  void FirstMerge() {
    auto db = Open();
    auto image = TableOf(*db);
    ScriptedTable table;
    std::string message;
    ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
  }
  static void SetName(CorvalinPDB& db, uint32_t i, const char* text, int stamp) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    ASSERT_EQ(db.ExpandRecord(i, buffer.data()), 1);
    ASSERT_EQ(SetFieldFromText(db, 0, text, nullptr, buffer.data()), 1);
    uint32_t index = i;
    ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, stamp), 1);
  }
  static void ShiftStamp(CorvalinPDB& db, uint32_t i, int minutes) {
    F::RecordSyncHeader h;
    ASSERT_EQ(db.GetRecordHeader(i, &h), 1);
    h.modified = static_cast<uint32_t>(static_cast<int32_t>(h.modified) + minutes);
    ASSERT_EQ(db.SetRecordHeader(i, h), 1);
  }
  std::string path_;
};

TEST_F(TableMergeTest, EqualSidesChangeNothingAndLeaveASnapshot) {
  for (int run = 0; run < 2; ++run) {
    auto db = Open();
    auto image = TableOf(*db);
    ScriptedTable table;
    std::string message;
    ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
    EXPECT_TRUE(table.calls.empty()) << table.calls[0];
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    ASSERT_FALSE(Snapshot().empty());
    EXPECT_EQ(ReadFileBytes(Snapshot()), ReadFileBytes(path_));
  }
}

TEST_F(TableMergeTest, TheNewerSideWins) {
  FirstMerge();
  auto db = Open();
  auto image = TableOf(*db);
  // Table only: Bob's row holds another name under the same row header (case 3).
  SetName(*image, 1, "Bobby", 0);
  // Database newer: Ann's record changed after the last merge (case 1).
  SetName(*db, 0, "Annie", 0);
  ShiftStamp(*db, 0, 5);
  ScriptedTable table;
  std::string message;
  ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
  EXPECT_EQ(table.calls, (std::vector<std::string>{"update image 0 fields 0", "update db 1 header"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Annie", "Bobby", "Cy"}));
  EXPECT_EQ(FieldText(*image, 0, 0), "Annie");
}

// Stamps count minutes. Within the minute of the last merge the snapshot tells the sides apart: a record
// changed alone wins; a row changed alone wins; both changed: the row's values win.
TEST_F(TableMergeTest, EditsWithinTheMinuteOfTheLastMerge) {
  FirstMerge();
  auto db = Open();
  auto image = TableOf(*db);
  SetName(*db, 0, "Annie", 0);     // the record alone
  SetName(*image, 1, "Bobby", 0);  // the row alone
  SetName(*db, 2, "Cyd", 0);       // both
  SetName(*image, 2, "Cyril", 0);
  for (uint32_t i = 0; i < 3; ++i) {
    F::RecordSyncHeader a, b;
    ASSERT_EQ(db->GetRecordHeader(i, &a), 1);
    ASSERT_EQ(image->GetRecordHeader(i, &b), 1);
    ASSERT_EQ(a.modified, b.modified) << i;  // the same minute on both sides
  }
  ScriptedTable table;
  std::string message;
  ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
  EXPECT_EQ(table.calls,
            (std::vector<std::string>{"update image 0 fields 0", "update db 1 header", "update db 2 header"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Annie", "Bobby", "Cyril"}));
}

TEST_F(TableMergeTest, DeletionsOnEitherSide) {
  FirstMerge();
  {
    // Cy's row is gone from the table and Cy is unchanged since the last merge: Cy is deleted (case 7);
    // Bob's record was deleted in the database: its row is deleted (case 5).
    auto db = Open();
    auto image = TableOf(*db, {2});
    db->DeleteRecord(1, 0);
    ScriptedTable table;
    std::string message;
    ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
    EXPECT_EQ(table.calls, (std::vector<std::string>{"delete image 1"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann"}));
  }
  {
    // Ann deleted in the database, but her row changed after that: Ann comes back (case 4).
    MakeDatabase(path_, {{F::kFieldText, 20, "Name"}, {F::kFieldInteger, 0, "Qty"}}, {{"Ann", "1"}});
    FirstMerge();
    auto db = Open();
    auto image = TableOf(*db);
    SetName(*image, 0, "Ann B", 0);
    ShiftStamp(*image, 0, 10);
    db->DeleteRecord(0, 0);
    ScriptedTable table;
    std::string message;
    ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
    EXPECT_TRUE(table.calls.empty());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann B"}));
  }
}

// Without the list of merged pairs (lost) a record missing from the table is written to it, never deleted.
TEST_F(TableMergeTest, NoSnapshotDeletesNothing) {
  FirstMerge();
  std::filesystem::remove(PathOf("install") + "/Tidewell/Tidewell.dat");
  auto db = Open();
  auto image = TableOf(*db, {0, 2});
  ScriptedTable table;
  std::string message;
  ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
  EXPECT_EQ(table.calls, (std::vector<std::string>{"write db 0", "write db 2"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
}

// A row another program inserted without row id: the record is made, the row is looked for by its values;
// when it is not found a row with the header is written and the rows without id are deleted at the end.
TEST_F(TableMergeTest, RowsWithoutRowId) {
  FirstMerge();
  for (const bool found : {true, false}) {
    auto db = Open();
    auto image = TableOf(*db);
    RowTexts row;
    AllocateRowBuffers(image->LayoutImage(false), row);
    row.SetText(2, found ? "Dee" : "Eve");
    row.SetText(3, "4");
    ASSERT_EQ(AddRowFromTexts(*image, row), 1);
    ScriptedTable table;
    table.findAnswer = found;
    std::string message;
    ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
    if (found)
      EXPECT_EQ(table.calls, (std::vector<std::string>{"find image 3", "update db 3 all"}));
    else
      EXPECT_EQ(table.calls, (std::vector<std::string>{"find image 4", "write image 4", "update db 4 all", "unsynced"}));
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cy", "Dee", "Eve"}));
}

// A failing statement, or a database that cannot be saved: false, the file and the snapshot as they were.
TEST_F(TableMergeTest, FailuresKeepFileAndSnapshot) {
  FirstMerge();
  const std::string snapshot = Snapshot();
  const std::vector<uint8_t> file = ReadFileBytes(path_), kept = ReadFileBytes(snapshot);
  {
    auto db = Open();
    auto image = TableOf(*db);
    SetName(*image, 1, "Bobby", 0);
    ScriptedTable table;
    table.failOn = "update";
    std::string message;
    EXPECT_FALSE(Merge(*db, *image, table, &message));
  }
  EXPECT_EQ(ReadFileBytes(path_), file);
  EXPECT_EQ(ReadFileBytes(snapshot), kept);
  {
    auto db = Open();
    auto image = TableOf(*db);
    SetName(*image, 1, "Bobby", 0);
    ::chmod(path_.c_str(), 0444);
    ScriptedTable table;
    std::string message;
    EXPECT_FALSE(Merge(*db, *image, table, &message));
    EXPECT_NE(message.find(path_), std::string::npos) << message;
    ::chmod(path_.c_str(), 0644);
  }
  EXPECT_EQ(ReadFileBytes(path_), file);
  EXPECT_EQ(ReadFileBytes(snapshot), kept);
}

// The snapshot is read from bounded reads, its records judged as the engine judges a database's: a
// damaged one is named with the engine's cause and taken as none (a row missing from the table is
// written again, no record deleted); one that changes while the merge still reads from it stops the
// merge before the database is saved.
TEST_F(TableMergeTest, ADamagedOrChangedSnapshotDeletesNothing) {
  FirstMerge();
  const std::string snapshot = Snapshot();
  const std::vector<uint8_t> good = ReadFileBytes(snapshot);
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  const std::vector<Damage> damages = {
      {"cut to its header", [](std::vector<uint8_t>& b) { b.resize(100); }},
      {"cut in its last record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
      {"a field of its last record longer than the record",
       [](std::vector<uint8_t>& b) {
         const uint32_t n = DecodeBE16(b.data() + 76);
         const uint32_t last = DecodeBE32(b.data() + 78 + 8 * (n - 1));
         const uint32_t field = last + (b[last] == 22 ? 23 : 1);
         b[field] = 0xFE, b[field + 1] = 0xFF;
       }},
      {"another creator", [](std::vector<uint8_t>& b) { b[64] = 'X'; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> bytes = good;
    damage.apply(bytes);
    WriteFileBytes(snapshot, bytes);
    // The cause the engine gives for the same bytes.
    CorvalinPDB judged(snapshot.c_str());
    judged.SetQuiet(1);
    const DatabaseResult opened = judged.Open(0);
    ASSERT_FALSE(opened.ok);
    const std::string engine = opened.message, lead = "The database " + snapshot;
    ASSERT_EQ(engine.rfind(lead, 0), 0u) << engine;

    auto db = Open();
    auto image = TableOf(*db, {0});  // Ann's row is gone from the table
    RegistryStore store(registry_);
    MergeBase base;
    ReadMergeBase(*db, "lite+Shop", store, F::EngineFiles(), &base);
    EXPECT_EQ(base.snapshotProblem, "The snapshot of the last merge " + snapshot + engine.substr(lead.size()));
    ScriptedTable table;
    table.database = db.get();
    std::string message;
    ASSERT_TRUE(
        MergeWithTable(*db, *image, table, {.key = "lite+Shop", .base = &base}, store, F::EngineFiles(), &message))
        << message;
    EXPECT_EQ(table.calls, (std::vector<std::string>{"write db 0"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(ReadFileBytes(snapshot), ReadFileBytes(path_));  // this merge's snapshot replaced it
  }
  // Changed after it was read, before the merge read the record it compares (Bob's): nothing saved.
  FirstMerge();
  const std::vector<uint8_t> kept = ReadFileBytes(snapshot);
  auto db = Open();
  auto image = TableOf(*db);
  SetName(*db, 0, "Annie", 0);     // compared with its snapshot record first
  SetName(*image, 1, "Bobby", 0);  // then this one
  ScriptedTable table;
  table.database = db.get();
  table.onCall = [&] {
    std::vector<uint8_t> bytes = kept;
    bytes.push_back(0);
    WriteFileBytes(snapshot, bytes);
  };
  std::string message;
  const std::vector<uint8_t> before = ReadFileBytes(path_);
  EXPECT_FALSE(Merge(*db, *image, table, &message));
  EXPECT_NE(message.find("The snapshot of the last merge " + snapshot + " changed"), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(path_), before);
}

// The snapshot's records are the records Open takes from the same bytes: a record its writer marked
// deleted is a deletion, not a record of the last merge. Its row missing from the table is then a row
// to write again (the record was not in the last merge), not a deletion to carry into the database.
TEST_F(TableMergeTest, TheSnapshotHoldsTheRecordsOpenTakes) {
  FirstMerge();
  const std::string snapshot = Snapshot();
  std::vector<uint8_t> bytes = ReadFileBytes(snapshot);
  bytes[78 + 8 * corvalin::kFirstDataRecord + 4] |= corvalin::kRecordDeletedAttribute;  // Ann's list entry
  WriteFileBytes(snapshot, bytes);
  {
    CorvalinPDB opened(snapshot.c_str());
    opened.SetQuiet(1);
    ASSERT_TRUE(opened.Open(0).ok);
    ASSERT_EQ(opened.GetRecordCount(), 2u);
  }
  auto db = Open();
  auto image = TableOf(*db, {0});  // Ann's row is gone from the table
  RegistryStore store(registry_);
  MergeBase base;
  ReadMergeBase(*db, "lite+Shop", store, F::EngineFiles(), &base);
  EXPECT_EQ(base.snapshotProblem, "");
  ScriptedTable table;
  table.database = db.get();
  std::string message;
  ASSERT_TRUE(MergeWithTable(*db, *image, table, {.key = "lite+Shop", .base = &base}, store, F::EngineFiles(), &message))
      << message;
  EXPECT_EQ(table.calls, (std::vector<std::string>{"write db 0"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
}

// Values compared as a table stores them: one value in two forms is no difference, a real edit is.
TEST_F(TableMergeTest, ValuesDifferOnlyWhereATableWouldHoldOtherValues) {
  const std::string path = PathOf("forms.pdb");
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}, {F::kFieldNote, 0, "Memo"}, {F::kFieldFloat, 4, "Rate"},
                      {F::kFieldTime, 0, "At"}, {F::kFieldDate, 0, "Ship_Date"}, {F::kFieldTime, 0, "Ship_Time"},
                      {F::kFieldPopup, 0, "Colour"}},
               {{"Ann", "a\r\nb", "0.001", "00:00:00", "2024-01-02", "00:00:00", "Red"}});
  struct Case {
    int field;
    const char* text;
    bool differs;
  };
  const Case cases[] = {
      {0, "Ann", false},      {0, "ann", true},         {0, "Ann ", true},     {1, "a\nb", false},
      {1, "a\n\nb", true},    {2, "0.0010", false},     {2, " 0.00100", false}, {2, "0.002", true},
      {2, "", true},          {3, "No Time", true},     {3, "00:00:01", true}, {5, "No Time", false},
      {5, "00:00:01", true},  {6, "Red", false},        {6, "red", true},      {6, "No Value", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " \"" + c.text + "\"");
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    auto buffer = LoadRecordBuffer(*db, 0, nullptr, 0);
    ASSERT_EQ(SetFieldFromText(*db, c.field, c.text, nullptr, buffer.get()), 1);
    uint32_t index = corvalin::kAppendIndex;
    ASSERT_EQ(PutRecordKeepingValues(*db, &index, buffer.get(), 0, 1), 1);
    EXPECT_EQ(DifferingFields(*db, *db, 0, 1, nullptr, 0), c.differs ? std::vector<int>{c.field} : std::vector<int>{});
    EXPECT_EQ(RecordFieldsEqual(*db, *db, 1, 0, nullptr, 0), !c.differs);
  }
  // Without a date the pair's timestamp holds the time alone: midnight is a time.
  auto db = OpenDatabase(path);
  ASSERT_TRUE(db);
  for (const char* time : {"00:00:00", "No Time"}) {
    auto buffer = LoadRecordBuffer(*db, 0, nullptr, 0);
    ASSERT_EQ(SetFieldFromText(*db, 4, "NO DATE", nullptr, buffer.get()), 1);
    ASSERT_EQ(SetFieldFromText(*db, 5, time, nullptr, buffer.get()), 1);
    uint32_t index = corvalin::kAppendIndex;
    ASSERT_EQ(PutRecordKeepingValues(*db, &index, buffer.get(), 0, 1), 1);
  }
  EXPECT_EQ(DifferingFields(*db, *db, 1, 2, nullptr, 0), std::vector<int>{5});

  // A record of the very same bytes in the table image still differs where its Pop-Up key names
  // another text in the image's own list.
  for (const char* colour : {"Red", "Blue"}) {
    SCOPED_TRACE(colour);
    CorvalinPDB image;
    image.SetSqlTextForm(true);
    ASSERT_TRUE(MakeEmptyCopy(*db, image));
    image.Popups().SetPopupItem(colour, 6, 0, 0);
    uint32_t size = 0;
    const uint8_t* record = db->GetRecordImage(0, &size);
    ASSERT_EQ(image.AppendRecordImage(record, size, 0, nullptr), 0);
    EXPECT_EQ(DifferingFields(*db, image, 0, 0, nullptr, 0),
              std::string(colour) == "Red" ? std::vector<int>{} : std::vector<int>{6});
  }
}

// Another program that writes the database file as soon as a save has put its new file in place: the
// moment between a merge's save and the end of the merge.
class WriteAfterSave : public F::FileSystemWrapper {
 public:
  WriteAfterSave(const std::string& name, std::function<void()> write)
      : FileSystemWrapper(F::FileSystem::Default()), name_("/" + name), write_(std::move(write)) {}
  int Rename(const std::string& from, const std::string& to) override {
    const int error = target()->Rename(from, to);
    if (error == 0 && write_ && to.size() >= name_.size() &&
        to.compare(to.size() - name_.size(), name_.size(), name_) == 0) {
      const std::function<void()> write = std::move(write_);
      write_ = nullptr;
      write();
    }
    return error;
  }

 private:
  std::string name_;
  std::function<void()> write_;
};

// A record another program adds right after the merge saved the file is in the file but not in the
// table: the snapshot holds exactly what the merge saved, so the next merge writes the record's row
// instead of taking it for a row deleted from the table.
TEST_F(TableMergeTest, AWriteRightAfterTheSaveSurvivesTheNextMerge) {
  FirstMerge();
  const std::string snapshot = Snapshot();
  std::vector<uint8_t> saved;
  WriteAfterSave other("shop.pdb", [&] {
    saved = ReadFileBytes(path_);
    auto theirs = OpenDatabase(path_);
    ASSERT_TRUE(theirs);
    AddNameAndQuantity(*theirs, "Dee", "4");
  });
  ASSERT_TRUE(F::SetEngineFileSystem(&other));
  bool merged = false;
  std::string message;
  {
    auto db = Open();
    auto image = TableOf(*db);
    SetName(*image, 1, "Bobby", 0);  // a change of the table: the database is saved
    ScriptedTable table;
    merged = Merge(*db, *image, table, &message);
  }
  F::SetEngineFileSystem(nullptr);
  ASSERT_TRUE(merged) << message;
  ASSERT_FALSE(saved.empty()) << "the other program did not write";
  EXPECT_EQ(ReadFileBytes(snapshot), saved);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bobby", "Cy", "Dee"}));

  // The table as the merge left it: no row for Dee.
  auto db = Open();
  auto image = TableOf(*db, {3});
  ScriptedTable table;
  ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
  EXPECT_EQ(table.calls, (std::vector<std::string>{"write db 3"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bobby", "Cy", "Dee"}));
}

// A merge that changes only the table leaves the database file as it is (not even written again); the
// rows take only the values that differ.
TEST_F(TableMergeTest, OnlyTheTableChangesAndOnlyWhatDiffers) {
  FirstMerge();
  std::unique_ptr<CorvalinPDB> image;
  {
    // The table as the first merge left it; then the database changes (and is saved) elsewhere: a name
    // (not the quantity) and a new record.
    auto edited = Open();
    image = TableOf(*edited);
    SetName(*edited, 0, "Annie", 1);
    ShiftStamp(*edited, 0, 5);
    RowTexts row;
    AllocateRowBuffers(edited->LayoutImage(false), row);
    row.SetText(2, "Dee");
    row.SetText(3, "4");
    ASSERT_EQ(AddRowFromTexts(*edited, row), 1);
    ASSERT_TRUE(edited->Save().ok);
  }
  const std::vector<uint8_t> file = ReadFileBytes(path_);
  F::FileInfo before;
  ASSERT_EQ(F::EngineFiles().Stat(path_, &before), 0);
  auto db = Open();
  ScriptedTable table;
  std::string message;
  ASSERT_TRUE(Merge(*db, *image, table, &message)) << message;
  EXPECT_EQ(table.calls, (std::vector<std::string>{"update image 0 fields 0", "write db 3"}));
  EXPECT_EQ(ReadFileBytes(path_), file);
  EXPECT_EQ(ReadFileBytes(Snapshot()), file);
  F::FileInfo after;
  ASSERT_EQ(F::EngineFiles().Stat(path_, &after), 0);
  EXPECT_EQ(after.fileNumber, before.fileNumber);
  EXPECT_EQ(after.modifiedNs, before.modifiedNs);
}

}  // namespace
}  // namespace exchange_test

namespace exchange_test {
namespace {

// Merges through the converter with real tables: edits on the database with the engine, on the table
// with SQL as another program makes them.
class MergeSourceTest : public ExchangeOdbcTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    if (GetParam() == OdbcTestSources::kCorvalin || OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
    corvalin::RegistryStore(registry_).WriteString(corvalin::kInstallDirKey, corvalin::kInstallDirValue,
                                                   PathOf("install"));
    table_ = "Shop" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!table_.empty()) OdbcTestSources::Execute(GetParam(), {"drop table if exists \"" + table_ + "\""});
    ExchangeOdbcTest::TearDown();
  }
  std::vector<std::vector<std::string>> Rows(const std::string& sql) { return OdbcTestSources::Query(GetParam(), sql); }
  std::vector<std::string> Names(const std::string& path) {
    auto db = OpenDatabase(path);
    std::vector<std::string> names;
    for (uint32_t i = 0; db && i < db->GetRecordCount(); ++i) names.push_back(FieldText(*db, i, 0));
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string table_;
};

TEST_P(MergeSourceTest, FirstMergeThenEditsOnBothSides) {
  const std::string path = PathOf("shop.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}},
               {{"Ann", "1"}, {"Bob", "2"}, {"O'Neil", "3"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("shop", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  const std::string q = "\"" + table_ + "\"";
  auto rows = Rows("select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\" from " + q + " order by \"Qty\"");
  ASSERT_EQ(rows.size(), 3u) << rows[0][0];
  EXPECT_EQ(rows[2][2], "O'Neil");
  EXPECT_FALSE(rows[0][0].empty());
  {
    corvalin::RegistryStore store(registry_);
    TidewellTableList list(store, corvalin::EngineFiles());
    ASSERT_TRUE(list.Load());
    const auto snapshot = list.Find(MergeKeyOf(GetParam(), table_), path);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(ReadFileBytes(*snapshot), ReadFileBytes(path));
  }
  // A second merge without changes: the same rows, the same records.
  ASSERT_EQ(converter.MergeAllColumns("shop", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Rows("select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\" from " + q + " order by \"Qty\""), rows);
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Ann", "Bob", "O'Neil"}));

  // The table changes a value and gets a row without row id; another row is deleted.
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Name\" = 'Bobby' where \"Qty\" = 2",
                                                   "insert into " + q + " (\"Name\", \"Qty\") values ('Dee', 4)",
                                                   "delete from " + q + " where \"Qty\" = 1"}),
            "");
  ASSERT_EQ(converter.MergeAllColumns("shop", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Bobby", "Dee", "O'Neil"}));
  rows = Rows("select \"Name\", \"Qty\", \"rhdrid_\" from " + q + " order by \"Qty\"");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "Bobby");
  EXPECT_EQ(rows[2][0], "Dee");
  for (const auto& r : rows) EXPECT_TRUE(r[2] != "<NULL>" && !r[2].empty()) << r[0];
}

// A database path without a file is built from the table; a database file that cannot be written fails
// the merge (70) and keeps file and snapshot as they were.
TEST_P(MergeSourceTest, NewDatabaseAndUnwritableFile) {
  const std::string q = "\"" + table_ + "\"";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"create table " + q + " (\"Name\" varchar(20), \"Qty\" integer)",
                                                   "insert into " + q + " values ('Ann', 1)",
                                                   "insert into " + q + " values ('Bob', 2)"}),
            "");
  OdbcConverter converter;
  // No database file and no table: nothing to merge, nothing made.
  const std::string missing = PathOf("missing.pdb");
  EXPECT_EQ(converter.MergeAllColumns("missing", missing, GetParam(), table_ + "none", false, ""), kResultMergeFailed);
  EXPECT_NE(converter.LastError().find(missing), std::string::npos) << converter.LastError();
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A database the merge builds takes all columns: chosen fields of a database that is not there fail.
  ColumnInfo name;
  name.name = "Name";
  name.fieldIndex = 2;
  EXPECT_EQ(converter.MergeSelectedColumns("missing", missing, GetParam(), table_, false, "", {name}),
            kResultMergeFailed);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(Rows("select count(*) from " + q)[0][0], "2");

  // No database file: the merge builds it from the table (rows without row headers get theirs), the
  // records carry the rows' headers and the snapshot equals the file.
  const std::string made = PathOf("Made.pdb");
  ASSERT_EQ(converter.MergeAllColumns("", made, GetParam(), table_, false, ""), 0) << converter.LastError();
  {
    auto db = OpenDatabase(made);
    ASSERT_TRUE(db);
    EXPECT_STREQ(db->GetName(), "made");
    EXPECT_STREQ(db->GetInfo().fields[0].name, "Name");
    EXPECT_STREQ(db->GetInfo().fields[1].name, "Qty");
    ASSERT_EQ(db->GetRecordCount(), 2u);
  }
  EXPECT_EQ(Names(made), (std::vector<std::string>{"Ann", "Bob"}));
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\" from " + q + " order by \"Name\"";
  const auto built = Rows(all);
  ASSERT_EQ(built.size(), 2u);
  for (const auto& r : built) EXPECT_TRUE(r[0] != "<NULL>" && !r[0].empty()) << r[2];
  {
    corvalin::RegistryStore store(registry_);
    TidewellTableList list(store, corvalin::EngineFiles());
    ASSERT_TRUE(list.Load());
    const auto snapshot = list.Find(MergeKeyOf(GetParam(), table_), made);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(ReadFileBytes(*snapshot), ReadFileBytes(made));
  }
  // The next merge finds every record in its row: nothing changes on either side.
  ASSERT_EQ(converter.MergeAllColumns("made", made, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Rows(all), built);
  EXPECT_EQ(Names(made), (std::vector<std::string>{"Ann", "Bob"}));
  // A row edited in the table arrives.
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Name\" = 'Annie' where \"Qty\" = 1"}), "");
  ASSERT_EQ(converter.MergeAllColumns("made", made, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Names(made), (std::vector<std::string>{"Annie", "Bob"}));
  EXPECT_EQ(Rows("select count(*) from " + q)[0][0], "2");

  // A database whose first merge made its table: the file cannot be written at the next merge.
  const std::string path = PathOf("built.pdb");
  const std::string other = table_ + "b";
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}}, {{"Ann", "1"}, {"Bob", "2"}});
  ASSERT_EQ(converter.MergeAllColumns("built", path, GetParam(), other, false, ""), 0) << converter.LastError();
  const std::string qb = "\"" + other + "\"";
  corvalin::RegistryStore store(registry_);
  std::string snapshot;
  {
    TidewellTableList list(store, corvalin::EngineFiles());
    ASSERT_TRUE(list.Load());
    snapshot = list.Find(MergeKeyOf(GetParam(), other), path).value_or("");
  }
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(ReadFileBytes(snapshot), ReadFileBytes(path));

  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + qb + " set \"Name\" = 'Bobby' where \"Qty\" = 2"}), "");
  const auto before = ReadFileBytes(path), kept = ReadFileBytes(snapshot);
  ::chmod(path.c_str(), 0444);
  EXPECT_EQ(converter.MergeAllColumns("built", path, GetParam(), other, false, ""), kResultMergeFailed);
  EXPECT_NE(converter.LastError().find(path), std::string::npos) << converter.LastError();
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(ReadFileBytes(snapshot), kept);
  OdbcTestSources::Execute(GetParam(), {"drop table " + qb});
}

// A merge with a where clause reads only the West rows: the East records and rows stay as they were.
TEST_P(MergeSourceTest, WhereClauseLeavesTheOtherRowsAlone) {
  const std::string path = PathOf("regions.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldText, 10, "Region"}},
               {{"Ann", "West"}, {"Bob", "East"}, {"Cy", "West"}, {"Dee", "East"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("regions", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  const std::string q = "\"" + table_ + "\"";
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Region\" from " + q + " order by \"Name\"";
  const auto before = Rows(all);
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Name\" = 'Cyd' where \"Name\" = 'Cy'"}), "");
  ASSERT_EQ(converter.MergeAllColumns("regions", path, GetParam(), table_, false, "\"Region\" = 'West'"), 0)
      << converter.LastError();
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Ann", "Bob", "Cyd", "Dee"}));
  const auto after = Rows(all);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[1], before[1]);  // Bob
  EXPECT_EQ(after[3], before[3]);  // Dee
}

// A SELECT that fails when it runs (the database's side is read meanwhile) fails the merge with the
// source's own message, also when the list of merged pairs is damaged as well: the table's failure is
// told first, and nothing changes; the damaged list is told once the table reads, and nothing changes.
TEST_P(MergeSourceTest, AFailingSelectIsToldBeforeADamagedList) {
  const std::string path = PathOf("failing.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}},
               {{"Ann", "1"}, {"Bob", "2"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("failing", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  const std::string q = "\"" + table_ + "\"";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Name\" = 'Bobby' where \"Qty\" = 2"}), "");
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\" from " + q + " order by \"Qty\"";
  const auto rows = Rows(all);
  const auto file = ReadFileBytes(path);
  const std::string list = PathOf("install") + "/Tidewell/Tidewell.dat";
  const auto kept = ReadFileBytes(list);
  ASSERT_FALSE(kept.empty());
  std::ofstream(list, std::ios::binary | std::ios::trunc) << "damaged";
  const auto damaged = ReadFileBytes(list);
  // Each source's error of a running statement: a LIKE pattern longer than SQLite takes, a text that is
  // no integer.
  const std::string failing = GetParam() == OdbcTestSources::kSqlite ? "\"Name\" like '" + std::string(60000, 'x') + "'"
                                                                     : "\"Qty\" = 'many'";
  EXPECT_EQ(converter.MergeAllColumns("failing", path, GetParam(), table_, false, failing), kResultFailed);
  const std::string error = converter.LastError();
  EXPECT_EQ(error.find(kTidewellSettingsText), std::string::npos) << error;
  EXPECT_TRUE(error.find("too complex") != std::string::npos || error.find("invalid input syntax") != std::string::npos)
      << error;
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(ReadFileBytes(list), damaged);
  EXPECT_EQ(converter.MergeAllColumns("failing", path, GetParam(), table_, false, ""), kResultMergeFailed);
  EXPECT_NE(converter.LastError().find(kTidewellSettingsText), std::string::npos) << converter.LastError();
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(Rows(all), rows);
  std::ofstream(list, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
  ASSERT_EQ(converter.MergeAllColumns("failing", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Ann", "Bobby"}));
}

// Numbers go through merges as they are: a value with more digits than its field's decimals, or in a
// field whose decimals are outside 1-4, is neither rounded in the database nor written back; a merge
// with no edits changes nothing on either side, and a number changed in the table arrives in the
// field's form, as every writer stores it.
TEST_P(MergeSourceTest, NumbersChangeOnlyWhereASideChangedThem) {
  const std::string path = PathOf("numbers.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldFloat, 2, "Price"},
                      {corvalin::kFieldFloat, 0, "Share"}},
               {{"Ann", "3.14159", "2.5"}, {"Bob", "1.50", "0.125"}, {"Cy", "7", "-3.5"}});
  const auto texts = AllTexts(path);
  const std::string q = "\"" + table_ + "\"";
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Price\", \"Share\" from " + q + " order by \"Name\"";
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("numbers", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  const auto table = Rows(all);
  ASSERT_EQ(table.size(), 3u);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(converter.MergeAllColumns("numbers", path, GetParam(), table_, false, ""), 0) << converter.LastError();
    EXPECT_EQ(AllTexts(path), texts);
    EXPECT_EQ(Rows(all), table);
  }
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Price\" = 2.71828 where \"Name\" = 'Ann'"}), "");
  ASSERT_EQ(converter.MergeAllColumns("numbers", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  auto changed = texts;
  changed[0][1] = "2.72";
  EXPECT_EQ(AllTexts(path), changed);
  const auto after = Rows(all);
  ASSERT_EQ(converter.MergeAllColumns("numbers", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(AllTexts(path), changed);
  EXPECT_EQ(Rows(all), after);
}

// The where clause is one condition: a statement separator or a comment outside quotes is refused
// before anything runs (no table made, nothing dropped); one inside a quoted literal is a value.
TEST_P(MergeSourceTest, WhereClauseIsOneCondition) {
  const std::string path = PathOf("where.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}}, {{"a;b"}, {"c"}});
  const std::string victim = "\"Victim" + std::to_string(::getpid()) + "\"";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"drop table if exists " + victim, "create table " + victim + " (x int)"}), "");
  const auto file = ReadFileBytes(path);
  OdbcConverter converter;
  // Also where a source reads quotes of its own: PostgreSQL's dollar quotes and E'' texts.
  for (const std::string& where :
       std::vector<std::string>{"1=1; drop table " + victim, "1=1 -- x", "1=1 /* x */", "\"Name\" = 'a", "(1=1",
                                "1=1 and 'x' <> $q$'$q$; drop table " + victim + "; --'",
                                "1=1 and 'x' <> E'\\''; drop table " + victim + "; --'"}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(converter.MergeAllColumns("where", path, GetParam(), table_, false, where), kResultMergeFailed);
    EXPECT_NE(converter.LastError().find("one condition"), std::string::npos) << converter.LastError();
    EXPECT_EQ(converter.ImportAllColumns("where", PathOf("imported.pdb"), GetParam(), victim.substr(1, victim.size() - 2),
                                         where, 0),
              kResultFailed);
  }
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(Rows("select count(*) from \"" + table_ + "\"")[0][0].rfind("ERROR", 0), 0u);  // no table made
  EXPECT_EQ(Rows("select count(*) from " + victim), (std::vector<std::vector<std::string>>{{"0"}}));
  ASSERT_EQ(converter.MergeAllColumns("where", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(converter.MergeAllColumns("where", path, GetParam(), table_, false, "\"Name\" = 'a;b' or \"Name\" = '--'"), 0)
      << converter.LastError();
  OdbcTestSources::Execute(GetParam(), {"drop table " + victim});
}

// On PostgreSQL the rows are read with a where clause in a read-only transaction. A where clause that
// calls something that writes (a sequence, a function that drops a table) is no condition and is
// refused before anything runs; a view whose reading writes fails its read with the clause; nothing
// changes; a plain condition still merges and imports.
TEST_P(MergeSourceTest, PostgresReadsTheWhereClauseReadOnly) {
  if (GetParam() != OdbcTestSources::kPostgres) GTEST_SKIP() << "read-only transactions are PostgreSQL's here";
  const std::string path = PathOf("readonly.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}}, {{"a"}, {"b"}});
  const std::string id = std::to_string(::getpid());
  const std::string victim = "\"Victim" + id + "\"", seq = "\"Seq" + id + "\"", drop = "\"DropVictim" + id + "\"";
  const std::string counting = "Counting" + id, dropping = "Dropping" + id;
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(),
                                     {"drop table if exists " + victim, "create table " + victim + " (x int)",
                                      "insert into " + victim + " values (1)", "drop sequence if exists " + seq,
                                      "create sequence " + seq,
                                      "create or replace function " + drop + "() returns boolean language plpgsql as "
                                      "$f$ begin drop table " + victim + "; return true; end $f$"}),
            "");
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("readonly", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  ASSERT_EQ(OdbcTestSources::Execute(
                GetParam(), {"create view \"" + counting + "\" as select \"Name\", nextval('" + seq + "')::integer as n from \"" +
                                 table_ + "\"",
                             "create view \"" + dropping + "\" as select \"Name\" from \"" + table_ + "\" where " + drop + "()"}),
            "");
  const auto file = ReadFileBytes(path);
  const std::string imported = PathOf("imported.pdb");
  for (const std::string& where : {"nextval('" + seq + "') > 0", drop + "()"}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(converter.MergeAllColumns("readonly", path, GetParam(), table_, false, where), kResultMergeFailed);
    EXPECT_NE(converter.LastError().find("is a function call"), std::string::npos) << converter.LastError();
    EXPECT_EQ(converter.ImportAllColumns("imported", imported, GetParam(), table_, where, 0), kResultFailed);
    EXPECT_NE(converter.LastError().find("is a function call"), std::string::npos) << converter.LastError();
  }
  for (const std::string& view : {counting, dropping}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(converter.ImportAllColumns("imported", imported, GetParam(), view, "\"Name\" <> 'zz'", 0), kResultFailed);
    EXPECT_NE(converter.LastError().find("read-only"), std::string::npos) << converter.LastError();
  }
  OdbcTestSources::Execute(GetParam(), {"drop view \"" + counting + "\"", "drop view \"" + dropping + "\""});
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_FALSE(std::filesystem::exists(imported));
  EXPECT_EQ(Rows("select count(*) from " + victim), (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(Rows("select last_value, is_called from " + seq), (std::vector<std::vector<std::string>>{{"1", "0"}}));
  // A plain condition reads as before, and the connection writes again after the read.
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update \"" + table_ + "\" set \"Name\" = 'b2' where \"Name\" = 'b'"}), "");
  EXPECT_EQ(converter.MergeAllColumns("readonly", path, GetParam(), table_, false, "\"Name\" <> 'zz'"), 0)
      << converter.LastError();
  EXPECT_EQ(Names(path), (std::vector<std::string>{"a", "b2"}));
  EXPECT_EQ(converter.ImportAllColumns("imported", imported, GetParam(), table_, "\"Name\" = 'a'", 0), 0)
      << converter.LastError();
  auto db = OpenDatabase(imported);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetRecordCount(), 1u);
  OdbcTestSources::Execute(GetParam(), {"drop function " + drop + "()", "drop table " + victim, "drop sequence " + seq});
}

// A table an export made has no row headers: a merge with the database that has the same records as
// rows could not tell them apart and would double both sides. It is refused, saying what to do, and
// nothing changes; with no records in the database the table's rows are taken once.
TEST_P(MergeSourceTest, TableWithoutRowHeadersIsNeverDoubled) {
  const std::string path = PathOf("exported.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}}, {{"Ann"}, {"Bob"}, {"Cy"}, {"Dee"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, GetParam(), table_, 0, false), 0) << converter.LastError();
  const auto file = ReadFileBytes(path);
  const std::string count = "select count(*) from \"" + table_ + "\"";
  EXPECT_EQ(converter.MergeAllColumns("exported", path, GetParam(), table_, false, ""), kResultMergeFailed);
  EXPECT_NE(converter.LastError().find("has no row-header columns"), std::string::npos) << converter.LastError();
  EXPECT_NE(converter.LastError().find("database path that has no file yet"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(Rows(count), (std::vector<std::vector<std::string>>{{"4"}}));
  // The way the message gives: a database path without a file is built from the table, once.
  const std::string built = PathOf("built.pdb");
  ASSERT_EQ(converter.MergeAllColumns("built", built, GetParam(), table_, false, ""), 0) << converter.LastError();
  ASSERT_EQ(converter.MergeAllColumns("built", built, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Names(built), (std::vector<std::string>{"Ann", "Bob", "Cy", "Dee"}));
  EXPECT_EQ(Rows(count), (std::vector<std::vector<std::string>>{{"4"}}));
}

// Rows are found by an index on "rhdrid_": the table a first merge makes gets one, a merged table that
// has none (made before) gets it at its next merge, and one that has an index on the column already
// gets no second one.
TEST_P(MergeSourceTest, RowIdsAreIndexed) {
  const std::string path = PathOf("indexed.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}}, {{"Ann"}, {"Bob"}});
  const bool pg = GetParam() == OdbcTestSources::kPostgres;
  const std::string indexes = pg ? "select indexname from pg_indexes where tablename = '" + table_ + "' order by 1"
                                 : "select name from sqlite_master where type = 'index' and tbl_name = '" + table_ +
                                       "' order by 1";
  const std::string ours = table_ + "_rhdrid_index";
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("indexed", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Rows(indexes), (std::vector<std::vector<std::string>>{{ours}}));
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"drop index \"" + ours + "\""}), "");
  ASSERT_EQ(converter.MergeAllColumns("indexed", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Rows(indexes), (std::vector<std::vector<std::string>>{{ours}}));
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"drop index \"" + ours + "\"",
                                                   "create index \"Mine\" on \"" + table_ + "\" (\"rhdrid_\")"}),
            "");
  ASSERT_EQ(converter.MergeAllColumns("indexed", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Rows(indexes), (std::vector<std::vector<std::string>>{{"Mine"}}));
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Ann", "Bob"}));
}

// A name the list of merged pairs cannot keep is refused before the table is made.
TEST_P(MergeSourceTest, NamesTheListCannotKeepAreRefusedFirst) {
  const std::string path = PathOf("quote\"d.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}}, {{"Ann"}});
  OdbcConverter converter;
  EXPECT_EQ(converter.MergeAllColumns("quoted", path, GetParam(), table_, false, ""), kResultMergeFailed);
  EXPECT_NE(converter.LastError().find("double quote"), std::string::npos) << converter.LastError();
  EXPECT_EQ(Rows("select count(*) from \"" + table_ + "\"")[0][0].rfind("ERROR", 0), 0u);  // no table made
}

// The table shows fields 1-98: a database that uses field 99 merges them with the 98-field warning (73),
// its 99th field kept as it is; a database of 97 fields merges without a warning.
TEST_P(MergeSourceTest, MoreThan98FieldsWarnAndMergeTheFirst98) {
  for (const int count : {97, 99}) {
    SCOPED_TRACE(count);
    const std::string path = PathOf("wide" + std::to_string(count) + ".pdb");
    const std::string table = table_ + "w" + std::to_string(count);
    std::vector<std::string> names, texts;
    for (int j = 0; j < count; ++j) {
      names.push_back("F" + std::to_string(j + 1));
      texts.push_back("a" + std::to_string(j + 1));
    }
    std::vector<TestField> fields;
    for (const std::string& name : names) fields.push_back({corvalin::kFieldText, 10, name.c_str()});
    MakeDatabase(path, fields, {texts});
    const int expected = count > 98 ? kResultWarning : kResultDone;
    const std::string q = "\"" + table + "\"";
    OdbcConverter converter;
    for (int merge = 0; merge < 2; ++merge) {
      EXPECT_EQ(converter.MergeAllColumns("wide", path, GetParam(), table, false, ""), expected)
          << converter.LastError();
      if (count > 98) {
        EXPECT_NE(converter.LastWarning().find("more than 98 fields"), std::string::npos);
      }
      const auto rows = Rows("select * from " + q);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].size(), static_cast<size_t>(std::min(count, 98) + 2));
      ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"F1\" = 'b1', \"F97\" = 'b97'"}), "");
    }
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(FieldText(*db, 0, 0), "b1");
    EXPECT_EQ(FieldText(*db, 0, 96), "b97");
    if (count > 98) {
      EXPECT_EQ(FieldText(*db, 0, 98), "a99");
    }
    OdbcTestSources::Execute(GetParam(), {"drop table " + q});
  }
}

// A database that keeps no record headers cannot be merged, neither into a new table nor into an
// existing one: 70 with the engine's text, nothing written.
TEST_P(MergeSourceTest, DatabaseWithoutRecordHeadersIsRefused) {
  const std::string path = PathOf("plain.pdb");
  {
    CorvalinPDB db;
    db.SetQuiet(1);
    for (int j = 0; j < corvalin::kFieldCount; ++j) db.Layout().SetFieldType(j, corvalin::kFieldNotUsed);
    db.Layout().SetFieldType(0, corvalin::kFieldText);
    db.Layout().SetFieldLength(0, 20);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[0].name, sizeof layout.fields[0].name, "Name"); });
    db.Layout().SetRecordHeadersOn(0);
    RowTexts row;
    row.Allocate(0, 40);
    row.SetText(0, "Ann");
    ASSERT_EQ(AddRowFromTexts(db, row), 1);
    db.SetFilePath(path.c_str());
    ASSERT_TRUE(db.Save().ok);
  }
  const auto file = ReadFileBytes(path);
  OdbcConverter converter;
  EXPECT_EQ(converter.MergeAllColumns("plain", path, GetParam(), table_, false, ""), kResultMergeFailed);
  EXPECT_EQ(converter.LastError(), corvalin::kNoRecordHeadersMessage);
  EXPECT_EQ(Rows("select count(*) from \"" + table_ + "\"")[0][0].rfind("ERROR", 0), 0u);  // no table made
  const std::string q = "\"" + table_ + "\"";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"create table " + q + " (\"Name\" varchar(20))",
                                                   "insert into " + q + " values ('Bob')"}),
            "");
  EXPECT_EQ(converter.MergeAllColumns("plain", path, GetParam(), table_, false, ""), kResultMergeFailed);
  EXPECT_EQ(converter.LastError(), corvalin::kNoRecordHeadersMessage);
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(Rows("select \"Name\" from " + q), (std::vector<std::vector<std::string>>{{"Bob"}}));
}

// With use-filters only the records the database's filters pass take part, with their rows; the other
// records and rows stay as they were, and a new row always takes part.
TEST_P(MergeSourceTest, UseFiltersLeaveTheRecordsOutsideAlone) {
  const std::string path = PathOf("filtered.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldText, 10, "Region"}},
               {{"Ann", "West"}, {"Bob", "East"}, {"Cy", "West"}, {"Dee", "East"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("filtered", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  {
    // The database's filter: Region equal to "West".
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    corvalin::FilterRow row = db->GetInfo().filterRows[0];
    row.enabled = 1;
    row.field = 1;
    std::snprintf(row.text1, sizeof row.text1, "West");
    db->Layout().SetFilterRow(0, row);
    db->SetModified(1);
    ASSERT_TRUE(db->Save().ok);
  }
  const std::string q = "\"" + table_ + "\"";
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Region\" from " + q + " order by \"Name\"";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Name\" = 'Cyd' where \"Name\" = 'Cy'",
                                                   "update " + q + " set \"Name\" = 'Debby' where \"Name\" = 'Dee'",
                                                   "delete from " + q + " where \"Name\" = 'Bob'",
                                                   "insert into " + q + " (\"Name\", \"Region\") values ('Eve', 'East')"}),
            "");
  const auto before = Rows(all);
  ASSERT_EQ(converter.MergeAllColumns("filtered", path, GetParam(), table_, true, ""), 0) << converter.LastError();
  // Cy's edit arrives; Dee's row (East) is not read into Dee, Bob's deleted row deletes nothing; Eve is new.
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Ann", "Bob", "Cyd", "Dee", "Eve"}));
  const auto after = Rows(all);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2], before[2]);  // Debby, as the table has it
  EXPECT_EQ(after[2][2], "Debby");
  EXPECT_FALSE(after[3][0].empty() || after[3][0] == "<NULL>");  // Eve got a row id
}

// Nothing lost: every exchangeable field type, Windows-1252 texts and Notes with line breaks, through a
// series of merges with edits on both sides (within the minute of the last merge, as a sync right after
// an edit makes them). Afterwards the table, imported back into a copy of the database, gives the same
// records, and it has as many rows as the database has records.
TEST_P(MergeSourceTest, EveryTypeThroughASeriesOfMerges) {
  const std::string path = PathOf("every.pdb"), copy = PathOf("copy.pdb");
  MakeEveryTypeDatabase(path, true);
  const std::string q = "\"" + table_ + "\"";
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("every", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  {
    // The database: a name and a note of the third record, a new record.
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    db->SetRowHeaderMode(false);
    ASSERT_NO_FATAL_FAILURE(EditRecord(*db, 2, {{0, "Gr\xfc\xdf" "e \x80 5"}, {10, "one\ntwo\n\nthree \x93quoted\x94"}}));
    RowTexts row;
    for (int k : {0, 1, 10}) row.Allocate(k, 200);
    row.SetText(0, "Neu \xe4");
    row.SetText(1, "12");
    row.SetText(10, "a\nb");
    ASSERT_EQ(AddRowFromTexts(*db, row), 1);
    ASSERT_TRUE(db->Save().ok);
  }
  ASSERT_EQ(converter.MergeAllColumns("every", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  // The table keeps the true characters: SQLite as UTF-8, PostgreSQL (told Windows-1252 here) gives
  // them back in that code page.
  auto inSource = [&](const std::string& text) {
    return GetParam() == OdbcTestSources::kSqlite ? corvalin::Cp1252ToUtf8(text) : text;
  };
  EXPECT_EQ(Rows("select \"Name\", \"Memo\" from " + q + " where \"Qty\" = 2147483647"),
            (std::vector<std::vector<std::string>>{
                {inSource("Gr\xfc\xdf" "e \x80 5"), inSource("one\r\ntwo\r\n\r\nthree \x93quoted\x94")}}));
  EXPECT_EQ(Rows("select \"Name\" from " + q + " where \"Qty\" = 12"),
            (std::vector<std::vector<std::string>>{{inSource("Neu \xe4")}}));
  // The table: another program changes a row, adds one without row id and deletes the edited one (which
  // is unchanged since the last merge, so the record goes too).
  const std::string crlf = GetParam() == OdbcTestSources::kPostgres ? "chr(13) || chr(10)" : "char(13, 10)";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(),
                                     {"update " + q + " set \"Name\" = '" + inSource("Caf\xe9 \x80 \xbd") + "', \"Memo\" = 'x' || " +
                                      crlf + " || 'y' where \"Qty\" = 0",
                                      "insert into " + q + " (\"Name\", \"Qty\", \"Memo\") values ('" + inSource("Row \xe6") +
                                      "', 5, 'p')",
                                      "delete from " + q + " where \"Qty\" = 2147483647"}),
            "");
  ASSERT_EQ(converter.MergeAllColumns("every", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  ASSERT_EQ(converter.MergeAllColumns("every", path, GetParam(), table_, false, ""), 0) << converter.LastError();

  auto merged = AllTexts(path);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(Rows("select count(*) from " + q)[0][0], "4");
  WriteFileBytes(copy, ReadFileBytes(path));
  ASSERT_EQ(converter.ImportAllColumns("every", copy, GetParam(), table_, "", 2), 0) << converter.LastError();
  auto back = AllTexts(copy);
  std::sort(merged.begin(), merged.end());
  std::sort(back.begin(), back.end());
  ASSERT_EQ(back.size(), merged.size());
  for (size_t i = 0; i < merged.size(); ++i)
    for (size_t j = 0; j < merged[i].size(); ++j)
      EXPECT_EQ(back[i][j], merged[i][j]) << "record " << merged[i][0] << " field " << j;
  // The edits of both sides are there.
  std::vector<std::string> names;
  for (const auto& r : merged) names.push_back(r[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"Caf\xe9 O'Brien \x96 \xfc\"q\"", "Caf\xe9 \x80 \xbd", "Neu \xe4", "Row \xe6"}));
  for (const auto& r : merged) {
    if (r[0] == "Caf\xe9 \x80 \xbd") {
      EXPECT_EQ(r[10], "x\ny");
    }
    if (r[0] == "Neu \xe4") {
      EXPECT_EQ(r[10], "a\nb");
    }
  }
}

// Values whose table form reads back otherwise (a midnight time, a note with CR LF, numbers with fewer
// digits than the field shows, an empty number) are one value on both sides: merges without edits
// write neither side (the database file is not even written again), and an edit of each, in the file
// or in the table, arrives on the other side.
TEST_P(MergeSourceTest, ValuesKeepTheirBytesUntilEdited) {
  const std::string path = PathOf("forms.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldTime, 0, "At"},
                      {corvalin::kFieldNote, 0, "Memo"}, {corvalin::kFieldFloat, 4, "Rate"}},
               {{"Ann", "00:00:00", "one\r\ntwo", "0.001"},
                {"Bob", "00:00:00", "x\r\ny", "-0.5"},
                {"Cy", "No Time", "plain", ""}});
  const std::string q = "\"" + table_ + "\"";
  const std::string all =
      "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"At\", \"Memo\", \"Rate\" from " + q + " order by \"Name\"";
  OdbcConverter converter;
  auto merge = [&] { return converter.MergeAllColumns("forms", path, GetParam(), table_, false, ""); };
  ASSERT_EQ(merge(), 0) << converter.LastError();
  const auto texts = AllTexts(path);
  const auto table = Rows(all);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0][4], "one\r\ntwo");
  EXPECT_EQ(table[2][3], "<NULL>");
  EXPECT_EQ(table[2][5], "<NULL>");
  auto file = ReadFileBytes(path);
  // PostgreSQL tells a row that an UPDATE wrote, even with equal values, by its xmin.
  const bool pg = GetParam() == OdbcTestSources::kPostgres;
  const std::string versions = "select \"Name\", xmin::text from " + q + " order by \"Name\"";
  const auto written = pg ? Rows(versions) : std::vector<std::vector<std::string>>{};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(merge(), 0) << converter.LastError();
    EXPECT_EQ(ReadFileBytes(path), file);
    EXPECT_EQ(Rows(all), table);
    if (pg) {
      EXPECT_EQ(Rows(versions), written);
    }
  }
  EXPECT_EQ(texts[0][1], "00:00:00");

  // Edits in the file arrive in the table.
  {
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    ASSERT_NO_FATAL_FAILURE(EditRecord(*db, 0, {{1, "08:15:00"}, {2, "three\r\nfour"}, {3, "0.002"}}));
    ASSERT_TRUE(db->Save().ok);
  }
  ASSERT_EQ(merge(), 0) << converter.LastError();
  auto ann = Rows("select \"At\", \"Memo\", \"Rate\" from " + q + " where \"Name\" = 'Ann'");
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_NE(ann[0][0].find("08:15:00"), std::string::npos) << ann[0][0];
  EXPECT_EQ(ann[0][1], "three\r\nfour");
  EXPECT_EQ(std::stod(ann[0][2]), 0.002);

  // Edits in the table arrive in the file.
  const std::string crlf = GetParam() == OdbcTestSources::kPostgres ? "chr(13) || chr(10)" : "char(13, 10)";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"At\" = '1899-12-30 07:00:00', \"Memo\" = 'y' || " +
                                                   crlf + " || 'z', \"Rate\" = -0.25 where \"Name\" = 'Bob'"}),
            "");
  ASSERT_EQ(merge(), 0) << converter.LastError();
  auto now = AllTexts(path);
  ASSERT_EQ(now.size(), 3u);
  // The edit of the file is stored in the Float's form (4 decimals), the table's as the table holds it.
  EXPECT_EQ(now[0], (std::vector<std::string>{"Ann", "08:15:00", "three\r\nfour", "0.0020"}));
  EXPECT_EQ(now[1], (std::vector<std::string>{"Bob", "07:00:00", "y\nz", "-0.2500"}));
  EXPECT_EQ(now[2], texts[2]);
  // And stay so.
  file = ReadFileBytes(path);
  const auto after = Rows(all);
  ASSERT_EQ(merge(), 0) << converter.LastError();
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(Rows(all), after);
}

// Another program that writes the database file when the merge takes the list of merged pairs for the
// second time (its lock file): after the first export read the database and wrote its rows, before
// the snapshot.
class WriteBeforeTheSnapshot : public corvalin::FileSystemWrapper {
 public:
  explicit WriteBeforeTheSnapshot(std::function<void()> write)
      : FileSystemWrapper(corvalin::FileSystem::Default()), write_(std::move(write)) {}
  int OpenForWriting(const std::string& path, corvalin::WriteMode mode,
                     std::unique_ptr<corvalin::WritableFile>* file) override {
    if (write_ && path.find("Tidewell.dat.lock") != std::string::npos && ++locks_ == 2) {
      const std::function<void()> write = std::move(write_);
      write_ = nullptr;
      write();
    }
    return target()->OpenForWriting(path, mode, file);
  }

 private:
  std::function<void()> write_;
  int locks_ = 0;
};

// The first merge exports the database into a new table; a record another program adds before the
// snapshot is taken is not in the table, and the snapshot holds what the export read: the next merge
// writes the record's row instead of deleting the record.
TEST_P(MergeSourceTest, AWriteDuringTheFirstExportSurvivesTheNextMerge) {
  const std::string path = PathOf("first.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}}, {{"Ann", "1"}, {"Bob", "2"}});
  const auto exported = ReadFileBytes(path);
  WriteBeforeTheSnapshot other([&] {
    auto theirs = OpenDatabase(path);
    ASSERT_TRUE(theirs);
    AddNameAndQuantity(*theirs, "Dee", "4");
  });
  OdbcConverter converter;
  ASSERT_TRUE(corvalin::SetEngineFileSystem(&other));
  const int first = converter.MergeAllColumns("first", path, GetParam(), table_, false, "");
  corvalin::SetEngineFileSystem(nullptr);
  ASSERT_EQ(first, 0) << converter.LastError() << converter.LastWarning();
  {
    corvalin::RegistryStore store(registry_);
    TidewellTableList list(store, corvalin::EngineFiles());
    ASSERT_TRUE(list.Load());
    const auto snapshot = list.Find(MergeKeyOf(GetParam(), table_), path);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(ReadFileBytes(*snapshot), exported);
  }
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Ann", "Bob", "Dee"}));
  ASSERT_EQ(converter.MergeAllColumns("first", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Ann", "Bob", "Dee"}));
  EXPECT_EQ(Rows("select \"Name\" from \"" + table_ + "\" order by \"Qty\""),
            (std::vector<std::vector<std::string>>{{"Ann"}, {"Bob"}, {"Dee"}}));
}

// Another program that saves the database at every read of it by the merge, as every writer does: under
// the file's hold, which it asks for without waiting; kept out, it saves once the merge has ended (as a
// waiting writer would). Its own reads pass through.
class SaveAtEveryRead : public corvalin::FileSystemWrapper {
 public:
  SaveAtEveryRead(std::string path, std::function<void(int)> write)
      : FileSystemWrapper(corvalin::FileSystem::Default()), path_(std::move(path)), write_(std::move(write)) {}
  int OpenForReading(const std::string& path, std::unique_ptr<corvalin::ReadableFile>* file) override {
    if (path == path_ && !writing_) {
      std::unique_ptr<corvalin::FileLock> hold;
      if (target()->LockForChange(path_, &hold) == 0) {
        writing_ = true;
        write_(++writes_);
        writing_ = false;
      } else {
        ++keptOut;
      }
    }
    return target()->OpenForReading(path, file);
  }
  // The saves kept out, made now.
  void WriteKeptOut() {
    writing_ = true;
    for (; keptOut > 0; --keptOut) write_(++writes_);
    writing_ = false;
  }
  int keptOut = 0;

 private:
  std::string path_;
  std::function<void(int)> write_;
  bool writing_ = false;
  int writes_ = 0;
};

// Other programs save the database while merges run: no merge is refused for it, and every record a
// save added is in the database and the table after the next merge. The first merge only reads the
// file, so the saves go on meanwhile; a later merge holds the file from its first read to its save, and
// the saves wait for it.
TEST_P(MergeSourceTest, AnotherProgramsSaveNeverRefusesAMerge) {
  const std::string path = PathOf("busy.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}}, {{"Ann", "1"}});
  std::vector<std::string> expected = {"Ann"};
  SaveAtEveryRead other(path, [&](int n) {
    auto theirs = OpenDatabase(path);
    ASSERT_TRUE(theirs);
    const std::string name = "Other" + std::to_string(n);
    AddNameAndQuantity(*theirs, name.c_str(), std::to_string(100 + n).c_str());
    expected.push_back(name);
  });
  OdbcConverter converter;
  for (int merge = 0; merge < 3; ++merge) {
    SCOPED_TRACE("merge " + std::to_string(merge));
    ASSERT_TRUE(corvalin::SetEngineFileSystem(&other));
    const int result = converter.MergeAllColumns("busy", path, GetParam(), table_, false, "");
    corvalin::SetEngineFileSystem(nullptr);
    ASSERT_EQ(result, 0) << converter.LastError() << converter.LastWarning();
    if (merge > 0) EXPECT_GT(other.keptOut, 0);  // held from the first read
    other.WriteKeptOut();
  }
  ASSERT_EQ(converter.MergeAllColumns("busy", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(path), expected);
  std::vector<std::vector<std::string>> rows;
  for (const std::string& name : expected) rows.push_back({name});
  auto table = Rows("select \"Name\" from \"" + table_ + "\"");
  std::sort(table.begin(), table.end());
  EXPECT_EQ(table, rows);
}

// Copies that other tools and old files leave, on the database's side or the table's: a record without
// its header, two records sharing one key, a row copied with its row header, a row whose row-header column
// holds a text that is no header. Each merge leaves every record once in the database and every row once
// in the table, the same names on both sides, and merges after it change nothing.
TEST_P(MergeSourceTest, CopiesOtherToolsLeaveAreMergedOnce) {
  const std::string q = "\"" + table_ + "\"";
  auto alterDatabase = [](const std::string& path, const std::function<void(CorvalinPDB&)>& alter) {
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    alter(*db);
    db->SetModified(1);
    ASSERT_TRUE(db->Save().ok);
  };
  auto stripHeader = [](CorvalinPDB& db, uint32_t i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    std::vector<uint8_t> without(1, 0);
    without.insert(without.end(), image + 23, image + size);
    ASSERT_TRUE(db.TakeRecordImage(i, without.data(), static_cast<uint32_t>(without.size())));
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> alter;
    std::vector<std::string> names;
    bool mended = true;  // the next merge gives keys (a row with a text that is no header is a new row)
  } cases[] = {
      {"a record without its header",
       [&](const std::string& path) { alterDatabase(path, [&](CorvalinPDB& db) { stripHeader(db, 1); }); },
       {"Ann", "Bob", "Cy"}},
      {"two records sharing one key",
       [&](const std::string& path) {
         alterDatabase(path, [&](CorvalinPDB& db) {
           corvalin::RecordSyncHeader first;
           ASSERT_EQ(db.GetRecordHeader(0, &first), 1);
           ASSERT_EQ(db.SetRecordHeader(2, first), 1);
         });
       },
       {"Ann", "Bob", "Cy"}},
      {"a record's key taken by a new record",
       [&](const std::string& path) {
         alterDatabase(path, [&](CorvalinPDB& db) {
           AddNameAndQuantity(db, "Kay", "9");
           corvalin::RecordSyncHeader own;
           ASSERT_EQ(db.GetRecordHeader(1, &own), 1);
           ASSERT_EQ(db.SetRecordHeader(db.GetRecordCount() - 1, own), 1);
           stripHeader(db, 1);
         });
       },
       {"Ann", "Bob", "Cy", "Kay"}},
      {"a row copied with its row header",
       [&](const std::string&) {
         ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"insert into " + q + " (\"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\") "
                                                         "select \"rhdrid_\", \"rhdrinfo_\", 'Dee', 4 from " + q +
                                                         " where \"Name\" = 'Ann'"}),
                   "");
       },
       {"Ann", "Bob", "Cy", "Dee"}},
      {"a row whose row-header column holds no header",
       [&](const std::string&) {
         ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"insert into " + q + " (\"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\") "
                                                         "values ('no header', 'none', 'Eve', 5)"}),
                   "");
       },
       {"Ann", "Bob", "Cy", "Eve"},
       false},
      {"a row whose row-header column holds no header, some columns left NULL",
       [&](const std::string&) {
         ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"insert into " + q + " (\"rhdrid_\", \"rhdrinfo_\", \"Name\") "
                                                         "values ('no header', 'none', 'Fay')"}),
                   "");
       },
       {"Ann", "Bob", "Cy", "Fay"},
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf("copies" + std::to_string(++n) + ".pdb");
    OdbcTestSources::Execute(GetParam(), {"drop table if exists " + q});
    MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}},
                 {{"Ann", "1"}, {"Bob", "2"}, {"Cy", "3"}});
    OdbcConverter converter;
    ASSERT_EQ(converter.MergeAllColumns("copies", path, GetParam(), table_, false, ""), 0) << converter.LastError();
    c.alter(path);
    for (int merge = 0; merge < 3; ++merge) {
      SCOPED_TRACE("merge " + std::to_string(merge));
      const int result = converter.MergeAllColumns("copies", path, GetParam(), table_, false, "");
      ASSERT_TRUE(result == kResultDone || result == kResultWarning) << converter.LastError();
      // What was paired otherwise than by the records' own keys is said once, by the merge that mended it.
      const bool said = converter.LastWarning().find("Records of '" + path.substr(path.rfind('/') + 1) + "' paired: ") !=
                        std::string::npos;
      EXPECT_EQ(said, merge == 0 && c.mended) << converter.LastWarning();
      EXPECT_EQ(Names(path), c.names) << converter.LastWarning();
      std::vector<std::string> rows;
      for (const auto& row : Rows("select \"Name\" from " + q)) rows.push_back(row[0]);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, c.names);
    }
  }
}

// A row another program added with a text in the row-header column that is no header and only some of
// its columns given (the others NULL), in a table of every field type: the merge finds the row by its
// values, gives it the new record's header, and later merges neither add it again nor double it.
TEST_P(MergeSourceTest, ARowWithoutAHeaderAndNullColumnsIsMergedOnce) {
  const std::string path = PathOf("nulls.pdb");
  MakeEveryTypeDatabase(path, false);
  const std::string q = "\"" + table_ + "\"";
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("nulls", path, GetParam(), table_, false, ""), 0) << converter.LastError();
  const size_t before = Names(path).size();
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"insert into " + q + " (\"rhdrid_\", \"rhdrinfo_\", \"Name\") "
                                                  "values ('no header', 'none', 'Gus')"}),
            "");
  for (int merge = 0; merge < 3; ++merge) {
    SCOPED_TRACE("merge " + std::to_string(merge));
    const int result = converter.MergeAllColumns("nulls", path, GetParam(), table_, false, "");
    ASSERT_TRUE(result == kResultDone || result == kResultWarning) << converter.LastError();
    const std::vector<std::string> names = Names(path);
    EXPECT_EQ(names.size(), before + 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Gus"), 1);
    EXPECT_EQ(Rows("select \"rhdrid_\" from " + q + " where \"Name\" = 'Gus'").size(), 1u);
    EXPECT_EQ(Rows("select \"Name\" from " + q + " where \"rhdrid_\" = 'no header'").size(), 0u);
  }
}

// Generated changes on either side between merges, with copies other tools leave (a record without its
// header, two records sharing a key, a row copied with its row header, a row with a text that is no
// header): after each merge the database and the table hold the same names, each once, as the model says
// (a change on one side taken, a deletion on one side carried, new records and rows added once), and a
// merge after it changes nothing.
TEST_P(MergeSourceTest, GeneratedChangesOnBothSidesLeaveEachRecordOnce) {
  if (GetParam() != OdbcTestSources::kSqlite) GTEST_SKIP() << "one source is enough for the generated cases";
  // kTaken...: in the database a new record ("K" and the record's number) takes the record's key and the
  // record loses its header; the table keeps, edits or deletes the record's row.
  enum Change {
    kNone, kEditRecord, kDeleteRecord, kStripHeader, kEditRow, kDeleteRow, kTakenKeep, kTakenEditRow,
    kTakenDeleteRow, kChanges
  };
  const std::string q = "\"" + table_ + "\"";
  int caseNumber = 0;
  const bool held = rc::check("each record once after a merge", [&] {
    const int count = *rc::gen::inRange(1, 5);
    const auto changes = *rc::gen::container<std::vector<int>>(static_cast<size_t>(count), rc::gen::inRange(0, static_cast<int>(kChanges)));
    // A key shared by two records neither side changes (a record that lost its key and changed cannot be
    // told from a new one).
    const bool taking = std::any_of(changes.begin(), changes.end(), [](int c) { return c >= kTakenKeep; });
    const bool shareKey =
        count >= 2 && !taking && changes.front() == kNone && changes.back() == kNone && *rc::gen::arbitrary<bool>();
    const bool copyRow = *rc::gen::arbitrary<bool>(), noHeaderRow = *rc::gen::arbitrary<bool>();
    const bool newRecord = *rc::gen::arbitrary<bool>(), newRow = *rc::gen::arbitrary<bool>();
    const std::string path = PathOf("generated" + std::to_string(++caseNumber) + ".pdb");
    RC_ASSERT(OdbcTestSources::Execute(GetParam(), {"drop table if exists " + q}) == "");
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < count; ++r) rows.push_back({"R" + std::to_string(r), std::to_string(r)});
    MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}}, rows);
    OdbcConverter converter;
    auto merge = [&] {
      const int result = converter.MergeAllColumns("generated", path, GetParam(), table_, false, "");
      RC_ASSERT(result == kResultDone || result == kResultWarning);
    };
    merge();  // the table made from the database
    std::vector<std::string> expected, added;
    std::map<std::string, std::string> recordChanges;
    std::vector<std::string> sql;
    // The row copied first, from R0's row as the first merge wrote it.
    if (copyRow) {
      sql.push_back("insert into " + q + " (\"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\") select \"rhdrid_\", "
                    "\"rhdrinfo_\", 'Copy', 50 from " + q + " where \"Name\" = 'R0'");
      expected.push_back("Copy");
    }
    for (int r = 0; r < count; ++r) {
      const std::string name = "R" + std::to_string(r);
      switch (changes[static_cast<size_t>(r)]) {
        case kEditRecord:
          recordChanges[name] = name + "d";
          expected.push_back(name + "d");
          break;
        case kDeleteRecord:
          recordChanges[name] = "";
          break;
        case kEditRow:
          sql.push_back("update " + q + " set \"Name\" = '" + name + "t' where \"Name\" = '" + name + "'");
          expected.push_back(name + "t");
          break;
        case kDeleteRow:
          sql.push_back("delete from " + q + " where \"Name\" = '" + name + "'");
          break;
        case kTakenKeep:
        case kTakenEditRow:
        case kTakenDeleteRow:
          added.push_back("K" + std::to_string(r));
          expected.push_back("K" + std::to_string(r));
          if (changes[static_cast<size_t>(r)] == kTakenEditRow) {
            sql.push_back("update " + q + " set \"Name\" = '" + name + "t' where \"Name\" = '" + name + "'");
            expected.push_back(name + "t");
          } else if (changes[static_cast<size_t>(r)] == kTakenDeleteRow) {
            sql.push_back("delete from " + q + " where \"Name\" = '" + name + "'");
          } else {
            expected.push_back(name);
          }
          break;
        default:
          expected.push_back(name);
      }
    }
    if (noHeaderRow) {
      sql.push_back("insert into " + q + " (\"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\") values ('no header', 'x', 'Odd', 60)");
      expected.push_back("Odd");
    }
    if (newRow) {
      sql.push_back("insert into " + q + " (\"Name\", \"Qty\") values ('Row', 70)");
      expected.push_back("Row");
    }
    if (newRecord) {
      added.push_back("Rec");
      expected.push_back("Rec");
    }
    RC_ASSERT(EditTextValues(path, recordChanges, added,
                             [&](CorvalinPDB& db) {
                               std::map<std::string, uint32_t> at;
                               for (uint32_t i = 0; i < db.GetRecordCount(); ++i) at[FieldText(db, i, 0)] = i;
                               for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
                                 const std::string name = FieldText(db, i, 0);
                                 if (name.size() < 2 || name[0] != 'R' || name == "Rec") continue;
                                 const int r = std::atoi(name.c_str() + 1);
                                 if (r >= count) continue;
                                 const int change = changes[static_cast<size_t>(r)];
                                 if (change == kTakenKeep || change == kTakenEditRow || change == kTakenDeleteRow) {
                                   corvalin::RecordSyncHeader own;
                                   if (db.GetRecordHeader(i, &own) == 1)
                                     db.SetRecordHeader(at["K" + std::to_string(r)], own);
                                 } else if (change != kStripHeader) {
                                   continue;
                                 }
                                 uint32_t size = 0;
                                 const uint8_t* image = db.GetRecordImage(i, &size);
                                 std::vector<uint8_t> without(1, 0);
                                 without.insert(without.end(), image + 23, image + size);
                                 db.TakeRecordImage(i, without.data(), static_cast<uint32_t>(without.size()));
                               }
                               if (shareKey) {
                                 // The last record takes the first's key.
                                 corvalin::RecordSyncHeader first;
                                 if (db.GetRecordHeader(0, &first) == 1) db.SetRecordHeader(db.GetRecordCount() - 1, first);
                               }
                             }) == "");
    if (!sql.empty()) RC_ASSERT(OdbcTestSources::Execute(GetParam(), sql) == "");
    std::sort(expected.begin(), expected.end());
    for (int again = 0; again < 2; ++again) {
      merge();
      std::vector<std::string> table;
      for (const auto& row : Rows("select \"Name\" from " + q)) table.push_back(row[0]);
      std::sort(table.begin(), table.end());
      const std::vector<std::string> names = Names(path);
      if (names != expected || table != expected)
        RC_FAIL("merge " + std::to_string(again + 1) + ": database " + ::testing::PrintToString(names) + ", table " +
                ::testing::PrintToString(table) + ", expected " + ::testing::PrintToString(expected));
    }
  });
  EXPECT_TRUE(held);
}

// A merge stopped after the table's changes were committed and before the file was saved (here its
// save fails): the file is as before, and the next merge completes it without losing an edit of
// either side or doubling a row.
TEST_P(MergeSourceTest, AStopBetweenCommitAndSaveIsCompletedByTheNextMerge) {
  const std::string path = PathOf("stop.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}},
               {{"Ann", "1"}, {"Bob", "2"}, {"Cy", "3"}});
  const std::string q = "\"" + table_ + "\"";
  OdbcConverter converter;
  auto merge = [&] { return converter.MergeAllColumns("stop", path, GetParam(), table_, false, ""); };
  ASSERT_EQ(merge(), 0) << converter.LastError();
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Name\" = 'Bobby' where \"Qty\" = 2"}), "");
  {
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    ASSERT_NO_FATAL_FAILURE(EditRecord(*db, 0, {{0, "Annie"}}));
    AddNameAndQuantity(*db, "Dee", "4");
  }
  const auto file = ReadFileBytes(path);
  {
    corvalin::FaultyFileSystem faulty;
    faulty.Plan({corvalin::FileFault::Rename, 0, 0, "stop.pdb"});
    ASSERT_TRUE(corvalin::SetEngineFileSystem(&faulty));
    const int result = merge();
    corvalin::SetEngineFileSystem(nullptr);
    EXPECT_EQ(result, kResultMergeFailed);
    EXPECT_GT(faulty.FaultsInjected(), 0);
    // The engine's sentence: the file and the system's cause.
    EXPECT_NE(converter.LastError().find("Cannot Save File: " + path + " ("), std::string::npos)
        << converter.LastError();
  }
  EXPECT_EQ(ReadFileBytes(path), file);
  const std::string names = "select \"Name\", \"Qty\" from " + q + " order by \"Qty\"";
  EXPECT_EQ(Rows(names), (std::vector<std::vector<std::string>>{{"Annie", "1"}, {"Bobby", "2"}, {"Cy", "3"}, {"Dee", "4"}}));

  ASSERT_EQ(merge(), 0) << converter.LastError();
  EXPECT_EQ(Names(path), (std::vector<std::string>{"Annie", "Bobby", "Cy", "Dee"}));
  EXPECT_EQ(Rows(names), (std::vector<std::vector<std::string>>{{"Annie", "1"}, {"Bobby", "2"}, {"Cy", "3"}, {"Dee", "4"}}));
  const auto settled = ReadFileBytes(path);
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\" from " + q + " order by \"Qty\"";
  const auto rows = Rows(all);
  ASSERT_EQ(merge(), 0) << converter.LastError();
  EXPECT_EQ(ReadFileBytes(path), settled);
  EXPECT_EQ(Rows(all), rows);
}

// Changed rows go to the table in parameter arrays, one statement text per set of changed columns, and
// arrive whole; a row the table refuses (its check) fails the merge whole: no row of the table changed,
// the database file and its snapshot as they were, and the next merge after the mend takes every change.
TEST_P(MergeSourceTest, ChangesInArraysAndARefusedRowChangeNothing) {
  const std::string q = "\"" + table_ + "\"";
  constexpr int kRows = 600;  // several arrays
  std::string insert = "insert into " + q + " (\"Name\", \"Qty\", \"Memo\") values ";
  for (int k = 0; k < kRows; ++k)
    insert += (k ? ", ('Name " : "('Name ") + std::to_string(k) + "', " + std::to_string(k) + ", 'memo')";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"create table " + q + " (\"Name\" varchar(20), \"Qty\" integer "
                                                   "check (\"Qty\" < 1000), \"Memo\" varchar(40))", insert}),
            "");
  const std::string path = PathOf("checked.pdb");
  OdbcConverter converter;
  auto merge = [&] { return converter.MergeAllColumns("checked", path, GetParam(), table_, false, ""); };
  ASSERT_EQ(merge(), 0) << converter.LastError();  // builds the database from the table
  // Sets field j of every record by its Qty (null: left as it is), as an edit in the database does.
  auto edit = [&](int field, const std::function<const char*(int qty, std::string& text)>& value) {
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
      std::string text;
      const char* to = value(std::stoi(FieldText(*db, i, 1)), text);
      if (!to) continue;
      ASSERT_NO_FATAL_FAILURE(EditRecord(*db, i, {{field, to}}));
    }
    ASSERT_TRUE(db->Save().ok);
  };
  edit(0, [](int qty, std::string& text) { return qty % 3 == 0 ? (text = "Db " + std::to_string(qty)).c_str() : nullptr; });
  edit(2, [](int qty, std::string& text) { return qty % 3 == 1 ? (text = "db memo " + std::to_string(qty)).c_str() : nullptr; });
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"update " + q + " set \"Name\" = 'Table' where \"Qty\" % 3 = 2"}), "");
  ASSERT_EQ(merge(), 0) << converter.LastError();
  const std::string values = "select \"Name\", \"Qty\", \"Memo\" from " + q + " order by \"Qty\"";
  auto expected = [&](int shift) {
    std::vector<std::vector<std::string>> rows;
    for (int k = 0; k < kRows; ++k)
      rows.push_back({k % 3 == 0 ? "Db " + std::to_string(k) : k % 3 == 2 ? "Table" : "Name " + std::to_string(k),
                      std::to_string(k + shift), k % 3 == 1 ? "db memo " + std::to_string(k) : "memo"});
    return rows;
  };
  EXPECT_EQ(Rows(values), expected(0));
  auto names = Names(path);
  auto tableNames = Rows("select \"Name\" from " + q);
  std::vector<std::string> wanted;
  for (const auto& r : tableNames) wanted.push_back(r[0]);
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(names, wanted);

  // Every record's Qty moves on by one; the one of Qty 400 to a value the check refuses.
  edit(1, [](int qty, std::string& text) { return (text = std::to_string(qty == 400 ? 5000 : qty + 1)).c_str(); });
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\", \"Memo\" from " + q + " order by \"Qty\"";
  const auto table = Rows(all);
  const auto file = ReadFileBytes(path);
  std::string snapshot;
  {
    corvalin::RegistryStore store(registry_);
    TidewellTableList list(store, corvalin::EngineFiles());
    ASSERT_TRUE(list.Load());
    const auto found = list.Find(MergeKeyOf(GetParam(), table_), path);
    ASSERT_TRUE(found);
    snapshot = *found;
  }
  const auto kept = ReadFileBytes(snapshot);
  EXPECT_EQ(merge(), kResultMergeFailed);
  ExpectTheSourcesCheckRefusal(converter);
  EXPECT_EQ(Rows(all), table);
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(ReadFileBytes(snapshot), kept);

  edit(1, [](int qty, std::string& text) { return qty == 5000 ? (text = "401").c_str() : nullptr; });
  ASSERT_EQ(merge(), 0) << converter.LastError();
  EXPECT_EQ(Rows(values), expected(1));
  EXPECT_EQ(ReadFileBytes(snapshot), ReadFileBytes(path));
}

// Changes of more rows than one group holds go in groups, the earlier ones sent while the merge goes on:
// a row the table refuses in the first group or in the last fails the merge with the source's words and
// changes nothing on either side; once it is mended, every change arrives.
TEST_P(MergeSourceTest, ARefusedRowInAnyGroupOfChangesChangesNothing) {
  const std::string q = "\"" + table_ + "\"";
  constexpr int kRows = 2600;  // groups of 1,024 rows, the last one sent at the commit
  std::string insert = "insert into " + q + " (\"Qty\") values ";
  for (int k = 0; k < kRows; ++k) insert += (k ? ", (" : "(") + std::to_string(k) + ")";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"create table " + q + " (\"Qty\" integer check (\"Qty\" < 10000))",
                                                   insert}),
            "");
  const std::string path = PathOf("groups.pdb");
  OdbcConverter converter;
  auto merge = [&] { return converter.MergeAllColumns("groups", path, GetParam(), table_, false, ""); };
  ASSERT_EQ(merge(), 0) << converter.LastError();  // builds the database from the table
  // Every record's Qty becomes its value from `to`, as an edit in the database makes it.
  auto edit = [&](const std::function<int(int qty)>& to) {
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
      const int qty = std::stoi(FieldText(*db, i, 0)), next = to(qty);
      if (next != qty) {
        ASSERT_NO_FATAL_FAILURE(EditRecord(*db, i, {{0, std::to_string(next).c_str()}}));
      }
    }
    ASSERT_TRUE(db->Save().ok);
  };
  const std::string all = "select \"rhdrid_\", \"rhdrinfo_\", \"Qty\" from " + q + " order by \"rhdrid_\"";
  int shift = 0;
  for (const int refused : {100, 2500}) {
    SCOPED_TRACE(refused);
    edit([&](int qty) { return qty - shift == refused ? 20000 : qty + 1; });
    const auto table = Rows(all);
    const auto file = ReadFileBytes(path);
    EXPECT_EQ(merge(), kResultMergeFailed);
    ExpectTheSourcesCheckRefusal(converter);
    EXPECT_EQ(Rows(all), table);
    EXPECT_EQ(ReadFileBytes(path), file);
    edit([&](int qty) { return qty == 20000 ? refused + shift + 1 : qty; });
    ++shift;
    ASSERT_EQ(merge(), 0) << converter.LastError();
    const auto rows = Rows("select \"Qty\" from " + q + " order by \"Qty\"");
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    for (int k = 0; k < kRows; ++k) ASSERT_EQ(rows[k][0], std::to_string(k + shift)) << k;
  }
}

// Characters of a table text that Windows-1252 lacks become '?' in the database, counted and named as
// an import names them; the table keeps its own characters: a later merge writes only the values that
// changed, never the replaced text over the original.
TEST_P(MergeSourceTest, ReplacedCharactersAreNamedAndNeverWrittenBack) {
  if (GetParam() == OdbcTestSources::kPostgres && OdbcTestSources::SkipWithout(OdbcTestSources::kPostgresUtf8))
    GTEST_SKIP();
  // The PostgreSQL source of the suite speaks Windows-1252; its UTF-8 twin carries any character.
  const std::string source = GetParam() == OdbcTestSources::kPostgres ? OdbcTestSources::kPostgresUtf8 : GetParam();
  const std::string path = PathOf("chars.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}}, {{"Ann", "1"}, {"Bob", "2"}});
  const std::string q = "\"" + table_ + "\"";
  OdbcConverter converter;
  auto merge = [&] { return converter.MergeAllColumns("chars", path, source, table_, false, ""); };
  ASSERT_EQ(merge(), 0) << converter.LastError();
  const std::string omega = "\xce\xa9 mega \xe2\x9c\x93";  // U+03A9 and U+2713 in UTF-8
  ASSERT_EQ(OdbcTestSources::Execute(source, {"update " + q + " set \"Name\" = '" + omega + "' where \"Qty\" = 1"}), "");
  ASSERT_EQ(merge(), kResultWarning) << converter.LastError();
  EXPECT_NE(converter.LastWarning().find("2 characters have no Windows-1252 form"), std::string::npos)
      << converter.LastWarning();
  EXPECT_NE(converter.LastWarning().find("column \"Name\" (U+03A9 and others)"), std::string::npos)
      << converter.LastWarning();
  EXPECT_EQ(Names(path), (std::vector<std::string>{"? mega ?", "Bob"}));
  const std::string names = "select \"Name\", \"Qty\" from " + q + " order by \"Qty\"";
  EXPECT_EQ(OdbcTestSources::Query(source, names), (std::vector<std::vector<std::string>>{{omega, "1"}, {"Bob", "2"}}));

  // The record changes another value: only that value goes to the row. Nothing new went into the
  // database: no warning.
  {
    auto db = OpenDatabase(path);
    ASSERT_TRUE(db);
    ASSERT_NO_FATAL_FAILURE(EditRecord(*db, 0, {{1, "10"}}));
    ASSERT_TRUE(db->Save().ok);
  }
  ASSERT_EQ(merge(), 0) << converter.LastError() << converter.LastWarning();
  EXPECT_EQ(OdbcTestSources::Query(source, names), (std::vector<std::vector<std::string>>{{"Bob", "2"}, {omega, "10"}}));
  ASSERT_EQ(merge(), 0) << converter.LastError();
  EXPECT_EQ(OdbcTestSources::Query(source, names), (std::vector<std::vector<std::string>>{{"Bob", "2"}, {omega, "10"}}));
  EXPECT_EQ(Names(path), (std::vector<std::string>{"? mega ?", "Bob"}));

  // A row another program inserts without row header (SQLite's rows get theirs from the merge's search
  // by values): found by its other values, it keeps its characters.
  const std::string greek = "\xce\xa3igma";  // U+03A3
  ASSERT_EQ(OdbcTestSources::Execute(source, {"insert into " + q + " (\"Name\", \"Qty\") values ('" + greek + "', 5)"}), "");
  ASSERT_EQ(merge(), kResultWarning) << converter.LastError();
  EXPECT_NE(converter.LastWarning().find("1 character has no Windows-1252 form"), std::string::npos)
      << converter.LastWarning();
  const std::vector<std::vector<std::string>> three = {{"Bob", "2"}, {greek, "5"}, {omega, "10"}};
  EXPECT_EQ(OdbcTestSources::Query(source, names), three);
  EXPECT_EQ(OdbcTestSources::Query(source, "select count(*) from " + q + " where \"rhdrid_\" is null or \"rhdrid_\" = ''"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(Names(path), (std::vector<std::string>{"? mega ?", "?igma", "Bob"}));
  ASSERT_EQ(merge(), 0) << converter.LastError();
  EXPECT_EQ(OdbcTestSources::Query(source, names), three);
  EXPECT_EQ(Names(path), (std::vector<std::string>{"? mega ?", "?igma", "Bob"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, MergeSourceTest, ::testing::ValuesIn(AllSources()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace exchange_test

namespace exchange_test {
namespace {

class MergeOneSourceTest : public ExchangeOdbcTest {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    corvalin::RegistryStore(registry_).WriteString(corvalin::kInstallDirKey, corvalin::kInstallDirValue,
                                                   PathOf("install"));
  }
};

// An Access autonumber ("counter") column cannot take the values of records: 12 with the text, the
// database as it was. (No Access driver here: SQLite under the Access kind; the same column of a source
// of another kind merges.)
TEST_F(MergeOneSourceTest, AccessCounterColumnIsRefused) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite;
  const std::string table = "Counted" + std::to_string(::getpid());
  const std::string q = "\"" + table + "\"";
  ASSERT_EQ(OdbcTestSources::Execute(lite, {"create table " + q + " (\"Id\" counter, \"Name\" varchar(20))",
                                            "insert into " + q + " (\"Id\", \"Name\") values (1, 'Ann')"}),
            "");
  const std::string path = PathOf("counted.pdb");
  // No records: the table's rows, which have no row headers, can be taken without doubling any.
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Id"}, {corvalin::kFieldText, 20, "Name"}}, {});
  const auto file = ReadFileBytes(path);
  OdbcConverter converter;
  converter.ForceDbmsKind(kDbmsAccess);
  EXPECT_EQ(converter.MergeAllColumns("counted", path, lite, table, false, ""), kResultNoColumn)
      << converter.LastError();
  EXPECT_EQ(converter.LastError(), kAutonumberText);
  EXPECT_EQ(ReadFileBytes(path), file);
  converter.ForceDbmsKind(-1);
  EXPECT_EQ(converter.MergeAllColumns("counted", path, lite, table, false, ""), 0) << converter.LastError();
  OdbcTestSources::Execute(lite, {"drop table " + q});
}

// Our own driver adds no columns (no ALTER TABLE): a table without the row-header columns fails the merge
// with 70 and the driver's text, and neither file changes.
TEST_F(MergeOneSourceTest, OurDriverWithoutRowHeaderColumnsChangesNothing) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kCorvalin)) GTEST_SKIP();
  const std::string table = (OdbcTestSources::Get().CorvalinFolder() / "Plain.pdb").string();
  MakeDatabase(table, {{corvalin::kFieldText, 20, "Name"}}, {{"Bob"}});
  const std::string path = PathOf("mine.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}}, {{"Ann"}});
  const auto file = ReadFileBytes(path), other = ReadFileBytes(table);
  OdbcConverter converter;
  EXPECT_EQ(converter.MergeAllColumns("mine", path, OdbcTestSources::kCorvalin, "Plain", false, ""),
            kResultMergeFailed);
  // Why, then the driver's own words.
  const std::string error = converter.LastError();
  EXPECT_NE(error.find("The table \"Plain\" has no column rhdrinfo_, which a merge keeps each row's header in, and "
                       "the data source \"cvl\" could not add it: "),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("Syntax error or access violation"), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(ReadFileBytes(table), other);
}

// Another program asks for a stop while the merge reads the rows (the server signals it at row 11 and
// waits until the value is written): the stopped result, nothing saved, no snapshot kept.
// Read through a cursor, the table's reading transaction is open until the read is given back, which
// may be while the merge writes the table: edits of both sides still arrive, every row once, and the
// next merge finds nothing to change.
TEST_F(MergeOneSourceTest, ATableReadThroughACursorTakesTheMergesWrites) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  const std::string pg = OdbcTestSources::kPostgres, cursor = "pgcursor";
  const std::string path = PathOf("cursor.pdb");
  std::vector<std::vector<std::string>> rows;
  for (int k = 1; k <= 45; ++k) rows.push_back({std::to_string(k), std::to_string(k)});
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "k"}, {corvalin::kFieldInteger, 0, "v"}}, rows);
  const std::string table = "Cursor" + std::to_string(::getpid()), q = "\"" + table + "\"";
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("cursor", path, cursor, table, false, ""), 0) << converter.LastError();
  ASSERT_EQ(OdbcTestSources::Execute(pg, {"update " + q + " set \"v\" = 100 + \"k\" where \"k\" % 7 = 0",
                                          "insert into " + q + " (\"k\", \"v\") values (46, 46)"}),
            "");
  {
    auto db = OpenDatabase(path);
    ASSERT_NE(db, nullptr);
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i)
      if (FieldText(*db, i, 0) == "3" || FieldText(*db, i, 0) == "30") EditRecord(*db, i, {{1, "-1"}});
    ASSERT_TRUE(db->Save().ok);
  }
  ASSERT_EQ(converter.MergeAllColumns("cursor", path, cursor, table, false, ""), 0) << converter.LastError();
  std::vector<std::vector<std::string>> expected;
  for (int k = 1; k <= 46; ++k)
    expected.push_back({std::to_string(k), k == 3 || k == 30 ? "-1" : std::to_string(k % 7 == 0 ? 100 + k : k)});
  const std::string all = "select \"k\", \"v\" from " + q + " order by \"k\"";
  EXPECT_EQ(OdbcTestSources::Query(pg, all), expected);
  auto sorted = [](std::vector<std::vector<std::string>> texts) {
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
    return texts;
  };
  EXPECT_EQ(sorted(AllTexts(path)), expected);
  const auto file = ReadFileBytes(path);
  ASSERT_EQ(converter.MergeAllColumns("cursor", path, cursor, table, false, ""), 0) << converter.LastError();
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(OdbcTestSources::Query(pg, all), expected);
  OdbcTestSources::Execute(pg, {"drop table " + q});
}

TEST_F(MergeOneSourceTest, StopFromAnotherProgramSavesNothing) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  const std::string pg = OdbcTestSources::kPostgres;
  const std::string path = PathOf("kept.pdb");
  std::vector<std::vector<std::string>> rows;
  for (int k = 1; k <= 30; ++k) rows.push_back({std::to_string(k), std::to_string(k)});
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "k"}, {corvalin::kFieldInteger, 0, "v"}}, rows);
  const std::string table = "Kept" + std::to_string(::getpid()), view = "Watch" + std::to_string(::getpid());
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("kept", path, pg, table, false, ""), 0) << converter.LastError();
  OtherProgram other(folder_, registry_);
  ASSERT_EQ(OdbcTestSources::Execute(pg, {other.SignalFunction(11),
                                          "create view \"" + view + "\" as select \"rhdrid_\", \"rhdrinfo_\", \"k\", "
                                          "other_program(\"k\") as \"v\" from \"" + table + "\" order by \"k\""}),
            "");
  const auto file = ReadFileBytes(path);
  other.Start("yes");
  EXPECT_EQ(converter.MergeAllColumns("kept", path, "pgcursor", view, false, ""), kResultStopped)
      << converter.LastError();
  EXPECT_EQ(converter.LastError(), kStoppedText);
  EXPECT_EQ(other.Finish(), 0);
  EXPECT_EQ(ReadFileBytes(path), file);
  corvalin::RegistryStore store(registry_);
  TidewellTableList list(store, corvalin::EngineFiles());
  ASSERT_TRUE(list.Load());
  EXPECT_FALSE(list.Find(MergeKeyOf("pgcursor", view), path));
  OdbcTestSources::Execute(pg, {"drop view \"" + view + "\"", "drop table \"" + table + "\""});
}

}  // namespace
}  // namespace exchange_test
