// The designer's modal dialogs besides the wizard: the form chooser "Select A Form" (TSelectForm), the
// copy dialog "Copy Form" (TCopyNameForm), the preferences "Corvalin Forms Designer Preferences"
// (TPreferencesForm, the grid settings in the registry) and the welcome dialog "Welcome" (TEditStart).
// Each ends with kModalOk, kModalCancel or (the chooser's "&New") kModalThird; messages, files and the
// database picker go through the desktop's services.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvalin {

struct DesktopServices;

namespace designer {

class TFormsForm;

class TSelectForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectForm(TFormsForm& main);
  void OKClick();
  void NewClick();
  int Chosen() const { return chosen_; }

  QListWidget* FormsList = nullptr;
  QPushButton *OKButton = nullptr, *CancelButton = nullptr, *NewButton = nullptr;

 private:
  int chosen_ = -1;
};

class TCopyNameForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCopyNameForm(TFormsForm& main);
  void SelectDBClick();
  void SelectClick();
  void OKClick();
  bool OtherDatabase() const;
  QString DatabasePath() const { return path_; }
  std::string DatabaseName() const { return name_; }

  QButtonGroup* SelectDB = nullptr;
  QPushButton* SelectButton = nullptr;
  QLabel* DatabaseLabel = nullptr;
  QLineEdit* FormName = nullptr;
  QPushButton *OKButton = nullptr, *CancelButton = nullptr;

 private:
  TFormsForm& main_;
  QString path_;
  std::string name_;
};

class TPreferencesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPreferencesForm(DesktopServices& services, QWidget* parent = nullptr);
  // Writes the three values and ends with OK.
  void SaveSettings();

  QCheckBox* ShowGridLines = nullptr;
  QLineEdit* GridSize = nullptr;
  QLabel* GridSizeNote = nullptr;
  QCheckBox* SnapToGrid = nullptr;
  QPushButton *OKButton = nullptr, *CancelButton = nullptr;

 private:
  void GridSizeChange();
};

class TEditStart : public QDialog {
  Q_OBJECT

 public:
  explicit TEditStart(DesktopServices& services, QWidget* parent = nullptr);
  void OKClick();
  bool WizardChosen() const;

  QButtonGroup* Option = nullptr;
  QCheckBox* DoNotShow = nullptr;
  QPushButton* OKButton = nullptr;

 private:
  DesktopServices& services_;
};

}  // namespace designer
}  // namespace corvalin
