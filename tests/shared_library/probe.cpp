// A tiny shared library built from the engine the way the ODBC driver is: two entry points that use
// engine objects and standard containers inside, and nothing else exported.
#include <string>
#include <vector>

#include "corvalin_export.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "pdb_format.h"
#include "given_values.h"
#include "record_image.h"
#include "database_messages.h"

extern "C" {

// Builds a database of n records in memory, each with one Text value; its record count.
CORVALIN_EXPORT int corvalin_probe_build(int n) {
  corvalin::CorvalinPDB db;
  db.Layout().SetFieldType(0, corvalin::kFieldText);
  std::vector<uint8_t> buffer(db.FullRecordSize());
  for (int k = 0; k < n; ++k) {
    corvalin::InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    const std::string text = "record " + std::to_string(k);
    corvalin::StoreGivenValue(db.GetInfo(), 0, corvalin::GivenValue::Text(text), buffer.data());
    uint32_t index = corvalin::kAppendIndex;
    if (corvalin::PutRecordKeepingValues(db, &index, buffer.data(), 0, 0) != 1) return -1;
  }
  return static_cast<int>(db.GetRecordCount());
}

// The record count of the database file at `path`, or -1 when it does not open.
CORVALIN_EXPORT int corvalin_probe_count(const char* path) {
  corvalin::CorvalinPDB db;
  if (!OpenPath(db, path, 0).ok) return -1;
  return static_cast<int>(db.GetRecordCount());
}

}  // extern "C"
