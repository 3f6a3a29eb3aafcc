// The list of merged pairs ("Tidewell.dat"), the merge snapshots, and the row-level merge handler against
// SQLite and PostgreSQL tables read back with plain ODBC.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "exchange_odbc_support.h"
#include "faulty_file_system.h"
#include "field_values.h"
#include "install_folder.h"
#include "merge_handler.h"
#include "registry_store.h"
#include "tidewell_list.h"

namespace exchange_test {
namespace {

namespace F = corvalin;
using corvalin::RegistryStore;

// Opens in binary mode so that line ends such as "\r\n" come back exactly as stored, which the
// list checks compare byte for byte.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any earlier content, so each call leaves the file holding exactly the given text.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class TidewellTest : public ExchangeOdbcTest {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    // Each test gets its own install folder, and the registry value points there, so the list file
    // lands under that folder rather than any shared location.
    install_ = PathOf("install");
    RegistryStore(registry_).WriteString(F::kInstallDirKey, F::kInstallDirValue, install_);
  }
  // The list file always sits in a "Tidewell" subfolder of the install folder named in the
  // registry.
  std::string ListFile() const { return install_ + "/Tidewell/Tidewell.dat"; }
  std::string install_;
};

TEST_F(TidewellTest, FirstUseFindOrAddAndSave) {
  RegistryStore store(registry_);
  {
    TidewellTableList list(store, F::EngineFiles());
    ASSERT_TRUE(list.Load()) << list.LastError();
    // The first Load creates the list with only its header line and a count of 0.
    EXPECT_EQ(ReadText(ListFile()), "\"tidewell_1\", \"0\"\n");
    EXPECT_EQ(list.Folder(), install_ + "/Tidewell");
    // Find only looks up a pair and never adds one, so the later FindOrAdd is the first to create
    // this entry.
    EXPECT_FALSE(list.Find("lite+Orders", "/data/a.pdb"));
    const auto snapshot = list.FindOrAdd("lite+Orders", "/data/a.pdb");
    ASSERT_TRUE(snapshot) << list.LastError();
    const std::string name = F::FileNameOfPath(*snapshot);
    // The snapshot name is "tdx", four upper-case hex digits and ".tmp", for example
    // "tdx0A3F.tmp".
    EXPECT_TRUE(std::regex_match(name, std::regex("tdx[0-9A-F]{4}\\.tmp"))) << name;
    EXPECT_EQ(F::FolderOfPath(*snapshot), list.Folder());
    // The snapshot file exists as soon as FindOrAdd returns, even though the list file itself is
    // not rewritten until Save.
    EXPECT_TRUE(std::filesystem::exists(*snapshot));
    // Nothing written until Save.
    EXPECT_EQ(ReadText(ListFile()), "\"tidewell_1\", \"0\"\n");
    // The same database with a second table: a second entry and snapshot.
    const auto second = list.FindOrAdd("lite+Customers", "/data/a.pdb");
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *snapshot);
    ASSERT_TRUE(list.Save()) << list.LastError();
    // After Save the header count is 2, and each entry line holds the quoted key, the database
    // path and the snapshot's bare file name; the folder is not stored.
    EXPECT_EQ(ReadText(ListFile()), "\"tidewell_1\", \"2\"\n\"lite+Orders\", \"/data/a.pdb\", \"" + name +
                                        "\"\n\"lite+Customers\", \"/data/a.pdb\", \"" + F::FileNameOfPath(*second) +
                                        "\"\n");
  }
  // A fresh list loads what was saved, so the entry order and snapshot names outlive the object
  // that wrote them.
  TidewellTableList list(store, F::EngineFiles());
  ASSERT_TRUE(list.Load()) << list.LastError();
  ASSERT_EQ(list.Entries().size(), 2u);
  const std::string first = list.Entries()[0].snapshotPath;
  // The key in other case finds the same snapshot; a path differing in case is another file.
  EXPECT_EQ(list.FindOrAdd("LITE+orders", "/data/a.pdb").value_or(""), first);
  EXPECT_EQ(list.Entries().size(), 2u);
  // Paths compare with case, so "/data/A.pdb" becomes a third entry with its own snapshot.
  const auto other = list.FindOrAdd("lite+Orders", "/data/A.pdb");
  ASSERT_TRUE(other);
  EXPECT_NE(*other, first);
  // A text with a double quote is refused before anything is written.
  const std::string before = ReadText(ListFile());
  // Each text is written inside double quotes, so a key or path holding one is refused; the entry
  // count stays at 3 and the file keeps its bytes.
  EXPECT_FALSE(list.FindOrAdd("my\"dsn+T", "/data/a.pdb"));
  EXPECT_NE(list.LastError().find("double quote"), std::string::npos);
  EXPECT_FALSE(list.FindOrAdd("lite+T", "/data/we\"ird.pdb"));
  EXPECT_EQ(list.Entries().size(), 3u);
  EXPECT_EQ(ReadText(ListFile()), before);
}

TEST_F(TidewellTest, LoadRules) {
  const struct {
    const char* text;
    bool loads;
    size_t entries;
  } cases[] = {
      {"\"tidewell_1\", \"2\"\n\"a+T\", \"/x.pdb\", \"tdx0001.tmp\"\n\"b+T\", \"/y.pdb\", \"tdx0002.tmp\"\n", true, 2},
      {"\"tidewell_1\", \"3\"\n\"a+T\", \"/x.pdb\", \"tdx0001.tmp\"\n\"b+T\", \"/y.pdb\", \"tdx0002.tmp\"\n", true, 2},
      {"\"TIDEWELL_1\", \"1\"\r\n\"a+T\", \"/x.pdb\", \"tdx0001.tmp\"\r\n", true, 1},
      {"\"tidewell_1\", \"1\"\n\"a+T\", \"/x.pdb\", \"tdx0001.tmp\"\n\n", false, 0},   // trailing blank line
      {"\"tidewell_1\", \"1\"\n\"a+T\", \"/x.pdb\", \"tdx0001.tmp\"\n\"b+T\", \"/y.pdb\", \"tdx0002.tmp\"\n", false, 0},
      {"\"tidewell_1\", \"3\"\n\n\"a+T\", \"/x.pdb\", \"tdx0001.tmp\"\n", false, 0},  // blank line inside
      {"\"tidewell_1\", \"2\"\n\"a+T\", \"/x.pdb\"\n", false, 0},                     // two texts only
      {"\"tidewell_2\", \"0\"\n", false, 0},
      {"\"tidewell_1\"\n", false, 0},  // no count
      {"", false, 0},
  };
  // The folder has to exist before WriteText, since the stream does not create missing
  // directories.
  std::filesystem::create_directories(install_ + "/Tidewell");
  for (const auto& c : cases) {
    WriteText(ListFile(), c.text);
    RegistryStore store(registry_);
    TidewellTableList list(store, F::EngineFiles());
    EXPECT_EQ(list.Load(), c.loads) << c.text;
    if (c.loads) {
      EXPECT_EQ(list.Entries().size(), c.entries) << c.text;
      // A stored file name such as "tdx0001.tmp" is joined to the list's folder to give the full
      // snapshot path.
      EXPECT_EQ(list.Entries()[0].snapshotPath, install_ + "/Tidewell/tdx0001.tmp");
    } else {
      // Every failed load reports an error that contains kTidewellSettingsText.
      EXPECT_NE(list.LastError().find(kTidewellSettingsText), std::string::npos);
    }
    // Load never rewrites the file, whether it loads or fails.
    EXPECT_EQ(ReadText(ListFile()), c.text) << "the file is left as it was";
  }
}

// No "InstallDir": the default folder is made and stored; a folder that cannot be made fails the load.
TEST_F(TidewellTest, InstallFolderFallbackAndFailure) {
  RegistryStore store(registry_);
  // With the install value deleted, Load has to fall back to a folder under XDG_DATA_HOME.
  ASSERT_TRUE(store.DeleteValue(F::kInstallDirKey, F::kInstallDirValue));
  const std::string data = PathOf("xdg");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  {
    TidewellTableList list(store, F::EngineFiles());
    EXPECT_TRUE(list.Load()) << list.LastError();
    EXPECT_EQ(list.Folder(), data + "/corvalin/Tidewell");
  }
  ::unsetenv("XDG_DATA_HOME");
  std::string stored;
  // The fallback folder is written back into the registry, so the next reader gets the same folder
  // without looking at the environment.
  ASSERT_TRUE(store.ReadString(F::kInstallDirKey, F::kInstallDirValue, stored));
  EXPECT_EQ(stored, data + "/corvalin");
  std::string folder;
  EXPECT_TRUE(ReadInstallDir(&folder, store));
  EXPECT_EQ(folder, stored);

  // A plain file named "plain" cannot have a folder made below it, so this install folder cannot
  // be created.
  WriteText(PathOf("plain"), "x");
  store.WriteString(F::kInstallDirKey, F::kInstallDirValue, PathOf("plain") + "/below");
  TidewellTableList list(store, F::EngineFiles());
  EXPECT_FALSE(list.Load());
  // rfind with position 0 checks a prefix: the error has to start with kTidewellSettingsText.
  EXPECT_EQ(list.LastError().rfind(kTidewellSettingsText, 0), 0u) << list.LastError();
  std::string error;
  // SaveMergeSnapshot fails for the same reason, because it also needs the list's folder.
  EXPECT_FALSE(SaveMergeSnapshot(PathOf("plain"), "lite+T", store, F::EngineFiles(), &error));
}

TEST_F(TidewellTest, SnapshotIsAByteCopyAndAFailedCopyChangesNothing) {
  const std::string db = PathOf("orders.pdb");
  MakeDatabase(db, {{F::kFieldText, 20, "Name"}}, {{"Ann"}, {"Bob"}});
  RegistryStore store(registry_);
  std::string error;
  // The first save for a pair adds its entry and copies the database into a new snapshot.
  ASSERT_TRUE(SaveMergeSnapshot(db, "lite+Orders", store, F::EngineFiles(), &error)) << error;
  std::string snapshot;
  {
    TidewellTableList list(store, F::EngineFiles());
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.Entries().size(), 1u);
    snapshot = list.Entries()[0].snapshotPath;
  }
  // The snapshot holds the same bytes as the database.
  EXPECT_EQ(ReadFileBytes(snapshot), ReadFileBytes(db));

  // The database changes; the copy over the snapshot fails: snapshot and list stay as they were.
  const std::vector<uint8_t> oldSnapshot = ReadFileBytes(snapshot);
  // The database now has a third row, so a copy that worked would change the snapshot's bytes.
  MakeDatabase(db, {{F::kFieldText, 20, "Name"}}, {{"Ann"}, {"Bob"}, {"Cy"}});
  const std::string listBefore = ReadText(ListFile());
  // Each kind of fault is tried in turn, each with a fresh faulty file system.
  for (const F::FileFault fault : {F::FileFault::Rename, F::FileFault::NoSpace}) {
    F::FaultyFileSystem faulty;
    faulty.Plan({fault, 10, 0, "tdx"});
    EXPECT_FALSE(SaveMergeSnapshot(db, "lite+Orders", store, faulty, &error));
    // Checks that the fault really fired, so the unchanged files below show the recovery path and
    // not a copy that was never tried.
    EXPECT_GT(faulty.FaultsInjected(), 0);
    EXPECT_EQ(ReadFileBytes(snapshot), oldSnapshot);
    EXPECT_EQ(ReadText(ListFile()), listBefore);
    // A new pair whose copy fails is not listed and leaves no file.
    EXPECT_FALSE(SaveMergeSnapshot(db, "lite+Other", store, faulty, &error));
    EXPECT_EQ(ReadText(ListFile()), listBefore);
  }
  // Counts the files whose names start with "tdx"; exactly 1 means no failed copy left a temporary
  // file or a new snapshot behind.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(install_ + "/Tidewell"))
    files += e.path().filename().string().rfind("tdx", 0) == 0;
  EXPECT_EQ(files, 1u);

  // A list write that fails midway leaves the old list, which still loads.
  {
    F::FaultyFileSystem faulty;
    // The fault now hits the list file while it is being written instead of the snapshot copy.
    faulty.Plan({F::FileFault::WriteAtByte, 30, 0, "Tidewell.dat"});
    EXPECT_FALSE(SaveMergeSnapshot(db, "lite+Third", store, faulty, &error));
    EXPECT_EQ(ReadText(ListFile()), listBefore);
    TidewellTableList list(store, F::EngineFiles());
    EXPECT_TRUE(list.Load());
  }
  // Without faults the save goes through and brings the existing snapshot up to the database's
  // current bytes.
  ASSERT_TRUE(SaveMergeSnapshot(db, "lite+Orders", store, F::EngineFiles(), &error)) << error;
  EXPECT_EQ(ReadFileBytes(snapshot), ReadFileBytes(db));
}

// A writer killed at any moment of its saves leaves a list that loads, and two programs saving
// snapshots at the same time keep each other's entries.
TEST_F(TidewellTest, KilledAndConcurrentWriters) {
  const std::string db = PathOf("shared.pdb");
  MakeDatabase(db, {{F::kFieldText, 20, "Name"}}, {{"Ann"}});
  // A writer that saves without end, killed once it has saved 20 times (at whatever step it is then).
  int ready[2];
  // The pipe lets the child tell the parent when it has saved enough; the parent blocks on read
  // until then.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t killed = ::fork();
  if (killed == 0) {
    ::close(ready[0]);
    RegistryStore store(registry_);
    // The loop never ends, so only the SIGKILL stops the child, at whatever step of a save it has
    // reached; keys repeat every 50 saves, so the list stays bounded.
    for (int k = 0;; ++k) {
      SaveMergeSnapshot(db, "lite+T" + std::to_string(k % 50), store, F::EngineFiles());
      // The byte is sent after the save with k == 20, that is after 21 saves with distinct keys;
      // the check below asks for at least 20 entries.
      if (k == 20) (void)!::write(ready[1], "r", 1);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  {
    RegistryStore store(registry_);
    TidewellTableList list(store, F::EngineFiles());
    ASSERT_TRUE(list.Load()) << list.LastError();
    // Saves the child finished before the kill stay in the list, and a save cut off midway did not
    // damage the entries already there.
    EXPECT_GE(list.Entries().size(), 20u);
  }
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    // Both writers run at the same time, and each saves 15 keys no other process uses.
    writers[w] = ::fork();
    if (writers[w] == 0) {
      RegistryStore store(registry_);
      bool ok = true;
      for (int k = 0; k < 15; ++k)
        ok = SaveMergeSnapshot(db, "pg+W" + std::to_string(w) + "_" + std::to_string(k), store, F::EngineFiles()) && ok;
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t w : writers) {
    int status = 0;
    ::waitpid(w, &status, 0);
    // A child's status is 0 only if all 15 of its saves returned true.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore store(registry_);
  TidewellTableList list(store, F::EngineFiles());
  ASSERT_TRUE(list.Load()) << list.LastError();
  size_t written = 0;
  for (const auto& e : list.Entries()) written += e.sourceKey.rfind("pg+W", 0) == 0;
  // 2 writers × 15 keys = 30; fewer entries would mean one writer's save dropped entries the other
  // had just added.
  EXPECT_EQ(written, 30u);
}

// ---- The row-level handler ----

class MergeHandlerTest : public ExchangeOdbcTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    // Skips the run for the kCorvalin source and for any source that OdbcTestSources::SkipWithout
    // reports as missing.
    if (GetParam() == OdbcTestSources::kCorvalin || OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
    // pg_ chooses the PostgreSQL spellings: boolean instead of bit, and true instead of 1.
    pg_ = GetParam() == OdbcTestSources::kPostgres;
  }
  std::string Exec(const std::vector<std::string>& statements) {
    // The checks compare the result with "", which they read as every statement having run.
    return OdbcTestSources::Execute(GetParam(), statements);
  }
  std::vector<std::vector<std::string>> Rows(const std::string& sql) { return OdbcTestSources::Query(GetParam(), sql); }

  // A database in row-header mode, as the merge holds it.
  std::unique_ptr<CorvalinPDB> OpenMerged(const std::string& path) {
    auto db = std::make_unique<CorvalinPDB>(path.c_str());
    // Row-header mode is what makes the handler fill and match the "rhdrid_" and "rhdrinfo_"
    // columns from each record.
    db->SetQuiet(1);
    db->SetSqlTextForm(true);
    db->SetRowHeaderMode(true);
    // A database that does not open gives nullptr, which the tests stop on with ASSERT_TRUE.
    if (!db->Open(0).ok) return nullptr;
    return db;
  }
  // The table's columns, bound by name to exposed positions (a "<name>" timestamp column takes the
  // "<name>_Date" / "<name>_Time" pair).
  ColumnList Columns(const std::string& table, const CorvalinPDB& db) {
    OdbcConverter converter;
    ColumnList columns;
    EXPECT_EQ(converter.ListColumns(&columns, GetParam(), table), 0) << converter.LastError();
    // Column names are matched against the field names in this layout image.
    const DbInfoRecord& layout = db.LayoutImage(false);
    for (ColumnInfo& c : columns)
      for (int p = 0; p < F::kFieldCount; ++p) {
        // Unused field slots are skipped so their names are never compared.
        if (layout.fields[p].type == F::kFieldNotUsed) continue;
        const std::string name = layout.fields[p].name;
        // A field named like the column binds to it directly, and the match ignores case.
        if (EqualsIgnoringCaseForTest(name, c.name)) c.fieldIndex = p;
        // For the "Start" column, Fields() puts "Start_Date" at position 4, so the column gets
        // field 4 and second field 5 ("Start_Time").
        if (EqualsIgnoringCaseForTest(name, c.name + "_Date")) {
          c.fieldIndex = p;
          c.secondFieldIndex = p + 1;
        }
        // The search stops at the first field that bound the column.
        if (c.fieldIndex >= 0) break;
      }
    return columns;
  }
  static bool EqualsIgnoringCaseForTest(std::string a, std::string b) {
    // The char is cast to unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return a == b;
  }
  std::string TableSql() const {
    // "rhdrid_" and "rhdrinfo_" are the header columns the handler uses to find and mark rows; the
    // remaining columns match Fields() by name.
    return std::string("create table \"M\" (\"rhdrid_\" varchar(150), \"rhdrinfo_\" varchar(150), \"Name\" "
                       "varchar(40), \"Qty\" integer, \"Born\" date, \"Done\" ") +
           (pg_ ? "boolean" : "bit") + ", \"Start\" timestamp, \"Region\" varchar(10), \"Memo\" " +
           (pg_ ? "text" : "text") + ")";
  }
  static std::vector<TestField> Fields() {
    // Positions are 0 Name, 1 Qty, 2 Born, 3 Done, 4 Start_Date, 5 Start_Time, 6 Region, 7 Memo
    // and 8 Extra; the tests pass these numbers to SetText and UpdateColumns.
    return {{F::kFieldText, 40, "Name"},     {F::kFieldInteger, 0, "Qty"},  {F::kFieldDate, 0, "Born"},
            {F::kFieldCheckBox, 0, "Done"},  {F::kFieldDate, 0, "Start_Date"}, {F::kFieldTime, 0, "Start_Time"},
            {F::kFieldText, 10, "Region"},   {F::kFieldNote, 0, "Memo"},   {F::kFieldText, 10, "Extra"}};
  }
  bool pg_ = false;
};

std::string Bool(bool, bool value) { return value ? "1" : "0"; }

// Stores a text as field j (the database's own numbering) of record i, as an edit would.
void SetText(CorvalinPDB& db, uint32_t i, int field, const char* text) {
  // The buffer has the record's full expanded size, so the field can be set before the record is
  // stored again.
  std::vector<uint8_t> buffer(db.FullRecordSize());
  ASSERT_EQ(db.ExpandRecord(i, buffer.data()), 1);
  ASSERT_EQ(SetFieldFromText(db, field, text, nullptr, buffer.data()), 1);
  uint32_t index = i;
  // Storing the record must keep it at the same index, so a later handler call on record i still
  // finds the edited record.
  ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 1), 1);
  ASSERT_EQ(index, i);
}

TEST_P(MergeHandlerTest, RowsWrittenUpdatedAndDeleted) {
  ASSERT_EQ(Exec({"drop table if exists \"M\"", TableSql()}), "");
  const std::string path = PathOf("m.pdb");
  MakeDatabase(path, Fields(),
               {{"O'Brien", "7", "2024-02-29", "1", "2024-03-01", "10:30:00", "West", "line one\nline two", "x"},
                {"Nobody", "-3", "No Date", "0", "No Date", "No Time", "East", "", "y"}});
  auto db = OpenMerged(path);
  ASSERT_TRUE(db);
  OdbcConverter converter;
  std::vector<RecordedStatement> log;
  OdbcMergeHandler handler(converter, GetParam(), "M", Columns("M", *db), "");
  // From here on each statement is logged with its text and parameters, which lets the checks
  // compare the exact SQL.
  handler.RecordStatements(&log);
  ASSERT_TRUE(handler.WriteRow(db.get(), 0)) << converter.LastError();
  ASSERT_TRUE(handler.WriteRow(db.get(), 1)) << converter.LastError();
  // Every value a parameter; the field without a column ("Extra") takes no part; the pair one column.
  EXPECT_EQ(log[0].text, "insert into \"M\" ( \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\", \"Born\", \"Done\", "
                         "\"Start\", \"Region\", \"Memo\" ) values ( ?, ?, ?, ?, ?, ?, ?, ?, ? )");
  EXPECT_EQ(log[1].text, "insert into \"M\" ( \"rhdrid_\", \"rhdrinfo_\", \"Name\", \"Qty\", \"Born\", \"Done\", "
                         "\"Start\", \"Region\", \"Memo\" ) values ( ?, ?, ?, ?, null, ?, null, ?, null )");
  const std::string select =
      "select \"Name\", \"Qty\", \"Born\", \"Done\", \"Start\", \"Region\", \"Memo\", \"rhdrid_\" from \"M\" order by "
      "\"Qty\" desc";
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  auto rows = Rows(select);
  ASSERT_EQ(rows.size(), 2u) << (rows.empty() ? "" : rows[0][0]);
  const std::string id0 = rows[0][7];
  // The record arrived without an id, and writing it gave the row a non-empty one.
  EXPECT_FALSE(id0.empty());
  EXPECT_EQ(rows[0][0], "O'Brien");
  EXPECT_EQ(rows[0][1], "7");
  EXPECT_EQ(rows[0][2], "2024-02-29");
  EXPECT_EQ(rows[0][3], Bool(pg_, true));
  // Only the first 19 characters are compared, because a driver may add fractional seconds.
  EXPECT_EQ(rows[0][4].substr(0, 19), "2024-03-01 10:30:00");
  EXPECT_EQ(rows[0][5], "West");
  // A line break in a note is sent as "\r\n".
  EXPECT_EQ(rows[0][6], "line one\r\nline two");
  // A null value reads back as "<NULL>".
  EXPECT_EQ(rows[1][2], "<NULL>");
  EXPECT_EQ(rows[1][3], Bool(pg_, false));
  EXPECT_EQ(rows[1][4], "<NULL>");

  // Header only: exactly the two header columns, whatever changed in the record.
  SetText(*db, 0, 0, "Changed");
  log.clear();
  ASSERT_TRUE(handler.UpdateRow(db.get(), 0, true)) << converter.LastError();
  // The row is found by its id, which is passed as the last parameter.
  EXPECT_EQ(log[0].text, "update \"M\" set \"rhdrid_\" = ?, \"rhdrinfo_\" = ? where \"rhdrid_\" = ?");
  EXPECT_EQ(log[0].parameters.back(), id0);
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  // The header-only update left the row's data as it was, although the record's Name had changed.
  EXPECT_EQ(Rows(select)[0][0], "O'Brien");
  ASSERT_TRUE(handler.UpdateRow(db.get(), 0, false)) << converter.LastError();
  EXPECT_EQ(log[1].text, "update \"M\" set \"rhdrid_\" = ?, \"rhdrinfo_\" = ?, \"Name\" = ?, \"Qty\" = ?, \"Born\" = ?, "
                         "\"Done\" = ?, \"Start\" = ?, \"Region\" = ?, \"Memo\" = ? where \"rhdrid_\" = ?");
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  rows = Rows(select);
  EXPECT_EQ(rows[0][0], "Changed");
  EXPECT_EQ(rows[1][0], "Nobody");
  // A date taken away becomes null.
  SetText(*db, 0, 2, "No Date");
  ASSERT_TRUE(handler.UpdateRow(db.get(), 0, false)) << converter.LastError();
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  EXPECT_EQ(Rows(select)[0][2], "<NULL>");

  ASSERT_TRUE(handler.DeleteRow(db.get(), 0)) << converter.LastError();
  // A delete also finds its row by "rhdrid_" alone.
  EXPECT_EQ(log.back().text, "delete from \"M\" where \"rhdrid_\" = ?");
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  rows = Rows(select);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "Nobody");
}

TEST_P(MergeHandlerTest, FindRowAndDeleteUnsyncedRows) {
  ASSERT_EQ(Exec({"drop table if exists \"M\"", TableSql()}), "");
  const std::string path = PathOf("f.pdb");
  MakeDatabase(path, Fields(), {{"Twin", "2", "2020-01-02", "1", "2021-05-06", "07:08:09", "West", "memo", "x"}});
  // PostgreSQL takes a boolean literal here, while SQLite's bit column takes 1.
  const std::string t = pg_ ? "true" : "1";
  // The SQLite driver keeps timestamps as texts with milliseconds and compares them as texts: rows
  // written through it look so.
  const std::string stamp = pg_ ? "'2021-05-06 07:08:09'" : "'2021-05-06 07:08:09.000'";
  const std::string values = "'Twin', 2, '2020-01-02', " + t + ", " + stamp + ", 'West', 'memo')";
  // The two "Twin" rows are the same in every data column and have no id, while "Blank" has an
  // empty id and "Eastern" lies outside the West filter.
  ASSERT_EQ(Exec({"insert into \"M\" (\"Name\", \"Qty\", \"Born\", \"Done\", \"Start\", \"Region\", \"Memo\") values (" + values,
                  "insert into \"M\" (\"Name\", \"Qty\", \"Born\", \"Done\", \"Start\", \"Region\", \"Memo\") values (" + values,
                  "insert into \"M\" (\"rhdrid_\", \"Name\", \"Region\") values ('keep', 'Synced', 'West')",
                  "insert into \"M\" (\"rhdrid_\", \"Name\", \"Region\") values ('', 'Blank', 'West')",
                  "insert into \"M\" (\"Name\", \"Region\") values ('Eastern', 'East')"}),
            "");
  auto db = OpenMerged(path);
  ASSERT_TRUE(db);
  OdbcConverter converter;
  std::vector<RecordedStatement> log;
  // The filter limits which rows DeleteUnsyncedRows may remove.
  OdbcMergeHandler handler(converter, GetParam(), "M", Columns("M", *db), "\"Region\" = 'West'");
  handler.RecordStatements(&log);
  bool found = false;
  ASSERT_TRUE(handler.FindRow(db.get(), 0, &found));
  EXPECT_TRUE(found) << converter.LastError();
  // The count compares the record's data columns only; the header columns and the handler's filter
  // take no part in it.
  EXPECT_EQ(log[0].text, "select count(*) from \"M\" where \"Name\" = ? AND \"Qty\" = ? AND \"Born\" = ? AND \"Done\" = ? "
                         "AND \"Start\" = ? AND \"Region\" = ? AND \"Memo\" = ?");
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  auto rows = Rows("select \"rhdrid_\", \"rhdrinfo_\" from \"M\" where \"Name\" = 'Twin'");
  ASSERT_EQ(rows.size(), 2u);
  // When FindRow matches rows, it gives them the record's header, so both identical rows end up
  // with the same id and info.
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_NE(rows[0][0], "<NULL>");
  EXPECT_NE(rows[0][0], "");

  // A record no row holds: nothing found, nothing changed.
  SetText(*db, 0, 0, "Single");
  ASSERT_TRUE(handler.FindRow(db.get(), 0, &found));
  // A count of 0 means no match, and the rows already marked keep their headers.
  EXPECT_FALSE(found);

  ASSERT_TRUE(handler.DeleteUnsyncedRows(true)) << converter.LastError();
  EXPECT_EQ(log.back().text,
            "delete from \"M\" where (\"rhdrid_\" = '' or \"rhdrid_\" is null) AND (\"Region\" = ?)");
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  rows = Rows("select \"Name\" from \"M\" order by \"Name\"");
  // Only "Blank" is deleted: it has an empty id and is in West. "Eastern" also has no id but fails
  // the filter, and the two "Twin" rows now hold ids.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], "Eastern");
  EXPECT_EQ(rows[1][0], "Synced");
  EXPECT_EQ(rows[2][0], "Twin");
}

// Record texts are values, never statement text: a text field mapped onto INTEGER and DATE columns.
TEST_P(MergeHandlerTest, RecordTextsNeverBecomeStatements) {
  ASSERT_EQ(Exec({"drop table if exists \"J\"", "drop table if exists \"t\"", "create table \"t\" (a integer)",
                  "create table \"J\" (\"rhdrid_\" varchar(150), \"rhdrinfo_\" varchar(150), \"Num\" integer, \"Day\" "
                  "date, \"Name\" varchar(40))",
                  "insert into \"J\" (\"rhdrid_\", \"Num\", \"Day\", \"Name\") values ('other', 5, '2001-01-01', 'Other')"}),
            "");
  // The text ends a quoted value and adds a drop statement; it is pushed into integer, date and
  // text columns.
  const std::string evil = "1'); drop table t; --";
  const std::string path = PathOf("j.pdb");
  MakeDatabase(path, {{F::kFieldText, 40, "Num"}, {F::kFieldText, 40, "Day"}, {F::kFieldText, 40, "Name"}},
               {{evil, evil, evil}});
  auto db = OpenMerged(path);
  ASSERT_TRUE(db);
  OdbcConverter converter;
  OdbcMergeHandler handler(converter, GetParam(), "J", Columns("J", *db), "");
  // The results of these calls are not checked; the checks below look only at what the tables hold
  // afterwards.
  handler.WriteRow(db.get(), 0);
  handler.UpdateRow(db.get(), 0, false);
  bool found = false;
  handler.FindRow(db.get(), 0, &found);
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  // Updates go by the record's own id, so the row with id 'other' must stay as it was.
  auto rows = Rows("select \"Num\", \"Day\", \"Name\", \"rhdrid_\" from \"J\" where \"rhdrid_\" = 'other'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "5");
  EXPECT_EQ(rows[0][1], "2001-01-01");
  EXPECT_EQ(rows[0][2], "Other");
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  // Table t has to exist and still be empty: had the text been run as a statement, the count would
  // fail.
  EXPECT_EQ(Rows("select count(*) from \"t\"")[0][0], "0") << "table t is still there";
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();  // seen by other connections
  rows = Rows("select \"Name\" from \"J\" where \"rhdrid_\" <> 'other'");
  // Any row the handler wrote keeps the text exactly as a value in Name.
  for (const auto& r : rows) EXPECT_EQ(r[0], evil);
}

// Rows "Name k" with Qty k (k = 0 ... n-1), the other values alike.
std::vector<std::vector<std::string>> NumberedRows(int n) {
  std::vector<std::vector<std::string>> texts;
  for (int k = 0; k < n; ++k)
    texts.push_back({"Name " + std::to_string(k), std::to_string(k), "2024-01-02", "0", "No Date", "No Time", "West",
                     "memo", ""});
  return texts;
}

// Inside the merge's transaction UPDATEs and INSERTs wait to go in parameter arrays, one per statement
// text: a row written and then changed, or changed twice by other columns, ends with its last values.
TEST_P(MergeHandlerTest, ArraysKeepTheOrderOfEachRowsChanges) {
  ASSERT_EQ(Exec({"drop table if exists \"M\"", TableSql()}), "");
  const std::string path = PathOf("arrays.pdb");
  constexpr int kRows = 300;  // more than one array
  MakeDatabase(path, Fields(), NumberedRows(kRows));
  auto db = OpenMerged(path);
  ASSERT_TRUE(db);
  OdbcConverter converter;
  OdbcMergeHandler handler(converter, GetParam(), "M", Columns("M", *db), "");
  // Both sources are expected to gather statements into parameter arrays.
  EXPECT_TRUE(handler.SendsArrays());
  for (uint32_t i = 0; i < kRows; ++i) ASSERT_TRUE(handler.WriteRow(db.get(), i)) << converter.LastError();
  // Whole rows first (their statement text waits first), then each row changed by other texts and then
  // whole again: the last change of each row is the one it keeps.
  ASSERT_TRUE(handler.UpdateRow(db.get(), 0, false)) << converter.LastError();
  for (uint32_t i = 0; i < kRows; ++i) {
    SetText(*db, i, 0, ("Renamed " + std::to_string(i)).c_str());
    ASSERT_TRUE(handler.UpdateColumns(db.get(), i, {0})) << converter.LastError();
    // Only odd rows get a Region change, so they must read "East" at the end while even rows keep
    // "West".
    if (i % 2) {
      SetText(*db, i, 6, "East");
      ASSERT_TRUE(handler.UpdateColumns(db.get(), i, {6})) << converter.LastError();
    }
    SetText(*db, i, 0, ("Final " + std::to_string(i)).c_str());
    // The last whole update carries "Final k", which has to win over the earlier "Renamed k" sent
    // under another statement text.
    ASSERT_TRUE(handler.UpdateRow(db.get(), i, false)) << converter.LastError();
  }
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();
  // Ordering by Qty puts row k at index k, since Qty equals k.
  const auto rows = Rows("select \"Name\", \"Qty\", \"Region\", \"Memo\" from \"M\" order by \"Qty\"");
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  for (int k = 0; k < kRows; ++k)
    EXPECT_EQ(rows[k], (std::vector<std::string>{"Final " + std::to_string(k), std::to_string(k),
                                                 k % 2 ? "East" : "West", "memo"}));
}

// Gathered UPDATEs find their rows by "rhdrid_" alone, as one UPDATE a row does, however they are sent
// (SQLite: statements of many rows): every row that holds a record's id takes its values, a record whose
// row is gone changes nothing, and a row without an id is never touched.
TEST_P(MergeHandlerTest, GatheredUpdatesFindTheirRowsByIdAlone) {
  ASSERT_EQ(Exec({"drop table if exists \"M\"", TableSql()}), "");
  const std::string path = PathOf("ids.pdb");
  MakeDatabase(path, Fields(), NumberedRows(4));
  auto db = OpenMerged(path);
  ASSERT_TRUE(db);
  OdbcConverter converter;
  OdbcMergeHandler handler(converter, GetParam(), "M", Columns("M", *db), "");
  // Only SQLite is expected to send statements that each cover many rows.
  EXPECT_EQ(handler.SendsManyRows(), GetParam() == OdbcTestSources::kSqlite);
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(handler.WriteRow(db.get(), i)) << converter.LastError();
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();
  // Record 0's row twice, record 3's row gone, and a row without an id.
  ASSERT_EQ(Exec({"insert into \"M\" (\"rhdrid_\", \"Name\", \"Qty\") select \"rhdrid_\", 'Twin', 10 from \"M\" "
                  "where \"Qty\" = 0",
                  "delete from \"M\" where \"Qty\" = 3",
                  "insert into \"M\" (\"Name\", \"Qty\") values ('Loose', 20)"}),
            "");
  for (uint32_t i = 0; i < 4; ++i) {
    SetText(*db, i, 0, ("Renamed " + std::to_string(i)).c_str());
    SetText(*db, i, 6, "East");
    ASSERT_TRUE(handler.UpdateColumns(db.get(), i, {0, 6})) << converter.LastError();
  }
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();
  const std::string select = "select \"Name\", \"Qty\", \"Region\", \"rhdrinfo_\" from \"M\" order by \"Qty\"";
  auto rows = Rows(select);
  // Four rows were written, record 3's row was deleted, and the copy and "Loose" were added, so 5
  // rows remain, ordered by Qty 0, 1, 2, 10, 20.
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::vector<std::string>> names = {
      {"Renamed 0", "0", "East"}, {"Renamed 1", "1", "East"}, {"Renamed 2", "2", "East"}, {"Renamed 0", "10", "East"},
      {"Loose", "20", "<NULL>"}};
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(std::vector<std::string>(rows[k].begin(), rows[k].begin() + 3), names[k]) << "row " << k;
  // Headers alone: both rows of record 0 take its header.
  ASSERT_EQ(Exec({"update \"M\" set \"rhdrinfo_\" = 'stale' where \"rhdrid_\" is not null"}), "");
  SetText(*db, 0, 0, "Header");
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(handler.UpdateRow(db.get(), i, true)) << converter.LastError();
  ASSERT_TRUE(handler.CommitRows()) << converter.LastError();
  rows = Rows(select);
  ASSERT_EQ(rows.size(), 5u);
  // Record 0 was renamed "Header", yet header-only updates leave Name as it was.
  EXPECT_EQ(rows[0][0], "Renamed 0");
  for (size_t k = 0; k < 4; ++k) EXPECT_NE(rows[k][3], "stale") << "row " << k;
  // The copy with Qty 10 has record 0's id, so it takes the same header as the row with Qty 0.
  EXPECT_EQ(rows[3][3], rows[0][3]);
  // "Loose" has no id, so no update touches it and its "rhdrinfo_" stays null.
  EXPECT_EQ(rows[4][3], "<NULL>");
}

// Each source's name becomes the name of its test instance.
INSTANTIATE_TEST_SUITE_P(Sources, MergeHandlerTest, ::testing::ValuesIn(AllSources()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The values parameters take, by column type and statement.
TEST(MergeParameters, ValuesByColumnType) {
  // Every column gets size 41; only the SQL type and type name differ between cases.
  auto column = [](int16_t type, const char* typeName = "") {
    ColumnInfo c;
    c.sqlType = type;
    c.size = 41;
    c.typeName = typeName;
    return c;
  };
  // These are the values passed as MergeParameterOf's use argument.
  const int update = 0, write = 1, find = 2;
  struct Case {
    const char* text;
    int16_t type;
    int32_t fieldType;
    int use;
    bool isNull;
    SQLSMALLINT cType;
    const char* value;  // the value as text (see RecordedStatement)
  };
  // The same text can give different values by statement: an empty text is null in an update but
  // an empty text in a find, and "yes 1" gives 1 for an update but 0 for a write.
  const Case cases[] = {
      {"O'Brien", SQL_VARCHAR, F::kFieldText, write, false, SQL_C_CHAR, "O'Brien"},
      {"a\nb", SQL_LONGVARCHAR, F::kFieldNote, update, false, SQL_C_CHAR, "a\r\nb"},
      {"", SQL_VARCHAR, F::kFieldText, update, true, 0, ""},
      {"", SQL_VARCHAR, F::kFieldText, find, false, SQL_C_CHAR, ""},
      {"No Value", SQL_VARCHAR, F::kFieldPopup, find, false, SQL_C_CHAR, ""},
      // A Pop-Up without a value goes in as an empty text in every statement, as the export writes it.
      {"No Value", SQL_VARCHAR, F::kFieldPopup, write, false, SQL_C_CHAR, ""},
      {"No Value", SQL_VARCHAR, F::kFieldPopup, update, false, SQL_C_CHAR, ""},
      {"No Value", SQL_LONGVARCHAR, F::kFieldPopup, write, false, SQL_C_CHAR, ""},
      {"Red", SQL_VARCHAR, F::kFieldPopup, update, false, SQL_C_CHAR, "Red"},
      {"No Value", SQL_VARCHAR, F::kFieldText, write, false, SQL_C_CHAR, "No Value"},
      {"2024-02-29", SQL_DATE, F::kFieldDate, update, false, SQL_C_DATE, "2024-02-29"},
      {"2024-02-29 10:30:00", SQL_TYPE_DATE, F::kFieldDate, write, false, SQL_C_DATE, "2024-02-29"},
      {"07:08:09", SQL_TIME, F::kFieldTime, write, false, SQL_C_TIME, "07:08:09"},
      {"No Time", SQL_TYPE_TIME, F::kFieldTime, update, true, 0, ""},
      {"2024-03-01 10:30:00", SQL_TIMESTAMP, F::kFieldDate, write, false, SQL_C_TIMESTAMP, "2024-03-01 10:30:00"},
      {"07:08:09", SQL_TYPE_TIMESTAMP, F::kFieldTime, update, false, SQL_C_TIMESTAMP, "1899-12-30 07:08:09"},
      {"no time to lose", SQL_VARCHAR, F::kFieldText, write, false, SQL_C_CHAR, "no time to lose"},
      {"No Date", SQL_DATE, F::kFieldDate, write, true, 0, ""},
      {"12,5", SQL_DOUBLE, F::kFieldFloat, write, false, SQL_C_DOUBLE, "12.5"},
      {"", SQL_DOUBLE, F::kFieldFloat, find, false, SQL_C_DOUBLE, "0"},
      {"1'); drop table t; --", SQL_INTEGER, F::kFieldText, write, false, SQL_C_SLONG, "1"},
      {"yes 1", SQL_BIT, F::kFieldCheckBox, update, false, SQL_C_BIT, "1"},
      {"yes 1", SQL_BIT, F::kFieldCheckBox, write, false, SQL_C_BIT, "0"},
      {"TRUE", SQL_BIT, F::kFieldCheckBox, write, false, SQL_C_BIT, "1"},
      {"false", SQL_BIT, F::kFieldCheckBox, find, false, SQL_C_BIT, "0"},
      {"1", SQL_TINYINT, F::kFieldCheckBox, find, false, SQL_C_STINYINT, "1"},
  };
  for (const Case& c : cases) {
    bool isNull = false;
    // The column as the source lists it: its own type name, not the field's.
    MergeParameter p = MergeParameterOf(c.text, nullptr, c.fieldType, column(c.type, "VARCHAR"), c.use, &isNull);
    EXPECT_EQ(isNull, c.isNull) << c.text << " " << c.type;
    // A null value has no C type or buffer to check.
    if (isNull) continue;
    EXPECT_EQ(p.cType, c.cType) << c.text;
    std::string value;
    // For SQL_C_CHAR the buffer is read as a C string.
    if (p.cType == SQL_C_CHAR) value = p.buffer.data();
    if (p.cType == SQL_C_DOUBLE) {
      double v;
      std::memcpy(&v, p.buffer.data(), sizeof v);
      char t[32];
      std::snprintf(t, sizeof t, "%g", v);
      value = t;
    }
    if (p.cType == SQL_C_SLONG) {
      int32_t v;
      std::memcpy(&v, p.buffer.data(), sizeof v);
      value = std::to_string(v);
    }
    // Bit and tiny-integer values sit in the buffer's first byte.
    if (p.cType == SQL_C_BIT || p.cType == SQL_C_STINYINT) value = std::to_string(static_cast<int>(p.buffer[0]));
    if (p.cType == SQL_C_DATE || p.cType == SQL_C_TIME || p.cType == SQL_C_TIMESTAMP) {
      // For date, time and timestamp values the indicator is the size of the struct in the buffer.
      ASSERT_EQ(p.indicator, static_cast<SQLLEN>(p.buffer.size())) << c.text;
      TIMESTAMP_STRUCT t{};
      char text[64];
      if (p.cType == SQL_C_DATE) {
        DATE_STRUCT d;
        std::memcpy(&d, p.buffer.data(), sizeof d);
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
      } else if (p.cType == SQL_C_TIME) {
        TIME_STRUCT h;
        std::memcpy(&h, p.buffer.data(), sizeof h);
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", h.hour, h.minute, h.second);
      } else {
        std::memcpy(&t, p.buffer.data(), sizeof t);
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
      }
      value = text;
    }
    EXPECT_EQ(value, c.value) << c.text << " " << c.type << " use " << c.use;
  }
  // Timestamps: a date alone at midnight, a time alone on 30 December 1899, neither null.
  bool isNull = false;
  const std::string noTime = "No Time", time = "07:08:09";
  MergeParameter p = MergeParameterOf("2024-03-01", &noTime, F::kFieldDate, column(SQL_TIMESTAMP), write, &isNull);
  TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, p.buffer.data(), sizeof ts);
  // The date is packed into one number, for example 2024 × 10000 + 3 × 100 + 1 = 20240301.
  EXPECT_EQ(ts.year * 10000 + ts.month * 100 + ts.day, 20240301);
  EXPECT_EQ(ts.hour + ts.minute + ts.second, 0);
  // The time is passed as the partner of a missing date, so the value falls on 30 December 1899
  // and is not null.
  p = MergeParameterOf("No Date", &time, F::kFieldDate, column(SQL_TIMESTAMP), write, &isNull);
  std::memcpy(&ts, p.buffer.data(), sizeof ts);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(ts.year * 10000 + ts.month * 100 + ts.day, 18991230);
  // The time packs the same way: 7 × 10000 + 8 × 100 + 9 = 70809.
  EXPECT_EQ(ts.hour * 10000 + ts.minute * 100 + ts.second, 70809);
  // With neither a date nor a time, the value is null.
  MergeParameterOf("No Date", &noTime, F::kFieldDate, column(SQL_TIMESTAMP), write, &isNull);
  EXPECT_TRUE(isNull);
  p = MergeParameterOf("No Date", &noTime, F::kFieldDate, column(SQL_TIMESTAMP), find, &isNull);
  // For a find, the null value still comes back as a parameter whose indicator is SQL_NULL_DATA.
  EXPECT_EQ(p.indicator, SQL_NULL_DATA);
}

}  // namespace
}  // namespace exchange_test
