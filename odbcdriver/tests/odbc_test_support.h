// Test helper for the driver: a scratch ODBC configuration for the test process (ODBCSYSINI and ODBCINI
// point into a private folder, with an empty system odbc.ini), a reader of the ini files the installer
// writes, and a fixture with an environment and a connection of the driver, called driver-direct.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "odbc_api.h"

// The installer keeps the system folder it saw first, so the scratch configuration is made once per
// process, before any installer call, and removed at exit. CTest runs every test in a process of its own.
class ScratchOdbcConfig {
 public:
  static ScratchOdbcConfig& Get() {
    static ScratchOdbcConfig config;
    return config;
  }
  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path SystemFile() const { return folder_ / "odbc.ini"; }
  std::filesystem::path UserFile() const { return folder_ / "user_odbc.ini"; }
  std::filesystem::path DriverFile() const { return folder_ / "odbcinst.ini"; }

 private:
  ScratchOdbcConfig() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odbccvl_test_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    std::ofstream(SystemFile()).flush();
    std::ofstream(DriverFile()).flush();
    ::setenv("ODBCSYSINI", folder_.c_str(), 1);
    ::setenv("ODBCINI", UserFile().c_str(), 1);
    ::unsetenv("ODBCINSTINI");
  }
  ~ScratchOdbcConfig() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::filesystem::path folder_;
};

// An ini file as sections of keys; missing file: no sections.
using IniSections = std::map<std::string, std::map<std::string, std::string>>;
inline IniSections ReadIniFile(const std::filesystem::path& path) {
  IniSections sections;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      sections[section];
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    sections[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return sections;
}

inline unsigned FileMode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A data source name of the running test, so that no two tests share one.
inline std::string TestDsnName(const char* suffix = "") {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("t") + (test ? test->name() : "x");
  for (char& c : name)
    if (c == '/') c = '_';
  return name.substr(0, 30 - std::string(suffix).size()) + suffix;
}

// One diagnostic as SQLError hands it out.
struct TakenError {
  SQLRETURN rc = SQL_ERROR;
  std::string state;
  SQLINTEGER native = -1;
  std::string message;
  SQLSMALLINT length = -1;
};

inline TakenError TakeError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  TakenError e;
  SQLCHAR state[6] = {'?', '?', '?', '?', '?', 0};
  SQLCHAR message[600] = "untouched";
  e.rc = SQLError(env, dbc, stmt, state, &e.native, message, sizeof message, &e.length);
  e.state = reinterpret_cast<char*>(state);
  e.message = reinterpret_cast<char*>(message);
  return e;
}

// A driver environment and connection, made and freed through the driver's own entry points.
class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ScratchOdbcConfig::Get();
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (dbc_) SQLFreeConnect(dbc_);
    if (env_) SQLFreeEnv(env_);
  }
  // The next diagnostic of the connection.
  TakenError ConnectionError() { return TakeError(nullptr, dbc_, nullptr); }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

inline SQLCHAR* Text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
