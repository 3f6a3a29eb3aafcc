// Test fixture of the CSV export and import tests run through the main window: a main window over
// scripted services with the CSV interchange, the database files and the record actions attached, and a
// reader of the files they write.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QString>
#include <memory>

#include "database_handle.h"
#include "db_info.h"
#include "csv_interchange.h"
#include "database_files.h"
#include "db_list_view.h"
#include "main_window.h"
#include "record_actions.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

namespace csv_fixture {

// The whole file, or "<unreadable>".
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct CsvDesktop {
  CsvDesktop() : csv(stubs.Neighbours()), files(stubs.Neighbours()), actions(stubs.Neighbours()) {
    main = std::make_unique<corvalin::TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
  }
  // Closes without asking to save: the open databases are marked unchanged first.
  ~CsvDesktop() {
    corvalin::ForgetUnsavedChanges(*main);
    main.reset();
  }
  // Opens the database file in a free window and makes it the active one; null when it cannot be opened.
  corvalin::TDBListView* Open(const QString& path) {
    const int slot = main->FindFreeWindowSlot();
    if (main->OpenDatabaseFile(path, slot) != 1) return nullptr;
    corvalin::TDBListView* w = corvalin::DatabaseFiles::DatabaseWindow(*main, slot);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    w->ActivateWindow();
    return w;
  }

  corvalin::ScriptedDesktop scripted;
  corvalin::StubNeighbours stubs;
  corvalin::CsvInterchange csv;
  corvalin::DatabaseFiles files;
  corvalin::RecordActions actions;
  std::unique_ptr<corvalin::TDatabaseListView> main;
};

}  // namespace csv_fixture
