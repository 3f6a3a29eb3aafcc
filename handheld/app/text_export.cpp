// Text export and printing of records.
#include "text_export.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QFileInfo>
#include <QProcess>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "display_text.h"
#include "engine_context.h"
#include "file_replace.h"
#include "filters.h"
#include "links.h"
#include "security.h"

namespace corvalin::handheld {

namespace fs = std::filesystem;

// ---- Records as text ----

TextExportRun::~TextExportRun() {
  // Each linked database borrowed during the run is given back exactly once here, after all
  // records that used it have been written.
  for (CorvalinPDB* db : borrowed_) GiveBackDatabase(db);
}

// Appends one block per record: its visible fields in the database's field order, with linked
// child records written recursively one level deeper in place of each Link field.
void TextExportRun::ExportRecordsAsText(uint32_t record, CorvalinPDB* db, std::string& out, int depth) {
  // A null database or an out-of-range record adds nothing.
  if (!db || record >= db->GetRecordCount()) return;
  // A record met again further down its own chain of links ends the walk there.
  const auto identity = std::make_pair(std::string(db->GetFilePath()), record);
  // The pair is erased again at the end, so only a cycle is cut: the same record can still appear
  // under two different parents.
  if (!chain_.insert(identity).second) return;
  // Three blanks per level: depth 0 has no indent, depth 2 has six blanks.
  const std::string indent(static_cast<size_t>(3 * depth), ' ');
  for (int p = 0; p < kFieldCount; ++p) {
    const int field = db->GetInfo().fieldOrder[p];
    // Order entries outside 0..kFieldCount-1 are skipped rather than used as indexes.
    if (field < 0 || field >= kFieldCount) continue;
    const FieldDefinition& def = db->GetInfo().fields[field];
    if (def.type == kFieldNotUsed || !def.editorVisible) continue;
    if (def.type == kFieldLink) {
      LinkFilter filter;
      CorvalinPDB* linked = OpenLinkedDatabaseInFolder(field, db, record, kOpOpenDatabase, &filter);
      if (!linked) continue;
      // Kept until the run ends: the next parent's records come from the same object.
      borrowed_.push_back(linked);
      // The children are gathered before any recursion, so the step through the link filter
      // finishes before deeper calls use the same linked database.
      std::vector<uint32_t> children;
      int32_t position = -1;
      while (StepInLinkFilter(*linked, &position, 1, 0, filter) >= 0) children.push_back(static_cast<uint32_t>(position));
      for (uint32_t child : children) ExportRecordsAsText(child, linked, out, depth + 1);
      continue;
    }
    out += indent;
    // The name is a fixed-size array that may fill it completely, so strnlen bounds the copy.
    out.append(def.name, strnlen(def.name, sizeof def.name));
    out += ": ";
    out += WholeFieldText(*db, record, field, 0, 1);  // every value whole, however long
    out += '\n';
  }
  // Forty dashes close every block, including each child's, so the nesting shows as a run of
  // closing lines.
  out.append(40, '-');
  out += '\n';
  chain_.erase(identity);
}

// An unloaded or missing database gives empty text, as does a negative CurrentRecord when `all` is
// false.
std::string RecordsText(HandheldApp& app, bool all) {
  std::string text;
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || !db->IsLoaded()) return text;
  // One run covers the whole export, so linked files are borrowed once and given back when the run
  // leaves scope.
  TextExportRun run;
  if (all) {
    const uint32_t n = db->GetRecordCount();
    for (uint32_t i = 0; i < n; ++i)
      if (IsRecordShown(*db, i)) run.ExportRecordsAsText(i, db, text, 0);
  } else if (app.State().CurrentRecord >= 0) {
    run.ExportRecordsAsText(static_cast<uint32_t>(app.State().CurrentRecord), db, text, 0);
  }
  return text;
}

namespace {

// Writes the text as the whole file, replacing one that is there whole or not at all (a temporary file
// beside it, forced onto the disk and renamed over it: the engine's ReplaceFileWith); 0, or the system's
// errno value, and the old file as it was.
int WriteTextFile(const std::string& path, const std::string& text) {
  return ReplaceFileWith(EngineFiles(), path,
                         [&text](WritableFile& out) { return out.Append(text.data(), text.size()); });
}

}  // namespace

// ---- Save As (161) ----

SaveAsDialog::SaveAsDialog(HandheldApp& app) : HandheldDialog(161, "Save As"), app_(app) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  auto* prompt = new QLabel("Enter the File Name (*.txt)", Body());
  // The object names are the control ids that OnCommand switches on, e.g. 1093 for the Reset
  // button.
  prompt->setObjectName("1095");
  prompt->setFocusPolicy(Qt::StrongFocus);
  edit_ = new QLineEdit(Body());
  edit_->setObjectName("1034");
  // This bounds only the typed name; the full path, folder and ".txt" included, is checked again
  // on Done.
  edit_->setMaxLength(static_cast<int>(kMaxExportPath));
  auto* row = new QHBoxLayout();
  folderLabel_ = new QLabel(Body());
  folderLabel_->setObjectName("1094");
  folderLabel_->setWordWrap(true);
  auto* reset = new QPushButton("Reset", Body());
  reset->setObjectName("1093");
  connect(reset, &QPushButton::clicked, this, [this] { OnCommand(1093); });
  row->addWidget(folderLabel_, 1);
  row->addWidget(reset);
  list_ = new QListWidget(Body());
  list_->setObjectName("1078");
  // Activating a list entry is command 1, which opens that subfolder.
  connect(list_, &QListWidget::itemActivated, this, [this] { OnCommand(1); });
  layout->addWidget(prompt);
  layout->addWidget(edit_);
  layout->addLayout(row);
  layout->addWidget(list_, 1);
  WatchKeys(edit_);
  WatchKeys(list_);
  WatchKeys(reset);
  Bar()->SetKeys({"Done", 40028, false}, {"Finish", 40035, false});
}

void SaveAsDialog::InitDialog() {
  // Each run of the dialog starts browsing from the device root.
  folder_ = "\\";
  ListSaveAsFolders();
  app_.RestartInactivityTimer(this);
}

void SaveAsDialog::ListSaveAsFolders() {
  WaitCursor wait(app_.Services());
  list_->clear();
  folderLabel_->setText(FromCp1252(folder_));
  std::error_code error;
  std::vector<std::string> names;
  // The error_code overload means a missing or unreadable folder gives an empty list instead of an
  // exception; entries whose type cannot be read are skipped.
  for (const fs::directory_entry& entry : fs::directory_iterator(app_.Folders().HostPath(folder_), error)) {
    if (entry.is_directory(error)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) list_->addItem(QString::fromStdString(name));
  // The first folder is preselected, but focus goes back to the name edit.
  if (list_->count() > 0) list_->setCurrentRow(0);
  edit_->setFocus();
}

void SaveAsDialog::OpenSaveAsSubfolder() {
  QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  // For example, folder "\" with "Docs" selected becomes "\Docs\"; a result longer than
  // kMaxExportPath is ignored and the listing stays.
  const std::string next = folder_ + ToCp1252(item->text()) + "\\";
  if (next.size() > kMaxExportPath) return;
  folder_ = next;
  ListSaveAsFolders();
}

void SaveAsDialog::ResetSaveAsFolder() {
  folder_ = "\\";
  ListSaveAsFolders();
  // The label is cleared after the listing has set it, so it shows nothing while the root is
  // browsed.
  folderLabel_->clear();
}

void SaveAsDialog::OnCommand(int command) {
  // Every command, including the ones ignored, restarts the inactivity timer.
  app_.RestartInactivityTimer(this);
  switch (command) {
    case 1: OpenSaveAsSubfolder(); break;
    case 1093: ResetSaveAsFolder(); break;
    case 40028: {
      // For example, "\Docs\" and "notes" give "\Docs\notes.txt", which is 15 characters and so is
      // accepted.
      const std::string path = folder_ + ToCp1252(edit_->text()) + ".txt";
      if (path.size() > kMaxExportPath) {
        app_.Message("Error", "ERROR: The file name is too long.", MessageIcon::Warning);
        return;
      }
      // A file of that name is replaced only after a question naming it, No by default: a key pressed by
      // habit keeps it, and the screen stays for another name.
      std::error_code ignored;
      if (fs::exists(app_.Folders().HostPath(path), ignored) &&
          !app_.AskBeforeDestroying("Replace?", QString("The file %1 already exists.  Replace it?  What it holds is lost.")
                                                    .arg(FromCp1252(path))))
        return;
      // folder_ now holds the file's path, which the caller reads through SaveAsFolder after the
      // dialog ends.
      folder_ = path;
      EndDialog(1);
      break;
    }
    case 40035:
    case 2: EndDialog(2); break;
    default: break;
  }
}

// The inactivity close ends the dialog as every other screen's does: nothing is written.
void SaveAsDialog::OnTimer(int id) {
  // A result of 10 makes ExportRecordsToFile return at once, because only 1 leads to writing.
  if (id == 10) EndDialog(10);
}

int ExportRecordsToFile(HandheldApp& app, TimerTarget* parent, bool all) {
  SaveAsDialog dialog(app);
  const int result = app.RunModalDialog(parent, dialog);
  CorvalinPDB* db = app.CurrentDatabase();
  // The database is checked after the dialog, and the dialog's result is returned whether or not
  // anything is written.
  if (result != 1 || !db || !db->IsLoaded()) return result;
  int error;
  {
    // The wait cursor is scoped to the write, so it is gone before either message box appears.
    WaitCursor wait(app.Services());
    error = WriteTextFile(app.Folders().HostPath(dialog.SaveAsFolder()), RecordsText(app, all));
  }
  if (error == 0)
    app.Message("Update", "File Exported OK", MessageIcon::Information);
  else
    app.Message("Error",
                FromCp1252(FileWriteRefusalText("The file", dialog.SaveAsFolder(), "could not be written", error)),
                MessageIcon::Warning);
  return result;
}

// ---- Printing ----

bool FindPrintProgram(const RegistryStore& registry, std::string* path) {
  for (const PrintProgramKey& key : kPrintProgramKeys) {
    std::string folder;
    // Keys are tried in table order; a missing, empty, or over-260-character folder moves on to
    // the next key.
    if (!registry.ReadString(key.key, "InstallDir", folder) || folder.empty() || folder.size() > 260) continue;
    // A null path only asks whether any print program is registered, as RegisterPrintHelper does.
    if (path) *path = (fs::path(folder) / key.program).string();
    return true;
  }
  return false;
}

void RegisterPrintHelper(RegistryStore& registry, const std::string& folder) {
  if (FindPrintProgram(registry, nullptr)) return;
  // Registration writes only the third key, and only when that program's file is in the given
  // folder.
  if (!fs::exists(fs::path(folder) / kPrintProgramKeys[2].program)) return;
  registry.WriteString(kPrintProgramKeys[2].key, "InstallDir", folder);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat facts;
  // A failed stat gives 0, so an absent file and an empty one look the same to callers.
  if (::stat(path.c_str(), &facts) != 0) return 0;
  return static_cast<int64_t>(facts.st_size);
}

int HandheldServices::RunProgramAndWait(const QString& program, const QString& commandLine,
                                        const QStringList& environment, int* exitCode) {
  // The returned codes 2, 1 and 995 are the ones PrintRecords turns into its reason messages; 0
  // means the program ran to a normal exit.
  if (!QFileInfo(program).isFile()) return 2;
  QProcess process;
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  for (const QString& entry : environment) {
    const qsizetype at = entry.indexOf('=');
    // Only "NAME=value" entries with a non-empty name are added; they override variables of the
    // same name in the system environment.
    if (at > 0) variables.insert(entry.left(at), entry.mid(at + 1));
  }
  process.setProcessEnvironment(variables);
  process.setProgram(program);
  process.setArguments(QProcess::splitCommand(commandLine));
  process.start();
  if (!process.waitForStarted(-1)) return process.error() == QProcess::FailedToStart ? 2 : 1;
  process.waitForFinished(-1);
  if (process.exitStatus() != QProcess::NormalExit) return 995;  // the program was stopped
  if (exitCode) *exitCode = process.exitCode();
  return 0;
}

void PrintRecords(HandheldApp& app, bool all) {
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  const std::string printFile = app.Folders().HostPath(kPrintFileDevicePath);
  {
    WaitCursor wait(app.Services());
    // If the write fails, whatever file is left at the print path is removed and printing stops.
    if (const int error = WriteTextFile(printFile, RecordsText(app, all)); error != 0) {
      std::remove(printFile.c_str());
      app.Message("Error",
                  FromCp1252(FileWriteRefusalText("The print file", kPrintFileDevicePath, "could not be written", error)),
                  MessageIcon::Warning);
      return;
    }
  }
  // An empty or missing print file skips the print program entirely.
  if (FileSizeOf(printFile) > 0) {
    std::string program;
    // With no registered program, the error path below reports "File not found".
    int error = 2;  // no print program: as a program file not found
    int exitCode = 0;
    if (FindPrintProgram(app.Settings().Store(), &program)) {
      error = app.Services().RunProgramAndWait(
          QString::fromStdString(program), kPrintCommandLine,
          {QStringLiteral("CORVALIN_DEVICE_ROOT=") + QString::fromStdString(app.Folders().Root())}, &exitCode);
    }
    if (error == 0) {
      if (exitCode == 0)
        app.Message("Update", "Data Printed OK", MessageIcon::Information);
      else if (exitCode != 63)
        app.Message("Update", "There was a problem printing to the printer driver", MessageIcon::Information);
    } else {
      app.Message("ERROR",
                  "Unable to call printer driver.  Please check to see if either PrintBoy CE or PrintPocketCE is "
                  "properly installed.",
                  MessageIcon::Error);
      QString reason;
      switch (error) {
        case 1: reason = "Invalid Function."; break;
        case 2: reason = "File not found"; break;
        case 63: reason = "Print Cancelled"; break;
        case 995: reason = "Op Aborted."; break;
        default: reason = QString("Error #: %1").arg(error); break;
      }
      app.Message("ERROR", reason, MessageIcon::Error);
    }
  }
  // The print file is removed after every attempt, whether or not a program ran or succeeded.
  std::remove(printFile.c_str());
}

}  // namespace corvalin::handheld
