// What the ODBC benchmarks of the exchange tool share: a scratch folder with its own unixODBC
// configuration ("lite": SQLite over a file of the folder; "pg": a PostgreSQL server the benchmark starts
// with tests/postgres_server.sh, Windows-1252 client encoding), statements through a plain connection,
// clocks and medians.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "system_odbc_drivers.h"

namespace {

// Times `work` on the steady clock, so a change of the system clock during the run cannot shift
// the result; the value is in seconds.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the raw status of std::system: any nonzero value (a failed start or a nonzero exit of
// the command) is printed with the command, and Start treats it as failure.
int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return status;
}

// Collects the command's whole standard output; the exit status is not looked at, and if popen
// fails the result is empty, which std::atof turns into 0.
[[maybe_unused]] std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Statements through a plain ODBC connection.
bool Execute(const std::string& dsn, const std::vector<std::string>& statements) {
  // Connects to the data source by name without prompting and runs each statement on a fresh
  // statement handle; it stops at the first failure, but the handles are still freed and the
  // connection closed.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string text = "DSN=" + dsn + ";";
  bool ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT));
  for (const std::string& sql : statements) {
    if (!ok) break;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string s = sql;
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(s.data()), SQL_NTS);
    // SQL_NO_DATA, as from an update or delete that touches no rows, counts as success.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      SQLCHAR state[6] = {}, message[1024] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
      // Only the first 80 characters of the statement go with the driver's first diagnostic
      // message.
      std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), message);
      ok = false;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

// Sorts a copy and takes the element at size/2, so an even count gives the upper middle: {1, 2, 3,
// 4} gives 3; an empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}


// The scratch folder and the two sources; the server stops and the folder goes with the object.
struct OdbcBenchSources {
  // The process id in the folder name keeps runs that are going at the same time apart.
  explicit OdbcBenchSources(const std::string& prefix)
      : folder(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))),
        pgFolder((folder / "pg").string()),
        script(std::string(CORVALIN_SOURCE_DIR) + "/tests/postgres_server.sh"),
        liteFile((folder / "lite.db").string()) {}
  // The server is stopped only if its start succeeded; the error_code overload keeps remove_all
  // from throwing in the destructor.
  ~OdbcBenchSources() {
    if (started) Run(script + " stop " + pgFolder);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  // `pgKeys`: more lines of the "pg" source's section.
  bool Start(const std::string& pgKeys = {}) {
    std::filesystem::create_directories(folder);
    if (Run(script + " start " + pgFolder) != 0) return false;
    started = true;
    // The first line of the password file the start script leaves in the server's folder.
    std::getline(std::ifstream(pgFolder + "/password"), password);
    ::setenv("ODBCSYSINI", folder.c_str(), 1);
    ::setenv("ODBCINI", (folder / "user.ini").c_str(), 1);
    ::setenv("CORVALIN_REGISTRY", (folder / "registry").c_str(), 1);
    // Creates an empty user.ini, so the file ODBCINI names exists.
    std::ofstream(folder / "user.ini").flush();
    std::ofstream(folder / "odbcinst.ini") << "[SQLite3]\nDriver=" << SystemOdbcDriver("SQLite3") << "\n\n"
                                           << "[PostgreSQL ANSI]\nDriver=" << SystemOdbcDriver("PostgreSQL ANSI")
                                           << "\n";
    // The [pg] section comes last, so the lines of `pgKeys` join it; each of them needs its own
    // newline.
    std::ofstream(folder / "odbc.ini") << "[lite]\nDriver=SQLite3\nDatabase=" << liteFile << "\n\n"
                                       << "[pg]\nDriver=PostgreSQL ANSI\nServername=" << pgFolder
                                       << "\nPort=5432\nDatabase=postgres\nUsername=corvalin\nPassword=" << password
                                       << "\nBoolsAsChar=0\nConnSettings=SET client_encoding TO 'WIN1252'\n" << pgKeys;
    return true;
  }

  std::filesystem::path folder;
  std::string pgFolder;
  std::string script;
  std::string liteFile;
  std::string password;
  bool started = false;
};

}  // namespace
