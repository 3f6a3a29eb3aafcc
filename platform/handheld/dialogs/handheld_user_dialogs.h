// The handheld user dialogs of the desktop manager and the forms designer: "Install Database To..." (TInstallForm) with its
// "Installation Reminder" (TInstallReminder), the database picker "Select a Corvalin Database File"
// (TPDBSelectForm, reached through ChooseDatabaseFile), the custom users editor (TManageCustomUsers) and
// the category editor (TEditCategories with TEditCategoryItem).
//
// Each dialog keeps its logic in its handler methods, which tests call under the offscreen platform;
// messages, nested dialogs and file dialogs go through the program's DesktopServices.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "handheld_users.h"
#include "picker_search.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTableView;

namespace corvalin {

struct DesktopServices;
struct DesktopState;

// ---- Install ----

class TInstallReminder : public QDialog {
  Q_OBJECT

 public:
  TInstallReminder(DesktopState& state, QWidget* parent = nullptr);

  int ShowCustomUserText = 0;

  void FormShow();
  void OKClick();

  QLabel* PalmReminderLabel1;
  QLabel* PalmReminderLabel2;
  QLabel* CustomUserReminder1;
  QLabel* CustomUserReminder2;
  QLabel* CustomUserReminder3;
  QPushButton* OK;
  QCheckBox* DontRemindAgain;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  DesktopState& state_;
};

class TInstallForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPendingFiles = 5;

  // FormCreate: empties the pending files, builds the directory and fills the list.
  TInstallForm(DesktopServices& services, DesktopState& state, QWidget* parent = nullptr);
  ~TInstallForm() override;

  std::unique_ptr<AllUserData> Users;
  QString PreselectUser;
  QString PendingFiles[kPendingFiles];

  void ClearFileList();
  // Installs the path to the named user ("ALL USERS": every user) without showing the dialog; false when
  // there is no such user or an install failed (after its message).
  bool InstallToUser(const QString& userName, const QString& path);
  // -2 for "ALL USERS", the index of the user of that name (case ignored), -1 when none.
  int FindUserIndex(const QString& userName) const;
  void FillUserList();
  void FormActivate();
  void OKClick();
  void CancelClick();

  QLabel* InstallLabel;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QListWidget* UsersList;
  QPushButton* OK;
  QPushButton* Cancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // One install; the message of a failure names the list line.
  bool InstallOne(int user, const QString& file);

  DesktopServices& services_;
  DesktopState& state_;
};



// ---- Picker ----

// The picker state that outlives the dialog.
struct PickerState {
  QString CategoryFilter = QStringLiteral("All");
  int LastPickerUser = -1;
  int SortColumn = 0;
  bool SortAscending = true;
};
PickerState& SharedPickerState();

// The rows of the picker grid: the data rows (row 1.. of the grid; the header is the view's).
class PickerGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void SetRows(std::vector<PDBFileEntry> rows);
  std::vector<PDBFileEntry>& Rows() { return rows_; }
  void RowsChanged();

 private:
  std::vector<PDBFileEntry> rows_;
};

class TPDBSelectForm : public QDialog {
  Q_OBJECT

 public:
  // FormCreate: the picker's own directory and user list; the last chosen user selected.
  TPDBSelectForm(DesktopServices& services, DesktopState& state, QWidget* parent = nullptr);
  ~TPDBSelectForm() override;

  std::unique_ptr<AllUserData> Users;
  std::vector<FoundDatabaseFile> FoundFiles;

  int SearchDatabases(int userIndex, const QString& category);
  void RefreshList();
  void FreeItems();
  void FillPickerUsers();
  void SortByColumn(int column);
  void SelectCategoryItem();

  void FormActivate();
  void UsersListChange();
  void CategoryListChange();
  void Button1Click();
  // Rows are grid rows: 1 is the first data row.
  void PDBFilesGridSelectCell(int row);
  void PDBFilesGridClickCell(int row, int column);
  void PDBFilesGridDblClickCell(int row);
  void SelectPDBButtonClick();
  void BrowseFileButtonClick();
  void CancelButtonClick();

  // The grid's cell text (grid rows; row 0 the header).
  QString Cell(int row, int column) const;
  int GridRowCount() const;

  QLabel* Label1;
  QComboBox* UsersList;
  QPushButton* Button1;
  QLabel* Label3;
  QPushButton* BrowseFileButton;
  QLabel* Label2;
  QComboBox* CategoryList;
  QTableView* PDBFilesGrid;
  PickerGridModel* GridModel;
  QPushButton* SelectPDBButton;
  QPushButton* CancelButton;
  QStatusBar* StatusBar;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Status(const QString& text);
  void Select(int row);

  DesktopServices& services_;
  DesktopState& state_;
  bool filling_ = false;
};

// Lets the user choose a database file: the picker when there are handheld users, else an open dialog.
// 1 when chosen (the path in state.selectedFilePath, selectedFileRow not -1), else 2 or the picker's
// result.
int ChooseDatabaseFile(QWidget* owner, DesktopServices& services, DesktopState& state);

// ---- Custom users and categories ----

class TManageCustomUsers : public QDialog {
  Q_OBJECT

 public:
  TManageCustomUsers(DesktopServices& services, QWidget* parent = nullptr);

  int CurrentIndex = -1;
  int UserCount = 0;

  void ReloadUsers(int select);
  void ShowUser(int index);
  void SaveUser(int index);
  void DeleteUser(int index);

  void UsersListChange();
  void NewUserClick();
  void UserNameExit();
  void UserTypeListChange();
  void BrowseClick();
  void DeleteUserClick();
  void OKClick();

  QLabel* Label1;
  QComboBox* UsersList;
  QPushButton* NewUser;
  QGroupBox* GroupBox1;
  QLabel* Label2;
  QLineEdit* UserName;
  QLabel* Path;
  QLineEdit* PDBPath;
  QPushButton* Browse;
  QLabel* UserType;
  QComboBox* UserTypeList;
  QLabel* Label3;
  QPushButton* DeleteUser_;
  QPushButton* OK;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;

  DesktopServices& services_;
  bool filling_ = false;
};

class TEditCategoryItem : public QDialog {
  Q_OBJECT

 public:
  explicit TEditCategoryItem(QWidget* parent = nullptr);
  void OKClick();
  void CancelClick();

  QLabel* Label1;
  QLineEdit* ItemText;
  QPushButton* OK;
  QPushButton* Cancel;
};

class TEditCategories : public QDialog {
  Q_OBJECT

 public:
  TEditCategories(DesktopServices& services, QWidget* parent = nullptr);

  void FormActivate();
  void NewClick();
  void RenameClick();
  // Asks (naming the category; No is the default) before the selected line leaves the list.
  void DeleteClick();
  // Stores the dialog's lines as the category list (Rename and Delete included) and closes with OK.
  void OKClick();

  QListWidget* Categories;
  QPushButton* OK;
  QPushButton* New;
  QPushButton* Rename;
  QPushButton* Delete;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  DesktopServices& services_;
  bool activated_ = false;
};

// Shows the category editor modally; its modal result.
int RunEditCategories(DesktopServices& services, QWidget* parent);

}  // namespace corvalin
