// CSV export of awkward values: a database with a field of every type whose texts hold quotes,
// separators, every kind of line break (at every position of short values and across long ones),
// Windows-1252 bytes, embedded NULs, empty values and texts longer than 4,095 characters. Each export is
// compared byte for byte with a saved file (tests/data/csv_export/) and read back by Python's csv module
// to the values of the database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "csv_export.h"
#include "csv_read_back.h"
#include "dates.h"
#include "display_text.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "long_texts.h"
#include "pdb_format.h"

using namespace corvalin;

namespace {

// Every line break of a text (CR LF, a lone CR, a lone LF) as CR LF: what a quoted CSV value holds.
std::string CrLfBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Hand-picked awkward texts.
const char* const kAwkwardTexts[] = {
    "",
    "plain",
    "a,b",
    "a;b",
    "a\tb",
    "a|b",
    ",;\t|",
    "\"",
    "\"\"",
    "say \"hi\", ok",
    "\"lead",
    "trail\"",
    "\r",
    "\n",
    "\r\n",
    "\n\r",
    "a\r\r\nb",
    "x\n",
    "\r\n\r\n",
    "line one\nline \"two\"\r\nline, three\rend",
    "Troms\xF8",
    "\x80 \x85 \x93quoted\x94 \x91single\x92",
    "\xA0nbsp\xA0",
    "\x81\x8D\x8F\x90\x9D\xFF",
    "   ",
    " lead and trail ",
    "'apostrophe'",
    "=1+2",
};

// The kind of special byte put at one position of a sweep value.
const char* const kSweepSpecials[] = {"\"", "\n", "\r", "\r\n", ",", ";", "\t", "|"};

// A text of `length` letters with `special` at `at`.
std::string SweepText(size_t length, size_t at, const char* special) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s.substr(0, at) + special + s.substr(at);
}

// A long text with quotes, separators and line breaks at irregular distances, `length` bytes long.
std::string LongText(size_t length, unsigned seed) {
  static const char* const kPieces[] = {"\"", "\r\n", "\n", "\r", ",", ";", "\t", "|", "\xE9"};
  std::string s;
  unsigned x = seed;
  while (s.size() < length) {
    x = x * 1103515245u + 12345u;
    const size_t run = (x >> 16) % 23;
    for (size_t i = 0; i < run; ++i) s.push_back(static_cast<char>('A' + (s.size() + i) % 26));
    s += kPieces[(x >> 8) % 9];
  }
  s.resize(length);
  return s;
}

RecordSyncHeader Header(uint32_t n) {
  RecordSyncHeader h;
  for (int k = 0; k < 8; ++k) h.id[k] = static_cast<uint8_t>(n * 37 + k * 11);
  h.created = n * 1000 + 1;
  h.serial = static_cast<uint16_t>(n);
  return h;
}

// Fields in physical order: one of every type. Field order puts the Note first.
const struct {
  const char* name;
  int type;
} kFields[] = {
    {"Name", kFieldText},          {"Qty, each", kFieldInteger},  {"Say \"x\"", kFieldFloat},
    {"Kind", kFieldPopup},         {"Done", kFieldCheckBox},      {"Id", kFieldUnique},
    {"Pic", kFieldImage},          {"Day", kFieldDate},           {"At", kFieldTime},
    {"Link", kFieldLink},          {"Parent", kFieldLinked},      {"Memo\nline", kFieldNote},
    {"Heading", kFieldHeading},    {"List", kFieldDbPopup},       {"Sum", kFieldCalculated},
    {"Related", kFieldRelationship}, {"Either", kFieldConditional}, {"Outside", kFieldExternal},
    {"Caf\xE9;|\t", kFieldText},
};
constexpr int kFieldsUsed = sizeof kFields / sizeof kFields[0];

class CsvExportValuesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir_ = NewScratchFolder("csv_export_values").string();
    db_.SetDefaultLayout();
    for (int j = 0; j < kFieldsUsed; ++j) {
      SetField(db_, j, kFields[j].type);
      EditLayout(db_, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", kFields[j].name); });
    }
    for (int j = kFieldsUsed; j < kFieldCount; ++j) SetField(db_, j, kFieldNotUsed);
    for (int k = 0; k < kFieldCount; ++k) EditLayout(db_, [&](auto& layout) { layout.fieldOrder[k] = k; });
    EditLayout(db_, [&](auto& layout) {
      layout.fieldOrder[0] = 11;
      layout.fieldOrder[11] = 0;
    });
    db_.Layout().SetRecordHeadersOn(1);
    db_.Popups().AddPopupItem("Red, dark", 3);
    db_.Popups().AddPopupItem("Say \"blue\"", 3);
    db_.Popups().AddPopupItem("Gr\xFCn", 3);

    std::vector<std::string> texts(std::begin(kAwkwardTexts), std::end(kAwkwardTexts));
    for (size_t length = 1; length <= 17; ++length)
      for (size_t at = 0; at <= length; ++at)
        texts.push_back(SweepText(length, at, kSweepSpecials[(length + at) % 8]));
    texts.push_back(LongText(1000, 7));
    texts.push_back(LongText(4095, 11));
    texts.push_back(LongText(4200, 13));  // longer than the export's first value buffer: written whole
    for (size_t r = 0; r < texts.size(); ++r) AddRecord(static_cast<uint32_t>(r), texts[r], texts[texts.size() - 1 - r]);
    // A text with a NUL inside: the value ends there.
    ASSERT_GE(AddImage(db_, ImageBuilder(true, Header(999))
                                .Bytes({'a', ',', 0, 'b', '"', 0})
                                .Empty().Empty().Empty().Empty().Empty().Empty().Empty().Empty().Empty().Empty()
                                .Bytes({'n', '\n', 0, '"', 0})
                                .End()),
              0);
  }
  void TearDown() override {
    RemoveScratchFolder(dir_);
    EngineTest::TearDown();
  }

  void AddRecord(uint32_t r, const std::string& text, const std::string& other) {
    RecordKey key;
    Bytes popup(kRecordKeySize, 0);
    if (r % 4 == 3) {
      SetEmptyRecordKey(&key);
    } else {
      db_.Popups().GetPopupItemKey(&key, 3, static_cast<int>(r % 4));
    }
    EncodeRecordKey(key, popup.data());
    static const int32_t kIntegers[] = {0, -1, INT_MIN, INT_MAX, 42, -1000000};
    const bool empties = r % 5 == 4;  // every fifth record leaves the numbers, dates and links empty
    ImageBuilder b(true, Header(r));
    b.Text(text);
    if (empties) {
      b.Empty().Empty().Bytes(popup).Empty().Empty().Empty().Empty().Empty().Empty().Empty();
    } else {
      b.U32(static_cast<uint32_t>(kIntegers[r % 6]))
          .Text(r % 2 ? "-0.5" : "1,234.50")
          .Bytes(popup)
          .Bytes({static_cast<uint8_t>(r % 2)})
          .U32(r + 1)
          .Empty()
          .U32(static_cast<uint32_t>(DayNumber(1 + r % 12, 1 + r % 28, 1904 + static_cast<int>(r) * 3)))
          .Bytes(TimeValue(static_cast<int>(r % 24), static_cast<int>(r % 60), 0))
          .U32(r % 3 ? r : 0)
          .Bytes(LinkedValue(r + 7, Header(r + 500), other.substr(0, 60)));
    }
    b.Text(other).Empty().Text(text).Text(r % 3 ? "12.5" : "").Empty().Text(other.substr(0, 10)).Empty().Text(
        text.substr(0, 5));
    ASSERT_GE(AddImage(db_, b.End()), 0);
  }

  std::string dir_;
  CorvalinPDB db_;
};

struct Options {
  const char* name;
  char separator;
  int quotes, fieldNames, filteredOnly, physicalOrder, showValueFrom, recordIdColumn;
};

const Options kOptions[] = {
    {"comma_names_ids", ',', 0, 1, 0, 0, 0, 1},
    {"semicolon_quoted_linked_text", ';', 1, 1, 0, 1, 1, 0},
    {"tab_physical", '\t', 0, 0, 0, 1, 0, 1},
    {"pipe_quoted_ids", '|', 1, 0, 0, 0, 1, 1},
};

class CsvExportValues : public CsvExportValuesTest, public ::testing::WithParamInterface<Options> {};

TEST_P(CsvExportValues, MatchesSavedFileAndReadsBack) {
  const Options& o = GetParam();
  const std::string out = dir_ + "/" + o.name + ".csv";
  ASSERT_EQ(1, ExportCsv(db_, out.c_str(),
                         {.separator = o.separator, .quotes = o.quotes != 0, .fieldNames = o.fieldNames != 0,
                          .filteredOnly = o.filteredOnly != 0, .physicalOrder = o.physicalOrder != 0,
                          .showValueFrom = o.showValueFrom, .recordIdColumn = o.recordIdColumn != 0, .quiet = true}));
  const std::string written = ReadFileText(out);

  const char* data = std::getenv("CORVALIN_TEST_DATA");
  ASSERT_NE(nullptr, data);
  const std::string saved = ReadFileText(std::string(data) + "/csv_export/" + o.name + ".csv");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.size(), written.size());
  EXPECT_TRUE(saved == written) << "the export differs from the saved file at byte "
                                << std::mismatch(saved.begin(), saved.end(), written.begin(), written.end()).first -
                                       saved.begin();

  // Python's csv module with its default encoding (UTF-8) reads back the values, line breaks as CR LF.
  const std::string rows = PythonCsvRows(dir_, out, o.separator, "utf-8", true);

  const std::vector<int> columns = ExportedCsvColumns(db_, o.physicalOrder);
  ASSERT_EQ(static_cast<size_t>(kFieldsUsed), columns.size());
  std::string expected;
  if (o.fieldNames) {
    for (size_t n = 0; n < columns.size(); ++n)
      expected += (n ? " " : "") + HexOrDash(Cp1252ToUtf8(CrLfBreaks(db_.GetInfo().fields[columns[n]].name)));
    if (o.recordIdColumn) expected += " " + HexOrDash("rhdrid_");
    expected += "\n";
  }
  for (uint32_t i = 0; i < db_.GetRecordCount(); ++i) {
    std::string line;
    for (size_t n = 0; n < columns.size(); ++n) {
      std::vector<char> text(65536);
      GetFieldTextEx(db_, i, columns[n], text.data(), text.size(), 1, o.showValueFrom);
      line += (n ? " " : "") + HexOrDash(Cp1252ToUtf8(CrLfBreaks(text.data())));
    }
    if (o.recordIdColumn) {
      char id[64];
      RecordHeaderText(db_, i, id, sizeof id, 1);
      line += " " + HexOrDash(id);
    }
    expected += line + "\n";
  }
  EXPECT_TRUE(expected == rows) << "Python's csv module reads other values back";
}

INSTANTIATE_TEST_SUITE_P(Options, CsvExportValues, ::testing::ValuesIn(kOptions),
                         [](const ::testing::TestParamInfo<Options>& info) { return std::string(info.param.name); });

// The quoting of one value over the same awkward texts: what the whole-file comparison above relies on,
// seen value by value. A value needs quotes exactly when it holds a quote, the separator or a line break.
TEST(CsvValueQuoting, AwkwardTextsAndSweep) {
  std::vector<std::string> texts(std::begin(kAwkwardTexts), std::end(kAwkwardTexts));
  for (size_t length = 1; length <= 17; ++length)
    for (size_t at = 0; at <= length; ++at)
      for (const char* special : kSweepSpecials) texts.push_back(SweepText(length, at, special));
  texts.push_back(LongText(3000, 3));
  for (char separator : {',', ';', '\t', '|'}) {
    for (const std::string& text : texts) {
      const bool needs = text.find_first_of(std::string("\"\r\n") + separator) != std::string::npos;
      std::string doubled;
      for (char c : CrLfBreaks(text)) {
        doubled.push_back(c);
        if (c == '"') doubled.push_back('"');
      }
      for (bool force : {false, true}) {
        std::string out = "kept|";
        AppendCsvValue(out, text.data(), text.size(), separator, force);
        const std::string expected = "kept|" + (needs || force ? "\"" + doubled + "\"" : text);
        EXPECT_EQ(HexOrDash(expected), HexOrDash(out))
            << HexOrDash(text) << " separator " << int(separator) << " force " << force;
      }
    }
  }
}

}  // namespace

// Texts longer than their fields say (a field shortened after they were stored): a Text of 30 characters
// holding 5,000 and a Note of 10,000 are written whole, as Python's csv module reads them back.
class CsvExportLongTexts : public EngineTest {};

TEST_F(CsvExportLongTexts, WrittenWholeWhereLongerThanTheirField) {
  const std::string dir = NewScratchFolder("csv_export_long").string();
  std::unique_ptr<CorvalinPDB> db = long_texts::LongTextsDatabase();
  ASSERT_TRUE(db);
  const std::string out = dir + "/long.csv";
  ASSERT_EQ(1, ExportCsv(*db, out.c_str(), {.fieldNames = true, .physicalOrder = true, .quiet = true}));
  const std::string expected = HexOrDash("Title") + " " + HexOrDash("Body") + " " + HexOrDash("Count") + "\n" +
                               HexOrDash(long_texts::Title()) + " " + HexOrDash(long_texts::Body()) + " " +
                               HexOrDash("7") + "\n" + HexOrDash("short") + " " + HexOrDash("a short note") + " " +
                               HexOrDash("8") + "\n";
  EXPECT_TRUE(expected == PythonCsvRows(dir, out, ',', "utf-8", true)) << "Python's csv module reads other values";
  RemoveScratchFolder(dir);
}
