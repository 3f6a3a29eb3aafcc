// A scratch ODBC configuration for a test process, shared by the driver's tests and the data exchange
// tool's: ODBCSYSINI and ODBCINI point into a private folder (empty system odbc.ini and odbcinst.ini),
// a reader of the ini files the installer writes, and small helpers around them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvalin_odbc_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    folder_ = pattern;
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
