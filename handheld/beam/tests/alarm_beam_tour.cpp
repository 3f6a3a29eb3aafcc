// Shows one of the alarm and beam screens of CorvalinSP in its phone window, for looking at it
// (screenshots):  handheld_tour alarm-beam SCREEN [WxH]
// SCREEN: reminder, receive, conflict, formconflict, sending. The device is a scratch folder with a diary
// database whose record 1 carries an alarm, and received files in its documents folder.
#include <QApplication>
#include <QDir>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "alarm_reminder.h"
#include "beam_screens.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "field_values.h"
#include "handheld_program.h"
#include "handheld_tours.h"
#include "layout_fixtures.h"
#include "receive_dialog.h"
#include "record_image.h"
#include "save_fixture.h"

using namespace corvalin;
using namespace corvalin::handheld;
namespace fs = std::filesystem;

// Builds a scratch device holding a two-field Text "Diary" database with two records, then starts
// the handheld program and opens the screen named by the first argument over it. The database is
// saved inside My Documents/Corvalin, copied up to My Documents, and accompanied there by a record
// file and a record-set file, so receive and conflict screens find files to offer. The screen is
// opened from a zero-delay timer, so it runs only once the event loop entered by the final exec is
// turning. An unrecognised screen name opens no dialog and leaves just the program window.
int corvalin::handheld::AlarmBeamTour(const TourSetup& tour) {
  // With no argument the reminder screen is shown.
  const QString screen = tour.Arg(0, "reminder");
  const QSize size = tour.size;
  const fs::path device = tour.device;
  const fs::path docs = device / "My Documents" / "Corvalin";
  fs::create_directories(docs);
  {
    CorvalinPDB db((docs / "Diary.pdb").c_str());
    db.SetName("Diary");
    db.Layout().SetRecordHeadersOn(1);
    const char* names[] = {"Appointment", "Place"};
    for (int f = 0; f < 2; ++f) {
      db.Layout().SetFieldType(f, kFieldText);
      db.Layout().SetFieldLength(f, 40);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[f].name, sizeof layout.fields[f].name, "%s", names[f]); });
    }
    EditLayout(db, [&](auto& layout) {
      layout.alarmSettings[0] = 1;
      layout.alarmSettings[4] = 0;
      layout.alarmSettings[5] = 1;
    });
    const char* rows[][2] = {{"Dentist", "Main Street 12"}, {"Project review with the design team", "Room 4, second floor"}};
    for (const auto& row : rows) {
      // Each row gets a fresh buffer of the full record size, initialised before its two fields
      // are set.
      std::vector<uint8_t> buffer(db.FullRecordSize());
      InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
      SetFieldFromText(db, 0, row[0], nullptr, buffer.data());
      SetFieldFromText(db, 1, row[1], nullptr, buffer.data());
      db.AddRecordEx(buffer.data(), 1);
    }
    db.SetModified(1);
    SaveFixture(db);
    // Copied only after SaveFixture, so the copy holds the saved records.
    fs::copy_file(docs / "Diary.pdb", device / "My Documents" / "Diary.pdb");
    uint32_t n = 0;
    // Index 1 is the second row, "Project review…", whose stored image becomes Diary.cvl.
    const uint8_t* image = db.GetRecordImage(1, &n);
    std::ofstream(device / "My Documents" / "Diary.cvl", std::ios::binary).write(reinterpret_cast<const char*>(image), n);
    // Two zero bytes form a record set whose big-endian count is 0.
    std::ofstream(device / "My Documents" / "Diary.cvm", std::ios::binary).write("\0\0", 2);
  }
  HandheldProgram program(size, device.string());
  std::string error;
  program.Start("", &error);
  HandheldApp& app = program.App();
  app.Settings().SetSamplesOffered(true);
  QTimer::singleShot(0, [&] {
    if (screen == "reminder") {
      CorvalinPDB db;
      OpenPath(db, (docs / "Diary.pdb").c_str(), 0);
      // The pending alarm names this file and record 1 before the dialog reads it.
      AlarmEntry& entry = app.State().PendingAlarm;
      entry.path = db.GetFilePath();
      entry.record = 1;
      AlarmReminderDialog reminder(app, db);
      app.RunModalDialog(nullptr, reminder, true);
    } else if (screen == "receive") {
      ShowReceiveDataDialog(app);
    } else if (screen == "conflict" || screen == "formconflict") {
      app.State().ConflictKind = screen == "formconflict" ? 1 : 0;
      FormsFileConflictDialog dialog(app, screen == "formconflict" ? "Sample_CVF.pdb" : "Sample.pdb");
      app.RunModalDialog(nullptr, dialog, true);
    } else if (screen == "sending") {
      PhoneBeamView view(app);
      view.ShowStatus("Sending Data...");
      // The nested loop keeps the local view alive and on screen; returning would end it.
      QEventLoop().exec();
    }
  });
  return QApplication::exec();
}
