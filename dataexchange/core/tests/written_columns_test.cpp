// The record of the columns an export wrote: its text reads back as written whatever bytes its texts
// hold, every damage of it is refused with the line that shows it, and a file that is no such record
// (too large, a folder, another key's) is never taken for one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_context.h"
#include "engine_test_files.h"
#include "install_folder.h"
#include "registry_store.h"
#include "tidewell_list.h"
#include "written_columns.h"

namespace {

using namespace corvalin::exchange;

// One table whose texts need escaping. The key holds a blank, a plus and a percent sign. The
// Pop-Up column's name, field name and items hold "=", "%", quotes, a tab, a newline, an empty
// item and bytes 0x80 and 0xFC. The Float carries a length and a default text, and the Date
// carries a behaviour.
WrittenTable SampleTable() {
  WrittenTable t;
  t.key = "my source+Orders 100%";
  WrittenColumn popup;
  popup.column = "Colour = hue";
  popup.family = kFamilyText;
  popup.type = corvalin::kFieldPopup;
  popup.behavior = 1;
  popup.appendPopups = 1;
  popup.fieldName = "Col%our \x80";
  popup.defaultItem = 2;
  popup.items = {{0, "Red"}, {1, "Gr\xfcn \"light\""}, {0, ""}, {2, "a\tb\nc =%20"}};
  WrittenColumn price;
  price.column = "Price";
  price.family = kFamilyNumber;
  price.type = corvalin::kFieldFloat;
  price.length = 4;
  price.fieldName = "Price";
  price.defaultText = "9.99";
  WrittenColumn day;
  day.column = "Day";
  day.family = kFamilyDate;
  day.type = corvalin::kFieldDate;
  day.behavior = 3;
  day.fieldName = "Day";
  t.columns = {popup, price, day};
  return t;
}

// Turns the items into pairs of level and text, so EXPECT_EQ can compare them and print any
// difference.
std::vector<std::pair<int, std::string>> Items(const WrittenColumn& c) {
  std::vector<std::pair<int, std::string>> items;
  for (const WrittenItem& item : c.items) items.emplace_back(item.level, item.text);
  return items;
}

TEST(WrittenColumns, TextReadsBackAsWritten) {
  const WrittenTable t = SampleTable();
  // The format escapes blanks, "=", "%", control characters and bytes outside ASCII, so each
  // column and item is exactly one printable line, which the check after the loop confirms.
  const std::string text = FormatWrittenColumns(t);
  WrittenTable back;
  ASSERT_EQ(ParseWrittenColumns(text, &back), "") << text;
  EXPECT_EQ(back.key, t.key);
  ASSERT_EQ(back.columns.size(), t.columns.size());
  for (size_t k = 0; k < t.columns.size(); ++k) {
    const WrittenColumn &a = back.columns[k], &b = t.columns[k];
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.family, b.family);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.behavior, b.behavior);
    EXPECT_EQ(a.appendPopups, b.appendPopups);
    EXPECT_EQ(a.fieldName, b.fieldName);
    EXPECT_EQ(a.defaultText, b.defaultText);
    EXPECT_EQ(a.defaultItem, b.defaultItem);
    EXPECT_EQ(Items(a), Items(b)) << k;
  }
  // One line per column and item, none holding a blank inside a text or a byte outside ASCII.
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
}

TEST(WrittenColumns, DamagedTextsAreRefusedAtTheirLine) {
  const std::string good = FormatWrittenColumns(SampleTable());
  // The sample's lines: 1 first, 2 key, 3 Pop-Up column, 4-7 its items, 8 Float, 9 Date, 10 end.
  auto replaced = [&](int line, const std::string& with) {
    // Rebuilds good line by line, with line number `line` swapped for `with` and every line ending
    // in '\n' again. An empty `with` therefore leaves a blank line. Because good ends in '\n', the
    // loop stops after its last line.
    std::string text;
    size_t p = 0;
    for (int n = 1; p < good.size(); ++n) {
      const size_t end = good.find('\n', p);
      text += n == line ? with : good.substr(p, end - p);
      text += '\n';
      p = end + 1;
    }
    return text;
  };
  const std::string items60 = [] {
    std::string t = "tidewell_columns 1\nkey =k\ncolumn =C 1 4 0 0 0 =C = -1\n";
    for (int k = 0; k < 61; ++k) t += "item 0 =i" + std::to_string(k) + "\n";
    return t + "end 1\n";
  }();
  const std::string columns101 = [] {
    std::string t = "tidewell_columns 1\nkey =k\n";
    for (int k = 0; k < 101; ++k) t += "column =C" + std::to_string(k) + " 2 2 0 0 0 =C = -1\n";
    return t + "end 101\n";
  }();
  const struct {
    const char* name;
    std::string text;
    // An empty string matches any cause, since find("") returns 0.
    const char* line;  // the line the cause names ("" when it names none)
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 1), "line 10"},
      {"cut before its end line", good.substr(0, good.find("end ")), ""},
      {"empty", "", "no key line"},
      {"another first line", replaced(1, "tidewell_columns 2"), "line 1"},
      {"no key", replaced(2, "key"), "line 2"},
      {"a type that is not remembered", replaced(8, "column =Price 3 6 4 0 0 =Price =9.99 -1"), "line 8"},
      {"a type in another family", replaced(8, "column =Price 1 3 4 0 0 =Price =9.99 -1"), "line 8"},
      {"five decimals", replaced(8, "column =Price 3 3 5 0 0 =Price =9.99 -1"), "line 8"},
      {"a length beyond a field's", replaced(8, "column =Price 1 1 40000 0 0 =Price =9.99 -1"), "line 8"},
      {"a behaviour beyond a byte", replaced(9, "column =Day 5 8 0 256 0 =Day = -1"), "line 9"},
      {"a broken escape", replaced(8, "column =Pr%G1ce 3 3 4 0 0 =Price =9.99 -1"), "line 8"},
      {"a NUL", replaced(8, "column =Pr%00ce 3 3 4 0 0 =Price =9.99 -1"), "line 8"},
      {"an escape cut short", replaced(8, "column =Price% 3 3 4 0 0 =Price =9.99 -1"), "line 8"},
      {"a field name of 20 bytes", replaced(8, "column =Price 3 3 4 0 0 =PricePricePricePrice =9.99 -1"), "line 8"},
      {"a default of 31 bytes", replaced(8, "column =Price 3 3 4 0 0 =Price =" + std::string(31, '9') + " -1"),
       "line 8"},
      {"a word too many", replaced(8, "column =Price 3 3 4 0 0 =Price =9.99 -1 x"), "line 8"},
      {"a text without its mark", replaced(8, "column Price 3 3 4 0 0 =Price =9.99 -1"), "line 8"},
      {"a default item without a list", replaced(8, "column =Price 3 3 4 0 0 =Price =9.99 0"), "line 8"},
      {"an item under a Float", replaced(9, "item 0 =x"), "line 9"},
      {"a level below 0", replaced(4, "item -1 =Red"), "line 4"},
      {"the same column twice", replaced(9, "column =Price 5 8 0 0 0 =Day = -1"), "line 9"},
      {"a count that is not the columns'", replaced(10, "end 2"), "line 10"},
      {"a line after the end", good + "end 3\n", "line 11"},
      {"a blank line", replaced(9, ""), "line 9"},
      {"an unknown line", replaced(9, "row 1"), "line 9"},
      {"a default item beyond the list", replaced(3, "column =Colour%20%3D%20hue 1 4 0 1 1 =Col%25our%20%80 = 4"),
       "default item"},
      {"61 items", items60, "line 64"},
      {"101 columns", columns101, "line 103"},
  };
  // Each cause begins with "is damaged". The key set beforehand must survive, so a parse that
  // fails leaves its output untouched.
  for (const auto& c : cases) {
    WrittenTable out;
    out.key = "untouched";
    const std::string cause = ParseWrittenColumns(c.text, &out);
    EXPECT_EQ(cause.rfind("is damaged", 0), 0u) << c.name << ": " << cause;
    EXPECT_NE(cause.find(c.line), std::string::npos) << c.name << ": " << cause;
    EXPECT_EQ(out.key, "untouched") << c.name;
  }
}

// Each test gets a fresh scratch folder holding a registry store whose install folder value points
// at folder/install. The records then land under install/Tidewell, as the test's path shows.
class WrittenColumnsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewScratchFolder("written_columns");
    store_ = std::make_unique<corvalin::RegistryStore>((folder_ / "registry").string());
    store_->WriteString(corvalin::kInstallDirKey, corvalin::kInstallDirValue, (folder_ / "install").string());
  }
  void TearDown() override { RemoveScratchFolder(folder_); }
  std::filesystem::path folder_;
  std::unique_ptr<corvalin::RegistryStore> store_;
};

TEST_F(WrittenColumnsFiles, KeptRecalledAndJudged) {
  WrittenTable t = SampleTable();
  ASSERT_EQ(RememberWrittenColumns(t, *store_, corvalin::EngineFiles()), "");
  // The record's file name comes from the key through WrittenColumnsPath, and the file must be a
  // regular file.
  const std::string path = WrittenColumnsPath((folder_ / "install" / "Tidewell").string(), t.key);
  ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
  // Found under the key in any letter case; nothing for another key.
  WrittenTable back;
  std::string warning;
  // The key matches in any letter case, but "my source+Orders" is a different key with no record.
  EXPECT_EQ(RecallWrittenColumns("MY SOURCE+orders 100%", &back, &warning, *store_, corvalin::EngineFiles()),
            WrittenRecall::kFound);
  EXPECT_EQ(back.columns.size(), 3u);
  EXPECT_EQ(RecallWrittenColumns("my source+Orders", &back, &warning, *store_, corvalin::EngineFiles()),
            WrittenRecall::kNone);
  // The file of one key holding another key (two keys of one name) is no record of the first.
  std::filesystem::copy_file(path, WrittenColumnsPath((folder_ / "install" / "Tidewell").string(), "other+T"));
  EXPECT_EQ(RecallWrittenColumns("other+T", &back, &warning, *store_, corvalin::EngineFiles()), WrittenRecall::kNone);
  EXPECT_EQ(warning, "");

  // Files that are no record: each not used, with the file named and why.
  const struct {
    const char* name;
    // Each make rewrites the one file at path before the recall. The order matters: "half of it"
    // must remove the folder that "a folder" left, before it can write a file there.
    std::function<void()> make;
    const char* cause;
  } cases[] = {
      {"larger than 1 MB",
       [&] { std::ofstream(path, std::ios::trunc) << std::string(kLargestWrittenColumnsFile + 1, 'x'); },
       "larger than 1 MB"},
      {"a folder",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       "is a folder"},
      {"half of it",
       [&] {
         std::filesystem::remove(path);
         const std::string text = FormatWrittenColumns(t);
         std::ofstream(path) << text.substr(0, text.size() / 2);
       },
       "is damaged"},
  };
  // Each case gives kDamaged. The warning is cleared first, so it names this case's path and cause
  // only.
  for (const auto& c : cases) {
    c.make();
    warning.clear();
    EXPECT_EQ(RecallWrittenColumns(t.key, &back, &warning, *store_, corvalin::EngineFiles()), WrittenRecall::kDamaged)
        << c.name;
    EXPECT_NE(warning.find(path), std::string::npos) << c.name << ": " << warning;
    EXPECT_NE(warning.find(c.cause), std::string::npos) << c.name << ": " << warning;
  }
  // A table dropped and not made again is forgotten.
  std::filesystem::remove(path);
  // The record is made again after its removal; ForgetWrittenColumns then deletes the file.
  ASSERT_EQ(RememberWrittenColumns(t, *store_, corvalin::EngineFiles()), "");
  ForgetWrittenColumns(t.key, *store_, corvalin::EngineFiles());
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
