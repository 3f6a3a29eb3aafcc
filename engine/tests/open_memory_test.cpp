// Open's memory for every caller: every program that opens databases (through the engine's Open, its
// database cache and link lookups, or its own object) runs one of the engine's profiles, and under each
// of them a database closed and opened again is read into memory the process already has, a file larger
// than Open's first block is held once (never beside a copy), and a damaged file is refused having asked
// for memory in proportion to what it read. What Open gives never depends on which blocks were kept.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "corvalin_pdb.h"
#include "database_result.h"
#include "engine_context.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "file_system.h"
#include "hostile_files.h"
#include "record_image.h"
#include "product_sources.h"
#include "internal/field_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace corvalin;

// A fixed seed keeps the generated cases the same from run to run (RC_PARAMS chooses others).
const bool kGeneratedCasesFixed = [] {
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=40 seed=134", 1);
  return true;
}();

// ---- Every caller of Open ----

struct OpenCaller {
  const char* file;      // the source that opens databases
  const char* what;      // who opens, and what
  const char* profiles;  // the engine profiles it runs under ("every" for engine paths every program takes)
};

const OpenCaller kOpenCallers[] = {
    {"engine/corvalin_pdb.cpp", "OpenDatabaseObject: a new object and its file", "every"},
    {"engine/database_messages.cpp", "OpenPath / OpenWithMessage: the one Open with its sentence", "every"},
    {"engine/db_cache.cpp", "the desktop's database cache (windows, record actions, conversions)", "every"},
    {"engine/links.cpp", "link lookups: the linked database opened through the cache", "every"},
    {"engine/old_format.cpp", "files of the old format, opened after conversion", "every"},
    {"engine/open_save.cpp", "OpenWithoutRecords: a layout read without the records", "every"},
    {"engine/record_stream.cpp", "RecordStream: the layout, then the records a piece at a time from the file", "every"},
    {"dataexchange/core/odbc_converter.cpp", "cvxodbc: export and import", "DataExchange"},
    {"dataexchange/core/odbc_merge.cpp", "cvxodbc: merge", "DataExchange"},
    {"devicesync/sync/device_pdb.cpp", "CVLSync: the device file's private copy", "DeviceSync"},
    {"devicesync/sync/slow_sync.cpp", "CVLSync: the desktop file of each database", "DeviceSync"},
    {"devicesync/sync/sync_session.cpp", "CVLSync: databases sent and cleared", "DeviceSync"},
    {"formsdesigner/shell/forms_form.cpp", "CVForms: the database a form is designed on", "FormsDesigner"},
    {"handheld/alarms/alarm_reminder.cpp", "CorvalinSP: the database of an alarm", "Handheld"},
    {"handheld/app/handheld_app.cpp", "CorvalinSP: the database shown", "Handheld"},
    {"handheld/app/handheld_dialogs.cpp", "CorvalinSP: databases its dialogs open", "Handheld"},
    {"handheld/beam/beam_files.cpp", "CorvalinSP: a database beamed", "Handheld"},
    {"handheld/beam/receive_dialog.cpp", "CorvalinSP: a database received", "Handheld"},
    {"handheld/navigation/copy_records.cpp", "CorvalinSP: the target of a copy of records", "Handheld"},
    {"odbcdriver/pdb_statement.cpp", "odbccvl: each table's database", "OdbcDriver"},
    {"platform/sample/make_sample_database.cpp", "the sample writer, reading its file back", "Desktop"},
    {"platform/sync/settings/sync_settings.cpp",
     "a database listed for synchronisation, judged as Open judges it (cvlconduit, cvlcondcfg, CVLSync's options)",
     "every"},
};

struct NamedProfile {
  const char* name;
  const EngineProfile& (*profile)();
};
const NamedProfile kProfiles[] = {
    {"Desktop", DesktopProfile},       {"FormsDesigner", FormsDesignerProfile}, {"DataExchange", DataExchangeProfile},
    {"OdbcDriver", OdbcDriverProfile}, {"DeviceSync", DeviceSyncProfile},       {"Handheld", HandheldProfile},
    {"Conduit", ConduitProfile},
};

TEST(OpenCallerInventory, EveryCallerOfOpenHasARowAndAKnownProfile) {
  using namespace corvalin_test;
  // The sources that open a database file through the engine.
  const std::set<std::string> opening = ProductSourcesWhere(CORVALIN_SOURCE_DIR, [](const std::string& text) {
    return HoldsAnyOf(text, {"OpenPath(", "OpenWithMessage(", "OpenDatabaseObject(", "OpenWithoutRecords(", ".Open(0)",
                             ".Open(1)", ".Open(recheck)", "->Open(0)", "->Open(1)", "->Open(recheck)"});
  });
  std::set<std::string> rows;
  for (const OpenCaller& c : kOpenCallers) {
    rows.insert(c.file);
    bool known = std::string(c.profiles) == "every";
    for (const NamedProfile& p : kProfiles) known = known || std::string(c.profiles) == p.name;
    EXPECT_TRUE(known) << c.file << ": " << c.profiles;
  }
  const InventoryGaps gaps = GapsBetween(opening, rows);
  EXPECT_EQ(gaps.missing, std::vector<std::string>{}) << "callers of Open without a row in kOpenCallers";
  EXPECT_EQ(gaps.stale, std::vector<std::string>{}) << "rows of kOpenCallers whose file opens no database";
}

// ---- Files and what Open gives ----

// A file system that counts the bytes read through it.
class ReadBytesCounted : public FileSystemWrapper {
 public:
  ReadBytesCounted() : FileSystemWrapper(FileSystem::Default()) {}
  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    const int error = target()->OpenForReading(path, file);
    if (!error) *file = std::make_unique<Counted>(std::move(*file), read_);
    return error;
  }
  uint64_t Read() const { return read_.load(); }

 private:
  class Counted : public ReadableFile {
   public:
    Counted(std::unique_ptr<ReadableFile> file, std::atomic<uint64_t>& read) : file_(std::move(file)), read_(read) {}
    int Read(uint64_t offset, void* dest, size_t n, size_t* got) override {
      const int error = file_->Read(offset, dest, n, got);
      if (!error) read_ += *got;
      return error;
    }
    uint64_t Size() const override { return file_->Size(); }
    int Facts(FileInfo* info) const override { return file_->Facts(info); }

   private:
    std::unique_ptr<ReadableFile> file_;
    std::atomic<uint64_t>& read_;
  };
  std::atomic<uint64_t> read_{0};
};

// A database of n records of a Text and a Note field, the Note `note` characters long.
void WriteDatabase(const std::string& path, uint32_t n, uint32_t note) {
  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldText);
  db.Layout().SetFieldType(1, kFieldNote);
  std::vector<uint8_t> buffer(db.FullRecordSize());
  for (uint32_t k = 0; k < n; ++k) {
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    const std::string text = "record " + std::to_string(k);
    std::string long_(note, 'a');
    for (uint32_t c = 0; c < note; ++c) long_[c] = static_cast<char>('a' + (k + c * 7) % 26);
    SetFieldValue(0, text.c_str(), buffer.data(), db);
    SetFieldValue(1, long_.c_str(), buffer.data(), db);
    db.AddRecordEx(buffer.data(), 1);
  }
  db.SetFilePath(path.c_str());
  ASSERT_TRUE(db.Save().ok);
}

// What an Open gave: refused or not, its sentence, its warnings and every record's image.
struct Opened {
  bool ok = false;
  std::string message;
  std::vector<std::string> warnings;
  std::vector<std::string> images;
  bool operator==(const Opened& o) const {
    return ok == o.ok && message == o.message && warnings == o.warnings && images == o.images;
  }
};

Opened OpenInto(CorvalinPDB& db, const std::string& path) {
  db.SetFilePath(path.c_str());
  const DatabaseResult result = db.Open(0);
  Opened o;
  o.ok = result.ok;
  o.message = result.message;
  o.warnings = result.warnings;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    o.images.emplace_back(reinterpret_cast<const char*>(image), size);
  }
  return o;
}

class OpenMemoryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_ = NewScratchFolder("corvalin_openmem");
    ReleaseKeptBlocks();
  }
  void TearDown() override {
    SetEngineProfile(DesktopProfile());
    ReleaseKeptBlocks();
    RemoveScratchFolder(folder_);
    EngineTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

// A damaged file: the good one's records spread `apart` bytes apart (zeros after their fields, the file
// sparse), refused after its first records.
std::string WriteSpread(const std::string& good, const std::string& path, uint32_t records, uint32_t apart) {
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  hostile::WriteSpreadRecords(path, bytes, records, apart);
  return path;
}

// Under every program's profile: blocks are kept, a database opened again asks for no new memory and
// gives the same records, a file above the block start is held once, and a damaged file is refused having
// asked for at most twice what it read beyond its first block.
TEST_F(OpenMemoryTest, EveryProfileReusesItsBlocksHoldsAFileOnceAndRefusesCheaply) {
  const std::string file = Path("notes.pdb");
  WriteDatabase(file, 3000, 900);  // about 2.8 MB
  const uint64_t size = fs::file_size(file);
  const std::string spread = WriteSpread(file, Path("spread.pdb"), 30000, 4000);  // 120 MB, sparse
  constexpr size_t kStart = size_t{1} << 20;
  for (const NamedProfile& named : kProfiles) {
    SCOPED_TRACE(named.name);
    EXPECT_TRUE(named.profile().keepLargeBlocks);
    EXPECT_EQ(named.profile().openBlockStart, DesktopProfile().openBlockStart);
    EngineProfile profile = named.profile();
    profile.openBlockStart = kStart;  // the file is above it: its block grows
    SetEngineProfile(profile);
    ReleaseKeptBlocks();
    Opened first;
    {
      CorvalinPDB db;
      const LargeBlockTotals before = LargeBlocksSoFar();
      first = OpenInto(db, file);
      ASSERT_TRUE(first.ok) << first.message;
      ASSERT_EQ(first.images.size(), 3000u);
      const LargeBlockTotals after = LargeBlocksSoFar();
      // The block grew by moving its pages: new memory of about the file's size, once.
      EXPECT_LE(static_cast<double>(after.made - before.made), 1.15 * static_cast<double>(size) + (2 << 20));
    }
    for (int again = 0; again < 2; ++again) {
      CorvalinPDB db;
      const LargeBlockTotals before = LargeBlocksSoFar();
      EXPECT_TRUE(OpenInto(db, file) == first);
      EXPECT_EQ(LargeBlocksSoFar().made, before.made) << "opened again: no new memory";
    }
    ReadBytesCounted counted;
    ScopedFileSystem scoped(&counted);
    CorvalinPDB db;
    const LargeBlockTotals before = LargeBlocksSoFar();
    const Opened refused = OpenInto(db, spread);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("bytes after their fields"), std::string::npos) << refused.message;
    const uint64_t asked = LargeBlocksSoFar().asked - before.asked;
    EXPECT_LE(asked, 2 * counted.Read() + kStart + (1 << 20)) << "read " << counted.Read();
  }
}

// A block grown while another owner holds it too becomes new memory with the bytes copied, and that
// owner keeps its block whole where it was; a block its grower alone owns moves its pages (no new memory
// beyond the growth), whatever owned it before. The grower hands its share over and reads through the
// block given back: a block it keeps a name of without handing it over does not compile.
TEST_F(OpenMemoryTest, AGrownBlockLeavesNoOwnerWithoutItsBytes) {
  static_assert(!std::is_invocable_v<decltype(GrowLargeBlock), std::shared_ptr<uint8_t[]>&, size_t, size_t>);
  static_assert(std::is_invocable_v<decltype(GrowLargeBlock), std::shared_ptr<uint8_t[]>&&, size_t, size_t>);
  SetEngineProfile(DesktopProfile());
  ReleaseKeptBlocks();
  constexpr size_t kSize = size_t{4} << 20, kGrown = size_t{16} << 20;
  std::vector<uint8_t> pattern(kSize);
  for (size_t i = 0; i < kSize; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  std::shared_ptr<uint8_t[]> block(TakeLargeBlock(kSize));
  std::memcpy(block.get(), pattern.data(), kSize);
  std::shared_ptr<uint8_t[]> other = block;
  const uint8_t* const old = block.get();
  LargeBlockTotals before = LargeBlocksSoFar();
  block = GrowLargeBlock(std::move(block), kSize, kGrown);
  EXPECT_NE(block.get(), old);
  EXPECT_EQ(other.get(), old);
  EXPECT_EQ(std::memcmp(other.get(), pattern.data(), kSize), 0);
  EXPECT_EQ(std::memcmp(block.get(), pattern.data(), kSize), 0);
  EXPECT_GE(LargeBlocksSoFar().made - before.made, kGrown) << "copied into new memory";
  other.reset();

  before = LargeBlocksSoFar();
  block = GrowLargeBlock(std::move(block), kSize, 2 * kGrown);
  EXPECT_EQ(std::memcmp(block.get(), pattern.data(), kSize), 0);
  EXPECT_LE(LargeBlocksSoFar().made - before.made, kGrown + (size_t{2} << 20)) << "moved: only the growth is new";
  block.reset();
  ReleaseKeptBlocks();
}

// ---- Generated: sequences of opens, closes and reopens ----

// Files of the generated cases (made once per size, kept for the run).
const std::string& FileOf(const fs::path& folder, uint32_t n, uint32_t note) {
  static std::map<std::pair<uint32_t, uint32_t>, std::string> made;
  auto it = made.find({n, note});
  if (it != made.end()) return it->second;
  const std::string path = (folder / ("gen" + std::to_string(n) + "_" + std::to_string(note) + ".pdb")).string();
  WriteDatabase(path, n, note);
  return made[{n, note}] = path;
}

fs::path GeneratedFolder() {
  static const fs::path folder = NewScratchFolder("corvalin_openmem_gen");
  return folder;
}

// What Open gives a file read with nothing kept and nothing reused, in the default block.
const Opened& ModelOf(const std::string& path) {
  static std::map<std::string, Opened> model;
  auto it = model.find(path);
  if (it != model.end()) return it->second;
  EngineProfile plain = DesktopProfile();
  plain.keepLargeBlocks = false;
  SetEngineProfile(plain);
  CorvalinPDB db;
  Opened o = OpenInto(db, path);
  return model[path] = std::move(o);
}

// A step of a generated case.
struct Step {
  int kind;   // 0 open a file in a slot's object, 1 close a slot, 2 reopen a slot's file in its object, 3 let
              // the kept blocks go, 4 open a damaged file
  int slot;   // 0..2
  int which;  // which file (0..3)
};

RC_GTEST_PROP(OpenMemoryProperty, WhatOpenGivesNeverDependsOnTheBlocksKept, ()) {
  const fs::path folder = GeneratedFolder();
  // Four files of drawn sizes (a few of each, so that files are shared between cases), and the damaged
  // ones made from the first.
  std::vector<std::string> files;
  for (int k = 0; k < 4; ++k) {
    const uint32_t n = *rc::gen::element<uint32_t>(0u, 1u, 150u, 1200u, 2500u);
    const uint32_t note = *rc::gen::element<uint32_t>(0u, 40u, 700u);
    files.push_back(FileOf(folder, n, note));
  }
  const std::string spread = (folder / "spread.pdb").string();
  if (!fs::exists(spread)) WriteSpread(FileOf(folder, 1200, 700), spread, 20000, 4000);
  const std::string cut = (folder / "cut.pdb").string();
  if (!fs::exists(cut)) {
    const std::string& whole = FileOf(folder, 1200, 700);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
  }
  for (const std::string& f : files) ModelOf(f);
  ModelOf(spread);
  ModelOf(cut);

  EngineProfile profile = DesktopProfile();
  profile.keepLargeBlocks = *rc::gen::arbitrary<bool>();
  const size_t start = *rc::gen::element<size_t>(size_t{64} << 10, size_t{1} << 20, size_t{64} << 20);
  profile.openBlockStart = start;
  SetEngineProfile(profile);
  const auto steps = *rc::gen::container<std::vector<Step>>(rc::gen::construct<Step>(
      rc::gen::inRange(0, 5), rc::gen::inRange(0, 3), rc::gen::inRange(0, 4)));
  RC_PRE(steps.size() <= 12);

  std::unique_ptr<CorvalinPDB> slots[3];
  std::string paths[3];
  ReadBytesCounted counted;
  ScopedFileSystem scoped(&counted);
  for (const Step& s : steps) {
    std::unique_ptr<CorvalinPDB>& db = slots[s.slot];
    switch (s.kind) {
      case 0:
      case 2: {
        // The same file read again into the same object: with blocks kept, into the memory it gave up.
        const bool again = s.kind == 2 && db && !paths[s.slot].empty();
        if (s.kind == 0 || paths[s.slot].empty()) paths[s.slot] = files[static_cast<size_t>(s.which)];
        if (!db) db = std::make_unique<CorvalinPDB>();
        const uint64_t made = LargeBlocksSoFar().made;
        RC_ASSERT(OpenInto(*db, paths[s.slot]) == ModelOf(paths[s.slot]));
        if (again && profile.keepLargeBlocks) RC_ASSERT(LargeBlocksSoFar().made == made);
        break;
      }
      case 1:
        db.reset();
        break;
      case 3:
        ReleaseKeptBlocks();
        break;
      default: {
        const std::string& damaged = s.which % 2 ? spread : cut;
        if (!db) db = std::make_unique<CorvalinPDB>();
        const LargeBlockTotals before = LargeBlocksSoFar();
        const uint64_t read = counted.Read();
        const Opened o = OpenInto(*db, damaged);
        RC_ASSERT(o == ModelOf(damaged));
        RC_ASSERT(!o.ok);
        // A refusal asks for at most twice what it read beyond the block's start (and a megabyte for the
        // record table).
        RC_ASSERT(LargeBlocksSoFar().asked - before.asked <= 2 * (counted.Read() - read) + start + (1 << 20));
        paths[s.slot].clear();
        break;
      }
    }
  }
  // Every object still open holds its own file's records, whatever the others did meanwhile.
  for (int k = 0; k < 3; ++k)
    if (slots[k] && !paths[k].empty()) {
      Opened held;
      held.ok = true;
      for (uint32_t i = 0; i < slots[k]->GetRecordCount(); ++i) {
        uint32_t size = 0;
        const uint8_t* image = slots[k]->GetRecordImage(i, &size);
        held.images.emplace_back(reinterpret_cast<const char*>(image), size);
      }
      RC_ASSERT(held.images == ModelOf(paths[k]).images);
    }
  for (auto& db : slots) db.reset();
  SetEngineProfile(DesktopProfile());
  ReleaseKeptBlocks();
}

}  // namespace
