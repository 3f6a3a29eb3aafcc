/*
 * Implements the Print Report command, which registers a handler under "PrintReport" and runs it
 * against the active window. PrintReportClick works out which database is used and whether the
 * report covers every listed record or one record. It then hands off to WriteReportSpool, which
 * loops over four steps: RunReportTemplate to pick a template, a read of the template from
 * ReportsFolder, rendering into the spool file, and the preview dialog. ActionLinks lets the
 * renderer open and release linked databases through the shared RecordActions.
 */
#include "report_template_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "desktop_state.h"
#include "file_utils.h"
#include "main_window.h"
#include "record_actions.h"
#include "registry_store.h"
#include "report_preview.h"
#include "report_template.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// Shown for each failure inside WriteReportSpool; the caller returns right after, so one failure
// ends the whole command.
void Warn(TDatabaseListView& main, const QString& text) {
  main.Services().messages->Show(text, QStringLiteral("Error"), DesktopIcon::Warning, DesktopButtons::Ok);
}

// Converts to the local 8-bit file-name encoding that the std::string template and spool functions
// expect; QFile::decodeName converts paths coming back.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Follow parts borrow their databases through the record actions, with the access check for opening.
class ActionLinks : public ReportLinkProvider {
 public:
  ActionLinks(RecordActions& actions, TDatabaseListView& main) : actions_(actions), main_(main) {}
  // Reorders the arguments for RecordActions (main window first, field before source) and asks for
  // the kOpOpenDatabase access check.
  CorvalinPDB* OpenLinkTarget(CorvalinPDB* source, int field, uint32_t record, LinkFilter* filter) override {
    return actions_.OpenLinkTargetOfRecord(main_, field, source, filter, kOpOpenDatabase, record);
  }
  // Hands a database that OpenLinkTarget returned back to the record actions.
  void ReleaseLinkTarget(CorvalinPDB* database) override { actions_.ReleaseLinkedDatabase(main_, database); }

 private:
  RecordActions& actions_;
  TDatabaseListView& main_;
};

}  // namespace

ReportTemplateCommand::ReportTemplateCommand(DesktopNeighbours& neighbours, RecordActions& actions)
    : actions_(actions) {
  // The lambda captures this, so this object must stay alive for as long as the command table can
  // call the entry.
  neighbours.commands[QStringLiteral("PrintReport")] = [this](TDatabaseListView& m) { PrintReportClick(m); };
}

QString ReportTemplateCommand::ReportsFolder(TDatabaseListView& main) {
  std::string value;
  // An empty registry value counts as unset. Example: a program path of "/opt/app/corvalin" falls
  // back to "/opt/app/reports".
  if (main.Registry().ReadString(kExplorerRegistryKey, "ReportsPath", value) && !value.empty()) {
    return QFile::decodeName(QByteArray::fromStdString(value));
  }
  return QFileInfo(main.Services().paths->ProgramPath()).dir().filePath(QStringLiteral("reports"));
}

void ReportTemplateCommand::PrintReportClick(TDatabaseListView& main) {
  RecordWindow* recordWindow = nullptr;
  // A negative slot means no window is active, so there is nothing to print; recordWindow stays
  // null unless a record window is the active one.
  const int slot = main.FindActiveSlot(&recordWindow);
  if (slot < 0) return;
  TDBListView* window = DatabaseFiles::DatabaseWindow(main, slot);
  if (!window || !window->Database()) return;
  bool allRecords = true;
  uint32_t record = 0;
  if (recordWindow) {
    // Record windows without a designed form make the command do nothing.
    if (!recordWindow->IsDesignedForm()) return;
    // The record number is taken before the commit, because a number at or above kNewRecord only
    // shows that the record is new.
    record = recordWindow->RecordShown();
    recordWindow->OKClick();
    // Committing may close the list window with it; a new record is the window's current one once stored.
    if (DatabaseFiles::DatabaseWindow(main, slot) != window || !window->Database()) return;
    if (record >= TDBListView::kNewRecord) record = window->CurrentRecord();
    allRecords = false;
  }
  CorvalinPDB* database = window->Database();
  window->AttachDatabase(database, window->WindowSlot(), window->LinkingSlot());
  WriteReportSpool(main, allRecords, database, record);
}

int ReportTemplateCommand::RunReportTemplate(TDatabaseListView& main, const std::string& databaseName,
                                             QString& chosen) {
  // The folder is read again on every call, so each pass of WriteReportSpool's loop sees the
  // current registry value.
  const std::string folder = LocalPath(ReportsFolder(main));
  const std::vector<std::string> names = ListReportTemplates(folder, databaseName);
  if (names.empty()) {
    main.Services().messages->Show(QStringLiteral("Error: No Report Templates Defined for this Database"),
                                   QStringLiteral("Error"), DesktopIcon::Error, DesktopButtons::Ok);
    return 0;
  }
  QStringList list;
  for (const std::string& name : names) list << QFile::decodeName(QByteArray::fromStdString(name));
  TChooseTemplate chooser(&main.InactivityCounter(), &main);
  chooser.SetTemplates(list);
  const int result = main.Services().dialogs->Run(chooser);
  // chosen is set only on kModalOk; on any other result it keeps the caller's value, and the raw
  // modal result is returned.
  if (result == kModalOk) chosen = chooser.ChosenTemplate();
  return result;
}

void ReportTemplateCommand::WriteReportSpool(TDatabaseListView& main, bool allRecords, CorvalinPDB* database,
                                             uint32_t record) {
  if (!database) return;
  // Every pass starts again at the chooser; only a kModalOk answer from the preview leads to
  // another pass, and every other path returns.
  for (;;) {
    QString name;
    if (RunReportTemplate(main, database->GetName(), name) != kModalOk || name.isEmpty()) return;
    const QString reports = ReportsFolder(main);
    std::string owner, body, refusal;
    // Only a result of 1 counts as success; when a refusal text is given, it replaces the generic
    // message and is decoded from the local 8-bit encoding.
    if (ReadReportTemplate(LocalPath(reports), LocalPath(name), &owner, &body, &refusal) != 1) {
      Warn(main, refusal.empty() ? QStringLiteral("Unable to read the Report Template %1").arg(name)
                                 : QString::fromLocal8Bit(refusal.c_str()));
      return;
    }
    std::string folder;
    if (ReportSpoolFolder(&folder) != 1) {
      Warn(main, QStringLiteral("Unable to create the folder of the report spool files"));
      return;
    }
    // The spool and preview files have fixed names inside the spool folder, so each pass writes
    // over the previous pass's files.
    const QString spool = QDir(QFile::decodeName(QByteArray::fromStdString(folder))).filePath(kReportSpoolName);
    const QString preview = QDir(QFile::decodeName(QByteArray::fromStdString(folder))).filePath(kReportPreviewName);
    // The link provider and renderer are made fresh on each pass and destroyed at its end.
    ActionLinks links(actions_, main);
    ReportRenderer renderer(&links);
    if (WriteReportSpoolFile(LocalPath(spool), body, database, allRecords, record, renderer) != 1) {
      Warn(main, QStringLiteral("Unable to write the report spool file %1").arg(spool));
      return;
    }
    // A successful write that leaves no spool file ends the command without a message.
    if (!FileExists(LocalPath(spool).c_str())) return;
    TReportPreview dialog(main.Services(), spool, preview, reports, &main);
    // When FormActivate fails, the dialog is never run and the command ends.
    if (!dialog.FormActivate()) return;
    if (main.Services().dialogs->Run(dialog) != kModalOk) return;
  }
}

}  // namespace corvalin
