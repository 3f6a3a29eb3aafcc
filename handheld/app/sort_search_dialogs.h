// Dialog 114 "Sort" (three sort keys of the database or of a view) and dialog 118 "Search Database"
// (the search settings record 0 keeps: text, field, case, match).
#pragma once

#include <QComboBox>
#include <QLineEdit>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

class SortDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit SortDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  void LoadSortDialog();
  // 1 stored, 0 refused (a field that may not be a sort key; the engine said why).
  int StoreSortDialog();
  QComboBox* FieldList(int key) { return fields_[key]; }          // 1014, 1015, 1016
  QComboBox* DirectionList(int key) { return directions_[key]; }  // 1019, 1018, 1017

 private:
  const SortKey* Keys() const;
  HandheldApp& app_;
  QComboBox* fields_[3];
  QComboBox* directions_[3];
  std::vector<int> listedFields_;  // list position p >= 1 -> field number
};

class SearchDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit SearchDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  QLineEdit* TextEdit() { return text_; }        // 1003
  QComboBox* FieldList() { return field_; }     // 1004

 private:
  HandheldApp& app_;
  QLineEdit* text_;
  QComboBox* field_;
  QComboBox* case_;
  QComboBox* match_;
};

}  // namespace corvalin::handheld
