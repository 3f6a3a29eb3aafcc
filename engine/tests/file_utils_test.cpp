// Finding a database by its header name, deleting by pattern, copying without control characters,
// counting CSV records, the documents folder and path splitting, in a scratch folder per test.
#include "file_utils.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bytes.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "pipe_watchdog.h"
#include "pdb_format.h"

using namespace corvalin;

namespace fs = std::filesystem;

namespace {

class FileUtilsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = NewScratchFolder("corvalin_file_utils");
  }
  void TearDown() override {
    RemoveScratchFolder(folder);
    EngineTest::TearDown();
  }

  // A file that starts with a 78-byte database header of the given name and creator.
  std::string WriteDatabase(const std::string& fileName, const std::string& headerName,
                            uint32_t creator = kCreatorCrvl) {
    uint8_t header[kPdbHeaderSize] = {};
    std::memcpy(header, headerName.data(), std::min<size_t>(headerName.size(), 32));
    EncodeBE32(header + 60, kTypeDATA);
    EncodeBE32(header + 64, creator);
    const fs::path path = folder / fileName;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    return path.string();
  }

  std::string WriteText(const std::string& fileName, const std::string& content) {
    const fs::path path = folder / fileName;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // A path inside the folder, as the lookups receive it (the path of a database beside the wanted one).
  std::string Beside() const { return (folder / "current.PDB").string(); }

  fs::path folder;
};

}  // namespace

TEST_F(FileUtilsTest, FindsADatabaseByItsHeaderName) {
  const std::string sales = WriteDatabase("sales.pdb", "SALES");
  const std::string myDb = WriteDatabase("My_Db.PDB", "My/Db");
  const std::string inventory = WriteDatabase("zz_stock.PDB", "Inventory");
  WriteDatabase("aa_decoy.PDB", "Inventory", 0x4F544852);  // another program's file, same name
  WriteDatabase("Other.PDB", "Renamed");                   // file name and header name differ

  const struct {
    const char* name;
    int result;
    std::string path;
  } cases[] = {
      {"Sales", 1, sales},          // the file name and the header name both without regard to case
      {"My/Db", 1, myDb},           // blanks and slashes as '_' in the file name
      {"Inventory", 1, inventory},  // found by reading every header of the folder
      {"inventory", 0, ""},         // the scan compares exactly
      {"Other", 0, ""},             // a file of that name whose header names another database
      {"Renamed", 1, (folder / "Other.PDB").string()},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    char out[kPathSize] = "junk";
    EXPECT_EQ(FindDatabaseFile(c.name, Beside().c_str(), out), c.result) << c.name;
    EXPECT_EQ(std::string(out), c.path) << c.name;
  }
  // The folder of a folder path ending in a separator.
  char out[kPathSize];
  EXPECT_EQ(FindDatabaseFile("Inventory", (folder.string() + "/").c_str(), out), 1);
  EXPECT_EQ(std::string(out), inventory);
  // A result that does not fit the buffer is not found.
  char tiny[8];
  EXPECT_EQ(FindDatabaseFile("Inventory", Beside().c_str(), tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
}

TEST_F(FileUtilsTest, TheDeviceRulesCompareEveryHeaderNameExactly) {
  const std::string sales = WriteDatabase("sales.pdb", "SALES");
  char out[kPathSize];
  EXPECT_EQ(FindDatabaseFile("Sales", Beside().c_str(), out, sizeof out, DatabaseLookup::Desktop), 1);
  EXPECT_EQ(FindDatabaseFile("Sales", Beside().c_str(), out, sizeof out, DatabaseLookup::Device), 0);
  EXPECT_STREQ(out, "");
  // File names still match without regard to case.
  EXPECT_EQ(FindDatabaseFile("SALES", Beside().c_str(), out, sizeof out, DatabaseLookup::Device), 1);
  EXPECT_EQ(std::string(out), sales);
}

TEST_F(FileUtilsTest, ANameIsNeverUsedAsAPath) {
  fs::create_directories(folder / "sub");
  WriteDatabase("sub/x.PDB", "../x");
  const std::string inner = (folder / "sub" / "in.PDB").string();
  char out[kPathSize];
  // Separators and ".." in a name never lead out of the folder that is searched.
  EXPECT_EQ(FindDatabaseFile("sub/x", Beside().c_str(), out), 0);
  EXPECT_EQ(FindDatabaseFile("../x", inner.c_str(), out), 1);  // by its header, inside "sub"
  EXPECT_EQ(std::string(out), (folder / "sub" / "x.PDB").string());
}

// A named pipe in the folder, even under the name tried first, is no candidate; no lookup or read of
// the engine waits on it.
TEST_F(FileUtilsTest, PipesInTheFolderAreNeverRead) {
  const std::vector<std::string> pipes = {(folder / "Sales.PDB").string(), (folder / "a pipe.PDB").string(),
                                          (folder / "My_Db.PDB").string()};
  for (const std::string& pipe : pipes) ASSERT_TRUE(MakePipe(pipe)) << pipe;
  const std::string sales = WriteDatabase("zz.PDB", "Sales");
  char found[kPathSize] = {}, byDevice[kPathSize] = {}, underscored[kPathSize] = {};
  int results[5] = {-1, -1, -1, -1, -1};
  uint8_t head[8];
  const std::string copy = (folder / "copy.bin").string();
  EXPECT_TRUE(ReturnsWithoutWaitingOnPipes(pipes, [&] {
    results[0] = FindDatabaseFile("Sales", Beside().c_str(), found);
    results[1] =
        FindDatabaseFile("Sales", Beside().c_str(), byDevice, sizeof byDevice, DatabaseLookup::Device);
    results[2] = FindDatabaseFile("My/Db", Beside().c_str(), underscored);
    results[3] = ReadFileHead(pipes[0].c_str(), head, sizeof head);
    results[4] = CopyFileWithoutControlChars(pipes[0].c_str(), copy.c_str());
  }));
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(std::string(found), sales);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(std::string(byDevice), sales);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(results[3], 0);
  EXPECT_EQ(results[4], 0);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadFileHead(folder.c_str(), head, 1), 0);  // nor is a folder a file
}

// Letters a wildcard pattern would treat specially are plain letters of a database name: the file of
// exactly that name comes first, before a file the pattern would also match.
TEST_F(FileUtilsTest, WildcardLettersInANameAreNoPattern) {
  WriteDatabase("Ord1.PDB", "Ord?");
  const std::string question = WriteDatabase("Ord?.PDB", "Ord?");
  WriteDatabase("Ord-star.PDB", "Ord*");
  const std::string star = WriteDatabase("ORD*.pdb", "Ord*");
  char out[kPathSize];
  EXPECT_EQ(FindDatabaseFile("Ord?", Beside().c_str(), out), 1);
  EXPECT_EQ(std::string(out), question);
  EXPECT_EQ(FindDatabaseFile("Ord*", Beside().c_str(), out), 1);
  EXPECT_EQ(std::string(out), star);
  EXPECT_EQ(FileNameInFolder(folder.string(), "ord*.PDB"), "ORD*.pdb");
  EXPECT_EQ(FileNameInFolder(folder.string(), "Ord%.PDB"), "");
}

TEST_F(FileUtilsTest, SameFileComparesFilesNotPaths) {
  const std::string a = WriteText("a.PDB", "a");
  const std::string b = WriteText("b.PDB", "a");
  fs::create_directories(folder / "sub");
  fs::create_hard_link(a, folder / "link.PDB");
  EXPECT_EQ(SameFile(a.c_str(), (folder / "sub" / ".." / "a.PDB").c_str()), 1);
  EXPECT_EQ(SameFile(a.c_str(), (folder / "link.PDB").c_str()), 1);
  EXPECT_EQ(SameFile(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(SameFile(a.c_str(), (folder / "missing.PDB").c_str()), 0);
}

TEST_F(FileUtilsTest, DeletesMatchingFilesOnly) {
  WriteText("a.tmp", "1");
  WriteText("b.TMP", "2");
  WriteText("c.txt", "3");
  fs::create_directories(folder / "d.tmp");  // a folder is never a match
  EXPECT_EQ(DeleteMatchingFiles((folder / "*.tmp").c_str()), 0);
  EXPECT_FALSE(fs::exists(folder / "a.tmp"));
  EXPECT_FALSE(fs::exists(folder / "b.TMP"));
  EXPECT_TRUE(fs::exists(folder / "c.txt"));
  EXPECT_TRUE(fs::exists(folder / "d.tmp"));
  EXPECT_EQ(DeleteMatchingFiles((folder / "*.tmp").c_str()), 2);
  EXPECT_EQ(DeleteMatchingFiles((folder / "?.txt").c_str()), 0);
  EXPECT_FALSE(fs::exists(folder / "c.txt"));

  // A plain name deletes the file of exactly that name when there is one, else one differing in case.
  WriteText("X.dat", "1");
  WriteText("x.dat", "2");
  EXPECT_EQ(DeleteMatchingFiles((folder / "x.dat").c_str()), 0);
  EXPECT_TRUE(fs::exists(folder / "X.dat"));
  EXPECT_FALSE(fs::exists(folder / "x.dat"));
  EXPECT_EQ(DeleteMatchingFiles((folder / "x.DAT").c_str()), 0);
  EXPECT_FALSE(fs::exists(folder / "X.dat"));
  EXPECT_EQ(DeleteMatchingFiles((folder / "missing" / "*").c_str()), 2);
  EXPECT_EQ(DeleteMatchingFiles(""), 2);
}

TEST_F(FileUtilsTest, CopiesWithoutControlCharacters) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string source = WriteText("in.bin", all);
  const std::string target = (folder / "out.bin").string();
  EXPECT_EQ(CopyFileWithoutControlChars(source.c_str(), target.c_str()), 1);
  std::ifstream in(target, std::ios::binary);
  const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(copied, all.substr(10));  // bytes 0-9 left out; LF (10) and CR (13) stay

  const std::string missing = (folder / "missing.bin").string();
  const std::string notWritten = (folder / "never.bin").string();
  EXPECT_EQ(CopyFileWithoutControlChars(missing.c_str(), notWritten.c_str()), 0);
  EXPECT_FALSE(fs::exists(notWritten));
  EXPECT_EQ(CopyFileWithoutControlChars(source.c_str(), (folder / "no" / "such.bin").c_str()), 0);
}

TEST_F(FileUtilsTest, CountsCsvRecords) {
  const struct {
    const char* content;
    int header;
    int expected;
  } cases[] = {
      {"name,qty\na,1\nb,2\n", 1, 2},
      {"name,qty\na,1\nb,2\n", 0, 3},
      {"a,1\r\nb,2\r\nc,3", 0, 3},                   // CR LF lines, no break at the end
      {"a,\"two\nlines\"\nb,\"x\"\"\ny\"\n", 0, 2},  // breaks inside quotes, a doubled quote
      {"a,b\"c\nd\"\ne\n", 0, 2},                    // a quote inside a value starts quoting
      {"\"q\"x\ny\n", 0, 2},                         // after a closing quote the byte is read again
      {"", 1, 0},
      {"\n", 0, 1},
  };
  for (const auto& c : cases) {
    const std::string path = WriteText("count.csv", c.content);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fgetc(f);  // counting starts from the beginning wherever the stream stands
    EXPECT_EQ(GetNumberOfRecords(f, c.header), c.expected) << "[" << c.content << "]";
    std::fclose(f);
  }
  EXPECT_TRUE(host.messages.empty());

  std::FILE* pipe = ::popen("printf 'a\\nb\\n'", "r");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(GetNumberOfRecords(pipe, 0), 0);
  ::pclose(pipe);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "ERROR!");
  EXPECT_EQ(host.messages[0].text, "ERROR: GetNumberOfRecords: Could not seek to start");
}

TEST_F(FileUtilsTest, PersonalFolderFromTheEnvironment) {
  const char* oldDocuments = std::getenv("XDG_DOCUMENTS_DIR");
  const char* oldHome = std::getenv("HOME");
  const std::string savedDocuments = oldDocuments ? oldDocuments : "";
  const std::string savedHome = oldHome ? oldHome : "";
  char out[kPathSize];

  ::setenv("XDG_DOCUMENTS_DIR", "/data/docs", 1);
  EXPECT_EQ(GetPersonalFolder(out), 1);
  EXPECT_STREQ(out, "/data/docs");
  ::unsetenv("XDG_DOCUMENTS_DIR");
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(GetPersonalFolder(out), 1);
  EXPECT_STREQ(out, "/home/ann/Documents");
  char tiny[4];
  EXPECT_EQ(GetPersonalFolder(tiny, sizeof tiny), 0);
  ::unsetenv("HOME");
  EXPECT_EQ(GetPersonalFolder(out), 0);
  EXPECT_STREQ(out, "");

  if (oldDocuments) ::setenv("XDG_DOCUMENTS_DIR", savedDocuments.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(FileUtilsTest, SplitsPaths) {
  const struct {
    const char* path;
    const char *drive, *dir, *name, *ext;
    int flags;
  } cases[] = {
      {"C:\\dir\\sub\\file.txt", "C:", "\\dir\\sub\\", "file", ".txt", 16 | 8 | 4 | 2},
      {"/home/u/*.PDB", "", "/home/u/", "*", ".PDB", 8 | 4 | 2 | 1},
      {"/home/u/data?.pdb", "", "/home/u/", "data?", ".pdb", 8 | 4 | 2 | 1},
      {"a/b/..", "", "a/b/..", "", "", 8},
      {".", "", ".", "", "", 8},
      {"name", "", "", "name", "", 4},
      {"arch.tar.gz", "", "", "arch.tar", ".gz", 4 | 2},
      {"dir/", "", "dir/", "", "", 8},
      {"", "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    char drive[256], dir[256], name[256], ext[256];
    EXPECT_EQ(SplitPath(c.path, drive, dir, name, ext), c.flags) << c.path;
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  // Outputs are optional; long parts are cut to 255 characters.
  EXPECT_EQ(SplitPath("/x/y.z", nullptr, nullptr, nullptr, nullptr), 8 | 4 | 2);
  const std::string longName(300, 'n');
  char name[256];
  SplitPath(longName.c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_EQ(std::strlen(name), 255u);
}
