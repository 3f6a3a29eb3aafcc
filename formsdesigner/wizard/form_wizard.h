// The form creation wizard: four pages (how the fields are chosen, which fields, their order, the
// options) over the Qt-free build of wizard_build.h. Each page is a dialog of its own ending with Next
// (kModalOk), Previous (kModalThird) or Cancel (kModalCancel); FormWizard walks them in the wizard's
// sequence through the services' dialog runner, builds the forms and opens the page to show. Cancel on
// any page creates nothing.
//
// DesignerDialogs is the program's set of dialogs: the wizard, the welcome dialog, the form chooser, the
// copy dialog and the preferences (designer_dialogs.h).
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "forms_seams.h"
#include "wizard_build.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace corvalin {

struct DbInfoRecord;
struct DesktopServices;

namespace designer {

class TFormsForm;

// The buttons every page has: Previous (not on page 1), Next (the default) and Cancel.
class WizardPage : public QDialog {
  Q_OBJECT

 public:
  WizardPage(const char* name, const QString& title, bool previous, QWidget* parent);
  virtual void NextClick() { done(1); }
  void PreviousClick() { done(3); }
  void CancelClick() { done(2); }

  QPushButton* NextButton = nullptr;
  QPushButton* PreviousButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  QWidget* Body() const { return body_; }

 private:
  QWidget* body_ = nullptr;
};

// Page 1: from a view, or by hand.
class TFormWizardBegin : public WizardPage {
  Q_OBJECT

 public:
  explicit TFormWizardBegin(QWidget* parent = nullptr);
  // Every activation: the view names of the layout, keeping the previous choice (the first view when
  // there was none). A database without views is not offered forms based on one: that choice is greyed
  // (its tip says why) and the fields are chosen by hand.
  void FillViews(const DbInfoRecord& info);
  bool FromView() const;
  int ChosenView() const;  // -1 none

  QGroupBox* SelectionGroup = nullptr;
  QButtonGroup* Selection = nullptr;
  QAbstractButton* ByViewButton = nullptr;
  QAbstractButton* ByHandButton = nullptr;
  QLabel* ViewLabel = nullptr;
  QComboBox* ViewList = nullptr;

 private:
  void SelectionClick();
  std::vector<int> views_;
};

// Page 2: the fields to lay out.
class TCreateFormWizardSelectFields : public WizardPage {
  Q_OBJECT

 public:
  explicit TCreateFormWizardSelectFields(QWidget* parent = nullptr);
  void LoadFields(const WizardFields& fields, const DbInfoRecord& info);
  void StoreSelection(WizardFields& fields) const;
  void AddClick();
  void RemoveClick();
  void SelectAllClick();
  void SelectNoneClick();

  QListWidget* AvailableList = nullptr;
  QListWidget* SelectedList = nullptr;
  QPushButton *AddButton = nullptr, *RemoveButton = nullptr, *SelectAllButton = nullptr, *SelectNoneButton = nullptr;
};

// Page 3: the order of the chosen fields.
class TCreateFormWizardFieldOrder : public WizardPage {
  Q_OBJECT

 public:
  explicit TCreateFormWizardFieldOrder(QWidget* parent = nullptr);
  void LoadFields(const WizardFields& fields, const DbInfoRecord& info);
  void StoreOrder(WizardFields& fields) const;
  void UpClick();
  void DownClick();

  QListWidget* FieldList = nullptr;
  QToolButton* UpButton = nullptr;
  QToolButton* DownButton = nullptr;

 private:
  void UpdateArrows();
};

// Page 4: style, size, colour, names and buttons. Next refuses a missing size and a height on which the
// tallest selected row cannot fit.
class TCreateFormWizardOptions : public WizardPage {
  Q_OBJECT

 public:
  TCreateFormWizardOptions(DesktopServices& services, const ColourChooser& chooseColour, QWidget* parent = nullptr);
  // Before each run of the page: the fields it checks the rows of, and the base names' limits.
  void Prepare(const WizardFields& fields, const DbInfoRecord& info);
  WizardOptions Options() const;
  void NextClick() override;
  void FormSizeChange();
  void StyleClick();
  void ColorButtonClick();

  QGroupBox* StyleGroup = nullptr;
  QButtonGroup* Style = nullptr;
  QGroupBox* TabOptions = nullptr;
  QLineEdit* TabBaseName = nullptr;
  QLabel* FormSizeLabel = nullptr;
  QComboBox* FormSizeList = nullptr;
  QLabel *HeightLabel = nullptr, *WidthLabel = nullptr;
  QLineEdit *FormHeightEdit = nullptr, *FormWidthEdit = nullptr;
  QPushButton* ColorButton = nullptr;
  QLineEdit* FormBaseName = nullptr;
  QLineEdit* FormBaseTitle = nullptr;
  QGroupBox* ButtonsGroup = nullptr;
  QCheckBox *OKButtonCheck = nullptr, *CancelButtonCheck = nullptr, *DetailsButtonCheck = nullptr,
            *NewButtonCheck = nullptr;

 private:
  void ShowColour();
  DesktopServices& services_;
  const ColourChooser& chooseColour_;
  uint8_t colour_[3] = {233, 233, 233};
  const WizardFields* fields_ = nullptr;
  const DbInfoRecord* info_ = nullptr;
};

// One run of the wizard from the main window.
class FormWizard {
 public:
  explicit FormWizard(TFormsForm& main);
  ~FormWizard();
  void Run();

  TFormWizardBegin* Begin = nullptr;
  TCreateFormWizardSelectFields* SelectFields = nullptr;
  TCreateFormWizardFieldOrder* FieldOrder = nullptr;
  TCreateFormWizardOptions* WizardOptionsPage = nullptr;
  WizardResult result;

 private:
  TFormsForm& main_;
};

// The dialogs of the program (each needs the main window: Attach it once the window exists).
class DesignerDialogs : public FormsDialogs {
 public:
  void Attach(TFormsForm& main) { main_ = &main; }
  // A run that waits for no one (--describe-and-exit) shows no welcome dialog.
  bool skipWelcome = false;
  bool RunWelcome() override;
  void RunWizard() override;
  int RunChooseForm(int* index) override;
  bool RunCopyForm(CopyChoice& choice) override;
  bool RunPreferences() override;

 private:
  TFormsForm* main_ = nullptr;
};

}  // namespace designer
}  // namespace corvalin
