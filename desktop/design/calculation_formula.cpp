/*
 * Runs the dialog that builds a calculated field's formula. Keypad keys, the field list and the
 * function list each pass a token or key action to the FormulaEditor held in editor_, and every
 * handler ends by redrawing the read-only Formula line from the editor's display text. InitVars
 * must come first: it sets the record info that fills the field list and checks references for
 * cycles, then loads the stored formula. OK converts the editor's infix tokens to postfix and
 * keeps them in postfix_, and SaveFormula later packs that with the editor's OperandsLeft and
 * OperatorsLeft values.
 */
#include "calculation_formula.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "database_handle.h"
#include "desktop_services.h"
#include "main_window.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// The function list: its texts and what each inserts.
struct FunctionEntry {
  // Caption shown in FunctionList.
  const char* text;
  // Either kTokenFunction or kTokenOperator; it is passed with code to InsertOperatorToken.
  uint8_t kind;
  int code;
};
// Row order matters: the constructor adds the captions in this order and FunctionListClick indexes
// this array by list row, so row 7 ("Power") inserts kOpPower.
const FunctionEntry kFunctionEntries[] = {
    {"Floor", kTokenFunction, kFnFloor}, {"Ceil", kTokenFunction, kFnCeil},   {"Sqrt", kTokenFunction, kFnSqrt},
    {"Sin", kTokenFunction, kFnSin},     {"Cos", kTokenFunction, kFnCos},     {"Ln", kTokenFunction, kFnLn},
    {"Log", kTokenFunction, kFnLog},     {"Power", kTokenOperator, kOpPower}, {"Min", kTokenOperator, kOpMin},
    {"Max", kTokenOperator, kOpMax},     {"Avg", kTokenOperator, kOpAvg},     {"Mod", kTokenOperator, kOpMod},
    {"<", kTokenOperator, kOpLess},      {">", kTokenOperator, kOpGreater},   {"<=", kTokenOperator, kOpLessEqual},
    {">=", kTokenOperator, kOpGreaterEqual}, {"!=", kTokenOperator, kOpNotEqual}, {"==", kTokenOperator, kOpEqual},
    {"AND", kTokenOperator, kOpAnd},     {"OR", kTokenOperator, kOpOr},       {"XOR", kTokenOperator, kOpXor},
    {"NOT", kTokenFunction, kFnNot},
};

}  // namespace

TCalculationFormula::TCalculationFormula(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TCalculationFormula"));
  setWindowTitle(QStringLiteral("Calculated Field"));
  setFixedSize(560, 340);

  auto* formulaLabel = new QLabel(QStringLiteral("Formula:"), this);
  formulaLabel->setGeometry(12, 10, 200, 18);
  Formula = new QLineEdit(this);
  Formula->setObjectName(QStringLiteral("Formula"));
  Formula->setGeometry(12, 30, 536, 26);
  // Read-only, so the text changes only through the editor's tokens; typed text would not reach
  // editor_.
  Formula->setReadOnly(true);

  // The keypad: four columns of keys.
  auto key = [this](const QString& name, const QString& caption, int column, int row) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    // Keys sit on a 46-pixel column and 36-pixel row pitch from (12, 68); column 3, row 4 lands at
    // x = 150, y = 212.
    b->setGeometry(12 + column * 46, 68 + row * 36, 42, 30);
    // Without this, a focused key would become the dialog's default and take Enter away from OK.
    b->setAutoDefault(false);
    return b;
  };
  // Calculator layout: 7 8 9 on row 0, 4 5 6 on row 1, 1 2 3 on row 2, and 0 alone at column 0 of
  // row 3 beside the point and negate keys.
  const int digitColumn[10] = {0, 0, 1, 2, 0, 1, 2, 0, 1, 2};
  const int digitRow[10] = {3, 2, 2, 2, 1, 1, 1, 0, 0, 0};
  for (int d = 0; d < 10; ++d) {
    // The "&" makes each digit an Alt mnemonic, so Alt+5 presses the 5 key.
    QPushButton* b = key(QStringLiteral("Digit%1").arg(d), QStringLiteral("&%1").arg(d), digitColumn[d], digitRow[d]);
    connect(b, &QPushButton::clicked, this, [this, d] { DigitClick(d); });
  }
  // The point key reuses DigitClick with -1, the value TypeDigit takes as the decimal point.
  connect(key(QStringLiteral("PointButton"), QStringLiteral("."), 1, 3), &QPushButton::clicked, this,
          [this] { DigitClick(-1); });
  connect(key(QStringLiteral("NegateButton"), QStringLiteral("+ -"), 2, 3), &QPushButton::clicked, this,
          &TCalculationFormula::NegateClick);
  const struct {
    const char* name;
    const char* caption;
    int code;
    int row;
  } operators[] = {{"DivideButton", "/", kOpDivide, 0},
                   {"TimesButton", "*", kOpTimes, 1},
                   {"MinusButton", "-", kOpMinus, 2},
                   {"PlusButton", "+", kOpPlus, 3}};
  for (const auto& o : operators) {
    QPushButton* b = key(QString::fromLatin1(o.name), QString::fromLatin1(o.caption), 3, o.row);
    // Copied into a local so the lambda captures the value itself, not a reference into the
    // operators array, which ends with the constructor.
    const int code = o.code;
    connect(b, &QPushButton::clicked, this, [this, code] { OperatorClick(code); });
  }
  connect(key(QStringLiteral("OpenButton"), QStringLiteral("("), 0, 4), &QPushButton::clicked, this,
          &TCalculationFormula::OpenParenthesisClick);
  connect(key(QStringLiteral("CloseButton"), QStringLiteral(")"), 1, 4), &QPushButton::clicked, this,
          &TCalculationFormula::CloseParenthesisClick);
  connect(key(QStringLiteral("LeftButton"), QStringLiteral("<-"), 2, 4), &QPushButton::clicked, this,
          &TCalculationFormula::CursorLeftClick);
  connect(key(QStringLiteral("RightButton"), QStringLiteral("->"), 3, 4), &QPushButton::clicked, this,
          &TCalculationFormula::CursorRightClick);
  connect(key(QStringLiteral("ClearButton"), QStringLiteral("C"), 0, 5), &QPushButton::clicked, this,
          &TCalculationFormula::ClearClick);
  connect(key(QStringLiteral("ClearAllButton"), QStringLiteral("CA"), 1, 5), &QPushButton::clicked, this,
          &TCalculationFormula::ClearAllClick);

  auto* fieldsLabel = new QLabel(QStringLiteral("Fields:"), this);
  fieldsLabel->setGeometry(206, 66, 160, 18);
  FieldList = new QListWidget(this);
  FieldList->setObjectName(QStringLiteral("FieldList"));
  FieldList->setGeometry(206, 86, 168, 176);
  FieldList->setFont(main.DisplayFont());
  Previous = new QCheckBox(QStringLiteral("Previous"), this);
  Previous->setObjectName(QStringLiteral("Previous"));
  Previous->setGeometry(206, 268, 168, 22);
  Previous->setToolTip(QStringLiteral("Take the field's value from the previous record"));

  auto* functionsLabel = new QLabel(QStringLiteral("Functions:"), this);
  functionsLabel->setGeometry(386, 66, 160, 18);
  FunctionList = new QListWidget(this);
  FunctionList->setObjectName(QStringLiteral("FunctionList"));
  FunctionList->setGeometry(386, 86, 162, 204);
  // Items are added in kFunctionEntries order, so a list row is also an index into that array.
  for (const FunctionEntry& e : kFunctionEntries) FunctionList->addItem(QString::fromLatin1(e.text));

  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(386, 302, 78, 28);
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(470, 302, 78, 28);

  connect(Previous, &QCheckBox::clicked, this, &TCalculationFormula::PreviousClick);
  // itemClicked passes an item; its row is what indexes fieldOfEntry_ or kFunctionEntries.
  connect(FieldList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { FieldListClick(FieldList->row(item)); });
  connect(FunctionList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { FunctionListClick(FunctionList->row(item)); });
  connect(OKButton, &QPushButton::clicked, this, &TCalculationFormula::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TCalculationFormula::CancelButtonClick);
  // The editor is still empty here; InitVars redraws after loading a formula.
  DrawFormula();
}

void TCalculationFormula::InitVars(CorvalinPDB* db, const DbInfoRecord& info, const corvalin::Formula& formula,
                                   int field) {
  db_ = db;
  // Only the address is kept, so the record must stay alive while the dialog uses it.
  info_ = &info;
  field_ = field;
  FillFieldsList();
  InitCalcField(formula);
}

void TCalculationFormula::FillFieldsList() {
  FieldList->clear();
  fieldOfEntry_.clear();
  // Without record info the field list stays empty and no field click can insert anything.
  if (!info_) return;
  // The field order may be damaged in a file: each field is listed once, the rest in number order.
  bool listed[kFieldCount] = {};
  std::vector<int> order;
  // Example: an order beginning 2, 2, 0 lists field 2 then field 0, dropping the repeat; entries
  // at or above kFieldCount are ignored.
  for (uint8_t j : info_->fieldOrder) {
    if (j < kFieldCount && !listed[j]) {
      listed[j] = true;
      order.push_back(j);
    }
  }
  // Every field the order never named follows in ascending number, so all kFieldCount fields
  // appear once.
  for (int j = 0; j < kFieldCount; ++j)
    if (!listed[j]) order.push_back(j);
  for (int j : order) {
    const FieldDefinition& f = info_->fields[j];
    FieldList->addItem(FromCp1252Field(f.name));
    // Kept parallel to FieldList rows, since the displayed order differs from field numbers.
    fieldOfEntry_.push_back(j);
  }
}

void TCalculationFormula::InitCalcField(const corvalin::Formula& formula) {
  // "Previous" starts unchecked for every load, both in the editor and on screen.
  editor_.previous = false;
  Previous->setChecked(false);
  if (!editor_.Load(formula)) {
    Error(QStringLiteral("Formula is corrupt or invalid, will now be cleared."), QStringLiteral("Error"));
    // A formula that fails to load is replaced by an empty one rather than kept partly loaded.
    editor_.Reset();
  }
  DrawFormula();
}

void TCalculationFormula::SaveFormula(corvalin::Formula* formula) const {
  // A null target is ignored; postfix_ is only filled by a successful OK.
  if (formula) *formula = FormulaFromPostfix(postfix_, editor_.OperandsLeft(), editor_.OperatorsLeft());
}

void TCalculationFormula::FreeCalcStuff() {
  editor_.Reset();
  postfix_.clear();
}

void TCalculationFormula::DrawFormula() { Formula->setText(QString::fromLatin1(editor_.DisplayText().c_str())); }

void TCalculationFormula::Error(const QString& text, const QString& caption) {
  main_.Services().messages->Show(text, caption, DesktopIcon::Warning, DesktopButtons::Ok);
}

void TCalculationFormula::Apply(FormulaEditor::Outcome outcome) {
  // Running out of operators only warns; the display is redrawn either way.
  if (outcome == FormulaEditor::kBudgetUsedUp)
    Error(QStringLiteral("All available operators are used up."), QStringLiteral("Error"));
  DrawFormula();
}

void TCalculationFormula::DigitClick(int digit) { Apply(editor_.TypeDigit(digit)); }

void TCalculationFormula::NegateClick() {
  editor_.NegateNumberAtCursor();
  DrawFormula();
}

void TCalculationFormula::OperatorClick(int code) { Apply(editor_.InsertOperatorToken(kTokenOperator, code)); }

void TCalculationFormula::OpenParenthesisClick() { Apply(editor_.InsertToken(EditToken::Open())); }

void TCalculationFormula::CloseParenthesisClick() { Apply(editor_.InsertToken(EditToken::Close())); }

void TCalculationFormula::CursorLeftClick() {
  editor_.CursorLeft();
  DrawFormula();
}

void TCalculationFormula::CursorRightClick() {
  editor_.CursorRight();
  DrawFormula();
}

void TCalculationFormula::ClearClick() {
  editor_.DeleteTokenAtCursor();
  DrawFormula();
}

void TCalculationFormula::ClearAllClick() {
  editor_.Reset();
  DrawFormula();
}

void TCalculationFormula::PreviousClick() {
  // Toggles from the editor's own flag and resets the box to match, so the check mark always
  // mirrors editor_.previous.
  editor_.previous = !editor_.previous;
  Previous->setChecked(editor_.previous);
}

void TCalculationFormula::FieldListClick(int row) {
  // Rows outside fieldOfEntry_, including -1, are ignored.
  if (row < 0 || row >= int(fieldOfEntry_.size())) return;
  const int field = fieldOfEntry_[size_t(row)];
  // A value of the previous record is already calculated; one of this record must not depend on the
  // field being calculated.
  if (!editor_.previous && info_ && ReferenceMakesCycle(*info_, field_, field)) {
    Error(field == field_ ? QStringLiteral("A formula cannot use the value of its own field.")
                          : QStringLiteral("This field is calculated from the field being edited, so a formula "
                                           "of this field cannot use it."),
          QStringLiteral("Error"));
    return;
  }
  // Field tokens are 1-based and negated for the previous record: field 4 becomes 5, or -5 with
  // Previous; the +1 keeps field 0 apart from its negation.
  Apply(editor_.InsertToken(EditToken::Field(editor_.previous ? -(field + 1) : field + 1)));
}

void TCalculationFormula::FunctionListClick(int row) {
  // Number of table entries (22), so a row past the list's end is rejected.
  const int n = int(sizeof kFunctionEntries / sizeof kFunctionEntries[0]);
  if (row < 0 || row >= n) return;
  Apply(editor_.InsertOperatorToken(kFunctionEntries[row].kind, kFunctionEntries[row].code));
}

void TCalculationFormula::OKButtonClick() {
  // An empty formula is refused before conversion and the dialog stays open.
  if (editor_.Tokens().empty()) {
    Error(QStringLiteral("Formula is empty.  Please enter a valid formula."), QStringLiteral("ERROR"));
    return;
  }
  std::vector<EditToken> postfix;
  // On a failed conversion the dialog stays open and postfix_ keeps its earlier value.
  if (!InfixToPostfix(editor_.Tokens(), &postfix)) {
    Error(QStringLiteral("Invalid formula. Please enter a valid formula."), QStringLiteral("ERROR"));
    return;
  }
  // postfix_ is replaced only after a successful conversion, then the dialog closes with kModalOk.
  postfix_ = std::move(postfix);
  done(kModalOk);
}

void TCalculationFormula::CancelButtonClick() { done(kModalCancel); }

}  // namespace corvalin
