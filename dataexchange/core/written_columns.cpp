// What an export wrote to a table, kept for the import of that table (written_columns.h).
#include "written_columns.h"

#include <sql.h>
#include <sqlext.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "corvalin_pdb.h"
#include "file_checks.h"
#include "file_replace.h"
#include "identity.h"
#include "popups.h"
#include "text_case.h"
#include "tidewell_list.h"

namespace corvalin::exchange {

namespace {

constexpr const char* kFirstLine = "tidewell_columns 1";
constexpr size_t kLongestName = 1000;  // bytes of a column name, and of the key
constexpr size_t kLongestItem = 255;   // bytes of a popup item's text

// Writes "=" and then each byte, with blanks, control bytes, '%' and bytes from 0x7F up as '%'
// plus two upper-case hex digits, so a text is always one space-free word. For example "a b%"
// becomes "=a%20b%25", and an empty text becomes "=" alone.
void AppendText(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '=';
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b <= 0x20 || b >= 0x7F || b == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
}

// Accepts upper-case hex digits only, the case AppendText writes, so "%4a" makes the text
// unreadable.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line's words, read one after the other; each reader is false when the word is missing or not of
// its form or range.
class Words {
 public:
  explicit Words(std::string_view line) : line_(line) {}

  // Words are split on single spaces, so two spaces in a row give an empty word and make the
  // reader false. After the last word, at_ stops at the line's end, which is what AtEnd tests.
  bool Word(std::string_view* word) {
    if (at_ >= line_.size()) return false;
    const size_t end = std::min(line_.find(' ', at_), line_.size());
    *word = line_.substr(at_, end - at_);
    at_ = end == line_.size() ? end : end + 1;
    return !word->empty();
  }
  // from_chars takes no leading '+' or blanks, and the whole word must be the number: "12x" or
  // "+3" is refused, as is any value outside [lowest, highest].
  bool Number(long lowest, long highest, long* value) {
    std::string_view word;
    if (!Word(&word)) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
    return error == std::errc() && end == word.data() + word.size() && *value >= lowest && *value <= highest;
  }
  // Reverses AppendText. A '%' needs two hex digits after it, a decoded NUL is refused, and
  // `longest` limits the decoded bytes, not the written ones. So "=%41" is one byte, "A".
  bool Text(size_t longest, std::string* text) {
    std::string_view word;
    if (!Word(&word) || word[0] != '=') return false;
    text->clear();
    for (size_t k = 1; k < word.size(); ++k) {
      if (word[k] != '%') {
        text->push_back(word[k]);
      } else {
        if (k + 2 >= word.size()) return false;
        const int high = HexDigit(word[k + 1]), low = HexDigit(word[k + 2]);
        if (high < 0 || low < 0) return false;
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return false;
        text->push_back(c);
        k += 2;
      }
      if (text->size() > longest) return false;
    }
    return true;
  }
  bool AtEnd() const { return at_ >= line_.size(); }

 private:
  std::string_view line_;
  size_t at_ = 0;
};

// The kept texts of a field definition's default value: up to its 30 bytes, to its first NUL.
std::string DefaultTextOf(const FieldDefinition& f) {
  // strnlen stops at the array's size, so a default with no NUL keeps all of its bytes.
  return std::string(f.defaultValue, strnlen(f.defaultValue, sizeof f.defaultValue));
}

}  // namespace

// An ODBC SQL type maps to the family FamilyFits tests. An unknown type gives kFamilyNone, which
// no field type fits, so such a column keeps no remembered field. No field type fits
// kFamilyTimestamp either.
int ColumnFamilyOf(int16_t sqlType) {
  switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return kFamilyText;
    case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT:
    case -15: case -16: case -17: case -18: case -25: case -26: case -27: case -28:
      return kFamilyInteger;
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      return kFamilyNumber;
    case SQL_BIT: return kFamilyBit;
    case SQL_DATE: case SQL_TYPE_DATE: return kFamilyDate;
    case SQL_TIME: case SQL_TYPE_TIME: return kFamilyTime;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return kFamilyTimestamp;
    default: return kFamilyNone;
  }
}

// Only these field types are written to the file; ParseWrittenColumns refuses a column of any
// other type.
bool RemembersFieldType(int type) {
  switch (type) {
    case kFieldText: case kFieldInteger: case kFieldFloat: case kFieldPopup: case kFieldCheckBox:
    case kFieldDate: case kFieldTime: case kFieldNote:
      return true;
    default:
      return false;
  }
}

// The family each remembered field type is written as (a Date or a Time alone).
static bool FamilyFits(int type, int family) {
  switch (type) {
    case kFieldText: case kFieldPopup: case kFieldNote: return family == kFamilyText;
    case kFieldInteger: return family == kFamilyInteger;
    case kFieldFloat: return family == kFamilyNumber;
    case kFieldCheckBox: return family == kFamilyBit;
    case kFieldDate: return family == kFamilyDate;
    case kFieldTime: return family == kFamilyTime;
    default: return false;
  }
}

bool WrittenColumnOf(const CorvalinPDB& db, int field, const FieldDefinition& definition, const std::string& column,
                     int family, WrittenColumn* out) {
  // A field is kept only when its type is remembered and the column's family is the one FamilyFits
  // gives that type, so a Float written as a text column is not kept.
  if (!RemembersFieldType(definition.type) || !FamilyFits(definition.type, family)) return false;
  // The same name limits ParseWrittenColumns applies, so a kept column always reads back.
  if (column.empty() || column.size() > kLongestName) return false;
  WrittenColumn c;
  c.column = column;
  c.family = family;
  c.type = definition.type;
  // The length is clamped to the 0..32767 range the parser accepts. A Float's decimals above 4
  // become 2, since the parser refuses a Float with a length over 4.
  c.length = std::clamp<int32_t>(definition.length, 0, 32767);
  if (c.type == kFieldFloat && c.length > 4) c.length = 2;
  c.behavior = definition.behavior;
  c.appendPopups = definition.appendPopups;
  c.fieldName.assign(definition.name, strnlen(definition.name, sizeof definition.name - 1));
  if (c.type == kFieldPopup) {
    // The table may be null. The loop then writes no items and the default stays -1.
    const PopupTable* t = db.Popups().GetPopupTable(field);
    RecordKey key;
    DecodeRecordKey(&key, reinterpret_cast<const uint8_t*>(definition.defaultValue));
    for (int i = 0; t && i < t->itemCount && i < kMaxPopupItems; ++i) {
      if (!t->items[i]) continue;
      RecordKey itemKey;
      RecordKeyOfItem(*t->items[i], &itemKey);
      // The default index counts only the items pushed, so skipped null items shift it. When
      // several items match the key, the last one wins; an empty key picks none.
      if (!IsEmptyRecordKey(key) && !RecordKeysDiffer(itemKey, key)) c.defaultItem = static_cast<int>(c.items.size());
      const char* text = t->texts[i] ? t->texts[i].get() : "";
      // An item's text is cut at 255 bytes, or at its first NUL, to stay within what Text accepts
      // on reading.
      c.items.push_back({t->items[i]->level, std::string(text, strnlen(text, kLongestItem))});
    }
  } else if (c.type != kFieldDate && c.type != kFieldTime) {
    c.defaultText = DefaultTextOf(definition);
  }
  *out = std::move(c);
  return true;
}

std::string FormatWrittenColumns(const WrittenTable& table) {
  // The file starts "tidewell_columns 1", then the key line. Every line, the last included, ends
  // in '\n', as ParseWrittenColumns demands.
  std::string text = std::string(kFirstLine) + "\nkey ";
  AppendText(text, table.key);
  text += '\n';
  for (const WrittenColumn& c : table.columns) {
    text += "column ";
    AppendText(text, c.column);
    // The numbers are joined by single spaces, matching how Words splits a line.
    text += ' ' + std::to_string(c.family) + ' ' + std::to_string(c.type) + ' ' + std::to_string(c.length) + ' ' +
            std::to_string(c.behavior) + ' ' + std::to_string(c.appendPopups) + ' ';
    AppendText(text, c.fieldName);
    text += ' ';
    AppendText(text, c.defaultText);
    text += ' ' + std::to_string(c.defaultItem) + '\n';
    for (const WrittenItem& item : c.items) {
      text += "item " + std::to_string(item.level) + ' ';
      AppendText(text, item.text);
      text += '\n';
    }
  }
  // The column count lets the reader tell a whole file from one cut short.
  text += "end " + std::to_string(table.columns.size()) + '\n';
  return text;
}

std::string ParseWrittenColumns(std::string_view text, WrittenTable* out) {
  WrittenTable read;
  size_t lineNumber = 0;
  auto damaged = [&](const std::string& what) {
    return "is damaged: line " + std::to_string(lineNumber) + " " + what;
  };
  bool ended = false;
  std::set<std::string> names;
  size_t p = 0;
  while (p < text.size()) {
    const size_t end = text.find('\n', p);
    ++lineNumber;
    // A last line without '\n' counts as a cut file, even when it is the end line.
    if (end == std::string_view::npos) return damaged("does not end (the file was cut short)");
    const std::string_view line = text.substr(p, end - p);
    p = end + 1;
    // Any line after the end line, even an empty one, makes the file damaged.
    if (ended) return damaged("follows the end line");
    if (lineNumber == 1) {
      if (line != kFirstLine) return damaged("is not \"" + std::string(kFirstLine) + "\"");
      continue;
    }
    Words words(line);
    std::string_view word;
    if (!words.Word(&word)) return damaged("is empty");
    if (lineNumber == 2) {
      if (word != "key" || !words.Text(kLongestName, &read.key) || read.key.empty() || !words.AtEnd())
        return damaged("is not the key line");
      continue;
    }
    if (word == "column") {
      // The number of columns is capped at kFieldCount.
      if (read.columns.size() >= static_cast<size_t>(kFieldCount)) return damaged("is a column beyond the 100th");
      WrittenColumn c;
      long family = 0, type = 0, length = 0, behavior = 0, append = 0, defaultItem = 0;
      if (!words.Text(kLongestName, &c.column) || c.column.empty() || !words.Number(1, 7, &family) ||
          !words.Number(0, 18, &type) || !RemembersFieldType(static_cast<int>(type)) ||
          !FamilyFits(static_cast<int>(type), static_cast<int>(family)) || !words.Number(0, 32767, &length) ||
          (type == kFieldFloat && length > 4) || !words.Number(0, 255, &behavior) || !words.Number(0, 255, &append) ||
          !words.Text(sizeof(FieldDefinition::name) - 1, &c.fieldName) ||
          !words.Text(sizeof(FieldDefinition::defaultValue), &c.defaultText) ||
          !words.Number(-1, kMaxPopupItems - 1, &defaultItem) || !words.AtEnd())
        return damaged("is not a column of the form and ranges this file has");
      // Duplicates are judged byte for byte, so two names that differ only in letter case are both
      // accepted.
      if (!names.insert(c.column).second) return damaged("names the column \"" + c.column + "\" a second time");
      c.family = static_cast<int>(family);
      c.type = static_cast<int>(type);
      c.length = static_cast<int>(length);
      c.behavior = static_cast<uint8_t>(behavior);
      c.appendPopups = static_cast<uint8_t>(append);
      c.defaultItem = static_cast<int>(defaultItem);
      // Only a Pop-Up may name a default item. Whether that item exists is checked after every
      // line is read, because the items follow their column.
      if (c.type != kFieldPopup && c.defaultItem != -1) return damaged("gives a default item to a field without a list");
      read.columns.push_back(std::move(c));
    } else if (word == "item") {
      // An item belongs to the most recent column, which must be a Pop-Up.
      if (read.columns.empty() || read.columns.back().type != kFieldPopup)
        return damaged("is an item that follows no Pop-Up column");
      WrittenColumn& c = read.columns.back();
      if (c.items.size() >= static_cast<size_t>(kMaxPopupItems)) return damaged("is an item beyond the 60th");
      WrittenItem item;
      long level = 0;
      if (!words.Number(0, 255, &level) || !words.Text(kLongestItem, &item.text) || !words.AtEnd())
        return damaged("is not an item of the form and ranges this file has");
      item.level = static_cast<int>(level);
      c.items.push_back(std::move(item));
    } else if (word == "end") {
      long count = 0;
      // The count on the end line must equal the columns read. For example, three column lines
      // need "end 3".
      if (!words.Number(0, kFieldCount, &count) || !words.AtEnd() || static_cast<size_t>(count) != read.columns.size())
        return damaged("does not count the columns before it");
      ended = true;
    } else {
      return damaged("is neither a column, an item nor the end");
    }
  }
  // Empty text, or just the first line, leaves the loop with lineNumber below 2.
  if (lineNumber < 2) return "is damaged: it holds no key line";
  if (!ended) return "is damaged: it has no end line (the file was cut short)";
  for (const WrittenColumn& c : read.columns)
    if (c.defaultItem >= static_cast<int>(c.items.size()))
      return "is damaged: the column \"" + c.column + "\" has a default item beyond its list";
  *out = std::move(read);
  return {};
}

std::string WrittenColumnsPath(const std::string& folder, const std::string& key) {
  // FNV-1a of the key with its letters lowered: one file for the key however its letters are written.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : key) {
    // Lower-casing makes "A+B" and "a+b" hash alike and share one file. Distinct keys may still
    // collide, which is what the key check in RecallWrittenColumns catches.
    hash ^= ToLower1252(static_cast<uint8_t>(c));
    hash *= 0x100000001b3ull;
  }
  char name[32];
  // "tdc", 16 hex digits, ".txt" and the NUL together need 24 bytes, which fits the 32-byte
  // buffer.
  std::snprintf(name, sizeof name, "tdc%016llX.txt", static_cast<unsigned long long>(hash));
  return folder + "/" + name;
}

std::string RememberWrittenColumns(const WrittenTable& table, RegistryStore& store, FileSystem& files) {
  std::string why;
  const std::string folder = TidewellFolder(store, &why);
  if (folder.empty()) return why;
  const std::string path = WrittenColumnsPath(folder, table.key);
  const std::string text = FormatWrittenColumns(table);
  // The size is checked before anything is written, so a table too large to keep leaves the old
  // file in place and returns the reason.
  if (text.size() > kLargestWrittenColumnsFile) return path + " would be larger than 1 MB";
  const int error = ReplaceFileWith(files, path, [&](WritableFile& file) { return file.Append(text.data(), text.size()); });
  // Errors are returned as the path followed by the system's text for the error number.
  if (error != 0) return path + " could not be written: " + std::strerror(error);
  return {};
}

void ForgetWrittenColumns(const std::string& key, RegistryStore& store, FileSystem& files) {
  const std::string folder = TidewellFolder(store, nullptr);
  // Nothing happens without a snapshot folder, and whatever Remove returns is not used.
  if (!folder.empty()) files.Remove(WrittenColumnsPath(folder, key));
}

WrittenRecall RecallWrittenColumns(const std::string& key, WrittenTable* out, std::string* warning,
                                   RegistryStore& store, FileSystem& files) {
  const std::string folder = TidewellFolder(store, nullptr);
  if (folder.empty()) return WrittenRecall::kNone;
  const std::string path = WrittenColumnsPath(folder, key);
  FileBlock block;
  const int error = ReadWholeFile(files, path, &block, kLargestWrittenColumnsFile);
  // A missing file is not a fault; it means nothing was kept for the key.
  if (error == ENOENT) return WrittenRecall::kNone;
  std::string cause;
  WrittenTable read;
  // EFBIG is reported as a file over 1 MB. Other read errors take FileErrorCause's words, and a
  // file that was read is judged by ParseWrittenColumns.
  if (error == EFBIG)
    cause = "is damaged: it is larger than 1 MB";
  else if (error != 0)
    cause = FileErrorCause(error);
  else
    cause = ParseWrittenColumns(
        std::string_view(reinterpret_cast<const char*>(block.data.get()), block.size), &read);
  if (cause.empty()) {
    // The path comes from a hash, so a file may hold another key. Such a file is treated as no
    // file, not as a damaged one, and the comparison ignores letter case just as the hash does.
    if (!EqualsIgnoringCase(read.key, key)) return WrittenRecall::kNone;  // another key's file
    *out = std::move(read);
    return WrittenRecall::kFound;
  }
  // A damaged file gives kDamaged even when there is no `warning` to write into.
  if (warning)
    *warning = FileRefusalText("The file of exported fields", path, cause) +
               " It was not used: the table was imported by the import's own rules, as one exported elsewhere.";
  return WrittenRecall::kDamaged;
}

}  // namespace corvalin::exchange
