/*
 * Qt dialogs for choosing database files and handheld users: an install form that copies pending
 * files to selected users and may follow with a reminder, a picker whose grid lists the databases
 * found in a user's folder, an editor for custom users kept as numbered registry keys, and an
 * editor for the category list. Each dialog builds its widgets in its constructor and refreshes
 * its data when shown, through showEvent calling FormActivate. The picker's sort order, category
 * filter and last user live in one process-wide PickerState. A filling_ flag set around
 * programmatic combo box changes keeps their change handlers from running. Results come back
 * through done() codes and DesktopState fields such as selectedFileRow and selectedFilePath.
 */
#include "handheld_user_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "codepage.h"
#include "dialog_buttons.h"
#include "desktop_services.h"
#include "desktop_state.h"
#include "engine_context.h"
#include "handheld_install.h"
#include "registry_store.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// Converts a path to the local 8-bit file name encoding, as the std::string the install routine
// takes.
std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

void SetHint(QWidget* w, const QString& hint) {
  w->setToolTip(hint);
  w->setStatusTip(hint);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// The %1 is filled with a 1-based user number. Users are stored from CustomUser1 upward, and
// ReloadUsers stops at the first missing number.
const char kCustomUserKeyFormat[] = "\\Software\\Brevik Software\\Corvalin4\\Users\\CustomUser%1";

QString CustomUserKey(int number) { return QString::fromLatin1(kCustomUserKeyFormat).arg(number); }

}  // namespace

// ---- TInstallReminder ----

TInstallReminder::TInstallReminder(DesktopState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("InstallReminder"));
  setWindowTitle(QStringLiteral("Installation Reminder"));
  PalmReminderLabel1 = MakeLabel(this, "PalmReminderLabel1",
                                 QStringLiteral("The next time the selected User(s) perform a synchronization, the Database"));
  PalmReminderLabel2 = MakeLabel(this, "PalmReminderLabel2", QStringLiteral(" will be installed to the handheld."));
  CustomUserReminder1 = MakeLabel(
      this, "CustomUserReminder1",
      QStringLiteral("The file was saved to this user's folder.  If this folder is a memory card, it's ready to be moved to "));
  CustomUserReminder2 = MakeLabel(
      this, "CustomUserReminder2",
      QStringLiteral("the device for use now.  Otherwise, you will need to transfer it from the folder on your PC to your"));
  CustomUserReminder3 = MakeLabel(this, "CustomUserReminder3", QStringLiteral("device if applicable."));
  OK = NamedButton(this, QStringLiteral("OK"), QStringLiteral("OK"));
  OK->setDefault(true);
  SetHint(OK, QStringLiteral("Press to continue.  Don't forget to Hotsync your Palm!"));
  DontRemindAgain = new QCheckBox(QStringLiteral("Don't Show this Message again"), this);
  DontRemindAgain->setObjectName(QStringLiteral("DontRemindAgain"));
  SetHint(DontRemindAgain,
          QStringLiteral("If checked, this confirmation message will not be shown in future file installs."));
  auto* layout = new QVBoxLayout(this);
  for (QLabel* l : {PalmReminderLabel1, PalmReminderLabel2, CustomUserReminder1, CustomUserReminder2,
                    CustomUserReminder3}) {
    layout->addWidget(l);
  }
  layout->addSpacing(8);
  auto* row = new QHBoxLayout;
  row->addWidget(DontRemindAgain);
  row->addStretch();
  row->addWidget(OK);
  layout->addLayout(row);
  connect(OK, &QPushButton::clicked, this, &TInstallReminder::OKClick);
  // Starts with the sync wording. A caller sets ShowCustomUserText to 1 and calls FormShow again,
  // as the install form's OKClick does, before running it.
  ShowCustomUserText = 0;
  FormShow();
}

void TInstallReminder::FormShow() {
  // Only the value 1 picks the custom-user wording; any other value shows the two sync lines.
  const bool custom = ShowCustomUserText == 1;
  PalmReminderLabel1->setVisible(!custom);
  PalmReminderLabel2->setVisible(!custom);
  CustomUserReminder1->setVisible(custom);
  CustomUserReminder2->setVisible(custom);
  CustomUserReminder3->setVisible(custom);
}

// Reapplies the choice on every show, so a value set after construction takes effect even without
// an explicit FormShow call.
void TInstallReminder::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TInstallReminder::OKClick() {
  // The checkbox can only turn the preference off; leaving it unchecked keeps the current value.
  if (DontRemindAgain->isChecked()) state_.prefs.remindOnInstall = false;
  done(kModalOk);
}

// ---- TInstallForm ----

TInstallForm::TInstallForm(DesktopServices& services, DesktopState& state, QWidget* parent)
    : QDialog(parent), services_(services), state_(state) {
  setObjectName(QStringLiteral("InstallForm"));
  setWindowTitle(QStringLiteral("Install Database To..."));
  InstallLabel = MakeLabel(this, "InstallLabel", QStringLiteral("Select User(s) to Install File to..."));
  Label1 = MakeLabel(this, "Label1", QStringLiteral("Note: If you choose to install this file, and this user already"));
  // The designer build words the note for handhelds only; the other build adds smartphones.
  const bool designer = CurrentHandheldSetup().designerBuild;
  Label2 = MakeLabel(this, "Label2",
                     designer ? QStringLiteral("has this database installed on their handheld, the database")
                              : QStringLiteral("has this database installed on their handheld/smartphone,"));
  Label3 = MakeLabel(this, "Label3",
                     designer ? QStringLiteral("on the handheld will be overwritten.")
                              : QStringLiteral("the database on the device will be overwritten."));
  UsersList = new QListWidget(this);
  UsersList->setObjectName(QStringLiteral("UsersList"));
  UsersList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  SetHint(UsersList, QStringLiteral("Select a user by clicking.  To select multiple users, press and hold the control "
                                    "key while clicking on each one."));
  OK = NamedButton(this, QStringLiteral("OK"), QStringLiteral("&OK"));
  OK->setDefault(true);
  SetHint(OK, QStringLiteral("Press OK to prepare the files for installation."));
  Cancel = NamedButton(this, QStringLiteral("Cancel"), QStringLiteral("&Do Not Install"));
  SetHint(Cancel, QStringLiteral("Press if you do not wish to install this file to any users."));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(InstallLabel);
  layout->addWidget(UsersList, 1);
  auto* note = new QHBoxLayout;
  auto* warning = new QLabel(this);
  warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  note->addWidget(warning, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  lines->addWidget(Label1);
  lines->addWidget(Label2);
  lines->addWidget(Label3);
  note->addLayout(lines, 1);
  layout->addLayout(note);
  layout->addWidget(DialogButtonRow(this, OK, Cancel));
  resize(420, 330);
  connect(OK, &QPushButton::clicked, this, &TInstallForm::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TInstallForm::CancelClick);

  // Every PendingFiles slot starts empty. An empty slot ends the list in InstallToUser and
  // OKClick, so files must fill the slots from index 0 without gaps.
  ClearFileList();
  // The users are loaded here. FormActivate reloads them on each show, except in the designer
  // build.
  Users = std::make_unique<AllUserData>();
  FillUserList();
}

TInstallForm::~TInstallForm() = default;

// Empties each slot instead of shrinking the container, so the size stays fixed and every loop
// over it stops at the first slot.
void TInstallForm::ClearFileList() {
  for (QString& f : PendingFiles) f.clear();
}

void TInstallForm::FillUserList() {
  UsersList->clear();
  // List row i is user i of Users. OKClick and FormActivate rely on this to map a row back to
  // GetUserKind and GetUserName.
  for (int i = 0; i < Users->GetNumUsers(); ++i) UsersList->addItem(FromUtf8(Users->GetUserListText(i)));
}

// Returns -2 for "ALL USERS" in any letter case, otherwise the index of the first user whose name
// matches ignoring case, or -1 when none does.
int TInstallForm::FindUserIndex(const QString& userName) const {
  if (userName.compare(QLatin1String("ALL USERS"), Qt::CaseInsensitive) == 0) return -2;
  for (int i = 0; i < Users->GetNumUsers(); ++i) {
    if (FromUtf8(Users->GetUserName(i)).compare(userName, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

bool TInstallForm::InstallOne(int user, const QString& file) {
  // Only a result of 1 counts as success. Any other value shows an error box naming the file and
  // the user.
  if (InstallFileToUser(*Users, user, Local(file), 1) == 1) return true;
  // The user is named by its list line while that row exists, and by user name for an index past
  // the list's end.
  const QString line = user < UsersList->count() ? UsersList->item(user)->text() : FromUtf8(Users->GetUserName(user));
  services_.messages->Show(QStringLiteral("Unable to Install File: ") + file + QStringLiteral(" to User: ") + line,
                           QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
  return false;
}

bool TInstallForm::InstallToUser(const QString& userName, const QString& path) {
  // The given path replaces only slot 0. Files already in later slots are installed too, up to the
  // first empty slot.
  PendingFiles[0] = path;
  const int t = FindUserIndex(userName);
  // An unknown user (-1) installs nothing and returns false. Otherwise any single failed install
  // makes the result false, while the rest still run because InstallOne is evaluated before the
  // &&.
  bool installed = t != -1;
  for (const QString& file : PendingFiles) {
    if (file.isEmpty()) break;
    if (t == -2) {
      // For all users, each row of the list is tried in turn: with 3 users and 2 pending files,
      // six installs run.
      for (int k = 0; k < UsersList->count(); ++k) installed = InstallOne(k, file) && installed;
    } else if (t >= 0) {
      installed = InstallOne(t, file) && installed;
    }
  }
  return installed;
}

void TInstallForm::FormActivate() {
  // The designer's dialog keeps the directory it was made with.
  if (!CurrentHandheldSetup().designerBuild) {
    Users = std::make_unique<AllUserData>();
    FillUserList();
  }
  // Each row's selection is set to whether it matches, so a preselected name also clears earlier
  // selections. An empty name leaves the selection as it was.
  if (!PreselectUser.isEmpty()) {
    for (int k = 0; k < UsersList->count(); ++k) {
      const bool match = FromUtf8(Users->GetUserName(k)).compare(PreselectUser, Qt::CaseInsensitive) == 0;
      UsersList->item(k)->setSelected(match);
    }
  }
  UsersList->setFocus();
}

void TInstallForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TInstallForm::OKClick() {
  // The reminder keeps the custom-user wording only if every selected user is a custom user; one
  // user of another kind switches it to the sync wording.
  int reminderKind = kCustomUser;
  bool selected = false;
  bool failed = false;
  for (int k = 0; k < UsersList->count(); ++k) {
    if (!UsersList->item(k)->isSelected()) continue;
    if (Users->GetUserKind(k) != kCustomUser) reminderKind = Users->GetUserKind(k);
    selected = true;
    for (const QString& file : PendingFiles) {
      if (file.isEmpty()) break;
      if (!InstallOne(k, file)) failed = true;
    }
  }
  // After a failed install the error boxes have already been shown, so the form closes with OK and
  // no reminder.
  if (failed) {
    done(kModalOk);
    return;
  }
  // The reminder appears only when at least one user was selected and the preference still asks
  // for it.
  if (selected) {
    if (state_.prefs.remindOnInstall) {
      TInstallReminder reminder(state_, this);
      reminder.ShowCustomUserText = reminderKind == kCustomUser ? 1 : 0;
      reminder.FormShow();
      services_.dialogs->Run(reminder);
    }
    done(kModalOk);
    return;
  }
  // With nothing selected the form stays open, so the user can choose again or press Do Not
  // Install.
  services_.messages->Show(QStringLiteral("You did not select any users to install this to."), QStringLiteral("ERROR"),
                           DesktopIcon::Warning, DesktopButtons::Ok);
}

void TInstallForm::CancelClick() { done(kModalCancel); }

// ---- Picker grid ----

int PickerGridModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, so no cell has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PickerGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant PickerGridModel::data(const QModelIndex& index, int role) const {
  // Indexes past rows_ or past the five cells give an empty value instead of reading out of range.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || index.column() >= 5) return QVariant();
  if (role == Qt::DisplayRole) return FromUtf8(rows_[index.row()].cells[index.column()]);
  // The record count (column 1) and the file size (column 4) are right-aligned.
  if (role == Qt::TextAlignmentRole && (index.column() == 1 || index.column() == 4)) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  return QVariant();
}

QVariant PickerGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[5] = {"Database Name", "# Records", "Last Modified", "File Name", "File Size"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5) {
    return QString::fromLatin1(kHeaders[section]);
  }
  return QVariant();
}

// The reset makes attached views drop their selection and current index along with the old rows.
void PickerGridModel::SetRows(std::vector<PDBFileEntry> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// Called after rows are sorted in place. The row count is unchanged, so signalling every cell from
// (0,0) to the last row's column 4 repaints them; with no rows nothing is emitted.
void PickerGridModel::RowsChanged() {
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 4));
}

// ---- TPDBSelectForm ----

PickerState& SharedPickerState() {
  // One function-local static shared by every picker in the process, so the sort order, category
  // filter and last user carry over from one picker to the next.
  static PickerState state;
  return state;
}

// Builds the widgets, then applies the designer build's reduced layout and picks the starting
// user. The grid is filled later, when the dialog is shown.
TPDBSelectForm::TPDBSelectForm(DesktopServices& services, DesktopState& state, QWidget* parent)
    : QDialog(parent), services_(services), state_(state) {
  setObjectName(QStringLiteral("PDBSelectForm"));
  setWindowTitle(QStringLiteral("Select a Corvalin Database File"));
  Label1 = MakeLabel(this, "Label1", QStringLiteral("Select A User"));
  UsersList = new QComboBox(this);
  UsersList->setObjectName(QStringLiteral("UsersList"));
  UsersList->setMinimumContentsLength(24);
  SetHint(UsersList, QStringLiteral("Select from the list of available Palm users on this system."));
  Button1 = NamedButton(this, QStringLiteral("Button1"), QStringLiteral("Manage Users"));
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Or:"));
  BrowseFileButton = NamedButton(this, QStringLiteral("BrowseFileButton"), QStringLiteral("&Browse Files"));
  SetHint(BrowseFileButton, QStringLiteral("Browse directly to a specific file."));
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Category:"));
  CategoryList = new QComboBox(this);
  CategoryList->setObjectName(QStringLiteral("CategoryList"));
  CategoryList->setMinimumContentsLength(16);
  GridModel = new PickerGridModel(this);
  PDBFilesGrid = new QTableView(this);
  PDBFilesGrid->setObjectName(QStringLiteral("PDBFilesGrid"));
  PDBFilesGrid->setModel(GridModel);
  PDBFilesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  PDBFilesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  PDBFilesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PDBFilesGrid->verticalHeader()->hide();
  PDBFilesGrid->verticalHeader()->setDefaultSectionSize(20);
  PDBFilesGrid->horizontalHeader()->setSectionsClickable(true);
  PDBFilesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  SetHint(PDBFilesGrid, QStringLiteral("Select a Corvalin PDB file to open.  You may sort by any item, just click on "
                                       "the item name of that column to sort."));
  SelectPDBButton = NamedButton(this, QStringLiteral("SelectPDBButton"), QStringLiteral("&Select PDB"));
  SelectPDBButton->setDefault(true);
  SetHint(SelectPDBButton, QStringLiteral("Select the highlighted database and return."));
  CancelButton = NamedButton(this, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"));
  SetHint(CancelButton, QStringLiteral("Cancel selecting this database."));
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(Label1);
  top->addWidget(UsersList, 1);
  top->addWidget(Button1);
  top->addSpacing(12);
  top->addWidget(Label3);
  top->addWidget(BrowseFileButton);
  layout->addLayout(top);
  auto* category = new QHBoxLayout;
  category->addWidget(Label2);
  category->addWidget(CategoryList);
  category->addStretch();
  layout->addLayout(category);
  layout->addWidget(PDBFilesGrid, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(SelectPDBButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  layout->addWidget(StatusBar);
  resize(780, 460);

  // filling_ is set around every programmatic change of these boxes, so only the user's own
  // choices reload the grid.
  connect(UsersList, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) UsersListChange();
  });
  connect(CategoryList, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) CategoryListChange();
  });
  connect(Button1, &QPushButton::clicked, this, &TPDBSelectForm::Button1Click);
  connect(BrowseFileButton, &QPushButton::clicked, this, &TPDBSelectForm::BrowseFileButtonClick);
  connect(SelectPDBButton, &QPushButton::clicked, this, &TPDBSelectForm::SelectPDBButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TPDBSelectForm::CancelButtonClick);
  // A header click is passed on as a click on row 0, the header row in the 1-based row numbering
  // the handlers use.
  connect(PDBFilesGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { PDBFilesGridClickCell(0, column); });
  connect(PDBFilesGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Model row r becomes grid row r+1. An invalid current index leaves the stored row
            // unchanged.
            if (current.isValid()) PDBFilesGridSelectCell(current.row() + 1);
          });
  connect(PDBFilesGrid, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { PDBFilesGridDblClickCell(index.row() + 1); });

  // FormCreate. The designer's picker has no categories and no Manage Users, and starts on the first
  // user every time.
  // Its users are those of the directory made at the program's first use.
  const bool designer = CurrentHandheldSetup().designerBuild;
  if (designer) {
    setWindowTitle(QStringLiteral("Select a Database..."));
    for (QWidget* w : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(CategoryList)}) {
      w->hide();
    }
    resize(602, 409);
  }
  // The designer build works on a copy of the shared user data; other builds load the users
  // afresh.
  Users = designer ? SharedUserData().Copy() : std::make_unique<AllUserData>();
  FillPickerUsers();
  const int last = SharedPickerState().LastPickerUser;
  // Outside the designer build, the last chosen user is restored if it still fits the list.
  // FormActivate then loads that user's files when the picker is shown.
  if (!designer && last != -1 && last < UsersList->count()) {
    filling_ = true;
    UsersList->setCurrentIndex(last);
    filling_ = false;
  }
}

TPDBSelectForm::~TPDBSelectForm() = default;

void TPDBSelectForm::Status(const QString& text) {
  StatusBar->showMessage(text);
  // Handles pending paint events but no user input, so the message appears during a long search
  // while clicks and keys wait.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TPDBSelectForm::FreeItems() { FoundFiles.clear(); }

// Resets the shared sort to column 0 ascending and leaves the user box with no choice.
// FormActivate or a later change picks a user.
void TPDBSelectForm::FillPickerUsers() {
  FoundFiles.clear();
  PickerState& picker = SharedPickerState();
  picker.SortAscending = true;
  picker.SortColumn = 0;
  filling_ = true;
  UsersList->clear();
  for (int i = 0; i < Users->GetNumUsers(); ++i) UsersList->addItem(FromUtf8(Users->GetUserListText(i)));
  UsersList->setCurrentIndex(-1);
  filling_ = false;
  // Default pixel widths of the five columns; RefreshList later fits them to the contents.
  const int widths[5] = {100, 65, 100, 170, 55};
  for (int c = 0; c < 5; ++c) PDBFilesGrid->setColumnWidth(c, widths[c]);
  // No row is chosen until the grid is filled and the user highlights one.
  state_.selectedFileRow = -1;
}

int TPDBSelectForm::SearchDatabases(int userIndex, const QString& category) {
  FoundFiles.clear();
  Status(QStringLiteral("Searching for Corvalin databases..."));
  const std::string folder = Users->GetDatabaseFolder(userIndex);
  const bool designer = CurrentHandheldSetup().designerBuild;
  // A user without a database folder finds nothing. The designer build always searches "All" with
  // false as the last argument; other builds search the given category with true.
  if (!folder.empty()) FoundFiles = SearchDatabaseFolder(folder, designer ? "All" : category.toStdString(), !designer);
  const int n = static_cast<int>(FoundFiles.size());
  Status(QStringLiteral("%1 Corvalin databases found").arg(n));
  return n;
}

void TPDBSelectForm::SelectCategoryItem() {
  filling_ = true;
  // Selects the stored filter by exact, case-sensitive text. If the filter is missing, findText
  // gives -1 and the box shows no choice.
  CategoryList->setCurrentIndex(CategoryList->findText(SharedPickerState().CategoryFilter, Qt::MatchExactly |
                                                                                             Qt::MatchCaseSensitive));
  filling_ = false;
}

void TPDBSelectForm::RefreshList() {
  Status(QStringLiteral("Please Wait- Clearing List..."));
  FreeItems();
  // Empties the grid first, so it never shows the previous user's rows during the new search.
  GridModel->SetRows({});
  const int user = UsersList->currentIndex();
  filling_ = true;
  CategoryList->clear();
  const std::string folder = Users->GetDatabaseFolder(user);
  // The category box offers only "All" in the designer build. Other builds offer the categories
  // read for a probe file in the user's folder, or "All" and "Unfiled" when the user has no
  // folder.
  if (CurrentHandheldSetup().designerBuild) {
    CategoryList->addItem(QStringLiteral("All"));
  } else if (!folder.empty()) {
    const std::string probe = JoinPath(folder, "test.pdb");
    for (const std::string& line : ListDatabaseCategories(&probe, true, false, true, true, false, true)) {
      CategoryList->addItem(FromUtf8(line));
    }
  } else {
    CategoryList->addItem(QStringLiteral("All"));
    CategoryList->addItem(QStringLiteral("Unfiled"));
  }
  filling_ = false;
  // The search uses the stored filter, which UsersListChange resets to "All" and
  // CategoryListChange sets to the chosen text.
  const int n = SearchDatabases(user, SharedPickerState().CategoryFilter);
  std::vector<PDBFileEntry> rows;
  if (n > 0) {
    Status(QStringLiteral("%1 Corvalin databases found").arg(n));
    for (const FoundDatabaseFile& f : FoundFiles) rows.push_back(PickerRowOf(f));
    const PickerState& picker = SharedPickerState();
    // The rows are sorted by the shared column and direction, so a new user or category keeps the
    // order last chosen.
    SortPickerRows(rows, 0, static_cast<int>(rows.size()) - 1, picker.SortColumn, picker.SortAscending);
  } else {
    Status(QStringLiteral("No Corvalin databases found"));
    // An empty search still shows one blank row. Select treats a row with an empty file name cell
    // as no choice.
    rows.emplace_back();
  }
  GridModel->SetRows(std::move(rows));
  PDBFilesGrid->resizeColumnsToContents();
  // Adds five pixels of padding to each fitted width.
  for (int c = 0; c < 5; ++c) PDBFilesGrid->setColumnWidth(c, PDBFilesGrid->columnWidth(c) + 5);
  // Comes last because CategoryList was refilled above and lost its choice.
  SelectCategoryItem();
}

void TPDBSelectForm::SortByColumn(int column) {
  PickerState& picker = SharedPickerState();
  // Clicking the column already sorted ascending sorts it descending; every other click sorts
  // ascending. For example, column 2 ascending, then a click on 2 gives descending, another click
  // on 2 gives ascending, and a click on 3 gives ascending.
  picker.SortAscending = !(column == picker.SortColumn && picker.SortAscending);
  picker.SortColumn = column;
  auto& rows = GridModel->Rows();
  // Sorts the model's rows in place; RowsChanged then repaints them.
  SortPickerRows(rows, 0, static_cast<int>(rows.size()) - 1, column, picker.SortAscending);
  GridModel->RowsChanged();
}

void TPDBSelectForm::FormActivate() {
  // With no user chosen, the first one is taken, so the grid is filled on show whenever users
  // exist.
  if (UsersList->currentIndex() < 0 && UsersList->count() > 0) {
    filling_ = true;
    UsersList->setCurrentIndex(0);
    filling_ = false;
  }
  if (UsersList->currentIndex() >= 0) {
    // Called directly because the change above was made with filling_ set; this reloads the grid
    // on every show.
    UsersListChange();
    PDBFilesGrid->setFocus();
  }
}

void TPDBSelectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TPDBSelectForm::UsersListChange() {
  SharedPickerState().CategoryFilter = QStringLiteral("All");
  RefreshList();
  // The designer build does not remember the user, so each of its pickers starts on the first
  // user.
  if (CurrentHandheldSetup().designerBuild) return;
  PDBFilesGrid->setFocus();
  SharedPickerState().LastPickerUser = UsersList->currentIndex();
}

void TPDBSelectForm::CategoryListChange() {
  SharedPickerState().CategoryFilter = CategoryList->currentText();
  RefreshList();
}

void TPDBSelectForm::Button1Click() {
  {
    // The manager dialog is destroyed at the end of this block, before the users are read again.
    TManageCustomUsers manage(services_, this);
    services_.dialogs->Run(manage);
  }
  // Reload picks up the custom users just edited; FillPickerUsers then rebuilds the box and resets
  // the sort.
  Users->Reload();
  FillPickerUsers();
  // The list is refilled without a choice; the first user is taken so that the grid shows something.
  if (UsersList->count() > 0) {
    filling_ = true;
    UsersList->setCurrentIndex(0);
    filling_ = false;
  }
  UsersListChange();
}

// Counts the header as row 0, so with n model rows the grid rows run from 0 to n.
int TPDBSelectForm::GridRowCount() const { return GridModel->rowCount() + 1; }

// Row 0 reads the header captions and row r reads model row r-1: Cell(1, 3) is the file name of
// the first listed file.
QString TPDBSelectForm::Cell(int row, int column) const {
  if (row == 0) return GridModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  return GridModel->data(GridModel->index(row - 1, column), Qt::DisplayRole).toString();
}

void TPDBSelectForm::Select(int row) {
  // A row without a file (the empty row of a folder without databases) chooses nothing.
  if (row <= 0 || row >= GridRowCount() || Cell(row, 3).isEmpty()) {
    state_.selectedFileRow = -1;
    return;
  }
  state_.selectedFileRow = row;
  // The path is the grid's file name column, column 3.
  state_.selectedFilePath = Cell(row, 3);
  done(kModalOk);
}

// Highlighting a row only records it; the dialog closes on a double-click or on Select PDB.
void TPDBSelectForm::PDBFilesGridSelectCell(int row) { state_.selectedFileRow = row; }

void TPDBSelectForm::PDBFilesGridClickCell(int row, int column) {
  if (row == 0) SortByColumn(column);
}

void TPDBSelectForm::PDBFilesGridDblClickCell(int row) { Select(row); }

// Uses the row last recorded. A row of -1, meaning nothing highlighted yet, chooses nothing.
void TPDBSelectForm::SelectPDBButtonClick() { Select(state_.selectedFileRow); }

void TPDBSelectForm::BrowseFileButtonClick() {
  // A stored path containing '*' is a pattern, not a file, so the browser starts in the documents
  // folder instead.
  if (state_.selectedFilePath.contains(QLatin1Char('*'))) state_.selectedFilePath.clear();
  const QString start =
      state_.selectedFilePath.isEmpty() ? services_.paths->DocumentsFolder() : state_.selectedFilePath;
  const QString chosen = services_.files->OpenFile(this, QStringLiteral("Open"), start,
                                                   QStringLiteral("PDB Files (*.PDB)|*.PDB|All Files (*.*)|*.*"));
  if (chosen.isEmpty()) return;
  state_.selectedFilePath = chosen;
  // Row 0 marks a file chosen by browsing rather than from the grid.
  state_.selectedFileRow = 0;
  done(kModalOk);
}

void TPDBSelectForm::CancelButtonClick() {
  state_.selectedFileRow = -1;
  done(kModalCancel);
}

// Shows the picker only when the shared user data has users; otherwise it goes straight to a file
// browser. Either way, a cancel leaves selectedFileRow at -1 and an accepted choice leaves the
// path in selectedFilePath.
int ChooseDatabaseFile(QWidget* owner, DesktopServices& services, DesktopState& state) {
  if (SharedUserData().GetNumUsers() > 0) {
    TPDBSelectForm picker(services, state, owner);
    const int result = services.dialogs->Run(picker);
    // A picker closed other than through its buttons could leave a highlighted row recorded, so
    // any result but OK resets it.
    if (result != kModalOk) state.selectedFileRow = -1;
    return result;
  }
  if (state.selectedFilePath.contains(QLatin1Char('*'))) state.selectedFilePath.clear();
  const QString start = state.selectedFilePath.isEmpty() ? services.paths->DocumentsFolder() : state.selectedFilePath;
  const QString chosen = services.files->OpenFile(owner, QStringLiteral("Open Database"), start,
                                                  QStringLiteral("PDB Files (*.PDB)|*.PDB|All Files (*.*)|*.*"));
  if (chosen.isEmpty()) {
    state.selectedFileRow = -1;
    return kModalCancel;
  }
  state.selectedFilePath = chosen;
  state.selectedFileRow = 0;
  return kModalOk;
}

// ---- TManageCustomUsers ----

TManageCustomUsers::TManageCustomUsers(DesktopServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("ManageCustomUsers"));
  setWindowTitle(QStringLiteral("Manage Custom Users"));
  Label1 = MakeLabel(this, "Label1", QStringLiteral("Select Custom User"));
  UsersList = new QComboBox(this);
  UsersList->setObjectName(QStringLiteral("UsersList"));
  NewUser = NamedButton(this, QStringLiteral("NewUser"), QStringLiteral("Create New User"));
  GroupBox1 = new QGroupBox(QStringLiteral("Settings for Selected User"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  Label2 = MakeLabel(GroupBox1, "Label2", QStringLiteral("User Name"));
  UserName = new QLineEdit(GroupBox1);
  UserName->setObjectName(QStringLiteral("UserName"));
  Path = MakeLabel(GroupBox1, "Path", QStringLiteral("Path to PDB Files"));
  PDBPath = new QLineEdit(GroupBox1);
  PDBPath->setObjectName(QStringLiteral("PDBPath"));
  Browse = NamedButton(GroupBox1, QStringLiteral("Browse"), QStringLiteral("Browse.."));
  UserType = MakeLabel(GroupBox1, "UserType", QStringLiteral("User Type"));
  UserTypeList = new QComboBox(GroupBox1);
  UserTypeList->setObjectName(QStringLiteral("UserTypeList"));
  // The type box is editable so any type text can be kept, but typed text is not added to its
  // list.
  UserTypeList->setEditable(true);
  UserTypeList->setInsertPolicy(QComboBox::NoInsert);
  UserTypeList->addItems({QStringLiteral("Symbian Series 60"), QStringLiteral("Windows Mobile Smartphone"),
                          QStringLiteral("Symbian UIQ"), QStringLiteral("Desktop Only")});
  // No type is preselected; ShowUser sets the stored text.
  UserTypeList->setCurrentIndex(-1);
  Label3 = MakeLabel(this, "Label3",
                     QStringLiteral("Note: Palm OS and Pocket PC users are configured automatically.  Here you can set "
                                    "up  users of other platforms or users working only on the desktop."));
  Label3->setWordWrap(true);
  DeleteUser_ = NamedButton(GroupBox1, QStringLiteral("DeleteUser"), QStringLiteral("Delete This User"));
  OK = NamedButton(this, QStringLiteral("OK"), QStringLiteral("&OK"));
  OK->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(Label1);
  top->addWidget(UsersList, 1);
  top->addWidget(NewUser);
  layout->addLayout(top);
  auto* grid = new QGridLayout(GroupBox1);
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(UserName, 0, 1, 1, 2);
  grid->addWidget(Path, 1, 0);
  grid->addWidget(PDBPath, 1, 1);
  grid->addWidget(Browse, 1, 2);
  grid->addWidget(UserType, 2, 0);
  grid->addWidget(UserTypeList, 2, 1, 1, 2);
  grid->addWidget(DeleteUser_, 3, 2);
  layout->addWidget(GroupBox1);
  layout->addWidget(Label3);
  layout->addWidget(DialogButtonRow(this, OK, nullptr));
  resize(460, 300);

  connect(UsersList, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) UsersListChange();
  });
  connect(NewUser, &QPushButton::clicked, this, &TManageCustomUsers::NewUserClick);
  connect(Browse, &QPushButton::clicked, this, &TManageCustomUsers::BrowseClick);
  connect(DeleteUser_, &QPushButton::clicked, this, &TManageCustomUsers::DeleteUserClick);
  connect(OK, &QPushButton::clicked, this, &TManageCustomUsers::OKClick);
  connect(UserTypeList, &QComboBox::currentTextChanged, this, [this] {
    if (!filling_) UserTypeListChange();
  });
  // The name is saved each time its field loses focus, through eventFilter.
  UserName->installEventFilter(this);

  // FormCreate.
  ReloadUsers(-1);
}

bool TManageCustomUsers::eventFilter(QObject* watched, QEvent* event) {
  // Saves and reloads on every focus-out of the name field; the event is then handed to the base
  // class filter.
  if (watched == UserName && event->type() == QEvent::FocusOut) UserNameExit();
  return QDialog::eventFilter(watched, event);
}

void TManageCustomUsers::ReloadUsers(int select) {
  RegistryStore store = HandheldRegistry();
  filling_ = true;
  UsersList->clear();
  // Counts keys from CustomUser1 up to the first missing number. With keys 1, 2 and 3 the loop
  // ends at n = 4, and UserCount becomes 3.
  int n = 1;
  for (;; ++n) {
    const std::string key = CustomUserKey(n).toStdString();
    if (!store.KeyExists(key)) break;
    std::string name, type;
    store.ReadString(key, "UserName", name);
    store.ReadString(key, "UserType", type);
    UsersList->addItem(FromCp1252(name) + QStringLiteral(" (") + FromCp1252(type) +
                       QStringLiteral(")"));
  }
  // CurrentIndex takes the requested index even past the list's end, where the box shows no
  // choice. A value of -1 selects nothing.
  CurrentIndex = select;
  UsersList->setCurrentIndex(select < UsersList->count() ? select : -1);
  filling_ = false;
  UserCount = n - 1;
}

void TManageCustomUsers::ShowUser(int index) {
  if (index == -1) return;
  CurrentIndex = index;
  RegistryStore store = HandheldRegistry();
  // Index i is stored under key number i+1.
  const std::string key = CustomUserKey(index + 1).toStdString();
  // A key that no longer exists leaves no current user, so SaveUser will not write it back.
  if (!store.KeyExists(key)) {
    CurrentIndex = -1;
    return;
  }
  std::string name, path, type;
  store.ReadString(key, "UserName", name);
  store.ReadString(key, "UserPath", path);
  store.ReadString(key, "UserType", type);
  // Keeps setCurrentText from firing UserTypeListChange, which would save and reload while the
  // fields are half filled.
  filling_ = true;
  UserName->setText(FromCp1252(name));
  PDBPath->setText(FromCp1252(path));
  UserTypeList->setCurrentText(FromCp1252(type));
  filling_ = false;
}

void TManageCustomUsers::SaveUser(int index) {
  if (index == -1) return;
  RegistryStore store = HandheldRegistry();
  const std::string key = CustomUserKey(index + 1).toStdString();
  // The writes stop at the first failure. ReportUnsavedSetting then tells the user, naming the
  // user by its edited name.
  const bool kept = store.WriteString(key, "UserName", ToCp1252(UserName->text())) &&
                    store.WriteString(key, "UserPath", ToCp1252(PDBPath->text())) &&
                    store.WriteString(key, "UserType", ToCp1252(UserTypeList->currentText()));
  ReportUnsavedSetting(services_, kept, QStringLiteral("The custom user %1").arg(UserName->text()), store);
}

void TManageCustomUsers::DeleteUser(int index) {
  if (index < 0) return;
  RegistryStore store = HandheldRegistry();
  const std::string key = CustomUserKey(index + 1).toStdString();
  // Nothing is renumbered unless the key existed and was deleted.
  if (!store.KeyExists(key) || !store.DeleteKey(key)) return;
  // Close the gap: every later key moves down one number with its values.
  for (int k = index + 1;; ++k) {
    const std::string from = CustomUserKey(k + 1).toStdString();
    if (!store.KeyExists(from)) break;
    const std::string to = CustomUserKey(k).toStdString();
    // A user whose values could not all be copied keeps its own key.
    bool copied = store.CreateKey(to);
    for (const std::string& name : store.ValueNames(from)) {
      std::string text;
      uint32_t number = 0;
      if (!copied) break;
      // A value that reads as text is copied as text, otherwise as a number; a value that reads as
      // neither is skipped.
      if (store.ReadString(from, name, text)) {
        copied = store.WriteString(to, name, text);
      } else if (store.ReadDword(from, name, number)) {
        copied = store.WriteDword(to, name, number);
      }
    }
    // On a failed copy or delete, the user is told and the renumbering stops; the later keys keep
    // their numbers.
    if (!copied || !store.DeleteKey(from)) {
      ReportUnsavedSetting(services_, false, QStringLiteral("The custom users after the one deleted"), store);
      break;
    }
  }
  // The count is lowered once the user's own key was deleted, however far the renumbering got.
  --UserCount;
}

// Saves the fields under the user shown so far before switching, so edits are kept when another
// user is picked.
void TManageCustomUsers::UsersListChange() {
  SaveUser(CurrentIndex);
  CurrentIndex = UsersList->currentIndex();
  ShowUser(CurrentIndex);
}

void TManageCustomUsers::NewUserClick() {
  SaveUser(CurrentIndex);
  // The new user takes the number after the last. With 3 users it gets key CustomUser4 and the
  // name "CustomUser4"; the count goes back if any of the three writes fails.
  ++UserCount;
  const QString name = QStringLiteral("CustomUser%1").arg(UserCount);
  RegistryStore store = HandheldRegistry();
  const std::string key = CustomUserKey(UserCount).toStdString();
  if (!ReportUnsavedSetting(services_,
                            store.WriteString(key, "UserName", name.toStdString()) &&
                                store.WriteString(key, "UserPath", "") && store.WriteString(key, "UserType", ""),
                            QStringLiteral("The new custom user"), store)) {
    --UserCount;
    return;
  }
  filling_ = true;
  UserName->setText(name);
  PDBPath->clear();
  UserTypeList->setCurrentIndex(-1);
  UserTypeList->setEditText(QString());
  // The new entry is added with its bare name; the next ReloadUsers shows it with its type in
  // brackets.
  UsersList->addItem(name);
  UsersList->setCurrentIndex(UsersList->count() - 1);
  filling_ = false;
  // Set here because filling_ blocked UsersListChange, which would otherwise have saved and
  // switched users.
  CurrentIndex = UserCount - 1;
}

void TManageCustomUsers::UserNameExit() {
  SaveUser(CurrentIndex);
  // Reloading rewrites every list line, so the renamed user's entry shows the new name, and then
  // reselects the same row.
  ReloadUsers(CurrentIndex);
}

void TManageCustomUsers::UserTypeListChange() {
  SaveUser(CurrentIndex);
  ReloadUsers(CurrentIndex);
}

void TManageCustomUsers::BrowseClick() {
  const QString folder = services_.files->ChooseFolder(this, QStringLiteral("Choose Folder..."), PDBPath->text());
  if (!folder.isEmpty()) PDBPath->setText(folder);
}

void TManageCustomUsers::DeleteUserClick() {
  // The question names the user whose settings go; No is its default.
  if (!ConfirmDestroying(*services_.messages,
                         QStringLiteral("Are you sure you want to delete the current user settings (the user \"%1\")?  "
                                        "Please note: this will not delete any files stored in the user's path")
                             .arg(UserName->text()),
                         QStringLiteral("QUESTION")))
    return;
  // Afterwards the first user is shown if one is left; with none left, the fields are cleared.
  DeleteUser(CurrentIndex);
  ReloadUsers(-1);
  ShowUser(0);
  // ShowUser leaves CurrentIndex at -1 when key 1 is gone, that is, when no users remain.
  if (CurrentIndex == 0) {
    filling_ = true;
    UsersList->setCurrentIndex(0);
    filling_ = false;
  } else {
    filling_ = true;
    UserName->clear();
    PDBPath->clear();
    UserTypeList->setEditText(QString());
    filling_ = false;
  }
}

void TManageCustomUsers::OKClick() {
  // Saves the shown fields once more, since a change in the path field is otherwise saved only
  // when another action saves the user.
  SaveUser(CurrentIndex);
  done(kModalOk);
}

// ---- Categories ----

TEditCategoryItem::TEditCategoryItem(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EditCategoryItem"));
  setWindowTitle(QStringLiteral("Edit Category"));
  Label1 = MakeLabel(this, "Label1", QStringLiteral("Enter Category Value"));
  ItemText = new QLineEdit(this);
  ItemText->setObjectName(QStringLiteral("ItemText"));
  // The field takes at most kCategoryNameSize - 1 characters; NewClick and RenameClick cut the
  // text to the same length.
  ItemText->setMaxLength(kCategoryNameSize - 1);
  SetHint(ItemText, QStringLiteral("Enter the popup value you desire."));
  OK = NamedButton(this, QStringLiteral("OK"), QStringLiteral("&OK"));
  OK->setDefault(true);
  SetHint(OK, QStringLiteral("Press OK to accept this change."));
  Cancel = NamedButton(this, QStringLiteral("Cancel"), QStringLiteral("&Cancel"));
  SetHint(Cancel, QStringLiteral("Press Cancel if you do not wish to save this change."));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(ItemText);
  layout->addWidget(DialogButtonRow(this, OK, Cancel));
  resize(280, 110);
  connect(OK, &QPushButton::clicked, this, &TEditCategoryItem::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TEditCategoryItem::CancelClick);
}

void TEditCategoryItem::OKClick() { done(kModalOk); }
void TEditCategoryItem::CancelClick() { done(kModalCancel); }

TEditCategories::TEditCategories(DesktopServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("EditCategories"));
  setWindowTitle(QStringLiteral("Edit Categories"));
  Categories = new QListWidget(this);
  Categories->setObjectName(QStringLiteral("Categories"));
  OK = NamedButton(this, QStringLiteral("OK"), QStringLiteral("&OK"));
  OK->setDefault(true);
  New = NamedButton(this, QStringLiteral("New"), QStringLiteral("&New"));
  Rename = NamedButton(this, QStringLiteral("Rename"), QStringLiteral("&Rename"));
  Delete = NamedButton(this, QStringLiteral("Delete"), QStringLiteral("&Delete"));
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Categories, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(OK);
  buttons->addSpacing(12);
  buttons->addWidget(New);
  buttons->addWidget(Rename);
  buttons->addWidget(Delete);
  buttons->addStretch();
  layout->addLayout(buttons);
  resize(320, 260);
  connect(OK, &QPushButton::clicked, this, &TEditCategories::OKClick);
  connect(New, &QPushButton::clicked, this, &TEditCategories::NewClick);
  connect(Rename, &QPushButton::clicked, this, &TEditCategories::RenameClick);
  connect(Delete, &QPushButton::clicked, this, &TEditCategories::DeleteClick);
}

void TEditCategories::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The list is filled once per dialog. RunEditCategories fills it before running, so the show
  // does not refill it and lose edits.
  if (!activated_) FormActivate();
}

void TEditCategories::FormActivate() {
  activated_ = true;
  Categories->clear();
  for (const std::string& line : ListDatabaseCategories(nullptr, false, false, false, true, true, true)) {
    Categories->addItem(FromUtf8(line));
  }
}

void TEditCategories::NewClick() {
  // At kCategoryAddLimit entries, New does nothing.
  if (Categories->count() >= kCategoryAddLimit) return;
  TEditCategoryItem item(this);
  if (services_.dialogs->Run(item) != kModalOk) return;
  const QString text = item.ItemText->text().left(kCategoryNameSize - 1);
  // An empty text adds nothing, just as Cancel would.
  if (!text.isEmpty()) Categories->addItem(text);
}

void TEditCategories::RenameClick() {
  QListWidgetItem* line = Categories->currentItem();
  if (!line) return;
  TEditCategoryItem item(this);
  item.ItemText->setText(line->text());
  if (services_.dialogs->Run(item) != kModalOk) return;
  const QString text = item.ItemText->text().left(kCategoryNameSize - 1);
  // An empty text keeps the old name.
  if (!text.isEmpty()) line->setText(text);
}

void TEditCategories::DeleteClick() {
  const int row = Categories->currentRow();
  if (row < 0) return;
  // OK, the dialog's only way out and its default, stores the list: the category leaves it only after a
  // question naming it, whose No is the default; the focus then goes to the list, not to Delete.
  const bool yes = ConfirmDestroying(
      *services_.messages,
      QStringLiteral("Delete the category \"%1\" from the list of categories?").arg(Categories->item(row)->text()),
      QStringLiteral("Delete Category"));
  // The focus goes back to the list whatever the answer.
  Categories->setFocus(Qt::OtherFocusReason);
  // takeItem removes the row from the widget and hands it over, so it is deleted here.
  if (yes) delete Categories->takeItem(row);
}

void TEditCategories::OKClick() {
  // The stored list is rebuilt from the widget in its displayed order, each name converted to the
  // CP1252 code page.
  ClearCategories();
  for (int k = 0; k < Categories->count(); ++k) {
    AddCategory(ToCp1252(Categories->item(k)->text()).c_str());
  }
  bool kept = SaveCategories() == 1;
  // The stored list ends at its first empty value: a shorter list ends right after its last name.
  const int count = CategoryCount();
  if (kept && count < kCategorySlots) {
    // With 5 names, the value Category5 is written empty so that a longer list stored earlier ends
    // after the fifth name. A full list of kCategorySlots needs no end marker.
    kept = Engine().host->WriteRegistryString(kCategoriesRegistryKey, ("Category" + std::to_string(count)).c_str(), "");
  }
  ReportUnsavedSetting(services_, kept, QStringLiteral("The categories"), QString::fromLocal8Bit(RegistryPath().c_str()));
  // The dialog closes with OK even when storing failed, after the failure is reported.
  done(kModalOk);
}

int RunEditCategories(DesktopServices& services, QWidget* parent) {
  TEditCategories editor(services, parent);
  // Filled before running, so showEvent finds activated_ set and keeps the list as filled.
  editor.FormActivate();
  return services.dialogs->Run(editor);
}

}  // namespace corvalin
