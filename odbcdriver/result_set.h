// ResultSet: the rows a statement hands out, made by a prepared statement or a catalog call. It is a
// CODBCObject (its diagnostics come out before the statement's own) and holds:
//   - the column descriptions: a table of ResultColumn entries owned elsewhere (a static table of a
//     catalog set, the statement's own list of an SQL statement). Entry 0 describes the bookmark column
//     {"", SQL_INTEGER, 4, not nullable}; entries 1..N are the result columns, so the result has N;
//   - the rows (ResultRow, in result order) and the current row (-1 before the first);
//   - the parameter values of the current execution (SQL statements only).
// The base implements describing columns, moving through the rows, SQLGetData, counting, closing and
// sorting. Kinds of result set override Execute, ValueAt, ParameterCount and ColumnAttribute; the
// base's own versions serve a set whose rows hold their values (ValueAt reads the row's own value).
//
// Threads: a result set belongs to its statement and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odbc_object.h"
#include "sql_value.h"

namespace corvalin {
struct RecordEntry;
}  // namespace corvalin

namespace corvalin::odbc {

class CODBCConnection;

// One column description.
struct ResultColumn {
  const char* name = "";
  SQLSMALLINT sqlType = 0;
  int32_t columnSize = 0;
  SQLSMALLINT nullable = SQL_NULLABLE;
  // For SQL statements: the table column the result column shows (0 for the bookmark) and the value
  // it computes, when it is not a plain column. 0 and null in the catalog tables.
  SQLSMALLINT columnNumber = 0;
  SqlValue* value = nullptr;
};

// The bookmark column's description, entry 0 of every column table.
inline constexpr ResultColumn kBookmarkColumn{"", SQL_INTEGER, 4, SQL_NO_NULLS, 0, nullptr};

// One row. For an SQL statement the bookmark is the record index, the statement kind and record entry
// say where the row came from, and the cache holds the row's values, filled column by column as they
// are read; catalog rows have 0 and none in these and their own values, value 0 repeating the bookmark.
struct ResultRow {
  int32_t bookmark = 0;
  int16_t statementKind = 0;
  const corvalin::RecordEntry* recordEntry = nullptr;
  std::vector<SqlValue> values;  // catalog rows: one per column description entry, owned by the row
  SqlValue* cache = nullptr;     // SQL statements: the row's cached values, kept by the statement
  uint32_t cacheBlock = 0;       // and the statement's block they were taken from
};

class ResultSet : public CODBCObject {
 public:
  explicit ResultSet(CODBCConnection* connection = nullptr) : connection_(connection) {}
  ~ResultSet() override;

  CODBCConnection* Connection() const { return connection_; }
  const CODBCConnection* TextConnection() const override { return connection_; }

  // ---- Operations each kind of result set defines ----

  // Runs the set with the parameter values of this execution (none for catalog sets) and fills the
  // rows. The base keeps the values and succeeds.
  virtual SQLRETURN Execute(const SqlValue* parameters, int count);
  // Runs the set once for each row of parameter values (an array of parameter rows), putting each row's
  // result into `results` (SQL_NO_DATA for a row not run). The base takes no array: HYC00.
  virtual SQLRETURN ExecuteRows(const std::vector<std::vector<SqlValue>>& rows, std::vector<SQLRETURN>* results);
  // The value of column `column` (0..N) of row `row`. The base reads the row's own values; null when
  // the row or the column does not exist.
  virtual const SqlValue* ValueAt(int row, int column) const;
  // The number of parameter markers (0 in the base).
  virtual int ParameterCount() const { return 0; }
  // The column name of the field parameter marker `index` (from 0) gives its value to (SET or VALUES),
  // empty where it gives none (a condition's operand, the base).
  virtual std::string ParameterFieldName(int index) const {
    (void)index;
    return {};
  }
  // SQLCancel: nothing can be stopped; SQL_SUCCESS.
  virtual SQLRETURN Cancel() { return SQL_SUCCESS; }
  // False for a set that hands no rows to the application: an SQL statement that changes records
  // (UPDATE, DELETE, INSERT) has no result columns and no rows to fetch, only a row count.
  virtual bool HasResultColumns() const { return true; }
  // The SQL type SQLDescribeCol and SQLColAttributes give for a column: its own in the base.
  virtual SQLSMALLINT DescribedType(const ResultColumn& column) const { return column.sqlType; }
  // SQLColAttributes. The base answers HYC00 (10001) with SQL_ERROR.
  virtual SQLRETURN ColumnAttribute(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                                    SQLSMALLINT textBufferLength, SQLSMALLINT* textLength, SQLLEN* number);

  // ---- Operations of every result set ----

  // SQLDescribeCol: 07009 (10006) and SQL_ERROR for a column above N; otherwise the given variables
  // get the SQL type, column size, decimal digits 0 and the nullable value, and the name goes to the
  // buffer through ReturnString with a truncation warning (its result is returned). Column 0 describes
  // the bookmark.
  virtual SQLRETURN DescribeColumn(SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                                   SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                                   SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
  // Moves to the next row: SQL_SUCCESS, or SQL_NO_DATA_FOUND past the last, where the set then stays
  // without a current row (GetData answers HY010) until CloseCursor. A set without result columns has
  // no cursor: 24000 and SQL_ERROR.
  virtual SQLRETURN NextRow();
  // Frees the rows and puts the cursor before the first row; the column descriptions (and whatever was
  // prepared) stay. SQL_SUCCESS.
  virtual SQLRETURN CloseCursor();
  // SQLGetData of the current row. `delivered` counts the bytes of this column already handed out and
  // advances. Column above N: 07009 (10006). No current row: HY010 (10005). The C type SQL_C_DEFAULT
  // means the column's SQL type; column 0 hands out the row's bookmark as an INTEGER value in the asked
  // C type. The value converts as SqlValue::GetData has it (a Float field's stored text may have a ","
  // for its decimal point). Results: truncated: 01004 (10009), SQL_SUCCESS_WITH_INFO; given without what
  // the C type cannot hold: 01S07 (10090), SQL_SUCCESS_WITH_INFO; a value the C type or the buffer cannot
  // hold: 22003 (10091), SQL_ERROR, nothing written; a text that is no number, date or time of the C
  // type: 22018 (10092), SQL_ERROR; NULL without a length variable: 22002 (10007), SQL_ERROR (with one:
  // SQL_NULL_DATA there, SQL_SUCCESS); a conversion that is not possible: 07006 (10008), SQL_ERROR.
  virtual SQLRETURN GetData(SQLUSMALLINT column, SQLLEN* delivered, SQLSMALLINT cType, SQLPOINTER buffer,
                            SQLLEN bufferLength, SQLLEN* indicator);
  // SQLNumResultCols: N (0 without descriptions, and for a set without result columns).
  virtual SQLRETURN ResultColumnCount(SQLSMALLINT* count);
  // SQLRowCount: the number of rows held.
  virtual SQLRETURN RowCount(SQLLEN* count);
  // Orders the rows (ORDER BY). A key c >= 1 sorts ascending on column c, its complement (-c - 1)
  // descending. Each row's key values are copied, converted to the column's SQL type and compared with
  // SqlValue::Compare (NULLs equal to each other and first; a value that did not convert orders by its
  // type class against the converted ones); the first key that differs decides. The
  // order of rows equal in every key is kept. No keys: nothing happens. SQL_SUCCESS. All state lives in
  // the call, so sorts of different sets may run on different threads.
  virtual SQLRETURN Sort(const SQLSMALLINT* keys, int count);

  // ---- Access for the kinds of result set ----

  // Sets the column description table (`entries` includes the bookmark entry); the table must outlive
  // the result set.
  void SetColumns(const ResultColumn* columns, int entries) {
    columns_ = columns;
    columnEntries_ = entries;
  }
  const ResultColumn* Columns() const { return columns_; }
  int ColumnEntries() const { return columnEntries_; }
  // N, the number of result columns.
  int ResultColumns() const { return columnEntries_ > 0 ? columnEntries_ - 1 : 0; }
  // The number of result columns the application sees: N, or 0 for a set without result columns.
  int ClientColumns() const { return HasResultColumns() ? ResultColumns() : 0; }
  std::vector<ResultRow>& Rows() { return rows_; }
  const std::vector<ResultRow>& Rows() const { return rows_; }
  int CurrentRow() const { return currentRow_; }
  const SqlValue* Parameters() const { return parameters_; }
  int ParameterValueCount() const { return parameterCount_; }

 protected:
  // The whole text of a value as SQL_C_CHAR hands it to an application (Windows-1252, CR LF line
  // breaks): 0, or SqlValue::GetData's failure.
  static int ApplicationText(const SqlValue& value, std::string* text);

  void SetParameters(const SqlValue* parameters, int count) {
    parameters_ = parameters;
    parameterCount_ = count;
  }

 private:
  CODBCConnection* connection_;
  const ResultColumn* columns_ = nullptr;
  int columnEntries_ = 0;
  std::vector<ResultRow> rows_;
  int currentRow_ = -1;
  const SqlValue* parameters_ = nullptr;
  int parameterCount_ = 0;
};

}  // namespace corvalin::odbc
