// Judging a file before it is read: the table of hostile database files through the database object's
// Open (each refused with one sentence naming the file and the cause, nothing read whole, nothing
// written, the object left as a new one), the record list check case by case, and the CSV file check
// (NUL bytes and quotes left open named by line and column, a file followed by zeros refused at its first
// zero).
#include "file_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "db_info.h"
#include "csv_import.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "hostile_files.h"
#include "named_database.h"
#include "record_image.h"
#include "internal/field_bytes.h"

namespace {

// Opens the database at `path` with a records block that starts at `blockStart` bytes (one that starts
// below the file grows as the records are kept), then goes back to the desktop's profile.
DatabaseResult OpenWithBlockStart(CorvalinPDB& db, const std::string& path, size_t blockStart, int mode) {
  EngineProfile profile = DesktopProfile();
  profile.openBlockStart = blockStart;
  SetEngineProfile(profile);
  db.SetFilePath(path.c_str());
  const DatabaseResult opened = db.Open(mode);
  SetEngineProfile(DesktopProfile());
  return opened;
}

class FileChecksTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = NewScratchFolder("corvalin_file_checks_test");
  }
  void TearDown() override {
    RemoveScratchFolder(folder);
    EngineTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string GoodDatabase() {
    const std::string path = Path("good.pdb");
    EXPECT_EQ(WriteNamedDatabase(path, "Good", "Unfiled", 6), 1);
    return ReadFileText(path);
  }
  std::filesystem::path folder;
};

TEST_F(FileChecksTest, EveryHostileFileIsRefusedWithItsCauseAndNothingElse) {
  const std::string good = GoodDatabase();
  const std::string hostileFolder = Path("hostile");
  const std::vector<hostile::HostileFile> cases = hostile::MakeHostileFiles(hostileFolder, good);
  const auto before = hostile::FolderState(hostileFolder);
  const long peak = hostile::PeakMemoryKb();
  for (const hostile::HostileFile& c : cases) {
    if (!c.skip.empty()) {
      std::printf("skipped: %s: %s\n", c.label.c_str(), c.skip.c_str());
      continue;
    }
    SCOPED_TRACE(c.label);
    CorvalinPDB db;
    db.SetFilePath(c.path.c_str());
    const double start = hostile::ProcessorSeconds();
    const DatabaseResult refused = db.Open(1);
    EXPECT_FALSE(refused.ok);
    EXPECT_LT(hostile::ProcessorSeconds() - start, hostile::kSecondsLimit);
    const std::string text = refused.message;
    EXPECT_EQ(text.rfind("The database " + c.Shown() + " ", 0), 0u) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;  // one sentence on one line
    EXPECT_EQ(db.IsLoaded(), 0);
    EXPECT_EQ(db.GetRecordCount(), 0u);
    // The same cause from the judging alone, as every program asks it (damage inside a record is found
    // when the records are read).
    if (!c.inRecords) {
      EXPECT_EQ(DatabaseFileRefusal(c.path), text);
    }
  }
  EXPECT_LT(hostile::PeakMemoryKb() - peak, hostile::kMemoryLimitKb);
  EXPECT_EQ(hostile::FolderState(hostileFolder), before);
  hostile::ReleaseHostileFiles(cases);

  // The good database opens, and its judging finds nothing.
  CorvalinPDB db;
  db.SetFilePath(Path("good.pdb").c_str());
  const DatabaseResult opening = db.Open(1);
  EXPECT_TRUE(opening.ok) << opening.message;
  EXPECT_EQ(db.GetRecordCount(), 6u);
  EXPECT_EQ(DatabaseFileRefusal(Path("good.pdb")), "");
}

// Records of a layout that allows long ones (40 Note fields) that hold a few bytes of fields and zeros
// after them: the header, list and layout are sound; reading the records finds them mostly bytes after
// their fields. The file (2.88 GB, sparse) is refused once the bytes after the fields read reach 64 MB
// (some 1,500 records), long before it is read whole.
TEST_F(FileChecksTest, RecordsLongerThanTheirFieldsAreRefusedAtTheFirstOneRead) {
  CorvalinPDB notes;
  for (int j = 0; j < 40; ++j) notes.Layout().SetFieldType(j, kFieldNote);
  std::vector<uint8_t> buffer(notes.FullRecordSize());
  InitRecordBuffer(buffer.data(), notes, static_cast<uint32_t>(buffer.size()));
  SetFieldValue(0, "a few bytes", buffer.data(), notes);
  ASSERT_EQ(notes.AddRecordEx(buffer.data(), 1), 1);
  notes.SetFilePath(Path("notes.pdb").c_str());
  ASSERT_TRUE(notes.Save().ok);
  const std::string spread = Path("hostile/notes-spread.pdb");
  std::filesystem::create_directories(Path("hostile"));
  hostile::WriteSpreadRecords(spread, ReadFileText(Path("notes.pdb")), 64000, 45000);
  const auto before = hostile::FolderState(Path("hostile"));
  EXPECT_EQ(DatabaseFileRefusal(spread), "") << "the judging alone does not read the records";

  const long peak = hostile::PeakMemoryKb();
  const long addressSpace = hostile::PeakAddressSpaceKb();
  const double start = hostile::ProcessorSeconds();
  CorvalinPDB db;
  db.SetFilePath(spread.c_str());
  const DatabaseResult refused = db.Open(1);
  EXPECT_FALSE(refused.ok);
  EXPECT_LT(hostile::ProcessorSeconds() - start, hostile::kSecondsLimit);
  EXPECT_LT(hostile::PeakMemoryKb() - peak, hostile::kMemoryLimitKb);
  // Nor is memory of the file's size asked for, touched or not (a sanitizer marks all it is given).
  EXPECT_LT(hostile::PeakAddressSpaceKb() - addressSpace, hostile::kMemoryLimitKb);
  EXPECT_EQ(refused.message.rfind("The database " + spread + " is damaged: record ", 0), 0u) << refused.message;
  EXPECT_NE(refused.message.find(": the records up to it have "), std::string::npos) << refused.message;
  EXPECT_NE(refused.message.find("bytes after their fields, more than their fields"), std::string::npos);
  EXPECT_EQ(db.GetRecordCount(), 0u);
  EXPECT_EQ(hostile::FolderState(Path("hostile")), before);

  // The same records without the zeros open whole.
  CorvalinPDB again;
  again.SetFilePath(Path("notes.pdb").c_str());
  const DatabaseResult opening = again.Open(1);
  EXPECT_TRUE(opening.ok) << opening.message;
  EXPECT_EQ(again.GetRecordCount(), 1u);
}

// The block Open reads the records into grows as they are kept, however small it starts: a database of
// 3,000 records with views, bytes after the fields of some records (left out) and after the last one,
// opened from a block that starts as small as the header and list, has the records, ids and views of
// the same file opened from one block.
TEST_F(FileChecksTest, TheRecordsBlockGrowsAsRecordsAreKept) {
  CorvalinPDB made;
  for (int j = 0; j < 3; ++j) made.Layout().SetFieldType(j, j == 2 ? kFieldNote : kFieldText);
  std::vector<uint8_t> buffer(made.FullRecordSize());
  for (int r = 0; r < 3000; ++r) {
    InitRecordBuffer(buffer.data(), made, static_cast<uint32_t>(buffer.size()));
    const std::string name = "record " + std::to_string(r);
    const std::string note(static_cast<size_t>(r % 700), static_cast<char>('a' + r % 26));
    SetFieldValue(0, name.c_str(), buffer.data(), made);
    SetFieldValue(2, note.c_str(), buffer.data(), made);
    ASSERT_EQ(made.AddRecordEx(buffer.data(), 1), 1);
  }
  std::string views = made.GetInfo().views[2].name;
  made.SetFilePath(Path("grown.pdb").c_str());
  ASSERT_TRUE(made.Save().ok);
  // Zeros after the fields of every 500th record and after the last one; the later offsets move on.
  std::string file = ReadFileText(Path("grown.pdb"));
  auto* bytes = reinterpret_cast<uint8_t*>(file.data());
  const uint32_t count = DecodeBE16(bytes + 76);
  std::string padded = file.substr(0, 78 + 8 * count);
  uint32_t moved = 0;
  for (uint32_t r = 0; r < count; ++r) {
    const uint32_t at = DecodeBE32(bytes + 78 + 8 * r);
    const uint32_t end = r + 1 < count ? DecodeBE32(bytes + 78 + 8 * (r + 1)) : file.size();
    EncodeBE32(reinterpret_cast<uint8_t*>(padded.data()) + 78 + 8 * r, at + moved);
    if (r == 0) padded.resize(at + moved, '\0');  // the gap before the first record, as it was
    padded += file.substr(at, end - at);
    if (r >= 101 + 1 && (r % 500 == 0 || r + 1 == count)) {
      padded.append(3000, '\0');
      moved += 3000;
    }
  }
  std::ofstream(Path("padded.pdb"), std::ios::binary) << padded;

  CorvalinPDB whole;
  whole.SetFilePath(Path("padded.pdb").c_str());
  const DatabaseResult wholeOpened = whole.Open(1);
  ASSERT_TRUE(wholeOpened.ok) << wholeOpened.message;
  CorvalinPDB grown;
  const DatabaseResult grownOpened = OpenWithBlockStart(grown, Path("padded.pdb"), 1, 1);
  ASSERT_TRUE(grownOpened.ok) << grownOpened.message;
  EXPECT_EQ(grownOpened.warnings, wholeOpened.warnings);
  ASSERT_EQ(wholeOpened.warnings.size(), 1u);
  EXPECT_NE(wholeOpened.warnings[0].find("after the fields of 7 records"), std::string::npos) << wholeOpened.warnings[0];
  ASSERT_EQ(grown.GetRecordCount(), 3000u);
  ASSERT_EQ(whole.GetRecordCount(), 3000u);
  for (uint32_t r = 0; r < 3000; ++r) {
    uint32_t wholeSize = 0, grownSize = 0;
    const uint8_t* a = whole.GetRecordImage(r, &wholeSize);
    const uint8_t* b = grown.GetRecordImage(r, &grownSize);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(b), grownSize),
              std::string(reinterpret_cast<const char*>(a), wholeSize)) << "record " << r;
    RecordSyncHeader ha, hb;
    ASSERT_EQ(whole.GetRecordHeader(r, &ha), grown.GetRecordHeader(r, &hb));
    ASSERT_EQ(std::make_tuple(std::string(reinterpret_cast<const char*>(ha.id), sizeof ha.id), ha.created, ha.serial, ha.flags),
              std::make_tuple(std::string(reinterpret_cast<const char*>(hb.id), sizeof hb.id), hb.created, hb.serial, hb.flags))
        << "record " << r;
  }
  for (size_t v = 0; v < 4; ++v) EXPECT_STREQ(grown.GetInfo().views[v].name, whole.GetInfo().views[v].name);
  EXPECT_EQ(views, grown.GetInfo().views[2].name);
}

// The table of odd files: each opens with its records and says once, naming the file, what it read
// otherwise than stored; a save keeps what the file said (the deletions, a damaged deleted-record log's
// bytes, both records of one unique id) and drops the slack. Palm::PDB reads the saved files alike.
TEST_F(FileChecksTest, OddFilesOpenAlikeWithOneWarningAndSaveWhatTheySaid) {
  const std::string good = GoodDatabase();
  for (const hostile::OddFile& c : hostile::MakeOddFiles(Path("odd"), good)) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.skip, "");
    CorvalinPDB db;
    db.SetFilePath(c.path.c_str());
    host.messages.clear();
    const DatabaseResult opened = db.Open(1);
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_EQ(db.GetRecordCount(), c.records);
    if (c.warning.empty()) {
      EXPECT_TRUE(opened.warnings.empty()) << ::testing::PrintToString(opened.warnings);
      EXPECT_TRUE(host.messages.empty());
    } else {
      ASSERT_EQ(opened.warnings.size(), 1u);
      EXPECT_EQ(opened.warnings[0].rfind("The database " + c.path + " " + c.warning, 0), 0u) << opened.warnings[0];
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0].text, opened.warnings[0]);
    }
    const std::string saved = Path("odd/saved-" + std::filesystem::path(c.path).filename().string());
    db.SetFilePath(saved.c_str());
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
    const std::string bytes = ReadFileText(saved);
    const std::string original = ReadFileText(c.path);
    auto record = [](const std::string& file, uint32_t r) {
      const uint32_t count = DecodeBE16(reinterpret_cast<const uint8_t*>(file.data()) + 76);
      const uint32_t at = DecodeBE32(reinterpret_cast<const uint8_t*>(file.data()) + 78 + 8 * r);
      const uint32_t end =
          r + 1 < count ? DecodeBE32(reinterpret_cast<const uint8_t*>(file.data()) + 78 + 8 * (r + 1)) : file.size();
      return file.substr(at, end - at);
    };
    CorvalinPDB again;
    again.SetFilePath(saved.c_str());
    const DatabaseResult reopened = again.Open(1);
    ASSERT_TRUE(reopened.ok) << reopened.message;
    EXPECT_EQ(again.GetRecordCount(), c.records);
    if (c.label == "a deleted-record log without its header") {
      EXPECT_EQ(record(bytes, 101), record(original, 101)) << "kept as it was";
      ASSERT_EQ(reopened.warnings.size(), 1u);
      // A deletion makes it a new log of that deletion.
      again.DeleteRecord(0, 0);
      again.SetFilePath(Path("odd/deleted-one.pdb").c_str());
      ASSERT_TRUE(again.Save().ok);
      CorvalinPDB third;
      third.SetFilePath(Path("odd/deleted-one.pdb").c_str());
      const DatabaseResult thirdOpened = third.Open(1);
      EXPECT_TRUE(thirdOpened.ok && thirdOpened.warnings.empty()) << ::testing::PrintToString(thirdOpened.warnings);
      EXPECT_EQ(record(ReadFileText(Path("odd/deleted-one.pdb")), 101).size(), 28u + 16u);
    } else {
      EXPECT_TRUE(reopened.warnings.empty()) << ::testing::PrintToString(reopened.warnings);
    }
    if (c.label == "every record marked deleted") {
      // The deletions are in the log, to be carried to the other copy at the next synchronisation.
      EXPECT_EQ(record(bytes, 101).size(), 28u + 16u * 6u);
    }
    if (c.label == "two records of one unique id") {
      EXPECT_EQ(record(bytes, 102), record(original, 102));
      EXPECT_EQ(bytes.substr(78 + 8 * 102 + 5, 3), "\x12\x34\x56");
      EXPECT_EQ(bytes.substr(78 + 8 * 103 + 5, 3), "\x12\x34\x56");
    }
    // An independent reader: the records and their unique ids and attributes as saved.
    if (std::system("perl -MPalm::PDB -MPalm::Raw -e 1 2>/dev/null") == 0) {
      const std::string script =
          "perl -MPalm::PDB -MPalm::Raw -e 'my $p = Palm::PDB->new; $p->Load($ARGV[0]); my @r = @{$p->{records}};"
          " print scalar(@r) - 102, q( ), join(q(,), map { $_->{id} } @r[102 .. $#r]), qq(\n);' '" + saved + "'";
      FILE* pipe = popen(script.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      char line[4096] = {};
      const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
      pclose(pipe);
      ASSERT_TRUE(read);
      EXPECT_EQ(std::stoul(line), c.records) << line;
      if (c.label == "two records of one unique id") {
        EXPECT_NE(std::string(line).find(" 1193046,1193046"), std::string::npos) << line;
      }
    }
  }
}

// 1,000 records, each padded to 200 bytes (a file of some 250 KB, most of it bytes after the fields): the
// records open, with one warning of the slack, whether the block holds the whole file or grows.
TEST_F(FileChecksTest, AThousandPaddedRecordsOpenWithOneWarning) {
  const std::string path = Path("thousand.pdb");
  ASSERT_EQ(WriteNamedDatabase(path, "Thousand", "Unfiled", 1000), 1);
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(ReadFileText(path), &gap);
  ASSERT_EQ(records.size(), 1102u);
  uint64_t padding = 0;
  for (size_t k = hostile::kFixedRecords; k < records.size(); ++k) {
    ASSERT_LT(records[k].bytes.size(), 200u);
    padding += 200 - records[k].bytes.size();
    records[k].bytes.resize(200, '\0');
  }
  const std::string padded = Path("padded.pdb");
  hostile::WriteBytes(padded, hostile::FileWithRecords(ReadFileText(path), records, gap));
  for (const size_t blockStart : {size_t{64} << 20, size_t{1}}) {
    SCOPED_TRACE(blockStart);
    CorvalinPDB db;
    const DatabaseResult opened = OpenWithBlockStart(db, padded, blockStart, 1);
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_EQ(db.GetRecordCount(), 1000u);
    EXPECT_EQ(opened.warnings, std::vector<std::string>{"The database " + padded + " has " + GroupedCount(padding) +
                                                        " bytes after the fields of 1,000 records (the first record "
                                                        "102), which were left out."});
  }
}

// A file that may not be read, where root cannot make one: the file system refuses the opening.
TEST_F(FileChecksTest, AFileThatMayNotBeReadSaysSo) {
  GoodDatabase();
  FaultyFileSystem faulty;
  FileFaultPlan plan;
  plan.fault = FileFault::OpenForReading;
  plan.error = EACCES;
  faulty.Plan(plan);
  SetEngineFileSystem(&faulty);
  CorvalinPDB db;
  db.SetFilePath(Path("good.pdb").c_str());
  const DatabaseResult refused = db.Open(0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, EACCES);
  EXPECT_EQ(refused.message, "The database " + Path("good.pdb") + " may not be read (permission denied).");
  DbInfoRecord info;
  EXPECT_EQ(ReadDbInfoFromFile(&info, Path("good.pdb").c_str()), 0);
}

// The one record judge, field by field: a field of a fixed size holds that size or the record is
// refused naming the field, whatever the walk (the quick one every reader takes, the careful one that
// words the cause); bytes after the end mark or the 100th entry are slack, left out of the record.
TEST_F(FileChecksTest, TheRecordJudgeHoldsEachFixedSizeFieldToItsSize) {
  CorvalinPDB db;
  const int types[] = {kFieldInteger, kFieldPopup, kFieldCheckBox, kFieldImage, kFieldLinked,
                       kFieldFloat,   kFieldDate,  kFieldExternal, kFieldText};
  const char* names[] = {"Count", "Status", "Done", "Photo", "Owner", "Price", "Born", "Plug", "Name"};
  for (int j = 0; j < 9; ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = types[j];
    std::snprintf(f.name, sizeof f.name, "%s", names[j]);
    db.Layout().SetFieldDefinition(j, f);
  }
  const RecordJudge judge(db.GetInfo());
  // A record of the nine fields with these lengths (each value of 0x01 bytes, an Image's one byte as
  // given), then the end mark and `slack` bytes.
  auto record = [](std::vector<int> lengths, size_t slack = 0, uint8_t imageByte = 0) {
    std::vector<uint8_t> r{0};
    for (size_t j = 0; j < lengths.size(); ++j) {
      r.push_back(static_cast<uint8_t>(lengths[j]));
      r.push_back(static_cast<uint8_t>(lengths[j] >> 8));
      r.insert(r.end(), static_cast<size_t>(lengths[j]), j == 3 && lengths[j] == 1 ? imageByte : 1);
    }
    r.push_back(0xFF);
    r.push_back(0xFF);
    r.insert(r.end(), slack, 0xEE);
    return r;
  };
  const std::vector<int> good = {4, 14, 1, 1, 24, 17, 4, 2, 300};
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    const char* cause;  // null: a record, without the slack
    size_t slack = 0;
  };
  auto with = [&](int field, int length) {
    std::vector<int> lengths = good;
    lengths[static_cast<size_t>(field)] = length;
    return record(lengths);
  };
  const Case cases[] = {
      {"every field at its size", record(good), nullptr},
      {"an Image of 2,001 bytes, a Linked text, an empty Float", record({4, 14, 1, 2001, 40, 0, 4, 0, 0}), nullptr},
      {"40 bytes after the end mark", record(good, 40), nullptr, 40},
      {"an Integer of 300 bytes", with(0, 300), "field 1 (Count) (Integer) holds 300 bytes where its type keeps 4"},
      // No bytes are no value in any field: the CSV import leaves them in fields it has no column for.
      {"no value in an Integer, a Pop-Up, a Check-Box, an Image, a Linked and a Date field",
       record({0, 0, 0, 0, 0, 17, 0, 2, 300}), nullptr},
      {"a Pop-Up key of 13 bytes", with(1, 13), "field 2 (Status) (Pop-Up) holds 13 bytes where its type keeps 14"},
      {"a Check-Box of 2 bytes", with(2, 2), "field 3 (Done) (Check-Box) holds 2 bytes where its type keeps 1"},
      {"an Image of 1,000 bytes", with(3, 1000),
       "field 4 (Photo) (Image) holds 1,000 bytes where its type keeps 1 (no picture, a 0 byte) or 2,001"},
      {"an Image of one byte that is not 0", record(good, 0, 7),
       "field 4 (Photo) (Image) holds 1 byte where its type keeps 1 (no picture, a 0 byte) or 2,001"},
      {"a Linked value shorter than its key", with(4, 10), "field 5 (Owner) (Linked) holds 10 bytes where its type keeps at least 24"},
      {"a Float of 18 bytes", with(5, 18), "field 6 (Price) (Float) holds 18 bytes where its type keeps at most 17"},
      {"a Date of 3 bytes", with(6, 3), "field 7 (Born) (Date) holds 3 bytes where its type keeps 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    const size_t end = judge.RecordEnd(c.image.data(), c.image.size(), &why);
    if (c.cause) {
      EXPECT_EQ(end, 0u);
      EXPECT_EQ(why, c.cause);
    } else {
      EXPECT_EQ(end, c.image.size() - c.slack) << why;
    }
  }
  // A record of 100 entries has no end mark: what follows them is slack.
  std::vector<uint8_t> hundred = record(good);
  hundred.resize(hundred.size() - 2);
  for (int j = 9; j < kFieldCount; ++j) hundred.insert(hundred.end(), {0, 0});
  const size_t entries = hundred.size();
  hundred.insert(hundred.end(), 5, 0xEE);
  std::string why;
  EXPECT_EQ(judge.RecordEnd(hundred.data(), hundred.size(), &why), entries) << why;
  // Cut short: the careful walk names it.
  const std::vector<uint8_t> whole = record(good);
  EXPECT_EQ(judge.RecordEnd(whole.data(), 6, &why), 0u);
  EXPECT_EQ(why, "a field longer than the record");
  EXPECT_EQ(judge.RecordEnd(whole.data(), 2, &why), 0u);
  EXPECT_EQ(why, "a field length cut short");
}

TEST_F(FileChecksTest, TheRecordListIsCheckedAgainstTheFile) {
  // Three records after a list that ends at byte 102: where each starts, and the file's size.
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;
    uint64_t size;
    std::string problem;
  };
  const Case cases[] = {
      {"sound", {102, 200, 300}, 400, ""},
      {"empty records are no fault", {102, 102, 300}, 300, ""},
      {"application block before the first record", {2000, 2100, 2200}, 2300, ""},
      {"into the header",
       {102, 40, 300},
       400,
       "is damaged: record 1 starts at byte 40, inside the header and record list (which end at byte 102)"},
      {"into the list",
       {90, 200, 300},
       400,
       "is damaged: record 0 starts at byte 90, inside the header and record list (which end at byte 102)"},
      {"backwards",
       {102, 300, 200},
       400,
       "is damaged: record 2 starts at byte 200, before record 1 (at byte 300): the record list runs backwards"},
      {"past the end",
       {102, 200, 500},
       400,
       "is damaged: record 2 starts at byte 500, past the end of the file (400 bytes)"},
      {"a record too long",
       {102, 200, 70000},
       70100,
       "is damaged: record 1 would be 69,800 bytes long (the next record starts there); a record is at most 65,535 "
       "bytes"},
      {"garbage after the records",
       {102, 200, 300},
       300 + 65536,
       "is damaged: its last record (2) would be 65,536 bytes long (the file ends there); a record is at most 65,535 "
       "bytes, so the file holds something else after its records"},
      {"a gap before the first record",
       {102 + 65538, 102 + 65600, 102 + 65700},
       102 + 65800,
       "is damaged: record 0 starts at byte 65,640, 65,538 bytes after the record list ends (at byte 102)"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> list(c.offsets.size() * 8);
    for (size_t k = 0; k < c.offsets.size(); ++k) EncodeBE32(list.data() + 8 * k, c.offsets[k]);
    EXPECT_EQ(RecordListProblem(list.data(), static_cast<uint32_t>(c.offsets.size()), c.size), c.problem) << c.name;
  }
  EXPECT_EQ(LargestDatabaseFile(65535), kLargestDatabaseFile);
  EXPECT_LT(LargestDatabaseFile(110), uint64_t{8} << 20);
}

TEST_F(FileChecksTest, ControlCharactersOfANameAreShownAsEscapes) {
  EXPECT_EQ(ShownPath("/a/line\nbreak\t\x01.pdb"), "/a/line\\nbreak\\t\\x01.pdb");
  EXPECT_EQ(ShownPath("/a/Café.pdb"), "/a/Café.pdb");
  EXPECT_EQ(GroupedCount(2147483648u), "2,147,483,648");
  EXPECT_EQ(GroupedCount(999), "999");
}

// Names the engine cannot hold or show as they are: a name that is not UTF-8 (made on another system)
// is opened and named with its odd bytes escaped; a path longer than a database's path can be is named
// by its start and end with the real cause, never as an empty name that "does not exist".
TEST_F(FileChecksTest, NamesAreShownAsTheSystemSpellsThemWithTheRealCause) {
  EXPECT_EQ(ShownPath("/a/caf\xE9.pdb"), "/a/caf\\xE9.pdb");
  EXPECT_EQ(ShownPath("/a/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.pdb"), "/a/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.pdb");
  EXPECT_EQ(ShownPath("/a/\xC0\xAF\xED\xA0\x80\xE2\x82.pdb"), "/a/\\xC0\\xAF\\xED\\xA0\\x80\\xE2\\x82.pdb");

  const std::string good = GoodDatabase();
  // A good database under a name that is not UTF-8 opens; a damaged one is refused under its own name.
  const std::string latin = Path("caf\xE9.pdb");
  hostile::WriteBytes(latin, good);
  CorvalinPDB db;
  db.SetFilePath(latin.c_str());
  const DatabaseResult opening = db.Open(1);
  EXPECT_TRUE(opening.ok) << opening.message;
  hostile::WriteBytes(latin, good.substr(0, 100));
  const DatabaseResult refused = db.Open(1);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "The database " + Path("caf\\xE9.pdb") +
                                      " is damaged: the header claims 108 records, but the file of 100 bytes holds a "
                                      "record list of only 2.");
  EXPECT_EQ(DatabaseFileRefusal(latin), refused.message);

  // 4,000 characters: longer than the engine holds, named with the cause, which is never cut off.
  const std::string longPath = folder.string() + "/" + std::string(200, 'd') + "/" + std::string(3700, 'n') + ".pdb";
  CorvalinPDB far;
  far.SetFilePath(longPath.c_str());
  const DatabaseResult tooLong = far.Open(0);
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.error, ENAMETOOLONG);
  const std::string text = tooLong.message;
  EXPECT_EQ(text.rfind("The database " + folder.string() + "/ddd", 0), 0u) << text;
  EXPECT_NE(text.find("ddd...nnn"), std::string::npos) << text;
  EXPECT_NE(text.find(".pdb has a path of " + GroupedCount(longPath.size()) +
                      " bytes, longer than the 1,023 a database's path can have here."),
            std::string::npos)
      << text;
  // The system's own limit: a name of more than 255 bytes.
  const std::string longName = Path(std::string(300, 'n') + ".pdb");
  EXPECT_EQ(DatabaseFileRefusal(longName),
            "The database " + ShownPath(longName) +
                " has a name too long for the system (a name is at most 255 bytes, a path 4,095).");
}

TEST_F(FileChecksTest, CsvDamageIsNamedByLineAndColumnBeforeAnythingIsImported) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;  // "" when the file can be imported
  };
  const Case cases[] = {
      {"plain", "Name,Price\nAda,1\nBob,2\n", ""},
      {"quoted line breaks and doubled quotes", "Name,Note\n\"Ada\",\"one\r\ntwo \"\"q\"\"\"\nBob,x\n", ""},
      {"a quote in an unquoted value closed on its line", "Name,Note\nAda,5\" wide\",x\n", ""},
      {"a quote left open on the last line only", "Name,Price\nAda,1\nBob,\"x\n", ""},
      {"an unterminated quote near the end",
       "Name,Price\n\"Ada\",12.50\nBob,\"75.00unterminated quote, and more\nCy,3\nDee,4\n",
       "has a quote left open at line 3, column 5: the value it opens would take in every line to the end of the "
       "file (line 5)"},
      {"a quote opened inside an unquoted value", "Name,Note\nAda,5\"x\nBob,y\n",
       "has a quote left open at line 2, column 6: the value it opens would take in every line to the end of the "
       "file (line 3)"},
      {"a NUL inside a value", std::string("Name,Price\nAda,1\0x\nBob,2\n", 25),
       "is not a CSV text: it holds a NUL byte at line 2, column 6"},
      {"a NUL inside quotes", std::string("Name,Note\n\"a\0b\"\n", 16),
       "is not a CSV text: it holds a NUL byte at line 2, column 3"},
      {"UTF-16 with its byte-order mark", std::string("\xFF\xFEN\0a\0m\0e\0\n\0", 12),
       "is written in UTF-16, which the import does not read: save it as UTF-8 (or Windows-1252)"},
      {"columns count characters", "Name,Note\nÉé,\"ü\nx\n",
       "has a quote left open at line 2, column 4: the value it opens would take in every line to the end of the "
       "file (line 3)"},
  };
  for (const Case& c : cases) {
    const std::string path = Path("import.csv");
    WriteFileBytes(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    const std::string expected =
        c.cause.empty() ? std::string() : "The CSV file " + path + " " + c.cause + ". Nothing was imported.";
    EXPECT_EQ(CsvFileRefusal(path.c_str(), ','), expected) << c.name;
  }

  // A file followed by 2 GB of zeros (sparse) is refused at its first zero, without reading on.
  const std::string zeros = Path("zeros.csv");
  WriteFileBytes(zeros, {'N', ',', 'P', '\n', 'A', ',', '1', '\n'});
  ASSERT_EQ(::truncate(zeros.c_str(), 2LL * 1024 * 1024 * 1024), 0);
  const long peak = hostile::PeakMemoryKb();
  EXPECT_EQ(
      CsvFileRefusal(zeros.c_str(), ','),
      "The CSV file " + zeros + " is not a CSV text: it holds a NUL byte at line 3, column 1. Nothing was imported.");
  EXPECT_LT(hostile::PeakMemoryKb() - peak, hostile::kMemoryLimitKb);

  // Files of the wrong kind, named as every program names them.
  const std::string pipe = Path("pipe.csv");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(CsvFileRefusal(pipe.c_str(), ','),
            "The CSV file " + pipe + " is not a regular file (a device or a pipe). Nothing was imported.");
  EXPECT_EQ(CsvFileRefusal(folder.c_str(), ','),
            "The CSV file " + folder.string() + " is a folder, not a file. Nothing was imported.");
  EXPECT_EQ(CsvFileRefusal(Path("none.csv").c_str(), ','),
            "The CSV file " + Path("none.csv") + " does not exist. Nothing was imported.");
}

// ---- The walks of the record judge, held to the careful one ----
//
// INVENTORY: every walk of RecordJudge that says where a record's entries end. Each must answer as the
// careful walk (CarefulRecordEnd) answers, the quick ones only faster; a walk declared in file_checks.h
// without a row here fails EveryWalkOfTheJudgeHasARow.
struct JudgeWalk {
  const char* name;
  const char* answers;  // what it gives where the careful walk gives an end or a refusal
};
const JudgeWalk kJudgeWalks[] = {
    {"CarefulRecordEnd", "the model: the end, or 0 with the cause in words"},
    {"RecordEnd", "the same end, or 0 with the same words (its quick walk hands what it finds amiss to the careful one)"},
    {"UsualRecordEnds", "the same ends for a batch of records of the layout's usual shape, else false (the caller asks RecordEnd)"},
    {"UsualRecordEndsInList", "how many listed records from the first on are usual, each ending (as the careful walk ends it) where the next starts"},
};

TEST(JudgeWalkInventory, EveryWalkOfTheJudgeHasARow) {
  // The walks RecordJudge declares: its members named for a record's end. The sources are found from
  // the test data folder that ctest names (tests/data), else from this file's compiled path.
  const char* data = std::getenv("CORVALIN_TEST_DATA");
  const std::filesystem::path header =
      data ? std::filesystem::path(data) / ".." / ".." / "engine" / "file_checks.h"
           : std::filesystem::path(__FILE__).parent_path().parent_path() / "file_checks.h";
  const std::string text = ReadFileText(header.string());
  const size_t from = text.find("class RecordJudge {"), to = text.find("\n};", from);
  ASSERT_NE(from, std::string::npos) << "no RecordJudge in " << header;
  const std::string declaration = text.substr(from, to - from);
  std::set<std::string> declared, rows;
  const std::regex walk(R"(\b(\w*RecordEnds?\w*)\()");
  for (auto it = std::sregex_iterator(declaration.begin(), declaration.end(), walk); it != std::sregex_iterator(); ++it)
    declared.insert((*it)[1]);
  for (const JudgeWalk& w : kJudgeWalks) rows.insert(w.name);
  EXPECT_EQ(declared, rows) << "a walk of RecordJudge without a row in kJudgeWalks, or a row of none";
}

// A layout of the given field types (the fields after them Not Used).
std::unique_ptr<DbInfoRecord> LayoutOfTypes(const std::vector<int>& types) {
  auto info = std::make_unique<DbInfoRecord>();
  for (size_t j = 0; j < types.size(); ++j) info->fields[j].type = types[j];
  return info;
}

// A record image: the lead byte (with a sync header of 22 bytes when `header`), an entry of each length
// (its value bytes 0x01, a one-byte Image its 0 byte), the end mark unless `endMark` is false, then
// `slack` bytes.
// Where each entry lies goes to *entries when asked.
std::vector<uint8_t> RecordOfLengths(const std::vector<int>& lengths, bool header = false, bool endMark = true,
                                     size_t slack = 0, const std::vector<int>& types = {},
                                     std::vector<size_t>* entries = nullptr) {
  std::vector<uint8_t> r{static_cast<uint8_t>(header ? kSyncHeaderSize : 0)};
  if (header) r.insert(r.end(), kSyncHeaderSize, 0x5A);
  for (size_t j = 0; j < lengths.size(); ++j) {
    if (entries) entries->push_back(r.size());
    r.push_back(static_cast<uint8_t>(lengths[j]));
    r.push_back(static_cast<uint8_t>(lengths[j] >> 8));
    const bool noPicture = j < types.size() && types[j] == kFieldImage && lengths[j] == 1;
    r.insert(r.end(), static_cast<size_t>(lengths[j]), noPicture ? 0 : 1);
  }
  if (endMark) r.insert(r.end(), {0xFF, 0xFF});
  r.insert(r.end(), slack, 0xEE);
  return r;
}

// The batch judge, case by case: records of the layout's usual shape are judged together and ended where
// RecordEnd ends them; any other record (its entries ending early, a fixed-size field empty or of
// another size, too short) is left to RecordEnd; a layout with an Image field has no usual shape.
TEST(UsualRecordEnds, UsualRecordsAreJudgedTogetherAndOthersLeftToRecordEnd) {
  const std::vector<int> types = {kFieldText,  kFieldInteger,  kFieldFloat, kFieldDate, kFieldTime,
                                  kFieldPopup, kFieldCheckBox, kFieldNote,  kFieldLinked};
  const std::vector<int> usual = {12, 4, 7, 4, 4, 14, 1, 0, 30};
  auto with = [&](size_t field, int length) {
    std::vector<int> lengths = usual;
    lengths[field] = length;
    return RecordOfLengths(lengths);
  };
  struct Case {
    const char* what;
    std::vector<int> types;
    std::vector<uint8_t> first, second;
    bool together;  // judged together (else false, and RecordEnd answers for each)
  };
  std::vector<uint8_t> cutShort = RecordOfLengths(usual);
  cutShort[1] = 0x90, cutShort[2] = 0x01;  // the text claims 400 bytes
  // A text that claims more bytes than the record holds, before a field of any length and before a Float:
  // the next length would lie past the record.
  const std::vector<int> textText = {kFieldText, kFieldText}, textFloat = {kFieldText, kFieldFloat};
  std::vector<uint8_t> pastTheEnd = RecordOfLengths({3, 5});
  pastTheEnd[1] = 0x90, pastTheEnd[2] = 0x01;
  const std::vector<int> checkBoxLast = {kFieldText, kFieldCheckBox};
  const std::vector<int> image = {kFieldText, kFieldImage};
  const Case cases[] = {
      {"two usual records", types, RecordOfLengths(usual), RecordOfLengths(usual, true), true},
      {"slack after the end mark", types, RecordOfLengths(usual, false, true, 9), RecordOfLengths(usual, true, true, 1), true},
      {"an empty Integer (no value)", types, RecordOfLengths(usual), with(1, 0), false},
      {"an empty Float and Linked", types, with(2, 0), with(8, 0), true},
      {"a Float of 18 bytes", types, with(2, 18), RecordOfLengths(usual), false},
      {"a Pop-Up key of 13 bytes", types, RecordOfLengths(usual), with(5, 13), false},
      {"a Linked value shorter than its key", types, RecordOfLengths(usual), with(8, 10), false},
      {"entries ending after field 3", types, RecordOfLengths({12, 4, 7}), RecordOfLengths(usual), false},
      {"no end mark", types, RecordOfLengths(usual, false, false), RecordOfLengths(usual), false},
      {"a record of two bytes", types, RecordOfLengths(usual), {0, 0}, false},
      {"a text longer than the record", types, RecordOfLengths(usual), cutShort, false},
      {"a text longer than the record before a text", textText, RecordOfLengths({3, 5}), pastTheEnd, false},
      {"a text longer than the record before a text, first", textText, pastTheEnd, RecordOfLengths({3, 5}), false},
      {"a text longer than the record before a Float", textFloat, RecordOfLengths({3, 5}), pastTheEnd, false},
      {"a lead byte of 7", types, {7, 0xFF, 0xFF}, RecordOfLengths(usual), false},
      {"a Check-Box last: its run ends at the end mark", checkBoxLast, RecordOfLengths({3, 1}), RecordOfLengths({0, 1}, true), true},
      {"a layout with an Image field", image, RecordOfLengths({3, 1}, false, true, 0, image), RecordOfLengths({3, 2001}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = LayoutOfTypes(c.types);
    const RecordJudge judge(*info);
    const uint8_t* images[] = {c.first.data(), c.second.data()};
    const size_t sizes[] = {c.first.size(), c.second.size()};
    size_t ends[RecordJudge::kUsualBatch] = {};
    static_assert(RecordJudge::kUsualBatch == 2);
    EXPECT_EQ(judge.UsualRecordEnds(images, sizes, ends), c.together);
    std::string why;
    if (c.together) {
      for (int k = 0; k < 2; ++k) EXPECT_EQ(ends[k], judge.CarefulRecordEnd(images[k], sizes[k], &why)) << why;
    }
  }
  // Every field in use: the 100th entry ends the record, what follows it is slack.
  const auto hundred = LayoutOfTypes(std::vector<int>(kFieldCount, kFieldInteger));
  const RecordJudge judge(*hundred);
  const std::vector<uint8_t> full = RecordOfLengths(std::vector<int>(kFieldCount, 4), false, false, 5);
  const uint8_t* images[] = {full.data(), full.data()};
  const size_t sizes[] = {full.size(), full.size() - 5};
  size_t ends[2] = {};
  ASSERT_TRUE(judge.UsualRecordEnds(images, sizes, ends));
  EXPECT_EQ(ends[0], full.size() - 5);
  EXPECT_EQ(ends[1], full.size() - 5);
}

// ---- Generated layouts and records ----

// A fixed seed keeps the generated cases the same from run to run (RC_PARAMS chooses others).
const bool kJudgeCasesFixed = [] {
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=300 seed=134", 1);
  return true;
}();

// A drawn layout: up to 14 fields of any type (now and then all 100 in use), and how many are in use
// (up to the last field of a type other than Not Used).
struct DrawnLayout {
  std::vector<int> types;
  int inUse = 0;
  bool hasImage = false;
};

DrawnLayout DrawLayout() {
  DrawnLayout layout;
  const bool all = *rc::gen::inRange(0, 12) == 0;
  const int n = all ? kFieldCount : *rc::gen::inRange(0, 15);
  for (int j = 0; j < n; ++j) {
    // Mostly the types of a fixed size and texts, where the walks differ most.
    const int type = all ? *rc::gen::element<int>(kFieldInteger, kFieldText, kFieldCheckBox)
                         : *rc::gen::weightedOneOf<int>({{2, rc::gen::inRange(0, kFieldExternal + 1)},
                                                        {4, rc::gen::element<int>(kFieldInteger, kFieldDate, kFieldTime,
                                                                             kFieldPopup, kFieldCheckBox)},
                                                        {2, rc::gen::element<int>(kFieldText, kFieldNote, kFieldFloat)}});
    layout.types.push_back(type);
    if (type != kFieldNotUsed) layout.inUse = j + 1;
    layout.hasImage |= type == kFieldImage;
  }
  return layout;
}

// A drawn record image of the layout, and whether it is of the usual shape (every field in use with an
// entry, the fixed-size ones holding their size, the end mark after them).
struct DrawnRecord {
  std::vector<uint8_t> bytes;
  bool usual = true;
};

DrawnRecord DrawRecord(const DrawnLayout& layout) {
  DrawnRecord record;
  std::vector<int> lengths;
  for (int j = 0; j < layout.inUse; ++j) {
    const int type = layout.types[static_cast<size_t>(j)];
    int length = 0;
    switch (type) {
      case kFieldInteger: case kFieldUnique: case kFieldLink: case kFieldDate: case kFieldTime: length = 4; break;
      case kFieldPopup: length = kPopupKeySlotSize; break;
      case kFieldCheckBox: length = 1; break;
      case kFieldImage: length = *rc::gen::element<int>(0, 1, kImageSlotSize); break;
      case kFieldLinked: length = *rc::gen::element<int>(0, kLinkedKeySize, kLinkedKeySize + 9); break;
      case kFieldFloat: case kFieldCalculated: length = *rc::gen::inRange(0, kFloatSlotSize + 1); break;
      default: length = *rc::gen::inRange(0, 41); break;
    }
    // Now and then a field of a fixed size without a value (valid, not usual), or a value of a length
    // its type does not keep (its bytes there: the record is whole, and damaged).
    if ((length == 4 || length == 1 || length == kPopupKeySlotSize) && *rc::gen::inRange(0, 20) == 0) {
      length = 0;
      record.usual = false;
    } else if (*rc::gen::inRange(0, 10) == 0) {
      length = *rc::gen::element<int>(2, 3, 5, 13, 15, kFloatSlotSize + 1, kLinkedKeySize - 1, 300);
      record.usual = false;
    }
    lengths.push_back(length);
  }
  const bool header = *rc::gen::arbitrary<bool>();
  const size_t slack = *rc::gen::element<size_t>(0, 0, 0, 1, 7);
  std::vector<size_t> entries;
  record.bytes = RecordOfLengths(lengths, header, layout.inUse < kFieldCount, slack, layout.types, &entries);
  // Damage, a third of the time: a byte changed, the record cut short or grown, a length entry changed.
  switch (*rc::gen::inRange(0, 12)) {
    case 0: {
      const size_t at = *rc::gen::inRange<size_t>(0, record.bytes.size());
      record.bytes[at] = *rc::gen::element<uint8_t>(0, 1, 4, 14, 22, 0xFF, *rc::gen::arbitrary<uint8_t>());
      record.usual = false;
      break;
    }
    case 1:
      record.bytes.resize(*rc::gen::inRange<size_t>(0, record.bytes.size()));
      record.usual = false;
      break;
    case 2:
      // Entries of Not Used fields after those in use.
      if (record.bytes.size() >= 2 && layout.inUse < kFieldCount - 2) {
        record.bytes.insert(record.bytes.end() - static_cast<std::ptrdiff_t>(2 + slack), {0, 0, 1, 0, 9});
        record.usual = false;
      }
      break;
    case 3:
      if (!entries.empty()) {
        // A length entry given another value.
        const size_t at = *rc::gen::elementOf(entries);
        const uint16_t length = *rc::gen::element<uint16_t>(0, 1, 3, 5, 13, 15, 17, 18, 2001, 0xFFFF);
        record.bytes[at] = static_cast<uint8_t>(length);
        record.bytes[at + 1] = static_cast<uint8_t>(length >> 8);
        record.usual = false;
      }
      break;
    default:
      break;
  }
  record.usual &= !layout.hasImage;
  return record;
}

// Every walk of the judge answers as the careful one over generated layouts and records, valid and
// damaged; and the batch judge answers for every pair of records of the usual shape.
RC_GTEST_PROP(RecordJudgeWalks, EveryWalkAnswersAsTheCarefulOne, ()) {
  const DrawnLayout layout = DrawLayout();
  const auto info = LayoutOfTypes(layout.types);
  const RecordJudge judge(*info);
  RC_ASSERT(judge.HasUsualShape() == !layout.hasImage);
  // Six records of the layout, each judged alone and each with the next in a batch.
  std::vector<DrawnRecord> records;
  std::vector<size_t> careful;
  for (int k = 0; k < 6; ++k) {
    records.push_back(DrawRecord(layout));
    const std::vector<uint8_t>& bytes = records.back().bytes;
    std::string carefulWhy, quickWhy;
    careful.push_back(judge.CarefulRecordEnd(bytes.data(), bytes.size(), &carefulWhy));
    RC_ASSERT(judge.RecordEnd(bytes.data(), bytes.size(), &quickWhy) == careful.back());
    if (careful.back() == 0) {
      RC_ASSERT(quickWhy == carefulWhy);
    }
    if (records.back().usual) {
      RC_ASSERT(careful.back() != 0);
    }
  }
  for (size_t k = 0; k + 1 < records.size(); ++k) {
    const uint8_t* images[] = {records[k].bytes.data(), records[k + 1].bytes.data()};
    const size_t sizes[] = {records[k].bytes.size(), records[k + 1].bytes.size()};
    size_t ends[2] = {};
    const bool together = judge.UsualRecordEnds(images, sizes, ends);
    if (together) {
      RC_ASSERT(ends[0] == careful[k]);
      RC_ASSERT(ends[1] == careful[k + 1]);
    }
    if (records[k].usual && records[k + 1].usual) {
      RC_ASSERT(together);
    }
  }
  // The same records as a file lists them (some marked deleted), up to a place drawn: the records taken
  // from the first on are those the careful walk ends where the next starts, two at a time, and taking
  // stops at the first pair that holds another (or ends past that place).
  std::vector<uint8_t> block(7, 0xEE), list;
  std::vector<bool> deleted;
  for (const DrawnRecord& r : records) {
    list.resize(list.size() + kRecordListEntrySize);
    EncodeBE32(&list[list.size() - kRecordListEntrySize], static_cast<uint32_t>(block.size()));
    deleted.push_back(*rc::gen::inRange(0, 12) == 0);
    list[list.size() - 4] = deleted.back() ? kRecordDeletedAttribute : 0;
    block.insert(block.end(), r.bytes.begin(), r.bytes.end());
  }
  const size_t have = *rc::gen::inRange<size_t>(0, block.size() + 1);
  const uint32_t count = static_cast<uint32_t>(records.size()) - 1;  // the last record ends at the block's end
  const size_t base = 5;  // the records lie 5 bytes below their offsets
  const uint32_t taken = judge.UsualRecordEndsInList(block.data() + base, base, list.data(), count, have);
  auto takes = [&](size_t k) {
    const size_t from = DecodeBE32(&list[k * kRecordListEntrySize]);
    const size_t to = DecodeBE32(&list[(k + 1) * kRecordListEntrySize]);
    return !deleted[k] && to <= have && careful[k] == to - from;
  };
  RC_ASSERT(taken % 2 == 0 && taken <= count);
  for (uint32_t k = 0; k < taken; ++k) RC_ASSERT(takes(k));
  if (taken + 2 <= count && records[taken].usual && records[taken + 1].usual) {
    RC_ASSERT(!(takes(taken) && takes(taken + 1)));
  }
}

// A database of the drawn layout with these data records (after its fixed ones), opened with the block
// starting at `blockStart` bytes: Open keeps each record as the careful walk ends it, with the warnings of what was left out, or
// refuses the file at the first record the careful walk refuses, with its words.
void OpensAsTheCarefulWalkKeeps(const DrawnLayout& layout, const std::vector<hostile::FileRecord>& data,
                                size_t blockStart) {
  const auto folder = NewScratchFolder("corvalin_judge_walks");
  const std::string empty = (folder / "empty.pdb").string(), path = (folder / "drawn.pdb").string();
  CorvalinPDB made;
  for (size_t j = 0; j < layout.types.size(); ++j) made.Layout().SetFieldType(static_cast<int>(j), layout.types[j]);
  made.SetFilePath(empty.c_str());
  RC_ASSERT(made.Save().ok);
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(ReadFileText(empty), &gap);
  RC_ASSERT(records.size() == hostile::kFixedRecords);
  // The model: what Open keeps of each record, and the warnings.
  const RecordJudge judge(made.GetInfo());
  std::vector<std::string> kept;
  std::string refusal;
  uint32_t slackRecords = 0, firstSlack = 0, markedDeleted = 0;
  uint64_t slackBytes = 0;
  for (size_t k = 0; k < data.size(); ++k) {
    const hostile::FileRecord& record = data[k];
    records.push_back(record);
    if (!refusal.empty()) continue;
    const uint32_t number = static_cast<uint32_t>(hostile::kFixedRecords + k);
    if (record.attributes & kRecordDeletedAttribute) {
      ++markedDeleted;
      continue;
    }
    std::string why;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.bytes.data());
    const size_t end = judge.CarefulRecordEnd(bytes, record.bytes.size(), &why);
    if (end == 0) {
      refusal = "The database " + path + " is damaged: record " + std::to_string(number) + ": " + why + ".";
      continue;
    }
    kept.push_back(record.bytes.substr(0, end));
    if (end != record.bytes.size()) {
      if (slackRecords++ == 0) firstSlack = number;
      slackBytes += record.bytes.size() - end;
    }
  }
  hostile::WriteBytes(path, hostile::FileWithRecords(ReadFileText(empty), records, gap));
  CorvalinPDB db;
  const DatabaseResult opened = OpenWithBlockStart(db, path, blockStart, 0);
  RemoveScratchFolder(folder);
  if (!refusal.empty()) {
    RC_ASSERT(!opened.ok);
    RC_ASSERT(opened.message == refusal);
    return;
  }
  RC_ASSERT(opened.ok);
  RC_ASSERT(db.GetRecordCount() == kept.size());
  for (uint32_t i = 0; i < kept.size(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    RC_ASSERT(std::string(reinterpret_cast<const char*>(image), size) == kept[i]);
  }
  std::vector<std::string> warnings;
  if (slackRecords) warnings.push_back(FileRefusalText("The database", path, SlackLeftOutCause(slackRecords, firstSlack, slackBytes)));
  if (markedDeleted) warnings.push_back(FileRefusalText("The database", path, MarkedDeletedCause(markedDeleted)));
  RC_ASSERT(opened.warnings == warnings);
}

// Open holds every record of a file to the careful judge, whichever walk judged it: a file of generated
// records (valid, damaged, with slack, marked deleted) opens with each record kept as the careful walk
// ends it and the warnings of what was left out, or is refused at the first record the careful walk
// refuses, with its words; whether the block holds the whole file or grows as records are kept.
RC_GTEST_PROP(RecordJudgeWalks, OpenKeepsWhatTheCarefulWalkKeeps, ()) {
  const DrawnLayout layout = DrawLayout();
  std::vector<hostile::FileRecord> data;
  const int count = *rc::gen::inRange(0, 40);
  for (int k = 0; k < count; ++k) {
    const DrawnRecord drawn = DrawRecord(layout);
    hostile::FileRecord record;
    record.bytes.assign(drawn.bytes.begin(), drawn.bytes.end());
    record.uniqueId = static_cast<uint32_t>(k + 1000);
    record.attributes = *rc::gen::inRange(0, 10) == 0 ? kRecordDeletedAttribute : 0;
    data.push_back(record);
  }
  OpensAsTheCarefulWalkKeeps(layout, data, *rc::gen::element(size_t{64} << 20, size_t{1}));
}

// Files of a megabyte or two and a thousand records or more, which Open reads and judges in pieces:
// records of the layout's usual shape, with a few drawn ones anywhere (most near the middle), damaged,
// with slack, marked deleted or not of the usual shape. Open keeps what the careful walk keeps, in a
// block that holds the whole file or starts smaller and grows. The usual records' lengths come from a
// drawn seed, shown with a failure.
RC_GTEST_PROP(RecordJudgeWalks, OpenInPiecesKeepsWhatTheCarefulWalkKeeps, ()) {
  DrawnLayout layout = DrawLayout();
  if (layout.inUse == 0 || layout.inUse > 14) {  // files of a few megabytes at most
    layout.types = {kFieldText, kFieldInteger, kFieldFloat, kFieldDate, kFieldNote};
    layout.inUse = 5;
    layout.hasImage = false;
  }
  const uint32_t seed = *rc::gen::arbitrary<uint32_t>();
  std::mt19937 random(seed);
  auto usual = [&] {
    std::vector<int> lengths;
    for (int j = 0; j < layout.inUse; ++j) {
      switch (layout.types[static_cast<size_t>(j)]) {
        case kFieldInteger: case kFieldUnique: case kFieldLink: case kFieldDate: case kFieldTime: lengths.push_back(4); break;
        case kFieldPopup: lengths.push_back(kPopupKeySlotSize); break;
        case kFieldCheckBox: lengths.push_back(1); break;
        case kFieldImage: lengths.push_back(1); break;
        case kFieldLinked: lengths.push_back(kLinkedKeySize); break;
        case kFieldFloat: case kFieldCalculated: lengths.push_back(static_cast<int>(random() % (kFloatSlotSize + 1))); break;
        default: lengths.push_back(static_cast<int>(random() % 800)); break;
      }
    }
    const std::vector<uint8_t> bytes = RecordOfLengths(lengths, random() % 2 == 0, layout.inUse < kFieldCount, 0, layout.types);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  const int count = *rc::gen::inRange(1200, 2400);
  std::vector<hostile::FileRecord> data(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    data[static_cast<size_t>(k)].bytes = usual();
    data[static_cast<size_t>(k)].uniqueId = static_cast<uint32_t>(k + 1000);
  }
  const int drawn = *rc::gen::inRange(0, 5);
  for (int d = 0; d < drawn; ++d) {
    const int at = *rc::gen::oneOf(rc::gen::inRange(0, count), rc::gen::inRange(count / 2 - 20, count / 2 + 20));
    hostile::FileRecord& record = data[static_cast<size_t>(at)];
    if (*rc::gen::inRange(0, 4) == 0) {
      record.attributes = kRecordDeletedAttribute;
    } else {
      const DrawnRecord odd = DrawRecord(layout);
      record.bytes.assign(odd.bytes.begin(), odd.bytes.end());
    }
  }
  OpensAsTheCarefulWalkKeeps(layout, data, *rc::gen::element(size_t{64} << 20, size_t{256} << 10));
}

}  // namespace

