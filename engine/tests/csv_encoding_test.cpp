// A CSV file to import in UTF-8 (with or without its byte-order mark) or Windows-1252: the character set
// found from the file or the user's, one table of texts through each, what the readers then see (the
// database's Windows-1252) and the characters that had no form there, counted and named by record and
// column.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codepage.h"
#include "crossing_texts.h"
#include "csv_import.h"
#include "file_utils.h"

using namespace corvalin;

namespace {

using Text = CrossingText;
const std::vector<Text>& Texts() { return CrossingTexts(); }

class CsvEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("csv_encoding_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Each record's second value, read as the import reads it.
  static std::vector<std::string> SecondValues(std::FILE* file) {
    std::vector<std::string> values;
    CsvItemList items;
    while (ReadCsvLine(file, ',', &items)) values.emplace_back(items.At(1), items.Length(1));
    std::fclose(file);
    return values;
  }
  std::filesystem::path dir_;
};

// The file of the table in UTF-8 ("n,<text>" a record, quoted): found as UTF-8 with and without the mark.
TEST_F(CsvEncodingTest, UnicodeFilesAreFoundAndConverted) {
  std::string body;
  size_t replaced = 0;
  for (size_t k = 0; k < Texts().size(); ++k) {
    body += std::to_string(k + 1) + ",\"" + Texts()[k].utf8 + "\"\r\n";
    replaced += Texts()[k].replaced;
  }
  for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
    SCOPED_TRACE(mark.empty() ? "without a byte-order mark" : "with a byte-order mark");
    CsvDecoding decoding;
    std::FILE* file = OpenCsvForImport(Write("u.csv", mark + body).c_str(), ',', CsvEncoding::kFound, &decoding);
    ASSERT_NE(file, nullptr);
    const std::vector<std::string> values = SecondValues(file);
    ASSERT_EQ(values.size(), Texts().size());
    for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(values[k], Texts()[k].cp1252) << Texts()[k].label;
    EXPECT_EQ(decoding.encoding, CsvEncoding::kUtf8);
    EXPECT_EQ(decoding.replaced, replaced);
    EXPECT_EQ(decoding.places, (std::vector<std::string>{"record 6, column 2 (U+03A9)", "record 7, column 2 (U+65E5)",
                                                         "record 8, column 2 (U+1F600)"}));
    EXPECT_EQ(CsvReplacementMessage(decoding),
              "5 characters of the file have no Windows-1252 form and became \"?\": record 6, column 2 (U+03A9); "
              "record 7, column 2 (U+65E5); record 8, column 2 (U+1F600).");
  }
}

// A Windows-1252 file (not valid UTF-8) is read as it stands; a file of ASCII alone is either.
TEST_F(CsvEncodingTest, WindowsFilesStayAsTheyAre) {
  std::string body;
  for (size_t k = 0; k < Texts().size(); ++k)
    if (Texts()[k].replaced == 0) body += std::to_string(k + 1) + ",\"" + Texts()[k].cp1252 + "\"\r\n";
  CsvDecoding decoding;
  std::FILE* file = OpenCsvForImport(Write("w.csv", body).c_str(), ',', CsvEncoding::kFound, &decoding);
  ASSERT_NE(file, nullptr);
  std::vector<std::string> expected;
  for (const Text& t : Texts())
    if (t.replaced == 0) expected.push_back(t.cp1252);
  EXPECT_EQ(SecondValues(file), expected);
  EXPECT_EQ(decoding.encoding, CsvEncoding::kWindows1252);
  EXPECT_EQ(decoding.replaced, 0u);
  EXPECT_EQ(CsvReplacementMessage(decoding), "");
}

// The user's choice wins over what the file shows.
TEST_F(CsvEncodingTest, AChosenCharacterSetIsTaken) {
  const std::string path = Write("c.csv", "1,caf\xc3\xa9\r\n");
  CsvDecoding decoding;
  EXPECT_EQ(SecondValues(OpenCsvForImport(path.c_str(), ',', CsvEncoding::kWindows1252, &decoding)),
            std::vector<std::string>{"caf\xc3\xa9"});
  EXPECT_EQ(decoding.encoding, CsvEncoding::kWindows1252);
  // A Windows-1252 file read as UTF-8 by choice: its bytes are stray ones, kept and named.
  const std::string windows = Write("d.csv", "1,caf\xe9\r\n");
  EXPECT_EQ(SecondValues(OpenCsvForImport(windows.c_str(), ',', CsvEncoding::kUtf8, &decoding)),
            std::vector<std::string>{"caf\xe9"});
  EXPECT_EQ(decoding.encoding, CsvEncoding::kUtf8);
  EXPECT_EQ(decoding.places, std::vector<std::string>{});
  EXPECT_EQ(decoding.strayPlaces, std::vector<std::string>{"record 1, column 2 (byte 0xE9)"});
  EXPECT_EQ(OpenCsvForImport((dir_ / "missing.csv").c_str(), ',', CsvEncoding::kFound, &decoding), nullptr);
}

// A UTF-8 file but for a few stray bytes (a line added by a Windows-1252 editor): read as UTF-8, every text
// of the table intact or replaced as in a clean file, each stray byte kept as its Windows-1252 character,
// counted and named by record and column. A file whose stray bytes outnumber its UTF-8 sequences is
// Windows-1252; the user's choice still decides.
TEST_F(CsvEncodingTest, StrayBytesInAUtf8FileAreCountedAndNamed) {
  std::vector<Text> rows = Texts();
  // The reader keeps a quoted CR LF as one CR (the import then stores it as a line feed).
  rows.push_back({"tab and line break", "a\tb\r\nc", "a\tb\rc", 0});
  rows.push_back({"quote and comma", "say \"\"hi\"\", then", "say \"hi\", then", 0});
  std::string body;
  for (size_t k = 0; k < rows.size(); ++k) body += std::to_string(k + 1) + ",\"" + rows[k].utf8 + "\"\r\n";
  // Two stray bytes in two later records: "M\xfcller" (u umlaut) and a lone euro sign.
  const size_t first = rows.size() + 1;
  body += std::to_string(first) + ",\"M\xfcller\"\r\n" + std::to_string(first + 1) + ",\"\x80 3\"\r\n";
  CsvDecoding decoding;
  std::FILE* file = OpenCsvForImport(Write("s.csv", body).c_str(), ',', CsvEncoding::kFound, &decoding);
  ASSERT_NE(file, nullptr);
  const std::vector<std::string> values = SecondValues(file);
  ASSERT_EQ(values.size(), rows.size() + 2);
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(values[k], rows[k].cp1252) << rows[k].label;
  EXPECT_EQ(values[rows.size()], "M\xfcller");
  EXPECT_EQ(values[rows.size() + 1], "\x80 3");
  EXPECT_EQ(decoding.encoding, CsvEncoding::kUtf8);
  EXPECT_EQ(decoding.replaced, 5u);
  EXPECT_EQ(decoding.strays, 2u);
  const std::string r1 = std::to_string(first), r2 = std::to_string(first + 1);
  EXPECT_EQ(decoding.strayPlaces, (std::vector<std::string>{"record " + r1 + ", column 2 (byte 0xFC)",
                                                            "record " + r2 + ", column 2 (byte 0x80)"}));
  EXPECT_EQ(CsvReplacementMessage(decoding),
            "5 characters of the file have no Windows-1252 form and became \"?\": record 6, column 2 (U+03A9); "
            "record 7, column 2 (U+65E5); record 8, column 2 (U+1F600). 2 bytes of the file are not UTF-8 and were "
            "read as Windows-1252: record " + r1 + ", column 2 (byte 0xFC); record " + r2 + ", column 2 (byte 0x80).");

  // Mostly Windows-1252 with one pair that happens to be UTF-8: Windows-1252, as it stands.
  const std::string windows = "1,caf\xe9\r\n2,na\xefve \x80\r\n3,\xc3\xa9\r\n";
  EXPECT_EQ(SecondValues(OpenCsvForImport(Write("w.csv", windows).c_str(), ',', CsvEncoding::kFound, &decoding)),
            (std::vector<std::string>{"caf\xe9", "na\xefve \x80", "\xc3\xa9"}));
  EXPECT_EQ(decoding.encoding, CsvEncoding::kWindows1252);
  EXPECT_EQ(CsvReplacementMessage(decoding), "");
  // The same file under CHARSET:WINDOWS-1252 stays Windows-1252 whatever it holds.
  EXPECT_EQ(SecondValues(OpenCsvForImport(Write("x.csv", body).c_str(), ',', CsvEncoding::kWindows1252, &decoding))[1],
            "caf\xc3\xa9");
  EXPECT_EQ(decoding.strays, 0u);

  // One stray byte named once; a single message sentence.
  EXPECT_EQ(SecondValues(OpenCsvForImport(Write("o.csv", "1,caf\xc3\xa9\r\n2,\xe9t\xc3\xa9\r\n").c_str(), ',',
                                          CsvEncoding::kFound, &decoding)),
            (std::vector<std::string>{"caf\xe9", "\xe9t\xe9"}));
  EXPECT_EQ(CsvReplacementMessage(decoding),
            "1 byte of the file is not UTF-8 and was read as Windows-1252: record 2, column 2 (byte 0xE9).");
}

}  // namespace

// The stream the import reads a file through (the engine's file layer, in large blocks) reads what a
// plain stdio stream of the same file reads: the same records, before and after the rewinds the import
// makes (the count, then the records again), and the same column widths, for files of any bytes the
// readers care about (separators, quotes, line breaks, a byte-order mark, a NUL) and sizes on both sides
// of the stream's block.
RC_GTEST_PROP(CsvStreamProperty, TheImportsStreamReadsWhatStdioReads, ()) {
  const std::string alphabet = std::string("ab,\"\r\n \xE9\xEF\xBB\xBF") + std::string(1, '\0');
  const std::string head = *rc::gen::element(std::string(), std::string("\xEF\xBB\xBF"));
  const auto piece = *rc::gen::container<std::string>(rc::gen::elementOf(alphabet));
  // Repeated to reach past one or two of the stream's blocks (256 KB) now and then.
  const int copies = *rc::gen::element(1, 1, 1, 7000, 30000);
  std::string bytes = head;
  for (int k = 0; k < copies; ++k) bytes += piece;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("csv_stream_" + std::to_string(::getpid()) + ".csv")).string();
  std::ofstream(path, std::ios::binary) << bytes;
  auto records = [](std::FILE* file) {
    std::vector<std::string> all;
    std::string record;
    while (ReadCsvRecordBytes(file, ',', &record)) all.push_back(record);
    return all;
  };
  CsvDecoding decoding;
  std::FILE* imported = OpenCsvForImport(path.c_str(), ',', CsvEncoding::kWindows1252, &decoding);
  std::FILE* plain = std::fopen(path.c_str(), "rb");
  RC_ASSERT(imported != nullptr);
  RC_ASSERT(plain != nullptr);
  RC_ASSERT(GetNumberOfRecords(imported, 1, ',') == GetNumberOfRecords(plain, 1, ','));
  std::rewind(imported);
  std::rewind(plain);
  RC_ASSERT(records(imported) == records(plain));
  std::rewind(imported);
  std::rewind(plain);
  int widthsImported[kCsvMaxValues] = {}, widthsPlain[kCsvMaxValues] = {};
  int countImported = 0, countPlain = 0;
  const bool measuredImported = CsvColumnWidths(imported, ',', true, widthsImported, &countImported);
  const bool measuredPlain = CsvColumnWidths(plain, ',', true, widthsPlain, &countPlain);
  RC_ASSERT(measuredImported == measuredPlain);
  RC_ASSERT(countImported == countPlain);
  RC_ASSERT(std::equal(std::begin(widthsImported), std::end(widthsImported), std::begin(widthsPlain)));
  std::fclose(imported);
  std::fclose(plain);
  std::filesystem::remove(path);
}
