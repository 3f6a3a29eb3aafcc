// ResultSet: the rows a statement hands out, made by a prepared statement or a catalog call. This is the
// part every result set shares with the statement that owns it: it is a CODBCObject (its diagnostics come
// out before the statement's own) and can close its cursor. Columns, rows and fetching belong to the
// result set types built on it.
#pragma once

#include "odbc_object.h"

namespace corvalin::odbc {

class ResultSet : public CODBCObject {
 public:
  ResultSet() = default;
  ~ResultSet() override;

  // Frees the rows and puts the cursor before the first row; what was prepared stays. SQL_SUCCESS.
  virtual SQLRETURN CloseCursor();
};

}  // namespace corvalin::odbc
