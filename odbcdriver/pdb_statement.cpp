#include "pdb_statement.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "column_names.h"
#include "connection.h"
#include "corvalin_pdb.h"
#include "bytes.h"
#include "dates.h"
#include "db_info.h"
#include "pdb_format.h"
#include "popups.h"
#include "driver_engine.h"
#include "file_utils.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The default C type's byte size of an SQL type; texts and binary data their column size.
int32_t TransferLength(SQLSMALLINT sqlType, int32_t size) {
  switch (sqlType) {
    case SQL_INTEGER: return 4;
    case SQL_DOUBLE: return 8;
    case SQL_BIT: return 1;
    case SQL_TIMESTAMP: return 16;
    default: return size;
  }
}

// The number of characters a value of the type needs when shown.
int32_t DisplaySize(SQLSMALLINT sqlType, int32_t size) {
  switch (sqlType) {
    case SQL_INTEGER: return 11;
    case SQL_DOUBLE: return 24;
    case SQL_BIT: return 1;
    case SQL_TIMESTAMP: return 19;
    default: return size;
  }
}

}  // namespace

PdbStatement::PdbStatement(CODBCConnection* connection) : SqlStatement(connection) {}

PdbStatement::~PdbStatement() = default;

std::string PdbStatement::TablePath(const std::string& defaultPath, const std::string& name) {
  std::string folder = defaultPath;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  std::string path;
  if (!name.empty() && name.front() == '/') {
    path = name;
  } else if (folder.empty()) {
    path = name;
  } else {
    path = folder + "/" + name;
  }
  const size_t slash = path.rfind('/');
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (fileName.find('.') == std::string::npos) path += ".pdb";

  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  // The file may be stored with other letter cases (Contacts.PDB): the first match in name order.
  const std::filesystem::path asked(path);
  const std::filesystem::path parent = asked.has_parent_path() ? asked.parent_path() : ".";
  const std::string wanted = asked.filename().string();
  std::vector<std::string> matches;
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (EqualIgnoringAsciiCase(entry, wanted)) matches.push_back(entry);
  }
  if (matches.empty()) return path;
  std::sort(matches.begin(), matches.end());
  return asked.has_parent_path() ? (parent / matches.front()).string() : matches.front();
}

int PdbStatement::OpenTable(const std::string& name) {
  if (path_.empty()) {
    const std::string defaultPath = Connection() ? Connection()->Attributes().Value("DefaultPath") : std::string();
    path_ = TablePath(defaultPath, name);
  }
  EnsureDriverEngine();
  database_ = std::make_unique<CorvalinPDB>(path_.c_str());
  if (ReloadDatabase(true) != 0) return -1;

  std::map<std::string, int>& names = MutableColumnNames();
  names.clear();
  const std::vector<std::string> columnNames = ColumnNamesOfLayout(database_->GetInfo().fields);
  for (size_t i = 0; i < columnNames.size(); ++i) {
    if (database_->GetInfo().fields[i].type == kFieldNotUsed || columnNames[i].empty()) continue;
    names[columnNames[i]] = static_cast<int>(i + 1);
  }
  return 0;
}

int PdbStatement::ReloadDatabase(bool force) {
  if (!database_ || !FileExists(path_.c_str())) {
    fresh_ = false;
    PostError("HY000", kMsgCannotOpenFile, path_.c_str());
    return -1;
  }
  // Unforced, a file that is still the one this statement read whole (same size and modification time
  // to the nanosecond) and that nothing changed in memory is not read again.
  if (!force && fresh_ && !database_->modified && !database_->FileChangedOnDisk()) return 0;
  fresh_ = false;
  char message[512] = {};
  if (database_->Open(message, sizeof message, 0) != 1) {
    PostError("HY000", kMsgCannotOpenFile, path_.c_str());
    return -1;
  }
  if (FormatVersion(database_->GetInfo()) < 3) {
    PostError("HY000", kMsgOldFileVersion);
    return -1;
  }
  database_->RememberFileTime();
  database_->SetModified(0);
  fresh_ = true;
  return 0;
}

int PdbStatement::ColumnFieldType(int column) const {
  if (column == 0) return kFieldUnique;
  if (!database_ || column < 1 || column > kFieldCount) return 0;
  return database_->GetInfo().fields[column - 1].type;
}

const corvalin::RecordEntry* PdbStatement::RecordEntry(int32_t record) const {
  if (!database_ || record < 0) return nullptr;
  return database_->GetRecordEntry(static_cast<uint32_t>(record));
}

int32_t PdbStatement::RecordCount() const {
  return database_ ? static_cast<int32_t>(database_->GetRecordCount()) : 0;
}

void PdbStatement::ReadField(const corvalin::RecordEntry* entry, int field, SqlValue* value) const {
  value->Clear();
  if (!database_ || !entry || !entry->image || field < 0 || field >= kFieldCount) return;
  const int type = database_->GetInfo().fields[field].type;
  if (type <= kFieldNotUsed || type > kFieldConditional) return;
  const uint8_t* image = entry->image.get();
  int length = 0;
  const int offset = FieldOffsetAndLength(field, image, entry->size, &length);
  if (offset < 0) return;
  const uint8_t* data = image + offset;
  const auto size = static_cast<size_t>(length);

  auto ownedText = [value](const char* text) {
    value->Set(SQL_VARCHAR, text, static_cast<SQLLEN>(std::strlen(text)));
  };
  switch (type) {
    case kFieldText:
    case kFieldFloat:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      if (size == 0) return;
      // The stored text ends in a NUL inside its slot; a damaged one that does not is copied.
      if (std::memchr(data, 0, size)) {
        value->SetBorrowedText(SQL_VARCHAR, reinterpret_cast<const char*>(data));
      } else {
        value->Set(SQL_VARCHAR, data, static_cast<SQLLEN>(size));
      }
      return;
    case kFieldInteger:
    case kFieldUnique:
      if (size >= 4) *value = SqlValue::Integer(static_cast<int32_t>(DecodeLE32(data)));
      return;
    case kFieldPopup: {
      if (size < static_cast<size_t>(kRecordKeySize)) return;
      RecordKey key;
      DecodeRecordKey(&key, data);
      // The item's text in the popup table, which lives as long as the rows that read it.
      const int item = database_->FindPopupItem(field, key);
      const PopupTable* table = database_->GetPopupTable(field);
      if (table && item >= 0 && item < kMaxPopupItems && table->texts[item]) {
        value->SetBorrowedText(SQL_VARCHAR, table->texts[item].get());
        return;
      }
      char text[256] = {};
      database_->PopupItemText(text, sizeof text, field, key);  // "No Value" for a key of no item
      ownedText(text);
      return;
    }
    case kFieldCheckBox:
      if (size >= 1) *value = SqlValue::Integer(data[0] != 0 ? 1 : 0);
      return;
    case kFieldImage:
      // The slot's first byte says whether it holds an image.
      if (size > 0 && data[0] != 0) value->SetBorrowed(SQL_VARBINARY, data, static_cast<SQLINTEGER>(size));
      return;
    case kFieldDate: {
      if (size < 4) return;
      // The calendar date of the stored day number (whole years, not the packed form that ends in 2031).
      int month = 0, day = 0, year = 0;
      DateFromField(data, &month, &day, &year);
      if (year == 1904) return;  // the empty date
      SQL_TIMESTAMP_STRUCT stamp{};
      stamp.year = static_cast<SQLSMALLINT>(year);
      stamp.month = static_cast<SQLUSMALLINT>(month);
      stamp.day = static_cast<SQLUSMALLINT>(day);
      value->Set(SQL_TIMESTAMP, &stamp, sizeof stamp);
      return;
    }
    case kFieldTime: {
      if (size < 4 || data[2] == 255) return;  // hour 255: no time
      SQL_TIMESTAMP_STRUCT stamp{};
      stamp.year = 1899;
      stamp.month = 12;
      stamp.day = 30;
      stamp.hour = data[2];
      stamp.minute = data[1];
      stamp.second = data[0];
      value->Set(SQL_TIMESTAMP, &stamp, sizeof stamp);
      return;
    }
    case kFieldLink:
    case kFieldLinked: {
      // "number, id, created, serial": the record's own header for a Link, the stored key for a Linked.
      char text[128] = {};
      database_->FormatFieldValue(image, field, text, sizeof text, 1, 0, entry->size);
      ownedText(text);
      return;
    }
    case kFieldCalculated: {
      char text[256] = {};
      database_->FormatCalculatedText(field, text, sizeof text, image, entry->size);
      ownedText(text);
      return;
    }
    default:
      return;  // headings and relationships hold no value
  }
}

int PdbStatement::SaveIfModified() {
  if (database_ && database_->modified) database_->Save();
  return 0;
}

int PdbStatement::ApplyChanges() {
  if (Kind() == kStatementSelect) return 0;
  CloseCursor();
  PostError("HYC00", kMsgNotImplemented);
  return -1;
}

SQLRETURN PdbStatement::ColumnAttribute(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                                        SQLSMALLINT textBufferLength, SQLSMALLINT* textLength,
                                        SQLLEN* number) {
  auto setNumber = [number](SQLLEN value) {
    if (number) *number = value;
    return SQL_SUCCESS;
  };
  auto giveText = [&](const std::string& value) {
    return ReturnString(value, text, textBufferLength, textLength, true);
  };
  switch (type) {
    case SQL_COLUMN_COUNT:
      return setNumber(ResultColumns());
    case SQL_COLUMN_TABLE_NAME:
      return giveText(path_);
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
      return giveText("");
    default:
      break;
  }
  if (column > ResultColumns()) return PostError("07009", kMsgColumnOutOfRange);
  const ResultColumn& c = Columns()[column];
  const bool bookmark = column == 0;
  switch (type) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      return giveText(c.name);
    case SQL_COLUMN_TYPE:
      return setNumber(c.sqlType);
    case SQL_COLUMN_LENGTH:
      return setNumber(bookmark ? c.columnSize : TransferLength(c.sqlType, c.columnSize));
    case SQL_COLUMN_DISPLAY_SIZE:
      return setNumber(bookmark ? c.columnSize : DisplaySize(c.sqlType, c.columnSize));
    case SQL_COLUMN_PRECISION:
      return setNumber(bookmark ? 0 : c.columnSize);
    case SQL_COLUMN_SCALE:
    case SQL_COLUMN_UNSIGNED:
      return setNumber(0);
    case SQL_COLUMN_NULLABLE:
      return setNumber(c.nullable);
    case SQL_COLUMN_MONEY:
      return giveText("n");
    case SQL_COLUMN_UPDATABLE:
      return setNumber(column > 0 ? 1 : 0);
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_SEARCHABLE:
      return SQL_SUCCESS;
    case SQL_COLUMN_CASE_SENSITIVE:
      return setNumber(1);
    case SQL_COLUMN_TYPE_NAME: {
      if (c.columnNumber == 0) return giveText("");
      const FieldTypeInfo* info = FieldTypeInfoOf(ColumnFieldType(c.columnNumber));
      return giveText(info ? info->typeName : "");
    }
    default:
      return PostError("HYC00", kMsgNotImplemented);
  }
}

}  // namespace corvalin::odbc
