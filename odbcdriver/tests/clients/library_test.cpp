// libodbccvl.so as a file and as a loaded library: its dynamic symbol table holds exactly the driver's
// names, and DllRegisterServer / DllUnregisterServer add and remove the installer's driver entry.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const std::set<std::string> kExported = {
    "SQLAllocEnv",      "SQLFreeEnv",        "SQLAllocConnect",  "SQLFreeConnect",   "SQLConnect",
    "SQLDriverConnect", "SQLDisconnect",     "SQLSetConnectOption", "SQLGetConnectOption",
    "SQLGetInfo",       "SQLError",          "SQLTransact",      "SQLAllocStmt",     "SQLFreeStmt",
    "SQLPrepare",       "SQLExecute",        "SQLExecDirect",    "SQLBindParameter", "SQLParamData",
    "SQLPutData",       "SQLBindCol",        "SQLFetch",         "SQLGetData",       "SQLNumResultCols",
    "SQLDescribeCol",   "SQLColAttributes",  "SQLRowCount",      "SQLCancel",        "SQLMoreResults",
    "SQLGetStmtOption", "SQLSetStmtOption",  "SQLTables",        "SQLColumns",       "SQLSpecialColumns",
    "SQLStatistics",    "SQLGetTypeInfo",    "ConfigDSN",        "DllRegisterServer",
    "DllUnregisterServer", "SQLNumParams",
    // Arrays of parameter rows: ODBC 2's call, and the statement attributes ODBC 3 clients set them with.
    "SQLParamOptions",  "SQLSetStmtAttr",    "SQLGetStmtAttr",
    // unixODBC's sign of a driver that takes wide data itself, and the wide entry points.
    "SQLAllocHandle",   "SQLConnectW",       "SQLDriverConnectW", "SQLErrorW",        "SQLPrepareW",
    "SQLExecDirectW",   "SQLDescribeColW",   "SQLColAttributesW", "SQLGetInfoW",      "SQLTablesW",
    "SQLColumnsW",      "SQLSpecialColumnsW", "SQLStatisticsW",   "SQLGetTypeInfoW",  "SQLSetConnectOptionW",
    "SQLGetConnectOptionW",
};

// The names the file defines in its dynamic symbol table (64-bit ELF).
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 1; s < count; ++s) {
      if (symbols[s].st_shndx == SHN_UNDEF) continue;
      names.insert(file.data() + strings.sh_offset + symbols[s].st_name);
    }
  }
  return names;
}

// Whether the file's dynamic section asks the loader to bind its own references inside it first.
bool BindsSymbolically(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return false;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNAMIC) continue;
    const auto* entries = reinterpret_cast<const Elf64_Dyn*>(file.data() + sections[i].sh_offset);
    for (size_t e = 0; e < sections[i].sh_size / sizeof(Elf64_Dyn); ++e) {
      if (entries[e].d_tag == DT_SYMBOLIC) return true;
      if (entries[e].d_tag == DT_FLAGS && (entries[e].d_un.d_val & DF_SYMBOLIC)) return true;
    }
  }
  return false;
}

TEST(OdbcDriverLibrary, TheDynamicSymbolTableHoldsExactlyTheDriversNames) {
  EXPECT_EQ(DefinedDynamicSymbols(ODBCCVL_LIBRARY), kExported);
}

TEST(OdbcDriverLibrary, ItsOwnCallsBindInsideTheLibrary) {
  EXPECT_TRUE(BindsSymbolically(ODBCCVL_LIBRARY));
}

// Output of a shell command.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

using RegistrationFunction = int32_t (*)();

class OdbcRegistration : public ::testing::Test {
 protected:
  // The installer keeps the first folder it sees, so the scratch folder is set before the library
  // (and with it the installer) is loaded.
  void Load(const std::string& systemFolder) {
    ::setenv("ODBCSYSINI", systemFolder.c_str(), 1);
    ::setenv("ODBCINI", (systemFolder + "/user_odbc.ini").c_str(), 1);
    // Kept in memory when closed: the leak check at exit would take what an unloaded library's statics
    // hold for leaks.
    library_ = dlopen(ODBCCVL_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library_, nullptr) << dlerror();
    registerServer_ = reinterpret_cast<RegistrationFunction>(dlsym(library_, "DllRegisterServer"));
    unregisterServer_ = reinterpret_cast<RegistrationFunction>(dlsym(library_, "DllUnregisterServer"));
    ASSERT_NE(registerServer_, nullptr);
    ASSERT_NE(unregisterServer_, nullptr);
  }
  void TearDown() override {
    if (library_) dlclose(library_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odbccvl_register_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    std::ofstream(folder_ + "/odbc.ini").flush();
    return folder_;
  }

  void* library_ = nullptr;
  RegistrationFunction registerServer_ = nullptr;
  RegistrationFunction unregisterServer_ = nullptr;
  std::string folder_;
};

TEST_F(OdbcRegistration, RegisterAddsTheDriverEntryAndUnregisterRemovesIt) {
  std::string folder = MakeFolder();
  Load(folder);
  ASSERT_EQ(registerServer_(), 0);

  EXPECT_NE(RunCommand("odbcinst -q -d").find("[Corvalin Driver (*.pdb)]"), std::string::npos);
  std::string real = std::filesystem::canonical(ODBCCVL_LIBRARY).string();
  std::string entry = RunCommand("odbcinst -q -d -n 'Corvalin Driver (*.pdb)'");
  EXPECT_NE(entry.find("Driver=" + real + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Setup=" + real + "\n"), std::string::npos) << entry;

  ASSERT_EQ(unregisterServer_(), 0);
  EXPECT_EQ(RunCommand("odbcinst -q -d").find("Corvalin Driver"), std::string::npos);
}

TEST_F(OdbcRegistration, WithoutAWritableInstallerFileRegisteringFails) {
  Load("/nonexistent-odbc-folder");
  EXPECT_EQ(static_cast<uint32_t>(registerServer_()), 0x80004005u);
}

}  // namespace
