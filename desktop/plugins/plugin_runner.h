// Running the four plug-in commands (File > PlugIn1Run .. PlugIn4Run): each entry's three actions in
// order on the current database window, with the macro words of their texts expanded
// (plugin_macros.h). Actions that need a current window are skipped without one; a program that cannot
// start, or a missing free window slot, is reported and the run goes on.
#pragma once

#include <QString>
#include <functional>

#include "csv_export.h"

namespace corvalin {

class CorvalinPDB;
class DatabaseFiles;
class TDatabaseListView;
class TDBListView;
struct DesktopNeighbours;

class PlugInRunner {
 public:
  // Puts "PlugIn1Run" .. "PlugIn4Run" into the command table; saving goes through `files`, importing
  // through the neighbours' interchange part.
  PlugInRunner(DesktopNeighbours& neighbours, DatabaseFiles& files);

  // RunPlugIn for entry 0-3.
  void RunPlugIn(TDatabaseListView& main, int entry);

  // The CSV export of Export Records (with its progress window): 1 written, 0 failed after its message
  // (the engine's sentence naming the file and the cause). The engine's export by default; tests replace it.
  std::function<int(TDatabaseListView&, CorvalinPDB*, const QString&, const CsvExportOptions&)> exportCsv;

 private:
  void SaveCurrentFile(TDatabaseListView& main, TDBListView& window, const QString& file);
  DesktopNeighbours& neighbours_;
  DatabaseFiles& files_;
};

}  // namespace corvalin
