// The handheld's part of the several-writers check (tests/several_writers/several_writers_test.sh):
// CorvalinSP's own program object on a device root, adding records and saving them as its Save command
// does, while other programs write the same database.
//
//   handheld_save_loop make FILE                  a database "Shared" with one Text field "Name"
//   handheld_save_loop save ROOT FILE SECONDS TAG for SECONDS: open FILE (a database of the device ROOT),
//                                                 add a record "TAG-n", Save; prints each name saved
//   handheld_save_loop names FILE                 prints the Name of every record
//
// A Save that finds the file changed by another program since it was opened is answered No (the other
// program's change is kept), as a careful user would: the database is then opened again and the record
// added anew. Only names whose Save reported success are printed.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "device_folders.h"
#include "display_text.h"
#include "handheld_app.h"
#include "record_image.h"
#include "registry_store.h"
#include "scripted_handheld_services.h"
#include "given_values.h"

using namespace corvalin;
using namespace corvalin::handheld;

namespace {

int Make(const std::string& file) {
  CorvalinPDB db;
  db.SetName("Shared");
  db.Layout().SetRecordHeadersOn(1);  // records carry the sync headers that copies are merged by
  FieldDefinition name = db.GetInfo().fields[0];
  name.type = kFieldText;
  name.length = 40;
  std::snprintf(name.name, sizeof name.name, "Name");
  db.Layout().SetFieldDefinition(0, name);
  db.SetFilePath(file.c_str());
  if (db.Save().ok) return 0;
  std::fprintf(stderr, "cannot write %s\n", file.c_str());
  return 1;
}

int Names(const std::string& file) {
  CorvalinPDB db;
  if (!OpenPath(db, file.c_str(), 0).ok) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    return 1;
  }
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    char text[256] = {};
    GetFieldText(db, i, 0, text, sizeof text, 0);
    std::printf("%s\n", text);
  }
  return 0;
}

int SaveLoop(const std::string& root, const std::string& file, double seconds, const std::string& tag) {
  ScriptedServices services;  // every question answered No, every message kept
  HandheldApp app(services, DeviceFolders(root));
  app.InitEngineSettings();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int next = 1, failures = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    CorvalinPDB* db = app.CurrentDatabase();
    db->Clear();
    if (app.OpenDatabaseFile(file) != 1) {
      if (++failures > 50) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    const std::string name = tag + "-" + std::to_string(next);
    std::vector<uint8_t> buffer(db->FullRecordSize());
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    StoreGivenValue(db->GetInfo(), 0, GivenValue::Text(name), buffer.data());
    if (db->AddRecord(buffer.data()) != 1) {
      std::fprintf(stderr, "cannot add a record to %s\n", file.c_str());
      return 1;
    }
    if (app.SaveKeepingOpen(0, true) == 1) {
      std::printf("%s\n", name.c_str());
      std::fflush(stdout);
      ++next;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  app.CurrentDatabase()->Clear();
  for (const QString& message : services.messages) std::fprintf(stderr, "message: %s\n", qPrintable(message));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "make") return Make(args[1]);
  if (args.size() == 2 && args[0] == "names") return Names(args[1]);
  if (args.size() == 5 && args[0] == "save") {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return SaveLoop(args[1], args[2], std::atof(args[3].c_str()), args[4]);
  }
  std::fprintf(stderr,
               "usage: handheld_save_loop make FILE | save ROOT FILE SECONDS TAG | names FILE\n");
  return 2;
}
