// The shared part of every result set.
#include "result_set.h"

namespace corvalin::odbc {

ResultSet::~ResultSet() = default;

SQLRETURN ResultSet::CloseCursor() { return SQL_SUCCESS; }

}  // namespace corvalin::odbc
