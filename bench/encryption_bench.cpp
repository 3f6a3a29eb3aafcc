// Encrypting and decrypting every record of a 64,999-record database with three encrypted fields (a
// Text, a Note of a few hundred characters and an Integer) beside Open and Save of the same file, all in
// one run; and the cipher itself over 1 MiB in cipher feedback mode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "encryption.h"
#include "identity.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "database_messages.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRecords = 64999;
const char kPassword[] = "bench password";

// The folder of the run's files, removed at exit.
struct BenchFolder {
  // The process id in the name keeps concurrent runs from sharing a folder.
  fs::path dir = fs::temp_directory_path() / ("corvalin_encryption_bench_" + std::to_string(::getpid()));
  BenchFolder() { fs::create_directories(dir); }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& BenchDir() {
  // As a function-local static, the folder is made on the first call and removed at exit.
  static const BenchFolder folder;
  return folder.dir;
}

// Turns record headers on, encrypts on database close, and sets five fields of length 40. Only the
// first three are encrypted: j = 2 (Integer) gives 1, j = 3 gives 0.
void Layout(CorvalinPDB& db) {
  db.Layout().SetRecordHeadersOn(1);
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnDatabaseClose; });
  const int types[] = {kFieldText, kFieldNote, kFieldInteger, kFieldText, kFieldDate};
  for (int j = 0; j < 5; ++j) {
    db.Layout().SetFieldType(j, types[j]);
    db.Layout().SetFieldLength(j, 40);
    EditLayout(db, [&](auto& layout) { layout.fields[j].encrypted = j < 3 ? 1 : 0; });
  }
}

// The plain database file, made once.
const std::string& DatabaseFile() {
  // The lambda runs once, on the first call, so every benchmark shares one file of kRecords
  // records.
  static const std::string path = [] {
    std::string p = (BenchDir() / "encrypted_fields.pdb").string();
    auto db = std::make_unique<CorvalinPDB>();
    Layout(*db);
    db->SetName("Encryption bench");
    std::vector<uint8_t> b(db->FullRecordSize());
    for (uint32_t k = 0; k < kRecords; ++k) {
      InitRecordBuffer(b.data(), *db, static_cast<uint32_t>(b.size()));
      RecordSyncHeader h;
      // The serial keeps only 16 bits, and 64,998 still fits below 65,536, so every serial stays
      // distinct. id[7] keeps only the low byte, so k = 300 stores 44.
      h.serial = static_cast<uint16_t>(k);
      h.created = k;
      h.id[7] = static_cast<uint8_t>(k);
      PutRecordSyncHeader(h, b.data());
      char text[64];
      std::snprintf(text, sizeof text, "Account %06u", k);
      SetFieldValue(0, text, b.data(), *db);
      // Notes run from 200 to 399 characters of one letter; k = 27 gives 227 copies of 'b'.
      std::string note(200 + k % 200, static_cast<char>('a' + k % 26));
      SetFieldValue(1, note.c_str(), b.data(), *db);
      // The largest value, 64,998 × 7,919 = 514,719,162, fits in int32_t, so every pin is
      // positive.
      const int32_t pin = static_cast<int32_t>(k * 7919);
      SetFieldValue(2, &pin, b.data(), *db);
      std::snprintf(text, sizeof text, "Visible %u", k);
      SetFieldValue(3, text, b.data(), *db);
      uint32_t index = kAppendIndex;
      PutRecordKeepingValues(*db, &index, b.data(), 0, 0);
    }
    db->SetFilePath(p.c_str());
    // A failed save is only reported. The path is still returned, and the later opens then find no
    // file.
    if (!db->Save().ok) std::fprintf(stderr, "could not write %s\n", p.c_str());
    return p;
  }();
  return path;
}

std::unique_ptr<CorvalinPDB> OpenDatabase() {
  auto db = std::make_unique<CorvalinPDB>();
  // The open's result isn't checked.
  OpenPath(*db, DatabaseFile().c_str(), 0);
  return db;
}

// Only encryption is timed. The paused decryption restores the plain records, so each iteration
// encrypts the same data.
void BM_EncryptAllRecords(benchmark::State& state) {
  auto db = OpenDatabase();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncryptAllRecordsWithPassword(*db, kPassword));
    state.PauseTiming();
    DecryptAllRecordsWithPassword(db.get(), kPassword);
    state.ResumeTiming();
  }
  state.counters["records"] = db->GetRecordCount();
}

// Mirrors BM_EncryptAllRecords: the untimed encryption gives each timed decryption the same
// ciphertext.
void BM_DecryptAllRecords(benchmark::State& state) {
  auto db = OpenDatabase();
  for (auto _ : state) {
    state.PauseTiming();
    EncryptAllRecordsWithPassword(*db, kPassword);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DecryptAllRecordsWithPassword(db.get(), kPassword));
  }
  state.counters["records"] = db->GetRecordCount();
}

// A wrong password: every record is deciphered into a copy and refused by its check byte.
void BM_DecryptAllRecordsWrongPassword(benchmark::State& state) {
  auto db = OpenDatabase();
  // Encrypted once, outside the loop, so every iteration works on the same ciphertext.
  EncryptAllRecordsWithPassword(*db, kPassword);
  for (auto _ : state) benchmark::DoNotOptimize(DecryptAllRecordsWithPassword(db.get(), "not it"));
  state.counters["records"] = db->GetRecordCount();
}

// Each iteration opens a fresh database and saves it to a copy, so the source file stays
// unchanged. The byte counter gives the source file's size.
void BM_OpenAndSave(benchmark::State& state) {
  const std::string copy = (BenchDir() / "open_save_copy.pdb").string();
  for (auto _ : state) {
    auto db = std::make_unique<CorvalinPDB>();
    benchmark::DoNotOptimize(OpenPath(*db, DatabaseFile().c_str(), 0));
    db->SetFilePath(copy.c_str());
    benchmark::DoNotOptimize(db->Save());
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(DatabaseFile()));
}

void BM_CfbEncrypt1MiB(benchmark::State& state) {
  // The buffer is encrypted in place, so each iteration enciphers the previous iteration's output.
  // ClobberMemory keeps those writes from being optimised away.
  std::vector<uint8_t> data(1 << 20, 0x5A);
  CipherKey key(kPassword);
  for (auto _ : state) {
    CfbEncrypt(data.data(), data.size(), key.expanded);
    benchmark::ClobberMemory();
  }
  // Each iteration covers 1 << 20 = 1,048,576 bytes, so three iterations count 3,145,728.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// The database benchmarks run exactly three iterations each. The cipher benchmark lets the library
// choose its count.
BENCHMARK(BM_OpenAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncryptAllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecryptAllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecryptAllRecordsWrongPassword)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CfbEncrypt1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
