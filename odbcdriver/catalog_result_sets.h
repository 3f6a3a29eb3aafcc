// The result sets of the five catalog calls: SQLTables, SQLColumns, SQLSpecialColumns, SQLStatistics
// and SQLGetTypeInfo. Each keeps the arguments of its call, builds all its rows in Execute (called once
// right after it is made) and describes its columns by a fixed table. A table is a database file of the
// connection's folder; the qualifier is that folder.
//
// Paths: "/" separates folders; a "\" in a qualifier or default file counts as "/". File-name patterns
// match without regard to ASCII letter case (".pdb" finds "X.PDB"), and files are listed in the byte
// order of their names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result_set.h"

namespace corvalin::odbc {

// A file-name pattern: literal characters, any one character, any run of characters. Literals match
// without regard to ASCII letter case.
class FileNamePattern {
 public:
  // From a wildcard text: "*" any run, "?" any one character, everything else literal.
  static FileNamePattern FromWildcards(std::string_view text);
  // From an SQL search pattern: "%" any run, "_" any one, "\" makes the next character literal (a final
  // "\" is dropped); every other character literal.
  static FileNamePattern FromSearchPattern(std::string_view text);
  void AppendLiteral(std::string_view text);
  bool Matches(std::string_view name) const;

 private:
  enum Kind : char { kLiteral, kAnyOne, kAnyRun };
  struct Token {
    Kind kind;
    char c;
  };
  std::vector<Token> tokens_;
};

// The names of the regular files in `folder` (the current folder when empty) whose names match, in
// byte order. An unreadable folder gives none.
std::vector<std::string> FindFiles(const std::string& folder, const FileNamePattern& pattern);

// The base of the catalog sets: rows hold their own values, no parameters, and SQLColAttributes
// answers from the column table.
class CatalogResultSet : public ResultSet {
 public:
  CatalogResultSet(CODBCConnection* connection, const ResultColumn* columns, int entries);

  // SQL_COLUMN_COUNT: N for any column. SQL_COLUMN_TABLE_NAME, _OWNER_NAME, _QUALIFIER_NAME: the empty
  // text for any column. Other types for a column above N: 07009 (10006). SQL_COLUMN_NAME, _LABEL: the
  // name; _TYPE: the SQL type; _LENGTH, _DISPLAY_SIZE: the column size; _PRECISION, _SCALE, _UNSIGNED,
  // _UPDATABLE, _AUTO_INCREMENT, _SEARCHABLE: 0; _NULLABLE: the nullable value; _CASE_SENSITIVE: 1;
  // _TYPE_NAME: the empty text. SQL_COLUMN_MONEY and any other type: HYC00 (10001), SQL_ERROR. Texts go
  // through ReturnString with truncation warnings.
  SQLRETURN ColumnAttribute(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                            SQLSMALLINT textBufferLength, SQLSMALLINT* textLength, SQLLEN* number) override;

 protected:
  // The call's qualifier, or the connection's DefaultPath when it is empty, with "\" as "/".
  std::string Qualifier(const std::string& callQualifier) const;
  // A new row with every value NULL but value 0, the bookmark (the number of rows before it).
  ResultRow& AddRow();
};

// SQLTables: the database files (creator "Crvl") of the folder: TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME,
// TABLE_TYPE, REMARKS. The table type argument is a list of types separated by commas, each bare or in
// single quotes: a list without the type TABLE (case matters) gives no rows; "%" (every type) lists the
// tables. Three other listings answer "%" in one argument with the other names given as empty strings
// (not missing: a missing argument means any): the table types (the type "%" with qualifier, owner and
// table name empty; one row, "TABLE"), the qualifiers (the qualifier "%" with owner and table name empty;
// one row, the folder the tables are listed from) and the owners (the owner "%" with qualifier and table
// name empty; no rows: the driver has no owners).
// With the connection's DefaultFile set only that file is searched (put in the qualifier's folder when it
// names no folder). The owner and table-name arguments are not used.
enum class TablesListing { kTables, kTableTypes, kQualifiers, kOwners };

class TablesResultSet : public CatalogResultSet {
 public:
  TablesResultSet(CODBCConnection* connection, std::string qualifier, std::string owner, std::string tableName,
                  std::string tableType, TablesListing listing);
  SQLRETURN Execute(const SqlValue* parameters, int count) override;

 private:
  std::string qualifier_, owner_, tableName_, tableType_;
  TablesListing listing_;
};

// SQLColumns: the fields of every file "<qualifier>/<table pattern>.pdb" (a missing table pattern is "%"),
// named as the statements name them; not-used, heading, relationship and external fields are left out.
// Each file's header and record 0 are read; a file that does not read as a database stops the listing
// with HY000 (10010) and SQL_ERROR, the rows made before it staying. The column-name argument is not
// used.
class ColumnsResultSet : public CatalogResultSet {
 public:
  ColumnsResultSet(CODBCConnection* connection, std::string qualifier, std::string owner, std::string tableName,
                   bool tableNameGiven, std::string columnName);
  SQLRETURN Execute(const SqlValue* parameters, int count) override;

 private:
  std::string qualifier_, owner_, tableName_;
  bool tableNameGiven_;
  std::string columnName_;
};

// SQLSpecialColumns: its eight columns and no rows.
class SpecialColumnsResultSet : public CatalogResultSet {
 public:
  SpecialColumnsResultSet(CODBCConnection* connection, SQLUSMALLINT identifierType, std::string qualifier,
                          std::string owner, std::string tableName, SQLUSMALLINT scope, SQLUSMALLINT nullable);
  SQLRETURN Execute(const SqlValue* parameters, int count) override;

 private:
  SQLUSMALLINT identifierType_;
  std::string qualifier_, owner_, tableName_;
  SQLUSMALLINT scope_, nullable_;
};

// SQLStatistics: its thirteen columns and no rows.
class StatisticsResultSet : public CatalogResultSet {
 public:
  StatisticsResultSet(CODBCConnection* connection, std::string qualifier, std::string owner,
                      std::string tableName, SQLUSMALLINT unique, SQLUSMALLINT accuracy);
  SQLRETURN Execute(const SqlValue* parameters, int count) override;

 private:
  std::string qualifier_, owner_, tableName_;
  SQLUSMALLINT unique_, accuracy_;
};

// SQLGetTypeInfo: one row per field type 1-18 whose SQL type is the one asked for (every type for
// SQL_ALL_TYPES), in field-type order.
class TypeInfoResultSet : public CatalogResultSet {
 public:
  TypeInfoResultSet(CODBCConnection* connection, SQLSMALLINT sqlType);
  SQLRETURN Execute(const SqlValue* parameters, int count) override;

 private:
  SQLSMALLINT sqlType_;
};

}  // namespace corvalin::odbc
