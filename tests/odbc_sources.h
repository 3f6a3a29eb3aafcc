// Real ODBC data sources for tests, in the test process's scratch ODBC configuration (scratch_odbc.h):
//   - "lite": SQLite through libsqliteodbc (driver "SQLite3") over a database file of the scratch folder;
//   - "pg": PostgreSQL through psqlODBC (driver "PostgreSQL ANSI") on the suite's own server
//     (tests/postgres_server.sh, a CTest fixture that sets CORVALIN_PG_FOLDER), in a database of this
//     process that is dropped at exit; keys BoolsAsChar=0, UpdatableCursors=1 and the Windows-1252
//     client encoding; "pgcursor" is the same database read ten rows at a time (UseDeclareFetch);
//     "pgutf8" the same database with no encoding setting (the server's UTF-8), "pgwide" through the
//     driver "PostgreSQL Unicode" (wide characters), when the system registers it; "pgoff" the same
//     database with standard_conforming_strings off (a backslash escapes inside '...', as older servers
//     and databases set so read texts);
//   - "cvl": our driver odbccvl (CORVALIN_ODBCCVL_LIBRARY, else the build's library compiled in as
//     CORVALIN_ODBCCVL_LIBRARY_PATH) over a folder of database files.
// The peers' drivers are the ones the system registers under those names (system_odbc_drivers.h).
// Sources whose driver or server is missing here are not offered (Has...() false; tests skip them).
// Plain ODBC calls (Execute, Query) let a test prepare and inspect tables without the code under test.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_odbc.h"
#include "system_odbc_drivers.h"

class OdbcTestSources {
 public:
  static constexpr const char* kSqlite = "lite";
  static constexpr const char* kPostgres = "pg";
  static constexpr const char* kPostgresUtf8 = "pgutf8";
  static constexpr const char* kPostgresWide = "pgwide";
  static constexpr const char* kPostgresOldStrings = "pgoff";
  static constexpr const char* kCorvalin = "cvl";

  static OdbcTestSources& Get() {
    static OdbcTestSources sources;
    return sources;
  }

  const std::filesystem::path& Folder() const { return ScratchOdbcConfig::Get().Folder(); }
  // The SQLite database file behind "lite".
  std::filesystem::path SqliteFile() const { return Folder() / "lite.db"; }
  // The folder of database files behind "cvl".
  std::filesystem::path CorvalinFolder() const { return Folder() / "pdb"; }

  bool HasSqlite() const { return !sqliteDriver_.empty(); }
  bool HasPostgres() const { return postgresReady_; }
  bool HasCorvalin() const { return !corvalinDriver_.empty(); }
  // Why PostgreSQL is not offered (empty when it is).
  const std::string& PostgresProblem() const { return postgresProblem_; }

  // The folder of the server (its socket), the superuser and its password, and this process's database.
  const std::string& PostgresFolder() const { return pgFolder_; }
  std::string PostgresUser() const { return "corvalin"; }
  const std::string& PostgresPassword() const { return pgPassword_; }
  const std::string& PostgresDatabase() const { return pgDatabase_; }
  // A connection string of the server's "postgres" database, for statements outside this process's one.
  std::string PostgresAdminConnection() const {
    return "Driver={PostgreSQL ANSI};Servername=" + pgFolder_ + ";Port=5432;Database=postgres;UID=corvalin;PWD=" +
           pgPassword_ + ";";
  }

  // Runs statements on a source (DSN name or full connection string); the first failure's message, or
  // empty when all succeeded.
  static std::string Execute(const std::string& source, const std::vector<std::string>& statements) {
    Connection c(source);
    if (!c.error.empty()) return c.error;
    for (const std::string& sql : statements) {
      SQLHSTMT stmt = nullptr;
      SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
      SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
      std::string error;
      if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) error = Diagnostic(SQL_HANDLE_STMT, stmt) + " [" + sql + "]";
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      if (!error.empty()) return error;
    }
    return {};
  }

  // The rows of a query as texts ("<NULL>" for NULL); a failure gives one row holding "ERROR: " and the
  // message.
  static std::vector<std::vector<std::string>> Query(const std::string& source, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    Connection c(source);
    if (!c.error.empty()) return {{"ERROR: " + c.error}};
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql), SQL_NTS))) {
      rows = {{"ERROR: " + Diagnostic(SQL_HANDLE_STMT, stmt)}};
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      return rows;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::vector<std::string> row;
      for (SQLUSMALLINT k = 1; k <= columns; ++k) {
        std::string value;
        char buffer[4096];
        SQLLEN length = 0;
        SQLRETURN rc;
        bool isNull = false;
        while ((rc = SQLGetData(stmt, k, SQL_C_CHAR, buffer, sizeof buffer, &length)) != SQL_NO_DATA &&
               SQL_SUCCEEDED(rc)) {
          if (length == SQL_NULL_DATA) {
            isNull = true;
            break;
          }
          size_t got = (length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof buffer))
                           ? sizeof buffer - 1
                           : static_cast<size_t>(length);
          value.append(buffer, got);
          if (rc == SQL_SUCCESS) break;
        }
        row.push_back(isNull ? "<NULL>" : value);
      }
      rows.push_back(row);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
  }

  // Skips the running test when a source is not offered here.
  static bool SkipWithout(const std::string& source) {
    OdbcTestSources& s = Get();
    if (source == kPostgresWide && s.psqlWide_.empty()) {
      std::cout << "psqlODBC's Unicode driver is not registered here\n";
      return true;
    }
    if ((source == kPostgres || source == kPostgresUtf8 || source == kPostgresWide || source == kPostgresOldStrings) &&
        !s.HasPostgres()) {
      std::cout << "PostgreSQL source not offered: " << s.PostgresProblem() << "\n";
      return true;
    }
    if (source == kCorvalin && !s.HasCorvalin()) {
      std::cout << "odbccvl is not built here (CORVALIN_ODBCCVL_LIBRARY)\n";
      return true;
    }
    if (source == kSqlite && !s.HasSqlite()) {
      std::cout << "libsqliteodbc is not installed\n";
      return true;
    }
    return false;
  }

 private:
  struct Connection {
    explicit Connection(const std::string& source) {
      SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
      SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
      std::string text = source.find('=') == std::string::npos ? "DSN=" + source + ";" : source;
      SQLCHAR out[1024];
      SQLSMALLINT outLength = 0;
      if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, Text(text), SQL_NTS, out, sizeof out, &outLength,
                                          SQL_DRIVER_NOPROMPT))) {
        error = Diagnostic(SQL_HANDLE_DBC, dbc);
        if (error.empty()) error = "no connection to " + source;
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        dbc = nullptr;
      }
    }
    ~Connection() {
      if (dbc) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      }
      SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::string error;
  };

  static SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

  static std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    std::string all;
    for (SQLSMALLINT i = 1;; ++i) {
      SQLCHAR state[6] = {}, message[1024] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length))) break;
      if (!all.empty()) all += " | ";
      all += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }
    return all;
  }

  OdbcTestSources() {
    ScratchOdbcConfig& config = ScratchOdbcConfig::Get();
    sqliteDriver_ = SystemOdbcDriver("SQLite3");
    std::string psql = SystemOdbcDriver("PostgreSQL ANSI");
    psqlWide_ = SystemOdbcDriver("PostgreSQL Unicode");
    const char* cvl = std::getenv("CORVALIN_ODBCCVL_LIBRARY");
#ifdef CORVALIN_ODBCCVL_LIBRARY_PATH
    if (!cvl || !*cvl) cvl = CORVALIN_ODBCCVL_LIBRARY_PATH;
#endif
    if (cvl && ::access(cvl, R_OK) == 0) corvalinDriver_ = cvl;
    if (const char* folder = std::getenv("CORVALIN_PG_FOLDER"); folder && *folder) {
      pgFolder_ = folder;
      std::ifstream in(pgFolder_ + "/password");
      std::getline(in, pgPassword_);
      if (psql.empty())
        postgresProblem_ = "psqlODBC (odbc-postgresql) is not installed";
      else if (pgPassword_.empty())
        postgresProblem_ = "the server of " + pgFolder_ + " is not running (no password file)";
    } else {
      postgresProblem_ = "CORVALIN_PG_FOLDER is not set (run the test through CTest)";
    }
    std::filesystem::create_directories(CorvalinFolder());

    std::ofstream drivers(config.DriverFile());
    if (!sqliteDriver_.empty()) drivers << "[SQLite3]\nDriver=" << sqliteDriver_ << "\n\n";
    if (!psql.empty()) drivers << "[PostgreSQL ANSI]\nDriver=" << psql << "\n\n";
    if (!psqlWide_.empty()) drivers << "[PostgreSQL Unicode]\nDriver=" << psqlWide_ << "\n\n";
    if (!corvalinDriver_.empty())
      drivers << "[Corvalin Driver (*.pdb)]\nDriver=" << corvalinDriver_ << "\nSetup=" << corvalinDriver_ << "\n\n";
    drivers.close();

    // This process's PostgreSQL database: a name of its own, made before the data source names it.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("t") + std::to_string(::getpid()) + "_" + (test ? test->name() : "x");
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    pgDatabase_ = name.substr(0, 60);
    for (char& c : pgDatabase_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    std::ofstream sources(config.SystemFile());
    if (!sqliteDriver_.empty()) sources << "[lite]\nDriver=SQLite3\nDatabase=" << SqliteFile().string() << "\n\n";
    if (!psql.empty() && postgresProblem_.empty())
      sources << "[pg]\nDriver=PostgreSQL ANSI\nServername=" << pgFolder_ << "\nPort=5432\nDatabase=" << pgDatabase_
              << "\nUsername=corvalin\nPassword=" << pgPassword_
              << "\nBoolsAsChar=0\nUpdatableCursors=1\nConnSettings=SET client_encoding TO 'WIN1252'\n\n"
              // The same database read through a cursor, ten rows at a time: a row's values are then
              // computed while the client is reading the rows before it.
              << "[pgcursor]\nDriver=PostgreSQL ANSI\nServername=" << pgFolder_ << "\nPort=5432\nDatabase="
              << pgDatabase_ << "\nUsername=corvalin\nPassword=" << pgPassword_
              << "\nBoolsAsChar=0\nUseDeclareFetch=1\nFetch=10\nConnSettings=SET client_encoding TO 'WIN1252'\n\n"
              << "[pgutf8]\nDriver=PostgreSQL ANSI\nServername=" << pgFolder_ << "\nPort=5432\nDatabase=" << pgDatabase_
              << "\nUsername=corvalin\nPassword=" << pgPassword_ << "\nBoolsAsChar=0\n\n"
              << "[pgoff]\nDriver=PostgreSQL ANSI\nServername=" << pgFolder_ << "\nPort=5432\nDatabase=" << pgDatabase_
              << "\nUsername=corvalin\nPassword=" << pgPassword_
              << "\nBoolsAsChar=0\nConnSettings=SET standard_conforming_strings TO off\n\n";
    if (!psql.empty() && !psqlWide_.empty() && postgresProblem_.empty())
      sources << "[pgwide]\nDriver=PostgreSQL Unicode\nServername=" << pgFolder_ << "\nPort=5432\nDatabase="
              << pgDatabase_ << "\nUsername=corvalin\nPassword=" << pgPassword_ << "\nBoolsAsChar=0\n\n";
    if (!corvalinDriver_.empty())
      sources << "[cvl]\nDriver=Corvalin Driver (*.pdb)\nDescription=test folder\nDefaultPath="
              << CorvalinFolder().string() << "\n\n";
    sources.close();

    if (!psql.empty() && postgresProblem_.empty()) {
      std::string error = Execute(PostgresAdminConnection(), {"CREATE DATABASE \"" + pgDatabase_ + "\""});
      if (error.empty())
        postgresReady_ = true;
      else
        postgresProblem_ = error;
    }
  }

  ~OdbcTestSources() {
    if (postgresReady_) Execute(PostgresAdminConnection(), {"DROP DATABASE IF EXISTS \"" + pgDatabase_ + "\" WITH (FORCE)"});
  }

  std::string sqliteDriver_;
  std::string corvalinDriver_;
  std::string pgFolder_;
  std::string pgPassword_;
  std::string pgDatabase_;
  std::string psqlWide_;
  std::string postgresProblem_;
  bool postgresReady_ = false;
};
