// Stand-ins for the shell's tests: record and list windows that record what they are asked, an opener
// that opens every path into a FakeListWindow, a command line with a set answer, an import that records,
// and a fixture that builds main windows over them and a ScriptedDesktop.
#pragma once

#include <QCloseEvent>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "desktop_seams.h"
#include "main_window.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

namespace corvalin {

class FakeRecordWindow : public RecordWindow {
 public:
  explicit FakeRecordWindow(bool form) : form_(form) {}
  QWidget* Widget() override { return &widget; }
  bool IsDesignedForm() const override { return form_; }
  void ShowRecord() override { calls << "ShowRecord"; }
  void OKClick() override { calls << "OKClick"; }
  void CommitRecord(const CloseOptions& = {}) override { calls << "CommitRecord"; }
  void CopyRecordToNew() override { calls << "CopyRecordToNew"; }
  void DeleteRecord() override { calls << "DeleteRecord"; }
  void CopyFromFocusedEdit() override { calls << "Copy"; }
  void CutFromFocusedEdit() override { calls << "Cut"; }
  void PasteToFocusedEdit() override { calls << "Paste"; }
  uint32_t RecordShown() const override { return 0; }
  QWidget widget;
  QStringList calls;

 private:
  bool form_;
};

// Its database is a new one named after the path (fake_windows.cpp).
class FakeListWindow : public QWidget, public ListWindow {
 public:
  FakeListWindow(const QString& path, int slot);
  ~FakeListWindow() override;
  QWidget* Widget() override { return this; }
  CorvalinPDB* Database() const override { return db.get(); }
  int WindowSlot() const override { return slot_; }
  RecordWindow* Editor() const override { return editor; }
  RecordWindow* FormView() const override { return formView; }
  void SetNewRecordMode(int mode) override { newRecordMode = mode; }
  void SetRefillPending(bool flag) override { refill = flag; }
  void SetRefilterPending(bool flag) override { refilter = flag; }
  void ApplyGridFont(const QFont& font) override { gridFont = font; }
  void FocusGrid() override {}
  int SaveDatabase(const CloseOptions& options) override {
    if (onSave) onSave(options);
    return 1;
  }

  std::unique_ptr<CorvalinPDB> db;
  RecordWindow* editor = nullptr;
  RecordWindow* formView = nullptr;
  int newRecordMode = -1;
  bool refill = false, refilter = false, refuseClose = false;
  QFont gridFont;
  std::function<void(const CloseOptions&)> onSave;
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (onClose) onClose();
    if (refuseClose) event->ignore();
    else event->accept();
  }

 private:
  int slot_;
};

// Opens every path into a FakeListWindow.
class FakeOpener : public DatabaseOpener {
 public:
  int OpenDatabaseFile(TDatabaseListView& main, const QString& path, int slot) override {
    opened << path;
    auto* w = new FakeListWindow(path, slot);
    windows.push_back(w);
    main.PlaceListWindow(slot, w)->show();
    main.AddToReopenList(path);
    main.UpdateDatabaseActions();
    return 1;
  }
  bool CheckConduitFolder(TDatabaseListView&, QString&) override { return true; }
  QStringList opened;
  std::vector<FakeListWindow*> windows;
};

class FakeCommandLine : public CommandLineRunner {
 public:
  CommandLineResult ProcessCommandLine(TDatabaseListView&, const QStringList& parameters) override {
    seen = parameters;
    return result;
  }
  CommandLineResult result;
  QStringList seen;
};

class RecordingInterchange : public StubInterchange {
 public:
  int ImportCsvFile(TDatabaseListView&, const QString& csvPath, const QString& databaseName, int importMode,
                    bool hasFieldNames, bool /*physicalOrder*/ = false, bool /*converting*/ = false) override {
    imports << QStringLiteral("%1|%2|%3|%4").arg(csvPath, databaseName).arg(importMode).arg(hasFieldNames);
    return 1;
  }
  QStringList imports;
};

// A test class's main windows over the fakes above (the import stand-in of its choice) and a fresh
// ScriptedDesktop: StartDesktop() in init() makes the desktop and fresh fakes wired into `neighbours`,
// FinishDesktop() in cleanup() checks the desktop's script and drops it.
template <class Interchange = StubInterchange>
class FakeDesktopFixture {
 protected:
  std::unique_ptr<TDatabaseListView> NewMain(const QStringList& parameters = QStringList()) {
    return std::make_unique<TDatabaseListView>(desktop->services, neighbours, parameters);
  }
  void StartDesktop() {
    desktop = std::make_unique<ScriptedDesktop>();
    opener = FakeOpener();
    commandLine.result = CommandLineResult();
    neighbours = DesktopNeighbours();
    neighbours.opener = &opener;
    neighbours.commandLine = &commandLine;
    neighbours.interchange = &interchange;
    neighbours.recordWindows = &recordWindows;
    neighbours.design = &design;
  }
  void FinishDesktop() {
    desktop->Verify();
    desktop.reset();
  }

  std::unique_ptr<ScriptedDesktop> desktop;
  FakeOpener opener;
  FakeCommandLine commandLine;
  Interchange interchange;
  StubRecordWindows recordWindows;
  StubDesignDialogs design;
  DesktopNeighbours neighbours;
};

}  // namespace corvalin
