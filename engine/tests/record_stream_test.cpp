// The data records read from the file a piece at a time, held to Open: every reader of data records in
// one table (a new reader gets a row), tried with the hostile files, the odd files and generated files
// (records padded with slack, marked deleted, damaged): each gives Open's records, Open's warnings and
// Open's refusal, word for word; a walk after the first gives the same again, and a file changed between
// walks is refused as changed.
#include "record_stream.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "hostile_files.h"
#include "internal/database_state.h"
#include "named_database.h"
#include "product_sources.h"

namespace {

using namespace corvalin;

// What a reader gave of a file: opened or refused (the sentence), its warnings and its records (attributes,
// unique id and image without slack).
struct Read {
  bool ok = false;
  std::string message;
  std::vector<std::string> warnings;
  std::vector<std::string> records;
  bool operator==(const Read&) const = default;
};
void PrintTo(const Read& r, std::ostream* out) {
  *out << (r.ok ? "opened" : "refused: " + r.message) << ", warnings " << ::testing::PrintToString(r.warnings) << ", "
       << r.records.size() << " records";
  for (const std::string& record : r.records) *out << "\n  " << ::testing::PrintToString(record);
}

std::string RecordText(const uint8_t* image, uint32_t size, uint8_t attributes, const uint8_t uid[3]) {
  return std::string(1, static_cast<char>(attributes)) + std::string(reinterpret_cast<const char*>(uid), 3) +
         std::string(reinterpret_cast<const char*>(image), size);
}

Read ByOpen(const std::string& path) {
  CorvalinPDB db;
  db.SetQuiet(1);
  db.SetFilePath(path.c_str());
  const DatabaseResult opened = db.Open(0);
  Read read{opened.ok, opened.message, opened.warnings, {}};
  for (uint32_t i = 0; opened.ok && i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    const RecordEntry* entry = db.State().records.Entry(i);
    read.records.push_back(RecordText(image, size, entry->attributes, entry->uniqueId));
  }
  return read;
}

// The stream's walk number `walks` (1: the first), with the records that walk visits.
Read ByStream(const std::string& path, int walks) {
  CorvalinPDB db;
  db.SetQuiet(1);
  db.SetFilePath(path.c_str());
  RecordStream stream;
  const DatabaseResult opened = stream.Open(db);
  Read read{opened.ok, opened.message, opened.warnings, {}};
  if (!opened.ok) return read;
  for (int walk = 1; walk <= walks; ++walk) {
    read.records.clear();
    const bool walked = stream.Walk([&](uint32_t i, const uint8_t* image, uint32_t size, uint8_t attributes,
                                        const uint8_t uid[3]) {
      EXPECT_EQ(i, read.records.size());
      read.records.push_back(RecordText(image, size, attributes, uid));
      return true;
    });
    if (!walked) return Read{false, stream.Refusal(), {}, {}};
  }
  for (std::string& w : stream.LeftOutWarnings()) read.warnings.push_back(std::move(w));
  return read;
}

// Every reader of a database's data records that does not go through Open, beside Open.
struct Reader {
  const char* name;
  std::function<Read(const std::string&)> read;
};
const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      {"RecordStream, first walk", [](const std::string& p) { return ByStream(p, 1); }},
      {"RecordStream, second walk", [](const std::string& p) { return ByStream(p, 2); }},
  };
  return readers;
}

// Every source that reads a database's data records otherwise than through Open's table (judging them
// with RecordJudge itself, or walking them with RecordStream), with the test that holds it to Open's
// records, refusals and warnings. A new reader fails the inventory until it has a row.
struct RecordReaderRow {
  const char* file;
  const char* what;
  const char* heldBy;
};
const RecordReaderRow kRecordReaders[] = {
    {"engine/file_checks.cpp", "RecordJudge itself", "FileChecksTest.TheRecordJudgeHoldsEachFixedSizeFieldToItsSize"},
    {"engine/open_save.cpp", "Open: the records into its block", "FileChecksTest (the hostile and the odd files)"},
    {"engine/record_stream.cpp", "RecordStream: the records a piece at a time", "this file (Readers())"},
    {"engine/record_bodies.cpp", "the record doors: every image or field list a door stores",
     "RecordDoorJudge.ADoorStoresARecordExactlyWhenAFileHoldingItOpens"},
    {"dataexchange/core/odbc_export.cpp", "cvxodbc's export: its two walks",
     "ExportStreamThroughSqlite.TheStreamedExportIsTheWholeDatabaseExport"},
    {"dataexchange/core/odbc_converter.cpp", "cvxodbc: OpenJudged (the password check, the merge's check)",
     "ExchangeOdbcTest.TheToolsJudgesOfADatabaseRefuseWhatOpenRefuses"},
    {"dataexchange/core/field_columns.cpp", "cvxodbc: the field list, through OpenJudged",
     "ExchangeOdbcTest.TheToolsJudgesOfADatabaseRefuseWhatOpenRefuses"},
    {"dataexchange/core/table_merge.cpp", "cvxodbc: the merge's snapshot, through RecordStream; a record read again",
     "TableMergeTest.ADamagedOrChangedSnapshotDeletesNothing, TableMergeTest.TheSnapshotHoldsTheRecordsOpenTakes"},
    {"handheld/beam/beam_files.cpp", "CorvalinSP: a beamed database", "BeamTest.RecordSetsAreLaidOutAndHostileFilesAreRefused"},
};

TEST(RecordReaderInventory, EveryReaderOfDataRecordsHasARow) {
  using namespace corvalin_test;
  const std::set<std::string> reading = ProductSourcesWhere(CORVALIN_SOURCE_DIR, [](const std::string& text) {
    return HoldsAnyOf(text, {"RecordJudge ", "RecordJudge(", "RecordStream ", "OpenJudged("});
  });
  std::set<std::string> rows;
  for (const RecordReaderRow& r : kRecordReaders) rows.insert(r.file);
  const InventoryGaps gaps = GapsBetween(reading, rows);
  EXPECT_EQ(gaps.missing, std::vector<std::string>{}) << "readers of data records without a row in kRecordReaders";
  EXPECT_EQ(gaps.stale, std::vector<std::string>{}) << "rows of kRecordReaders whose file reads no records";
}

class RecordStreamTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = NewScratchFolder("corvalin_record_stream_test");
  }
  void TearDown() override {
    RemoveScratchFolder(folder);
    EngineTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::filesystem::path folder;
};

TEST_F(RecordStreamTest, EveryReaderGivesWhatOpenGivesOfTheHostileAndTheOddFiles) {
  const std::string good = Path("good.pdb");
  ASSERT_EQ(WriteNamedDatabase(good, "Good", "Unfiled", 6), 1);
  for (const std::string& path : hostile::GoodHostileAndOddPaths(folder.string(), good, ReadFileText(good))) {
    SCOPED_TRACE(path);
    const Read open = ByOpen(path);
    for (const Reader& reader : Readers()) EXPECT_EQ(reader.read(path), open) << reader.name;
  }
}

// A file written again between the walks (the same size and time kept by the writer, so that only the
// records tell) is refused as changed, never read half old, half new.
TEST_F(RecordStreamTest, AFileChangedBetweenWalksIsRefusedAsChanged) {
  const std::string path = Path("changing.pdb");
  ASSERT_EQ(WriteNamedDatabase(path, "Changing", "Unfiled", 6), 1);
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(ReadFileText(path), &gap);
  CorvalinPDB db;
  db.SetQuiet(1);
  db.SetFilePath(path.c_str());
  RecordStream stream;
  ASSERT_TRUE(stream.Open(db).ok);
  const auto any = [](uint32_t, const uint8_t*, uint32_t, uint8_t, const uint8_t*) { return true; };
  ASSERT_TRUE(stream.Walk(any));
  EXPECT_EQ(stream.RecordCount(), 6u);
  // The last record's end mark overwritten in place with the length of a field longer than the record.
  std::string bytes = ReadFileText(path);
  bytes[bytes.size() - 1] = 0x7F;
  bytes[bytes.size() - 2] = 0x7F;
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_FALSE(stream.Walk(any));
  EXPECT_EQ(stream.Refusal(), "The database " + path + " changed while it was read.");
}

// Generated files: the good database's records, each kept, padded with slack, marked deleted or damaged
// (cut inside its fields, or emptied); every reader gives what Open gives.
RC_GTEST_PROP(RecordStreamGenerated, EveryReaderGivesWhatOpenGives, ()) {
  static int cases = 0;
  if (++cases > 60) return;  // a file written and read three ways each
  enum Kind { kKept, kSlack, kDeleted, kCut, kEmpty };
  const auto kinds = *rc::gen::container<std::vector<int>>(
      *rc::gen::inRange(1, 40), rc::gen::weightedElement<int>({{12, kKept}, {4, kSlack}, {3, kDeleted}, {1, kCut}, {1, kEmpty}}));
  const auto slack = *rc::gen::inRange(1, 3000);
  struct Fixture : EngineTest {
    using EngineTest::SetUp;
    using EngineTest::TearDown;
    void TestBody() override {}
  } fixture;
  fixture.SetUp();
  const std::filesystem::path folder = NewScratchFolder("corvalin_record_stream_gen");
  const std::string good = (folder / "good.pdb").string();
  RC_ASSERT(WriteNamedDatabase(good, "Gen", "Unfiled", static_cast<int>(kinds.size())) == 1);
  std::string gap;
  const std::string file = ReadFileText(good);
  std::vector<hostile::FileRecord> records = hostile::FileRecords(file, &gap);
  RC_ASSERT(records.size() == hostile::kFixedRecords + kinds.size());
  for (size_t k = 0; k < kinds.size(); ++k) {
    hostile::FileRecord& r = records[hostile::kFixedRecords + k];
    switch (kinds[k]) {
      case kSlack: r.bytes.append(static_cast<size_t>(slack + static_cast<int>(k)), '\0'); break;
      case kDeleted: r.attributes |= 0x80; break;
      case kCut: r.bytes.resize(r.bytes.size() / 2); break;
      case kEmpty: r.bytes.clear(); break;
      default: break;
    }
  }
  const std::string path = (folder / "gen.pdb").string();
  hostile::WriteBytes(path, hostile::FileWithRecords(file, records, gap));
  const Read open = ByOpen(path);
  for (const Reader& reader : Readers()) {
    const Read read = reader.read(path);
    RC_ASSERT(read.ok == open.ok);
    RC_ASSERT(read.message == open.message);
    RC_ASSERT(read.warnings == open.warnings);
    RC_ASSERT(read.records == open.records);
  }
  RemoveScratchFolder(folder);
  fixture.TearDown();
}

}  // namespace
