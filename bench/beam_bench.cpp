// Beaming and receiving on the handheld:
// - a database file of 1 MB and of 10 MB beamed through the socket folder: BeamFileByObex in this process
//   (the sending program) to the receiver program tobex in its own process, which stores the object in
//   its device's documents folder. Beside it two baselines, each with its receiving side in a process of
//   its own over the same kind of local socket, storing the bytes into a file with the same steps (write,
//   sync, rename): a raw copy of the same bytes (large blocks, one acknowledgement at the end), and the
//   same request/answer exchange as the beam (1,030-byte packets of 1,024 file bytes, each answered with
//   3 bytes before the next one goes) without OBEX. Aim: the beam within 1.5x of the raw copy;
// - a received ".cvm" of 10,000 records taken into a 50,000-record database (the file read, checked and
//   appended, as the Receive Data dialog does) beside the engine's append loop alone over the same
//   images, and SQLite inserting the same 10,000 records into a 50,000-row table in one transaction.
// Run with --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true and compare medians
// (the beaming cases are one round trip per packet between two processes and move with the machine's
// load: take 15 repetitions there).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "beam_files.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "device_folders.h"
#include "engine_context.h"
#include "field_values.h"
#include "obex_beam.h"
#include "pdb_format.h"
#include "record_image.h"
#include "socket_link.h"

using namespace corvalin;
using namespace corvalin::handheld;
namespace fs = std::filesystem;

namespace {

// The benchmark's files, removed when it ends.
fs::path Scratch() {
  static const struct Folder {
    fs::path path;
    Folder() {
      std::string pattern = (fs::temp_directory_path() / "beam_bench_XXXXXX").string();
      path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } folder;
  return folder.path;
}

class QuietView : public BeamView {
 public:
  void WaitCursor(bool) override {}
  void ShowStatus(const std::string&) override {}
  void HideStatus() override {}
  void DestroyStatus() override {}
  bool Ask(const std::string&, const std::string&) override { return true; }
  void Message(const std::string&, const std::string& text, MessageIcon) override { last = text; }
  std::string last;
};

const fs::path& FileOfSize(int64_t size) {
  static std::map<int64_t, fs::path> files;
  fs::path& path = files[size];
  if (path.empty()) {
    path = Scratch() / ("db" + std::to_string(size) + ".pdb");
    std::vector<char> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return path;
}

// Starts `program` with `arguments` and this process's environment with `setting` ("NAME=value") in
// it: the process id, or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& setting) {
  const std::string name = setting.substr(0, setting.find('=') + 1);
  std::vector<std::string> environment{setting};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, name.c_str(), name.size()) != 0) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// The receiver program tobex for device root B, started in its own process with the infrared folder
// `air`; stopped (SIGTERM) and waited for when this ends.
class ReceiverProgram {
 public:
  ReceiverProgram(const fs::path& air, const fs::path& root) {
    pid_ = Spawn(CORVALIN_TOBEX, {"--device-root", root.string(), "--idle-seconds", "0"},
                 "CORVALIN_INFRARED_FOLDER=" + air.string());
    if (pid_ <= 0) return;
    // Ready once another device finds it in the infrared folder.
    FolderInfraredLink look(air.string(), "");
    for (int wait = 0; wait < 5000; ++wait) {
      std::vector<std::string> devices;
      if (look.Discover(&devices) && !devices.empty()) {
        ready_ = true;
        return;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ReceiverProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

void BM_BeamFile(benchmark::State& state) {
  const fs::path air = Scratch() / "air", rootA = Scratch() / "A", rootB = Scratch() / "B";
  ReceiverProgram tobex(air, rootB);
  if (!tobex.Ready()) {
    state.SkipWithError("tobex did not start");
    return;
  }
  const fs::path& file = FileOfSize(state.range(0));
  for (auto _ : state) {
    FolderInfraredLink link(air.string(), rootA.string());
    QuietView view;
    if (!BeamFileByObex(link, view, file.string(), "Sales.cvp")) {
      state.SkipWithError(view.last.c_str());
      break;
    }
  }
  const fs::path received = fs::path(DeviceFolders(rootB.string()).MyDocuments()) / "Sales.cvp";
  std::error_code ec;
  if (fs::file_size(received, ec) != static_cast<uintmax_t>(state.range(0))) state.SkipWithError("not received whole");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BeamFile)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baselines' receiving side: a process of its own on a local socket, storing what each connection
// brings into "Sales.cvp" of a folder (written beside, synced, renamed) and answering as its regime asks.
enum class Regime {
  kRawCopy,   // the bytes until the sender shuts its side, then one acknowledgement byte
  kExchange,  // packets of a 3-byte head (final flag, big-endian length) and 3 more bytes before the data,
              // each answered with 3 bytes; the final one ends the file
};

bool SendAll(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Stores the file written to `part`: synced, closed and renamed to `target`.
bool Store(int file, const std::string& part, const std::string& target) {
  const bool synced = ::fsync(file) == 0;
  return ::close(file) == 0 && synced && ::rename(part.c_str(), target.c_str()) == 0;
}

void ServeBaseline(int listener, const fs::path& docs, Regime regime) {
  const std::string part = (docs / ".part").string(), target = (docs / "Sales.cvp").string();
  std::vector<uint8_t> in(64 * 1024), out(64 * 1024);
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    const int file = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = file >= 0;
    if (regime == Regime::kRawCopy) {
      ssize_t n;
      while (ok && (n = ::recv(fd, in.data(), in.size(), 0)) > 0) ok = WriteAll(file, in.data(), static_cast<size_t>(n));
      // The acknowledgement once the file is in place.
      const uint8_t ack = 1;
      if (Store(file, part, target) && ok) SendAll(fd, &ack, 1);
    } else {
      size_t have = 0, kept = 0;
      for (bool final = false; ok && !final;) {
        // One packet is in flight: its bytes come with one receive, unless cut.
        size_t length = 0;
        while (ok && (have < 3 || have < (length = static_cast<size_t>(in[1] << 8 | in[2])))) {
          const ssize_t n = ::recv(fd, in.data() + have, in.size() - have, 0);
          ok = n > 0;
          if (ok) have += static_cast<size_t>(n);
        }
        if (!ok || length < 6) break;
        final = in[0] == 0x82;
        if (kept + length - 6 > out.size()) {
          ok = WriteAll(file, out.data(), kept);
          kept = 0;
        }
        std::memcpy(out.data() + kept, in.data() + 6, length - 6);
        kept += length - 6;
        have = 0;
        // The final packet is answered once the file is in place.
        if (final) ok = WriteAll(file, out.data(), kept) && Store(file, part, target) && ok;
        const uint8_t answer[3] = {static_cast<uint8_t>(final ? 0xA0 : 0x90), 0, 3};
        ok = ok && SendAll(fd, answer, sizeof answer);
      }
    }
    ::close(fd);
  }
}

// Set in the environment of a baseline's receiving process: "<raw|exchange> <listening fd> <folder>".
constexpr const char* kBaselineSetting = "CORVALIN_BEAM_BASELINE_RECEIVER";

// In a baseline's receiving process this serves the inherited socket before the benchmarks' main runs,
// and ends the process when the socket is shut.
[[maybe_unused]] const bool kBaselineReceiverProcess = [] {
  const char* task = std::getenv(kBaselineSetting);
  if (!task) return false;
  char regime[16] = {};
  int listener = -1, used = 0;
  if (std::sscanf(task, "%15s %d %n", regime, &listener, &used) < 2 || used == 0) ::_exit(2);
  const fs::path docs = task + used;
  std::ofstream(docs / ".ready").put('1');  // started: the benchmark may begin
  ServeBaseline(listener, docs, std::strcmp(regime, "raw") == 0 ? Regime::kRawCopy : Regime::kExchange);
  ::_exit(0);
}();

// The listening socket of a baseline and its receiving process.
class BaselineReceiver {
 public:
  BaselineReceiver(const std::string& name, Regime regime) : docs_(Scratch() / (name + "docs")) {
    fs::create_directories(docs_);
    fs::remove(docs_ / ".ready");
    const fs::path socketPath = Scratch() / (name + ".sock");
    ::unlink(socketPath.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    address_.sun_family = AF_UNIX;
    std::strncpy(address_.sun_path, socketPath.c_str(), sizeof address_.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 || ::listen(listener_, 4) != 0)
      return;
    // The receiving process is this program started anew (as tobex is a program of its own), serving
    // the listening socket it inherits; see BaselineReceiverProcess.
    pid_ = Spawn("/proc/self/exe", {},
                 std::string(kBaselineSetting) + "=" + (regime == Regime::kRawCopy ? "raw " : "exchange ") +
                     std::to_string(listener_) + " " + docs_.string());
    for (int wait = 0; pid_ > 0 && !fs::exists(docs_ / ".ready") && wait < 5000; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BaselineReceiver() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool Ready() const { return pid_ > 0 && fs::exists(docs_ / ".ready"); }
  int Connect() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0) return fd;
    ::close(fd);
    return -1;
  }
  uintmax_t Received() const {
    std::error_code ec;
    return fs::file_size(docs_ / "Sales.cvp", ec);
  }

 private:
  fs::path docs_;
  sockaddr_un address_{};
  int listener_ = -1;
  pid_t pid_ = -1;
};

// The same bytes over a local socket into a file: the file read and sent in blocks of 64 KB, one
// acknowledgement once the receiving side has stored it.
void BM_RawSocketCopy(benchmark::State& state) {
  BaselineReceiver receiver("raw", Regime::kRawCopy);
  if (!receiver.Ready()) {
    state.SkipWithError("no receiving process");
    return;
  }
  const fs::path& file = FileOfSize(state.range(0));
  std::vector<uint8_t> block(64 * 1024);
  for (auto _ : state) {
    const int fd = receiver.Connect();
    const int in = ::open(file.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(in, block.data(), block.size())) > 0)
      if (!SendAll(fd, block.data(), static_cast<size_t>(n))) break;
    ::close(in);
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    if (::recv(fd, &ack, 1, 0) != 1) state.SkipWithError("no acknowledgement");
    ::close(fd);
  }
  if (receiver.Received() != static_cast<uintmax_t>(state.range(0))) state.SkipWithError("not received whole");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawSocketCopy)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The beam's request/answer exchange without OBEX: the file read in blocks of 64 KB, sent in packets of
// 1,024 bytes with a 6-byte head (the last one shorter and marked final), each answered with 3 bytes
// before the next one goes.
void BM_PacketExchange(benchmark::State& state) {
  BaselineReceiver receiver("exchange", Regime::kExchange);
  if (!receiver.Ready()) {
    state.SkipWithError("no receiving process");
    return;
  }
  const fs::path& file = FileOfSize(state.range(0));
  std::vector<uint8_t> block(64 * 1024), packet(6 + 1024);
  for (auto _ : state) {
    const int fd = receiver.Connect();
    const int in = ::open(file.c_str(), O_RDONLY);
    size_t size = 0, at = 0;
    for (bool final = false; !final;) {
      if (at == size) {
        const ssize_t n = ::read(in, block.data(), block.size());
        size = n > 0 ? static_cast<size_t>(n) : 0;
        at = 0;
      }
      const size_t n = std::min<size_t>(1024, size - at);
      final = n < 1024;
      packet[0] = final ? 0x82 : 0x02;
      packet[1] = static_cast<uint8_t>((n + 6) >> 8);
      packet[2] = static_cast<uint8_t>(n + 6);
      packet[3] = final ? 0x49 : 0x48;
      packet[4] = static_cast<uint8_t>((n + 3) >> 8);
      packet[5] = static_cast<uint8_t>(n + 3);
      std::memcpy(packet.data() + 6, block.data() + at, n);
      at += n;
      uint8_t answer[3];
      if (!SendAll(fd, packet.data(), n + 6) || ::recv(fd, answer, sizeof answer, MSG_WAITALL) != 3) {
        state.SkipWithError("exchange broken");
        break;
      }
    }
    ::close(in);
    ::close(fd);
  }
  if (receiver.Received() != static_cast<uintmax_t>(state.range(0))) state.SkipWithError("not received whole");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PacketExchange)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A layout of a few typical fields and records of about 100 bytes.
void DefineLayout(CorvalinPDB& db) {
  db.Layout().SetRecordHeadersOn(1);
  const int types[] = {kFieldText, kFieldText, kFieldInteger, kFieldDate, kFieldText};
  for (int f = 0; f < 5; ++f) db.Layout().SetFieldType(f, types[f]);
}

std::vector<uint8_t> RecordBuffer(CorvalinPDB& db, int n) {
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  const std::string a = "Customer " + std::to_string(n), b = "Street " + std::to_string(n * 7) + ", Springfield";
  SetFieldFromText(db, 0, a.c_str(), nullptr, buffer.data());
  SetFieldFromText(db, 1, b.c_str(), nullptr, buffer.data());
  SetFieldFromText(db, 2, std::to_string(n).c_str(), nullptr, buffer.data());
  SetFieldFromText(db, 4, "Some notes about this customer and the orders", nullptr, buffer.data());
  return buffer;
}

struct ReceiveData {
  fs::path database, recordSet;
  std::vector<std::vector<uint8_t>> images;
};

const ReceiveData& Receiving() {
  static ReceiveData data = [] {
    SetEngineProfile(HandheldProfile());
    ReceiveData d;
    d.database = Scratch() / "big.pdb";
    d.recordSet = Scratch() / "big.cvm";
    CorvalinPDB db(d.database.c_str());
    DefineLayout(db);
    db.SetName("big");
    for (int n = 0; n < 50000; ++n) {
      std::vector<uint8_t> buffer = RecordBuffer(db, n);
      db.AddRecordEx(buffer.data(), 1);
    }
    if (!db.Save().ok) std::abort();
    std::vector<ImageSpan> spans;
    for (uint32_t i = 0; i < 10000; ++i) {
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      d.images.emplace_back(image, image + size);
    }
    for (const auto& image : d.images) spans.push_back({image.data(), static_cast<uint32_t>(image.size())});
    const std::vector<uint8_t> bytes = RecordSetBytes(spans);
    std::ofstream(d.recordSet, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return d;
  }();
  return data;
}

void BM_ReceiveRecordSet(benchmark::State& state) {
  const ReceiveData& data = Receiving();
  std::unique_ptr<CorvalinPDB> db;
  for (auto _ : state) {
    state.PauseTiming();
    db = std::make_unique<CorvalinPDB>();
    OpenPath(*db, data.database.c_str(), 0);
    state.ResumeTiming();
    std::vector<uint8_t> bytes;
    std::vector<ImageSpan> images;
    std::string why;
    if (!ReadBeamFile(data.recordSet.string(), &bytes, kRecordSetFileLimit) || !ParseRecordSet(bytes, &images, &why) ||
        AppendReceivedRecords(*db, images) != 50000) {
      state.SkipWithError("not received");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReceiveRecordSet)->Unit(benchmark::kMillisecond);

// The engine's append loop alone over the same images.
void BM_EngineAppendLoop(benchmark::State& state) {
  const ReceiveData& data = Receiving();
  std::unique_ptr<CorvalinPDB> db;
  for (auto _ : state) {
    state.PauseTiming();
    db = std::make_unique<CorvalinPDB>();
    OpenPath(*db, data.database.c_str(), 0);
    state.ResumeTiming();
    for (const auto& image : data.images) db->AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 1, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EngineAppendLoop)->Unit(benchmark::kMillisecond);

// SQLite: the same 10,000 records as blobs into a table of 50,000 rows, in one transaction.
void BM_SqliteInsert(benchmark::State& state) {
  const ReceiveData& data = Receiving();
  const fs::path base = Scratch() / "big.sqlite";
  {
    sqlite3* sql = nullptr;
    sqlite3_open(base.c_str(), &sql);
    sqlite3_exec(sql, "CREATE TABLE IF NOT EXISTS r(id INTEGER PRIMARY KEY, image BLOB); BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO r(image) VALUES (?)", -1, &insert, nullptr);
    for (int n = 0; n < 50000; ++n) {
      const auto& image = data.images[static_cast<size_t>(n) % data.images.size()];
      sqlite3_bind_blob(insert, 1, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(sql);
  }
  const fs::path work = Scratch() / "work.sqlite";
  sqlite3* sql = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (sql) sqlite3_close(sql);
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
    sqlite3_open(work.c_str(), &sql);
    state.ResumeTiming();
    sqlite3_exec(sql, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO r(image) VALUES (?)", -1, &insert, nullptr);
    for (const auto& image : data.images) {
      sqlite3_bind_blob(insert, 1, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
  }
  if (sql) sqlite3_close(sql);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond);

}  // namespace
