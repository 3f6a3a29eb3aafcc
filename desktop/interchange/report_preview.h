// The two dialogs of Print Report: the template chooser TChooseTemplate ("Choose Report Template": the
// templates of the current database, Next or Cancel) and the preview TReportPreview ("Report Preview":
// the written report in an HTML view with Print, Save, Back and Finish).
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include "desktop_services.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTextBrowser;
class QTextDocument;

namespace corvalin {

class TChooseTemplate : public QDialog {
  Q_OBJECT

 public:
  // `inactivityCounter`: the main window's milliseconds since the last user action, set to 0 on every key
  // or mouse press in the dialog (null: none).
  explicit TChooseTemplate(uint32_t* inactivityCounter, QWidget* parent = nullptr);
  // The template names offered; the first is selected.
  void SetTemplates(const QStringList& names);
  // "&Next": with a template selected, keeps its name and closes with OK; without one nothing happens.
  void NextButtonClick();
  void CancelButtonClick() { done(kModalCancel); }
  QString ChosenTemplate() const { return chosen_; }

  QLabel* PromptLabel = nullptr;
  QListWidget* TemplateList = nullptr;
  QPushButton* NextButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  uint32_t* inactivityCounter_;
  QString chosen_;
};

class TReportPreview : public QDialog {
  Q_OBJECT

 public:
  // `spoolFile` is the written report, `previewFile` the copy shown and saved; relative pictures and
  // links of the page are looked for in `reportsFolder`.
  TReportPreview(DesktopServices& services, const QString& spoolFile, const QString& previewFile,
                 const QString& reportsFolder, QWidget* parent = nullptr);
  ~TReportPreview() override;
  // The activation: copies the spool file to the preview file without its bytes 0-9 and shows the copy.
  // False (after a message) when the copy cannot be made.
  bool FormActivate();
  // "Print": the print dialog and the page through the print service; false when cancelled or failed.
  bool PrintButtonClick();
  // "S&ave": asks for a file and copies the preview file there, replacing a file that exists; the dialog
  // stays. False when cancelled or failed (after a message).
  bool SaveButtonClick();
  // "Back" closes with OK (choose again), "Finish" with Cancel.
  void BackButtonClick() { done(kModalOk); }
  void FinishButtonClick() { done(kModalCancel); }

  // The filter and default extension of the save dialog.
  static constexpr const char* kSaveFilter = "HTML Files (*.HTM)|*.htm|HTML Files (*.HTML)|*.html|(*.*)|*.*";
  static constexpr const char* kSaveExtension = "htm";

  QTextBrowser* HTMLViewer = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* BackButton = nullptr;
  QPushButton* FinishButton = nullptr;

 private:
  DesktopServices& services_;
  QString spoolFile_;
  QString previewFile_;
  QString reportsFolder_;
};

// The page text of report bytes: decoded by the charset the page declares in its first kilobytes
// ("charset=..."), else as Windows-1252.
QString DecodeReportPage(const QByteArray& bytes);

// Prepares a document for report pages: default font "Times New Roman" (the serif family where it is
// missing) and "Courier New" (fixed width) for preformatted and code text.
void SetReportFonts(QTextDocument& document);

}  // namespace corvalin
