// SQLPrepare and SQLExecDirect: the statement's text becomes a table statement, its current result set.
#include <memory>

#include "pdb_statement.h"
#include "statement.h"
#include "string_table.h"

namespace corvalin::odbc {

SQLRETURN CODBCStatement::Prepare(SQLCHAR* text, SQLINTEGER length) {
  ClearErrors();
  SetResultSet(nullptr);
  getDataPosition_ = GetDataPosition{};
  auto statement = std::make_unique<PdbStatement>(connection_);
  const int result = statement->Prepare(TextArgument(text, length));
  SetResultSet(std::move(statement));
  return result == 0 ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CODBCStatement::ExecDirect(SQLCHAR* text, SQLINTEGER length) {
  const SQLRETURN prepared = Prepare(text, length);
  if (prepared != SQL_SUCCESS) return prepared;
  return PostError("HYC00", kMsgNotImplemented);
}

}  // namespace corvalin::odbc
