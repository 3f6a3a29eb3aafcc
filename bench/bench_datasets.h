// The benchmarks' shared data set: a mixed layout of short values where per-record costs show (three
// Text fields of 10-40 characters, Integer, Float, Date, Time, Pop-Up, Check-Box and a Note in a third
// of the records), at any record count. The same rows are written through the engine into a database
// file and loaded into an SQLite database, so an engine operation can be timed beside its SQL peer over
// identical data. Files live in one scratch folder of the process, removed at exit.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "pdb_format.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

namespace corvalin_bench {

// Fields of the mixed layout (physical order = field number).
enum MixedField : int {
  kMixedName = 0,     // Text, 10-40 characters
  kMixedCity = 1,     // Text, 10-40 characters
  kMixedComment = 2,  // Text, 10-40 characters
  kMixedAmount = 3,   // Integer, -100,000 .. 100,000
  kMixedPrice = 4,    // Float, "0.00" .. "9999.99"
  kMixedDay = 5,      // Date, day numbers of 2000-2015
  kMixedTime = 6,     // Time, hour and minute (seconds 0)
  kMixedStatus = 7,   // Pop-Up, one of kMixedStatusItems
  kMixedDone = 8,     // Check-Box
  kMixedNote = 9,     // Note, 40-400 characters in every third record, else empty
};
constexpr int kMixedFieldCount = 10;
constexpr int kMixedTextLength = 40;
inline const char* const kMixedStatusItems[] = {"Open", "Closed", "Pending", "On hold"};
constexpr int kMixedStatusCount = 4;

// The sizes the open, save and filter benchmarks run at.
inline const int kMixedSizes[] = {1000, 10000, 64999};

// One row of the data set, in the forms both stores take.
struct MixedRow {
  std::string name, city, comment;
  int32_t amount = 0;
  std::string priceText;  // the Float field's stored text
  double price = 0;
  int32_t day = 0;  // days since 1904
  int hour = 0, minute = 0;
  int status = 0;  // index into kMixedStatusItems
  uint8_t done = 0;
  std::string note;  // empty when the record has none
};

// n rows, the same for every call with the same n (row k does not depend on n).
inline std::vector<MixedRow> MixedRows(int n) {
  std::vector<MixedRow> rows(static_cast<size_t>(n));
  static const char* const kSyllables[] = {"ka", "lo", "ven", "mi", "sta", "ru", "del", "an", "bo", "tre",
                                           "is", "qu", "pe", "nor", "ha", "ul", "zi", "ma", "gor", "e"};
  for (int k = 0; k < n; ++k) {
    std::mt19937 random(static_cast<uint32_t>(k) * 2654435761u + 17u);
    auto text = [&](size_t length) {
      std::string s;
      while (s.size() < length) {
        if (!s.empty() && random() % 4 == 0) s.push_back(' ');
        std::string syllable = kSyllables[random() % 20];
        if (s.empty() || s.back() == ' ') syllable[0] = static_cast<char>(syllable[0] - 'a' + 'A');
        s += syllable;
      }
      s.resize(length);
      if (s.back() == ' ') s.back() = 'x';
      return s;
    };
    MixedRow& r = rows[static_cast<size_t>(k)];
    r.name = text(10 + random() % 31);
    r.city = text(10 + random() % 31);
    r.comment = text(10 + random() % 31);
    r.amount = static_cast<int32_t>(random() % 200001) - 100000;
    const uint32_t cents = random() % 1000000;
    char price[32];
    std::snprintf(price, sizeof price, "%u.%02u", cents / 100, cents % 100);
    r.priceText = price;
    r.price = cents / 100.0;
    r.day = corvalin::DayNumber(1, 1, 2000) + static_cast<int32_t>(random() % (16 * 365));
    r.hour = static_cast<int>(random() % 24);
    r.minute = static_cast<int>(random() % 60);
    r.status = static_cast<int>(random() % kMixedStatusCount);
    r.done = static_cast<uint8_t>(random() % 2);
    if (k % 3 == 0) r.note = text(40 + random() % 361);
  }
  return rows;
}

// Gives an empty database the mixed layout and the status items.
inline void DefineMixedLayout(corvalin::CorvalinPDB& db) {
  using namespace corvalin;
  const int types[kMixedFieldCount] = {kFieldText, kFieldText, kFieldText,  kFieldInteger,  kFieldFloat,
                                       kFieldDate, kFieldTime, kFieldPopup, kFieldCheckBox, kFieldNote};
  for (int j = 0; j < kMixedFieldCount; ++j) {
    db.Layout().SetFieldType(j, types[j]);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "Field%d", j + 1); });
  }
  for (int j : {kMixedName, kMixedCity, kMixedComment}) db.Layout().SetFieldLength(j, kMixedTextLength);
  for (const char* item : kMixedStatusItems) db.Popups().AddPopupItem(item, kMixedStatus);
}

// Fills a full-size buffer of db's layout with a row.
inline void FillMixedRecord(corvalin::CorvalinPDB& db, const MixedRow& r, uint8_t* buffer) {
  using namespace corvalin;
  InitRecordBuffer(buffer, db, db.FullRecordSize());
  SetFieldValue(kMixedName, r.name.c_str(), buffer, db);
  SetFieldValue(kMixedCity, r.city.c_str(), buffer, db);
  SetFieldValue(kMixedComment, r.comment.c_str(), buffer, db);
  uint8_t four[4];
  EncodeLE32(four, static_cast<uint32_t>(r.amount));
  SetFieldValue(kMixedAmount, four, buffer, db);
  SetFieldValue(kMixedPrice, r.priceText.c_str(), buffer, db);
  EncodeLE32(four, static_cast<uint32_t>(r.day));
  SetFieldValue(kMixedDay, four, buffer, db);
  PackTime(r.hour, r.minute, 0, four);
  SetFieldValue(kMixedTime, four, buffer, db);
  RecordKey key;
  db.Popups().GetPopupItemKey(&key, kMixedStatus, r.status);
  uint8_t keyBytes[kPopupKeySlotSize];
  EncodeRecordKey(key, keyBytes);
  SetFieldValue(kMixedStatus, keyBytes, buffer, db);
  SetFieldValue(kMixedDone, &r.done, buffer, db);
  SetFieldValue(kMixedNote, r.note.c_str(), buffer, db);
}

// Makes db a mixed-layout database holding the rows (each appended with a new record header).
inline void BuildMixedDatabase(corvalin::CorvalinPDB& db, const std::vector<MixedRow>& rows) {
  DefineMixedLayout(db);
  std::vector<uint8_t> buffer(db.FullRecordSize());
  for (const MixedRow& r : rows) {
    FillMixedRecord(db, r, buffer.data());
    db.AddRecord(buffer.data());
  }
}

// The rows in an SQLite table `records` (id = row number from 0; status as its item text; price as a
// REAL; note NULL when the record has none). Returns false with the reason on stderr.
inline bool LoadMixedSqlite(const std::string& path, const std::vector<MixedRow>& rows) {
  std::remove(path.c_str());
  sqlite3* sql = nullptr;
  if (sqlite3_open(path.c_str(), &sql) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: cannot open %s\n", path.c_str());
    sqlite3_close(sql);
    return false;
  }
  const char* schema =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
      "CREATE TABLE records(id INTEGER PRIMARY KEY, name TEXT, city TEXT, comment TEXT, amount INTEGER,"
      " price REAL, day INTEGER, minutes INTEGER, status TEXT, done INTEGER, note TEXT);"
      "BEGIN;";
  bool ok = sqlite3_exec(sql, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(sql, "INSERT INTO records VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                                nullptr) == SQLITE_OK;
  for (size_t k = 0; ok && k < rows.size(); ++k) {
    const MixedRow& r = rows[k];
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(k));
    sqlite3_bind_text(insert, 2, r.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, r.city.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, r.comment.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 5, r.amount);
    sqlite3_bind_double(insert, 6, r.price);
    sqlite3_bind_int(insert, 7, r.day);
    sqlite3_bind_int(insert, 8, r.hour * 60 + r.minute);
    sqlite3_bind_text(insert, 9, kMixedStatusItems[r.status], -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 10, r.done);
    if (r.note.empty())
      sqlite3_bind_null(insert, 11);
    else
      sqlite3_bind_text(insert, 11, r.note.c_str(), -1, SQLITE_STATIC);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(sql));
  sqlite3_close(sql);
  return ok;
}

// The data sets of one benchmark process: made on first use in a scratch folder that is removed at
// exit. Keeping the folder and its lists in one object makes the clean-up depend on nothing else.
class Datasets {
 public:
  static Datasets& Get() {
    static Datasets sets;
    return sets;
  }

  const std::vector<MixedRow>& Rows(int n) {
    auto it = rows_.find(n);
    if (it == rows_.end()) it = rows_.emplace(n, MixedRows(n)).first;
    return it->second;
  }

  // The mixed database file of n records, written by the engine's Save.
  const std::string& MixedDatabase(int n) {
    auto it = databases_.find(n);
    if (it != databases_.end()) return it->second;
    auto db = std::make_unique<corvalin::CorvalinPDB>();
    BuildMixedDatabase(*db, Rows(n));
    const std::string path = (dir_ / ("mixed" + std::to_string(n) + ".pdb")).string();
    db->SetFilePath(path.c_str());
    if (!db->Save()) std::fprintf(stderr, "could not write %s\n", path.c_str());
    return databases_[n] = path;
  }

  // The same rows in an SQLite database file.
  const std::string& MixedSqlite(int n) {
    auto it = sqlite_.find(n);
    if (it != sqlite_.end()) return it->second;
    const std::string path = (dir_ / ("mixed" + std::to_string(n) + ".sqlite")).string();
    LoadMixedSqlite(path, Rows(n));
    return sqlite_[n] = path;
  }

  // A path in the scratch folder for a benchmark's own files.
  std::string Scratch(const std::string& name) const { return (dir_ / name).string(); }

 private:
  Datasets()
      : dir_(std::filesystem::temp_directory_path() / ("corvalin_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~Datasets() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  std::map<int, std::vector<MixedRow>> rows_;
  std::map<int, std::string> databases_;
  std::map<int, std::string> sqlite_;
};

}  // namespace corvalin_bench
