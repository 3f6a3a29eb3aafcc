// CODBCEnvironment: the driver's environment handle. It holds nothing but its diagnostics; connections
// remember it but do not depend on it.
#pragma once

#include "odbc_object.h"

namespace corvalin::odbc {

class CODBCEnvironment : public CODBCObject {
 public:
  CODBCEnvironment() = default;
  ~CODBCEnvironment() override;

  // SQLAllocEnv: a new environment stored in *environment; SQL_ERROR with a null handle when it cannot be
  // made. The first allocation in a process sets up the driver's engine.
  static SQLRETURN Alloc(SQLHENV* environment);

  // SQLFreeEnv: destroys the environment (connections made under it stay valid); SQL_SUCCESS.
  SQLRETURN Free();
};

}  // namespace corvalin::odbc
