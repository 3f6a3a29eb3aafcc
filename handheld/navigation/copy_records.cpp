// Copying and moving records into another database.
#include "copy_records.h"

#include <QVBoxLayout>

#include <strings.h>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_cache.h"
#include "db_info.h"
#include "encryption.h"
#include "file_replace.h"
#include "file_system.h"
#include "filters.h"
#include "links.h"
#include "pdb_file.h"
#include "security.h"
#include "slot_databases.h"

namespace corvalin::handheld {

namespace {

constexpr int kFirstSelectCategory = 40120;
constexpr int kMaxSelectCategories = 21;

}  // namespace

// ---- Select Database (159) ----

SelectDatabaseDialog::SelectDatabaseDialog(HandheldApp& app) : HandheldDialog(159, "Select Database"), app_(app) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(4, 4, 4, 4);
  auto* label = new QLabel("Select Database", Body());
  label->setObjectName("label");
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  list_ = new QListWidget(Body());
  list_->setObjectName("1078");
  connect(list_, &QListWidget::itemActivated, this, [this] { OnCommand(1); });
  layout->addWidget(label);
  layout->addWidget(list_, 1);
  WatchKeys(list_);
  Bar()->SetKeys({"Finish", 40151, false}, {"Categories", 40119, true});
  // The popup is rebuilt each time it opens.
  connect(CategoriesMenu(), &QMenu::aboutToShow, this, [this] {
    FillSelectCategories();
    FillSelectDatabaseList();
    app_.RestartInactivityTimer(this);
  });
}

QMenu* SelectDatabaseDialog::CategoriesMenu() { return Bar()->RightMenu(); }

void SelectDatabaseDialog::InitDialog() {
  app_.State().CategoryFilter = "All";
  FillSelectCategories();
  FillSelectDatabaseList();
  app_.RestartInactivityTimer(this);
}

void SelectDatabaseDialog::FillSelectCategories() {
  // The database files of both folders, each with its name and category (those whose header and record
  // 0 read); the popup gets "All" and one item per file met, at most 21.
  files_.clear();
  categories_.clear();
  std::vector<std::string> folders{app_.Folders().DocumentsFolder()};
  if (app_.Folders().HasStorageCard()) folders.push_back(app_.Folders().StorageCardFolder());
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const std::string& file : DeviceFolders::FilesWithExtension(folder, ".pdb")) {
      PdbHeader header;
      char category[20] = {};
      if (!ReadDbCategoryFromFile(file.c_str(), &header, category)) continue;
      files_.push_back({file, std::string(header.name, strnlen(header.name, sizeof header.name)),
                        std::string(category, strnlen(category, sizeof category))});
      if (categories_.size() < kMaxSelectCategories) categories_.push_back(files_.back().category);
    }
  }
  QMenu* menu = CategoriesMenu();
  menu->clear();
  AddMenuCommand(menu, "All", 40177);
  for (size_t n = 0; n < categories_.size(); ++n)
    AddMenuCommand(menu, FromCp1252(categories_[n]), kFirstSelectCategory + static_cast<int>(n));
}

void SelectDatabaseDialog::FillSelectDatabaseList() {
  WaitCursor wait(app_.Services());
  list_->clear();
  const std::string& filter = app_.State().CategoryFilter;
  for (size_t k = 0; k < files_.size(); ++k) {
    if (filter != "All" && files_[k].category != filter) continue;
    auto* item = new QListWidgetItem(FromCp1252(files_[k].name), list_);
    item->setData(Qt::UserRole, static_cast<int>(k));
  }
  if (list_->count() > 0) list_->setCurrentRow(0);
}

void SelectDatabaseDialog::OnCommand(int command) {
  app_.RestartInactivityTimer(this);
  if (command >= kFirstSelectCategory && command < kFirstSelectCategory + kMaxSelectCategories) {
    const size_t n = static_cast<size_t>(command - kFirstSelectCategory);
    if (n < categories_.size()) app_.State().CategoryFilter = categories_[n];
    FillSelectDatabaseList();
    return;
  }
  switch (command) {
    case 40177:
      app_.State().CategoryFilter = "All";
      FillSelectDatabaseList();
      break;
    case 40100: FillSelectCategories(); break;
    case 40151:
    case 2: EndDialog(2); break;
    case 1: {
      // The file of the line chosen, in the folder the list found it in.
      selected_.clear();
      if (QListWidgetItem* item = list_->currentItem()) {
        const int k = item->data(Qt::UserRole).toInt();
        if (k >= 0 && static_cast<size_t>(k) < files_.size()) selected_ = files_[static_cast<size_t>(k)].path;
      }
      EndDialog(1);
      break;
    }
    default: break;
  }
}

// The inactivity close ends the dialog as every screen's does: nothing is copied.
void SelectDatabaseDialog::OnTimer(int id) {
  if (id == 10) EndDialog(10);
}

// ---- CopyRecordsToDatabase ----

int CopyRecordsToDatabase(HandheldApp& app, TimerTarget* parent, bool move, uint32_t record, CorvalinPDB* source) {
  if (!source || !source->IsLoaded()) return 0;
  SelectDatabaseDialog dialog(app);
  if (app.RunModalDialog(parent, dialog) != 1) return 0;
  const std::string path = dialog.SelectedDatabasePath();
  if (path.empty()) return 0;

  const bool same =
      strcasecmp(path.c_str(), source->GetFilePath()) == 0 || SameDatabaseFile(path.c_str(), source->GetFilePath()) == 1;
  if (same && move) {
    app.Message("ERROR", "ERROR: Cannot perform this operation to the same database", MessageIcon::Warning);
    return 1;
  }

  // The target: the source itself, the database a slot holds, or the file opened for this operation.
  std::unique_ptr<CorvalinPDB> opened;
  CorvalinPDB* target = same ? source : FindOpenDatabaseByPath(app.State(), path);
  WaitCursor wait(app.Services());
  // A file opened here is held from its reading until its new file has the name, as every writer does.
  std::unique_ptr<FileLock> hold;
  if (!target) {
    if (HoldFileForChange(EngineFiles(), path, kDefaultHoldWaitMs, &hold) == ETIMEDOUT) {
      app.Message("ERROR", QString("ERROR: Database %1 is being saved by another program; nothing was copied.")
                               .arg(QString::fromStdString(path)),
                  MessageIcon::Warning);
      return 0;
    }
    opened = std::make_unique<CorvalinPDB>();
    // A file that does not open (the engine has said why) is left as it is: nothing is written to it.
    if (!OpenPath(*opened, path.c_str(), 0)) return 0;
    // Records added to a database kept enciphered with its password would be written in clear beside
    // enciphered ones: such a database takes records only while it is open.
    if (HasEncryptionFlag(*opened)) {
      app.Message("ERROR", "ERROR: The target database is encrypted; open it first.", MessageIcon::Warning);
      return 0;
    }
    target = opened.get();
  }

  // The values the copies hold in the target's form as other values, or without them (a Float of fewer
  // decimals there): named after the copy.
  std::vector<CopiedValueNote> notes;
  if (!SameFieldTypes(*source, *target)) {
    app.Message("ERROR",
                QString("ERROR: Field Types of Database:%1 do not match that of this database!")
                    .arg(QString::fromStdString(app.Folders().DevicePath(path))),
                MessageIcon::Warning);
  } else if (CheckAccessLevel(target, kOpAddRecords, 1) != 0) {
    // Deleting from the source is asked for once, at the first record whose copy went in.
    int mayDelete = -1;
    auto ask = [](CorvalinPDB* db, void* context) {
      int& answer = *static_cast<int*>(context);
      if (answer < 0) answer = CheckAccessLevel(db, kOpDeleteRecords, 1) != 0 ? 1 : 0;
      return answer;
    };
    if (record == kAllFilteredRecords) {
      // From the last record of the filter down to the first.
      std::vector<uint32_t> listed;
      for (uint32_t i = source->GetRecordCount(); i-- > 0;)
        if (IsRecordShown(*source, i)) listed.push_back(i);
      CopyRecordListToDatabase(source, target, listed, move ? 1 : 0, ask, &mayDelete, nullptr, &notes);
      if (move) {
        source->RecalculateAfterChange(0);
        source->CreateFilterTable();
      }
    } else if (record < source->GetRecordCount() &&
               CopyRecordListToDatabase(source, target, {record}, 0, nullptr, nullptr, nullptr, &notes) == 1 && move &&
               ask(source, &mayDelete) == 1) {
      source->DeleteRecord(record, 0);
      source->RecalculateAfterChange(record > 0 ? record - 1 : 0);
      source->CreateFilterTable();
    }
  }

  if (!notes.empty()) app.Message("Copy Records", FromCp1252(CopiedValueNotesText(notes, move)), MessageIcon::Warning);

  // A target opened here is saved when it took records, and closed.
  if (opened && opened->IsModified()) {
    if (const DatabaseResult saved = opened->Save(); !saved.ok)
      app.Message("ERROR",
                  QString::fromLocal8Bit("ERROR: Saving Database " + app.Folders().DevicePath(path) + ": " + saved.cause),
                  MessageIcon::Error);
  }
  return same ? 1 : 0;
}

}  // namespace corvalin::handheld
