// The database of the merge benchmarks: `n` records with record headers (texts, an integer, a number,
// a date, a note), made through the engine, and the start the merge benchmarks share.
#pragma once

#include <cstdio>
#include <string>

#include "corvalin_pdb.h"
#include "exchange_host.h"
#include "install_folder.h"
#include "odbc_bench_support.h"
#include "registry_store.h"
#include "row_texts.h"
#include "layout_fixtures.h"

namespace {

corvalin::RowTexts RecordRow(int k) {
  corvalin::RowTexts row;
  for (int j = 0; j < 6; ++j) row.Allocate(j, 200);
  row.SetText(0, ("Name " + std::to_string(k)).c_str());
  row.SetText(1, ("City number " + std::to_string(k % 500)).c_str());
  row.SetText(2, std::to_string(k).c_str());
  row.SetText(3, (std::to_string(k / 4) + "." + std::to_string(k % 4 * 25)).c_str());
  row.SetText(4, ("20" + std::to_string(10 + k % 10) + "-0" + std::to_string(1 + k % 9) + "-1" + std::to_string(k % 9))
                     .c_str());
  row.SetText(5, ("A note of record " + std::to_string(k) + "\nwith a second line").c_str());
  return row;
}

// A database of `n` records with record headers: texts, an integer, a number, a date, a note.
bool MakeDatabase(const std::string& path, int n) {
  corvalin::CorvalinPDB db;
  db.SetQuiet(1);
  db.SetSqlTextForm(true);
  const struct {
    int type, length;
    const char* name;
  } fields[] = {{corvalin::kFieldText, 30, "Name"}, {corvalin::kFieldText, 40, "City"},
                {corvalin::kFieldInteger, 0, "Qty"}, {corvalin::kFieldFloat, 2, "Price"},
                {corvalin::kFieldDate, 0, "Day"},   {corvalin::kFieldNote, 0, "Memo"}};
  for (int j = 0; j < corvalin::kFieldCount; ++j) db.Layout().SetFieldType(j, corvalin::kFieldNotUsed);
  for (int j = 0; j < 6; ++j) {
    db.Layout().SetFieldType(j, fields[j].type);
    db.Layout().SetFieldLength(j, fields[j].length);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", fields[j].name); });
  }
  for (int k = 1; k <= n; ++k)
    if (AddRowFromTexts(db, RecordRow(k)) != 1) return false;
  db.SetFilePath(path.c_str());
  return db.Save().ok;
}

// Starts the two sources (SQLite, and PostgreSQL with updatable cursors for the row headers), keeps the
// list of merged tables in the scratch folder and starts the engine as the tool carries it on `host`.
bool StartMergeSources(OdbcBenchSources& sources, corvalin::exchange::ExchangeHost& host) {
  if (!sources.Start("UpdatableCursors=1\n")) return false;
  corvalin::RegistryStore((sources.folder / "registry").string())
      .WriteString(corvalin::kInstallDirKey, corvalin::kInstallDirValue, (sources.folder / "install").string());
  corvalin::exchange::StartExchangeEngine(&host);
  return true;
}

}  // namespace
