// The record windows of the database windows: makes the record editor TEditRecord, or the designed-form
// window TFormLoadForm, for a list window that opens a record, in place of whatever the shell had for it.
#pragma once

#include "desktop_seams.h"

namespace corvalin {

class RecordEditorWindows : public RecordWindowFactory {
 public:
  // Takes the record-window seam of the neighbours; gives it back when destroyed.
  explicit RecordEditorWindows(DesktopNeighbours& neighbours);
  ~RecordEditorWindows() override;
  RecordEditorWindows(const RecordEditorWindows&) = delete;
  RecordEditorWindows& operator=(const RecordEditorWindows&) = delete;

  // A new editor on the owner's CurrentRecord and NewRecordMode, shown; null for a window that is not
  // a database window or shows no database.
  RecordWindow* CreateEditor(ListWindow& owner) override;
  // A new designed-form window on the owner's record, shown; null when the database has no form (the
  // list window then opens the editor).
  RecordWindow* CreateFormView(ListWindow& owner) override;

 private:
  DesktopNeighbours& neighbours_;
  RecordWindowFactory* previous_;
};

}  // namespace corvalin
