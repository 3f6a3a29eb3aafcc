// Several threads at once, each on database objects of its own: building, saving, opening, filtering,
// sorting, recalculating and saving again, with relationship lookups into a database file that all of
// them read, new record ids from the shared random source, and the guarded process-wide lists (plug-ins,
// categories). Run under ThreadSanitizer by scripts/test.sh; the plain run checks the results.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "calc_test_support.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "engine_context.h"
#include "engine_test_files.h"
#include "external_fields.h"
#include "field_test_records.h"
#include "field_values.h"
#include "filters.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "links.h"
#include "pdb_file.h"
#include "record_image.h"
#include "security.h"

using namespace corvalin;
namespace fs = std::filesystem;

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 3;
constexpr int kRecords = 240;
constexpr int kColours = 5;
const char* const kColourNames[kColours] = {"red", "green", "blue", "black", "white"};

// Layout of every thread's database: 0 Text name, 1 Integer amount, 2 Text colour key, 3 Calculated
// (amount x 2, integer), 4 Relationship: the colour's description in "Colours" matched by the key.
void SetLayout(CorvalinPDB& db) {
  db.Layout().SetRecordHeadersOn(1);
  db.Layout().SetFieldType(0, kFieldText);
  db.Layout().SetFieldType(1, kFieldInteger);
  db.Layout().SetFieldType(2, kFieldText);
  SetCalculated(db, 3, {Token(kTokenField, 2), Token(kTokenInteger, 2), Token(kTokenOperator, 1)},
                kResultInteger);
  FieldDefinition rel = db.GetInfo().fields[4];
  rel.type = kFieldRelationship;
  rel.setKeyField(2);    // this database's key field
  rel.setShownField(1);  // shown field of "Colours"
  rel.formulaHeader2 = 0;  // match field of "Colours"
  std::memset(rel.numberTexts, 0, sizeof rel.numberTexts);
  std::snprintf(rel.numberTexts, sizeof rel.numberTexts, "%s", "Colours");
  db.Layout().SetFieldDefinition(4, rel);
}

std::string Text(const CorvalinPDB& db, uint32_t i, int field) { return FieldText(db, i, field); }

int Amount(const CorvalinPDB& db, uint32_t i) { return FieldIntegerValue(db, db.GetRecordImage(i), 1); }

// What one thread found wrong; empty when all was as it should be.
struct Outcome {
  std::vector<std::string> faults;
  void Check(bool ok, const std::string& what) {
    if (!ok) faults.push_back(what);
  }
};

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEngineProfile(DesktopProfile());
    Engine().settings = EngineSettings{};
    ClearCategories();
    dir = NewScratchFolder("threads_test");
    // The database that every thread's relationships read.
    CorvalinPDB colours;
    colours.Layout().SetFieldType(0, kFieldText);
    colours.Layout().SetFieldType(1, kFieldText);
    for (int c = 0; c < kColours; ++c)
      AddTextRecord(colours, {{0, kColourNames[c]}, {1, std::string("the colour ") + kColourNames[c]}});
    colours.SetName("Colours");
    colours.SetFilePath(PathOf("Colours").c_str());
    ASSERT_TRUE(colours.Save().ok);
  }
  void TearDown() override {
    ClearCategories();
    RemoveScratchFolder(dir);
  }
  std::string PathOf(const std::string& name) const { return (dir / (name + ".PDB")).string(); }

  // One thread's work, round after round on a database of its own.
  void Work(int t, Outcome& out) {
    std::mt19937 rng(1234u + static_cast<unsigned>(t));
    const std::string name = "Thread" + std::to_string(t);
    const std::string path = PathOf(name);
    out.Check(LoadExternalPlugIn("cvtestext") != nullptr, "plug-in not loaded");
    AddCategory(("Category " + std::to_string(t)).c_str());

    for (int round = 0; round < kRounds; ++round) {
      std::vector<int> amounts;
      {
        CorvalinPDB made;
        SetLayout(made);
        for (int k = 0; k < kRecords; ++k) {
          const int amount = static_cast<int>(rng() % 1000);
          amounts.push_back(amount);
          FullBuffer buffer(made);
          SetFieldFromText(made, 0, ("r" + std::to_string(k)).c_str(), &made, buffer.data.get());
          SetFieldFromText(made, 1, std::to_string(amount).c_str(), &made, buffer.data.get());
          SetFieldFromText(made, 2, kColourNames[k % kColours], &made, buffer.data.get());
          // A new record header: its id comes from the shared random source.
          buffer.data[0] = kSyncHeaderSize;
          out.Check(made.AddRecordEx(buffer.data.get(), 1) == 1, "record not added");
        }
        made.SetName(name.c_str());
        made.SetFilePath(path.c_str());
        out.Check(made.Save().ok, "first save failed");
      }

      CorvalinPDB db;
      db.SetFilePath(path.c_str());
      if (const DatabaseResult opened = db.Open(0); !opened.ok) {
        out.Check(false, "open failed: " + opened.message);
        return;
      }
      out.Check(db.GetRecordCount() == kRecords, "records lost on reopening");
      out.Check(std::string(SharedPdbHeader().name) == name, "another thread's header in SharedPdbHeader");
      for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
        RecordSyncHeader h;
        out.Check(db.GetRecordHeader(i, &h) && std::memcmp(h.id, "cdwin", 5) == 0, "record without its id");
      }

      // Filter: amounts 100-799.
      FilterRow row = db.GetInfo().filterRows[0];
      row.enabled = 1;
      row.field = 1;
      row.low = 100;
      row.high = 799;
      db.Layout().SetFilterRow(0, row);
      const auto passing = std::count_if(amounts.begin(), amounts.end(), [](int a) { return a >= 100 && a <= 799; });
      long seen = 0;
      int32_t position = -1;
      while (StepInFilter(db, &position, 1, 0, nullptr) >= 0) {
        const int a = Amount(db, static_cast<uint32_t>(position));
        out.Check(a >= 100 && a <= 799, "a record outside the filter passed");
        ++seen;
      }
      out.Check(seen == passing, "filter count differs");
      db.Layout().EnableFilterRow(0, 0);  // recalculation covers the records in the filter: all of them from here on

      // Sort by amount, descending, then recalculate every record.
      EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = {1, 0}; });
      out.Check(db.Sort(0) == 1, "not sorted");
      for (uint32_t i = 1; i < db.GetRecordCount(); ++i)
        out.Check(Amount(db, i - 1) >= Amount(db, i), "sort order broken at " + std::to_string(i));
      db.Recalculate(0);
      for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
        out.Check(Text(db, i, 3) == std::to_string(2 * Amount(db, i)), "calculated value wrong");
        out.Check(Text(db, i, 4) == "the colour " + Text(db, i, 2), "relationship text wrong");
      }
      db.SetModified(1);
      out.Check(db.Save().ok, "second save failed");

      CorvalinPDB again;
      if (!OpenPath(again, path.c_str(), 0).ok) {
        out.Check(false, "reopen failed");
        return;
      }
      out.Check(again.GetRecordCount() == db.GetRecordCount(), "count changed by the second save");
      std::vector<int> sorted(amounts);
      std::sort(sorted.rbegin(), sorted.rend());
      for (uint32_t i = 0; i < again.GetRecordCount() && i < sorted.size(); ++i) {
        out.Check(Amount(again, i) == sorted[i], "saved order differs");
        out.Check(Text(again, i, 3) == std::to_string(2 * sorted[i]), "saved calculated value wrong");
      }
    }
  }

  fs::path dir;
};

TEST_F(ThreadsTest, ThreadsWorkOnDatabasesOfTheirOwnAtOnce) {
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([this, t, &outcomes] { Work(t, outcomes[t]); });
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    const std::vector<std::string>& f = outcomes[t].faults;
    EXPECT_TRUE(f.empty()) << f.size() << " faults, first: " << (f.empty() ? "" : f.front());
  }
  // Every thread's category arrived in the shared list.
  EXPECT_EQ(CategoryCount(), kThreads);
  // The lookups opened "Colours" in each thread's own provider; none of them changed the file.
  CorvalinPDB colours;
  ASSERT_TRUE(OpenPath(colours, PathOf("Colours").c_str(), 0).ok);
  EXPECT_EQ(colours.GetRecordCount(), static_cast<uint32_t>(kColours));
}

// Opens of files read in pieces, from several threads at once: each gets its file's records, and a file
// with a damaged record near its end is refused with that record's number.
TEST_F(ThreadsTest, OpensOfLargeFilesFromThreadsAtOnce) {
  constexpr int kLarge = 3000;  // some 1.3 MB: read in pieces
  const std::string whole = PathOf("Large"), damaged = PathOf("Damaged");
  std::vector<std::string> images;
  {
    CorvalinPDB made;
    made.Layout().SetFieldType(0, kFieldNote);
    made.Layout().SetFieldType(1, kFieldInteger);
    for (int k = 0; k < kLarge; ++k) AddTextRecord(made, {{0, "record " + std::to_string(k) + std::string(k % 850, 'x')}});
    made.SetFilePath(whole.c_str());
    ASSERT_TRUE(made.Save().ok);
    for (uint32_t i = 0; i < made.GetRecordCount(); ++i) {
      uint32_t size = 0;
      const uint8_t* image = made.GetRecordImage(i, &size);
      images.emplace_back(reinterpret_cast<const char*>(image), size);
    }
  }
  // The copy's record 2,900 gets a length no Integer has (7, where it holds 4 bytes or none).
  std::string bytes = ReadFileText(whole);
  ASSERT_GT(bytes.size(), size_t{1} << 20);
  const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t at = DecodeBE32(file + kPdbHeaderSize + kRecordListEntrySize * size_t{kFirstDataRecord + 2900});
  const size_t text = at + 1 + (file[at] == kSyncHeaderSize ? kSyncHeaderSize : 0);  // after the lead byte and header
  const size_t integerLength = text + 2 + DecodeLE16(file + text);
  bytes[integerLength] = 7;
  WriteFileBytes(damaged, std::vector<uint8_t>(bytes.begin(), bytes.end()));

  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        CorvalinPDB db;
        if ((t + round) % 3 == 2) {
          db.SetFilePath(damaged.c_str());
          const DatabaseResult refused = db.Open(0);
          outcomes[t].Check(!refused.ok && refused.message.find("record 3002:") != std::string::npos,
                            "the damaged copy: " + refused.message);
          continue;
        }
        db.SetFilePath(whole.c_str());
        outcomes[t].Check(db.Open(0).ok, "not opened");
        outcomes[t].Check(db.GetRecordCount() == images.size(), "record count");
        for (uint32_t i = 0; i < db.GetRecordCount() && i < images.size(); ++i) {
          uint32_t size = 0;
          const uint8_t* image = db.GetRecordImage(i, &size);
          outcomes[t].Check(std::string(reinterpret_cast<const char*>(image), size) == images[i],
                            "record " + std::to_string(i));
        }
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    const std::vector<std::string>& f = outcomes[t].faults;
    EXPECT_TRUE(f.empty()) << f.size() << " faults, first: " << (f.empty() ? "" : f.front());
  }
}

}  // namespace
