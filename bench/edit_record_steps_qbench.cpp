// The record editor stepping through a large database: 1,000 Next steps on a 100-field layout of
// 64,999 records (each saves the shown record, rebuilds the filter table, rebuilds the rows and shows
// the values), beside 1,000 shows of the next record that rebuild the rows (ShowRecord) and 1,000 that
// only reload the values into unchanged rows. The aim: a show with the rebuild within 3x of a reload.
// Run offscreen: QT_QPA_PLATFORM=offscreen edit_record_steps_qbench
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "edit_record.h"
#include "field_values.h"
#include "main_window.h"
#include "record_editor_windows.h"
#include "record_image.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

const int kSteps = qEnvironmentVariableIsSet("EDITOR_STEPS") ? qEnvironmentVariableIntValue("EDITOR_STEPS") : 1000;
constexpr uint32_t kRecords = 64999;

// Defines kFieldCount fields whose types cycle through the seven in `types`, so field 9 gets
// types[9 % 7], a Float of length 2; Text fields get length 20 and the other types 4. It returns
// false as soon as a record isn't added or the save fails.
bool MakeLargeDatabase(const QString& path) {
  CorvalinPDB db;
  db.SetName("Editor Steps");
  const int types[] = {kFieldText, kFieldInteger, kFieldFloat, kFieldCheckBox, kFieldDate, kFieldTime, kFieldPopup};
  for (int j = 0; j < kFieldCount; ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = types[j % 7];
    f.length = f.type == kFieldText ? 20 : f.type == kFieldFloat ? 2 : 4;
    std::snprintf(f.name, sizeof f.name, "Field %d", j);
    db.Layout().SetFieldDefinition(j, f);
  }
  for (const char* item : {"One", "Two", "Three"}) db.Popups().AddPopupItem(item, 6);
  std::vector<uint8_t> buffer(db.FullRecordSize());
  for (uint32_t i = 0; i < kRecords; ++i) {
    // The buffer is re-initialised for each record, so each record starts from the same image
    // before its fields are set.
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    const std::string number = std::to_string(i);
    // Each loop fills one field type by its position modulo 7; for record 42, field 0 becomes
    // "Record 42" and field 1 becomes "42". Fields at 3 and 5 modulo 7 keep their initialised
    // values.
    for (int j = 0; j < kFieldCount; j += 7)
      SetFieldFromText(db, j, ("Record " + number).c_str(), nullptr, buffer.data());
    for (int j = 1; j < kFieldCount; j += 7) SetFieldFromText(db, j, number.c_str(), nullptr, buffer.data());
    for (int j = 2; j < kFieldCount; j += 7) SetFieldFromText(db, j, "12.50", nullptr, buffer.data());
    for (int j = 4; j < kFieldCount; j += 7) SetFieldFromText(db, j, "03/14/2001", nullptr, buffer.data());
    for (int j = 6; j < kFieldCount; j += 7) SetFieldFromText(db, j, "Two", nullptr, buffer.data());
    // Any result but 1 stops the build, and the QVERIFY in initTestCase then fails.
    if (db.AddRecordEx(buffer.data(), 1) != 1) return false;
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok;
}

}  // namespace

class EditRecordStepsBench : public QObject {
  Q_OBJECT

 private slots:
  // The file is written before it is opened. The cell click opens the editor that every benchmark
  // drives, and the test stops if that editor isn't a TEditRecord.
  void initTestCase() {
    path_ = scripted_.Path(QStringLiteral("Steps.PDB"));
    QVERIFY(MakeLargeDatabase(path_));
    files_ = std::make_unique<DatabaseFiles>(stubs_.Neighbours());
    editors_ = std::make_unique<RecordEditorWindows>(stubs_.Neighbours());
    main_ = std::make_unique<TDatabaseListView>(scripted_.services, stubs_.Neighbours());
    main_->resize(1000, 800);
    main_->show();
    QCOMPARE(files_->OpenDatabaseFile(*main_, path_, 0), 1);
    list_ = DatabaseFiles::DatabaseWindow(*main_, 0);
    list_->GridClickCell(1, 0);
    editor_ = dynamic_cast<TEditRecord*>(list_->Editor());
    QVERIFY(editor_);
  }
  // Drops the editor's pending edits on the main window before the window is destroyed.
  void cleanupTestCase() {
    if (main_) ForgetUnsavedChanges(*main_);
    main_.reset();
  }

  // QBENCHMARK_ONCE runs the loop a single time. processEvents doesn't deliver deferred deletes,
  // so the explicit DeferredDelete pass frees the objects released by each step inside the timing.
  void nextSteps() {
    QBENCHMARK_ONCE {
      for (int i = 0; i < kSteps; ++i) {
        editor_->NextRecordButtonClick();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
    }
    // Holds only if every click moved on to a later record.
    QVERIFY(editor_->RecordShown() >= static_cast<uint32_t>(kSteps));
  }
  // QBENCHMARK may repeat its body, and `record` keeps counting across repeats. The modulo keeps
  // it a valid index: 64999 wraps to 0.
  void showWithRebuild() {
    uint32_t record = 0;
    QBENCHMARK {
      for (int i = 0; i < kSteps; ++i) {
        list_->SetCurrentRecord(record++ % kRecords, false);
        editor_->ShowRecord();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
    }
  }
  // Walks the same sequence of records, but fills the existing rows. No events are processed
  // inside the loop.
  void reloadValuesOnly() {
    uint32_t record = 0;
    QBENCHMARK {
      for (int i = 0; i < kSteps; ++i) {
        list_->SetCurrentRecord(record++ % kRecords, false);
        editor_->LoadRecord(false, list_->CurrentRecord());
        editor_->LoadRecordValues();
      }
    }
  }

 private:
  ScriptedDesktop scripted_;
  StubNeighbours stubs_;
  std::unique_ptr<DatabaseFiles> files_;
  std::unique_ptr<RecordEditorWindows> editors_;
  std::unique_ptr<TDatabaseListView> main_;
  QString path_;
  // Neither pointer is ever deleted here. Both are fetched in initTestCase and used only while
  // main_ is alive.
  TDBListView* list_ = nullptr;
  TEditRecord* editor_ = nullptr;
};

// QTEST_MAIN creates the application object that the widgets need. The .moc include supplies the
// Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(EditRecordStepsBench)
#include "edit_record_steps_qbench.moc"
