// TDetailsForm "Details", the designer's property panel: a live view of the form shown in the current
// design window, or of its selected item, on four tabs (General, Layout, Attributes, Actions). Every
// edit is written at once into the form record of the forms file in memory, marks the file modified and
// makes the design window redraw what changed; there is no OK or Cancel. Filling the panel never runs
// the editing handlers, so showing an item never marks the file modified.

#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "forms_seams.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;

namespace corvalin {

struct FormItem;
struct FormItemAction;
struct FormRecord;

namespace designer {

class TEditForm;
class TFormsForm;

class TDetailsForm : public QWidget {
  Q_OBJECT

 public:
  TDetailsForm(TFormsForm& main, QWidget* parent = nullptr);
  ~TDetailsForm() override;

  void ShowDetails(FormRecord* form, int item, DesignWindow* window, int formIndex);
  void ClearPanel();
  // The design window whose form or item is shown (null: none, or it closed).
  DesignWindow* ShownWindow() const { return window_.data(); }
  void RefreshLayoutValues();

  FormRecord* Form() const { return form_; }
  int Item() const { return item_; }
  // Whether a control is shown on its page (its page may be another than the visible one).
  bool Shown(const QWidget* control) const;
  QString Caption() const { return windowTitle(); }

  // ---- Controls, named as the panel's form names them ----
  QTabWidget* PageControl1 = nullptr;
  QScrollArea *ScrollBox1 = nullptr, *ScrollBox2 = nullptr, *ScrollBox3 = nullptr, *ScrollBox4 = nullptr;
  // General
  QLabel* DataSourceLabel = nullptr;
  QComboBox* DataSourceList = nullptr;
  QGroupBox* CaptionSource = nullptr;
  QButtonGroup* CaptionSourceGroup = nullptr;
  QLabel* SpecifyCaptionLabel = nullptr;
  QPlainTextEdit* CaptionText = nullptr;
  QLabel* FormNameLabel = nullptr;
  QLineEdit* FormName = nullptr;
  QLabel* ShowTitleLabel = nullptr;
  QComboBox* ShowTitleList = nullptr;
  QLabel* FormTitleLabel = nullptr;
  QLineEdit* FormTitle = nullptr;
  QGroupBox *PalmGroup = nullptr, *PPCGroup = nullptr, *DesktopGroup = nullptr, *SmartphoneGroup = nullptr;
  QCheckBox *PalmNewRecordCheck = nullptr, *PalmEditRecordCheck = nullptr;
  QCheckBox *PPCNewRecordCheck = nullptr, *PPCEditRecordCheck = nullptr;
  QCheckBox *DesktopNewRecordCheck = nullptr, *DesktopEditRecordCheck = nullptr;
  QCheckBox *SmartphoneNewRecordCheck = nullptr, *SmartphoneEditRecordCheck = nullptr;
  QLineEdit *PalmScaleFactor = nullptr, *PocketPCScaleFactor = nullptr, *DesktopScaleFactor = nullptr,
            *SmartphoneScaleFactor = nullptr;
  QPushButton* FormColorButton = nullptr;
  QLabel* ShowButtonsLabel = nullptr;
  QComboBox* ShowButtonsList = nullptr;
  QCheckBox *OKButtonCheck = nullptr, *CancelButtonCheck = nullptr, *DetailsButtonCheck = nullptr,
            *NewButtonCheck = nullptr;
  QLabel* FormHeightLabel = nullptr;
  QLineEdit* FormHeight = nullptr;
  QLabel* FormWidthLabel = nullptr;
  QLineEdit* FormWidth = nullptr;
  QLabel* ShapeTypeLabel = nullptr;
  QComboBox* ShapeType = nullptr;
  QGroupBox* ImageLocation = nullptr;
  QButtonGroup* ImageLocationGroup = nullptr;
  QLineEdit* ImageLocationText = nullptr;
  QPushButton* BrowseImageButton = nullptr;
  // Layout
  QLabel *LeftLabel = nullptr, *TopLabel = nullptr, *WidthLabel = nullptr, *HeightLabel = nullptr;
  QLineEdit *LeftValue = nullptr, *TopValue = nullptr, *WidthValue = nullptr, *HeightValue = nullptr;
  QLabel* LinesLabel = nullptr;
  QLineEdit* NumLines = nullptr;
  QLabel* VisibleLinesLabel = nullptr;
  QLineEdit* VisibleLinesText = nullptr;
  QCheckBox* ScaleToFit = nullptr;
  // Attributes
  QLabel* FontLabel = nullptr;
  QComboBox* FontSelect = nullptr;
  QPushButton* TextColorButton = nullptr;
  QCheckBox* ActiveCheckbox = nullptr;
  QPushButton* BackgroundColorButton = nullptr;
  QLabel* DirectionLabel = nullptr;
  QComboBox* DirectionList = nullptr;
  QCheckBox* Editable = nullptr;
  QLabel* JustifyLabel = nullptr;
  QComboBox* JustifyList = nullptr;
  QCheckBox *UnderlineCheck = nullptr, *AutoShiftCheck = nullptr, *ScrollBarCheck = nullptr;
  QLabel* FrameLabel = nullptr;
  QComboBox* FrameList = nullptr;
  QLabel* VisibleLabel = nullptr;
  QComboBox* VisibleList = nullptr;
  QLabel* NonZeroFieldLabel = nullptr;
  QComboBox* NonZeroFieldList = nullptr;
  // Actions
  QLabel *Action1Label = nullptr, *Action2Label = nullptr;
  QComboBox *Action1List = nullptr, *Action2List = nullptr;
  QLabel *FormLabel1 = nullptr, *FormLabel2 = nullptr;
  QComboBox *JumpToFormList = nullptr, *JumpToFormList2 = nullptr;
  QLabel *DatabaseLabel1 = nullptr, *DatabaseLabel2 = nullptr;
  QLineEdit *Database1 = nullptr, *Database2 = nullptr;
  QPushButton *BrowseDatabase1 = nullptr, *BrowseDatabase2 = nullptr;
  QLabel *RecordLabel1 = nullptr, *RecordLabel2 = nullptr;
  QComboBox *RecordList1 = nullptr, *RecordList2 = nullptr;

  // ---- Handlers ----
  void FormNameChange();
  void FormTitleChange();
  void ShowTitleListChange();
  void ShowButtonsListChange();
  void ButtonCheckClick(QCheckBox* check);
  void StartCheckClick(QCheckBox* check);
  void ScaleFactorChange(QLineEdit* edit);
  void FormColorButtonClick();
  void FormWidthChange();
  void FormHeightChange();
  void DataSourceListChange();
  void CaptionSourceClick();
  void CaptionTextChange();
  void ShapeTypeChange();
  void ImageLocationClick();
  void ImageLocationTextChange();
  void BrowseImageButtonClick();
  void ScaleToFitClick();
  void LeftValueChange();
  void TopValueChange();
  void WidthValueChange();
  void HeightValueChange();
  void NumLinesChange();
  void VisibleLinesTextChange();
  void FontSelectChange();
  void EditableClick();
  void ActiveCheckboxClick();
  void StyleListChange(QComboBox* list);
  void AttributeCheckClick(QCheckBox* check);
  void TextColorButtonClick();
  void BackgroundColorButtonClick();
  void VisibleListChange();
  void NonZeroFieldListChange();
  void ActionListChange(int slot);
  void JumpToFormListChange(int slot);
  void RecordListChange(int slot);
  void DatabaseChange(int slot);
  void BrowseDatabaseClick(int slot);

 private:
  void Build();
  // The steps of Build: each page's controls, then the handlers of each page.
  void BuildGeneralPage();
  void BuildSourceControls(QWidget* general);
  void BuildTitleControls(QWidget* general);
  void BuildStartGroups(QWidget* general);
  void BuildButtonAndShapeControls(QWidget* general);
  void BuildImageLocation(QWidget* general);
  void BuildLayoutPage();
  void BuildAttributesPage();
  void BuildActionsPage();
  void ConnectGeneralPage();
  void ConnectLayoutPage();
  void ConnectAttributesPage();
  void ConnectActionsPage();
  void ShowForm();
  void ShowItem();
  void HideAll();
  void LoadFormValues();
  void LoadItemValues();
  void RefreshActionControls();
  void RefreshAction(int slot);
  void SetShown(std::initializer_list<QWidget*> controls, bool shown);
  void SetButtonColour(QPushButton* button, const uint8_t rgb[3]);
  bool ChooseColour(uint8_t rgb[3], QPushButton* button);
  FormItem* CurrentItem() const;
  TEditForm* Window() const;
  void Modified();
  void ItemRedrawn();
  void FormApplied();
  void RefreshItemList();
  // Shows page `page` of PageControl1 (the General page when that tab is hidden).
  void ShowPage(int page);
  QString FieldName(int field) const;
  FormItemAction& Action(int slot) const;

  TFormsForm& main_;
  FormRecord* form_ = nullptr;
  int item_ = -1;
  QPointer<DesignWindow> window_;
  int formIndex_ = -1;
  std::vector<int> dataSourceMap_;
  std::vector<int> conditionMap_;
  // The form ids behind the two target lists (codes 1 and 25); unused for code 35.
  std::vector<uint16_t> targetIds_[2];
  bool loading_ = false;
  QString lastCaption_;
};

}  // namespace designer
}  // namespace corvalin
