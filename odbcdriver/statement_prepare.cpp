// SQLPrepare and SQLExecDirect: the statement's text becomes a table statement, its current result set.
#include <memory>

#include "pdb_statement.h"
#include "statement.h"
#include "string_table.h"

namespace corvalin::odbc {

SQLRETURN CODBCStatement::Prepare(SQLCHAR* text, SQLINTEGER length) {
  ClearErrors();
  SetResultSet(nullptr);
  ResetParameterValues();  // values collected for the former statement
  getDataPosition_ = GetDataPosition{};
  auto statement = std::make_unique<PdbStatement>(connection_);
  const int result = statement->Prepare(TextArgument(text, length));
  SetResultSet(std::move(statement));
  return result == 0 ? SQL_SUCCESS : SQL_ERROR;
}

}  // namespace corvalin::odbc
