// The design dialogs behind the shell's design seam (DesignDialogs): the field definition dialog for one
// field of a database window and the database properties. The calls this part does not answer go to the seam that was there before,
// which it gives back when destroyed.
#pragma once

#include "desktop_seams.h"

namespace corvalin {

class DesignPartDialogs : public DesignDialogs {
 public:
  explicit DesignPartDialogs(DesktopNeighbours& neighbours);
  ~DesignPartDialogs() override;
  DesignPartDialogs(const DesignPartDialogs&) = delete;
  DesignPartDialogs& operator=(const DesignPartDialogs&) = delete;

  // TEditFieldForm on a copy of the database's record 0: LoadFieldDefinition, ShowTypeControls, the
  // dialog, and ApplyChanges after OK. 1 (OK) only when the definition was stored into the database.
  int RunEditField(TDatabaseListView& main, CorvalinPDB* database, int field) override;

  // TDBProperties on the caller's working copy `info` (the caller copies it back after OK).
  int RunDBProperties(TDatabaseListView& main, CorvalinPDB* database, DbInfoRecord& info, bool untitled) override;
  int RunDeleteRecords(TDatabaseListView& m, int& scope) override { return previous_->RunDeleteRecords(m, scope); }
  int RunSelectReportField(TDatabaseListView& m, const DbInfoRecord& info, int& field) override {
    return previous_->RunSelectReportField(m, info, field);
  }
  int RunReportResults(TDatabaseListView& m, const QString& label, const QString& results) override {
    return previous_->RunReportResults(m, label, results);
  }
  int RunPrintOutputFormat(TDatabaseListView& m, int& format) override {
    return previous_->RunPrintOutputFormat(m, format);
  }
  int RunEditPopupList(TDatabaseListView& m, CorvalinPDB* db, int field) override {
    return previous_->RunEditPopupList(m, db, field);
  }

 private:
  DesktopNeighbours& neighbours_;
  DesignDialogs* previous_;
};

// Runs the field definition dialog for field `field` on the image `info` of database `db` (the image may
// be the database's own record 0 or a working copy): 1 when ApplyChanges stored the definition, else 0.
int EditFieldDefinition(TDatabaseListView& main, QWidget* parent, DbInfoRecord& info, CorvalinPDB* db, int field);

}  // namespace corvalin
