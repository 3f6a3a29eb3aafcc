// CODBCStatement: the driver's statement handle. It belongs to one connection, owns at most one current
// result set (from a prepare or a catalog call), and keeps the application's column and parameter
// bindings. Its diagnostics are handed out after those of its current result set, and clearing its
// diagnostics clears the result set's too.
#pragma once

#include <map>
#include <memory>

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
  };
  GetDataPosition& DataPosition() { return getDataPosition_; }

 private:
  CODBCConnection* connection_;
  std::unique_ptr<ResultSet> resultSet_;
  std::map<SQLUSMALLINT, ColumnBinding> columnBindings_;
  GetDataPosition getDataPosition_;
  std::map<SQLUSMALLINT, ParameterBinding> parameterBindings_;
};

}  // namespace corvalin::odbc
