// PdbStatement: the driver's statement over one database file. It maps the statement's table name to a
// file in the data source's folder, reads the file through the engine, fills the column-name map from the
// field layout and answers the column descriptions of SQLColAttributes.
#pragma once

#include <memory>
#include <string>

#include "sql_statement.h"

namespace corvalin {
class CorvalinPDB;
}  // namespace corvalin

namespace corvalin::odbc {

class CODBCConnection;

class PdbStatement : public SqlStatement {
 public:
  explicit PdbStatement(CODBCConnection* connection);
  ~PdbStatement() override;

  // SQLColAttributes of the prepared statement's result columns.
  SQLRETURN ColumnAttribute(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                            SQLSMALLINT textBufferLength, SQLSMALLINT* textLength, SQLLEN* number) override;

  // Reads the file again: 10010 (HY000) when it is missing or does not open, 10043 when its format is
  // older than version 3. 0 done, -1 with the diagnostic posted.
  int ReloadDatabase(bool force);

  // The file the table name maps to (empty before OpenTable).
  const std::string& FilePath() const { return path_; }

  // The field type of a column (column 0, the bookmark: Unique); 0 without a database.
  int ColumnFieldType(int column) const override;

  // The path of table `name`: "/" separates folders; a name without "/" or a relative one lies under
  // `defaultPath` ("\" read as "/"), ".pdb" is added when the file name has no dot, and a file whose name
  // differs from it only in ASCII letter case is found.
  static std::string TablePath(const std::string& defaultPath, const std::string& name);

 protected:
  int OpenTable(const std::string& name) override;

 private:
  std::unique_ptr<corvalin::CorvalinPDB> database_;
  std::string path_;
};

}  // namespace corvalin::odbc
