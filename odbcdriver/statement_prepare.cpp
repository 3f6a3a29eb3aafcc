// SQLPrepare and SQLExecDirect: the statement's text becomes a table statement, its current result set.
#include <memory>

#include "client_text.h"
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
  // The client's text in the database's character set.
  char32_t lost = 0;
  char marker = 0;
  std::string client = TextArgument(text, length);
  const std::string cp1252 = ClientToCp1252(client, ClientCharSetOf(connection_), &lost, &marker);
  statement->SetUnstorableMarker(marker, lost);
  // A table name may need what Windows-1252 cannot hold (a file named "日本.pdb").
  if (marker != 0) statement->SetClientText(std::move(client));
  const int result = statement->Prepare(cp1252);
  SetResultSet(std::move(statement));
  return result == 0 ? SQL_SUCCESS : SQL_ERROR;
}

}  // namespace corvalin::odbc
