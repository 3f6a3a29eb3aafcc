// The catalog result sets: their column tables and the listing of files, fields and types.
#include "catalog_result_sets.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "codepage.h"
#include "column_names.h"
#include "connection.h"
#include "db_info.h"
#include "file_checks.h"
#include "pdb_file.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

// Builds a VARCHAR column description of size 255. Nullable defaults to SQL_NULLABLE, so the
// tables below pass SQL_NO_NULLS only for the columns that always get a value.
constexpr ResultColumn Varchar(const char* name, SQLSMALLINT nullable = SQL_NULLABLE) {
  return {name, SQL_VARCHAR, 255, nullable, 0, nullptr};
}
// Same as Varchar, but for a SMALLINT column of size 2.
constexpr ResultColumn Smallint(const char* name, SQLSMALLINT nullable = SQL_NULLABLE) {
  return {name, SQL_SMALLINT, 2, nullable, 0, nullptr};
}
// Same as Varchar, but for an INTEGER column of size 4.
constexpr ResultColumn Integer(const char* name, SQLSMALLINT nullable = SQL_NULLABLE) {
  return {name, SQL_INTEGER, 4, nullable, 0, nullptr};
}

// Entry 0 is the bookmark, so each ODBC column number is also its index here and in
// ResultRow::values. TablesResultSet::Execute relies on this when it writes values[1] for the
// qualifier, values[3] for the name and values[4] for the type.
constexpr ResultColumn kTablesColumns[] = {
    kBookmarkColumn,
    Varchar("TABLE_QUALIFIER"),
    Varchar("TABLE_OWNER"),
    Varchar("TABLE_NAME", SQL_NO_NULLS),
    Varchar("TABLE_TYPE", SQL_NO_NULLS),
    Varchar("REMARKS"),
};

// ColumnsResultSet::Execute fills indexes 1, 3–8, 10 and 11 in this order. TABLE_OWNER,
// DECIMAL_DIGITS and REMARKS keep the default SqlValue that AddRow gives them.
constexpr ResultColumn kColumnsColumns[] = {
    kBookmarkColumn,
    Varchar("TABLE_QUALIFIER"),
    Varchar("TABLE_OWNER"),
    Varchar("TABLE_NAME", SQL_NO_NULLS),
    Varchar("COLUMN_NAME", SQL_NO_NULLS),
    Smallint("DATA_TYPE", SQL_NO_NULLS),
    Varchar("TYPE_NAME", SQL_NO_NULLS),
    Integer("COLUMN_SIZE"),
    Integer("BUFFER_LENGTH"),
    Integer("DECIMAL_DIGITS"),
    Integer("NUM_PREFIX_RADIX"),
    Smallint("NULLABLE", SQL_NO_NULLS),
    Varchar("REMARKS"),
};

// SpecialColumnsResultSet::Execute adds no rows, so a client only sees these column descriptions.
constexpr ResultColumn kSpecialColumnsColumns[] = {
    kBookmarkColumn,
    Smallint("SCOPE"),
    Varchar("COLUMN_NAME", SQL_NO_NULLS),
    Smallint("DATA_TYPE", SQL_NO_NULLS),
    Varchar("TYPE_NAME", SQL_NO_NULLS),
    Integer("COLUMN_SIZE"),
    Integer("BUFFER_LENGTH"),
    Smallint("DECIMAL_DIGITS"),
    Smallint("PSEUDO_COLUMN"),
};

// ASC_OR_DESC is the one CHAR column of size 1, so it is written out in full instead of using a
// helper.
constexpr ResultColumn kStatisticsColumns[] = {
    kBookmarkColumn,
    Varchar("TABLE_QUALIFIER"),
    Varchar("TABLE_OWNER"),
    Varchar("TABLE_NAME", SQL_NO_NULLS),
    Smallint("NON_UNIQUE"),
    Varchar("INDEX_QUALIFIER"),
    Varchar("INDEX_NAME"),
    Smallint("TYPE", SQL_NO_NULLS),
    Smallint("ORDINAL_POSITION"),
    Varchar("COLUMN_NAME"),
    {"ASC_OR_DESC", SQL_CHAR, 1, SQL_NULLABLE, 0, nullptr},
    Integer("CARDINALITY"),
    Integer("PAGES"),
    Integer("FILTER_CONDITION"),
};

// TypeInfoResultSet::Execute fills indexes 1–5, 7–9, 11 and 12, so these positions must stay in
// this order.
constexpr ResultColumn kTypeInfoColumns[] = {
    kBookmarkColumn,
    Varchar("TYPE_NAME", SQL_NO_NULLS),
    Smallint("DATA_TYPE", SQL_NO_NULLS),
    Integer("COLUMN_SIZE"),
    Varchar("LITERAL_PREFIX"),
    Varchar("LITERAL_SUFFIX"),
    Varchar("CREATE_PARAMS"),
    Smallint("NULLABLE", SQL_NO_NULLS),
    Smallint("CASE_SENSITIVE", SQL_NO_NULLS),
    Smallint("SEARCHABLE", SQL_NO_NULLS),
    Smallint("UNSIGNED_ATTRIBUTE"),
    Smallint("FIXED_PREC_SCALE", SQL_NO_NULLS),
    Smallint("AUTO_UNIQUE_VALUE"),
    Varchar("LOCAL_TYPE_NAME"),
    Smallint("MINIMUM_SCALE"),
    Smallint("MAXIMUM_SCALE"),
};

// Takes the count from the array type at compile time, so the count passed with a table always
// matches it, bookmark entry included.
template <size_t N>
constexpr int Entries(const ResultColumn (&)[N]) {
  return static_cast<int>(N);
}

// Folds only A–Z. Bytes outside ASCII, such as UTF-8 or Windows-1252 letters, must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Turns backslashes into forward slashes, so later code only has to look for '/' (and ':') when it
// splits folder from file.
std::string WithSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The file name without its last four characters (the extension).
std::string TableNameOf(const std::string& fileName) {
  // Example: "Stock.pdb" gives "Stock". The extension is not checked, and a name shorter than four
  // characters comes back whole.
  return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : fileName;
}

}  // namespace

// ---- File search ----

FileNamePattern FileNamePattern::FromWildcards(std::string_view text) {
  // Turns each character into one token: '*' is any run, '?' is any one character. There is no
  // escape character, so a literal '*' or '?' cannot be asked for.
  FileNamePattern pattern;
  for (char c : text) {
    if (c == '*')
      pattern.tokens_.push_back({kAnyRun, 0});
    else if (c == '?')
      pattern.tokens_.push_back({kAnyOne, 0});
    else
      pattern.tokens_.push_back({kLiteral, c});
  }
  return pattern;
}

// Reads an ODBC search pattern: '%' is any run, '_' is any one character, and a backslash makes
// the next character literal. A backslash at the very end is dropped. Example: "a\_b%" gives the
// literals a, _ and b, then any run.
FileNamePattern FileNamePattern::FromSearchPattern(std::string_view text) {
  FileNamePattern pattern;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      pattern.tokens_.push_back({kAnyRun, 0});
    } else if (c == '_') {
      pattern.tokens_.push_back({kAnyOne, 0});
    } else if (c == '\\') {
      if (i + 1 < text.size()) pattern.tokens_.push_back({kLiteral, text[++i]});
    } else {
      pattern.tokens_.push_back({kLiteral, c});
    }
  }
  return pattern;
}

// Adds the text as literal tokens after the pattern. ColumnsResultSet uses this to add ".pdb",
// which a search pattern could not otherwise spell with a literal '_' or '%'.
void FileNamePattern::AppendLiteral(std::string_view text) {
  for (char c : text) tokens_.push_back({kLiteral, c});
}

bool FileNamePattern::Matches(std::string_view name) const {
  // Iterative wildcard match with one backtracking point (the last "any run").
  size_t t = 0, n = 0;
  size_t starToken = std::string_view::npos, starName = 0;
  // Example: the tokens a*c against "abbc". 'a' matches, then '*' sets starToken=1 and starName=1.
  // 'c' fails on 'b' twice, and each time the star takes one more character. 'c' then matches the
  // last character and t ends at 3.
  while (n < name.size()) {
    if (t < tokens_.size() && tokens_[t].kind == kAnyRun) {
      starToken = t++;
      starName = n;
    } else if (t < tokens_.size() &&
               (tokens_[t].kind == kAnyOne || LowerAscii(tokens_[t].c) == LowerAscii(name[n]))) {
      ++t;
      ++n;
    } else if (starToken != std::string_view::npos) {
      t = starToken + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == kAnyRun) ++t;
  return t == tokens_.size();
}

// An empty folder means the working folder. If the folder cannot be opened, no names come back. If
// iteration fails partway, the names found so far come back.
std::vector<std::string> FindFiles(const std::string& folder, const FileNamePattern& pattern) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), error);
  if (error) return names;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    std::error_code statusError;
    // An entry whose status cannot be read counts as not a regular file and is skipped.
    if (!it->is_regular_file(statusError)) continue;
    std::string name = it->path().filename().string();
    if (pattern.Matches(name)) names.push_back(std::move(name));
  }
  // Sorted by byte value, so rows come out in the same order however the file system lists the
  // folder.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- CatalogResultSet ----

CatalogResultSet::CatalogResultSet(CODBCConnection* connection, const ResultColumn* columns, int entries)
    : ResultSet(connection) {
  // The table is given together with its entry count, bookmark included.
  SetColumns(columns, entries);
}

// A qualifier given in the call wins. Otherwise the connection's DefaultPath attribute is used, or
// an empty text when there is no connection. Both are given forward slashes.
std::string CatalogResultSet::Qualifier(const std::string& callQualifier) const {
  if (!callQualifier.empty()) return WithSlashes(callQualifier);
  return Connection() ? WithSlashes(Connection()->Attributes().Value("DefaultPath")) : std::string();
}

// The bookmark is the row's 0-based position. values has one slot more than ResultColumns()
// because slot 0 holds the bookmark. The reference returned is only good until the next AddRow,
// because push_back may move the rows.
ResultRow& CatalogResultSet::AddRow() {
  ResultRow row;
  row.bookmark = static_cast<int32_t>(Rows().size());
  row.values.resize(static_cast<size_t>(ResultColumns() + 1));
  row.values[0] = SqlValue::Integer(row.bookmark);
  Rows().push_back(std::move(row));
  return Rows().back();
}

SQLRETURN CatalogResultSet::ColumnAttribute(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                                            SQLSMALLINT textBufferLength, SQLSMALLINT* textLength,
                                            SQLLEN* number) {
  // A null number pointer is allowed: the value is dropped and the call still succeeds.
  auto giveNumber = [number](SQLLEN value) {
    if (number) *number = value;
    return SQL_SUCCESS;
  };
  auto giveText = [&](const char* value) {
    return ReturnClientString(value ? value : "", text, textBufferLength, textLength, true);
  };
  switch (type) {
    // These attributes are answered before the column is checked, so they work with any column
    // number.
    case SQL_COLUMN_COUNT:
      return giveNumber(ResultColumns());
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
      return giveText("");
    default:
      break;
  }
  // Column 0 passes this check and describes the bookmark entry of the table.
  if (column > ResultColumns()) return PostError("07009", kMsgColumnOutOfRange);
  const ResultColumn& c = Columns()[column];
  switch (type) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      return giveText(c.name);
    case SQL_COLUMN_TYPE:
      return giveNumber(c.sqlType);
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_DISPLAY_SIZE:
      return giveNumber(c.columnSize);
    case SQL_COLUMN_PRECISION:
    case SQL_COLUMN_SCALE:
    case SQL_COLUMN_UNSIGNED:
    case SQL_COLUMN_UPDATABLE:
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_SEARCHABLE:
      // These attributes are reported as 0 for every catalog column. Case sensitivity is 1, the
      // type name is empty, and any other attribute gives HYC00.
      return giveNumber(0);
    case SQL_COLUMN_NULLABLE:
      return giveNumber(c.nullable);
    case SQL_COLUMN_CASE_SENSITIVE:
      return giveNumber(1);
    case SQL_COLUMN_TYPE_NAME:
      return giveText("");
    default:
      return PostError("HYC00", kMsgNotImplemented);
  }
}

// ---- TablesResultSet ----

TablesResultSet::TablesResultSet(CODBCConnection* connection, std::string qualifier, std::string owner,
                                 std::string tableName, std::string tableType, TablesListing listing)
    : CatalogResultSet(connection, kTablesColumns, Entries(kTablesColumns)),
      qualifier_(std::move(qualifier)),
      owner_(std::move(owner)),
      tableName_(std::move(tableName)),
      tableType_(std::move(tableType)),
      listing_(listing) {}

namespace {

// Whether a table type list ("TABLE", "'TABLE','VIEW'", "%") asks for tables: no list, "%" (every type)
// or TABLE among its items. Items are separated by commas, bare or in single quotes, with spaces around.
bool TypeListAsksForTables(const std::string& list) {
  if (list.empty()) return true;
  size_t start = 0;
  // The condition `<=` lets a trailing comma produce one last empty item. The comparison is
  // case-sensitive: "'VIEW', 'TABLE'" gives true, but "table" gives false.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    const size_t first = item.find_first_not_of(' ');
    const size_t last = item.find_last_not_of(' ');
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
    if (item == "TABLE" || item == "%") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

SQLRETURN TablesResultSet::Execute(const SqlValue*, int) {
  // The cursor is closed before any row is added for this run.
  CloseCursor();
  // The table-types listing is a single row with TABLE in column 4. The owners listing has no
  // rows. A table listing whose type list leaves out TABLE also has no rows.
  if (listing_ == TablesListing::kTableTypes) {
    AddRow().values[4] = SqlValue::Text("TABLE");
    return SQL_SUCCESS;
  }
  if (listing_ == TablesListing::kOwners) return SQL_SUCCESS;
  if (listing_ == TablesListing::kTables && !TypeListAsksForTables(tableType_)) return SQL_SUCCESS;

  // The qualifiers listing asks for the connection's own folder: "%" is no folder.
  std::string qualifier = Qualifier(listing_ == TablesListing::kQualifiers ? std::string() : qualifier_);
  // The trailing '/' lets a bare DefaultFile name be appended straight to the folder.
  if (!qualifier.empty() && qualifier.back() != '/') qualifier += '/';
  std::string defaultFile = Connection() ? WithSlashes(Connection()->Attributes().Value("DefaultFile")) : "";
  std::string pattern;
  if (defaultFile.empty())
    pattern = qualifier + "*.pdb";
  else if (defaultFile.find_first_of("/:") == std::string::npos)
    pattern = qualifier + defaultFile;
  else
    pattern = defaultFile;

  // The split is at the last '/' or ':', so "C:stock.pdb" gives the folder "C:". The folder keeps
  // its separator, so folder + name is the file's path.
  size_t cut = pattern.find_last_of("/:");
  std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  std::string filePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (listing_ == TablesListing::kQualifiers) {
    // The qualifiers listing has one row, or none when the pattern has no folder part.
    if (!folder.empty()) AddRow().values[1] = SqlValue::Utf8Text(folder);
    return SQL_SUCCESS;
  }

  for (const std::string& name : FindFiles(folder, FileNamePattern::FromWildcards(filePattern))) {
    PdbHeader header;  // this listing's own: nothing shared with other threads
    // Only files whose header reads with result 1 become tables. Any other file is skipped without
    // an error.
    if (ReadPdbHeader((folder + name).c_str(), &header) != 1) continue;
    ResultRow& row = AddRow();
    // Folder and file names go out as the file system spells them (UTF-8), even with characters that
    // Windows-1252 has no form for; the set's other texts are Windows-1252 like every other.
    row.values[1] = SqlValue::Utf8Text(folder);
    row.values[3] = SqlValue::Utf8Text(TableNameOf(name));
    row.values[4] = SqlValue::Text("TABLE");
  }
  return SQL_SUCCESS;
}

// ---- ColumnsResultSet ----

ColumnsResultSet::ColumnsResultSet(CODBCConnection* connection, std::string qualifier, std::string owner,
                                   std::string tableName, bool tableNameGiven, std::string columnName)
    : CatalogResultSet(connection, kColumnsColumns, Entries(kColumnsColumns)),
      qualifier_(std::move(qualifier)),
      owner_(std::move(owner)),
      tableName_(std::move(tableName)),
      tableNameGiven_(tableNameGiven),
      columnName_(std::move(columnName)) {}

SQLRETURN ColumnsResultSet::Execute(const SqlValue*, int) {
  CloseCursor();
  std::string qualifier = Qualifier(qualifier_);
  // Drops one trailing slash unless the qualifier is "/" alone. Example: "C:/data/" goes out in
  // column 1 as "C:/data", and the search folder becomes "C:/data/".
  if (!qualifier.empty() && qualifier.back() == '/' && qualifier.size() > 1) qualifier.pop_back();
  std::string folder = qualifier.empty() ? std::string() : qualifier.back() == '/' ? qualifier : qualifier + '/';

  // With no table name, '%' matches every .pdb file. A given but empty name matches only a file
  // named exactly ".pdb".
  FileNamePattern pattern = FileNamePattern::FromSearchPattern(tableNameGiven_ ? tableName_ : "%");
  pattern.AppendLiteral(".pdb");

  // One record is allocated for the call and refilled for each file.
  auto info = std::make_unique<DbInfoRecord>();
  for (const std::string& name : FindFiles(folder, pattern)) {
    std::string path = folder + name;
    // Unlike the tables listing, one unreadable file ends the call with HY000. The message is the
    // file-check refusal, or a damaged-layout text when that check finds nothing, converted to
    // Windows-1252.
    if (!ReadDbInfoFromFile(info.get(), path.c_str())) {
      std::string refusal = DatabaseFileRefusal(path);
      if (refusal.empty())
        refusal = FileRefusalText("The database", path, "is damaged: its layout (record 0) cannot be decoded");
      return PostError("HY000", kMsgCannotOpenFile, Utf8ToCp1252(refusal).c_str());
    }

    const std::string table = TableNameOf(name);
    std::vector<std::string> names = ColumnNamesOfLayout(info->fields);
    // names is read at each field index, so ColumnNamesOfLayout must return an entry for every one
    // of the kFieldCount fields. Not used, heading, relationship and external fields, and types
    // without type info, give no row.
    for (int i = 0; i < kFieldCount; ++i) {
      int type = info->fields[i].type;
      if (type == kFieldNotUsed || type == kFieldHeading || type == kFieldRelationship || type == kFieldExternal)
        continue;
      const FieldTypeInfo* typeInfo = FieldTypeInfoOf(type);
      if (!typeInfo) continue;
      ResultRow& row = AddRow();
      row.values[1] = SqlValue::Utf8Text(qualifier);
      row.values[3] = SqlValue::Utf8Text(table);
      row.values[4] = SqlValue::Text(names[static_cast<size_t>(i)]);
      row.values[5] = SqlValue::Integer(typeInfo->sqlType);
      row.values[6] = SqlValue::Text(typeInfo->typeName);
      // A text's size is the characters its field holds (what a written text keeps); a SELECT describes a
      // column by its longest text where that is longer.
      const int32_t size = ColumnSizeOfField(info->fields[i]);
      const bool text = type == kFieldText || type == kFieldDbPopup || type == kFieldNote;
      row.values[7] = SqlValue::Integer(size);
      // BUFFER_LENGTH is the field's size for the three text types, and the type's fixed column
      // size otherwise.
      row.values[8] = SqlValue::Integer(text ? size : typeInfo->columnSize);
      // NUM_PREFIX_RADIX is 10 only for types that have a precision. DECIMAL_DIGITS is never set.
      if (typeInfo->precision != 0) row.values[10] = SqlValue::Integer(10);
      row.values[11] = SqlValue::Integer(typeInfo->nullable);
    }
  }
  return SQL_SUCCESS;
}

// ---- SpecialColumnsResultSet and StatisticsResultSet ----

SpecialColumnsResultSet::SpecialColumnsResultSet(CODBCConnection* connection, SQLUSMALLINT identifierType,
                                                 std::string qualifier, std::string owner,
                                                 std::string tableName, SQLUSMALLINT scope,
                                                 SQLUSMALLINT nullable)
    : CatalogResultSet(connection, kSpecialColumnsColumns, Entries(kSpecialColumnsColumns)),
      identifierType_(identifierType),
      qualifier_(std::move(qualifier)),
      owner_(std::move(owner)),
      tableName_(std::move(tableName)),
      scope_(scope),
      nullable_(nullable) {}

SQLRETURN SpecialColumnsResultSet::Execute(const SqlValue*, int) {
  // The result has no rows: only the column descriptions are offered.
  CloseCursor();
  return SQL_SUCCESS;
}

StatisticsResultSet::StatisticsResultSet(CODBCConnection* connection, std::string qualifier, std::string owner,
                                         std::string tableName, SQLUSMALLINT unique, SQLUSMALLINT accuracy)
    : CatalogResultSet(connection, kStatisticsColumns, Entries(kStatisticsColumns)),
      qualifier_(std::move(qualifier)),
      owner_(std::move(owner)),
      tableName_(std::move(tableName)),
      unique_(unique),
      accuracy_(accuracy) {}

SQLRETURN StatisticsResultSet::Execute(const SqlValue*, int) {
  // The result has no rows, whatever the table, unique and accuracy arguments are.
  CloseCursor();
  return SQL_SUCCESS;
}

// ---- TypeInfoResultSet ----

TypeInfoResultSet::TypeInfoResultSet(CODBCConnection* connection, SQLSMALLINT sqlType)
    : CatalogResultSet(connection, kTypeInfoColumns, Entries(kTypeInfoColumns)), sqlType_(sqlType) {}

SQLRETURN TypeInfoResultSet::Execute(const SqlValue*, int) {
  CloseCursor();
  // Lists field types 1 up to kFieldTypeCount - 1, one row each, unless sqlType_ filters them.
  // Several field types that share an SQL type give several rows for that type.
  for (int fieldType = 1; fieldType < kFieldTypeCount; ++fieldType) {
    const FieldTypeInfo* t = FieldTypeInfoOf(fieldType);
    if (sqlType_ != SQL_ALL_TYPES && sqlType_ != t->sqlType) continue;
    ResultRow& row = AddRow();
    row.values[1] = SqlValue::Text(t->typeName);
    row.values[2] = SqlValue::Integer(t->sqlType);
    // COLUMN_SIZE is the type's precision when that is not 0, and its column size otherwise.
    row.values[3] = SqlValue::Integer(t->precision != 0 ? t->precision : t->columnSize);
    if (t->prefix) row.values[4] = SqlValue::Text(t->prefix);
    if (t->suffix) row.values[5] = SqlValue::Text(t->suffix);
    // Every type is reported as nullable unknown, case-sensitive, searchable except with LIKE, and
    // of fixed precision and scale. AUTO_UNIQUE_VALUE is set, to 1, only for kFieldUnique.
    row.values[7] = SqlValue::Integer(SQL_NULLABLE_UNKNOWN);
    row.values[8] = SqlValue::Integer(1);
    row.values[9] = SqlValue::Integer(SQL_ALL_EXCEPT_LIKE);
    row.values[11] = SqlValue::Integer(1);
    if (fieldType == kFieldUnique) row.values[12] = SqlValue::Integer(1);
  }
  return SQL_SUCCESS;
}

}  // namespace corvalin::odbc
