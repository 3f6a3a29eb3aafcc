// What an export wrote to a table, kept so that an import of that table into a new database makes each
// field as it was: no SQL column type carries a popup list, and the column types the export writes
// (a Float as a DOUBLE, a Pop-Up as a VARCHAR) stay as peers know them.
//
// Every successful export keeps, per column it wrote, the column's name and SQL type family and the
// field behind it: type, length (a Float's decimals), the two behaviour bytes, default value and, for a
// Pop-Up, its list of items and its default item. They live in a small text file of the snapshot folder
// ("Tidewell" in the install folder), one per pair of source and table ("<source>+<table>", the merge
// key), named "tdc" + 16 hexadecimal digits of the key (letter case ignored) + ".txt":
//
//   tidewell_columns 1
//   key =<source>+<table>
//   column =<name> <family> <type> <length> <behavior> <appendPopups> =<field name> =<default> <default item>
//   item <level> =<text>                      (the items of the Pop-Up column above, in order)
//   end <columns>
//
// Texts start with "=" and hold their bytes as they are, but for '%', blanks, control bytes and bytes
// above 126, which are "%XX". Field names, defaults and items are the database's Windows-1252 bytes;
// column names and the key the tool's UTF-8. A file is judged before it is used: a regular file of at
// most 1 MB, every line and number of its form and range, its end line present. A damaged file is not
// used (the import says so in its warning); one of another key (two keys with one name) is no file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db_info.h"
#include "file_system.h"
#include "registry_store.h"

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::exchange {

// SQL types told apart by what a field can take from them. A column keeps a remembered field only
// while its type stays in the family the export wrote.
enum ColumnFamily : int {
  kFamilyNone = 0,
  kFamilyText = 1,
  kFamilyInteger = 2,
  kFamilyNumber = 3,
  kFamilyBit = 4,
  kFamilyDate = 5,
  kFamilyTime = 6,
  kFamilyTimestamp = 7,
};
int ColumnFamilyOf(int16_t sqlType);

struct WrittenItem {
  int level = 0;
  std::string text;  // Windows-1252
};

struct WrittenColumn {
  std::string column;     // the column's name in the table (UTF-8)
  int family = kFamilyNone;
  int type = 0;           // field type
  int length = 0;         // a Text's length, a Float's decimals
  uint8_t behavior = 0;
  uint8_t appendPopups = 0;
  std::string fieldName;  // Windows-1252, at most 19 bytes
  std::string defaultText;  // a Text, Note, Integer, Float or Check-Box default (Windows-1252, at most 30 bytes)
  int defaultItem = -1;   // a Pop-Up's default item, -1 for none
  std::vector<WrittenItem> items;
};

struct WrittenTable {
  std::string key;  // "<source>+<table>"
  std::vector<WrittenColumn> columns;
};

// The field types an import makes again from what was written; the others take the import's rules.
bool RemembersFieldType(int type);
// What field `field` of the database (`layoutField` of the layout the export used) is as a written
// column named `column` of `family`; false for a field type that is not remembered.
bool WrittenColumnOf(const CorvalinPDB& db, int field, const FieldDefinition& definition, const std::string& column,
                     int family, WrittenColumn* out);

// The file's text, and the reading of one: "" when it reads (*out filled), else the cause as words
// after the file's name ("is damaged: line 3 ...").
std::string FormatWrittenColumns(const WrittenTable& table);
std::string ParseWrittenColumns(std::string_view text, WrittenTable* out);

// The file of the key in `folder`.
std::string WrittenColumnsPath(const std::string& folder, const std::string& key);

// Keeps what an export wrote (replacing what was kept for the key): "" or why it could not.
std::string RememberWrittenColumns(const WrittenTable& table, RegistryStore& store, FileSystem& files);
// Forgets what was kept for the key (a table an export dropped and could not make again).
void ForgetWrittenColumns(const std::string& key, RegistryStore& store, FileSystem& files);

// What was kept for the key: found, nothing (no file, or one of another key), or a damaged file that
// was not used (*warning then says which and why).
enum class WrittenRecall { kNone, kFound, kDamaged };
WrittenRecall RecallWrittenColumns(const std::string& key, WrittenTable* out, std::string* warning,
                                   RegistryStore& store, FileSystem& files);

// The largest file of written columns that is read.
constexpr uint64_t kLargestWrittenColumnsFile = 1u << 20;

}  // namespace corvalin::exchange
