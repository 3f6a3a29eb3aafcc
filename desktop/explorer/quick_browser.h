// The explorer panel TQuickBrowser ("DB Browser"): a narrow panel over the main window's database
// windows that lists the databases of one handheld user by name. The user picks a handheld user and a
// category; a double click on a name opens that database in a new database window; Browse opens any
// file. It searches the folders of the directory loaded at start-up (SharedUserData) the way the
// database picker does, and shares the picker's category choice and last chosen file.
//
// The panel is a child widget of the main window (not a database window, so clicking it leaves the
// active database window as it is), made once and hidden rather than destroyed. Its place is given in
// the main window's client area below the menu bar, as the Left/Top pair of ClientGeometry.
#pragma once

#include <QFrame>
#include <QPoint>
#include <functional>
#include <vector>

#include "picker_search.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace corvalin {

class TDatabaseListView;

class TQuickBrowser : public QFrame {
  Q_OBJECT

 public:
  // FormCreate: the user list from SharedUserData, the last chosen user selected.
  explicit TQuickBrowser(TDatabaseListView& main);
  ~TQuickBrowser() override;

  // Opens a database by path into a new window (TDatabaseListView::OpenDatabaseByPath).
  std::function<void(const QString&)> openDatabaseByPath;
  // Gives the keyboard back to the active database window (TDatabaseListView::FocusActiveListWindow).
  std::function<void()> focusActiveListWindow;

  void FillBrowserUsers();
  void RefreshList();
  int SearchDatabases(int userIndex, const QString& category);
  void SelectCategoryItem();
  void ClearFoundFiles();

  void FormShow();
  void FormClose();
  void UserListChange();
  void CategoryListChange();
  void PDBFilesDblClick();
  void BrowseClick();

  // The panel's place and size in the main window's client area (below the menu bar).
  QRect ClientGeometry() const;
  void SetClientGeometry(const QRect& rect);

  const std::vector<FoundDatabaseFile>& FoundFiles() const { return foundFiles_; }
  int LastBrowserUser() const { return lastBrowserUser_; }
  bool BrowserPlaced() const { return browserPlaced_; }

  QLabel* Caption = nullptr;
  QToolButton* CloseBox = nullptr;
  QComboBox* UserList = nullptr;
  QComboBox* CategoryList = nullptr;
  QListWidget* PDBFiles = nullptr;
  QPushButton* Browse = nullptr;
  QLabel* StatusBar = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int ClientTop() const;

  TDatabaseListView& main_;
  std::vector<FoundDatabaseFile> foundFiles_;
  int lastBrowserUser_ = -1;
  bool browserPlaced_ = false;
  bool shownBefore_ = false;
  bool filling_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
};

}  // namespace corvalin
