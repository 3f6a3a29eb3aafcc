// The scene the record-window tests build: a main window (1000 x 800, shown) over the scripted services
// and the stand-in neighbours, with the real database files and record windows, and the steps the tests
// take on it. Tests add what they need beside it (a clock, menus, the popup commands).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <cstdint>
#include <memory>

#include "bytes.h"
#include "database_files.h"
#include "database_handle.h"
#include "db_info.h"
#include "db_list_view.h"
#include "edit_record.h"
#include "form_load_form.h"
#include "main_window.h"
#include "record_editor_windows.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

namespace corvalin {

struct EditorScene {
  EditorScene() : files(stubs.Neighbours()), windows(stubs.Neighbours()) {
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    main->resize(1000, 800);
    main->show();
  }
  ~EditorScene() { Close(); }
  EditorScene(const EditorScene&) = delete;
  EditorScene& operator=(const EditorScene&) = delete;

  // The main window goes, every open database marked unmodified first so that no save is asked.
  void Close() {
    if (!main) return;
    ForgetUnsavedChanges(*main);
    main.reset();
  }
  // The database file opened into window slot `slot`; null when it did not open.
  TDBListView* Open(const QString& path, int slot = 0) {
    if (files.OpenDatabaseFile(*main, path, slot) != 1) return nullptr;
    return DatabaseFiles::DatabaseWindow(*main, slot);
  }
  // A click on grid row `row` (from 1): the record editor or the designed-form window it opened.
  TEditRecord* Edit(TDBListView* w, int row) {
    w->GridClickCell(row, 0);
    return dynamic_cast<TEditRecord*>(w->Editor());
  }
  TFormLoadForm* Show(TDBListView* w, int row) {
    w->GridClickCell(row, 0);
    return dynamic_cast<TFormLoadForm*>(w->FormView());
  }
  // Windows closed meanwhile are deleted now.
  void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  int OpenWindows() const {
    int n = 0;
    for (int i = 0; i < TDatabaseListView::kSlots; ++i) n += DatabaseFiles::DatabaseWindow(*main, i) ? 1 : 0;
    return n;
  }

  ScriptedDesktop scripted;
  StubNeighbours stubs;
  DatabaseFiles files;
  RecordEditorWindows windows;
  std::unique_ptr<TDatabaseListView> main;
};

// A 32-bit value as its four little-endian bytes.
inline QByteArray Le32(uint32_t v) {
  uint8_t b[4];
  EncodeLE32(b, v);
  return QByteArray(reinterpret_cast<const char*>(b), 4);
}

}  // namespace corvalin
