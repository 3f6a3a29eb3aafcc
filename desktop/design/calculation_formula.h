// TCalculationFormula, "Calculated Field": the calculator-style editor of a Calculated field's formula.
// The keypad, the field list (in field order, with "Previous" for the previous record's values) and the
// function list insert tokens at the cursor of the infix display; OK turns the infix form into the
// postfix form the engine stores, or says why it cannot. The logic is FormulaEditor (formula_editing.h).
#pragma once

#include <QDialog>
#include <vector>

#include "formula_editing.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;

class TCalculationFormula : public QDialog {
  Q_OBJECT

 public:
  TCalculationFormula(TDatabaseListView& main, QWidget* parent = nullptr);

  // InitVars: the field list from the record-0 image, then InitCalcField on the stored formula. `field`
  // is the Calculated field being edited (its own value and the fields calculated from it are refused
  // as operands).
  void InitVars(CorvalinPDB* db, const DbInfoRecord& info, const corvalin::Formula& formula, int field);
  void FillFieldsList();
  // Loads the stored formula; a corrupt one shows its message and starts empty.
  void InitCalcField(const corvalin::Formula& formula);
  // After OK: the postfix formula with its budgets.
  void SaveFormula(corvalin::Formula* formula) const;
  // After Cancel: forgets the edit state.
  void FreeCalcStuff();
  void DrawFormula();

  // Key handlers.
  void DigitClick(int digit);  // 0-9, -1 the point
  void NegateClick();
  void OperatorClick(int code);
  void OpenParenthesisClick();
  void CloseParenthesisClick();
  void CursorLeftClick();
  void CursorRightClick();
  void ClearClick();
  void ClearAllClick();
  void PreviousClick();
  // A click on entry `row` of FieldList / FunctionList.
  void FieldListClick(int row);
  void FunctionListClick(int row);
  void OKButtonClick();
  void CancelButtonClick();

  FormulaEditor& Editor() { return editor_; }
  // The field number of each FieldList entry.
  const std::vector<int>& FieldOfEntry() const { return fieldOfEntry_; }

  QLineEdit* Formula = nullptr;
  QListWidget* FieldList = nullptr;
  QListWidget* FunctionList = nullptr;
  QCheckBox* Previous = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  void Apply(FormulaEditor::Outcome outcome);
  void Error(const QString& text, const QString& caption);

  TDatabaseListView& main_;
  CorvalinPDB* db_ = nullptr;
  DbInfoRecord const* info_ = nullptr;
  int field_ = -1;
  FormulaEditor editor_;
  std::vector<EditToken> postfix_;
  std::vector<int> fieldOfEntry_;
};

}  // namespace corvalin
