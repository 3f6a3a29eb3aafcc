// TDBProperties, "Edit Database Properties": the hub from which a database's layout and settings are
// edited, on a working copy of record 0 that the caller copies back after OK. Its picture buttons open
// the general settings (TGeneralSettingsForm), the field list, the forms designer, the views, the alarm
// settings, the author and comments (TAuthorForm), the start-up options and the security settings; a
// button held down shows its hint.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "db_info.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;
struct DesktopNeighbours;
struct DesktopServices;

// The dialogs of other parts that the hub opens (the start-up options and the forms designer's
// information) come through DesktopNeighbours::runStartupOptions and showFormsAd; without them the hub
// says that the dialog is not available.

// The registry key and value that name the forms designer's program.
constexpr const char* kProductRegistryKey = "Software\\Brevik Software\\Corvalin4";
constexpr const char* kFormsCurrentPathValue = "FormsCurrentPath";

class TAuthorForm : public QDialog {
  Q_OBJECT

 public:
  TAuthorForm(TDatabaseListView& main, QWidget* parent = nullptr);
  void LoadAuthor(const DbInfoRecord& info);
  // After OK: author (at most 39 characters) and comments (at most 299) into the image.
  void StoreAuthor(DbInfoRecord& info) const;
  void OKButtonClick();
  void CancelButtonClick();

  QLineEdit* Author = nullptr;
  QPlainTextEdit* Comments = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

class TGeneralSettingsForm : public QDialog {
  Q_OBJECT

 public:
  TGeneralSettingsForm(TDatabaseListView& main, QWidget* parent = nullptr);
  // The image, the database's name and file path (whose folder gives the categories).
  void LoadSettings(DbInfoRecord& info, const std::string& name, const std::string& path);
  // Fills the Category list and selects the image's category.
  void FillCategories();
  void CategoryChoose(int index);
  void OKButtonClick();
  void CancelButtonClick();
  // The name and category chosen (Windows-1252).
  std::string Name() const;
  std::string Category() const;

  QLineEdit* DatabaseName = nullptr;
  QComboBox* CategoryList = nullptr;
  QCheckBox* GlobalFind = nullptr;
  QCheckBox* Backup = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  TDatabaseListView& main_;
  DbInfoRecord* info_ = nullptr;
  std::string path_;
};

class TDBProperties : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kIdleHint = "Click and Hold a button for hints on using that feature";

  // `neighbours` give the dialogs of other parts that the hub opens.
  TDBProperties(TDatabaseListView& main, DesktopNeighbours& neighbours, QWidget* parent = nullptr);
  // Binds the working copy (the caller's copy of record 0, copied back by the caller after OK), the
  // new-database flag and the database.
  void SetDatabase(DbInfoRecord& info, bool untitled, CorvalinPDB* db);
  // On activation: a new database runs the general settings and the field list at once.
  void FormActivate();

  void GeneralSettingsButtonClick();
  void FieldsSetupButtonClick();
  void FormsButtonClick();
  void ViewsButtonClick();
  void AlarmsClick();
  void AuthorButtonClick();
  void ExtrasClick();
  void SecurityButtonClick();
  void OKButtonClick();
  void CancelClick();
  // The hint label while a button is held (its hint) and after it is released (the idle text).
  void ButtonPressed(QToolButton* button);
  void ButtonReleased();

  QToolButton* GeneralSettingsButton = nullptr;
  QToolButton* FieldsSetupButton = nullptr;
  QToolButton* FormsButton = nullptr;
  QToolButton* ViewsButton = nullptr;
  QToolButton* Alarms = nullptr;
  QToolButton* AuthorButton = nullptr;
  QToolButton* Extras = nullptr;
  QToolButton* SecurityButton = nullptr;
  QLabel* HintLabel = nullptr;
  QPushButton* OKButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QToolButton* PictureButton(const QString& name, const QString& caption, const QString& hint, int icon, int x,
                             int y, void (TDBProperties::*handler)());
  void NotAvailable(const QString& what);

  TDatabaseListView& main_;
  DesktopNeighbours& neighbours_;
  DbInfoRecord* info_ = nullptr;
  CorvalinPDB* db_ = nullptr;
  bool untitled_ = false;
  bool activated_ = false;
};

// The forms designer's program: the one "FormsCurrentPath" names (CVForms writes it when it runs), else
// CVForms beside this program (in its folder, or in the build's "formsdesigner" folder beside it); a
// registered place that is gone when none of them is there; empty when nothing names one.
QString FormsDesignerProgram(DesktopServices& services);

// The forms designer for a database file: started through the launcher with the path as its one
// argument (FormsDesignerProgram), TFormsAd when there is none; "Could Not Launch Command" when the
// start fails.
void StartFormsDesigner(TDatabaseListView& main, DesktopNeighbours& neighbours, QWidget* parent,
                        const QString& databasePath);

}  // namespace corvalin
