// Filtering and display text over a full database: the filter table built with six enabled rows over
// 64,999 records, and the display text of every cell of every record (a grid fill), each beside a plain
// scan of the same record images. Rates are records per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "display_text.h"
#include "field_values.h"
#include "filters.h"
#include "formulas.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "pdb_format.h"

using namespace corvalin;

namespace {

constexpr uint32_t kRecords = 64999;

// Writes the two-byte little-endian length that comes before each value; n is cast to 16 bits, so
// values of 65,536 bytes or more would be cut.
void PutLength(std::vector<uint8_t>& image, size_t n) {
  uint8_t len[2];
  EncodeLE16(len, static_cast<uint16_t>(n));
  image.insert(image.end(), len, len + 2);
}
// The length counts the closing zero: "Baker 1" is stored as length 8, the seven characters, then
// 0.
void PutText(std::vector<uint8_t>& image, const std::string& text) {
  PutLength(image, text.size() + 1);
  image.insert(image.end(), text.begin(), text.end());
  image.push_back(0);
}
void PutBytes(std::vector<uint8_t>& image, const uint8_t* bytes, size_t n) {
  PutLength(image, n);
  image.insert(image.end(), bytes, bytes + n);
}
// An integer goes in as a four-byte value after its length of 4, six bytes in all.
void PutU32(std::vector<uint8_t>& image, uint32_t v) {
  uint8_t b[4];
  EncodeLE32(b, v);
  PutBytes(image, b, 4);
}

// A database of 64,999 records over twelve fields of the common types.
struct BenchDatabase {
  std::unique_ptr<CorvalinPDB> db = std::make_unique<CorvalinPDB>();
  // Bound to the database at the end of the constructor, so every CreateFilterTable call fills
  // this table.
  std::unique_ptr<FilterTable> table = std::make_unique<FilterTable>();
  // The keys of the four colour items, read back by position, so record i can store the key of
  // colour i % 4.
  RecordKey popupKeys[4];

  // Each record image is built in the order of the twelve field types, each value with its length
  // before it.
  BenchDatabase() {
    CorvalinPDB& d = *db;
    const int types[] = {kFieldText,     kFieldInteger, kFieldFloat,  kFieldPopup,
                         kFieldCheckBox, kFieldDate,    kFieldTime,   kFieldNote,
                         kFieldUnique,   kFieldDbPopup, kFieldLinked, kFieldCalculated};
    for (int j = 0; j < 12; ++j) d.Layout().SetFieldType(j, types[j]);
    EditLayout(d, [&](auto& layout) { layout.fields[11].setResultType(kResultNumber2); });
    const char* colours[] = {"Red", "Green", "Blue", "Yellow"};
    for (int k = 0; k < 4; ++k) {
      d.Popups().AddPopupItem(colours[k], 3);
      d.Popups().GetPopupItemKey(&popupKeys[k], 3, k);
    }
    const char* names[] = {"Anderson", "Baker", "Carlsson", "Dimitrov", "Eriksen", "Fontaine", "Garcia"};
    RecordSyncHeader header;
    std::vector<uint8_t> image;
    for (uint32_t i = 0; i < kRecords; ++i) {
      image.clear();
      image.push_back(22);
      header.serial = static_cast<uint16_t>(i);
      header.created = i;
      header.id[7] = static_cast<uint8_t>(i);
      uint8_t h[kSyncHeaderSize];
      EncodeRecordSyncHeader(header, h);
      image.insert(image.end(), h, h + kSyncHeaderSize);
      // Text: the name chosen by i % 7 and the record's number, e.g. i = 8 gives "Baker 8".
      PutText(image, std::string(names[i % 7]) + " " + std::to_string(i));
      PutU32(image, i % 1000);
      // Float as text, e.g. i = 1234 gives "234.34".
      PutText(image, std::to_string(i % 500) + "." + std::to_string(i % 100));
      uint8_t key[kRecordKeySize];
      EncodeRecordKey(popupKeys[i % 4], key);
      PutBytes(image, key, sizeof key);
      // The Check-Box is on in every third record (i = 0, 3, 6, ...).
      const uint8_t check = static_cast<uint8_t>(i % 3 == 0);
      PutBytes(image, &check, 1);
      // Date: cycles through 3,650 consecutive day numbers starting at 35064.
      PutU32(image, 35064 + i % 3650);
      // Time: minute in the second byte and hour in the third, the same layout as the Time row's
      // bounds in SetSixRows.
      const uint8_t time[4] = {0, static_cast<uint8_t>(i % 60), static_cast<uint8_t>(i % 24), 0};
      PutBytes(image, time, 4);
      PutText(image, "A note about record " + std::to_string(i) + " with a few more words in it.");
      PutU32(image, i + 1);
      PutText(image, names[(i + 3) % 7]);
      // Linked value: the link number i % 50 in its first four bytes, zeros up to byte 24, then
      // the parent's text with a closing zero.
      std::vector<uint8_t> linked(24, 0);
      EncodeLE32(linked.data(), i % 50);
      const std::string parent = std::string("Parent ") + std::to_string(i % 50);
      linked.insert(linked.end(), parent.begin(), parent.end());
      linked.push_back(0);
      PutBytes(image, linked.data(), linked.size());
      PutText(image, std::to_string(i % 777) + ".25");
      // Two 0xFF bytes end the record image.
      image.push_back(0xFF);
      image.push_back(0xFF);
      d.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
    // Bound only after the records are appended, so the appends never touch the table.
    d.BindFilterTable(table.get());
  }

  // Six enabled rows: (Text contains "er" OR Integer 100-800) AND Float 10-400 AND NOT Check-Box AND
  // Date in a range AND Time 06:00-20:00.
  void SetSixRows() {
    FilterRow rows[kFilterRowCount];
    std::copy(std::begin(db->GetInfo().filterRows), std::end(db->GetInfo().filterRows), rows);
    for (int r = 0; r < kFilterRowCount; ++r) rows[r] = FilterRow{};
    rows[0] = FilterRow{};
    rows[0].enabled = 1;
    rows[0].field = 0;
    std::strcpy(rows[0].text1, "er");
    // Group 0x01 on row 0 and 0x02 on row 1 bracket the two rows, and flags 0x02 joins row 1 by
    // OR.
    rows[0].group = 0x01;
    rows[1].enabled = 1;
    rows[1].field = 1;
    rows[1].low = 100;
    rows[1].high = 800;
    rows[1].flags = 0x02;
    rows[1].group = 0x02;
    rows[2].enabled = 1;
    rows[2].field = 2;
    std::strcpy(rows[2].text1, "10");
    std::strcpy(rows[2].text2, "400");
    rows[3].enabled = 1;
    rows[3].field = 4;
    rows[3].low = 1;
    // Flags 0x01 negates the row, so only unchecked records pass.
    rows[3].flags = 0x01;
    rows[4].enabled = 1;
    rows[4].field = 5;
    // Low 0 takes the range from text1 and text2 as little-endian day numbers: 35164 to 38064,
    // inside the data's 35064 to 38713.
    rows[4].low = 0;
    EncodeLE32(reinterpret_cast<uint8_t*>(rows[4].text1), 35064 + 100);
    EncodeLE32(reinterpret_cast<uint8_t*>(rows[4].text2), 35064 + 3000);
    rows[5].enabled = 1;
    rows[5].field = 6;
    // Only three bytes are set: the hour sits in byte 2, giving 06:00 to 20:00.
    const uint8_t from[3] = {0, 0, 6}, to[3] = {0, 0, 20};
    std::memcpy(rows[5].text1, from, 3);
    std::memcpy(rows[5].text2, to, 3);
    db->Layout().SetFilterRows(rows);
  }
};

// Built once, on the first call, and shared by every benchmark here, so the 64,999 appends are not
// timed.
BenchDatabase& Database() {
  static BenchDatabase bench;
  return bench;
}

// The baseline: every byte of every record image read once.
void BM_PlainScan(benchmark::State& state) {
  CorvalinPDB& db = *Database().db;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      // Every byte is added into sum so the reads cannot be optimized away.
      for (uint32_t k = 0; k < size; ++k) sum += image[k];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * db.GetRecordCount());
  state.SetLabel("records");
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

void BM_CreateFilterTableSixRows(benchmark::State& state) {
  BenchDatabase& bench = Database();
  // Sets the filter rows on the shared database, so they remain in its layout for any benchmark
  // that runs after this one.
  bench.SetSixRows();
  CorvalinPDB& db = *bench.db;
  for (auto _ : state) {
    db.CreateFilterTable();
    benchmark::DoNotOptimize(bench.table->Count());
  }
  // The number of records that passed, as left by the last build.
  state.counters["passing"] = bench.table->Count();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * db.GetRecordCount());
  state.SetLabel("records");
}
BENCHMARK(BM_CreateFilterTableSixRows)->Unit(benchmark::kMillisecond);

// Every cell of every record, in field order, as the record grid asks for it.
void BM_GridFill(benchmark::State& state) {
  CorvalinPDB& db = *Database().db;
  std::vector<int> columns;
  // Columns follow the display order in fieldOrder, keeping only the fields that have a display
  // column.
  for (int p = 0; p < kFieldCount; ++p) {
    const int j = db.GetInfo().fieldOrder[p];
    if (DisplayColumnOfField(j, db) >= 0) columns.push_back(j);
  }
  char text[256];
  for (auto _ : state) {
    size_t total = 0;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i)
      for (int j : columns) {
        // The buffer's size caps each cell's text at 255 characters and its closing zero.
        GetFieldTextMax(db, i, j, text, sizeof text, 0);
        // Adding the first byte of each text keeps the calls from being optimized away.
        total += static_cast<unsigned char>(text[0]);
      }
    benchmark::DoNotOptimize(total);
  }
  state.counters["cells"] = static_cast<double>(columns.size()) * db.GetRecordCount();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * db.GetRecordCount());
  state.SetLabel("records");
}
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond);

}  // namespace
