// CODBCStatement: the driver's statement handle. It belongs to one connection, owns at most one current
// result set (from a prepare or a catalog call), and keeps the application's column and parameter
// bindings. Its diagnostics are handed out after those of its current result set, and clearing its
// diagnostics clears the result set's too.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "odbc_object.h"
#include "result_set.h"

namespace corvalin::odbc {

class CODBCConnection;

// One bound result column (SQLBindCol); a column has at most one.
struct ColumnBinding {
  SQLUSMALLINT column = 0;
  SQLSMALLINT cType = SQL_C_DEFAULT;  // as given; SQL_C_DEFAULT is resolved when a row is fetched
  SQLPOINTER buffer = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

// One bound parameter (SQLBindParameter), kept under its number minus 1.
struct ParameterBinding {
  SQLSMALLINT cType = SQL_C_DEFAULT;  // the SQL type when the application gave SQL_C_DEFAULT
  SQLSMALLINT givenCType = SQL_C_DEFAULT;  // the C type as the application gave it (signed or unsigned)
  SQLSMALLINT sqlType = 0;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

class CODBCStatement : public CODBCObject {
 public:
  explicit CODBCStatement(CODBCConnection* connection) : connection_(connection) {}
  ~CODBCStatement() override;

  // SQLAllocStmt: a new statement of `connection` (no result set, no bindings), stored in *statement;
  // SQL_ERROR with a null handle when it cannot be made.
  static SQLRETURN Alloc(SQLHDBC connection, SQLHSTMT* statement);

  // SQLFreeStmt: clears the diagnostics, then SQL_CLOSE closes the result set's cursor (the prepared
  // statement stays), SQL_DROP destroys the statement, SQL_UNBIND removes the column bindings,
  // SQL_RESET_PARAMS the parameter bindings; any other option is HYC00 (10001) with SQL_ERROR.
  SQLRETURN Free(SQLUSMALLINT option);

  // The current result set's diagnostics first, then the statement's own.
  SQLRETURN NextError(SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* message,
                      SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) override;
  // The statement's own diagnostics and its current result set's.
  void ClearErrors() override;

  CODBCConnection* Connection() const { return connection_; }
  const CODBCConnection* TextConnection() const override { return connection_; }

  // ---- Columns, fetching and result descriptions ----
  // Each clears the statement's diagnostics (and its result set's) first. Calls that need a result set
  // answer HY010 "Function sequence error." (10005) with SQL_ERROR when there is none.

  // SQLBindCol: removes the column's binding; stores a new one (C type as given) when a buffer or a
  // length variable is given. Any column number is accepted; no result set is needed.
  SQLRETURN BindColumn(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                       SQLLEN* indicator);
  // SQLFetch: the next row (SQL_NO_DATA_FOUND past the last, transferring nothing); the GetData position
  // restarts; then every bound column, in ascending column order, is handed out from its beginning. A
  // transfer result other than SQL_SUCCESS becomes the fetch's result (01004 truncation, 01S07 a cut
  // fraction: with info); the first that fails (22003, 22018, 07006...) stops the transfers with SQL_ERROR.
  SQLRETURN Fetch();
  // SQLGetData: a column other than the GetData position's starts at its beginning; consecutive calls
  // on one column hand out a long value in pieces.
  SQLRETURN GetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                    SQLLEN* indicator);
  SQLRETURN NumResultCols(SQLSMALLINT* count);
  SQLRETURN DescribeColumn(SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                           SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                           SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
  SQLRETURN ColumnAttributes(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                             SQLSMALLINT textBufferLength, SQLSMALLINT* textLength, SQLLEN* number);
  SQLRETURN RowCount(SQLLEN* count);
  // SQLCancel: the result set's Cancel, which stops nothing; SQL_SUCCESS without a result set. A
  // pending data-at-execution exchange is abandoned: the collected values are dropped and the next
  // SQLParamData or SQLPutData answers HY010.
  SQLRETURN Cancel();
  // SQLMoreResults: frees the rows (the result set stays) and answers SQL_NO_DATA_FOUND: there is
  // never a second result.
  SQLRETURN MoreResults();

  // ---- Statement options: fixed values ----
  // SQLGetStmtOption: 32-bit values (SQL_USE_BOOKMARKS answers off); SQL_GET_BOOKMARK and SQL_ROW_NUMBER are the current row's
  // bookmark through GetData of column 0 (so HY010 without a current row); unknown options HYC00.
  SQLRETURN GetOption(SQLUSMALLINT option, SQLPOINTER value);
  // SQLSetStmtOption: options 0-12 change nothing and answer 01S02 (10040) with info; others HYC00.
  SQLRETURN SetOption(SQLUSMALLINT option, SQLULEN value);

  // ---- Statement attributes (SQLSetStmtAttr, SQLGetStmtAttr, SQLParamOptions) ----
  // Arrays of parameter rows: SQL_ATTR_PARAMSET_SIZE (rows, at least 1), SQL_ATTR_PARAM_BIND_TYPE
  // (SQL_PARAM_BIND_BY_COLUMN, or the byte size of one row's structure), SQL_ATTR_PARAM_BIND_OFFSET_PTR
  // (added to every bound buffer and length variable address), SQL_ATTR_PARAM_OPERATION_PTR (a row marked
  // SQL_PARAM_IGNORE is passed over), SQL_ATTR_PARAM_STATUS_PTR and SQL_ATTR_PARAMS_PROCESSED_PTR (filled
  // by each execution). The ODBC 2 options (0-12) go to SetOption / GetOption; any other attribute is
  // HYC00. A size of 0 is HY024.
  SQLRETURN SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
  SQLRETURN GetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* length);
  // SQLParamOptions: the array size and the variable that receives the rows processed, column-wise.
  SQLRETURN ParamOptions(SQLULEN rows, SQLULEN* processed);

  // ---- Preparing SQL ----
  // SQLPrepare: clears the diagnostics and makes a new table statement of the text (`length` bytes, or
  // up to the NUL for SQL_NTS; taken whole) the current result set, whether or not it is accepted, so a
  // refused statement's diagnostics come through this statement. SQL_SUCCESS, or SQL_ERROR when refused.
  SQLRETURN Prepare(SQLCHAR* text, SQLINTEGER length);
  // SQLExecDirect: Prepare; an accepted statement is then executed as SQLExecute does.
  SQLRETURN ExecDirect(SQLCHAR* text, SQLINTEGER length);

  // ---- Executing and parameters ----
  // SQLExecute: the collected parameter values are freed, then collected anew and the statement runs.
  // With an array of parameter rows (a size above 1) every row's values are collected first (no data at
  // execution: HYC00), then the result set runs them as one change (ResultSet::ExecuteRows): all rows or
  // none. A row whose values are refused stops the statement with its diagnostic and 10076 naming the
  // row; its status is SQL_PARAM_ERROR and every other row's SQL_PARAM_UNUSED, the rows processed count
  // up to it. On success each row's status is SQL_PARAM_SUCCESS (SQL_PARAM_SUCCESS_WITH_INFO with a
  // warning), an ignored row's SQL_PARAM_UNUSED.
  // Collecting goes through the markers in order: an unbound marker is NULL; a bound one is read from
  // the application's buffer in the binding's C type (character data up to their NUL, within the buffer
  // length when one is given; binary data of the buffer length when there is no length variable) and
  // converted to the binding's SQL type, 07006 (10008) when either fails. A length variable holding
  // SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC(n) stops the collecting with SQL_NEED_DATA. HY010 without
  // a result set.
  SQLRETURN Execute();
  // SQLParamData: goes on collecting. A marker waiting for data hands out its binding's buffer as the
  // token, gets an empty value for SQLPutData to fill and answers SQL_NEED_DATA; when every marker has
  // a value the statement runs (again, when nothing was waiting). Diagnostics are not cleared first.
  // HY010 without a result set, and after SQLCancel abandoned an exchange.
  SQLRETURN ParamData(SQLPOINTER* token);
  // SQLPutData: appends a piece to the value last collected, in its binding's C type (07006 when it
  // cannot be added); the next SQLParamData converts the whole value to the binding's SQL type (07006
  // when it does not convert; the marker then asks for its data again). HY010 when nothing was collected
  // or the value belongs to an unbound marker.
  SQLRETURN PutData(SQLPOINTER data, SQLLEN length);
  // SQLBindParameter: removes the binding of parameter `number`; input parameters get a new one (the C
  // type SQL_C_DEFAULT means the SQL type; other C types are normalised). Other parameter types: HYC00
  // (10013), SQL_ERROR, and the parameter stays unbound. No result set is needed.
  SQLRETURN BindParameter(SQLUSMALLINT number, SQLSMALLINT parameterType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                          SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER buffer, SQLLEN bufferLength,
                          SQLLEN* indicator);
  // SQLNumParams: the number of markers of the prepared statement; HY010 without a result set.
  SQLRETURN NumParams(SQLSMALLINT* count);

  // ---- Catalog calls ----
  // Each replaces the current result set by a new catalog set for the connection and the call's
  // arguments and returns its Execute. HY001 (10004), SQL_ERROR and no result set when it cannot be made.
  SQLRETURN Tables(SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner, SQLSMALLINT ownerLength,
                   SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type, SQLSMALLINT typeLength);
  SQLRETURN Columns(SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner, SQLSMALLINT ownerLength,
                    SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength);
  SQLRETURN SpecialColumns(SQLUSMALLINT identifierType, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                           SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table, SQLSMALLINT tableLength,
                           SQLUSMALLINT scope, SQLUSMALLINT nullable);
  SQLRETURN Statistics(SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                       SQLSMALLINT ownerLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                       SQLUSMALLINT accuracy);
  SQLRETURN GetTypeInfo(SQLSMALLINT sqlType);

  // The current result set (null before the first prepare or catalog call); a new one replaces and
  // destroys the former.
  ResultSet* CurrentResultSet() const { return resultSet_.get(); }
  void SetResultSet(std::unique_ptr<ResultSet> resultSet) { resultSet_ = std::move(resultSet); }

  std::map<SQLUSMALLINT, ColumnBinding>& ColumnBindings() { return columnBindings_; }
  std::map<SQLUSMALLINT, ParameterBinding>& ParameterBindings() { return parameterBindings_; }

  // How much of one column SQLGetData has handed out: the column (-1 for none) and the bytes delivered.
  struct GetDataPosition {
    int column = -1;
    SQLLEN delivered = 0;
    bool finished = false;  // the column's last piece went out: the next SQLGetData of it has no data
  };
  GetDataPosition& DataPosition() { return getDataPosition_; }

 private:
  // Posts why parameter `index` (from 0) of `binding` has no value: 07006 naming a C type the driver
  // does not take and what to bind instead; 22018 with the text for a `value` that is text bound as a
  // number but no number; else 07006 saying that the value does not convert. SQL_ERROR.
  // `converted` is what ConvertWhole answered (SqlValue::kOutOfRange: 22003 naming the value).
  SQLRETURN RefuseParameter(const ParameterBinding& binding, size_t index, const SqlValue* value = nullptr,
                            int converted = -1);
  // A collected parameter value in the application's C type made the database's text: wide data and
  // narrow texts in the client's character set become Windows-1252 (characters it has no form for are
  // marked, SqlValue::UnstorableCharacter). 0, or -1 when the data are no text (odd wide bytes).
  int TakeClientText(SqlValue& value, SQLSMALLINT cType) const;
  // Makes `resultSet` (null when it could not be made: HY001) the current result set and runs it.
  SQLRETURN RunCatalog(std::unique_ptr<ResultSet> resultSet);
  // Collects the remaining parameter values and runs the statement (SQLExecute without a token,
  // SQLParamData with one).
  SQLRETURN CollectAndRun(SQLPOINTER* token);
  // Forgets the collected values and any exchange in progress.
  void ResetParameterValues();
  // `binding` as row `row` of an array of parameter rows holds it: its buffer and length variable moved
  // by the bind offset and the row's place (row 0 of a single execution too).
  ParameterBinding RowBinding(const ParameterBinding& binding, size_t row) const;
  // Reads the value of parameter `index` from `binding` (a row's, see RowBinding; not data at execution)
  // and converts it to the binding's SQL type: SQL_SUCCESS, else the refusal posted (RefuseParameter).
  SQLRETURN ReadParameter(const ParameterBinding& binding, SQLUSMALLINT index, SqlValue* value);
  // SQLExecute of an array of parameter rows.
  SQLRETURN RunParameterArray();
  // After a single execution ended (not SQL_NEED_DATA): its row's status and the rows processed.
  SQLRETURN NoteSingleRow(SQLRETURN result);

  CODBCConnection* connection_;
  std::unique_ptr<ResultSet> resultSet_;
  std::map<SQLUSMALLINT, ColumnBinding> columnBindings_;
  GetDataPosition getDataPosition_;
  std::map<SQLUSMALLINT, ParameterBinding> parameterBindings_;
  std::vector<SqlValue> parameterValues_;
  bool needingData_ = false;        // SQL_NEED_DATA was answered and the run has not happened yet
  bool awaitingConversion_ = false; // the last value got pieces from SQLPutData and is not converted yet
  bool exchangeAbandoned_ = false;  // SQLCancel dropped an exchange: SQLParamData answers HY010
  // Arrays of parameter rows (SetAttribute).
  SQLULEN paramsetSize_ = 1;
  SQLULEN paramBindType_ = SQL_PARAM_BIND_BY_COLUMN;
  SQLULEN* paramBindOffset_ = nullptr;
  SQLUSMALLINT* paramOperations_ = nullptr;
  SQLUSMALLINT* paramStatuses_ = nullptr;
  SQLULEN* paramsProcessed_ = nullptr;
};

}  // namespace corvalin::odbc
