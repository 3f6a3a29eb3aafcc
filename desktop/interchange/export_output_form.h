// File > Export: the choice of output type TExportOutputForm ("Export Output Types"), the HTML page
// settings THTMLSettings, and the spreadsheet, word-processor, HTML and XML exports of the active
// database window with their save dialogs, progress texts and result messages. The command-line
// conversions use the same ExportTo... steps.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "desktop_seams.h"
#include "desktop_services.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvalin {

class TDatabaseListView;
class TDBListView;

class TExportOutputForm : public QDialog {
  Q_OBJECT

 public:
  // The choices, in the order of the list.
  enum Choice { kCsv = 0, kSpreadsheet = 1, kWordProcessor = 2, kHtml = 3, kXml = 4 };

  explicit TExportOutputForm(QWidget* parent = nullptr);
  int ItemIndex() const;
  void SetItemIndex(int choice);
  void OKButtonClick() { done(kModalOk); }
  void CancelButtonClick() { done(kModalCancel); }

  QButtonGroup* OutputTypes = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// The settings step of the HTML export: the page title.
class THTMLSettings : public QDialog {
  Q_OBJECT

 public:
  explicit THTMLSettings(QWidget* parent = nullptr);
  void OKButtonClick() { done(kModalOk); }
  void CancelButtonClick() { done(kModalCancel); }

  QLineEdit* PageTitle = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// The exports of one list window to a given file (the command line's steps too). The records are those
// the window lists; the progress window, with its Cancel button (ExportProgress), shows while they are
// written, unless the run is silent. 1 when the file was written; 0 after a message saying why; -1 when
// the user cancelled (no file written, after a message saying so).
int ExportToXML(TDatabaseListView& main, TDBListView& window, const QString& path);
// ExportToExcel's *cutNote (when given) gets the sentence naming the texts written cut to a cell's room,
// empty when none was.
int ExportToExcel(TDatabaseListView& main, TDBListView& window, const QString& path, QString* cutNote = nullptr);
// The grid must have been filled for output kind 4 (HTML) or 5 (word processor).
int ExportToHTML(TDatabaseListView& main, TDBListView& window, const QString& path, const QString& title);
int ExportToDoc(TDatabaseListView& main, TDBListView& window, const QString& path);

// The File > Export menu steps on the active list window (nothing when there is none): save dialog,
// export, result message.
void ExcelFileClick(TDatabaseListView& main);
void DocFileClick(TDatabaseListView& main);
void HtmlFileClick(TDatabaseListView& main);
void XmlFileClick(TDatabaseListView& main);

// File > Export: "Export Output Types", then the chosen export; the CSV choice runs `csvFileClick`.
void RunFileExport(TDatabaseListView& main, const std::function<void(TDatabaseListView&)>& csvFileClick);

// File > Export with the choice of output types, in front of the interchange seam that was there: its
// File > Export (the CSV export) answers the CSV choice, and every other member goes to it.
class ExportOutputTypes : public InterchangeService {
 public:
  // Takes the interchange seam of the neighbours; gives it back when destroyed.
  explicit ExportOutputTypes(DesktopNeighbours& neighbours);
  ~ExportOutputTypes() override;
  ExportOutputTypes(const ExportOutputTypes&) = delete;
  ExportOutputTypes& operator=(const ExportOutputTypes&) = delete;

  void FileExportExecute(TDatabaseListView& main) override;
  void FileImportExecute(TDatabaseListView& main) override { previous_->FileImportExecute(main); }
  int ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) override {
    return previous_->ShowImportSelectFile(main, csvPath, showDatabaseName);
  }
  int ImportCsvFile(TDatabaseListView& main, const QString& csvPath, const QString& databaseName, int importMode,
                    bool hasFieldNames, bool physicalOrder = false, bool converting = false) override {
    return previous_->ImportCsvFile(main, csvPath, databaseName, importMode, hasFieldNames, physicalOrder, converting);
  }

 private:
  DesktopNeighbours& neighbours_;
  InterchangeService* previous_;
};

// The path with its extension replaced (or added): folder, name and ".<extension>".
QString OutputFileName(const QString& path, const QString& extension);

}  // namespace corvalin
