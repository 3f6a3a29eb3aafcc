// The small dialogs of the field report and of two main-window commands: the field choice "Run Report"
// (TSelectReportFieldForm), the result window "Report Results" (TReportResultsForm), the delete scope
// "Delete Records" (TDeleteRecords) and the print layout "Printing Output Format" (TPrintOutputFormat).
//
// Each is run by a free function (RunSelectReportFieldDialog, ...) through the shell's modal dialog seam;
// ReportChoiceDialogs answers the matching members of the design dialogs seam with them and passes every
// other member on to the seam that was there before.
#pragma once

#include <QDialog>

#include "desktop_seams.h"
#include "desktop_services.h"

class QButtonGroup;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace corvalin {

// The field types a field report knows: Integer, Float, Check-Box, Date, Time and Calculated.
bool IsReportFieldType(int type);

class TSelectReportFieldForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectReportFieldForm(DesktopServices& services, QWidget* parent = nullptr);
  // The names of the 100 fields; list row = field number.
  void FillFieldList(const DbInfoRecord& info);
  // OK and a double click: closes with 1 only for a field of a report type; otherwise the type message,
  // and the dialog stays open.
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
  explicit TReportResultsForm(DesktopServices& services, QWidget* parent = nullptr);
  void Show(const QString& label, const QString& results);
  void OKButtonClick() { done(kModalOk); }
  // Saves the result lines to a text file the user chooses (lines ending in "\n"); the dialog stays.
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

// A dialog of one radio group with OK and "C&ancel"; OK closes with 1. The radios are named after the
// group with their number (groupName0, ...); the first is checked. The dialog has a fixed size, at least
// minimumWidth wide.
class TChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  TChoiceDialog(const QString& objectName, const QString& caption, const QString& groupName,
                const QString& groupCaption, const QStringList& choices, QWidget* parent = nullptr,
                int minimumWidth = 360);
  int Choice() const;
  void SetChoice(int choice);
  virtual void OKButtonClick() { done(kModalOk); }
  void CancelButtonClick() { done(kModalCancel); }

  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  QButtonGroup* group_ = nullptr;
};

// "Delete Records": OK stores the chosen scope (0 within the filter, 1 outside it, 2 all records) in the
// program-wide value and closes with 1.
class TDeleteRecords : public TChoiceDialog {
  Q_OBJECT

 public:
  TDeleteRecords(int& scope, QWidget* parent = nullptr);
  void OKButtonClick() override;

 private:
  int& scope_;
};

// "Printing Output Format": 0 record view, 1 list view (SelectOutputFormat). The group starts with
// neither; OK is offered once one is chosen.
class TPrintOutputFormat : public TChoiceDialog {
  Q_OBJECT

 public:
  explicit TPrintOutputFormat(QWidget* parent = nullptr);
  // Closes with 1 once a layout is chosen; OK is grey until then.
  void OKButtonClick() override;
};

// The dialogs run modally; results as DesignDialogs states them.
int RunSelectReportFieldDialog(TDatabaseListView& main, const DbInfoRecord& info, int& field);
int RunReportResultsDialog(TDatabaseListView& main, const QString& label, const QString& results);
int RunDeleteRecordsDialog(TDatabaseListView& main, int& scope);
int RunPrintOutputFormatDialog(TDatabaseListView& main, int& format);

class ReportChoiceDialogs : public DesignDialogs {
 public:
  // Takes the design dialogs seam of the neighbours; gives it back when destroyed.
  explicit ReportChoiceDialogs(DesktopNeighbours& neighbours);
  ~ReportChoiceDialogs() override;
  ReportChoiceDialogs(const ReportChoiceDialogs&) = delete;
  ReportChoiceDialogs& operator=(const ReportChoiceDialogs&) = delete;

  int RunSelectReportField(TDatabaseListView& main, const DbInfoRecord& info, int& field) override {
    return RunSelectReportFieldDialog(main, info, field);
  }
  int RunReportResults(TDatabaseListView& main, const QString& label, const QString& results) override {
    return RunReportResultsDialog(main, label, results);
  }
  int RunDeleteRecords(TDatabaseListView& main, int& scope) override { return RunDeleteRecordsDialog(main, scope); }
  int RunPrintOutputFormat(TDatabaseListView& main, int& format) override {
    return RunPrintOutputFormatDialog(main, format);
  }

  int RunDBProperties(TDatabaseListView& m, CorvalinPDB* db, DbInfoRecord& info, bool untitled) override {
    return previous_->RunDBProperties(m, db, info, untitled);
  }
  int RunEditField(TDatabaseListView& m, CorvalinPDB* db, int field) override {
    return previous_->RunEditField(m, db, field);
  }
  int RunEditPopupList(TDatabaseListView& m, CorvalinPDB* db, int field) override {
    return previous_->RunEditPopupList(m, db, field);
  }

 private:
  DesktopNeighbours& neighbours_;
  DesignDialogs* previous_;
};

}  // namespace corvalin
