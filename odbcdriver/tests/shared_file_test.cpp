// Several writers of one database file at once: threads of this process, each with a connection of its
// own, and other processes. Every change that was reported done is in the file at the end and every
// refused one is not; readers never see a half-written file; a writer killed while it holds the file
// does not block the others; no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"
#include "corvalin_pdb.h"
#include "display_text.h"
#include "engine_context.h"
#include "file_replace.h"
#include "file_system.h"
#include "odbc_test_support.h"
#include "result_test_support.h"
#include "sample_databases.h"

namespace {

namespace fs = std::filesystem;
using corvalin::CorvalinPDB;

// Under ThreadSanitizer every step is many times slower: fewer steps show the same races.
#if defined(__SANITIZE_THREAD__)
constexpr int kStepScale = 3;
#else
constexpr int kStepScale = 1;
#endif

// The rows of the table: name to count.
using Rows = std::map<std::string, int>;

// A connection of its own over the folder, with a statement.
class Client {
 public:
  Client(const std::string& folder, int busyTimeoutMs) {
    ok_ = SQLAllocEnv(&env_) == SQL_SUCCESS && SQLAllocConnect(env_, &dbc_) == SQL_SUCCESS &&
          SQLAllocStmt(dbc_, &stmt_) == SQL_SUCCESS;
    if (!ok_) return;
    auto* connection = static_cast<corvalin::odbc::CODBCConnection*>(dbc_);
    connection->Attributes().Set("DefaultPath", folder);
    connection->Attributes().Set("BusyTimeout", std::to_string(busyTimeoutMs));
  }
  ~Client() {
    if (stmt_) SQLFreeStmt(stmt_, SQL_DROP);
    if (dbc_) SQLFreeConnect(dbc_);
    if (env_) SQLFreeEnv(env_);
  }
  bool ok() const { return ok_; }
  // Runs a statement: "" when it succeeded, else its diagnostic ("<state> <message>").
  std::string Run(const std::string& sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    if (SQLExecDirect(stmt_, Text(sql.c_str()), SQL_NTS) == SQL_SUCCESS) return "";
    const TakenError e = TakeError(nullptr, nullptr, stmt_);
    return e.state + " " + e.message;
  }
  // The rows of SELECT, or false when it failed.
  bool Select(Table* rows) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    if (SQLExecDirect(stmt_, Text("SELECT Name, Count FROM Shared"), SQL_NTS) != SQL_SUCCESS) return false;
    *rows = FetchAllAsText(stmt_);
    return true;
  }
  SQLHSTMT stmt() const { return stmt_; }

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  bool ok_ = false;
};

// One writer's share of the work: inserts of names of its own, updates and deletes of them, checked
// against a model of what it has done; a refused statement must not change the model.
struct WriterLog {
  Rows rows;          // the writer's rows as the statements that succeeded left them
  int refused = 0;    // statements refused because the file stayed held
  std::string fault;  // anything else that went wrong
};

void RunWriterStep(Client& client, const std::string& tag, int i, WriterLog* log) {
  const std::string busy = "is busy: another writer";
  {
    const std::string name = tag + "-" + std::to_string(i);
    std::string sql;
    Rows after = log->rows;
    if (i % 5 == 3 && after.count(tag + "-" + std::to_string(i - 2))) {
      const std::string gone = tag + "-" + std::to_string(i - 2);
      sql = "DELETE FROM Shared WHERE Name = '" + gone + "'";
      after.erase(gone);
    } else if (i % 3 == 2 && after.count(tag + "-" + std::to_string(i - 1))) {
      const std::string changedName = tag + "-" + std::to_string(i - 1);
      sql = "UPDATE Shared SET Count = " + std::to_string(1000 + i) + " WHERE Name = '" + changedName + "'";
      after[changedName] = 1000 + i;
    } else {
      sql = "INSERT INTO Shared (Name, Count) VALUES ('" + name + "', " + std::to_string(i) + ")";
      after[name] = i;
    }
    const std::string result = client.Run(sql);
    if (result.empty()) {
      log->rows = std::move(after);
    } else if (result.find(busy) != std::string::npos) {
      ++log->refused;
    } else {
      log->fault = sql + ": " + result;
    }
  }
}

void RunWriter(Client& client, const std::string& tag, int operations, WriterLog* log) {
  for (int i = 0; i < operations && log->fault.empty(); ++i) RunWriterStep(client, tag, i, log);
}

class SharedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScratchOdbcConfig::Get();
    folder_ = fs::temp_directory_path() /
              ("odbccvl_shared_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = folder_ / "Shared.pdb";
    ASSERT_TRUE(corvalin::odbc::testing::WriteSampleDatabase(
        path_, "Shared", {{0, corvalin::kFieldText, "Name"}, {1, corvalin::kFieldInteger, "Count"}}));
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // The rows of the file as the engine reads them.
  Rows FileRows() {
    Rows rows;
    CorvalinPDB db(path_.c_str());
    const corvalin::DatabaseResult opening = db.Open(0);
    EXPECT_TRUE(opening.ok) << opening.message;
    for (uint32_t r = 0; r < db.GetRecordCount(); ++r) {
      char name[64] = {}, count[32] = {};
      GetFieldText(db, r, 0, name, sizeof name, 0);
      GetFieldText(db, r, 1, count, sizeof count, 0);
      EXPECT_EQ(rows.count(name), 0u) << "twice: " << name;
      rows[name] = std::stoi(count);
    }
    return rows;
  }
  // The names in the folder other than the database's own.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename() != "Shared.pdb") names.push_back(entry.path().filename().string());
    return names;
  }
  std::string FileBytes() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_, path_;
};

TEST_F(SharedFileTest, ThreadsWriteAtOnceWhileOthersReadAndNoChangeIsLost) {
  constexpr int kWriters = 6, kReaders = 2, kOperations = 25 / kStepScale;
  std::vector<WriterLog> logs(kWriters);
  std::atomic<int> writing{kWriters};
  std::atomic<int> readFaults{0}, reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      Client client(folder_.string(), 60000);
      if (!client.ok()) logs[w].fault = "no connection";
      else RunWriter(client, "t" + std::to_string(w), kOperations, &logs[w]);
      --writing;
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      Client client(folder_.string(), 60000);
      // Every read sees a whole file: it opens, and each row is one that some writer wrote whole.
      do {
        Table rows;
        if (!client.Select(&rows)) {
          ++readFaults;
          continue;
        }
        ++reads;
        for (const auto& row : rows)
          if (row.size() != 2 || row[0].empty() || row[0][0] != 't' || row[1].empty()) ++readFaults;
      } while (writing.load() > 0);
    });
  }
  for (auto& thread : threads) thread.join();

  Rows expected;
  int refused = 0;
  for (const WriterLog& log : logs) {
    EXPECT_EQ(log.fault, "");
    refused += log.refused;
    expected.insert(log.rows.begin(), log.rows.end());
  }
  EXPECT_EQ(refused, 0);  // the wait is long enough for every writer
  EXPECT_EQ(readFaults.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(FileRows(), expected);
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(SharedFileTest, ProcessesWriteAtOnceAndNoChangeIsLost) {
  constexpr int kProcesses = 4, kOperations = 20 / kStepScale;
  struct Child {
    pid_t pid;
    int out;
  };
  std::vector<Child> children;
  for (int p = 0; p < kProcesses; ++p) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeEnds[0]);
      WriterLog log;
      {
        Client client(folder_.string(), 60000);
        if (!client.ok()) log.fault = "no connection";
        else RunWriter(client, "p" + std::to_string(p), kOperations, &log);
      }
      // The child reports what it did: its rows, the refusals, a fault.
      std::ostringstream report;
      report << log.refused << "\n" << log.fault << "\n";
      for (const auto& [name, count] : log.rows) report << name << " " << count << "\n";
      const std::string text = report.str();
      size_t at = 0;
      while (at < text.size()) {
        const ssize_t n = ::write(pipeEnds[1], text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    children.push_back({pid, pipeEnds[0]});
  }
  Rows expected;
  for (const Child& child : children) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(child.out);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "0");  // no refusals
    std::getline(in, line);
    EXPECT_EQ(line, "");  // no fault
    std::string name;
    int count = 0;
    while (in >> name >> count) expected[name] = count;
  }
  // Every writer keeps at least two rows of its own after six or more steps (inserts outnumber deletes).
  EXPECT_GE(expected.size(), static_cast<size_t>(kProcesses) * 2);
  EXPECT_EQ(FileRows(), expected);
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(SharedFileTest, AHolderKeepsWritersOutUntilItsWaitRunsOutAndAKilledHolderBlocksNobody) {
  // Another process holds the file and then stops: it never lets go by itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    std::unique_ptr<corvalin::FileLock> hold;
    const int error = corvalin::HoldFileForChange(*corvalin::FileSystem::Default(), path_.string(), 0, &hold);
    const char answer = error == 0 ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y');

  const std::string before = FileBytes();
  {
    // A writer that does not wait is refused at once and writes nothing; a reader is not held up.
    Client impatient(folder_.string(), 0);
    EXPECT_EQ(impatient.Run("INSERT INTO Shared (Name, Count) VALUES ('refused', 1)"),
              "HY000 [Corvalin][Corvalin ODBC Driver] The file '" + path_.string() +
                  "' is busy: another writer held it for the whole wait; nothing was saved.");
    Table rows;
    EXPECT_TRUE(impatient.Select(&rows));
    EXPECT_TRUE(rows.empty());
  }
  EXPECT_TRUE(FileBytes() == before) << "the refused statement changed the file";

  // A writer that waits gets the file once the holder is killed.
  std::string waited = "not run";
  std::thread writer([&] {
    Client patient(folder_.string(), 60000);
    waited = patient.Run("INSERT INTO Shared (Name, Count) VALUES ('after', 2)");
  });
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  writer.join();
  EXPECT_EQ(waited, "");
  Client next(folder_.string(), 0);
  EXPECT_EQ(next.Run("INSERT INTO Shared (Name, Count) VALUES ('next', 3)"), "");
  EXPECT_EQ(FileRows(), (Rows{{"after", 2}, {"next", 3}}));
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(SharedFileTest, AStatementSeesChangesOfOtherConnectionsAndKeepsItsOwn) {
  Client a(folder_.string(), 5000), b(folder_.string(), 5000);
  SQLHSTMT prepared = a.stmt();
  ASSERT_EQ(SQLPrepare(prepared, Text("INSERT INTO Shared (Name, Count) VALUES (?, 1)"), SQL_NTS), SQL_SUCCESS);
  char name[16] = "a1";
  SQLLEN length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(prepared, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, name, 0, &length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(prepared), SQL_SUCCESS);
  EXPECT_EQ(b.Run("INSERT INTO Shared (Name, Count) VALUES ('b1', 2)"), "");
  std::snprintf(name, sizeof name, "%s", "a2");
  ASSERT_EQ(SQLExecute(prepared), SQL_SUCCESS);  // reads b's change before adding its own
  EXPECT_EQ(b.Run("UPDATE Shared SET Count = 5 WHERE Name = 'a2'"), "");
  std::snprintf(name, sizeof name, "%s", "a3");
  ASSERT_EQ(SQLExecute(prepared), SQL_SUCCESS);
  EXPECT_EQ(FileRows(), (Rows{{"a1", 1}, {"b1", 2}, {"a2", 5}, {"a3", 1}}));
}

TEST_F(SharedFileTest, TheEngineContextStaysAsTheDriverSetItUp) {
  Client client(folder_.string(), 0);
  ASSERT_TRUE(client.ok());
  EXPECT_TRUE(corvalin::EngineContextSealed());
  corvalin::FileSystemWrapper other(corvalin::FileSystem::Default());
  corvalin::FileSystem* const before = corvalin::Engine().files;
  EXPECT_FALSE(corvalin::SetEngineFileSystem(&other));
  EXPECT_FALSE(corvalin::SetEngineHost(nullptr));
  EXPECT_EQ(corvalin::Engine().files, before);
  EXPECT_EQ(client.Run("INSERT INTO Shared (Name, Count) VALUES ('x', 1)"), "");
}

}  // namespace

namespace {

TEST_F(SharedFileTest, TwoConnectionsTakingTurnsSeeEachOthersChanges) {
  Client a(folder_.string(), 5000), b(folder_.string(), 5000);
  WriterLog logA, logB;
  for (int i = 0; i < 12; ++i) {
    // One step of each in turn: every statement finds the other's last change in the file.
    RunWriterStep(a, "a", i, &logA);
    RunWriterStep(b, "b", i, &logB);
  }
  EXPECT_EQ(logA.fault + logB.fault, "");
  Rows expected = logA.rows;
  expected.insert(logB.rows.begin(), logB.rows.end());
  EXPECT_EQ(FileRows(), expected);
}

}  // namespace
