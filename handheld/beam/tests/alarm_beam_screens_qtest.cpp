// The handheld program's alarm and beam screens, driven headless through scripted services and a fixed
// device clock: an alarm set on a record goes off through the scheduler, shows its reminder, snoozes,
// goes to its record and is dismissed; the receive dialog takes in databases, records and record sets
// (and refuses hostile files); a record is beamed as its stored image; a database beamed from one device
// root arrives in another's list.
#include <QApplication>
#include <QtTest>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "internal/field_bytes.h"
#include "alarm_reminder.h"
#include "beam_files.h"
#include "beam_screens.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "dates.h"
#include "display_text.h"
#include "field_values.h"
#include "handheld_program.h"
#include "handheld_test_case.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "obex_receiver.h"
#include "qtest_sets.h"
#include "receive_dialog.h"
#include "record_image.h"
#include "record_list.h"
#include "scripted_handheld_services.h"
#include "scripted_link.h"
#include "socket_link.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

constexpr std::time_t kNow = 1700000000;  // 14 November 2023

// A database of three named records with record headers; reminders show fields 0 and 1, snooze 5 minutes.
void MakeAlarmDatabase(const fs::path& path, const char* name) {
  fs::create_directories(path.parent_path());
  CorvalinPDB db(path.c_str());
  db.SetName(name);
  db.Layout().SetRecordHeadersOn(1);
  const char* names[] = {"Name", "Place"};
  for (int f = 0; f < 2; ++f) {
    FieldDefinition field = db.GetInfo().fields[f];
    field.type = kFieldText;
    field.length = 30;
    field.width = 60;
    std::snprintf(field.name, sizeof field.name, "%s", names[f]);
    db.Layout().SetFieldDefinition(f, field);
  }
  EditLayout(db, [&](auto& layout) {
    layout.alarmSettings[0] = 1;
    layout.alarmSettings[4] = 0;
    layout.alarmSettings[5] = 1;
    layout.snoozeMinutes = 5;
  });
  const char* rows[][2] = {{"Dentist", "Main Street"}, {"Meeting", "Room 4"}, {"Train", "Platform 2"}};
  for (const auto& row : rows) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, 0, row[0], nullptr, buffer.data());
    SetFieldFromText(db, 1, row[1], nullptr, buffer.data());
    QVERIFY(db.AddRecordEx(buffer.data(), 1) == 1);
  }
  db.SetModified(1);
  QVERIFY(db.Save().ok);
}

std::string Text(const CorvalinPDB& db, uint32_t record, int field) {
  char text[64] = {};
  GetFieldText(db, record, field, text, sizeof text, 0);
  return text;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

// A link the program owns that talks through the test's scripted peer.
class LinkTo : public InfraredLink {
 public:
  explicit LinkTo(ScriptedLink& peer) : peer_(peer) {}
  int Startup() override { return peer_.Startup(); }
  void Cleanup() override { peer_.Cleanup(); }
  bool Open() override { return peer_.Open(); }
  bool Discover(std::vector<std::string>* devices) override { return peer_.Discover(devices); }
  bool QueryObexSelector(const std::string& device, int* selector) override {
    return peer_.QueryObexSelector(device, selector);
  }
  bool Connect(const std::string& device, const std::string& service) override {
    if (onConnect) onConnect();
    return peer_.Connect(device, service);
  }
  static inline std::function<void()> onConnect;
  bool Send(const uint8_t* data, size_t size) override { return peer_.Send(data, size); }
  int Receive(uint8_t* data, size_t capacity) override { return peer_.Receive(data, capacity); }
  void Close() override { peer_.Close(); }
  int LastError() const override { return peer_.LastError(); }
  void Pause(int ms) override { peer_.Pause(ms); }

 private:
  ScriptedLink& peer_;
};

// Counts the paint events of the widgets named `name`.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(const char* name) : name_(name) {}
  int count = 0;
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && object->objectName() == name_) ++count;
    return false;
  }

 private:
  QString name_;
};

}  // namespace

// The program (its app is the program's, not the test case's).
class AlarmBeamScreensTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  std::unique_ptr<HandheldProgram> program_;

  HandheldApp& App() { return program_->App(); }
  fs::path Received() const { return DeviceRoot() / "My Documents"; }
  bool Said(const QString& text) const {
    return std::find(services_->messages.begin(), services_->messages.end(), text) != services_->messages.end();
  }

  // An alarm set by hand at `at` on record `record` of the database file, as the editor's Detail sets it.
  void SetAlarmByHand(const std::string& path, uint32_t at, uint32_t record) {
    CorvalinPDB db;
    QVERIFY(OpenPath(db, path.c_str(), 0).ok);
    QVERIFY(App().Alarms().SetRecordAlarm(db, nullptr, at, record, nullptr, true) == 1);
    QVERIFY(db.Save().ok);
  }

  void StartProgram() {
    program_.reset();
    services_ = std::make_unique<ScriptedServices>();
    program_ = std::make_unique<HandheldProgram>(QSize(240, 320), DeviceRoot().string(), services_.get());
    std::string error;
    QVERIFY(program_->Start("", &error));
    App().Clock().SetNow(kNow);
    App().Settings().SetSamplesOffered(true);
  }

 private slots:
  void init() {
    MakeScratch("cvsp-alarm-beam");
    MakeAlarmDatabase(Docs() / "Diary.pdb", "Diary");
    StartProgram();
  }
  void cleanup() {
    program_.reset();
    RemoveScratch();
  }

  // Set by hand on record 1, the alarm goes off at its moment through the scheduler and reaches the
  // program as "AppRunToHandleNotification <handle>"; the reminder shows the database and the two
  // reminder fields; Snooze sets it again 5 minutes after the old moment; then Goto Record opens the
  // record list on the record; a third time Dismiss clears it everywhere.
  void alarmGoesOffSnoozesGoesToTheRecordAndIsDismissed() {
    HandheldApp& app = App();
    const std::string path = (Docs() / "Diary.pdb").string();
    const uint32_t at = SecondsSince1904() + 600;
    SetAlarmByHand(path, at, 1);
    QCOMPARE(app.Alarms().Calendar().Appointments().size(), size_t(1));
    AlarmScheduler& scheduler = program_->Scheduler();
    QStringList delivered;
    scheduler.deliver = [&](const QString& line) { delivered << line; };
    scheduler.notify = nullptr;
    QVERIFY(scheduler.Step().empty());
    QVERIFY(scheduler.Timer().isActive());
    QVERIFY(scheduler.Timer().interval() <= 60000);
    app.Clock().SetNow(kNow + 600);
    QCOMPARE(scheduler.Step().size(), size_t(1));
    QCOMPARE(delivered.size(), 1);
    QVERIFY(delivered[0].startsWith("AppRunToHandleNotification "));
    QVERIFY(std::count(services_->sounds.begin(), services_->sounds.end(), "chimes.wav") == 1);

    // The reminder: Snooze.
    QString shown;
    services_->Queue(136, [&](HandheldDialog& d) {
      auto& reminder = static_cast<AlarmReminderDialog&>(d);
      shown = reminder.Text("1056") + "|" + reminder.Text("1057") + "|" + reminder.Text("1058");
      QCOMPARE(d.Bar()->Left().text, QString("Dismiss"));
      d.OnCommand(40014);
    });
    program_->OnCopyData(delivered[0]);
    QCOMPARE(shown, QString("Database: Diary|Name:Meeting|Place:Room 4"));
    QVERIFY(std::count(services_->sounds.begin(), services_->sounds.end(), "Alarm2.wav") == 1);
    AlarmEntry entry;
    {
      CorvalinPDB db;
      QVERIFY(OpenPath(db, path.c_str(), 0).ok);
      RecordSyncHeader header;
      QVERIFY(db.GetRecordHeader(1, &header) == 1);
      QCOMPARE(header.alarm, AlarmStamp(at + 300));
      QVERIFY(app.Alarms().Entries().EnumerateAlarmEntries(header, path, &entry) == 1);
      QCOMPARE(entry.time, at + 300);
      QCOMPARE(db.GetInfo().nextAlarm, at + 300);
    }
    uint32_t moment = 0;
    QVERIFY(app.Alarms().Notifications().Moment(entry.notification, &moment));
    QCOMPARE(moment, at + 300);

    // Five minutes later: Goto Record opens the record list on record 1.
    app.Clock().SetNow(kNow + 900);
    delivered.clear();
    QCOMPARE(scheduler.Step().size(), size_t(1));
    services_->Queue(136, [](HandheldDialog& d) { d.OnCommand(40015); });
    int selected = -1;
    services_->Queue(106, [&](HandheldDialog& d) {
      auto& list = static_cast<RecordListDialog&>(d);
      selected = list.List()->currentIndex().row();
      d.OnCommand(2);
    });
    program_->OnCopyData(delivered[0]);
    QCOMPARE(selected, 1);
    QCOMPARE(App().State().CurrentRecord, 1);
    std::string value;
    QVERIFY(app.Settings().Store().ReadString("Software\\Corvalin3", "LastRecord", value));
    QCOMPARE(value, std::string("1"));
    QVERIFY(app.Alarms().Entries().Store().SubKeyNames(kAlarmsKey).empty());

    // Dismiss: no entry, no notification, no stamp.
    {
      CorvalinPDB db;
      QVERIFY(OpenPath(db, path.c_str(), 0).ok);
      QVERIFY(app.Alarms().SetRecordAlarm(db, nullptr, SecondsSince1904() + 60, 2, nullptr, false) == 1);
      QVERIFY(db.Save().ok);
    }
    app.Clock().SetNow(kNow + 960);
    delivered.clear();
    QCOMPARE(scheduler.Step().size(), size_t(1));
    services_->Queue(136, [](HandheldDialog& d) { d.OnCommand(40103); });
    const int runs = static_cast<int>(services_->runs.size());
    program_->OnCopyData(delivered[0]);
    QCOMPARE(static_cast<int>(services_->runs.size()), runs + 1);  // the reminder only
    QVERIFY(app.Alarms().Entries().Store().SubKeyNames(kAlarmsKey).empty());
    QCOMPARE(app.Alarms().Notifications().NextDue(), 0u);
    CorvalinPDB db;
    QVERIFY(OpenPath(db, path.c_str(), 0).ok);
    RecordSyncHeader header;
    QVERIFY(db.GetRecordHeader(2, &header) == 1);
    QCOMPARE(header.alarm, 0u);
  }

  // A database opened for the reminder takes the answer from its file as it is then: a record another
  // program added while the reminder was shown stays, and the snoozed alarm is stored beside it.
  void theReminderKeepsAChangeMadeWhileItWasShown() {
    HandheldApp& app = App();
    const std::string path = (Docs() / "Diary.pdb").string();
    const uint32_t at = SecondsSince1904() + 600;
    SetAlarmByHand(path, at, 1);
    AlarmScheduler& scheduler = program_->Scheduler();
    QStringList delivered;
    scheduler.deliver = [&](const QString& line) { delivered << line; };
    scheduler.notify = nullptr;
    app.Clock().SetNow(kNow + 600);
    QCOMPARE(scheduler.Step().size(), size_t(1));
    services_->Queue(136, [&](HandheldDialog& d) {
      CorvalinPDB other;
      QVERIFY(OpenPath(other, path.c_str(), 0).ok);
      std::vector<uint8_t> buffer(other.FullRecordSize());
      InitRecordBuffer(buffer.data(), other, static_cast<uint32_t>(buffer.size()));
      SetFieldFromText(other, 0, "Added elsewhere", nullptr, buffer.data());
      QVERIFY(other.AddRecordEx(buffer.data(), 1) == 1);
      QVERIFY(other.Save().ok);
      d.OnCommand(40014);  // Snooze
    });
    program_->OnCopyData(delivered[0]);
    CorvalinPDB db;
    QVERIFY(OpenPath(db, path.c_str(), 0).ok);
    QCOMPARE(db.GetRecordCount(), 4u);
    char text[64] = {};
    GetFieldText(db, 3, 0, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("Added elsewhere"));
    RecordSyncHeader header;
    QVERIFY(db.GetRecordHeader(1, &header) == 1);
    QCOMPARE(header.alarm, AlarmStamp(at + 300));
  }

  // The reminder's failures: the database gone, the record gone; an alarm while a dialog is open.
  void alarmOfAMissingDatabaseOrRecordAndDuringAnEdit() {
    HandheldApp& app = App();
    const std::string path = (Docs() / "Diary.pdb").string();
    AlarmScheduler& scheduler = program_->Scheduler();
    QStringList delivered;
    scheduler.deliver = [&](const QString& line) { delivered << line; };
    scheduler.notify = nullptr;
    auto setAlarm = [&](uint32_t record, uint32_t after) {
      CorvalinPDB db;
      QVERIFY(OpenPath(db, path.c_str(), 0).ok);
      QVERIFY(app.Alarms().SetRecordAlarm(db, nullptr, SecondsSince1904() + after, record, nullptr, false) == 1);
      QVERIFY(db.Save().ok);
    };
    // A record deleted after its alarm was set.
    setAlarm(0, 60);
    {
      CorvalinPDB db;
      QVERIFY(OpenPath(db, path.c_str(), 0).ok);
      db.DeleteRecord(0, 0);
      QVERIFY(db.Save().ok);
    }
    app.Clock().SetNow(kNow + 60);
    scheduler.Step();
    program_->OnCopyData(delivered.takeFirst());
    QVERIFY(Said("Error|An Alarm has gone off but the record no longer exists in this databsae."));

    // Goto Record while the record list is open: the record cannot be opened.
    setAlarm(0, 60);
    app.Clock().SetNow(kNow + 120);
    scheduler.Step();
    const QString line = delivered.takeFirst();
    services_->Queue(136, [](HandheldDialog& d) { d.OnCommand(40015); });
    services_->Queue(106, [&](HandheldDialog& d) {
      services_->Queue(136, [](HandheldDialog& r) { r.OnCommand(40015); });
      setAlarm(1, 60);
      app.Clock().SetNow(kNow + 180);
      scheduler.Step();
      program_->OnCopyData(delivered.takeFirst());
      d.OnCommand(2);
    });
    program_->OnCopyData(line);
    QVERIFY(Said("Message|Cannot Open this record because you are in the midst of edit record. Please Open this "
                 "record manually."));

    // The database deleted: the reminder reports it.
    setAlarm(1, 60);
    app.Clock().SetNow(kNow + 240);
    scheduler.Step();
    fs::remove(path);
    program_->OnCopyData(delivered.takeFirst());
    QVERIFY(Said("Error|Error: Could not open database for alarm.  Perhaps the database has been deleted?"));
    // A command line without a known handle does nothing.
    const size_t before = services_->runs.size();
    program_->OnCopyData("AppRunToHandleNotification 0");
    program_->OnCopyData("something else");
    QCOMPARE(services_->runs.size(), before);
  }

  // Received files: what the dialog lists, a database moved into the product folder, a record, a second
  // record file of one name and an empty record set taken in; a damaged record file and record set, a
  // 12-text record for the database Tiny (two texts and a Check-Box), a record file larger than a record can be, a
  // truncated and a garbled database refused with a
  // message naming the file and the cause, and deleted; a record of a missing database kept; a link in
  // the folder never listed.
  void receivingDatabasesRecordsAndRecordSets() {
    HandheldApp& app = App();
    CorvalinPDB diary;
    QVERIFY(OpenPath(diary, (Docs() / "Diary.pdb").c_str(), 0).ok);
    // Records the diary does not hold (a record it holds already is not added again): record 2 with
    // another text and a sync header of its own.
    auto newRecord = [&](const char* text) {
      RecordBuffer buffer = diary.GetRecordCopy(2);
      SetFieldValue(0, text, buffer.get(), diary);
      RecordSyncHeader header;
      diary.NewRecordSyncHeader(&header);
      PutRecordSyncHeader(header, buffer.get());
      uint32_t index = kAppendIndex, size = 0;
      if (PutRecordKeepingValues(diary, &index, buffer.get(), 0, 0) != 1) return std::vector<uint8_t>();
      const uint8_t* image = diary.GetRecordImage(index, &size);
      return std::vector<uint8_t>(image, image + size);
    };
    const std::vector<uint8_t> record = newRecord("Plane");
    QVERIFY(!record.empty());
    WriteBytes(Received() / "Diary.cvl", record);
    std::vector<uint8_t> padded = newRecord("Bus");  // a sender's padding after the record's fields
    padded.insert(padded.end(), 40, 0);
    WriteBytes(Received() / "Diary (2).cvl", padded);
    WriteBytes(Received() / "Diary.cvm", {0, 0});
    std::vector<uint8_t> hostile{0, 9};  // a set of 9 records holding none
    WriteBytes(Received() / "Diary.CVM", hostile);
    std::vector<uint8_t> badImage = record;
    badImage[24] = 0xFE;  // the first field's length (after the lead byte and the header) past the end
    WriteBytes(Received() / "Diary.CVL", badImage);
    WriteBytes(Received() / "Nowhere.cvl", record);
    WriteBytes(Received() / "Huge.cvl", std::vector<uint8_t>(70000, 0));  // more than a record can be
    WriteBytes(Received() / "notes.txt", {'h', 'i'});
    WriteBytes(scratch_ / "outside.cvl", record);
    fs::create_symlink(scratch_ / "outside.cvl", Received() / "Link.cvl");
    MakeAlarmDatabase(scratch_ / "Sales.pdb", "Sales");
    fs::copy_file(scratch_ / "Sales.pdb", Received() / "Sales.cvp");
    WriteBytes(Received() / "Broken.cvp", {1, 2, 3});
    WriteBytes(Received() / "Empty.cvp", {});
    // Tiny: two texts and a Check-Box; a record of twelve texts.
    {
      CorvalinPDB tiny((Docs() / "Tiny.pdb").c_str()), wide;
      tiny.SetName("Tiny");
      for (CorvalinPDB* db : {&tiny, &wide}) {
        db->Layout().SetRecordHeadersOn(1);
        for (int f = 0; f < (db == &tiny ? 2 : 12); ++f) {
          db->Layout().SetFieldType(f, kFieldText);
          db->Layout().SetFieldLength(f, 10);
        }
      }
      std::vector<uint8_t> buffer(wide.FullRecordSize());
      InitRecordBuffer(buffer.data(), wide, static_cast<uint32_t>(buffer.size()));
      for (int f = 0; f < 12; ++f) SetFieldFromText(wide, f, "x", nullptr, buffer.data());
      QVERIFY(wide.AddRecordEx(buffer.data(), 1) == 1);
      FieldDefinition done = tiny.GetInfo().fields[2];
      done.type = kFieldCheckBox;
      std::snprintf(done.name, sizeof done.name, "Done");
      tiny.Layout().SetFieldDefinition(2, done);
      uint32_t wideSize = 0;
      const uint8_t* wideImage = wide.GetRecordImage(0, &wideSize);
      WriteBytes(Received() / "Tiny.cvl", std::vector<uint8_t>(wideImage, wideImage + wideSize));
      tiny.SetModified(1);
      QVERIFY(tiny.Save().ok);
    }
    // Sales cut short, and Sales with its record list garbled: the header still reads.
    std::ifstream in(scratch_ / "Sales.pdb", std::ios::binary);
    const std::vector<uint8_t> sales((std::istreambuf_iterator<char>(in)), {});
    WriteBytes(Received() / "Half.cvp", std::vector<uint8_t>(sales.begin(), sales.begin() + sales.size() / 2));
    std::vector<uint8_t> garbled = sales;
    for (size_t k = 78; k < 78 + 8 * 3; ++k) garbled[k] = 0xEE;
    WriteBytes(Received() / "Garbled.cvp", garbled);

    QStringList listed;
    services_->Queue(162, [&](HandheldDialog& d) {
      auto& dialog = static_cast<ReceiveDataDialog&>(d);
      QCOMPARE(dialog.Label()->text(), QString("Watching for Corvalin Data..."));
      QVERIFY(dialog.Watcher()->directories().contains(QString::fromStdString(Received().string())));
      for (int k = 0; k < dialog.List()->count(); ++k) listed << dialog.List()->item(k)->text();
      auto take = [&](const QString& name) {
        dialog.List()->setCurrentItem(dialog.List()->findItems(name, Qt::MatchExactly).value(0));
        dialog.OnCommand(40133);
      };
      for (const char* name : {"Sales.cvp", "Diary.cvl", "Diary (2).cvl", "Diary.cvm", "Diary.CVM", "Diary.CVL",
                               "Nowhere.cvl", "Tiny.cvl", "Half.cvp", "Garbled.cvp", "Huge.cvl", "Broken.cvp",
                               "Empty.cvp"})
        take(name);
      listed << "|";
      for (int k = 0; k < dialog.List()->count(); ++k) listed << dialog.List()->item(k)->text();
      d.OnCommand(40035);
    });
    ShowReceiveDataDialog(app);
    // Every ".cvp" is listed, one that is no database too (then refused when chosen, and deleted).
    QCOMPARE(listed, QStringList({"Broken.cvp", "Diary (2).cvl", "Diary.CVL", "Diary.CVM", "Diary.cvl", "Diary.cvm",
                                  "Empty.cvp", "Garbled.cvp", "Half.cvp", "Huge.cvl", "Nowhere.cvl", "Sales.cvp",
                                  "Tiny.cvl", "|", "Nowhere.cvl"}));
    QVERIFY(Said("ERROR|\"Empty.cvp\" was not received: it is not a Corvalin database."));
    QVERIFY(Said("ERROR|\"Broken.cvp\" was not received: it is not a Corvalin database."));
    QVERIFY(!fs::exists(Received() / "Empty.cvp") && !fs::exists(Received() / "Broken.cvp"));
    QVERIFY(fs::exists(Docs() / "Sales.pdb"));
    QVERIFY(!fs::exists(Docs() / "Half.pdb") && !fs::exists(Docs() / "Garbled.pdb"));
    QVERIFY(fs::exists(scratch_ / "outside.cvl"));
    CorvalinPDB after;
    QVERIFY(OpenPath(after, (Docs() / "Diary.pdb").c_str(), 0).ok);
    QCOMPARE(after.GetRecordCount(), 5u);
    QCOMPARE(Text(after, 3, 0), std::string("Plane"));
    QCOMPARE(Text(after, 4, 0), std::string("Bus"));
    RecordSyncHeader a, b;
    QVERIFY(after.GetRecordHeader(2, &a) == 1 && after.GetRecordHeader(3, &b) == 1);
    QVERIFY(std::memcmp(a.id, b.id, sizeof a.id) != 0);
    CorvalinPDB tiny;
    QVERIFY(OpenPath(tiny, (Docs() / "Tiny.pdb").c_str(), 0).ok);
    QCOMPARE(tiny.GetRecordCount(), 0u);
    QVERIFY(Said("ERROR|Database Nowhere not found on device, and must be present to receive records."));
    // The padding is left out, as Open leaves it out of a database, and said once.
    QVERIFY(Said("WARNING|The record file Diary (2).cvl has 40 bytes after the fields of record 1, which were left "
                 "out."));
    QVERIFY(Said("ERROR|\"Huge.cvl\" was not received: it is too large (record files up to 64 KB)."));
    QVERIFY(Said("ERROR|\"Tiny.cvl\" was not received: it does not fit the database Tiny (field 3 (Done) "
                 "(Check-Box) holds 2 bytes where its type keeps 1)."));
    int damaged = 0;
    for (const QString& m : services_->messages) {
      damaged += m.startsWith("ERROR|\"Diary.CVL\" was not received: it is damaged") ||
                 m.startsWith("ERROR|\"Diary.CVM\" was not received: it is damaged") ||
                 m.startsWith("ERROR|\"Half.cvp\" was not received: it is damaged") ||
                 m.startsWith("ERROR|\"Garbled.cvp\" was not received: it is damaged");
    }
    QCOMPARE(damaged, 4);
    QCOMPARE(app.State().ImportedDatabasePath, (Docs() / "Huge.pdb").string());  // the last record file taken

    // The database list's offer of received databases checks them the same way: no question, a message.
    WriteBytes(Received() / "Cut.cvp", std::vector<uint8_t>(sales.begin(), sales.begin() + sales.size() / 2));
    const size_t questions = services_->questions.size();
    program_->List().FillDatabaseList();
    QCOMPARE(services_->questions.size(), questions);
    QVERIFY(services_->messages.back().startsWith("ERROR|\"Cut.cvp\" was not received: it is damaged"));
    QVERIFY(!fs::exists(Received() / "Cut.cvp") && !fs::exists(Docs() / "Cut.pdb"));
    // An empty ".cvp" is refused there too, not left unseen.
    WriteBytes(Received() / "Nothing.cvp", {});
    program_->List().FillDatabaseList();
    QCOMPARE(services_->questions.size(), questions);
    QCOMPARE(services_->messages.back(), QString("ERROR|\"Nothing.cvp\" was not received: it is not a Corvalin database."));
    QVERIFY(!fs::exists(Received() / "Nothing.cvp"));
  }

  // Receiving is part of the program: from its start the device listens in the infrared folder (no
  // program started outside), Receive Data says it is ready, and a database beamed from another device
  // root lands in My Documents; when the infrared folder is not the user's own, Receive Data says why it
  // is not ready; at the end nothing of the device is left listening.
  void receiverRuns() {
    const BackgroundReceiver& receiver = program_->Composition().Receiver();
    QVERIFY2(receiver.Ready(), receiver.Status().c_str());
    const fs::path ir = scratch_ / "ir";
    QCOMPARE(fs::status(ir).permissions() & fs::perms::all, fs::perms::owner_all);
    QString status;
    services_->Queue(162, [&](HandheldDialog& d) {
      status = static_cast<ReceiveDataDialog&>(d).ReceiverStatus()->text();
      d.OnCommand(40035);
    });
    ShowReceiveDataDialog(App());
    QVERIFY2(status.startsWith("Ready to receive as \""), qPrintable(status));
    QVERIFY(status.contains("record files up to 64 KB"));

    const fs::path rootA = scratch_ / "A";
    DeviceFolders a(rootA.string());
    QVERIFY(a.EnsureRoot(nullptr));
    MakeAlarmDatabase(rootA / "Sales.pdb", "Sales");
    FolderInfraredLink link(ir.string(), rootA.string());
    ScriptedView view;
    QVERIFY2(BeamFileByObex(link, view, (rootA / "Sales.pdb").string(), "Sales.cvp"), view.LastMessage().c_str());
    QVERIFY(fs::exists(Received() / "Sales.cvp"));
    // The program's receiver checks what arrives before it answers: a truncated database, and a record
    // that is no record, are refused to the sender with the reason, and nothing of them stays.
    const std::string whole = (rootA / "Sales.pdb").string();
    fs::resize_file(whole, fs::file_size(whole) - 40);
    QVERIFY(!BeamFileByObex(link, view, whole, "Cut.cvp"));
    QVERIFY2(view.LastMessage().rfind("Beam|The receiving device refused the beam: \"Cut.cvp\" was not received: it "
                                      "is damaged",
                                      0) == 0,
             view.LastMessage().c_str());
    const std::vector<uint8_t> cut{0, 9, 0, 'a', 0xFF, 0xFF};  // a field of 9 bytes in a record of 6
    WriteBytes(rootA / "Diary.cvl", cut);
    QVERIFY(!BeamFileByObex(link, view, (rootA / "Diary.cvl").string(), "\\Windows\\temp\\Diary.cvl"));
    QCOMPARE(QString::fromStdString(view.LastMessage()),
             QString("Beam|The receiving device refused the beam: \"Diary.cvl\" was not received: it is damaged (a "
                     "field longer than the record)."));
    QVERIFY(!fs::exists(Received() / "Cut.cvp") && !fs::exists(Received() / "Diary.cvl"));

    program_.reset();
    std::vector<std::string> devices;
    QVERIFY(link.Discover(&devices));
    QVERIFY(devices.empty());

    fs::remove_all(ir);
    fs::create_directories(scratch_ / "elsewhere");
    fs::create_directory_symlink(scratch_ / "elsewhere", ir);
    StartProgram();
    QVERIFY(!program_->Composition().Receiver().Ready());
    services_->Queue(162, [&](HandheldDialog& d) {
      status = static_cast<ReceiveDataDialog&>(d).ReceiverStatus()->text();
      d.OnCommand(40035);
    });
    ShowReceiveDataDialog(App());
    QVERIFY2(status.startsWith("Not ready to receive: " + QString::fromStdString(ir.string())), qPrintable(status));
  }

  // The program beams to another device whose receiver checks what arrives (as its program's and tobex
  // do): a database cut short, from the database list, and a record that does not fit the other device's
  // Diary, from Beam Record, are refused there, and the sending program's message names the refusal
  // instead of "Database successfully sent.".
  void refusalsReachTheSendingProgram() {
    const fs::path air = scratch_ / "air";
    const fs::path rootB = scratch_ / "deviceB";
    DeviceFolders b(rootB.string());
    QVERIFY(b.EnsureRoot(nullptr));
    {  // B's Diary keeps a text and a Date "When": A's records (two texts) do not fit it
      CorvalinPDB diary((fs::path(b.DocumentsFolder()) / "Diary.pdb").c_str());
      diary.SetName("Diary");
      diary.Layout().SetFieldType(0, kFieldText);
      diary.Layout().SetFieldLength(0, 30);
      FieldDefinition when = diary.GetInfo().fields[1];
      when.type = kFieldDate;
      std::snprintf(when.name, sizeof when.name, "When");
      diary.Layout().SetFieldDefinition(1, when);
      diary.SetModified(1);
      QVERIFY(diary.Save().ok);
    }
    ObexService service(ReceiverLimits(), DeviceObjectCheck([&b] {
      return std::vector<std::string>{b.DocumentsFolder()};
    }));
    std::string why;
    QVERIFY2(service.Open(air.string(), rootB.string(), &why), why.c_str());
    App().Beaming().makeLink = [&](HandheldApp& app) {
      return std::unique_ptr<InfraredLink>(std::make_unique<FolderInfraredLink>(air.string(), app.Folders().Root()));
    };
    std::atomic<bool> stop{false};
    std::thread receiver([&] { service.Run(b.MyDocuments(), stop, 0); });

    // Beam Record of record 1: a record of two fields.
    HandheldApp& app = App();
    QVERIFY(app.OpenDatabaseFile((Docs() / "Diary.pdb").string()) == 1);
    app.State().CurrentRecord = 1;
    services_->answers = {true};  // the alignment question
    QCOMPARE(BeamRecords(app, 0), 0);
    QCOMPARE(services_->messages.back(),
             QString("Beam|The receiving device refused the beam: \"Diary.cvl\" was not received: it does not fit "
                     "Diary (field 2 (When) (Date) holds 7 bytes where its type keeps 4)."));
    app.CloseAllDatabases(true);

    // The database list's Beam of a database cut short (it still lists: its header and record 0 read).
    const std::string path = (Docs() / "Diary.pdb").string();
    fs::resize_file(path, fs::file_size(path) - 30);
    DatabaseListScreen& list = program_->List();
    list.FillDatabaseList();
    list.ListView()->setCurrentItem(list.ListView()->topLevelItem(0));
    services_->answers = {true, true};  // "Beam?" and the alignment question
    QVERIFY(list.OnMainCommand(40061));
    QVERIFY2(services_->messages.back().startsWith(
                 "Beam|The receiving device refused the beam: \"Diary.cvp\" was not received: it is damaged"),
             qPrintable(services_->messages.back()));
    QVERIFY(!Said("Beam|Database successfully sent."));
    stop = true;
    receiver.join();
    service.Close();
    for (const auto& entry : fs::directory_iterator(b.MyDocuments()))
      QCOMPARE(entry.path().filename().string(), std::string("Corvalin"));  // nothing of either stayed
  }

  // A received database that is there already: with "SyncOverwrite" = "1" and no answer yet it stays;
  // the dialog's Overwrite replaces; a forms data file asks Yes/No without Sync; Sync keeps the newer file
  // to the millisecond.
  void conflictsOfReceivedDatabases() {
    HandheldApp& app = App();
    MakeAlarmDatabase(scratch_ / "Diary.pdb", "Diary");
    fs::copy_file(scratch_ / "Diary.pdb", Received() / "Diary.cvp");
    app.Settings().Write("SyncOverwrite", "1");
    services_->Queue(162, [](HandheldDialog& d) { d.OnCommand(40133); });
    ShowReceiveDataDialog(app);
    QVERIFY(fs::exists(Received() / "Diary.cvp"));
    QVERIFY(std::find(services_->runs.begin(), services_->runs.end(), 164) == services_->runs.end());

    app.Settings().Write("SyncOverwrite", "0");
    services_->Queue(162, [](HandheldDialog& d) { d.OnCommand(40133); });
    services_->Queue(164, [](HandheldDialog& d) {
      auto& conflict = static_cast<FormsFileConflictDialog&>(d);
      QVERIFY(!conflict.SyncButton()->isHidden());
      QVERIFY2(conflict.Text()->text().endsWith("\n\n\"Diary.pdb\" is the stored file."), qPrintable(conflict.Text()->text()));
      conflict.DoNotShowBox()->setChecked(true);
      conflict.OnCommand(1171);
    });
    ShowReceiveDataDialog(app);
    QVERIFY(!fs::exists(Received() / "Diary.cvp"));
    QCOMPARE(app.State().ConflictChoice, 2);
    std::string value;
    QVERIFY(app.Settings().Read("SyncOverwrite", value));
    QCOMPARE(value, std::string("1"));
    QCOMPARE(app.State().ImportedDatabasePath, (Docs() / "Diary.pdb").string());

    // A forms data file: Yes/No, no Sync.
    app.State().ConflictKind = 1;
    FormsFileConflictDialog forms(app);
    forms.InitDialog();
    QVERIFY(forms.SyncButton()->isHidden());
    QCOMPARE(forms.OverwriteButton()->text(), QString("Yes"));
    QCOMPARE(forms.IgnoreButton()->text(), QString("No"));
    QCOMPARE(forms.Text()->text(), QString("\nWould you like to overwrite form file stored with the current form file?"));

    // Sync: the (second, millisecond) pair decides within a minute.
    struct Case {
      int second, ms, storedSecond, storedMs;
      bool newer;
    };
    const Case cases[] = {{10, 0, 9, 999, true}, {10, 5, 10, 5, false}, {10, 4, 10, 5, false},
                          {9, 999, 10, 0, false}, {10, 6, 10, 5, true}};
    for (const Case& c : cases) {
      DeviceFileTime received{2023, 11, 14, 10, 30, c.second, c.ms}, stored{2023, 11, 14, 10, 30, c.storedSecond, c.storedMs};
      QCOMPARE(ReceivedIsNewer(received, stored), c.newer);
    }
    DeviceFileTime laterMinute{2023, 11, 14, 10, 31, 0, 0}, earlier{2023, 11, 14, 10, 30, 59, 999};
    QVERIFY(ReceivedIsNewer(laterMinute, earlier));
  }

  // Overwrite on the conflict screen that cannot replace the stored file (a folder holds its name here, as
  // the rename over it fails however the program is run) says so, naming the file, the received one and
  // the system's cause; the received file stays listed for later.
  void anOverwriteThatFailsSaysWhy() {
    HandheldApp& app = App();
    MakeAlarmDatabase(scratch_ / "Diary.pdb", "Diary");
    fs::copy_file(scratch_ / "Diary.pdb", Received() / "Diary.cvp");
    fs::remove(Docs() / "Diary.pdb");
    fs::create_directories(Docs() / "Diary.pdb" / "inside");
    app.Settings().Write("SyncOverwrite", "0");
    services_->Queue(162, [](HandheldDialog& d) { d.OnCommand(40133); });
    services_->Queue(164, [](HandheldDialog& d) { static_cast<FormsFileConflictDialog&>(d).OnCommand(1171); });
    ShowReceiveDataDialog(app);
    QCOMPARE(app.State().ConflictChoice, 2);
    QVERIFY(Said(QString("ERROR|The file %1 could not be replaced by the received Diary.cvp (%2).")
                     .arg("\\My Documents\\Corvalin\\Diary.pdb", std::strerror(EISDIR))));
    QVERIFY(fs::exists(Received() / "Diary.cvp"));
    QVERIFY(fs::is_directory(Docs() / "Diary.pdb" / "inside"));
  }

  // Beam Record sends the stored image of the current record as "<name>.cvl" and leaves no file behind;
  // a record not stored yet is refused; the record set mode sends the filter's records.
  void beamingARecordSendsItsStoredImage() {
    HandheldApp& app = App();
    QVERIFY(app.OpenDatabaseFile((Docs() / "Diary.pdb").string()) == 1);
    app.CurrentDatabase()->CreateFilterTable();
    ScriptedLink peer;
    int links = 0;
    app.Beaming().makeLink = [&](HandheldApp&) {
      ++links;
      peer = ScriptedLink();
      peer.answers = GoodAnswers(0);
      return std::unique_ptr<InfraredLink>(std::make_unique<LinkTo>(peer));
    };
    // The transfer holds the event loop: the "Sending Data..." window has been drawn by the time the
    // link connects.
    program_->Phone().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program_->Phone()));
    PaintCounter painted("BeamStatus");
    qApp->installEventFilter(&painted);
    int paintedAtConnect = -1;
    LinkTo::onConnect = [&] { paintedAtConnect = painted.count; };
    std::vector<std::vector<uint8_t>> sent;
    auto beam = [&](int mode) {
      services_->answers.push_back(true);
      const int result = BeamRecords(app, mode);
      sent = peer.sent;
      return result;
    };
    app.State().CurrentRecord = 1;
    // A link where the beam file goes is replaced, never written through.
    const fs::path temp = scratch_ / "device" / "Windows" / "temp";
    fs::create_directories(temp);
    WriteBytes(scratch_ / "victim", {'k', 'e', 'e', 'p'});
    fs::create_symlink(scratch_ / "victim", temp / "Diary.cvl");
    QCOMPARE(beam(0), 1);
    QCOMPARE(fs::file_size(scratch_ / "victim"), uintmax_t(4));
    uint32_t size = 0;
    const uint8_t* image = app.CurrentDatabase()->GetRecordImage(1, &size);
    QVERIFY(sent.size() == 3);
    const std::vector<uint8_t> body(sent[2].begin() + 6, sent[2].end());
    QVERIFY(body == std::vector<uint8_t>(image, image + size));
    const std::vector<uint8_t> name = ObexNamePacket("\\Windows\\temp\\Diary.cvl");
    QVERIFY(sent[1] == name);
    QVERIFY(Said("Beam|Database successfully sent."));
    QVERIFY(fs::is_empty(scratch_ / "device" / "Windows" / "temp"));
    QVERIFY(paintedAtConnect > 0);
    LinkTo::onConnect = nullptr;
    qApp->removeEventFilter(&painted);

    app.State().CurrentRecord = 3;  // a new record, not stored yet
    QCOMPARE(BeamRecords(app, 0), 0);
    QCOMPARE(links, 1);
    QVERIFY(Said("Beam|Save the record before beaming it."));

    QCOMPARE(beam(1), 1);
    std::vector<uint8_t> setBytes;
    for (size_t k = 2; k < sent.size(); ++k) setBytes.insert(setBytes.end(), sent[k].begin() + 6, sent[k].end());
    std::vector<ImageSpan> images;
    std::string why;
    QVERIFY(ParseRecordSet(setBytes, &images, &why));
    QCOMPARE(images.size(), size_t(3));
  }

  // Two device roots: the receiver of B listens, A beams a database from its list; B's Receive Data takes
  // it in and B's list shows it.
  void aDatabaseBeamedFromOneDeviceArrivesInAnothersList() {
    const fs::path air = scratch_ / "air";
    const fs::path rootB = scratch_ / "deviceB";
    DeviceFolders b(rootB.string());
    QVERIFY(b.EnsureRoot(nullptr));
    ObexService service;
    std::string why;
    QVERIFY2(service.Open(air.string(), rootB.string(), &why), why.c_str());
    App().Beaming().makeLink = [&](HandheldApp& app) {
      return std::unique_ptr<InfraredLink>(std::make_unique<FolderInfraredLink>(air.string(), app.Folders().Root()));
    };
    std::thread receiver([&] {
      std::string reason;
      service.ServeOne(b.MyDocuments(), 20000, &reason);
    });
    DatabaseListScreen& list = program_->List();
    list.FillDatabaseList();
    list.ListView()->setCurrentItem(list.ListView()->topLevelItem(0));
    services_->answers = {true, true};  // "Beam?" and the alignment question
    QVERIFY(list.OnMainCommand(40061));
    receiver.join();
    QVERIFY(Said("Beam|Database successfully sent."));
    QVERIFY(fs::exists(rootB / "My Documents" / "Diary.cvp"));

    // B: its program's start offers the received database ("Copy?"), copies it and lists it.
    program_.reset();
    services_ = std::make_unique<ScriptedServices>();
    services_->answers = {true};
    program_ = std::make_unique<HandheldProgram>(QSize(240, 320), rootB.string(), services_.get());
    std::string error;
    QVERIFY(program_->Start("", &error));
    QVERIFY(!services_->questions.empty());
    QVERIFY(services_->questions[0].startsWith("Copy?|\"Diary\" has been received via Infrared"));
    QVERIFY(!fs::exists(rootB / "My Documents" / "Diary.cvp"));
    QStringList names;
    for (int k = 0; k < program_->List().ListView()->topLevelItemCount(); ++k)
      names << program_->List().ListView()->topLevelItem(k)->text(0);
    QVERIFY(names.contains("Diary"));
  }
};

CORVALIN_QTEST_SET(AlarmBeamScreensTest, "alarm_beam_screens_qtest")
#include "alarm_beam_screens_qtest.moc"
#include "database_messages.h"
