// The ODBC types and constants the driver is written against: unixODBC's ODBC 2.x/3.x headers and its
// installer header, plus the two registration result codes and the export marker of the library.
//
// Lengths follow the headers of a 64-bit build: where ODBC 2.x said "32-bit length" the headers give
// SQLLEN/SQLULEN, and the driver uses those types unchanged.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <cstdint>

// The installer's boolean results (BOOL is an int in unixODBC's headers, which leave these two out).
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Marks the functions that the shared library exports (the version script decides the final list).
#define ODBCCVL_EXPORT __attribute__((visibility("default")))

namespace corvalin::odbc {

// The result of DllRegisterServer / DllUnregisterServer, as the COM convention defines it.
using RegistrationResult = int32_t;
constexpr RegistrationResult kRegistrationOk = 0;                                     // S_OK
constexpr RegistrationResult kRegistrationFailed = static_cast<int32_t>(0x80004005u);  // E_FAIL

}  // namespace corvalin::odbc
