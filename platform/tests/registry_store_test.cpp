// The file-backed registry store: values by key and name without letter case, persistence across store
// objects (as across programs), the location rules, damaged files and concurrent writers.
#include "registry_store.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>

using namespace corvalin;

namespace fs = std::filesystem;

namespace {

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvalin_registry_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    path_ = (dir_ / "sub" / "registry").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string FileText() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

const char kCorvalinKey[] = "Software\\Brevik Software\\Corvalin4";

TEST_F(RegistryStoreTest, ValuesPersistAndCompareWithoutLetterCase) {
  {
    RegistryStore store(path_);
    std::string out;
    EXPECT_FALSE(store.ReadString(kCorvalinKey, "CurrentPath", out));  // no file yet
    EXPECT_TRUE(store.WriteString(kCorvalinKey, "CurrentPath", "C:\\Corvalin\\"));
    EXPECT_TRUE(store.WriteDword(kCorvalinKey, "UpdateCheckDays", 14));
  }
  RegistryStore other(path_);  // another program
  std::string out;
  ASSERT_TRUE(other.ReadString("\\SOFTWARE\\brevik software\\\\CORVALIN4\\", "currentpath", out));
  EXPECT_EQ(out, "C:\\Corvalin\\");
  uint32_t days = 0;
  ASSERT_TRUE(other.ReadDword(kCorvalinKey, "updatecheckdays", days));
  EXPECT_EQ(days, 14u);
  // A value of the other type does not read.
  EXPECT_FALSE(other.ReadString(kCorvalinKey, "UpdateCheckDays", out));
  EXPECT_FALSE(other.ReadDword(kCorvalinKey, "CurrentPath", days));

  // Overwriting by another letter case keeps the first spelling of the name.
  EXPECT_TRUE(other.WriteString(kCorvalinKey, "CURRENTPATH", "D:\\"));
  EXPECT_EQ(other.ValueNames(kCorvalinKey), (std::vector<std::string>{"CurrentPath", "UpdateCheckDays"}));
  ASSERT_TRUE(other.ReadString(kCorvalinKey, "CurrentPath", out));
  EXPECT_EQ(out, "D:\\");
}

TEST_F(RegistryStoreTest, KeysAreCreatedWithTheirParentsAndDeletedWithTheirChildren) {
  RegistryStore store(path_);
  ASSERT_TRUE(store.WriteString("Software\\Brevik Software\\Corvalin4\\Categories", "Category0", "Home"));
  EXPECT_TRUE(store.KeyExists("software\\brevik software"));
  EXPECT_EQ(store.SubKeyNames("Software"), (std::vector<std::string>{"Brevik Software"}));
  EXPECT_EQ(store.SubKeyNames(kCorvalinKey), (std::vector<std::string>{"Categories"}));
  ASSERT_TRUE(store.CreateKey("Software\\Brevik Software\\Corvalin4\\Users"));
  EXPECT_EQ(store.SubKeyNames(kCorvalinKey).size(), 2u);

  EXPECT_TRUE(store.DeleteValue(kCorvalinKey + std::string("\\Categories"), "CATEGORY0"));
  EXPECT_FALSE(store.DeleteValue(kCorvalinKey + std::string("\\Categories"), "Category0"));
  EXPECT_TRUE(store.DeleteKey("software\\BREVIK SOFTWARE"));
  EXPECT_FALSE(store.KeyExists(kCorvalinKey));
  EXPECT_TRUE(store.KeyExists("Software"));
  EXPECT_FALSE(store.DeleteKey("Software\\Nothing"));
}

// A store of 100,000 keys, and one key of 100,000 values, as another program wrote them: every key and
// value is found by any letter case, in the order of the file, and changes keep the others in place.
TEST_F(RegistryStoreTest, AStoreOfManyKeysAndValuesReadsAndChangesWhole) {
  constexpr int kMany = 100000;
  fs::create_directories(fs::path(path_).parent_path());
  {
    std::ofstream out(path_, std::ios::binary);
    out << "CORVALIN REGISTRY 1\n";
    for (int k = 0; k < kMany; ++k) out << "\n[\"Software\\\\Many\\\\Key" << k << "\"]\n\"Value\"=dword:" << std::hex << k << std::dec << "\n";
    out << "\n[\"Software\\\\Wide\"]\n";
    for (int k = 0; k < kMany; ++k) out << "\"Name" << k << "\"=sz:\"" << k << "\"\n";
  }
  RegistryStore store(path_);
  uint32_t number = 0;
  ASSERT_TRUE(store.ReadDword("software\\MANY\\key99999", "value", number)) << store.LastError();
  EXPECT_EQ(number, 99999u);
  ASSERT_TRUE(store.ReadDword("Software\\Many\\Key0", "Value", number));
  EXPECT_EQ(number, 0u);
  std::string text;
  ASSERT_TRUE(store.ReadString("Software\\Wide", "NAME54321", text));
  EXPECT_EQ(text, "54321");
  const std::vector<std::string> keys = store.SubKeyNames("Software\\Many");
  ASSERT_EQ(keys.size(), static_cast<size_t>(kMany));
  EXPECT_EQ(keys[12345], "Key12345");
  ASSERT_EQ(store.ValueNames("Software\\Wide").size(), static_cast<size_t>(kMany));

  // A value deleted from the middle: the ones after it are found under their own names.
  ASSERT_TRUE(store.DeleteValue("Software\\Wide", "Name500"));
  EXPECT_FALSE(store.ReadString("Software\\Wide", "Name500", text));
  ASSERT_TRUE(store.ReadString("Software\\Wide", "Name501", text));
  EXPECT_EQ(text, "501");
  ASSERT_TRUE(store.WriteString("Software\\Wide", "name501", "changed"));
  ASSERT_TRUE(store.ReadString("Software\\Wide", "Name99999", text));
  EXPECT_EQ(text, "99999");
  // A key deleted from the middle: the keys after it keep their values.
  ASSERT_TRUE(store.DeleteKey("Software\\Many\\Key7"));
  EXPECT_FALSE(store.KeyExists("Software\\Many\\Key7"));
  ASSERT_TRUE(store.ReadDword("Software\\Many\\Key8", "Value", number));
  EXPECT_EQ(number, 8u);
  RegistryStore other(path_);  // another program reads the file written
  ASSERT_TRUE(other.ReadString("Software\\Wide", "Name501", text));
  EXPECT_EQ(text, "changed");
  EXPECT_EQ(other.ValueNames("Software\\Wide")[500], "Name501");
  EXPECT_EQ(other.SubKeyNames("Software\\Many").size(), static_cast<size_t>(kMany - 1));
}

TEST_F(RegistryStoreTest, AnyByteTextRoundTrips) {
  RegistryStore store(path_);
  std::string text = "a\"b\\c\nd\re\tf";
  text += '\0';
  text += "\x01\x7f\xe9\xff]=[end";
  ASSERT_TRUE(store.WriteString("Key \"quoted\"]", "Name=\"x\"", text));
  std::string out;
  ASSERT_TRUE(store.ReadString("Key \"quoted\"]", "name=\"X\"", out));
  EXPECT_EQ(out, text);
  // Letters of Windows-1252 fold too.
  ASSERT_TRUE(store.WriteString("K", "\xc9t\xe9", "1"));
  ASSERT_TRUE(store.ReadString("k", "\xe9T\xc9", out));
  EXPECT_TRUE(RegistryNamesEqual("\x8a", "\x9a"));
  EXPECT_FALSE(RegistryNamesEqual("\xd7", "\xf7"));  // multiplication and division signs
}

// Binary values keep every byte (none included) and read only as binary; a malformed one is damage.
TEST_F(RegistryStoreTest, BinaryValuesRoundTripAndKeepTheirType) {
  RegistryStore store(path_);
  const std::string key = "Software\\Corvalin3\\Alarms\\17";
  std::string bytes("\x00\x01\x7f\x80\xff\x0a\"\\", 8);
  ASSERT_TRUE(store.WriteBinary(key, "GUID", bytes));
  ASSERT_TRUE(store.WriteBinary(key, "Empty", ""));
  ASSERT_TRUE(store.WriteString(key, "DBPath", "\\My Documents\\Corvalin\\A.pdb"));
  RegistryStore other(path_);
  std::string out = "x";
  ASSERT_TRUE(other.ReadBinary(key, "guid", out));
  EXPECT_EQ(out, bytes);
  ASSERT_TRUE(other.ReadBinary(key, "Empty", out));
  EXPECT_EQ(out, "");
  uint32_t number = 0;
  EXPECT_FALSE(other.ReadString(key, "GUID", out));
  EXPECT_FALSE(other.ReadDword(key, "GUID", number));
  EXPECT_FALSE(other.ReadBinary(key, "DBPath", out));
  EXPECT_NE(FileText().find("\"GUID\"=hex:00017F80FF0A225C\n"), std::string::npos) << FileText();
  // A value written again with another type takes that type.
  ASSERT_TRUE(other.WriteString(key, "GUID", "text"));
  EXPECT_FALSE(other.ReadBinary(key, "GUID", out));

  for (const char* damaged : {"\"B\"=hex:0\n", "\"B\"=hex:0G\n"}) {
    std::ofstream(path_, std::ios::binary) << "CORVALIN REGISTRY 1\n[\"K\"]\n" << damaged;
    EXPECT_FALSE(store.ReadBinary("K", "B", out)) << damaged;
    EXPECT_NE(store.LastError().find("malformed binary value at line 3"), std::string::npos) << store.LastError();
  }
}

TEST_F(RegistryStoreTest, ADamagedFileIsNeverOverwritten) {
  fs::create_directories(fs::path(path_).parent_path());
  {
    std::ofstream out(path_, std::ios::binary);
    out << "CORVALIN REGISTRY 1\n[\"K\"]\n\"A\"=sz:\"ok\"\n\"B\"=sz:\"unterminated\n";
  }
  std::string before = FileText();
  RegistryStore store(path_);
  std::string out;
  EXPECT_FALSE(store.ReadString("K", "A", out));
  EXPECT_NE(store.LastError().find("line 4"), std::string::npos) << store.LastError();
  EXPECT_FALSE(store.WriteString("K", "C", "new"));
  EXPECT_FALSE(store.LastError().empty());
  EXPECT_EQ(FileText(), before);

  std::ofstream(path_, std::ios::binary) << "something else\n";
  EXPECT_FALSE(store.WriteString("K", "C", "new"));
  EXPECT_EQ(FileText(), "something else\n");
}

// Reads share the parsed file; every change to it, by the store or written over it in place, is seen.
// Store files that cannot be used: read with bounds (no wait on a pipe, no read of a device or of a
// file larger than a store), told once with the cause, and kept aside: a damaged file renamed beside
// with its bytes as they were, so that the program goes on with a new store; one that cannot be read
// left as it is and never written.
TEST_F(RegistryStoreTest, AStoreThatCannotBeUsedIsToldOnceAndKeptAside) {
  namespace fsys = std::filesystem;
  struct Case {
    const char* label;
    std::function<void(const std::string&)> make;
    const char* cause;  // "" for a store that can be used
    bool keptAside;     // renamed to "<file>.damaged"
  };
  auto bytes = [](std::string text) {
    return [text](const std::string& p) { std::ofstream(p, std::ios::binary) << text; };
  };
  std::string random(4096, '\0');
  uint32_t seed = 114;
  for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  const std::vector<Case> cases = {
      {"FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
       "is not a regular file (a device or a pipe). It is left as it is", false},
      {"link to /dev/zero", [](const std::string& p) { fsys::create_symlink("/dev/zero", p); },
       "is not a regular file (a device or a pipe). It is left as it is", false},
      {"folder", [](const std::string& p) { fsys::create_directories(p); }, "is a folder, not a file", false},
      {"2 GB sparse",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << "CORVALIN REGISTRY 1\n";
         ASSERT_EQ(::truncate(p.c_str(), 2LL << 30), 0);
       },
       "is damaged: it is 2,147,483,648 bytes, larger than such a file can be (16,777,216 bytes)", true},
      {"random bytes", bytes(random), "is damaged: not a registry store file (line 1)", true},
      {"one huge line", bytes(std::string(8u << 20, 'x')), "is damaged: not a registry store file (line 1)", true},
      {"a bad value", bytes("CORVALIN REGISTRY 1\n[\"K\"]\n\"A\"=sz:\"unterminated\n"),
       "is damaged: malformed text value at line 3", true},
      {"empty", bytes(""), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string name = std::string("store ") + c.label;
    for (char& ch : name)
      if (ch == '/') ch = '_';
    const std::string path = (dir_ / name).string();
    c.make(path);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const auto start = std::chrono::steady_clock::now();
    RegistryStore store(path);
    std::string out;
    EXPECT_FALSE(store.ReadString("K", "A", out));  // every read gives the default
    const std::string told = store.CheckFile();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // no wait on the pipe
    if (!*c.cause) {
      EXPECT_EQ(told, "");
      continue;
    }
    EXPECT_EQ(told.rfind("The registry store " + path + " " + c.cause, 0), 0u) << told;
    EXPECT_EQ(store.CheckFile(), "");  // told once
    struct stat aside {};
    if (c.keptAside) {
      EXPECT_NE(told.find("It was kept as " + path + ".damaged; the settings start again from their defaults."),
                std::string::npos)
          << told;
      ASSERT_EQ(::lstat((path + ".damaged").c_str(), &aside), 0);
      EXPECT_EQ(aside.st_ino, before.st_ino);
      EXPECT_EQ(aside.st_size, before.st_size);
      EXPECT_EQ(aside.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      // The program goes on with a new store.
      EXPECT_TRUE(store.WriteString("K", "A", "new"));
      EXPECT_TRUE(store.ReadString("K", "A", out));
    } else {
      EXPECT_NE(lstat((path + ".damaged").c_str(), &aside), 0);
      EXPECT_FALSE(store.WriteString("K", "A", "new"));  // never written
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
  // A damaged store beside one kept before takes the next name; the one before stays as it was.
  const std::string path = (dir_ / "store").string();
  std::ofstream(path + ".damaged", std::ios::binary) << random;
  std::ofstream(path, std::ios::binary) << "second\n";
  SetRegistryPath(path);
  EXPECT_NE(UserRegistry().CheckFile().find("It was kept as " + path + ".damaged-2;"), std::string::npos);
  SetRegistryPath("");
  std::ifstream first(path + ".damaged", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), random);
}

// A store can never grow past what a store may be: the change is refused and the file kept.
TEST_F(RegistryStoreTest, AChangeThatWouldOvergrowTheStoreIsRefused) {
  RegistryStore store(path_);
  ASSERT_TRUE(store.WriteString("K", "A", "small"));
  const std::string before = FileText();
  EXPECT_FALSE(store.WriteBinary("K", "B", std::string(kLargestRegistryStore / 2, 'x')));
  EXPECT_NE(store.LastError().find("would grow past 16,777,216 bytes: the change was not kept"), std::string::npos)
      << store.LastError();
  EXPECT_EQ(FileText(), before);
  std::string out;
  EXPECT_TRUE(store.ReadString("K", "A", out));
}

// Key paths are held to a depth and to a part's length: a file with a key past either is damaged (said
// naming the line), and a change that would make one is refused with the file as it was. Up to the bounds,
// keys of any depth are made with their parents and read back.
TEST_F(RegistryStoreTest, KeysAreHeldToADepthAndAPartLength) {
  auto path = [](size_t levels, size_t partLength) {
    std::string key;
    for (size_t i = 0; i < levels; ++i) key += (i ? "\\" : "") + std::string(partLength, 'k');
    return key;
  };
  struct Case {
    size_t levels, partLength;
    const char* refusal;  // null: taken
  } cases[] = {
      {kDeepestRegistryKey, 1, nullptr},
      {kDeepestRegistryKey + 1, 1, "a key 513 levels deep (a key takes at most 512 levels)"},
      {100000, 1, "a key 100,000 levels deep"},
      {3, kLongestRegistryKeyPart, nullptr},
      {kDeepestRegistryKey, kLongestRegistryKeyPart, nullptr},  // the deepest key of the longest parts
      {3, kLongestRegistryKeyPart + 1, "a key whose name at level 1 is 256 characters long (a key's name at one level takes at most 255)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels of " + std::to_string(c.partLength));
    fs::remove_all(dir_);
    RegistryStore store(path_);
    ASSERT_TRUE(store.WriteString("Top", "A", "kept"));
    const std::string before = FileText();
    const std::string key = path(c.levels, c.partLength);
    const bool written = store.WriteDword(key, "V", 7);
    EXPECT_EQ(written, c.refusal == nullptr) << store.LastError();
    if (c.refusal) {
      EXPECT_NE(store.LastError().find(std::string("cannot take ") + c.refusal), std::string::npos)
          << store.LastError();
      EXPECT_NE(store.LastError().find("the change was not kept"), std::string::npos);
      EXPECT_FALSE(store.CreateKey(key));
      EXPECT_EQ(FileText(), before);
      // The same key in a file: the file is no store, and is said so naming the line.
      std::string escaped;
      for (char ch : key) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      std::ofstream(path_, std::ios::binary) << "CORVALIN REGISTRY 1\n\n[\"" << escaped << "\"]\n\"V\"=dword:1\n";
      uint32_t out = 0;
      EXPECT_FALSE(store.ReadDword(key, "V", out));
      EXPECT_NE(store.LastError().find(std::string("is damaged: line 3 has ") + c.refusal), std::string::npos)
          << store.LastError();
    } else {
      uint32_t out = 0;
      EXPECT_TRUE(store.ReadDword(key, "V", out));
      EXPECT_EQ(out, 7u);
      // Every parent is a key, with the next part as its sub-key.
      const size_t cut = key.rfind('\\');
      EXPECT_TRUE(store.KeyExists(key.substr(0, cut)));
      EXPECT_EQ(store.SubKeyNames(key.substr(0, cut)), std::vector<std::string>{key.substr(cut + 1)});
      RegistryStore again(path_);
      EXPECT_TRUE(again.ReadDword(key, "V", out));
      // The file holds the key's path about once (not once for each parent), and later changes are kept,
      // whether the key came from a change or from a file that names only the key.
      EXPECT_LT(FileText().size(), 2 * key.size() + 1000);
      EXPECT_TRUE(store.WriteString("Top", "B", "later")) << store.LastError();
      std::string escaped;
      for (char ch : key) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      std::ofstream(path_, std::ios::binary) << "CORVALIN REGISTRY 1\n\n[\"" << escaped << "\"]\n\"V\"=dword:9\n";
      EXPECT_TRUE(store.WriteString("Top", "C", "after the file")) << store.LastError();
      EXPECT_TRUE(again.ReadDword(key, "V", out));
      EXPECT_EQ(out, 9u);
      EXPECT_TRUE(again.KeyExists(key.substr(0, cut)));
    }
  }
}

// A key without values is left out of the file where the next key's line makes it again (its child): the
// keys come back in the order they were made, with the names they were made with, their sub-keys in order.
TEST_F(RegistryStoreTest, KeysWithoutValuesComeBackInTheirOrderAndCase) {
  RegistryStore store(path_);
  ASSERT_TRUE(store.CreateKey("Alpha"));
  ASSERT_TRUE(store.WriteString("Beta", "x", "1"));
  ASSERT_TRUE(store.WriteString("ALPHA\\Child\\Leaf", "y", "2"));  // under "Alpha", made before "Beta"
  ASSERT_TRUE(store.CreateKey("Gamma\\Empty"));
  ASSERT_TRUE(store.WriteString("Gamma\\Second", "z", "3"));
  ASSERT_TRUE(store.CreateKey("Gamma\\Empty\\Below"));
  RegistryStore again(path_);
  EXPECT_EQ(again.SubKeyNames(""), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(again.SubKeyNames("alpha"), std::vector<std::string>{"Child"});
  EXPECT_EQ(again.SubKeyNames("gamma"), (std::vector<std::string>{"Empty", "Second"}));
  EXPECT_EQ(again.SubKeyNames("gamma\\empty"), std::vector<std::string>{"Below"});
  EXPECT_TRUE(again.KeyExists("Gamma\\Empty\\Below"));
  const std::string text = FileText();
  EXPECT_NE(text.find("[\"ALPHA\\\\Child\\\\Leaf\"]"), std::string::npos) << text;
  ASSERT_TRUE(store.WriteString("Beta", "x", "changed"));
  EXPECT_EQ(FileText().size(), text.size() + 6);  // "1" became "changed"
  EXPECT_EQ(again.SubKeyNames(""), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

// Generated keys (parts of a few letters in either case, doubled, leading and trailing backslashes, depths
// around the bound) and values written in turn: the store answers as a map from the folded, cleaned key
// path to its value, and refuses exactly the keys past the bounds, leaving the file as it was.
RC_GTEST_FIXTURE_PROP(RegistryStoreTest, GeneratedKeysReadBackAsAMapOfFoldedPaths, ()) {
  fs::remove_all(dir_);
  RegistryStore store(path_);
  std::map<std::string, uint32_t> model;  // folded clean path -> value
  // Parts: short names in either case, empty (a doubled backslash), or a run about a part's bound; paths
  // of a few parts, or about the depth's bound.
  const auto part = rc::gen::weightedOneOf<std::string>(
      {{12, rc::gen::element<std::string>("a", "A", "b", "Key", "KEY", "\xC4", "\xE4", "")},
       {1, rc::gen::map(rc::gen::inRange<size_t>(kLongestRegistryKeyPart - 2, kLongestRegistryKeyPart + 3),
                        [](size_t n) { return std::string(n, 'x'); })}});
  const auto parts = rc::gen::weightedOneOf<std::vector<std::string>>(
      {{8, rc::gen::mapcat(rc::gen::inRange<size_t>(0, 6),
                           [part](size_t n) { return rc::gen::container<std::vector<std::string>>(n, part); })},
       {1, rc::gen::mapcat(rc::gen::inRange<size_t>(kDeepestRegistryKey - 3, kDeepestRegistryKey + 4), [](size_t n) {
          return rc::gen::container<std::vector<std::string>>(n, rc::gen::element<std::string>("d", "D"));
        })}});
  const auto writes = *rc::gen::container<std::vector<std::pair<std::vector<std::string>, uint32_t>>>(
      rc::gen::pair(parts, rc::gen::arbitrary<uint32_t>()));
  for (size_t w = 0; w < std::min<size_t>(writes.size(), 6); ++w) {
    const auto& [parts, value] = writes[w];
    std::string key;
    for (const std::string& part : parts) key += part + "\\";
    std::string clean, folded;
    size_t depth = 0, longest = 0;
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      clean += (clean.empty() ? "" : "\\") + part;
      ++depth;
      longest = std::max(longest, part.size());
    }
    if (clean.empty()) continue;
    for (char ch : clean) {
      auto c = static_cast<unsigned char>(ch);
      folded += static_cast<char>((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c);
    }
    const bool fits = depth <= kDeepestRegistryKey && longest <= kLongestRegistryKeyPart;
    const std::string before = FileText();
    RC_ASSERT(store.WriteDword(key, "V", value) == fits);
    if (fits)
      model[folded] = value;
    else
      RC_ASSERT(FileText() == before);
  }
  RegistryStore reader(path_);
  for (const auto& [folded, value] : model) {
    uint32_t out = 0;
    RC_ASSERT(reader.ReadDword(folded, "V", out));
    RC_ASSERT(out == value);
  }
}

TEST_F(RegistryStoreTest, ReadsSeeEveryChangeOfTheFile) {
  RegistryStore reader(path_);
  RegistryStore writer(path_);
  std::string out;
  ASSERT_TRUE(writer.WriteString("K", "A", "one"));
  ASSERT_TRUE(reader.ReadString("K", "A", out));
  EXPECT_EQ(out, "one");
  ASSERT_TRUE(writer.WriteString("K", "A", "two"));
  ASSERT_TRUE(reader.ReadString("K", "A", out));
  EXPECT_EQ(out, "two");
  // The same size, written in place.
  {
    std::fstream in_place(path_, std::ios::in | std::ios::out | std::ios::binary);
    std::string text = FileText();
    const size_t at = text.find("two");
    ASSERT_NE(at, std::string::npos);
    in_place.seekp(static_cast<std::streamoff>(at));
    in_place << "six";
  }
  ASSERT_TRUE(reader.ReadString("K", "A", out));
  EXPECT_EQ(out, "six");
  fs::remove(path_);
  EXPECT_FALSE(reader.ReadString("K", "A", out));
  EXPECT_FALSE(reader.KeyExists("K"));
}

// Within a read hold the file is looked at once: what another program writes meanwhile is seen after the
// hold, what this process writes at once (its write reads the file as it is then). A hold never takes a
// file read before it started.
TEST_F(RegistryStoreTest, AReadHoldLooksAtTheFileOnce) {
  RegistryStore store(path_);
  const auto otherProgramWrites = [this](const char* value) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(RegistryStore(path_).WriteString("K", "A", value) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  const auto read = [&store](const char* name) {
    std::string out;
    return store.ReadString("K", name, out) ? out : std::string("<none>");
  };
  ASSERT_TRUE(store.WriteString("K", "A", "one"));
  EXPECT_EQ(read("A"), "one");
  otherProgramWrites("two");  // before the hold: the hold's first read looks
  {
    RegistryReadHold hold;
    EXPECT_EQ(read("A"), "two");
    otherProgramWrites("three");
    EXPECT_EQ(read("A"), "two");
    {
      RegistryReadHold nested;
    }
    EXPECT_EQ(read("A"), "two");  // the outer hold goes on
    ASSERT_TRUE(store.WriteString("K", "B", "mine"));
    EXPECT_EQ(read("B"), "mine");
    EXPECT_EQ(read("A"), "three");
    otherProgramWrites("four");
    EXPECT_EQ(read("A"), "three");
    EXPECT_EQ(read("B"), "mine");
  }
  EXPECT_EQ(read("A"), "four");
  EXPECT_EQ(read("B"), "mine");
}

TEST_F(RegistryStoreTest, TheFileIsReplacedWholeAndPrivate) {
  RegistryStore store(path_);
  ASSERT_TRUE(store.WriteString("K", "A", "1"));
  EXPECT_EQ(FileText().rfind("CORVALIN REGISTRY 1\n", 0), 0u);
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path()))
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

// A store made read-only is left as it is (content and mode), even in a writable folder, and the
// failed change says why; a store whose mode the user chose keeps it across changes.
TEST_F(RegistryStoreTest, AReadOnlyStoreIsNeverWritten) {
  RegistryStore store(path_);
  ASSERT_TRUE(store.WriteString("K", "A", "1"));
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read);
  const std::string before = FileText();
  EXPECT_FALSE(store.WriteString("K", "A", "2"));
  EXPECT_EQ(store.LastError(), path_ + " is read-only: the change was not kept");
  EXPECT_FALSE(store.DeleteKey("K"));
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
  std::string value;
  EXPECT_TRUE(store.ReadString("K", "A", value));
  EXPECT_EQ(value, "1");

  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(store.WriteString("K", "A", "3"));
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNoValues) {
  const int kWriters = 4, kValues = 25;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RegistryStore store(path_);
      bool ok = true;
      for (int i = 0; i < kValues; ++i)
        ok =
            store.WriteString("Software\\Test", "W" + std::to_string(w) + "_" + std::to_string(i), "v") && ok;
      _exit(ok ? 0 : 1);
    }
  }
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore store(path_);
  EXPECT_EQ(store.ValueNames("Software\\Test").size(), static_cast<size_t>(kWriters * kValues));
}

TEST_F(RegistryStoreTest, LocationFromSetterEnvironmentOrConfigFolder) {
  const char* oldEnv = std::getenv("CORVALIN_REGISTRY");
  std::string savedEnv = oldEnv ? oldEnv : "";
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  std::string savedXdg = oldXdg ? oldXdg : "";

  unsetenv("CORVALIN_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(RegistryPath(), "/tmp/xdg/corvalin/registry");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_NE(RegistryPath().find("/.config/corvalin/registry"), std::string::npos);
  setenv("CORVALIN_REGISTRY", path_.c_str(), 1);
  EXPECT_EQ(RegistryPath(), path_);
  // The process-wide store follows the location at every call.
  ASSERT_TRUE(UserRegistry().WriteString("K", "A", "env"));
  SetRegistryPath(path_ + "2");
  EXPECT_EQ(RegistryPath(), path_ + "2");
  std::string out;
  EXPECT_FALSE(UserRegistry().ReadString("K", "A", out));
  SetRegistryPath("");
  ASSERT_TRUE(UserRegistry().ReadString("K", "A", out));
  EXPECT_EQ(out, "env");

  if (oldEnv)
    setenv("CORVALIN_REGISTRY", savedEnv.c_str(), 1);
  else
    unsetenv("CORVALIN_REGISTRY");
  if (oldXdg)
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// A host with the engine host's registry calls, standing in for EngineHost.
class HostWithRegistry {
 public:
  virtual ~HostWithRegistry() = default;
  virtual bool ReadRegistryString(const char*, const char*, std::string&) { return false; }
  virtual bool WriteRegistryString(const char*, const char*, const std::string&) { return false; }
};

TEST_F(RegistryStoreTest, HostAdapterReadsAndWritesThroughTheStore) {
  RegistryHostAdapter<HostWithRegistry> adapter;
  adapter.SetStore(RegistryStore(path_));
  HostWithRegistry& host = adapter;
  ASSERT_TRUE(
      host.WriteRegistryString("SOFTWARE\\Brevik Software\\Corvalin4\\Categories", "Category0", "Home"));
  std::string out;
  ASSERT_TRUE(host.ReadRegistryString("Software\\Brevik Software\\Corvalin4\\Categories", "category0", out));
  EXPECT_EQ(out, "Home");
  EXPECT_FALSE(host.ReadRegistryString("Software", "Category0", out));
  RegistryStore direct(path_);
  ASSERT_TRUE(direct.ReadString("software\\brevik software\\corvalin4\\categories", "Category0", out));
}

}  // namespace
