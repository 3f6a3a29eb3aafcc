// CSV export: whole exports of a small database compared byte for byte with the expected files (one table
// of option sets), Python's csv module reading every export back to the database's values, the bitmap
// files of Image values, the quoting rules, the file names, and the failures (a file that cannot be
// created, a missing record).
#include "csv_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "csv_read_back.h"
#include "dates.h"
#include "display_text.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "field_test_records.h"
#include "filters.h"
#include "identity.h"
#include "image_bits.h"
#include "layout_fixtures.h"
#include "pdb_format.h"

using namespace corvalin;

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

RecordSyncHeader Header(std::initializer_list<uint8_t> id, uint32_t created, uint16_t serial, uint8_t flags = 0) {
  RecordSyncHeader h;
  int k = 0;
  for (uint8_t b : id) h.id[k++] = b;
  h.created = created;
  h.serial = serial;
  h.flags = flags;
  return h;
}

Bytes DateBytes(int month, int day, int year) { return Le32(static_cast<uint32_t>(DayNumber(month, day, year))); }

// A picture with ink: a diagonal line and a filled corner.
Bytes InkedPicture() {
  Bytes value(kImageValueSize, 0);
  for (int x = 0; x < 100; ++x) SetImagePixel(value.data(), x, x, true);
  for (int y = 0; y < 10; ++y)
    for (int x = 150; x < 160; ++x) SetImagePixel(value.data(), x, y, true);
  return value;
}

// The fixture database. Physical order: Name (Text), Qty (Integer), Price (Float), Day (Date), Done
// (Check-Box), Kind (Pop-Up), Memo (Note, marked encrypted), Pic (Image, not exported), Secret (Text, not
// exported), Parent (Linked), "Town, State" (Text). Field order puts Qty before Name. Record 2 is
// enciphered, so its Memo exports empty; record 1 has a picture.
class CsvExportTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir_ = NewScratchFolder("csv_export").string();
    db_.SetDefaultLayout();
    const struct {
      const char* name;
      int type;
    } fields[] = {{"Name", kFieldText},      {"Qty", kFieldInteger}, {"Price", kFieldFloat},
                  {"Day", kFieldDate},       {"Done", kFieldCheckBox}, {"Kind", kFieldPopup},
                  {"Memo", kFieldNote},      {"Pic", kFieldImage},   {"Secret", kFieldText},
                  {"Parent", kFieldLinked},  {"Town, State", kFieldText}};
    for (int j = 0; j < 11; ++j) {
      SetField(db_, j, fields[j].type);
      EditLayout(db_, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", fields[j].name); });
    }
    for (int j = 11; j < kFieldCount; ++j) SetField(db_, j, kFieldNotUsed);
    EditLayout(db_, [&](auto& layout) {
      layout.fields[6].encrypted = 1;
      layout.fields[7].exportFlag = 0;
      layout.fields[8].exportFlag = 0;
      layout.fieldOrder[0] = 1;
      layout.fieldOrder[1] = 0;
    });
    db_.Layout().SetRecordHeadersOn(1);
    db_.Popups().AddPopupItem("Red", 5);
    db_.Popups().AddPopupItem("Blue", 5);
    Bytes red(14), blue(14), none(14, 0);
    RecordKey key;
    db_.Popups().GetPopupItemKey(&key, 5, 0);
    EncodeRecordKey(key, red.data());
    db_.Popups().GetPopupItemKey(&key, 5, 1);
    EncodeRecordKey(key, blue.data());
    SetEmptyRecordKey(&key);
    EncodeRecordKey(key, none.data());
    const RecordSyncHeader acme = Header({0xCA, 0xFE, 0, 0, 0, 0, 0, 1}, 9, 3);
    const RecordSyncHeader solo = Header({0xBE, 0xEF, 0, 0, 0, 0, 0, 2}, 10, 4);

    ASSERT_EQ(0, AddImage(db_, ImageBuilder(true, Header({1, 2, 3, 4, 5, 6, 7, 8}, 5, 7))
                                   .Text("Plain").U32(5).Text("1.50").Bytes(DateBytes(1, 2, 2000))
                                   .Bytes({1}).Bytes(red).Text("two\nlines").Bytes({0}).Text("s0")
                                   .Bytes(LinkedValue(42, acme, "Acme, Inc.")).Text("Troms\xF8")
                                   .End()));
    ASSERT_EQ(1, AddImage(db_, ImageBuilder(true, Header({0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}, 300, 1))
                                   .Text("Say \"hi\", ok").U32(static_cast<uint32_t>(-3)).Empty().U32(0)
                                   .Bytes({0}).Bytes(none).Empty().Bytes(InkedPicture()).Text("s1")
                                   .Bytes(LinkedValue(7, solo, "Solo")).Text("Bergen")
                                   .End()));
    ASSERT_EQ(2, AddImage(db_, ImageBuilder(true, Header({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}, 70000,
                                                         65535, 0x20))
                                   .Text("semi;colon\ttab").U32(0).Text("2").Bytes(DateBytes(12, 31, 1999))
                                   .Bytes({1}).Bytes(blue).Text("ciphered").Bytes({0}).Text("s2")
                                   .Bytes(LinkedValue(42, acme, "Acme, Inc.")).Text("x|y")
                                   .End()));
    // Filter: Name contains "l" (records 0 and 2).
    FilterRow row = db_.GetInfo().filterRows[0];
    row.enabled = 1;
    row.field = 0;
    std::snprintf(row.text1, sizeof row.text1, "L");
    db_.Layout().SetFilterRow(0, row);
  }
  void TearDown() override {
    RemoveScratchFolder(dir_);
    EngineTest::TearDown();
  }

  std::string dir_;
  CorvalinPDB db_;
};

struct ExportCase {
  const char* name;
  char separator;
  int quotes, fieldNames, filteredOnly, physicalOrder, showValueFrom, recordIdColumn;
  const char* expected;  // {PIC} stands for the path of record 1's bitmap
};

class CsvExportFixtures : public CsvExportTest, public ::testing::WithParamInterface<ExportCase> {};

// The expected files; {PIC} is "<folder>/<case name>_0800002.BMP".
const ExportCase kCases[] = {
    {"Defaults", ',', 0, 0, 0, 0, 0, 0,
     "5,Plain,1.50,01/02/2000,1,Red,\"two\r\nlines\",,\"42, cafe000000000001, 9, 3\",Troms\xF8\r\n"
     "-3,\"Say \"\"hi\"\", ok\",,NO DATE,0,No Value,,{PIC},\"7, beef000000000002, 10, 4\",Bergen\r\n"
     "0,semi;colon\ttab,2,12/31/1999,1,Blue,,,\"42, cafe000000000001, 9, 3\",x|y\r\n"},
    {"QuotedNamesIdsSemicolon", ';', 1, 1, 0, 0, 0, 1,
     "Qty;Name;Price;Day;Done;Kind;Memo;Pic;Parent;Town, State;\"rhdrid_\"\r\n"
     "\"5\";\"Plain\";\"1.50\";\"01/02/2000\";\"1\";\"Red\";\"two\r\nlines\";\"\";\"42, cafe000000000001, 9, 3\";"
     "\"Troms\xF8\";\"0102030405060708, 5, 7\"\r\n"
     "\"-3\";\"Say \"\"hi\"\", ok\";\"\";\"NO DATE\";\"0\";\"No Value\";\"\";\"{PIC}\";\"7, beef000000000002, 10, 4\";"
     "\"Bergen\";\"1112131415161718, 300, 1\"\r\n"
     "\"0\";\"semi;colon\ttab\";\"2\";\"12/31/1999\";\"1\";\"Blue\";\"\";\"\";\"42, cafe000000000001, 9, 3\";"
     "\"x|y\";\"a1a2a3a4a5a6a7a8, 70000, 65535\"\r\n"},
    {"FilteredPhysicalLinkedText", ',', 0, 1, 1, 1, 1, 0,
     "Name,Qty,Price,Day,Done,Kind,Memo,Pic,Parent,\"Town, State\"\r\n"
     "Plain,5,1.50,01/02/2000,1,Red,\"two\r\nlines\",,\"Acme, Inc.\",Troms\xF8\r\n"
     "semi;colon\ttab,0,2,12/31/1999,1,Blue,,,\"Acme, Inc.\",x|y\r\n"},
    {"TabWithIds", '\t', 0, 1, 0, 0, 0, 1,
     "Qty\tName\tPrice\tDay\tDone\tKind\tMemo\tPic\tParent\tTown, State\trhdrid_\r\n"
     "5\tPlain\t1.50\t01/02/2000\t1\tRed\t\"two\r\nlines\"\t\t42, cafe000000000001, 9, 3\tTroms\xF8\t"
     "0102030405060708, 5, 7\r\n"
     "-3\t\"Say \"\"hi\"\", ok\"\t\tNO DATE\t0\tNo Value\t\t{PIC}\t7, beef000000000002, 10, 4\tBergen\t"
     "1112131415161718, 300, 1\r\n"
     "0\t\"semi;colon\ttab\"\t2\t12/31/1999\t1\tBlue\t\t\t42, cafe000000000001, 9, 3\tx|y\t"
     "a1a2a3a4a5a6a7a8, 70000, 65535\r\n"},
    {"PipePhysicalLinkedText", '|', 0, 0, 0, 1, 1, 0,
     "Plain|5|1.50|01/02/2000|1|Red|\"two\r\nlines\"||Acme, Inc.|Troms\xF8\r\n"
     "\"Say \"\"hi\"\", ok\"|-3||NO DATE|0|No Value||{PIC}|Solo|Bergen\r\n"
     "semi;colon\ttab|0|2|12/31/1999|1|Blue|||Acme, Inc.|\"x|y\"\r\n"},
};

TEST_P(CsvExportFixtures, WritesExpectedBytes) {
  const ExportCase& c = GetParam();
  const std::string out = dir_ + "/" + c.name + ".csv";
  ASSERT_EQ(1, ExportCsv(db_, out.c_str(),
                         {.separator = c.separator, .quotes = c.quotes != 0, .fieldNames = c.fieldNames != 0,
                          .filteredOnly = c.filteredOnly != 0, .physicalOrder = c.physicalOrder != 0,
                          .showValueFrom = c.showValueFrom, .recordIdColumn = c.recordIdColumn != 0, .quiet = true}));
  const std::string picture = dir_ + "/" + c.name + "_0800002.BMP";
  // The file is UTF-8 (the database's texts are Windows-1252).
  EXPECT_EQ(Cp1252ToUtf8(ReplaceAll(c.expected, "{PIC}", picture)), ReadFileText(out));
  EXPECT_TRUE(host.progress.empty()) << "a quiet export shows no progress";

  // Python's csv module reads the file back to the values of the database.
  const std::string rows = PythonCsvRows(dir_, out, c.separator, "utf-8", false);
  std::string expected;
  const std::vector<int> columns = ExportedCsvColumns(db_, c.physicalOrder);
  if (c.fieldNames) {
    std::vector<std::string> names;
    for (int j : columns) names.push_back(HexOrDash(db_.GetInfo().fields[j].name));
    if (c.recordIdColumn) names.push_back(HexOrDash("rhdrid_"));
    for (size_t n = 0; n < names.size(); ++n) expected += (n ? " " : "") + names[n];
    expected += "\n";
  }
  for (uint32_t i = 0; i < db_.GetRecordCount(); ++i) {
    if (c.filteredOnly && !IsRecordShown(db_, i)) continue;
    std::string line;
    for (size_t n = 0; n < columns.size(); ++n) {
      char text[300];
      GetFieldTextEx(db_, i, columns[n], text, sizeof text, 1, c.showValueFrom);
      std::string value = columns[n] == 7 && i == 1 ? picture : Cp1252ToUtf8(ReplaceAll(text, "\n", "\r\n"));
      line += (n ? " " : "") + HexOrDash(value);
    }
    if (c.recordIdColumn) {
      char id[64];
      RecordHeaderText(db_, i, id, sizeof id, 1);
      line += " " + HexOrDash(id);
    }
    expected += line + "\n";
  }
  EXPECT_EQ(expected, rows);
}

INSTANTIATE_TEST_SUITE_P(Options, CsvExportFixtures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// The picture of record 1 becomes a 160 x 100 24-bit bitmap beside the output, named after the output's
// name up to its first dot; its pixels are the stored ones, rows bottom-up.
TEST_F(CsvExportTest, ImageValuesBecomeBitmapFiles) {
  const std::string out = dir_ + "/list.v2.csv";
  ASSERT_EQ(1, ExportCsv(db_, out.c_str(), {.quiet = true}));
  const std::string bitmap = dir_ + "/list_0800002.BMP";
  ASSERT_TRUE(std::filesystem::exists(bitmap));
  // Only record 1 has a picture; the empty one (a single 0 byte) and a blank one give no file.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.path().extension() == ".BMP";
  EXPECT_EQ(1u, files);
  EXPECT_NE(std::string::npos, RunCommand("file -b " + bitmap).find("PC bitmap, Windows 3.x format, 160 x 100 x 24"));
  const std::string bytes = ReadFileText(bitmap);
  ASSERT_EQ(54u + 480u * 100u, bytes.size());
  auto pixel = [&](int x, int y) {  // 0 black, 1 white, 2 other
    const size_t at = 54 + static_cast<size_t>(99 - y) * 480 + 3 * static_cast<size_t>(x);
    const std::string bgr = bytes.substr(at, 3);
    return bgr == std::string(3, '\0') ? 0 : bgr == std::string(3, '\xFF') ? 1 : 2;
  };
  EXPECT_EQ(0, pixel(0, 0));
  EXPECT_EQ(0, pixel(50, 50));
  EXPECT_EQ(1, pixel(51, 50));
  EXPECT_EQ(0, pixel(159, 0));
  EXPECT_EQ(1, pixel(159, 99));
  EXPECT_EQ(1, pixel(0, 99));
}

TEST_F(CsvExportTest, ShowsProgressUnlessQuiet) {
  const std::string out = dir_ + "/p.csv";
  ASSERT_EQ(1, ExportCsv(db_, out.c_str(), {.filteredOnly = true}));
  const std::vector<std::string> expected = {
      "begin:Exporting to .CSV File...:3", "text:Reading and Writing Record 0...", "step:0",
      "text:Reading and Writing Record 1...", "step:1", "text:Reading and Writing Record 2...", "step:2", "end"};
  EXPECT_EQ(expected, host.progress);
}

// An export its caller may stop (ExportControl): the caller's steps follow the records (the host gets the
// record texts but opens no progress window of its own), and a stop at a step or at the last question
// before the file takes its name leaves no new file, the earlier file as it was, and none of the
// bitmaps this run wrote; a last question answered yes writes the file.
TEST_F(CsvExportTest, StoppedByItsCallerLeavesNoFile) {
  const std::string out = dir_ + "/list.v2.csv";
  const std::string bitmap = dir_ + "/list_0800002.BMP";
  ASSERT_EQ(1, ExportCsv(db_, out.c_str(), {.quiet = true}));
  const std::string earlier = ReadFileText(out);
  std::filesystem::remove(bitmap);
  struct Case {
    long stopAt;     // the step that answers false; -1 none
    bool lastWord;   // the answer before the file takes its name
    int result;
  };
  for (const Case& c : {Case{0, true, -1}, Case{2, true, -1}, Case{3, true, -1}, Case{-1, false, -1},
                        Case{-1, true, 1}}) {
    host.progress.clear();
    std::vector<long> steps;
    bool asked = false;
    ExportControl control;
    control.step = [&](long done) {
      steps.push_back(done);
      return done != c.stopAt;
    };
    control.beforeName = [&] {
      asked = true;
      return c.lastWord;
    };
    EXPECT_EQ(c.result, ExportCsv(db_, out.c_str(), {.control = &control})) << c.stopAt;
    EXPECT_EQ(steps.back(), c.stopAt >= 0 ? c.stopAt : 3);
    EXPECT_EQ(asked, c.stopAt < 0);
    for (const std::string& line : host.progress) EXPECT_EQ(0u, line.rfind("text:", 0)) << line;
    if (c.result == 1) {
      EXPECT_TRUE(std::filesystem::exists(bitmap));
    } else {
      EXPECT_EQ(earlier, ReadFileText(out));
      EXPECT_FALSE(std::filesystem::exists(bitmap)) << c.stopAt;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_NE(".tmp", entry.path().extension().string()) << entry.path();
  }
}

// A file that cannot be created: result 0 at once, nothing written, the progress window hidden again.
TEST_F(CsvExportTest, FileThatCannotBeCreated) {
  const std::string out = dir_ + "/no/such/folder/x.csv";
  EXPECT_EQ(0, ExportCsv(db_, out.c_str(), {.fieldNames = true}));
  EXPECT_FALSE(std::filesystem::exists(out));
  ASSERT_FALSE(host.progress.empty());
  EXPECT_EQ("end", host.progress.back());
  EXPECT_EQ(0, ExportCsv(db_, "", {.fieldNames = true, .quiet = true}));
}

// An export replaces the earlier file whole or not at all: a failing disk leaves it (and an earlier bitmap)
// as it was and no temporary file behind; what a killed export left is cleared by the next one.
TEST_F(CsvExportTest, FailedExportLeavesTheEarlierFiles) {
  const std::string out = dir_ + "/keep.csv";
  const std::string bitmap = dir_ + "/keep_0800002.BMP";
  ASSERT_EQ(1, ExportCsv(db_, out.c_str(), {.fieldNames = true, .quiet = true}));
  const std::string before = ReadFileText(out);
  const std::string picture = ReadFileText(bitmap);
  ASSERT_FALSE(before.empty());
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) found.insert(e.path().filename().string());
    return found;
  };
  const std::set<std::string> files = names();
  const struct {
    const char* name;
    FileFaultPlan plan;
  } cases[] = {
      {"write fails in the middle", {FileFault::WriteAtByte, 40, 0, "keep.csv."}},
      {"disk full", {FileFault::NoSpace, 10, 0, "keep.csv."}},
      {"sync fails", {FileFault::SyncFile, 0, 0, "keep.csv."}},
      {"rename fails", {FileFault::Rename, 0, 0, "keep.csv"}},
      {"bitmap cut short", {FileFault::WriteAtByte, 100, 0, ".BMP."}},
  };
  for (const auto& c : cases) {
    FaultyFileSystem faulty;
    faulty.Plan(c.plan);
    ScopedFileSystem scoped(&faulty);
    EXPECT_EQ(0, ExportCsv(db_, out.c_str(), {.quotes = true, .quiet = true})) << c.name;
    EXPECT_GE(faulty.FaultsInjected(), 1) << c.name;
    EXPECT_EQ(picture, ReadFileText(bitmap)) << c.name;
    if (std::string(c.name) != "bitmap cut short") {
      EXPECT_EQ(before, ReadFileText(out)) << c.name;
    }
    EXPECT_EQ(files, names()) << c.name;
  }
  // Temporaries of a writer that is gone are removed by the next export of the same names.
  const long gone = 99999999;
  for (const std::string& stale : {out + "." + std::to_string(gone) + "-0.tmp", bitmap + "." + std::to_string(gone) + "-3.tmp"}) {
    std::ofstream(stale) << "partial";
  }
  ASSERT_EQ(1, ExportCsv(db_, out.c_str(), {.fieldNames = true, .quiet = true}));
  EXPECT_EQ(files, names());
}

// A record whose entry is gone is reported and makes the result 0; the other records are written.
TEST_F(CsvExportTest, MissingRecordIsReportedAndTheRestWritten) {
  db_.DeleteRecord(1, 1);  // the slot stays, empty
  const std::string out = dir_ + "/m.csv";
  EXPECT_EQ(0, ExportCsv(db_, out.c_str(), {.physicalOrder = true, .showValueFrom = 1}));
  EXPECT_EQ(
      "Plain,5,1.50,01/02/2000,1,Red,\"two\r\nlines\",,\"Acme, Inc.\",Troms\xC3\xB8\r\n"
      "semi;colon\ttab,0,2,12/31/1999,1,Blue,,,\"Acme, Inc.\",x|y\r\n",
      ReadFileText(out));
  EXPECT_NE(std::find(host.progress.begin(), host.progress.end(), "text:ERROR:Reading Record: 1"),
            host.progress.end());
}

// A bitmap that cannot be written leaves its cell empty, reports the record and makes the result 0.
TEST_F(CsvExportTest, BitmapThatCannotBeWritten) {
  const std::string out = dir_ + "/b.csv";
  std::filesystem::create_directory(dir_ + "/b_0800002.BMP");  // a folder where the file should go
  EXPECT_EQ(0, ExportCsv(db_, out.c_str(), {.physicalOrder = true, .showValueFrom = 1}));
  EXPECT_NE(std::string::npos, ReadFileText(out).find("\"Say \"\"hi\"\", ok\",-3,,NO DATE,0,No Value,,,Solo,Bergen\r\n"));
  EXPECT_NE(std::find(host.progress.begin(), host.progress.end(), "text:ERROR:1!\n"), host.progress.end());
}

TEST(CsvQuoting, Cases) {
  const struct {
    const char* text;
    int force;
    const char* expected;
  } cases[] = {
      {"plain", 0, "plain"},
      {"plain", 1, "\"plain\""},
      {"", 0, ""},
      {"", 1, "\"\""},
      {"a,b", 0, "\"a,b\""},
      {"say \"x\"", 0, "\"say \"\"x\"\"\""},
      {"\"", 0, "\"\"\"\""},
      {"a;b\tc", 0, "a;b\tc"},
      {"one\ntwo", 0, "\"one\r\ntwo\""},
      {"one\r\ntwo", 0, "\"one\r\ntwo\""},
      {"one\rtwo\n\n", 0, "\"one\r\ntwo\r\n\r\n\""},
      {"caf\xE9", 0, "caf\xE9"},
  };
  for (const auto& c : cases) {
    std::string out;
    QuoteCsvValue(c.text, ',', &out, c.force);
    EXPECT_EQ(c.expected, out) << c.text;
  }
  std::string out;
  QuoteCsvField("a,b", ',', &out);
  EXPECT_EQ("\"a,b\"", out);
  QuoteCsvField("a,b", ';', &out);
  EXPECT_EQ("a,b", out);
  QuoteCsvField("a;b", ';', &out);
  EXPECT_EQ("\"a;b\"", out);
  Engine().settings = EngineSettings{};
}

TEST(CsvFileNames, OutputAndBitmapNames) {
  EXPECT_EQ("/data/Sales.CSV", MakeOutputFileName("/data/Sales.PDB", "CSV"));
  EXPECT_EQ("/data/Sales.CSV", MakeOutputFileName("/data/Sales", "CSV"));
  EXPECT_EQ("/da.ta/Sales.CSV", MakeOutputFileName("/da.ta/Sales", "CSV"));
  EXPECT_EQ("list.v2.CSV", MakeOutputFileName("list.v2.pdb", "CSV"));
  EXPECT_EQ("C:\\out\\list.CSV", MakeOutputFileName("C:\\out\\list.pdb", "CSV"));
  char buffer[16] = "/a/b.pdb";
  EXPECT_EQ(1, MakeOutputFileName(buffer, sizeof buffer, "CSV"));
  EXPECT_STREQ("/a/b.CSV", buffer);
  char small[9] = "/a/b.pd";
  EXPECT_EQ(0, MakeOutputFileName(small, sizeof small, "HTML"));
  EXPECT_STREQ("/a/b.pd", small);

  EXPECT_EQ("C:\\out\\list_0300012.BMP", CsvImageFileName("C:\\out\\list.v2.csv", 2, 11));
  EXPECT_EQ("/out/list_0100001.BMP", CsvImageFileName("/out/list.csv", 0, 0));
  EXPECT_EQ("/o.d/x_10064999.BMP", CsvImageFileName("/o.d/x", 99, 64998));
}

}  // namespace
