// CorvalinSP's record editor on a record of 100 fields: opening the Edit Record dialog and stepping to
// the next record 100 times (each step stores the shown record, loads the next and fills the rows),
// beside the toolkit's floor: creating the same widgets plainly (a label and a value control per field,
// of the same classes) and putting the texts of the same 101 records (made beforehand) into them. Aim:
// within 1.5x of the floor.
// Run offscreen, interleaved: QT_QPA_PLATFORM=offscreen handheld_editor_qbench
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <memory>

#include "corvalin_pdb.h"
#include "dates.h"
#include "display_text.h"
#include "edit_record_dialog.h"
#include "field_values.h"
#include "record_image.h"
#include "save_fixture.h"
#include "scripted_handheld_services.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

constexpr int kRecords = 101;
// The field kinds of the 100 fields, in turn.
constexpr int kKinds[] = {kFieldText,  kFieldInteger, kFieldFloat, kFieldPopup, kFieldCheckBox,
                          kFieldDate,  kFieldTime,    kFieldNote,  kFieldText,  kFieldUnique};

fs::path Scratch() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("cvsp-editor-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("cvsp-editor-bench-" + std::to_string(::getpid()))); });
    return p;
  }();
  return path;
}

// The program with a database of 100 fields and 101 records open in slot 0.
struct Program {
  ScriptedServices services;
  std::unique_ptr<HandheldApp> app;
  Program() {
    app = std::make_unique<HandheldApp>(services, DeviceFolders((Scratch() / "device").string()),
                                        RegistryStore((Scratch() / "registry").string()));
    app->Folders().EnsureRoot(nullptr);
    app->InitEngineSettings();
    const fs::path file = Scratch() / "device" / "My Documents" / "Corvalin" / "Wide.pdb";
    if (!fs::exists(file)) {
      CorvalinPDB db;
      db.SetName("Wide");
      for (int j = 0; j < kFieldCount; ++j) {
        FieldDefinition f = db.GetInfo().fields[j];
        f.type = kKinds[j % 10];
        f.length = f.type == kFieldFloat ? 2 : f.type == kFieldNote ? 300 : 30;
        std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
        db.Layout().SetFieldDefinition(j, f);
      }
      for (int j = 3; j < kFieldCount; j += 10)
        for (const char* item : {"Open", "Closed", "Waiting"}) db.Popups().AddPopupItem(item, j);
      std::vector<uint8_t> buffer(db.FullRecordSize());
      for (int r = 0; r < kRecords; ++r) {
        InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
        for (int j = 0; j < kFieldCount; ++j) {
          char text[64] = {};
          switch (kKinds[j % 10]) {
            case kFieldText: std::snprintf(text, sizeof text, "Text %d of record %d", j, r); break;
            case kFieldInteger: std::snprintf(text, sizeof text, "%d", r * 100 - j); break;
            case kFieldFloat: std::snprintf(text, sizeof text, "%d.%02d", r, j); break;
            case kFieldPopup: std::snprintf(text, sizeof text, "%s", (r + j) % 2 ? "Open" : "Closed"); break;
            case kFieldCheckBox: std::snprintf(text, sizeof text, "%s", (r + j) % 2 ? "TRUE" : "FALSE"); break;
            case kFieldDate: std::snprintf(text, sizeof text, "%d/%d/2020", 1 + r % 12, 1 + j % 28); break;
            case kFieldTime: std::snprintf(text, sizeof text, "%d:%02d pm", 1 + r % 11, j % 60); break;
            case kFieldNote: std::snprintf(text, sizeof text, "Note %d\nsecond line of record %d", j, r); break;
            default: break;
          }
          if (text[0]) SetFieldFromText(db, j, text, nullptr, buffer.data());
        }
        db.AddRecordEx(buffer.data(), 1);
      }
      fs::create_directories(file.parent_path());
      db.SetFilePath(file.c_str());
      SaveFixture(db);
    }
    app->OpenDatabaseFile(file.string());
  }
};

Program& TheProgram() {
  static Program program;
  return program;
}

void BM_Editor_OpenAndStep100(benchmark::State& state) {
  Program& p = TheProgram();
  for (auto _ : state) {
    p.app->State().CurrentRecord = 0;
    p.app->State().EditingNewRecord = 0;
    EditRecordDialog dialog(*p.app, EditorSeams());
    dialog.InitDialog();
    for (int r = 1; r <= 100; ++r) dialog.ShowRecord(r, false);
    if (dialog.Rows().size() != 100) state.SkipWithError("the editor does not show 100 rows");
    benchmark::DoNotOptimize(dialog.RowOfField(0)->edit->text());
  }
}

void BM_Qt_PlainWidgetsSameWork(benchmark::State& state) {
  Program& p = TheProgram();
  CorvalinPDB& db = *p.app->CurrentDatabase();
  // The texts of the 101 records, made once outside the timing: the floor is the toolkit's part alone.
  std::vector<QString> texts;
  char text[2048];
  for (uint32_t r = 0; r < kRecords; ++r)
    for (int j = 0; j < kFieldCount; ++j) {
      GetFieldText(db, r, j, text, sizeof text, 0);
      texts.push_back(QString::fromLatin1(text));
    }
  for (auto _ : state) {
    QWidget page;
    std::vector<QWidget*> values;
    for (int j = 0; j < kFieldCount; ++j) {
      auto* label = new QLabel(QString::fromLatin1(db.GetInfo().fields[j].name), &page);
      label->setGeometry(9, 5 + j * 24, 100, 16);
      QWidget* value = nullptr;
      switch (db.GetInfo().fields[j].type) {
        case kFieldPopup: value = new QPushButton(&page); break;
        case kFieldCheckBox: value = new QCheckBox(&page); break;
        case kFieldDate: value = new QDateEdit(&page); break;
        case kFieldTime: value = new QTimeEdit(&page); break;
        default: value = new QLineEdit(&page); break;
      }
      value->setGeometry(116, 5 + j * 24, 116, 22);
      values.push_back(value);
    }
    // The texts of the same 101 records in the same controls.
    for (uint32_t r = 0; r < kRecords; ++r)
      for (int j = 0; j < kFieldCount; ++j) {
        const QString& t = texts[r * kFieldCount + static_cast<uint32_t>(j)];
        QWidget* value = values[static_cast<size_t>(j)];
        if (auto* edit = qobject_cast<QLineEdit*>(value))
          edit->setText(t);
        else if (auto* button = qobject_cast<QPushButton*>(value))
          button->setText(t);
        else if (auto* check = qobject_cast<QCheckBox*>(value))
          check->setChecked(t.startsWith('1'));
        else if (auto* date = qobject_cast<QDateEdit*>(value))
          date->setDate(QDate(2020, 1 + r % 12, 1 + j % 28));
        else if (auto* time = qobject_cast<QTimeEdit*>(value))
          time->setTime(QTime(r % 24, j % 60));
      }
    benchmark::DoNotOptimize(values.front());
  }
}

BENCHMARK(BM_Editor_OpenAndStep100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_PlainWidgetsSameWork)->Unit(benchmark::kMillisecond);

}  // namespace
