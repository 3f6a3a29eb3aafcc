// The database list screen.
#include "database_list.h"

#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include "handheld_dialogs.h"

#include <filesystem>

#include "beam_files.h"
#include "db_info.h"
#include "display_env.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "obex_receiver.h"
#include "pdb_file.h"

namespace corvalin::handheld {

namespace {

constexpr int kPathRole = Qt::UserRole;
// The database's name (an item's text adds the file's name when another database has the same name).
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kCategoriesCommand = 40000;
constexpr int kMenuCommand = 40001;
constexpr int kFirstCategory = 40100;

}  // namespace

// The list takes the whole screen with no margins and the soft key bar goes below it. BuildMenus
// needs bar_ to exist, so the bar is created first.
DatabaseListScreen::DatabaseListScreen(HandheldApp& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("MainWindow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new QTreeWidget(this);
  list_->setObjectName("MainListView");
  list_->setColumnCount(1);
  list_->setHeaderLabels({"Choose Database:"});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Sorting is turned on here and FillDatabaseList sorts again after it renames items. The header
  // cannot be clicked, so the order is always ascending by the item's text.
  list_->setSortingEnabled(true);
  list_->sortByColumn(0, Qt::AscendingOrder);
  list_->header()->setSectionsClickable(false);
  list_->header()->setSortIndicatorShown(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Key presses on the list go to eventFilter first. That is how Return, Escape, Backspace, F1 and
  // F2 become commands or soft-key presses.
  list_->installEventFilter(this);
  layout->addWidget(list_);
  bar_ = new SoftKeyBar(this);
  bar_->setObjectName("MainMenuBar");
  BuildMenus();
  connect(bar_, &SoftKeyBar::Command, this, [this](int command) { OnMainCommand(command); });
  // Activating an item (a tap or Enter) is the same as command 1, Open.
  connect(list_, &QTreeWidget::itemActivated, this, [this] { OnMainCommand(1); });
}

void DatabaseListScreen::BuildMenus() {
  // The left key shows the active category filter, or "Categories" while the filter is empty.
  bar_->SetKeys({app_.State().CategoryFilter.empty() ? QString("Categories") : FromCp1252(app_.State().CategoryFilter),
                 kCategoriesCommand, true},
                {"Menu", kMenuCommand, true});
  QMenu* categories = bar_->LeftMenu();
  // The popup is cleared and "All" is added first, so "All" always holds kFirstCategory (40100).
  // AddCategoryMenuItem numbers later categories from the popup's size.
  categories->clear();
  AddMenuCommand(categories, "All", kFirstCategory);
  QMenu* menu = bar_->RightMenu();
  menu->clear();
  AddMenuCommand(menu, "Open", 1);
  AddMenuCommand(menu, "Info", 40007);
  QMenu* beam = menu->addMenu("Beam");
  AddMenuCommand(beam, "Infrared", 40061);
  AddMenuCommand(menu, "Receive Data", 40131);
  AddMenuCommand(menu, "Delete", 40004);
  AddMenuCommand(menu, "Refresh", 40027);
  AddMenuCommand(menu, "Exit", 40006);
}

void DatabaseListScreen::Start() {
  app_.SetMainWindow(this);
  FillDatabaseList();
  // A first fill that found a folder without .pdb files leaves DatabaseListFilled at 0. The list
  // is then filled a second time, so sample databases installed during the first fill show up.
  if (!app_.State().DatabaseListFilled) FillDatabaseList();
  list_->setFocus();
  if (list_->topLevelItemCount() > 0) {
    list_->setCurrentItem(list_->topLevelItem(0));
    list_->topLevelItem(0)->setSelected(true);
  }
  app_.LoadSettings();
}

void DatabaseListScreen::AddCategoryMenuItem(const QString& text) {
  QMenu* categories = bar_->LeftMenu();
  // Only the first 32 characters are compared. Two categories that differ after character 32 count
  // as one entry.
  const QString cut = text.left(32);
  for (QAction* action : categories->actions())
    if (action->text().left(32) == cut) return;
  // The id is 40100 plus the number of entries already in the popup. With only "All" there, the
  // first category gets 40101, the next gets 40102, and so on.
  AddMenuCommand(categories, text, kFirstCategory + static_cast<int>(categories->actions().size()));
}

QString DatabaseListScreen::FindMenuCommandText(int command) const {
  // FindMenuCommand searches only the Categories popup. A null QString (not just an empty one)
  // means no such command, and OnMainCommand tests for exactly that.
  if (QAction* action = FindMenuCommand(bar_->LeftMenu(), command)) return action->text().left(32);
  return QString();
}

void DatabaseListScreen::FillDatabaseList() {
  AppState& state = app_.State();
  // The database chosen before keeps the choice (else the first one has it), so that Return opens it.
  const QString chosen = list_->currentItem() ? list_->currentItem()->data(0, kPathRole).toString() : QString();
  list_->clear();
  const std::string documents = app_.Folders().DocumentsFolder();
  // Without a documents folder the list stays empty. The method returns before received files,
  // categories or the sample offer are handled.
  if (documents.empty()) return;
  // Received files are offered before the folders are scanned, so a database copied in now appears
  // in this same listing.
  OfferReceivedFiles();
  WaitCursor wait(app_.Services());
  // Starts at 1. Any folder in which no .pdb file is found sets it back to 0, which turns on the
  // sample offer below and the second fill in Start.
  state.DatabaseListFilled = 1;
  const QString filter = FromCp1252(state.CategoryFilter);
  std::vector<std::string> folders{documents};
  if (app_.Folders().HasStorageCard()) {
    const std::string card = app_.Folders().StorageCardFolder();
    if (!card.empty()) folders.push_back(card);
  }
  std::vector<std::string> leftOut;
  for (const std::string& folder : folders) {
    // What saves that were killed half way left beside the databases goes, as the next save would take it.
    RemoveStaleTemporariesInFolder(EngineFiles(), folder);
    const std::vector<std::string> files = DeviceFolders::FilesWithExtension(folder, ".pdb");
    if (files.empty()) state.DatabaseListFilled = 0;
    for (const std::string& file : files) {
      // Files of other programs are passed over; a database of this system that does not read (cut short,
      // damaged) is left out and named once, with its cause.
      PdbHeader header;
      // The category buffer is zeroed, so it holds a terminated string even if the reader writes
      // nothing to it.
      char categoryText[20] = {};
      if (!ReadDbCategoryFromFile(file.c_str(), &header, categoryText)) {
        if (std::string sentence = LeftOutSentence(file); !sentence.empty()) leftOut.push_back(std::move(sentence));
        continue;
      }
      QString category = FromCp1252Field(categoryText);
      if (category.isEmpty()) category = "Unfiled";
      // Every readable database adds its category to the popup, even when the filter hides its
      // item. The popup therefore offers every category found.
      AddCategoryMenuItem(category);
      // The stored filter must match exactly: "All" lists every database, and any other text lists
      // only that category.
      if (filter == "All" || filter == category) {
        auto* item = new QTreeWidgetItem(list_, {FromCp1252Field(header.name)});
        item->setData(0, kPathRole, QString::fromStdString(file));
        // The plain database name is saved before TellApartDatabasesOfOneName may add a file name
        // to the visible text. SelectedName returns this value.
        item->setData(0, kNameRole, item->text(0));
      }
    }
    // "Unfiled" is offered once a folder has databases, even if none of them is unfiled.
    if (state.DatabaseListFilled) AddCategoryMenuItem("Unfiled");
  }
  // The storage card folder, when present, is the second entry in folders. An empty string means
  // that no path counts as being on the card.
  TellApartDatabasesOfOneName(folders.size() > 1 ? folders[1] : std::string());
  // Renaming can move items out of order, so the list is sorted again.
  list_->sortItems(0, Qt::AscendingOrder);
  if (!leftOut.empty()) {
    // One sentence is shown for a single file; otherwise the count is given, e.g. "3 databases
    // were left out of the list:", followed by one line per file.
    QString text = leftOut.size() == 1 ? QStringLiteral("A database was left out of the list:")
                                       : QStringLiteral("%1 databases were left out of the list:").arg(leftOut.size());
    for (const std::string& sentence : leftOut) text += QLatin1Char('\n') + QString::fromStdString(sentence);
    app_.Message("Databases", text, MessageIcon::Warning);
  }
  // Falls back to the first item when the earlier choice is gone or there was none.
  QTreeWidgetItem* choice = list_->topLevelItemCount() > 0 ? list_->topLevelItem(0) : nullptr;
  for (int k = 0; k < list_->topLevelItemCount(); ++k)
    if (list_->topLevelItem(k)->data(0, kPathRole).toString() == chosen) choice = list_->topLevelItem(k);
  if (choice) {
    list_->setCurrentItem(choice);
    choice->setSelected(true);
  }
  // When every folder had databases, the left key shows the filter and the sample offer is
  // skipped.
  if (state.DatabaseListFilled) {
    bar_->SetLeftText(filter);
    return;
  }
  // With nobody to answer (display_env.h) the offer waits for a start with somebody at the screen.
  if (list_->topLevelItemCount() == 0 && app_.Settings().MayOfferSamples() && !NobodyToAnswer()) {
    if (app_.Ask("QUESTION", "Install Sample Database? (Y/N)")) {
      // A Yes stores false and installs the samples. A No stores true.
      app_.Settings().SetSamplesOffered(false);
      InstallSampleDatabases();
    } else {
      app_.Settings().SetSamplesOffered(true);
    }
  }
}

std::string DatabaseListScreen::LeftOutSentence(const std::string& file) {
  const DatabaseFileJudgement judged = JudgeDatabaseFile(file);
  // Files of other programs are passed over before they are recorded. insert() fails for a file
  // already named, so each damaged file is reported at most once in a run.
  if (judged.notOurs || !toldLeftOut_.insert(file).second) return std::string();
  return FileRefusalText("The database", file,
                         judged.cause.empty() ? std::string("is damaged: its layout record does not read") : judged.cause);
}

void DatabaseListScreen::InstallSampleDatabases() {
  const std::string source = app_.Folders().SampleFolder();
  const std::string target = app_.Folders().HostPath("\\Storage\\My Documents\\Corvalin");
  // Each sample .pdb is copied into the Corvalin folder under its own file name.
  for (const std::string& file : DeviceFolders::FilesWithExtension(source, ".pdb")) {
    const std::string name = std::filesystem::path(file).filename().string();
    if (!CopyDeviceFile(file, (std::filesystem::path(target) / name).string(), true)) {
      app_.Message("Error!", "Could Not Initialize Database files", MessageIcon::Warning);
      // The first failed copy stops the install, so the remaining samples stay in the sample
      // folder.
      return;
    }
    std::error_code ec;
    // A sample is removed only after its copy succeeded. The error_code overload makes a failed
    // removal quiet rather than throwing.
    std::filesystem::remove(file, ec);
  }
}

void DatabaseListScreen::OfferReceivedFiles() {
  const std::string received = app_.Folders().MyDocuments();
  const std::string product = app_.Folders().DocumentsFolder();
  // Received files stay where they are until there is a documents folder to copy them into.
  if (product.empty()) return;
  for (const std::string& file : DeviceFolders::FilesWithExtension(received, ".cvp")) {
    // A link is never followed; a received database is read whole through the engine's checked reader
    // before it takes a name among the databases, and one that does not read is refused and deleted.
    if (!IsPlainFile(file)) continue;
    // A forms data file waits for Receive Data; a ".cvp" that is neither (an empty one, noise) is refused.
    PdbHeader header;
    // ReadPdbHeader must return exactly 1 for the file to count as a database.
    const bool database = ReadPdbHeader(file.c_str(), &header) == 1;
    if (!database && IsReceivableDatabase(file)) continue;
    const std::filesystem::path path(file);
    std::string why;
    const bool tooLarge = static_cast<uint64_t>(FileLength(file)) > ReceiverLimits().database;
    if (tooLarge) why = "it is too large (" + ObjectLimitText(ReceiverLimits(), file) + ")";
    // A file that is too large is never passed to CheckReceivedDatabase; the size reason already
    // fills why. Either way the file is deleted and the reason is shown.
    if (tooLarge || !CheckReceivedDatabase(file, &why)) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
      app_.Message("ERROR",
                   QString("\"%1\" was not received: %2.")
                       .arg(QString::fromStdString(path.filename().string()), QString::fromStdString(why)),
                   MessageIcon::Warning);
      continue;
    }
    // Both the ".pdb" target name and the name shown in the questions come from the base name of
    // the received file.
    const std::string base = ReceivedDatabaseBase(file);
    const QString name = QString::fromStdString(base);
    std::string target = (std::filesystem::path(product) / (base + ".pdb")).string();
    // The stored database of that name in whatever letter case (the device's folders do not tell case
    // apart): it is the one asked about, never a second file beside it.
    if (const std::string stored = FileNameInFolder(product, base + ".pdb"); !stored.empty())
      target = (std::filesystem::path(product) / stored).string();
    // With nobody to answer "Copy?" (whose No deletes it), the received file waits for a later start.
    if (NobodyToAnswer()) continue;
    // The received file is deleted after any No, or after any copy that succeeded. It is kept only
    // when no copy was made and the user never declined.
    bool remove = false;
    int error = 0;
    if (!app_.Ask("Copy?", QString("\"%1\" has been received via Infrared or Bluetooth.\t\t\t\tWould you like to "
                                   "copy it into your Corvalin Folder?")
                               .arg(name))) {
      remove = true;  // an explicit No
    } else if (CopyDeviceFile(file, target, true, &error)) {
      remove = true;
    } else if (std::filesystem::exists(target)) {
      // The question names the stored file that would go, as "Copy?" named the received one.
      const QString stored = QString::fromStdString(std::filesystem::path(target).filename().string());
      // A No here also deletes the received file, the same as a No to "Copy?".
      if (!app_.AskBeforeDestroying("Replace?", QString("The file alredy exist in Corvalin Folder. Do you want to replace "
                                                        "It?\n\n\"%1\" is replaced by the received \"%2\"; what it "
                                                        "holds is lost.")
                                                    .arg(stored, name))) {
        remove = true;
      } else if (CopyDeviceFile(file, target, false, &error)) {
        remove = true;
      }
    }
    if (remove) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
    } else {
      // Kept for the next listing: nothing was copied and the user did not decline.
      app_.Message("Error",
                   QString::fromStdString(FileWriteRefusalText("The received database", path.filename().string(),
                                                               "could not be copied into your Corvalin Folder as " +
                                                                   app_.Folders().DevicePath(target),
                                                               error)),
                   MessageIcon::Warning);
    }
  }
}

void DatabaseListScreen::TellApartDatabasesOfOneName(const std::string& cardFolder) {
  // Taken first: a new text moves an item in the sorted list.
  QList<QTreeWidgetItem*> items;
  // Counts how many items show each text; only texts counted twice or more get the file's name
  // added.
  QHash<QString, int> named;
  for (int k = 0; k < list_->topLevelItemCount(); ++k) {
    items << list_->topLevelItem(k);
    ++named[items.back()->text(0)];
  }
  const QString card = QString::fromStdString(cardFolder);
  for (QTreeWidgetItem* item : items) {
    if (named.value(item->text(0)) < 2) continue;
    const QString path = item->data(0, kPathRole).toString();
    // The last '/' section of the stored path is the file's name, e.g. "Parts2.pdb".
    const QString file = path.section(QLatin1Char('/'), -1);
    // The trailing '/' keeps a folder whose name only begins with the card folder's name from
    // counting as the card.
    const bool onCard = !card.isEmpty() && path.startsWith(card + QLatin1Char('/'));
    // Two "Parts" items become, for example, "Parts (Parts.pdb)" and "Parts (Storage
    // Card\Parts2.pdb)".
    item->setText(0, QStringLiteral("%1 (%2%3)").arg(item->text(0), onCard ? QStringLiteral("Storage Card\\") : QString(), file));
  }
}

QString DatabaseListScreen::SelectedName() const {
  QTreeWidgetItem* item = list_->currentItem();
  // Uses the current item even if it is not selected, unlike SelectedPath.
  return item ? item->data(0, kNameRole).toString() : QString();
}

QString DatabaseListScreen::SelectedPath() const {
  QTreeWidgetItem* item = list_->currentItem();
  // Without a selected current item, the empty result makes Info, Delete and Beam do nothing.
  if (!item || !item->isSelected()) return QString();
  return item->data(0, kPathRole).toString();
}

bool DatabaseListScreen::OnMainCommand(int command) {
  // Ids from 40100 up are tried as categories first. An id with no popup entry falls through to
  // the switch, which returns false for it.
  if (command >= kFirstCategory) {
    const QString text = FindMenuCommandText(command);
    if (!text.isNull()) {
      // The filter is kept in the app state, so it survives each refill and picks the left key's
      // text.
      app_.State().CategoryFilter = ToCp1252(text);
      FillDatabaseList();
      return true;
    }
  }
  switch (command) {
    case 1: OpenSelected(); return true;
    case 40007: ShowDatabaseInfo(); return true;
    case 40061:
      if (!SelectedPath().isEmpty()) BeamSelectedDatabase();
      return true;
    case 40131:
      if (receiveData) receiveData();
      return true;
    case 40004: DeleteDatabaseFile(); return true;
    case 40027: FillDatabaseList(); return true;
    // 40009 has no menu entry here. After the receiver starts, the list is refilled.
    case 40009:
      if (startReceiver) startReceiver();
      FillDatabaseList();
      return true;
    case 40006:
    // Command 2 comes from Escape and Backspace in eventFilter.
    case 2:
      if (requestClose) requestClose();
      return true;
    default: return false;
  }
}

void DatabaseListScreen::OpenSelected() {
  QTreeWidgetItem* item = list_->currentItem();
  if (!item || !item->isSelected()) return;
  // The name passed to the record list is cut to 260 characters. The path is passed whole.
  const QString name = item->data(0, kNameRole).toString().left(260);
  const QString path = item->data(0, kPathRole).toString();
  if (openRecordList) openRecordList(name, path);
  // The list is rebuilt after the callback returns, then the item with the opened path is made
  // current again.
  FillDatabaseList();
  // The item opened stays chosen.
  for (int k = 0; k < list_->topLevelItemCount(); ++k) {
    if (list_->topLevelItem(k)->data(0, kPathRole).toString() == path) {
      list_->setCurrentItem(list_->topLevelItem(k));
      break;
    }
  }
  list_->setFocus();
}

void DatabaseListScreen::ShowDatabaseInfo() {
  const QString path = SelectedPath();
  if (path.isEmpty()) return;
  if (app_.Folders().DocumentsFolder().empty()) {
    app_.Message("Database Info", "Unable to get documents path.", MessageIcon::Warning);
    return;
  }
  // The name (cut to 32 characters, in Cp1252) and the file's path are put in the app state before
  // the dialog is run.
  app_.State().CurrentDatabaseName = ToCp1252(SelectedName().left(32));
  app_.State().RecordTextBuffer = path.toStdString();
  DatabaseInfoDialog dialog(app_);
  app_.RunModalDialog(this, dialog, true);
}

void DatabaseListScreen::DeleteDatabaseFile() {
  const QString path = SelectedPath();
  if (path.isEmpty()) return;
  const QString name = SelectedName();
  // The item's text: the file's name too when another database has the same name.
  if (!app_.AskBeforeDestroying("Delete?", list_->currentItem()->text(0))) return;
  if (app_.Folders().DocumentsFolder().empty()) {
    app_.Message("Database Info", "Unable to get documents path.", MessageIcon::Warning);
    return;
  }
  app_.State().CurrentDatabaseName = ToCp1252(name.left(32));
  // Only the file of the item chosen: a database of the same name elsewhere stays.
  std::error_code ec;
  // remove returns false when nothing was removed or an error was set. Either case shows the
  // message, and the list is refilled anyway.
  if (!std::filesystem::remove(path.toStdString(), ec))
    app_.Message("Delete Database", "Unable to delete database.", MessageIcon::Warning);
  FillDatabaseList();
}

void DatabaseListScreen::BeamSelectedDatabase() {
  const QString path = SelectedPath();
  if (path.isEmpty()) return;
  const QString name = SelectedName();
  if (!app_.Services().AskYesNo("Beam?", list_->currentItem()->text(0), MessageIcon::Question)) return;
  if (app_.Folders().DocumentsFolder().empty()) {
    app_.Message("Database Info", "Unable to get documents path.", MessageIcon::Warning);
    return;
  }
  app_.State().CurrentDatabaseName = ToCp1252(name.left(32));
  // The beamed name is the database name plus ".cvp", e.g. "Parts.cvp" even for Parts2.pdb.
  if (beamFile) beamFile(path, name + ".cvp");
}

void DatabaseListScreen::OnTimer(int id) {
  // Only timer 1 is handled: it runs the auto save.
  if (id == 1) app_.OnAutoSaveTimer();
}

bool DatabaseListScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: OnMainCommand(1); return true;
      case Qt::Key_Escape:
      case Qt::Key_Backspace: OnMainCommand(2); return true;
      // F1 and F2 press the left and right soft keys, as the device's hardware keys would.
      case Qt::Key_F1: bar_->PressLeft(); return true;
      case Qt::Key_F2: bar_->PressRight(); return true;
      default: break;
    }
  }
  // Other keys and events go on to the list as usual.
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvalin::handheld
