/*
 * Implements File > Export for every output type except CSV. RunFileExport shows the type chooser
 * and dispatches to one of the ...FileClick steps. Each step takes the active loaded list window,
 * asks for a save path derived from the window's file, runs an export under an ExportProgress and
 * reports the result. XML and Excel read the database after Bind points it at the window; HTML and
 * Word write the window's grid model, which WriteGridExport can fill for output and put back.
 * ExportOutputTypes sits in front of the previous interchange service and forwards everything but
 * File > Export to it.
 */
#include "export_output_form.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "corvalin_pdb.h"
#include "db_list_view.h"
#include "dialog_buttons.h"
#include "dialog_rows.h"
#include "export_progress.h"
#include "export_tables.h"
#include "export_writers.h"
#include "main_window.h"
#include "progress_form.h"
#include "record_actions.h"

namespace corvalin {

namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

// A failure carries the warning icon; a success, or a cancel the user asked for, the information icon.
void Tell(TDatabaseListView& main, const QString& text, const QString& caption,
          DesktopIcon icon = DesktopIcon::Warning) {
  main.Services().messages->Show(text, caption, icon, DesktopButtons::Ok);
}

// Converts the path with QFile's file-name encoding, because the XML and Excel writers take a
// std::string path.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A grid export, shown as the user waits for it (ExportProgress): `write` writes the file from the
// window's grid, filled for output kind `kind`. With `fill` the progress window comes first (so the file
// dialog is gone from the screen), the grid is filled for output here and is the screen grid again before
// the last chance to cancel (the refill of a long list takes a while, and nothing long may follow that
// point); without, the caller has filled the grid and refills it. 1 written, 0 failed (after the
// message), -1 cancelled (no file written, after the message).
int WriteGridExport(TDatabaseListView& main, TDBListView& window, int kind, bool fill, const QString& text,
                    const std::function<bool(QString*, const ExportControl&)>& write) {
  QString message;
  bool written = false;
  bool cancelled = false;
  // When the caller did the filling, screenGrid starts true, so backToScreen does nothing and the
  // caller's own refill stands.
  bool screenGrid = !fill;
  // FillGrid runs at most once: either through the progress's beforeLastChance hook or after the
  // progress has closed, whichever comes first.
  const auto backToScreen = [&] {
    if (screenGrid) return;
    screenGrid = true;
    window.FillGrid();
  };
  {
    // With fill, the bar starts with no maximum because the output row count is known only after
    // FillGridForOutput. Restart then sets the real count.
    ExportProgress progress(main, text, fill ? 0 : window.ListModel()->rowCount());
    if (fill) {
      window.FillGridForOutput(kind);
      progress.Restart(text, window.ListModel()->rowCount());
      progress.beforeLastChance = backToScreen;
    }
    written = write(&message, progress.Control());
    // Read inside the block, because the progress and its window end with the block.
    cancelled = progress.Cancelled();
  }
  // Puts the screen grid back when the writer failed or stopped before reaching the last cancel
  // chance. After the hook has run, this call does nothing.
  backToScreen();
  // A cancel takes precedence over the writer's result: a cancelled run returns -1 even when write
  // returned true.
  if (cancelled) {
    TellExportCancelled(*main.Services().messages);
    return -1;
  }
  if (!written) Tell(main, message, QStringLiteral("ERROR"));
  return written ? 1 : 0;
}

// The active list window with its database loaded; null when none.
TDBListView* ExportWindow(TDatabaseListView& main) {
  TDBListView* window = RecordActions::GetActiveListWindow(main);
  // A window without a database, or with one not loaded, counts as none, so each File > Export
  // step then does nothing.
  return window && window->Database() && window->Database()->IsLoaded() ? window : nullptr;
}

QString AskPath(TDatabaseListView& main, TDBListView& window, const char* extension, const char* filter) {
  // The suggested name is the window's file with the export's extension. For example,
  // /data/books.pdb with "XLSX" becomes /data/books.XLSX.
  return main.Services().files->SaveFile(&main, QStringLiteral("Export"),
                                         OutputFileName(window.FilePath(), QLatin1String(extension)),
                                         QLatin1String(filter), QLatin1String(extension));
}

// Points the database's filter table and link window at the window, so that IsRecordShown lists its
// records.
void Bind(TDBListView& window) {
  // Must run before ExportXml or ExportXlsx, because those writers read the records from the
  // database, not from the grid.
  window.AttachDatabase(window.Database(), window.WindowSlot(), window.LinkingSlot());
}

}  // namespace

// ---- Dialogs ----

TExportOutputForm::TExportOutputForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TExportOutputForm"));
  setWindowTitle(QStringLiteral("Export Output Types"));
  OutputTypes = new QButtonGroup(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose the type of file to export to:"), this));
  static const char* const kNames[] = {"CSVFile", "ExcelFile", "DocFile", "HTMLFile", "XMLFile"};
  static const char* const kCaptions[] = {"Comma Separated File (.CSV)", "Microsoft Excel File (.XLSX)",
                                          "Microsoft Word Document File (.DOC)", "Web Page (.HTML)",
                                          "XML Page (.XML)"};
  // Button ids 0 to 4 follow the order of kNames, which matches the Choice enum, so ItemIndex
  // returns a Choice value directly.
  for (int k = 0; k < 5; ++k) {
    auto* choice = new QRadioButton(QLatin1String(kCaptions[k]), this);
    choice->setObjectName(QLatin1String(kNames[k]));
    OutputTypes->addButton(choice, k);
    layout->addWidget(choice);
  }
  // Preselecting CSV keeps one button of the exclusive group checked, so ItemIndex gives a valid
  // Choice after OK.
  OutputTypes->button(kCsv)->setChecked(true);
  OKButton = Button(this, "OKButton", QStringLiteral("&OK"));
  CancelButton = Button(this, "CancelButton", QStringLiteral("&Cancel"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &TExportOutputForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TExportOutputForm::CancelButtonClick);
  layout->addSpacing(8);
  layout->addWidget(DialogButtonRow(this, OKButton, CancelButton));
}

int TExportOutputForm::ItemIndex() const { return OutputTypes->checkedId(); }

void TExportOutputForm::SetItemIndex(int choice) {
  // An id outside 0 to 4 has no button, and the current choice is left unchanged.
  if (QAbstractButton* b = OutputTypes->button(choice)) b->setChecked(true);
}

THTMLSettings::THTMLSettings(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("THTMLSettings"));
  setWindowTitle(QStringLiteral("HTML Settings"));
  PageTitle = new QLineEdit(this);
  PageTitle->setObjectName(QStringLiteral("PageTitle"));
  PageTitle->setMinimumWidth(260);
  OKButton = Button(this, "OKButton", QStringLiteral("&OK"));
  CancelButton = Button(this, "CancelButton", QStringLiteral("&Cancel"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &THTMLSettings::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &THTMLSettings::CancelButtonClick);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Page title:"), PageTitle);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(DialogButtonRow(this, OKButton, CancelButton));
}

// ---- Exports of a window to a file ----

QString OutputFileName(const QString& path, const QString& extension) {
  // An empty path gives an empty result, not a bare extension.
  if (path.isEmpty()) return QString();
  const QFileInfo info(path);
  const QString name = info.fileName();
  // Only the last dot counts, and a dot at position 0 is part of the name. "a.b.pdb" becomes
  // "a.b.XML", "books" becomes "books.XML", and ".profile" becomes ".profile.XML".
  const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
  const QString base = dot > 0 ? name.left(dot) : name;
  // The folder of the input path is kept.
  return info.dir().filePath(base + QLatin1Char('.') + extension);
}

int ExportToXML(TDatabaseListView& main, TDBListView& window, const QString& path) {
  CorvalinPDB* db = window.Database();
  // Without a database the result is 0, and no message is shown.
  if (!db) return 0;
  Bind(window);
  int result = 0;
  std::string message;
  {
    // The bar runs over the database's whole record count.
    ExportProgress progress(main, QStringLiteral("Exporting to XML File..."), static_cast<long>(db->GetRecordCount()));
    // The progress is scoped to this block, so its window has closed before any message below is
    // shown.
    result = ExportXml(LocalPath(path), *db, main.State().prefs.exportLinkedAs, progress.Control(), &message);
  }
  // A negative result gets the cancel notice; 0 gets the writer's message as an error, read as
  // local 8-bit text here.
  if (result < 0) TellExportCancelled(*main.Services().messages);
  if (result == 0) Tell(main, QString::fromLocal8Bit(message), QStringLiteral("ERROR"));
  return result;
}

int ExportToExcel(TDatabaseListView& main, TDBListView& window, const QString& path, QString* cutNote) {
  CorvalinPDB* db = window.Database();
  if (!db) return 0;
  Bind(window);
  std::string message;
  int result = 0;
  {
    ExportProgress progress(main, QStringLiteral("Exporting to Microsoft Excel File..."),
                            static_cast<long>(db->GetRecordCount()));
    result = ExportXlsx(LocalPath(path), *db, main.State().prefs.exportLinkedAs, &message, progress.Control());
  }
  if (result < 0) TellExportCancelled(*main.Services().messages);
  if (result == 0) Tell(main, QString::fromStdString(message), QStringLiteral("ERROR"));
  // On success the writer's message is the note about texts cut to a cell's room, not an error; an
  // empty message means nothing was cut.
  if (result == 1 && cutNote) *cutNote = QString::fromStdString(message);
  return result;
}

int ExportToHTML(TDatabaseListView& main, TDBListView& window, const QString& path, const QString& title) {
  // With fill false, the caller must have filled the grid for output kind 4 (HTML) and refills it
  // afterwards.
  return WriteGridExport(main, window, 4, false, QStringLiteral("Exporting to HTML File..."),
                         [&](QString* message, const ExportControl& control) {
                           return ExportHtmlTable(path, *window.ListModel(), title, message, control);
                         });
}

int ExportToDoc(TDatabaseListView& main, TDBListView& window, const QString& path) {
  // With fill false, the caller must have filled the grid for output kind 5 (word processor) and
  // refills it afterwards.
  return WriteGridExport(main, window, 5, false, QStringLiteral("Exporting to Microsoft Word Document File..."),
                         [&](QString* message, const ExportControl& control) {
                           return ExportRtfTable(path, *window.ListModel(), message, control);
                         });
}

// ---- File > Export ----

void ExcelFileClick(TDatabaseListView& main) {
  TDBListView* window = ExportWindow(main);
  if (!window) return;
  const QString path = AskPath(main, *window, "XLSX", "Excel files (*.XLSX)|*.XLSX|All files (*.*)|*.*");
  if (path.isEmpty()) return;
  QString cut;
  // The Excel export reads the database directly, so no grid fill is involved.
  if (ExportToExcel(main, *window, path, &cut) == 1) {
    // Texts written cut to a cell's room are named with the success.
    const QString done = QStringLiteral("Export to Excel was successful.");
    // A non-empty cut note turns the success message into a warning that also carries the note.
    if (cut.isEmpty()) Tell(main, done, QStringLiteral("UPDATE"), DesktopIcon::Information);
    else Tell(main, done + QStringLiteral("\n\n") + cut, QStringLiteral("UPDATE"), DesktopIcon::Warning);
  }
}

void DocFileClick(TDatabaseListView& main) {
  TDBListView* window = ExportWindow(main);
  if (!window) return;
  const QString path = AskPath(main, *window, "DOC", "Word files (*.DOC)|*.DOC|All files (*.*)|*.*");
  if (path.isEmpty()) return;
  // With fill true, WriteGridExport fills the grid for kind 5 after the progress window is up and
  // puts the screen grid back itself.
  const int written = WriteGridExport(main, *window, 5, true,
                                      QStringLiteral("Exporting to Microsoft Word Document File..."),
                                      [&](QString* message, const ExportControl& control) {
                                        return ExportRtfTable(path, *window->ListModel(), message, control);
                                      });
  // Failures and cancels have already been reported inside WriteGridExport, so only success is
  // announced here.
  if (written == 1) Tell(main, QStringLiteral("Word Document File Created."), QStringLiteral("UPDATE"),
         DesktopIcon::Information);
}

void HtmlFileClick(TDatabaseListView& main) {
  TDBListView* window = ExportWindow(main);
  if (!window) return;
  THTMLSettings settings(&main);
  // The page title defaults to the window's output title, or else to its file name without the
  // last extension; "books.pdb" gives "books".
  settings.PageTitle->setText(window->OutputTitle().isEmpty() ? QFileInfo(window->FilePath()).completeBaseName()
                                                            : window->OutputTitle());
  // Cancelling the settings ends the export before any save dialog appears.
  if (main.Services().dialogs->Run(settings) != kModalOk) return;
  const QString path =
      AskPath(main, *window, "HTM", "HTML files (*.HTM)|*.HTM|HTML files (*.HTML)|*.HTML|All files (*.*)|*.*");
  if (path.isEmpty()) return;
  // The grid holds the output table only while the page is written, so the window never shows it.
  const QString title = settings.PageTitle->text();
  // The title is taken from the dialog before the export, since the lambda writes the page after
  // the dialog's run has ended.
  const int written = WriteGridExport(main, *window, 4, true, QStringLiteral("Exporting to HTML File..."),
                                      [&](QString* message, const ExportControl& control) {
                                        return ExportHtmlTable(path, *window->ListModel(), title, message, control);
                                      });
  if (written == 1) Tell(main, QStringLiteral("HTML File Created."), QStringLiteral("UPDATE"),
         DesktopIcon::Information);
}

void XmlFileClick(TDatabaseListView& main) {
  TDBListView* window = ExportWindow(main);
  if (!window) return;
  const QString path = AskPath(main, *window, "XML", "XML files (*.XML)|*.XML|All files (*.*)|*.*");
  if (path.isEmpty()) return;
  // The XML export binds and reads the database itself, so no grid fill is needed.
  const int written = ExportToXML(main, *window, path);
  if (written == 1) {
    Tell(main, QStringLiteral("XML File Created."), QStringLiteral("UPDATE"),
         DesktopIcon::Information);
  }
}

void RunFileExport(TDatabaseListView& main, const std::function<void(TDatabaseListView&)>& csvFileClick) {
  TExportOutputForm form(&main);
  if (main.Services().dialogs->Run(form) != kModalOk) return;
  // An id with no case, such as -1 when no button is checked, does nothing.
  switch (form.ItemIndex()) {
    case TExportOutputForm::kCsv:
      // With a null csvFileClick, the CSV choice does nothing.
      if (csvFileClick) csvFileClick(main);
      break;
    case TExportOutputForm::kSpreadsheet:
      ExcelFileClick(main);
      break;
    case TExportOutputForm::kWordProcessor:
      DocFileClick(main);
      break;
    case TExportOutputForm::kHtml:
      HtmlFileClick(main);
      break;
    case TExportOutputForm::kXml:
      XmlFileClick(main);
      break;
    default:
      break;
  }
}

// ---- The interchange seam ----

ExportOutputTypes::ExportOutputTypes(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.interchange) {
  // Installs itself as the seam and keeps the previous service, which receives the CSV choice and
  // every import call.
  neighbours.interchange = this;
}

ExportOutputTypes::~ExportOutputTypes() {
  // Gives the seam back only while it still holds it.
  if (neighbours_.interchange == this) neighbours_.interchange = previous_;
}

void ExportOutputTypes::FileExportExecute(TDatabaseListView& main) {
  // previous_ is dereferenced here and in each import override, so another service must have held
  // the seam when this one was constructed.
  RunFileExport(main, [this](TDatabaseListView& m) { previous_->FileExportExecute(m); });
}

}  // namespace corvalin
