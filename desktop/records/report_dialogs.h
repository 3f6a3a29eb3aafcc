// The two dialogs of the field report, "Run Report" (TSelectReportFieldForm: the field list) and
// "Report Results" (TReportResultsForm: the lines of one report, OK, Export and New Report), and
// ReportDialogs, which answers the report members of the design dialogs seam with them and passes every
// other member on to the dialogs that were there before.
#pragma once

#include <QDialog>

#include "desktop_seams.h"
#include "desktop_services.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace corvalin {

class TSelectReportFieldForm : public QDialog {
  Q_OBJECT

 public:
  TSelectReportFieldForm(DesktopServices& services, QWidget* parent = nullptr);
  // The names of the 100 fields; list row = field number.
  void FillFieldList(const DbInfoRecord& info);
  // OK (and a double click): closes with 1 only for a field of a type the report knows.
  void OKButtonClick();
  void CancelButtonClick() { done(kModalCancel); }
  int SelectedField() const;

  QListWidget* FieldsList = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  DesktopServices& services_;
  int types_[100] = {};
};

class TReportResultsForm : public QDialog {
  Q_OBJECT

 public:
  TReportResultsForm(DesktopServices& services, QWidget* parent = nullptr);
  void Show(const QString& label, const QString& results);
  void OKButtonClick() { done(kModalOk); }
  // Saves the text to a file the user chooses; the dialog stays.
  void ExportButtonClick();
  void NewReportButtonClick() { done(kModalThird); }

  QLabel* ResultsForFieldLabel = nullptr;
  QPlainTextEdit* Results = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* ExportButton = nullptr;
  QPushButton* NewReportButton = nullptr;

 private:
  DesktopServices& services_;
};

class ReportDialogs : public DesignDialogs {
 public:
  // Takes the design dialogs seam of the neighbours; gives it back when destroyed.
  explicit ReportDialogs(DesktopNeighbours& neighbours);
  ~ReportDialogs() override;
  ReportDialogs(const ReportDialogs&) = delete;
  ReportDialogs& operator=(const ReportDialogs&) = delete;

  int RunSelectReportField(TDatabaseListView& main, const DbInfoRecord& info, int& field) override;
  int RunReportResults(TDatabaseListView& main, const QString& label, const QString& results) override;

  int RunDBProperties(TDatabaseListView& m, CorvalinPDB* db, DbInfoRecord& info, bool untitled) override {
    return previous_->RunDBProperties(m, db, info, untitled);
  }
  int RunDeleteRecords(TDatabaseListView& m, int& scope) override { return previous_->RunDeleteRecords(m, scope); }
  int RunEditField(TDatabaseListView& m, CorvalinPDB* db, int field) override {
    return previous_->RunEditField(m, db, field);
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

}  // namespace corvalin
