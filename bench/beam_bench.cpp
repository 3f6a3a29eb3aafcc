// Beaming and receiving on the handheld:
// - a database file of 1 MB and of 10 MB beamed through the socket folder (BeamFileByObex to a receiver
//   that stores the object in a documents folder, as tobex does) beside a raw copy of the same bytes over
//   a local socket into a file by the same receiving steps (write, sync, rename); aim within 1.5x;
// - a received ".cvm" of 10,000 records taken into a 50,000-record database (the file read, checked and
//   appended, as the Receive Data dialog does) beside the engine's append loop alone over the same
//   images, and SQLite inserting the same 10,000 records into a 50,000-row table in one transaction.
// Run with --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "beam_files.h"
#include "corvalin_pdb.h"
#include "engine_context.h"
#include "obex_beam.h"
#include "obex_receiver.h"
#include "pdb_format.h"
#include "record_image.h"
#include "socket_link.h"

using namespace corvalin;
using namespace corvalin::handheld;
namespace fs = std::filesystem;

namespace {

fs::path Scratch() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "beam_bench_XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return folder;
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

void BM_BeamFile(benchmark::State& state) {
  const fs::path air = Scratch() / "air", rootA = Scratch() / "A", rootB = Scratch() / "B";
  const fs::path docs = rootB / "docs";
  fs::create_directories(docs);
  ObexService service;
  std::string why;
  if (!service.Open(air.string(), rootB.string(), &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::atomic<bool> stop{false};
  std::thread receiver([&] { service.Run(docs.string(), stop, 0); });
  const fs::path& file = FileOfSize(state.range(0));
  for (auto _ : state) {
    FolderInfraredLink link(air.string(), rootA.string());
    QuietView view;
    if (!BeamFileByObex(link, view, file.string(), "Sales.cvp")) {
      state.SkipWithError(view.last.c_str());
      break;
    }
  }
  stop = true;
  receiver.join();
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BeamFile)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes over a local socket into a file: read 1,024 bytes at a time and sent, stored by the
// receiving side with write, sync and rename, one acknowledgement at the end.
void BM_RawSocketCopy(benchmark::State& state) {
  const fs::path socketPath = Scratch() / "raw.sock", docs = Scratch() / "rawdocs";
  fs::create_directories(docs);
  ::unlink(socketPath.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
    state.SkipWithError("no socket");
    return;
  }
  const int64_t size = state.range(0);
  std::thread receiver([&] {
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      const fs::path part = docs / ".part", target = docs / "Sales.cvp";
      const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char buffer[2048];
      int64_t got = 0;
      ssize_t n;
      while (got < size && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        if (::write(out, buffer, static_cast<size_t>(n)) != n) break;
        got += n;
      }
      ::fsync(out);
      ::close(out);
      ::rename(part.c_str(), target.c_str());
      const char ack = 1;
      if (::send(fd, &ack, 1, MSG_NOSIGNAL) != 1) {}
      ::close(fd);
      if (got == 0) return;
    }
  });
  const fs::path& file = FileOfSize(size);
  for (auto _ : state) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int in = ::open(file.c_str(), O_RDONLY);
    char chunk[1024];
    ssize_t n;
    while ((n = ::read(in, chunk, sizeof chunk)) > 0)
      if (::send(fd, chunk, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    ::close(in);
    char ack = 0;
    if (::recv(fd, &ack, 1, 0) != 1) state.SkipWithError("no acknowledgement");
    ::close(fd);
  }
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  receiver.join();
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RawSocketCopy)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A layout of a few typical fields and records of about 100 bytes.
void DefineLayout(CorvalinPDB& db) {
  db.info.recordHeadersOn = 1;
  const int types[] = {kFieldText, kFieldText, kFieldInteger, kFieldDate, kFieldText};
  for (int f = 0; f < 5; ++f) db.info.fields[f].type = types[f];
}

std::vector<uint8_t> RecordBuffer(CorvalinPDB& db, int n) {
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  const std::string a = "Customer " + std::to_string(n), b = "Street " + std::to_string(n * 7) + ", Springfield";
  db.SetFieldFromText(0, a.c_str(), nullptr, buffer.data());
  db.SetFieldFromText(1, b.c_str(), nullptr, buffer.data());
  db.SetFieldFromText(2, std::to_string(n).c_str(), nullptr, buffer.data());
  db.SetFieldFromText(4, "Some notes about this customer and the orders", nullptr, buffer.data());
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
    db.Save();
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
    db->OpenPath(data.database.c_str(), 0);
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
    db->OpenPath(data.database.c_str(), 0);
    state.ResumeTiming();
    for (const auto& image : data.images) db->AppendRawRecord(image.data(), static_cast<uint32_t>(image.size()), 1, nullptr);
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
