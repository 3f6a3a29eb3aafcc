/*
 * Installs itself as the neighbours' record-window factory for its lifetime and builds record
 * windows only for database list windows that show a database, opening each window before
 * returning it.
 */
#include "record_editor_windows.h"

#include "db_list_view.h"
#include "edit_record.h"
#include "form_load_form.h"
#include "main_window.h"

namespace corvalin {

RecordEditorWindows::RecordEditorWindows(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.recordWindows) {
  neighbours.recordWindows = this;
}

RecordEditorWindows::~RecordEditorWindows() {
  // Restores the earlier factory only while this one is still installed, so a factory installed
  // later is not displaced.
  if (neighbours_.recordWindows == this) neighbours_.recordWindows = previous_;
}

RecordWindow* RecordEditorWindows::CreateEditor(ListWindow& owner) {
  auto* list = dynamic_cast<TDBListView*>(&owner);
  if (!list || !list->Database()) return nullptr;
  auto* editor = new TEditRecord(list->Main(), list, neighbours_);
  editor->Open();
  return editor;
}

RecordWindow* RecordEditorWindows::CreateFormView(ListWindow& owner) {
  auto* list = dynamic_cast<TDBListView*>(&owner);
  if (!list || !list->Database() || !DatabaseHasForms(list->Database())) return nullptr;
  auto* form = new TFormLoadForm(list->Main(), list, neighbours_);
  form->Open();
  return form;
}

}  // namespace corvalin
