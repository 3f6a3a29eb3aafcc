#include "receive_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFont>
#include <QScreen>
#include <QVBoxLayout>

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "beam_files.h"
#include "beam_screens.h"
#include "corvalin_pdb.h"
#include "obex_receiver.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "pdb_file.h"
#include "security.h"
#include "views.h"
#include "database_messages.h"

namespace corvalin::handheld {

namespace fs = std::filesystem;

namespace {

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Moves a file to a name that is free: never over a file that is there (false then, and the file stays,
// with the system's errno value in *error).
bool MoveFileToFreeName(const std::string& from, const std::string& to, int* error) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  *error = errno;
  if (*error == EEXIST || !CopyDeviceFile(from, to, true, error)) return false;
  std::error_code ec;
  fs::remove(from, ec);
  return true;
}

// A received file refused: the user is told which file and why, and nothing of it is kept.
void RefuseReceivedFile(HandheldApp& app, const std::string& received, const std::string& why) {
  std::error_code ec;
  fs::remove(received, ec);
  app.Message("ERROR",
              QString("\"%1\" was not received: %2.").arg(QString::fromStdString(FileNameOf(received)),
                                                           QString::fromStdString(why)),
              MessageIcon::Warning);
}

// The database open in a slot with this path (compared as the device does, without case).
CorvalinPDB* FindOpenDatabaseByPath(HandheldApp& app, const std::string& path, int* slot) {
  for (int k = 0; k < AppState::kSlots; ++k) {
    CorvalinPDB* db = app.State().DatabaseSlots[k];
    if (db && db->IsLoaded() && strcasecmp(db->GetFilePath(), path.c_str()) == 0) {
      *slot = k;
      return db;
    }
  }
  return nullptr;
}

// ReceiveRecordFile and ReceiveRecordSet: the file is read and checked whole before its database is
// touched, and its records are checked against the database's layout before any is added. A file that
// is damaged, too large or does not fit the database is refused and deleted; one whose database is not on
// the device stays.
int ReceiveRecords(HandheldApp& app, const std::string& received, bool recordSet) {
  const std::string fileBase = BaseNameOf(FileNameOf(received));
  if (fileBase.empty()) return 0;
  const uint64_t limit = recordSet ? ReceiverLimits().recordSet : ReceiverLimits().recordFile;
  std::vector<uint8_t> bytes;
  if (!IsPlainFile(received)) return 0;
  if (static_cast<uint64_t>(FileLength(received)) > limit) {
    RefuseReceivedFile(app, received, "it is too large (" + ObjectLimitText(ReceiverLimits(), received) + ")");
    return 0;
  }
  if (!ReadBeamFile(received, &bytes, limit)) return 0;
  std::vector<ImageSpan> images;
  std::string why;
  if (!(recordSet ? ParseRecordSet(bytes, &images, &why) : ParseRecordFile(bytes, &images, &why))) {
    RefuseReceivedFile(app, received, "it is damaged (" + why + ")");
    return 0;
  }
  char found[kPathSize] = {};
  CorvalinPDB* current = app.CurrentDatabase();
  // The database of the file's name; a second file of one name ("Diary (2).cvl") belongs to it as well.
  auto find = [&](const std::string& base) {
    found[0] = '\0';
    const std::string name = ToCp1252(QString::fromStdString(base));
    if (current && current->IsLoaded() && !std::strchr(current->GetFilePath(), '*') &&
        FindDeviceDatabaseFile(name.c_str(), current->GetFilePath(), found, sizeof found) == 1)
      return true;
    return FindDeviceDatabaseFile(name.c_str(), "*", found, sizeof found) == 1;
  };
  std::string base = fileBase;
  bool have = find(base);
  if (!have && WithoutCopyNumber(fileBase) != fileBase && find(WithoutCopyNumber(fileBase))) {
    base = WithoutCopyNumber(fileBase);
    have = true;
  }
  if (!have) {
    found[0] = '\0';
    app.Message("ERROR",
                QString("Database %1 not found on device, and must be present to receive records.")
                    .arg(QString::fromStdString(base)),
                MessageIcon::Warning);
    return 0;
  }
  int slot = -1;
  CorvalinPDB* db = FindOpenDatabaseByPath(app, found, &slot);
  std::unique_ptr<CorvalinPDB> opened;
  // A file opened here is held from its reading until its new file has the name, as every writer does.
  std::unique_ptr<FileLock> hold;
  if (db) {
    if (CheckAccessLevel(db, kOpOpenDatabase, 1) == 0) return 0;
  } else {
    if (HoldFileForChange(EngineFiles(), found, kDefaultHoldWaitMs, &hold) == ETIMEDOUT) {
      app.Message("ERROR",
                  QString("Database %1 is being saved by another program; try again.").arg(QString::fromStdString(base)),
                  MessageIcon::Warning);
      return 0;
    }
    opened = std::make_unique<CorvalinPDB>();
    if (!OpenPath(*opened, found, 0).ok) {
      app.Message("ERROR", "Unable to open Database to insert record!", MessageIcon::Warning);
      return 0;
    }
    if (CheckAccessLevel(opened.get(), kOpOpenDatabase, 1) == 0) return 0;
    db = opened.get();
  }
  std::string leftOut;
  const int first = TakeInReceivedRecords(*db, bytes, recordSet, &why, &leftOut);
  if (first < 0) {
    RefuseReceivedFile(app, received, "it does not fit the database " + base + " (" + why + ")");
    return 0;
  }
  const bool previous = db->HasPreviousRecordCalculations() != 0;
  const bool sorted = HasSortKeys(db->GetInfo()) != 0;
  if (db && slot == app.State().CurrentSlot && !opened) {
    if (previous)
      db->RecalculateAfterChange(static_cast<uint32_t>(first));
    else if (sorted)
      db->Sort(0);
    db->CreateFilterTable();
  } else {
    if (previous) db->Layout().RequestRecalculation();
    if (sorted) db->Layout().RequestResort();
  }
  if (opened) {
    if (const DatabaseResult saved = opened->Save(); !saved.ok) {
      app.Message("ERROR",
                  QString::fromLocal8Bit("Cannot Save File: " + app.Folders().DevicePath(opened->GetFilePath()) +
                                         " (" + saved.cause + ")"),
                  MessageIcon::Error);
      return 0;
    }
    opened->Clear();
  }
  // What was taken otherwise than the file holds it, said once as Open says it of a database.
  if (!leftOut.empty())
    app.Message("WARNING",
                QString::fromStdString(
                    FileRefusalText(recordSet ? "The record set" : "The record file", FileNameOf(received), leftOut)),
                MessageIcon::Warning);
  return 1;
}

}  // namespace

bool ReceivedIsNewer(const DeviceFileTime& r, const DeviceFileTime& s) {
  return std::tie(r.year, r.month, r.day, r.hour, r.minute, r.second, r.millisecond) >
         std::tie(s.year, s.month, s.day, s.hour, s.minute, s.second, s.millisecond);
}

std::string ReceivedDatabasesFolder(HandheldApp& app) { return app.Folders().DocumentsFolder(); }

int ReceiveRecordFile(HandheldApp& app, const std::string& received) { return ReceiveRecords(app, received, false); }
int ReceiveRecordSet(HandheldApp& app, const std::string& received) { return ReceiveRecords(app, received, true); }

int ShowReceiveDataDialog(HandheldApp& app) {
  ReceiveDataDialog dialog(app);
  return app.RunModalDialog(nullptr, dialog, true);
}

// ---- ReceiveDataDialog (162) ----

ReceiveDataDialog::ReceiveDataDialog(HandheldApp& app) : HandheldDialog(162, "Receive Data"), app_(app) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(4, 6, 4, 4);
  label_ = new QLabel(Body());
  label_->setObjectName("1175");
  label_->setWordWrap(true);
  status_ = new QLabel(Body());
  status_->setObjectName("ReceiverStatus");
  status_->setWordWrap(true);
  list_ = new QListWidget(Body());
  list_->setObjectName("1078");
  layout->addWidget(label_);
  layout->addWidget(status_);
  layout->addWidget(list_, 1);
  Bar()->SetKeys({"Receive in Corvalin", 40133, false}, {"Finish", 40035, false});
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { ListReceivedFiles(); });
  WatchKeys(list_);
}

void ReceiveDataDialog::InitDialog() {
  const std::string docs = app_.Folders().MyDocuments();
  if (!docs.empty()) watcher_->addPath(QString::fromStdString(docs));
  QFont font = label_->font();
  // Height -(9 x vertical dots per inch / 72) in the device's units: 9 points.
  font.setPointSize(9);
  font.setWeight(QFont::DemiBold);
  label_->setFont(font);
  label_->setText("Watching for Corvalin Data...");
  if (app_.Beaming().receiver) status_->setText(QString::fromStdString(app_.Beaming().receiver->Status()));
  ListReceivedFiles();
}

int ReceiveDataDialog::ListReceivedFiles() {
  list_->clear();
  const std::string product = ReceivedDatabasesFolder(app_);
  const std::string docs = app_.Folders().MyDocuments();
  if (product.empty() || docs.empty()) return -1;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(docs, ec)) {
    // Only regular files themselves: a link in the folder is never followed.
    if (entry.symlink_status(ec).type() == fs::file_type::regular) names.push_back(entry.path().filename().string());
  }
  if (names.empty()) return -1;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = (fs::path(docs) / name).string();
    const char kind = BeamFileKind(name);
    bool listed = kind == 'l' || kind == 'm';
    // A ".cvp" is a beam file whatever it holds: listed, so that one that is no database (empty, cut
    // short) is refused with its cause when chosen rather than left there unseen. A ".pdb" of another
    // program is listed only when it reads as a database or forms data file.
    const bool beamFile = name.find(".cvp") != std::string::npos || name.find(".CVP") != std::string::npos;
    if (kind == 'p') listed = beamFile || IsReceivableDatabase(path);
    if (listed) list_->addItem(QString::fromStdString(name));
  }
  if (list_->count() > 0) list_->setCurrentRow(0);
  return 0;
}

void ReceiveDataDialog::ImportReceivedFile() {
  QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  const std::string name = item->text().toStdString();
  const std::string docs = app_.Folders().MyDocuments();
  const std::string product = ReceivedDatabasesFolder(app_);
  const std::string received = (fs::path(docs) / name).string();
  const std::string base = BaseNameOf(name);
  switch (BeamFileKind(name)) {
    case 'p': {
      if (product.empty()) break;
      std::string why;
      if (!IsPlainFile(received)) break;
      if (static_cast<uint64_t>(FileLength(received)) > ReceiverLimits().database) {
        RefuseReceivedFile(app_, received, "it is too large (" + ObjectLimitText(ReceiverLimits(), received) + ")");
        break;
      }
      if (!CheckReceivedDatabase(received, &why)) {
        RefuseReceivedFile(app_, received, why);
        break;
      }
      // The stored database of that file name, in whatever letter case its extension has.
      const std::string name = ReceivedDatabaseBase(received);
      std::string target = (fs::path(product) / (name + ".pdb")).string();
      for (const std::string& file : DeviceFolders::FilesWithExtension(product, ".pdb")) {
        if (strcasecmp(BaseNameOf(FileNameOf(file)).c_str(), name.c_str()) == 0) {
          target = file;
          break;
        }
      }
      int error = 0;
      if (fs::exists(fs::symlink_status(target)) || !MoveFileToFreeName(received, target, &error)) {
        if (fs::exists(fs::symlink_status(target)))
          ResolveReceivedConflict(received, target);
        else
          app_.Message("ERROR",
                       QString::fromStdString(FileWriteRefusalText(
                           "The received file", item->text().toStdString(),
                           "could not be moved into the Corvalin folder as " + app_.Folders().DevicePath(target),
                           error)),
                       MessageIcon::Warning);
      }
      break;
    }
    case 'm':
    case 'l': {
      app_.State().ImportedDatabasePath = (fs::path(product) / (base + ".pdb")).string();
      const int done = BeamFileKind(name) == 'm' ? ReceiveRecordSet(app_, received) : ReceiveRecordFile(app_, received);
      if (done == 1) {
        std::error_code ec;
        fs::remove(received, ec);
      }
      break;
    }
    default: break;
  }
  ListReceivedFiles();
}

void ReceiveDataDialog::ResolveReceivedConflict(const std::string& received, const std::string& target) {
  if (!fs::exists(target)) return;
  AppState& state = app_.State();
  const std::string targetName = FileNameOf(target);
  state.ConflictKind = targetName.find("_CVF.") != std::string::npos || targetName.find("_cvf.") != std::string::npos;
  std::string value;
  const bool stored = app_.Settings().Read("SyncOverwrite", value);
  if (!stored) app_.Settings().Write("SyncOverwrite", "0");
  if (!stored || SettingNumber(value) == 0) {
    FormsFileConflictDialog dialog(app_, QString::fromStdString(targetName));
    app_.RunModalDialog(this, dialog, true);
  }
  std::error_code ec;
  // A copy that fails leaves the stored file as it was and the received one listed, and says why.
  auto overwrite = [&] {
    int error = 0;
    if (CopyDeviceFile(received, target, false, &error)) {
      fs::remove(received, ec);
      state.ImportedDatabasePath = target;
      return;
    }
    app_.Message("ERROR",
                 QString::fromStdString(FileWriteRefusalText("The file", app_.Folders().DevicePath(target),
                                                             "could not be replaced by the received " +
                                                                 FileNameOf(received),
                                                             error)),
                 MessageIcon::Warning);
  };
  switch (state.ConflictChoice) {
    case 1: {
      DeviceFileTime got, stored;
      if (FileTimeOfPath(received, false, &got) && FileTimeOfPath(target, false, &stored) &&
          ReceivedIsNewer(got, stored)) {
        overwrite();
      } else {
        state.ImportedDatabasePath = target;
        fs::remove(received, ec);
      }
      break;
    }
    case 2: overwrite(); break;
    default: break;  // Ignore, or no answer yet: the file stays listed
  }
}

void ReceiveDataDialog::OnCommand(int command) {
  switch (command) {
    case 40133: ImportReceivedFile(); break;
    case 40035:
    case 2: EndDialog(2); break;
    case 40028: EndDialog(1); break;
    default: break;
  }
}

void ReceiveDataDialog::OnTimer(int) { EndDialog(1); }

// ---- FormsFileConflictDialog (164) ----

FormsFileConflictDialog::FormsFileConflictDialog(HandheldApp& app, const QString& stored)
    : HandheldDialog(164, "Replace?"), app_(app), stored_(stored) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(6, 6, 6, 6);
  text_ = new QLabel(
      "File has been modified.           Would you like to overwrite file stored or synchronize the changes         "
      "with the current                      database?",
      Body());
  text_->setObjectName("1007");
  text_->setWordWrap(true);
  overwrite_ = new QPushButton("Overwrite", Body());
  overwrite_->setObjectName("1171");
  sync_ = new QPushButton("Sync", Body());
  sync_->setObjectName("1172");
  ignore_ = new QPushButton("Ignore", Body());
  ignore_->setObjectName("1061");
  doNotShow_ = new QCheckBox("Do not show message again", Body());
  doNotShow_->setObjectName("1173");
  layout->addWidget(text_);
  layout->addWidget(overwrite_);
  layout->addWidget(sync_);
  layout->addWidget(ignore_);
  layout->addWidget(doNotShow_);
  layout->addStretch(1);
  Bar()->hide();  // the dialog has no soft-key bar
  connect(overwrite_, &QPushButton::clicked, this, [this] { OnCommand(1171); });
  connect(sync_, &QPushButton::clicked, this, [this] { OnCommand(1172); });
  connect(ignore_, &QPushButton::clicked, this, [this] { OnCommand(1061); });
  for (QWidget* w : std::initializer_list<QWidget*>{overwrite_, sync_, ignore_, doNotShow_}) WatchKeys(w);
}

void FormsFileConflictDialog::InitDialog() {
  if (app_.State().ConflictKind == 1) {
    sync_->hide();
    text_->setText("\nWould you like to overwrite form file stored with the current form file?");
    overwrite_->setText("Yes");
    ignore_->setText("No");
    app_.State().ConflictKind = 0;
  }
  // The question names the stored file that Overwrite would replace.
  if (!stored_.isEmpty()) text_->setText(text_->text() + QString("\n\n\"%1\" is the stored file.").arg(stored_));
  // Overwrite replaces the stored file: the screen starts on Ignore, which keeps it, so that the action
  // key pressed by habit keeps the user's database; Back answers Ignore too.
  ignore_->setFocus(Qt::OtherFocusReason);
}

void FormsFileConflictDialog::TakeConflictChoice(int choice) {
  app_.State().ConflictChoice = choice;
  app_.Settings().Write("SyncOverwrite", doNotShow_->isChecked() ? "1" : "0");
  EndDialog(1);
}

void FormsFileConflictDialog::OnCommand(int command) {
  switch (command) {
    case 1171: TakeConflictChoice(2); break;
    case 1172: TakeConflictChoice(1); break;
    case 1061:
    case 2: TakeConflictChoice(3); break;  // Ignore, or Back
    default: break;
  }
}

void FormsFileConflictDialog::OnTimer(int) { EndDialog(1); }

}  // namespace corvalin::handheld
