// Two dialogs of the main window:
//   TCorvalinWelcome "Welcome to Corvalin", shown at start-up: open a recent database, browse for one or
//   create a new one; its result tells TDatabaseListView::ShowWelcome what to do (1 the recent file at
//   history entry chosenIndex, 2 nothing, 3 File > Open, 4 File > New).
//   TAboutBox "About": the product, the maker's links and the installed products from the registry.
#pragma once

#include <QDialog>
#include <QVector>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace corvalin {

class RegistryStore;
struct DesktopServices;
struct DesktopState;

// The registry key of the installed products: one string value per product, name = product name,
// value = installed version.
extern const char* const kInstalledPackagesKey;  // "\Software\Brevik Software\Corvalin4\Installed\Packages"

class TCorvalinWelcome : public QDialog {
  Q_OBJECT

 public:
  // Results besides 1 (a recent file) and 2 (Cancel).
  static constexpr int kBrowse = 3;
  static constexpr int kNewDatabase = 4;

  explicit TCorvalinWelcome(DesktopState& state, QWidget* parent = nullptr);

  // The history entry of the chosen line. Lines list the non-empty history entries in order, so the
  // entry of line k is the k-th non-empty one, also when the history has gaps.
  int chosenIndex = 0;

  void FormCreate();
  void RecentFilesClick(int line);
  void BrowseOtherDatabasesClick();
  void NewDatabaseClick();
  void CancelClick();
  // The check box into the show-welcome setting.
  void SaveShowAtStartup();

  QLabel* PromptLabel = nullptr;
  QGroupBox* RecentGroup = nullptr;
  QListWidget* RecentFiles = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* BrowseOtherDatabases = nullptr;
  QPushButton* NewDatabase = nullptr;
  QCheckBox* ShowAtStartup = nullptr;

 public slots:
  // Closing the window otherwise: Cancel's result, the setting left as it was.
  void reject() override;

 private:
  DesktopState& state_;
  QVector<int> entryOfLine_;
};

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  TAboutBox(DesktopServices& services, RegistryStore& registry, uint32_t& inactivityMs, QWidget* parent = nullptr);

  // The packages list from the registry ("name version" lines); the key is created when missing.
  void ListInstalledPackages();
  void WebsiteClick();
  void GalleryClick();

  QLabel* Picture = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Website = nullptr;
  QLabel* Gallery = nullptr;
  QListWidget* PackagesList = nullptr;
  QPushButton* OKButton = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  DesktopServices& services_;
  RegistryStore& registry_;
  uint32_t& inactivityMs_;
};

}  // namespace corvalin
