// CSV reading and import: the reader's state table cell by cell, the record scan shared with
// GetNumberOfRecords, the stored value of each field type, the unique-value counter, the layout made from
// a file, and the round trip export -> replace import -> export byte for byte.
#include "csv_import.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "csv_export.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "file_utils.h"
#include "identity.h"
#include "internal/field_bytes.h"
#include "pdb_format.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

// A stream over the bytes (a temporary file).
struct Stream {
  explicit Stream(const std::string& bytes) {
    file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~Stream() { std::fclose(file); }
  std::FILE* file;
};

// A cell's text with its quotes doubled, for writing it inside quotes.
std::string ReplaceQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> Values(const CsvItemList& items) {
  std::vector<std::string> v;
  for (int k = 0; k < items.Count(); ++k) v.emplace_back(items.At(k), items.Length(k));
  return v;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> values;  // of the first record
  char separator = ',';
};

class CsvReadTable : public EngineTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CsvReadTable, SplitsTheFirstRecord) {
  const ReadCase& c = GetParam();
  Stream s(c.bytes);
  CsvItemList items;
  ASSERT_TRUE(ReadCsvLine(s.file, c.separator, &items));
  EXPECT_EQ(c.values, Values(items));
  EXPECT_STREQ("", items.At(99));
  EXPECT_EQ(nullptr, items.At(kCsvMaxValues));
}

INSTANTIATE_TEST_SUITE_P(
    States, CsvReadTable,
    ::testing::Values(
        ReadCase{"QuotedSeparatorKept", "a,\"b,c\",d\r\n", {"a", "b,c", "d"}},
        ReadCase{"DoubledQuote", "\"say \"\"hi\"\"\"\r\n", {"say \"hi\""}},
        ReadCase{"CrLfInQuotesIsOneBreak", "\"two\r\nlines\",x\r\n", {"two\rlines", "x"}},
        ReadCase{"LfInQuotes", "\"lf\nonly\"\n", {"lf\ronly"}},
        ReadCase{"TrailingSeparatorGivesEmptyValue", "a,b,\r\n", {"a", "b", ""}},
        ReadCase{"QuotedThenSeparatorAtEnd", "\"x\",\r\n", {"x"}},
        ReadCase{"EmptyLine", "\r\nnext\r\n", {}},
        ReadCase{"LeadingSeparator", ",a\r\n", {"", "a"}},
        ReadCase{"EmptyMiddle", "a,,b\n", {"a", "", "b"}},
        ReadCase{"QuoteInsideUnquoted", "ab\"cd,e\"f,g\r\n", {"abcd,e", "f", "g"}},
        ReadCase{"TextAfterClosingQuote", "\"ab\"cd,e\r\n", {"ab", "cd", "e"}},
        ReadCase{"DoubledQuoteUnquoted", "a\"\"b,c\r\n", {"a\"b", "c"}},
        ReadCase{"NulEndsRecord", std::string("a,b\0c\r\n", 7), {"a", "b"}},
        ReadCase{"NoLineEndAtEnd", "a,b", {"a", "b"}},
        ReadCase{"Unterminated", "\"open,end", {"open,end"}},
        ReadCase{"OtherSeparator", "a;\"b;c\";d,e\r\n", {"a", "b;c", "d,e"}, ';'},
        ReadCase{"TabSeparator", "a\tb c\t\r\n", {"a", "b c", ""}, '\t'},
        ReadCase{"Windows1252Bytes", "caf\xE9,\x80\r\n", {"caf\xE9", "\x80"}},
        ReadCase{"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBFName,Age\r\n", {"Name", "Age"}},
        ReadCase{"ByteOrderMarkBeforeQuotes", "\xEF\xBB\xBF\"Name\",Age\r\n", {"Name", "Age"}},
        ReadCase{"PartOfAMarkIsData", "\xEF\xBBx,y\r\n", {"\xEF\xBBx", "y"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(CsvRead, ValuesPastTheHundredAndFirstAreIgnored) {
  std::string line;
  for (int k = 0; k < 105; ++k) line += (k ? "," : "") + std::to_string(k);
  Stream s(line + "\r\nlast\r\n");
  CsvItemList items;
  ASSERT_TRUE(ReadCsvLine(s.file, ',', &items));
  EXPECT_EQ(kCsvMaxValues, items.Count());  // 100 values and room for a record id column
  EXPECT_STREQ("100", items.At(100));
  EXPECT_EQ(nullptr, items.At(101));
  ASSERT_TRUE(ReadCsvLine(s.file, ',', &items));
  EXPECT_EQ(std::vector<std::string>{"last"}, Values(items));
  EXPECT_FALSE(ReadCsvLine(s.file, ',', &items));
  EXPECT_EQ(0, items.Count());
}

// The reader sees as many records as GetNumberOfRecords counts, over files of awkward lines.
TEST(CsvRead, RecordsAgreeWithTheCount) {
  const std::string files[] = {
      "a,b\r\nc,d\r\n", "a\n\nb\r\r\nc", "\"x\r\ny\",z\r\n\"q\"\"\",\r\n", std::string("a\0b\0\0c", 7),
      "\"never closed\r\nstill\r\n", "x\"y\r\nz\r\n", "\xEF\xBB\xBF", "\xEF\xBB\xBF\r\na\r\n"};
  for (const std::string& bytes : files) {
    Stream s(bytes);
    const int counted = GetNumberOfRecords(s.file, 0);
    std::rewind(s.file);
    CsvItemList items;
    int read = 0;
    while (ReadCsvLine(s.file, ',', &items)) ++read;
    EXPECT_EQ(counted, read) << bytes;
  }
}

TEST(CsvRead, ColumnWidthsAndIdColumn) {
  Stream s("name,rhdrid_\r\nabcdef,1\r\nab,12345\r\n");
  int widths[kCsvMaxValues];
  ASSERT_TRUE(CsvColumnWidths(s.file, ',', true, widths));
  EXPECT_EQ(6, widths[0]);
  EXPECT_EQ(5, widths[1]);
  ASSERT_TRUE(CsvColumnWidths(s.file, ',', false, widths));
  EXPECT_EQ(7, widths[1]);  // a first line of data counts
  EXPECT_EQ(6, WidestCsvColumn(s.file, ',', 0));
  std::rewind(s.file);
  CsvItemList items;
  ReadCsvLine(s.file, ',', &items);
  EXPECT_EQ(1, FindRecordIdColumn(items));
  ReadCsvLine(s.file, ',', &items);
  EXPECT_EQ(-1, FindRecordIdColumn(items));
}

// ---- Storing values ----

struct StoreCase {
  const char* name;
  int type;
  std::string cell;
  Bytes stored;     // empty with `refused`
  int length = 40;  // the field's length
  bool refused = false;  // a value the field cannot hold: the record is refused, named by record and column
};

class CsvStoreTable : public EngineTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(CsvStoreTable, StoresByType) {
  const StoreCase& c = GetParam();
  CorvalinPDB db;
  db.SetDefaultLayout();
  SetField(db, 0, c.type).length = c.length;
  SetField(db, 1, kFieldText);
  Stream s("\"" + ReplaceQuotes(c.cell) + "\",after\r\n");
  CsvItemList items;
  ASSERT_TRUE(ReadCsvLine(s.file, ',', &items));
  std::string refusal;
  const int stored = ImportCsvLine(db, items, {.order = kCsvPhysicalOrder, .refused = &refusal}, 7);
  if (c.refused) {
    EXPECT_EQ(kCsvValueRefused, stored);
    EXPECT_EQ(0u, db.GetRecordCount());
    EXPECT_NE(std::string::npos, refusal.find("Record 7, column 1: ")) << refusal;
    EXPECT_NE(std::string::npos, refusal.find(c.cell.substr(0, 20))) << refusal;
    EXPECT_NE(std::string::npos, refusal.find("\"Field 1\"")) << refusal;
    return;
  }
  ASSERT_GT(stored, 0);
  bool found = false;
  EXPECT_EQ(c.stored, StoredValue(db, 0, 0, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(TextValue("after"), StoredValue(db, 0, 1));
}

const uint32_t kDay = static_cast<uint32_t>(DayNumber(1, 2, 2000));

Bytes PackedTime(int h, int m, int s) {
  Bytes b(4);
  PackTime(h, m, s, b.data());
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    ByType, CsvStoreTable,
    ::testing::Values(
        StoreCase{"Integer", kFieldInteger, "42", Le32(42)},
        StoreCase{"IntegerNegative", kFieldInteger, "-7", Le32(static_cast<uint32_t>(-7))},
        StoreCase{"IntegerEmpty", kFieldInteger, "", Le32(0)},
        StoreCase{"IntegerWithFractionRefused", kFieldInteger, "1.5", {}, 40, true},
        StoreCase{"IntegerWordRefused", kFieldInteger, "12 apples", {}, 40, true},
        StoreCase{"IntegerBeyond32BitsRefused", kFieldInteger, "2147483648", {}, 40, true},
        // A Float keeps its field's decimals (a length of 0-3, else 4), rounded; zero has no sign.
        StoreCase{"FloatRoundedToItsDecimals", kFieldFloat, "3.14159265358", TextValue("3.1416")},
        StoreCase{"FloatOfTwoDecimals", kFieldFloat, "1.005", TextValue("1.00"), 2},
        StoreCase{"FloatMinusZero", kFieldFloat, "-0", TextValue("0.00"), 2},
        StoreCase{"FloatExponent", kFieldFloat, "15e-1", TextValue("1.50"), 2},
        StoreCase{"FloatManyWholeDigits", kFieldFloat, "123456789012.345", TextValue("123456789012.3"), 1},
        StoreCase{"FloatTooLongRefused", kFieldFloat, "123456789012.345", {}, 2, true},
        StoreCase{"FloatWholeTooLongForFourDecimalsRefused", kFieldFloat, "1234567890", {}, 40, true},
        StoreCase{"Float1e20Refused", kFieldFloat, "1e20", {}, 2, true},
        StoreCase{"FloatInfiniteRefused", kFieldFloat, "1e400", {}, 2, true},
        StoreCase{"FloatWordRefused", kFieldFloat, "abc", {}, 2, true},
        StoreCase{"FloatEmptyIsAnEmptyText", kFieldFloat, "", TextValue("")},  // length 1: the NUL alone
        StoreCase{"CheckBoxZero", kFieldCheckBox, "0", Bytes{0}},
        StoreCase{"CheckBoxOne", kFieldCheckBox, "1", Bytes{1}},
        StoreCase{"CheckBoxTrue", kFieldCheckBox, "TRUE", Bytes{1}},
        StoreCase{"CheckBoxEmptyIsUnchecked", kFieldCheckBox, "", Bytes{0}},
        StoreCase{"CheckBoxYesRefused", kFieldCheckBox, "yes", {}, 40, true},
        StoreCase{"CheckBoxTwoRefused", kFieldCheckBox, "2", {}, 40, true},
        StoreCase{"Date", kFieldDate, "01/02/2000", Le32(kDay)},
        StoreCase{"DateNone", kFieldDate, "NO DATE", Le32(0)},
        StoreCase{"DateEmpty", kFieldDate, "", Le32(0)},
        // By the rule of a date: the dates before 1904 are kept; a day the calendar has not, the day that
        // means no date and a 31 December whose day number is the next 1 January's are refused.
        StoreCase{"DateBefore1904", kFieldDate, "06/15/1850", Le32(static_cast<uint32_t>(DayNumber(6, 15, 1850)))},
        StoreCase{"DateLeapDayBefore1904", kFieldDate, "02/29/1896", Le32(static_cast<uint32_t>(DayNumber(2, 29, 1896)))},
        StoreCase{"DateNoSuchDay", kFieldDate, "02/30/2023", {}, 40, true},
        StoreCase{"DateCenturyLeapDay", kFieldDate, "02/29/1900", {}, 40, true},
        StoreCase{"DateOfNoDate", kFieldDate, "01/01/1904", {}, 40, true},
        StoreCase{"DateReadAsNewYear", kFieldDate, "12/31/1896", {}, 40, true},
        StoreCase{"TimeNoTimeOfDay", kFieldTime, "9:75 pm", {}, 40, true},
        // A text that is no date or time in the user's format is refused as written, never repaired.
        StoreCase{"DateMonth13Refused", kFieldDate, "13/02/2003", {}, 40, true},
        StoreCase{"DateDay32Refused", kFieldDate, "01/32/2003", {}, 40, true},
        StoreCase{"DateWordRefused", kFieldDate, "abc", {}, 40, true},
        StoreCase{"DateMissingPartRefused", kFieldDate, "01/02", {}, 40, true},
        StoreCase{"DateOtherSeparatorRefused", kFieldDate, "2000-01-02", {}, 40, true},
        StoreCase{"DateTwoDigitYear", kFieldDate, "1/2/00", Le32(kDay)},
        StoreCase{"TimeHourPastTwelveRefused", kFieldTime, "25:10", {}, 40, true},
        // With the default (12-hour) time setting a time without am or pm is the hour it says.
        StoreCase{"TimeThirteenOnTheTwelveHourClock", kFieldTime, "13:10", PackedTime(13, 10, 0)},
        StoreCase{"TimeNoonWithoutDesignator", kFieldTime, "12:30", PackedTime(12, 30, 0)},
        StoreCase{"TimeNoonWithSecondsWithoutDesignator", kFieldTime, "12:45:10", PackedTime(12, 45, 10)},
        StoreCase{"TimeMidnightWithoutDesignator", kFieldTime, "00:30", PackedTime(0, 30, 0)},
        StoreCase{"TimeTwelveAmIsMidnight", kFieldTime, "12:30 am", PackedTime(0, 30, 0)},
        StoreCase{"TimeThirteenPmRefused", kFieldTime, "13:45 pm", {}, 40, true},
        StoreCase{"TimeMinuteSixtyRefused", kFieldTime, "12:60", {}, 40, true},
        StoreCase{"TimeTwentyFourRefused", kFieldTime, "24:00", {}, 40, true},
        StoreCase{"TimeWordRefused", kFieldTime, "abc", {}, 40, true},
        StoreCase{"TimeWithSeconds", kFieldTime, "9:30:15 pm", PackedTime(21, 30, 15)},
        StoreCase{"TimeEmptyIsNoTime", kFieldTime, "", PackedTime(255, 0, 0)},
        StoreCase{"Time", kFieldTime, "9:30 pm", PackedTime(21, 30, 0)},
        StoreCase{"NoteBreaks", kFieldNote, "a\r\nb\nc", TextValue("a\nb\nc")},
        StoreCase{"NoteAtMost2000", kFieldNote, std::string(2100, 'n'), TextValue(std::string(2000, 'n'))},
        StoreCase{"TextCutToItsLength", kFieldText, std::string(300, 't'), TextValue(std::string(40, 't'))},
        StoreCase{"TextAtMost255", kFieldText, std::string(300, 't'), TextValue(std::string(255, 't')), 300},
        StoreCase{"TextBreaks", kFieldText, "x\r\ny", TextValue("x\ny")},
        StoreCase{"Heading", kFieldHeading, "ignored", Bytes{}},
        StoreCase{"ImageEmpty", kFieldImage, "", Bytes{0}},
        StoreCase{"ImageMissingFile", kFieldImage, "/no/such/picture.bmp", Bytes{0}},
        StoreCase{"LinkedWithoutLookup", kFieldLinked, "42, cafe000000000001, 9, 3",
                  LinkedValue(42, [] {
                    RecordSyncHeader h;
                    h.id[0] = 0xCA;
                    h.id[1] = 0xFE;
                    h.id[7] = 1;
                    h.created = 9;
                    h.serial = 3;
                    return h;
                  }(), "")}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

class CsvImportTest : public EngineTest {};

TEST_F(CsvImportTest, PopupItemsByText) {
  CorvalinPDB db;
  db.SetDefaultLayout();
  SetField(db, 0, kFieldPopup);
  db.Popups().AddPopupItem("Red", 0);
  CsvItemList items;
  for (const char* line : {"Red\r\n", "Blue\r\n", "\r\n", "No Value\r\n"}) {
    Stream s(line);
    ReadCsvLine(s.file, ',', &items);
    ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvPhysicalOrder}), 0);
  }
  EXPECT_EQ("Red", FieldText(db, 0, 0));
  EXPECT_EQ("Blue", FieldText(db, 1, 0));  // a new item
  EXPECT_EQ(2, db.Popups().PopupItemCount(0));
  EXPECT_EQ("No Value", FieldText(db, 2, 0));
  EXPECT_EQ("No Value", FieldText(db, 3, 0));
}

TEST_F(CsvImportTest, UniqueValueCounter) {
  const struct {
    uint32_t next, number, after;
  } cases[] = {{1, 5, 6},           {10, 10, 11},         {10, 3, 10},
               {10, 150000000, 50000001}, {200000000, 250000000, 200000000}, {5, 100000000, 100000001}};
  for (const auto& c : cases) {
    CorvalinPDB db;
    db.SetDefaultLayout();
    SetField(db, 0, kFieldUnique);
    db.Layout().SetNextUniqueValue(c.next);
    Stream s(std::to_string(c.number) + "\r\n");
    CsvItemList items;
    ReadCsvLine(s.file, ',', &items);
    ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvPhysicalOrder}), 0);
    EXPECT_EQ(c.after, db.GetInfo().nextUniqueValue) << c.next << " " << c.number;
    EXPECT_EQ(Le32(c.number), StoredValue(db, 0, 0));
  }
}

// Columns by field order, physical order and a mapping; fields without a column stay empty.
TEST_F(CsvImportTest, ColumnOrders) {
  CorvalinPDB db;
  db.SetDefaultLayout();
  for (int j = 0; j < 3; ++j) SetField(db, j, kFieldText);
  EditLayout(db, [&](auto& layout) {
    layout.fieldOrder[0] = 2;
    layout.fieldOrder[2] = 0;
  });
  Stream s("a,b,c\r\n");
  CsvItemList items;
  ReadCsvLine(s.file, ',', &items);
  int mapping[kFieldCount];
  std::fill(mapping, mapping + kFieldCount, -1);
  mapping[0] = 1;
  mapping[2] = 0;
  ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvFieldOrder}), 0);
  ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvPhysicalOrder}), 0);
  ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvCustomOrder, .mapping = mapping}), 0);
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}),
            (std::vector<std::string>{FieldText(db, 0, 0), FieldText(db, 0, 1), FieldText(db, 0, 2)}));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}),
            (std::vector<std::string>{FieldText(db, 1, 0), FieldText(db, 1, 1), FieldText(db, 1, 2)}));
  EXPECT_EQ((std::vector<std::string>{"b", "", "a"}),
            (std::vector<std::string>{FieldText(db, 2, 0), FieldText(db, 2, 1), FieldText(db, 2, 2)}));
}

TEST_F(CsvImportTest, LayoutFromFile) {
  const std::string wide(300, 'w');
  Stream named("First Name,A very long field name here,Memo\r\nAnn,x,short\r\nBob,xyz," + wide + "\r\n");
  CorvalinPDB db;
  ASSERT_EQ(1, CreateLayoutFromCsv(db, named.file, ',', 1));
  EXPECT_TRUE(db.IsLoaded());
  EXPECT_STREQ("First Name", db.GetInfo().fields[0].name);
  EXPECT_STREQ("A very long field ", std::string(db.GetInfo().fields[1].name).substr(0, 18).c_str());
  EXPECT_EQ(19u, std::strlen(db.GetInfo().fields[1].name));
  EXPECT_EQ(kFieldText, db.GetInfo().fields[0].type);
  EXPECT_EQ(13, db.GetInfo().fields[0].length);
  EXPECT_EQ(13, db.GetInfo().fields[1].length);
  EXPECT_EQ(kFieldNote, db.GetInfo().fields[2].type);
  EXPECT_EQ(310, db.GetInfo().fields[2].length);
  EXPECT_EQ(kFieldNotUsed, db.GetInfo().fields[3].type);
  // Without names the first line is data and counts for the widths.
  Stream data("a long first value,b\r\nc,d\r\n");
  CorvalinPDB plain;
  ASSERT_EQ(1, CreateLayoutFromCsv(plain, data.file, ',', 0));
  EXPECT_EQ(28, plain.GetInfo().fields[0].length);
  EXPECT_STREQ("Field 1", plain.GetInfo().fields[0].name);
}

// The first bounded pass refuses a file with nothing to import and a record longer than any database
// record can hold, naming the line it starts on, as soon as it reaches that length; a record just within
// the bound, and one spread over lines by quotes, pass.
TEST(CsvFileJudge, NoTextAndOverlongRecordsAreRefusedInTheFirstPass) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;  // "" when the file can be imported
  };
  const std::string longest(kLongestCsvRecord, 'x');
  const std::string bound = "it passes " + std::string("393,513") + " bytes";
  const Case cases[] = {
      {"empty", "", "holds no text: there is nothing to import"},
      {"line ends and blanks only", "\r\n \n\t\n", "holds no text: there is nothing to import"},
      {"a byte-order mark only", "\xEF\xBB\xBF\n", "holds no text: there is nothing to import"},
      {"one value", "a", ""},
      {"the longest record", "Name\n" + longest + "\nlast\n", ""},
      {"one byte longer", "Name\n" + longest + "x\nlast\n",
       "has a record at line 2 longer than any database record can hold: " + bound},
      {"a huge line without its end", "Name,Note\n" + std::string(kLongestCsvRecord * 3, 'y'),
       "has a record at line 2 longer than any database record can hold: " + bound},
      {"quoted lines counted as one record", "Name\n\"" + std::string(kLongestCsvRecord / 2, 'q') + "\n" +
                                                 std::string(kLongestCsvRecord / 2, 'q') + "\"\n",
       "has a record at line 2 longer than any database record can hold: " + bound},
  };
  const auto folder = std::filesystem::temp_directory_path() / ("csv_judge_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "import.csv").string();
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const std::string expected =
        c.cause.empty() ? std::string() : "The CSV file " + path + " " + c.cause + ". Nothing was imported.";
    EXPECT_EQ(CsvFileRefusal(path.c_str(), ','), expected) << c.name;
  }
  std::filesystem::remove_all(folder);
}

// What an import cuts or leaves out is counted and named by record and column: values cut to their
// field's room, columns past the fields a database has (and past the values a record keeps), in field
// order; with a mapping only the columns past what a record keeps. Empty values lose nothing.
TEST_F(CsvImportTest, CutAndLeftOutValuesAreNamed) {
  std::string names, first, second;
  for (int k = 0; k < 2000; ++k) {
    names += (k ? "," : "") + std::string("C") + std::to_string(k + 1);
    first += (k ? "," : "") + std::to_string(k);
    second += (k < 3 ? (k ? "," : "") + std::string("v") : std::string(","));  // three values, then empties
  }
  Stream file(names + "\r\n" + first + "\r\n" + second + "\r\n");
  CorvalinPDB db;
  ASSERT_EQ(1, CreateLayoutFromCsv(db, file.file, ',', 1));
  SetField(db, 1, kFieldText).length = 4;  // "1" fits; a value of more than 4 characters is cut
  SetField(db, 2, kFieldNote);
  std::rewind(file.file);
  CsvItemList items;
  ASSERT_TRUE(ReadCsvLine(file.file, ',', &items));
  CsvImportCuts cuts;
  ASSERT_TRUE(ReadCsvLine(file.file, ',', &items));
  ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvFieldOrder, .cuts = &cuts}, 2), 0);
  ASSERT_TRUE(ReadCsvLine(file.file, ',', &items));
  ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvFieldOrder, .cuts = &cuts}, 3), 0);
  EXPECT_EQ(cuts.cut, 0u);
  EXPECT_EQ(CsvCutsMessage(cuts),
            "1,900 values were left out, as no field takes their columns: record 2, columns 101 to 2,000.");

  Stream longer("abcdefgh,x," + std::string(3000, 'n') + "," + std::string(10, 'm') + "\r\n");
  ASSERT_TRUE(ReadCsvLine(longer.file, ',', &items));
  CsvImportCuts mapped;
  int mapping[kFieldCount];
  std::fill(mapping, mapping + kFieldCount, -1);
  mapping[1] = 0;  // 8 characters into a field of 4
  mapping[2] = 2;  // 3,000 into a Note
  ASSERT_GT(ImportCsvLine(db, items, {.order = kCsvCustomOrder, .mapping = mapping, .cuts = &mapped}, 7), 0);
  EXPECT_EQ(CsvCutsMessage(mapped),
            "2 values were cut to the room of their fields: record 7, column 1 (8 characters); record 7, column 3 "
            "(3,000 characters).");
  EXPECT_EQ(FieldText(db, 2, 1), "abcd");
}

// An export with the record id column read back in replace mode (every record deleted first) gives the
// records back with their ids: exporting again gives the same bytes. In append mode the records with a
// known id are replaced and the others added.
TEST_F(CsvImportTest, RoundTripWithRecordIds) {
  std::string folder = (std::filesystem::temp_directory_path() / "csv_import_XXXXXX").string();
  ASSERT_NE(nullptr, ::mkdtemp(folder.data()));
  const std::string dir = folder;
  CorvalinPDB db;
  db.SetDefaultLayout();
  db.Layout().SetRecordHeadersOn(1);
  const int types[] = {kFieldText, kFieldInteger, kFieldFloat, kFieldDate, kFieldTime, kFieldCheckBox,
                       kFieldPopup, kFieldNote, kFieldLinked};
  for (int j = 0; j < 9; ++j) SetField(db, j, types[j]);
  // The Float keeps two decimals: "1.25" is its own form, which the import stores again as it stands.
  FieldDefinition floatField = db.GetInfo().fields[2];
  floatField.length = 2;
  db.Layout().SetFieldDefinition(2, floatField);
  db.Popups().AddPopupItem("Red", 6);
  RecordKey red;
  db.Popups().GetPopupItemKey(&red, 6, 0);
  Bytes redKey(14);
  EncodeRecordKey(red, redKey.data());
  RecordSyncHeader parent = TestHeader();
  for (int r = 0; r < 3; ++r) {
    RecordSyncHeader h = TestHeader();
    h.id[7] = static_cast<uint8_t>(0x40 + r);
    h.serial = static_cast<uint16_t>(r);
    ImageBuilder b(true, h);
    b.Text(r == 1 ? "Say \"hi\", ok" : "row" + std::to_string(r)).U32(static_cast<uint32_t>(r * 10 - 5))
        .Text(r ? "1.25" : "").Bytes(Le32(kDay + r)).Bytes(PackedTime(r, 15, 0)).Bytes({static_cast<uint8_t>(r % 2)})
        .Bytes(r == 2 ? Bytes(14, 0xFF) : redKey).Text(r == 0 ? "two\nlines\n\nend" : "")
        .Bytes(LinkedValue(7 + r, parent, "Parent"));
    ASSERT_EQ(r, AddImage(db, b.End()));
  }
  const std::string first = dir + "/first.csv";
  ASSERT_EQ(1, ExportCsv(db, first.c_str(),
                         {.fieldNames = true, .physicalOrder = true, .recordIdColumn = true, .quiet = true}));

  auto import = [&](CorvalinPDB& target, const std::string& path, CsvRecordIndex* index) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    CsvItemList items;
    ReadCsvLine(f, ',', &items);  // the names line
    const int idColumn = FindRecordIdColumn(items);
    while (ReadCsvLine(f, ',', &items))
      ASSERT_GT(ImportCsvLine(target, items, {.order = kCsvPhysicalOrder, .idColumn = idColumn, .index = index}), 0);
    std::fclose(f);
  };
  db.DeleteRecordsByFilter(2, 0, 0);
  ASSERT_EQ(0u, db.GetRecordCount());
  import(db, first, nullptr);
  ASSERT_EQ(3u, db.GetRecordCount());
  const std::string second = dir + "/second.csv";
  ASSERT_EQ(1, ExportCsv(db, second.c_str(),
                         {.fieldNames = true, .physicalOrder = true, .recordIdColumn = true, .quiet = true}));
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(first), read(second));

  // Append: the three known ids replace their records, a fourth line without a known id is added.
  std::string appended = read(first);
  appended += "new,1,,,,0,,,,\"ffffffffffffffff, 1, 1\"\r\n";
  std::ofstream(dir + "/append.csv", std::ios::binary) << appended;
  CsvRecordIndex index;
  import(db, dir + "/append.csv", &index);
  EXPECT_EQ(4u, db.GetRecordCount());
  EXPECT_EQ("new", FieldText(db, 3, 0));
  // Again through the same index: the four records are found, nothing is added.
  import(db, dir + "/append.csv", &index);
  EXPECT_EQ(4u, db.GetRecordCount());
  std::filesystem::remove_all(dir);
}

// A line matched by its record id changes only the values it gives that differ from the record's: every
// other value keeps its stored bytes (a Name of 5,004 characters in a field of 30, a Note of 65,000), the
// record's lead too when nothing changed, and only a value that changed is cut and said to be.
TEST_F(CsvImportTest, RecordMatchedByIdChangesOnlyWhatChanged) {
  std::string folder = (std::filesystem::temp_directory_path() / "csv_import_XXXXXX").string();
  ASSERT_NE(nullptr, ::mkdtemp(folder.data()));
  const std::string dir = folder;
  const std::string longName(5004, 'N'), otherLongName(5004, 'M'), longNote(65000, 'n');
  auto fill = [&](CorvalinPDB& db) {
    db.SetDefaultLayout();
    db.Layout().SetRecordHeadersOn(1);
    const int types[] = {kFieldText, kFieldInteger, kFieldText, kFieldFloat, kFieldCheckBox, kFieldDate,
                         kFieldTime, kFieldNote};
    for (int j = 0; j < 8; ++j) SetField(db, j, types[j]);
    FieldDefinition name = db.GetInfo().fields[0];
    name.length = 30;
    db.Layout().SetFieldDefinition(0, name);
    FieldDefinition balance = db.GetInfo().fields[3];
    balance.length = 2;
    db.Layout().SetFieldDefinition(3, balance);
    for (int r = 0; r < 2; ++r) {
      RecordSyncHeader h = TestHeader();
      h.id[7] = static_cast<uint8_t>(0x50 + r);
      h.serial = static_cast<uint16_t>(r);
      h.modified = 1234;
      ImageBuilder b(true, h);
      b.Text(r == 0 ? longName : "Bea").U32(r == 0 ? 4242 : 5151).Text(r == 0 ? "Gold" : "Blue").Text("1.25")
          .Bytes({1}).Bytes(Le32(kDay + r)).Bytes(PackedTime(9, 30, 0)).Text(r == 0 ? "short note" : longNote);
      ASSERT_EQ(r, AddImage(db, b.End()));
    }
    db.SetModified(0);
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  CorvalinPDB source;
  fill(source);
  const std::string whole = dir + "/whole.csv";
  ASSERT_EQ(1, ExportCsv(source, whole.c_str(),
                         {.fieldNames = true, .physicalOrder = true, .recordIdColumn = true, .quiet = true}));
  const std::string exported = read(whole);
  ASSERT_NE(std::string::npos, exported.find(longName));
  ASSERT_NE(std::string::npos, exported.find(longNote));
  // The same file cut to Name, Visits and the id column.
  std::string cut;
  {
    std::FILE* f = std::fopen(whole.c_str(), "rb");
    CsvItemList items;
    ReadCsvLine(f, ',', &items);
    const int idColumn = FindRecordIdColumn(items);
    ASSERT_GE(idColumn, 0);
    cut = std::string("Name,Visits,") + items.At(idColumn) + "\r\n";
    while (ReadCsvLine(f, ',', &items))
      cut += std::string(items.At(0), items.Length(0)) + "," + items.At(1) + ",\"" + items.At(idColumn) + "\"\r\n";
    std::fclose(f);
  }
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct MatchCase {
    const char* name;
    std::string file;
    bool everyColumn;
    int changedField;     // -1: none
    Bytes changedTo;      // its stored bytes after
    const char* cutSaid;  // the cut sentence
  };
  const MatchCase cases[] = {
      {"NameAndVisitsOneVisitsChanged", replaced(cut, "4242", "4343"), false, 1, Le32(4343), ""},
      {"NameAndVisitsUnchanged", cut, false, -1, {}, ""},
      {"EveryColumnUnchanged", exported, true, -1, {}, ""},
      {"EveryColumnOneVisitsChanged", replaced(exported, "4242", "4343"), true, 1, Le32(4343), ""},
      {"EveryColumnNameChanged", replaced(exported, longName, otherLongName), true, 0, TextValue(std::string(30, 'M')),
       "1 value was cut to the room of its field: record 2, column 1 (5,004 characters)."},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB db;
    fill(db);
    std::vector<Bytes> before;
    for (uint32_t r = 0; r < 2; ++r) {
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(r, &size);
      before.emplace_back(image, image + size);
    }
    const std::string path = dir + "/" + c.name + ".csv";
    std::ofstream(path, std::ios::binary) << c.file;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    CsvItemList items;
    ReadCsvLine(f, ',', &items);
    const int idColumn = FindRecordIdColumn(items);
    int mapping[kFieldCount];
    std::fill(mapping, mapping + kFieldCount, -1);
    mapping[0] = 0;
    mapping[1] = 1;
    CsvImportCuts cuts;
    CsvRecordIndex index;
    const CsvLineOptions options{.order = c.everyColumn ? kCsvPhysicalOrder : kCsvCustomOrder,
                                 .mapping = c.everyColumn ? nullptr : mapping,
                                 .idColumn = idColumn,
                                 .index = &index,
                                 .cuts = &cuts};
    for (int line = 2; ReadCsvLine(f, ',', &items); ++line) {
      int replacedRecord = -1;
      ASSERT_GT(ImportCsvLine(db, items, options, line, &replacedRecord), 0);
      EXPECT_EQ(line - 2, replacedRecord);
    }
    std::fclose(f);
    ASSERT_EQ(2u, db.GetRecordCount());
    EXPECT_EQ(c.cutSaid, CsvCutsMessage(cuts));
    EXPECT_EQ(c.changedField >= 0, db.IsModified() != 0);
    // Record 2 of the file (the first record) is the one a case changes.
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(1, &size);
    EXPECT_EQ(before[1], Bytes(image, image + size));
    image = db.GetRecordImage(0, &size);
    if (c.changedField < 0) {
      EXPECT_EQ(before[0], Bytes(image, image + size));
      continue;
    }
    uint32_t beforeSize = static_cast<uint32_t>(before[0].size());
    for (int j = 0; j < 8; ++j) {
      int length = 0, beforeLength = 0;
      const int at = FieldOffsetAndLength(j, image, size, &length);
      const int beforeAt = FieldOffsetAndLength(j, before[0].data(), beforeSize, &beforeLength);
      ASSERT_GE(at, 0) << j;
      const Bytes now(image + at, image + at + length);
      if (j == c.changedField)
        EXPECT_EQ(c.changedTo, now);
      else
        EXPECT_EQ(Bytes(before[0].begin() + beforeAt, before[0].begin() + beforeAt + beforeLength), now) << j;
    }
    EXPECT_TRUE(std::equal(image + 1, image + 9, before[0].begin() + 1));  // the same record id
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
