// The environment handle.
#include "environment.h"

#include <new>

#include "driver_engine.h"

namespace corvalin::odbc {

CODBCEnvironment::~CODBCEnvironment() = default;

SQLRETURN CODBCEnvironment::Alloc(SQLHENV* environment) {
  if (!environment) return SQL_ERROR;
  // Runs before the allocation, so the engine is set up even when this environment then cannot be
  // made.
  EnsureDriverEngine();
  *environment = static_cast<SQLHENV>(new (std::nothrow) CODBCEnvironment());
  // With std::nothrow a failed allocation stores a null handle, so the caller gets SQL_ERROR.
  return *environment ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CODBCEnvironment::Free() {
  // Nothing of the object may be touched after this delete, so the result is a constant.
  delete this;
  return SQL_SUCCESS;
}

}  // namespace corvalin::odbc
