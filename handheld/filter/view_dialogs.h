// The views dialogs of the handheld program: 124 "Edit Views" (the views of the database: New, Copy,
// Edit, Delete), 121 "Edit View" (a view's name, action, target database and live updating; its fields,
// sort keys and filter rows through 122, the Sort dialog and the Filter dialog) and 122 "Fields Setup"
// (per field of the view: list column and width, record view, export/print, and the field order). They
// change record 0 in memory at once; the database reaches its file when it is saved. Control ids are
// object names.
#pragma once

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <vector>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// Fills view `view` from the database's current layout (field order, column widths and flags, filter
// rows, sort keys).
void CopyLayoutToView(int view, CorvalinPDB& db);

class EditViewsDialog : public HandheldDialog {
  Q_OBJECT
 public:
  static constexpr int kNew = 40002;
  static constexpr int kDelete = 40004;
  static constexpr int kEdit = 40026;
  static constexpr int kCopy = 40025;

  explicit EditViewsDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  void FillViewList();
  QListWidget* List() { return list_; }  // 1031

 private:
  // Runs Edit View on view `view`; its result.
  int EditView(int view);
  int Selection() const;
  HandheldApp& app_;
  QListWidget* list_;
};

class EditViewDialog : public HandheldDialog {
  Q_OBJECT
 public:
  static constexpr int kDone = 40022;
  static constexpr int kFields = 40043;
  static constexpr int kSort = 40046;
  static constexpr int kFilter = 40049;
  static constexpr int kCancel = 40026;

  explicit EditViewDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int) override {}
  // 1 stored; 0 refused (the name is taken by another view or empty).
  int StoreView();
  // The show/hide of the action's controls.
  void ShowActionControls();

  QLineEdit* NameEdit() { return name_; }         // 1020
  QComboBox* ActionList() { return action_; }     // 1021
  QComboBox* DatabaseList() { return databases_; }  // 1022
  QComboBox* LiveUpdateList() { return live_; }   // 1023
  QLabel* DatabaseLabel() { return databaseLabel_; }  // 1009

 private:
  void FillDatabaseList();
  HandheldApp& app_;
  QLineEdit* name_;
  QComboBox* action_;
  QLabel* databaseLabel_;
  QComboBox* databases_;
  QComboBox* live_;
};

class FieldsSetupDialog : public HandheldDialog {
  Q_OBJECT
 public:
  static constexpr int kMoveUp = 40021;
  static constexpr int kMoveDown = 40022;

  explicit FieldsSetupDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int) override {}

  void FillFieldList();
  void ShowPosition(int position);
  void StorePosition(int position);
  // The position in the view's field order shown in list row `row`.
  int PositionOfRow(int row) const;

  QListWidget* FieldList() { return fields_; }   // 1010
  QComboBox* ListViewList() { return inList_; }  // 1025
  QLineEdit* WidthEdit() { return width_; }      // 1026
  QLabel* PixelsLabel() { return pixels_; }      // 1082
  QComboBox* RecordViewList() { return inRecord_; }  // 1027
  QComboBox* ExportList() { return export_; }    // 1028

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  const ViewDefinition* View() const;
  void Move(int step);
  HandheldApp& app_;
  QBoxLayout* layout_;
  QListWidget* fields_;
  QComboBox* inList_;
  QLineEdit* width_;
  QLabel* pixels_;
  QComboBox* inRecord_;
  QComboBox* export_;
  std::vector<int> positions_;  // list row -> position in the view's field order
  int shown_ = -1;              // the position shown
  bool filling_ = false;
};

}  // namespace corvalin::handheld
