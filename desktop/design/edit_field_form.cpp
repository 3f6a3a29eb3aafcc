/*
 * Builds and runs the Edit Field dialog and its Default Value sub-dialog. TEditFieldForm keeps a
 * FieldDialogState: LoadFieldDefinition fills it from a record-0 image, WriteControls and
 * ReadControls move it to and from the widgets, and ShowTypeControls shows only the rows the
 * chosen type uses. On OK the default value, encryption, counts and text lengths are checked, and
 * a FieldChangePlan for the existing records is agreed. ApplyChanges, run by the owner after OK,
 * writes the image into the database, carries the records and defines the field. The default,
 * popup, formula and plug-in dialogs all write into the same state.
 */
#include "edit_field_form.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <memory>

#include "calculation_formula.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "desktop_user_dialogs.h"
#include "dialog_buttons.h"
#include "encryption.h"
#include "external_fields.h"
#include "field_values.h"
#include "file_checks.h"
#include "file_utils.h"
#include "main_window.h"
#include "popup_menus.h"
#include "popups.h"
#include "sort.h"
#include "text_limit.h"
#include "type_change.h"

namespace corvalin {

namespace {

// Put first in lists that allow choosing no field, so in those lists a field's entry index is its
// field number plus one.
const QString kNoField = QStringLiteral("No Field");

QString FieldNameText(const FieldDefinition& f) {
  return FromCp1252Field(f.name);
}

QStringList FieldNames(const DbInfoRecord& info) {
  QStringList names;
  for (const FieldDefinition& f : info.fields) names << FieldNameText(f);
  return names;
}

void FillList(QComboBox* list, const QStringList& entries, bool noField) {
  // The blocker stops clear and refill from emitting currentIndexChanged, so connected handlers
  // such as ShowConstantEdits do not run on a half-filled list.
  const QSignalBlocker block(list);
  list->clear();
  if (noField) list->addItem(kNoField);
  list->addItems(entries);
}

void SelectIndex(QComboBox* list, int index) {
  const QSignalBlocker block(list);
  // An index outside the list falls back to the first entry, or to -1 (nothing selected) when the
  // list is empty: index 7 in a 5-entry list selects entry 0.
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : (list->count() ? 0 : -1));
}

QComboBox* List(QWidget* parent, const QString& name, const QStringList& entries = {}) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->addItems(entries);
  list->setMaxVisibleItems(20);
  return list;
}

QLineEdit* Edit(QWidget* parent, const QString& name, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  return edit;
}

QCheckBox* Box(QWidget* parent, const QString& name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

// A row of the form holding several controls side by side.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> controls, int stretchAt = 0) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  int i = 0;
  // Only the control at stretchAt (the first by default) takes the spare width.
  for (QWidget* c : controls) layout->addWidget(c, i++ == stretchAt ? 1 : 0);
  return row;
}

// False, after the rule's sentence naming the field, when the rule of a given value refuses the default
// value that field `field` takes as `state` defines it ("42abc" for an Integer): a new record would hold
// the field's empty value instead.
bool DefaultValueAccepted(TDatabaseListView& main, const FieldDialogState& state, int field) {
  // The state is stored into a new, separate image, so judging a default changes nothing that the
  // caller holds.
  auto judged = std::make_unique<DbInfoRecord>();
  StoreFieldState(state, judged.get(), field);
  // An empty sentence means the rule accepts the default.
  const std::string refused = RefusedDefaultSentence(*judged, field);
  if (refused.empty()) return true;
  main.Services().messages->Show(FromCp1252(refused), QStringLiteral("ERROR"), DesktopIcon::Warning,
                                 DesktopButtons::Ok);
  return false;
}

}  // namespace

// ---- TDefaultValueForm ----

TDefaultValueForm::TDefaultValueForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TDefaultValueForm"));
  setWindowTitle(QStringLiteral("Default Value"));
  setFixedSize(340, 190);
  ValueFromPreviousRecord = Box(this, QStringLiteral("ValueFromPreviousRecord"), QStringLiteral("Value From Previous Record"));
  ValueFromPreviousRecord->setGeometry(16, 12, 300, 22);
  DefaultValueLabel = new QLabel(QStringLiteral("Default Value:"), this);
  DefaultValueLabel->setObjectName(QStringLiteral("DefaultValueLabel"));
  DefaultValueLabel->setGeometry(16, 44, 300, 18);
  DefaultValueLabel->setFont(main.DisplayFont());
  TakeValueFrom = List(this, QStringLiteral("TakeValueFrom"));
  // TakeValueFrom, DefaultValueText and DefaultValueCheck share the same place; ShowControls makes
  // only one of them visible.
  TakeValueFrom->setGeometry(16, 66, 308, 26);
  DefaultValueText = new QPlainTextEdit(this);
  DefaultValueText->setObjectName(QStringLiteral("DefaultValueText"));
  DefaultValueText->setGeometry(16, 66, 308, 64);
  DefaultValueCheck = Box(this, QStringLiteral("DefaultValueCheck"), QStringLiteral("Checked"));
  DefaultValueCheck->setGeometry(16, 66, 300, 22);
  AddOkCancelRow(this, 164, 150);
  connect(ValueFromPreviousRecord, &QCheckBox::clicked, this, &TDefaultValueForm::PreviousRecordClick);
  // The default block keeps 29 characters and its end mark.
  LimitPlainText(DefaultValueText, 29);
}

// A previousSource in 0 to kFieldCount - 1 takes the value from that field of the previous record;
// any other value (StoreDefault writes 255) means the block holds the default. For a check box
// only block[0] counts, and non-zero means checked.
void TDefaultValueForm::LoadDefault(const DbInfoRecord& info, int type, const char block[30], int previousSource) {
  type_ = type;
  FillList(TakeValueFrom, FieldNames(info), false);
  const bool previous = previousSource >= 0 && previousSource < kFieldCount;
  ValueFromPreviousRecord->setChecked(previous);
  // Without a previous source the list still selects the first field, so it has a selection if the
  // box is checked later.
  SelectIndex(TakeValueFrom, previous ? previousSource : 0);
  DefaultValueCheck->setChecked(block[0] != 0);
  // At most 29 bytes of the block are read, matching the limit set on the text edit.
  DefaultValueText->setPlainText(FromCp1252Bounded(block, 29));
  ShowControls();
}

void TDefaultValueForm::ShowControls() {
  const bool previous = ValueFromPreviousRecord->isChecked();
  TakeValueFrom->setVisible(previous);
  // A check-box field shows a check mark in place of the text edit.
  DefaultValueText->setVisible(!previous && type_ != kFieldCheckBox);
  DefaultValueCheck->setVisible(!previous && type_ == kFieldCheckBox);
  DefaultValueLabel->setText(previous ? QStringLiteral("Take Value From:") : QStringLiteral("Default Value:"));
}

void TDefaultValueForm::StoreDefault(char block[30], int* previousSource) const {
  // When the previous-record box is checked, only previousSource changes and the block is left as
  // it was; an empty list (index -1) stores 255, the same as no source.
  if (ValueFromPreviousRecord->isChecked()) {
    *previousSource = TakeValueFrom->currentIndex() >= 0 ? TakeValueFrom->currentIndex() : 255;
    return;
  }
  *previousSource = 255;
  // The block is cleared first so a shorter text leaves zeros after it. At most 29 bytes are
  // copied, so byte 29 always stays zero: a 40-character text keeps its first 29.
  std::memset(block, 0, 30);
  if (type_ == kFieldCheckBox) {
    block[0] = DefaultValueCheck->isChecked() ? 1 : 0;
  } else {
    const std::string text = ToCp1252(DefaultValueText->toPlainText());
    std::memcpy(block, text.data(), text.size() < 29 ? text.size() : 29);
  }
}

void TDefaultValueForm::PreviousRecordClick() { ShowControls(); }
void TDefaultValueForm::OKButtonClick() {
  // The default as typed, judged for the field the Edit Field dialog defines: a refused one keeps this open.
  if (auto* edit = qobject_cast<TEditFieldForm*>(parentWidget())) {
    // State() reads the parent's controls. This copy takes the new default, so the parent's own
    // state changes only through its own StoreDefault after OK.
    FieldDialogState state = edit->State();
    StoreDefault(state.defaultBlock, &state.previousSource);
    if (!DefaultValueAccepted(main_, state, edit->Field())) return;
  }
  // With a parent that is not a TEditFieldForm, no judgement is made and OK always closes.
  done(kModalOk);
}
void TDefaultValueForm::CancelButtonClick() { done(kModalCancel); }

// ---- TEditFieldForm ----

TEditFieldForm::TEditFieldForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TEditFieldForm"));
  setWindowTitle(QStringLiteral("Edit Field"));
  const QFont display = main.DisplayFont();

  // One byte less than the stored name is allowed, leaving room for the end mark.
  FieldName = Edit(this, QStringLiteral("FieldName"), int(sizeof(FieldDefinition::name)) - 1);
  FieldName->setFont(display);
  QStringList types;
  for (const char* name : kFieldTypeListNames) types << QString::fromLatin1(name);
  FieldType = List(this, QStringLiteral("FieldType"), types);
  MaxCharacters = Edit(this, QStringLiteral("MaxCharacters"), 10);
  DecimalPlaces = List(this, QStringLiteral("DecimalPlaces"),
                       {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
  PixelsShown = Edit(this, QStringLiteral("PixelsShown"), 10);
  DateBehavior = List(this, QStringLiteral("DateBehavior"),
                      {QStringLiteral("Ask User for Date"), QStringLiteral("Date Record Added"),
                       QStringLiteral("Date Record Modified"), QStringLiteral("Current Date")});
  TimeBehavior = List(this, QStringLiteral("TimeBehavior"),
                      {QStringLiteral("Ask User for Time"), QStringLiteral("Time Record Added"),
                       QStringLiteral("Time Record Modified")});
  Visible = Box(this, QStringLiteral("Visible"), QStringLiteral("Visible in Edit Record Screen"));
  Export = Box(this, QStringLiteral("Export"), QStringLiteral("Export Field to Text/Print Field"));
  Encrypt = Box(this, QStringLiteral("Encrypt"), QStringLiteral("Encrypt Field"));
  PopupsAppend = Box(this, QStringLiteral("PopupsAppend"), QStringLiteral("Popups Append"));
  DefaultButton = NamedButton(this, QStringLiteral("DefaultButton"), QStringLiteral("&Default Value..."));
  EditPopups = NamedButton(this, QStringLiteral("EditPopups"), QStringLiteral("Edit &Popups..."));
  DefaultValue = new QLabel(QStringLiteral("No Value"), this);
  DefaultValue->setObjectName(QStringLiteral("DefaultValue"));
  DefaultValue->setFont(display);
  DefaultValue->setFrameShape(QFrame::StyledPanel);
  DefaultValue->setCursor(Qt::PointingHandCursor);
  DefaultValue->installEventFilter(this);
  DefaultMenuButton = new QToolButton(this);
  DefaultMenuButton->setObjectName(QStringLiteral("DefaultMenuButton"));
  DefaultMenuButton->setArrowType(Qt::DownArrow);
  OtherDatabase = Edit(this, QStringLiteral("OtherDatabase"), 20);
  BrowseButton = NamedButton(this, QStringLiteral("BrowseButton"), QStringLiteral("&Browse..."));
  OtherDBFieldList = new DropDownList(this);
  OtherDBFieldList->setObjectName(QStringLiteral("OtherDBFieldList"));
  OtherDBFieldList->setFont(display);
  Group = Edit(this, QStringLiteral("Group"), 10);
  ShowValueFrom = List(this, QStringLiteral("ShowValueFrom"));
  ConfigureButton = NamedButton(this, QStringLiteral("ConfigureButton"), QStringLiteral("&Configure..."));
  // The plug-in name is limited to the size of numberTexts less one byte.
  ApplicationName = Edit(this, QStringLiteral("ApplicationName"), int(sizeof(FieldDefinition::numberTexts)) - 1);
  ResultFormat = List(this, QStringLiteral("ResultFormat"),
                      {QStringLiteral("To 4 Decimal Places"), QStringLiteral("Integer"), QStringLiteral("Time"),
                       QStringLiteral("Date"), QStringLiteral("To 3 Decimal Places"), QStringLiteral("To 2 Decimal Places"),
                       QStringLiteral("To 1 Decimal Place")});
  RelatedFieldList = List(this, QStringLiteral("RelatedFieldList"));
  ShowFromOtherDBList = new DropDownList(this);
  ShowFromOtherDBList->setObjectName(QStringLiteral("ShowFromOtherDBList"));
  ShowFromOtherDBList->setFont(display);
  ShowWhich = List(this, QStringLiteral("ShowWhich"), {QStringLiteral("First"), QStringLiteral("Last")});
  IfFieldList = List(this, QStringLiteral("IfFieldList"));
  IsList = List(this, QStringLiteral("IsList"),
                {QStringLiteral("Equal To"), QStringLiteral("Not Equal To"), QStringLiteral("Less Than"),
                 QStringLiteral("Less Than or Equal To"), QStringLiteral("Greater Than"),
                 QStringLiteral("Greater Than or Equal To")});
  FieldList = List(this, QStringLiteral("FieldList"));
  OutputIsList = List(this, QStringLiteral("OutputIsList"));
  ElseOutputIsList = List(this, QStringLiteral("ElseOutputIsList"));
  FieldXField = Edit(this, QStringLiteral("FieldXField"), kConstantLength);
  ThenOutputValue = Edit(this, QStringLiteral("ThenOutputValue"), kConstantLength);
  ElseOutputValue = Edit(this, QStringLiteral("ElseOutputValue"), kConstantLength);
  for (QComboBox* list : {ShowValueFrom, RelatedFieldList, IfFieldList, FieldList, OutputIsList, ElseOutputIsList})
    list->setFont(display);
  for (QLineEdit* edit : {FieldXField, ThenOutputValue, ElseOutputValue}) edit->setFixedWidth(90);

  form_ = new QFormLayout;
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form_->addRow(QStringLiteral("Field Name:"), FieldName);
  form_->addRow(QStringLiteral("Field Type:"), FieldType);
  form_->addRow(QStringLiteral("Max Characters:"), MaxCharacters);
  form_->addRow(QStringLiteral("Decimal Places:"), DecimalPlaces);
  form_->addRow(QStringLiteral("Pixels Shown in List:"), PixelsShown);
  form_->addRow(QStringLiteral("Date Behavior:"), DateBehavior);
  form_->addRow(QStringLiteral("Time Behavior:"), TimeBehavior);
  // Each Row wraps a pair of controls; ShowTypeControls hides the whole row through the parent
  // widget of its controls.
  form_->addRow(QStringLiteral("Default Value:"), Row(this, {DefaultValue, DefaultMenuButton}));
  form_->addRow(QStringLiteral("Other Database:"), Row(this, {OtherDatabase, BrowseButton}));
  form_->addRow(QStringLiteral("Other Field:"), OtherDBFieldList);
  form_->addRow(QStringLiteral("Group:"), Group);
  form_->addRow(QStringLiteral("Show Value From:"), ShowValueFrom);
  form_->addRow(QStringLiteral("Related Field:"), RelatedFieldList);
  form_->addRow(QStringLiteral("Show From Other DB:"), ShowFromOtherDBList);
  form_->addRow(QStringLiteral("Show Which:"), ShowWhich);
  form_->addRow(QStringLiteral("If:"), IfFieldList);
  form_->addRow(QStringLiteral("Is:"), IsList);
  form_->addRow(QStringLiteral("Field/Value:"), Row(this, {FieldList, FieldXField}));
  form_->addRow(QStringLiteral("Then Output:"), Row(this, {OutputIsList, ThenOutputValue}));
  form_->addRow(QStringLiteral("Else Output:"), Row(this, {ElseOutputIsList, ElseOutputValue}));
  form_->addRow(QStringLiteral("Plug-in Name:"), ApplicationName);
  form_->addRow(QStringLiteral("Result Format:"), ResultFormat);
  auto* buttons = new QWidget(this);
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  for (QPushButton* b : {DefaultButton, EditPopups, ConfigureButton}) buttonsLayout->addWidget(b);
  buttonsLayout->addStretch();
  form_->addRow(QString(), buttons);
  for (QCheckBox* box : {Visible, Export, Encrypt, PopupsAppend}) form_->addRow(QString(), box);

  OKButton = NamedButton(this, QStringLiteral("OKButton"), QStringLiteral("&OK"));
  OKButton->setDefault(true);
  CancelButton = NamedButton(this, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(OKButton);
  bottom->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addStretch();
  layout->addLayout(bottom);
  // With the fixed-size constraint the dialog resizes to fit whenever rows are shown or hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  FieldName->setMinimumWidth(280);

  connect(FieldType, qOverload<int>(&QComboBox::currentIndexChanged), this, &TEditFieldForm::FieldTypeChange);
  connect(DefaultButton, &QPushButton::clicked, this, &TEditFieldForm::DefaultButtonClick);
  connect(DefaultMenuButton, &QToolButton::clicked, this, &TEditFieldForm::DefaultValueClick);
  connect(EditPopups, &QPushButton::clicked, this, &TEditFieldForm::EditPopupsClick);
  connect(BrowseButton, &QPushButton::clicked, this, &TEditFieldForm::BrowseClick);
  connect(ConfigureButton, &QPushButton::clicked, this, &TEditFieldForm::ConfigureClick);
  connect(OtherDBFieldList, qOverload<int>(&QComboBox::activated), this, &TEditFieldForm::OtherDBFieldListChoose);
  connect(ShowFromOtherDBList, qOverload<int>(&QComboBox::activated), this,
          &TEditFieldForm::ShowFromOtherDBListChoose);
  // Before either drop-down opens, both other-database lists are refilled, so they follow the
  // Other Database name as now typed.
  OtherDBFieldList->beforeDropDown = [this] { FillOtherDatabaseLists(); };
  ShowFromOtherDBList->beforeDropDown = [this] { FillOtherDatabaseLists(); };
  // A constant edit is shown only while its list is on entry 0 (No Field), which means a typed
  // value is used instead of a field.
  for (QComboBox* list : {FieldList, OutputIsList, ElseOutputIsList})
    connect(list, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ShowConstantEdits(); });
  connect(OKButton, &QPushButton::clicked, this, &TEditFieldForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TEditFieldForm::CancelButtonClick);
}

bool TEditFieldForm::eventFilter(QObject* watched, QEvent* event) {
  // A mouse release on the DefaultValue label acts like the arrow button, and the event is
  // consumed.
  if (watched == DefaultValue && event->type() == QEvent::MouseButtonRelease) {
    DefaultValueClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TEditFieldForm::Message(const QString& text, const QString& caption, DesktopIcon icon) {
  main_.Services().messages->Show(text, caption, icon, DesktopButtons::Ok);
}

void TEditFieldForm::LoadFieldDefinition(DbInfoRecord& info, int field, CorvalinPDB* db) {
  info_ = &info;
  db_ = db;
  // A field outside the range is edited as field 0 instead of being refused.
  field_ = field >= 0 && field < kFieldCount ? field : 0;
  LoadFieldState(info, field_, &state_);
  // lastType_ is the type the state was last converted to; FieldTypeChange passes it to
  // ApplyTypeChangeEffects and goes back to it when a change is refused.
  lastType_ = state_.type;
  const QStringList names = FieldNames(info);
  // These lists start with No Field, so their indices are field numbers plus one; IfFieldList has
  // no such entry and indexes fields directly.
  for (QComboBox* list : {ShowValueFrom, FieldList, OutputIsList, ElseOutputIsList, RelatedFieldList})
    FillList(list, names, true);
  FillList(IfFieldList, names, false);
  // The title numbers fields from 1: field 0 shows "Edit Field 1".
  setWindowTitle(QStringLiteral("Edit Field %1").arg(field_ + 1));
  WriteControls();
  // Filled after WriteControls, because FillOtherDatabaseLists reads the type and the Other
  // Database name from the controls.
  FillOtherDatabaseLists();
}

void TEditFieldForm::WriteControls() {
  // FieldTypeChange ignores any index change while loading_ is raised.
  loading_ = true;
  const FieldDialogState& s = state_;
  FieldName->setText(FromCp1252(s.name));
  SelectIndex(FieldType, s.type);
  Visible->setChecked(s.visible);
  Export->setChecked(s.exported);
  Encrypt->setChecked(s.encrypted);
  PopupsAppend->setChecked(s.popupsAppend);
  MaxCharacters->setText(FromCp1252(s.maxCharacters));
  SelectIndex(DecimalPlaces, s.decimalPlaces);
  PixelsShown->setText(FromCp1252(s.pixelsShown));
  SelectIndex(DateBehavior, s.dateBehavior);
  SelectIndex(TimeBehavior, s.timeBehavior);
  ApplicationName->setText(FromCp1252(s.applicationName));
  OtherDatabase->setText(FromCp1252(s.otherDatabase));
  Group->setText(FromCp1252(s.group));
  SelectIndex(ShowValueFrom, s.showValueFrom);
  SelectIndex(ResultFormat, s.resultFormat);
  SelectIndex(IfFieldList, s.ifField);
  SelectIndex(IsList, s.isOption);
  SelectIndex(FieldList, s.fieldX);
  SelectIndex(OutputIsList, s.thenOutput);
  SelectIndex(ElseOutputIsList, s.elseOutput);
  FieldXField->setText(FromCp1252(s.fieldXText));
  ThenOutputValue->setText(FromCp1252(s.thenText));
  ElseOutputValue->setText(FromCp1252(s.elseText));
  SelectIndex(RelatedFieldList, s.relatedField);
  SelectIndex(ShowWhich, s.showWhich);
  RefreshDefaultLabel();
  loading_ = false;
}

void TEditFieldForm::ReadControls() {
  FieldDialogState& s = state_;
  s.name = ToCp1252(FieldName->text());
  // type, decimalPlaces, showValueFrom and resultFormat keep -1 when nothing is selected; the
  // other list indices below fall back to 0.
  s.type = FieldType->currentIndex();
  s.visible = Visible->isChecked();
  s.exported = Export->isChecked();
  s.encrypted = Encrypt->isChecked();
  s.popupsAppend = PopupsAppend->isChecked();
  s.maxCharacters = ToCp1252(MaxCharacters->text());
  s.decimalPlaces = DecimalPlaces->currentIndex();
  s.pixelsShown = ToCp1252(PixelsShown->text());
  s.dateBehavior = DateBehavior->currentIndex() < 0 ? 0 : DateBehavior->currentIndex();
  s.timeBehavior = TimeBehavior->currentIndex() < 0 ? 0 : TimeBehavior->currentIndex();
  s.applicationName = ToCp1252(ApplicationName->text());
  s.otherDatabase = ToCp1252(OtherDatabase->text());
  s.group = ToCp1252(Group->text());
  s.showValueFrom = ShowValueFrom->currentIndex();
  s.resultFormat = ResultFormat->currentIndex();
  s.ifField = IfFieldList->currentIndex() < 0 ? 0 : IfFieldList->currentIndex();
  s.isOption = IsList->currentIndex() < 0 ? 0 : IsList->currentIndex();
  s.fieldX = FieldList->currentIndex() < 0 ? 0 : FieldList->currentIndex();
  s.thenOutput = OutputIsList->currentIndex() < 0 ? 0 : OutputIsList->currentIndex();
  s.elseOutput = ElseOutputIsList->currentIndex() < 0 ? 0 : ElseOutputIsList->currentIndex();
  s.fieldXText = ToCp1252(FieldXField->text());
  s.thenText = ToCp1252(ThenOutputValue->text());
  s.elseText = ToCp1252(ElseOutputValue->text());
  s.relatedField = RelatedFieldList->currentIndex() < 0 ? 0 : RelatedFieldList->currentIndex();
  s.showWhich = ShowWhich->currentIndex() < 0 ? 0 : ShowWhich->currentIndex();
}

// Returns the live state after reading the controls; TDefaultValueForm copies it before changing
// it.
FieldDialogState& TEditFieldForm::State() {
  ReadControls();
  return state_;
}

void TEditFieldForm::ShowTypeControls() {
  // Each type maps to a bit mask of groups, and each row is visible only while its group's bit is
  // set.
  const unsigned groups = TypeControlGroups(FieldType->currentIndex());
  auto show = [this, groups](QWidget* w, unsigned group) { form_->setRowVisible(w, (groups & group) != 0); };
  show(MaxCharacters, kShowMaxCharacters);
  show(DecimalPlaces, kShowDecimalPlaces);
  show(PixelsShown, kShowPixels);
  show(DateBehavior, kShowDateBehavior);
  show(TimeBehavior, kShowTimeBehavior);
  show(DefaultValue->parentWidget(), kShowDefaultLabel);
  show(OtherDatabase->parentWidget(), kShowOtherDatabase);
  show(OtherDBFieldList, kShowOtherDatabase);
  show(Group, kShowGroup);
  show(ShowValueFrom, kShowValueFrom);
  for (QWidget* w : {static_cast<QWidget*>(RelatedFieldList), static_cast<QWidget*>(ShowFromOtherDBList),
                     static_cast<QWidget*>(ShowWhich)})
    show(w, kShowRelationship);
  for (QWidget* w : {static_cast<QWidget*>(IfFieldList), static_cast<QWidget*>(IsList), FieldList->parentWidget(),
                     OutputIsList->parentWidget(), ElseOutputIsList->parentWidget()})
    show(w, kShowConditional);
  show(ApplicationName, kShowApplicationName);
  show(ResultFormat, kShowResultFormat);
  DefaultButton->setVisible((groups & kShowDefaultButton) != 0);
  EditPopups->setVisible((groups & kShowEditPopups) != 0);
  ConfigureButton->setVisible((groups & kShowConfigure) != 0);
  // The button row is shown when any one of its three buttons is.
  show(DefaultButton->parentWidget(), kShowDefaultButton | kShowEditPopups | kShowConfigure);
  show(Visible, kShowVisible);
  show(Export, kShowExport);
  show(Encrypt, kShowEncrypt);
  show(PopupsAppend, kShowPopupsAppend);
  ShowConstantEdits();
  // Together with the fixed-size constraint, this fits the dialog to the rows now shown.
  adjustSize();
}

void TEditFieldForm::ShowConstantEdits() {
  FieldXField->setVisible(FieldList->currentIndex() == 0);
  ThenOutputValue->setVisible(OutputIsList->currentIndex() == 0);
  ElseOutputValue->setVisible(ElseOutputIsList->currentIndex() == 0);
}

QString TEditFieldForm::DefaultItemText() const {
  // With no database or an empty default item there is nothing to look up.
  if (!db_ || IsEmptyPopupItem(state_.defaultItem)) return QStringLiteral("No Value");
  RecordKey key;
  uint8_t bytes[kPopupItemHeaderSize];
  // The default item's header is encoded to bytes and decoded as the record key that PopupItemText
  // looks items up by; a lookup that yields no text also shows No Value.
  EncodePopupItemHeader(state_.defaultItem, bytes);
  DecodeRecordKey(&key, bytes);
  char text[256] = {};
  db_->Popups().PopupItemText(text, sizeof text, field_, key);
  return text[0] ? FromCp1252(text) : QStringLiteral("No Value");
}

void TEditFieldForm::RefreshDefaultLabel() { DefaultValue->setText(DefaultItemText()); }

void TEditFieldForm::FieldTypeChange(int index) {
  if (loading_ || index < 0) return;
  // A type change is refused while the field is encrypted and any record is encrypted. The list
  // goes back to lastType_ with signals blocked, so this handler does not run again.
  if (db_ && info_ && info_->fields[field_].encrypted && AnyRecordEncrypted(*db_)) {
    AskQuestion(0,
                "ERROR: Cannot change field type while records are encrypted.  Please unencrypt all records and "
                "then try again.",
                "", "");
    SelectIndex(FieldType, lastType_);
    return;
  }
  // The controls are read first, so ApplyTypeChangeEffects works on what the user has entered
  // rather than on the state last loaded.
  ReadControls();
  ApplyTypeChangeEffects(&state_, lastType_, index);
  lastType_ = index;
  // A type whose values are texts of a most length starts with one that keeps the widest stored value.
  if ((TypeControlGroups(index) & kShowMaxCharacters) && db_ && info_ && db_->GetRecordCount() > 0) {
    // The widest value the records would hold under the new type, capped at 254. It can only raise
    // Max Characters: a value of 20 with widest 35 becomes 35, while widest 10 leaves 20.
    const int widest = std::min(LongestTextAfterTypeChange(*db_, field_, index), 254);
    if (widest > CountOrZero(state_.maxCharacters)) state_.maxCharacters = std::to_string(widest);
  }
  // WriteControls shows the effects of the change, ShowTypeControls the new type's rows; the
  // other-database lists are refilled because Link and Linked filter them by type.
  WriteControls();
  ShowTypeControls();
  FillOtherDatabaseLists();
}

void TEditFieldForm::DefaultButtonClick() {
  // The controls are read first, so state_.type is the type chosen now; it decides whether the
  // sub-dialog offers a check mark or text.
  ReadControls();
  TDefaultValueForm dialog(main_, this);
  dialog.LoadDefault(*info_, state_.type, state_.defaultBlock, state_.previousSource);
  // Cancel leaves the default block and the previous source as they were.
  if (main_.Services().dialogs->Run(dialog) == kModalOk) dialog.StoreDefault(state_.defaultBlock, &state_.previousSource);
}

void TEditFieldForm::DefaultValueClick() {
  if (!db_) return;
  const PopupTable* table = db_->Popups().GetPopupTable(field_);
  // The popup items form the menu tree; the No Value and Edit Popup List entries are added at the
  // end even when the field has no popup table.
  std::vector<PopupMenuNode> tree = table ? PopupMenuTree(*table) : std::vector<PopupMenuNode>{};
  tree.push_back({"No Value", kNoValueTag, {}});
  tree.push_back({"Edit Popup List", kEditPopupListTag, {}});
  QMenu menu(this);
  FillPopupMenu(menu, tree);
  QAction* chosen = main_.Services().menus->Exec(menu, DefaultValue->mapToGlobal(QPoint(0, DefaultValue->height())));
  // A dismissed menu, or an action without data, changes nothing.
  if (!chosen || !chosen->data().isValid()) return;
  const int tag = chosen->data().toInt();
  if (tag == kNoValueTag) {
    state_.defaultItem = EmptyPopupItem();
  } else if (tag == kEditPopupListTag) {
    // The list editor may change the popup items; the label is refreshed afterwards.
    RunPopupListEditor(main_, this, *db_, field_);
  } else if (table && tag >= 0 && tag < kMaxPopupItems && table->items[tag]) {
    // Any other tag indexes the table's items; it is used only when in range and the slot holds an
    // item, and that item is copied into the state.
    state_.defaultItem = *table->items[tag];
  }
  // Refreshed in every case, since an edited popup list can change the text shown for the default
  // item.
  RefreshDefaultLabel();
}

void TEditFieldForm::EditPopupsClick() {
  if (!db_) return;
  RunPopupListEditor(main_, this, *db_, field_);
  RefreshDefaultLabel();
}

void TEditFieldForm::BrowseClick() {
  if (ChooseDatabaseFile(main_) != kModalOk) return;
  const QString path = main_.State().selectedFilePath;
  if (path.isEmpty()) return;
  // The file is judged as every reader judges it; one that is no sound database is refused, named.
  const std::string local = QFile::encodeName(path).toStdString();
  const DatabaseFileJudgement judged = JudgeDatabaseFile(local);
  if (!judged.cause.empty()) {
    Message(QString::fromLocal8Bit(FileRefusalText("The database", local, judged.cause)), QStringLiteral("ERROR"),
            DesktopIcon::Warning);
    return;
  }
  // The edit takes the database's header name, not its file path; OtherDatabaseInfo later finds
  // the file by that name.
  OtherDatabase->setText(FromCp1252Field(judged.header.name));
  FillOtherDatabaseLists();
}

bool TEditFieldForm::OtherDatabaseInfo(DbInfoRecord* other) const {
  if (!db_) return false;
  const std::string name = ToCp1252(OtherDatabase->text());
  if (name.empty()) return false;
  char path[kPathSize] = {};
  // The named database is searched for from this database's file path; only a result of 1 counts
  // as found.
  if (FindDatabaseFile(name.c_str(), db_->GetFilePath(), path, sizeof path) != 1) return false;
  // Reading the layout judges the file first (JudgeDatabaseFile): a file that is no sound database has none.
  return ReadDbInfoFromFile(other, path) == 1;
}

void TEditFieldForm::FillOtherDatabaseLists() {
  const int type = FieldType->currentIndex();
  auto other = std::make_unique<DbInfoRecord>();
  // The other file is read only when the type uses the Other Database row; otherwise both lists
  // come out with no fields.
  const bool found = (TypeControlGroups(type) & kShowOtherDatabase) && OtherDatabaseInfo(other.get());
  otherFieldOfEntry_.clear();
  QStringList entries;
  int selected = -1;
  if (found) {
    for (int j = 0; j < kFieldCount; ++j) {
      const int otherType = other->fields[j].type;
      // A Link field may point only at the other database's Linked fields and a Linked field only
      // at Link fields; every other type lists all fields.
      if (type == kFieldLink && otherType != kFieldLinked) continue;
      if (type == kFieldLinked && otherType != kFieldLink) continue;
      // otherFieldOfEntry_ maps each entry back to its field number, because skipped fields make
      // the two differ: with fields 1 and 4 listed, entry 1 means field 4.
      if (j == state_.otherField) selected = int(otherFieldOfEntry_.size());
      otherFieldOfEntry_.push_back(j);
      entries << FieldNameText(other->fields[j]);
    }
  }
  FillList(OtherDBFieldList, entries, false);
  SelectIndex(OtherDBFieldList, selected);
  // When the stored other field is not listed, the selection is cleared explicitly, because
  // SelectIndex would fall back to entry 0.
  if (selected < 0) {
    const QSignalBlocker block(OtherDBFieldList);
    OtherDBFieldList->setCurrentIndex(-1);
  }
  FillList(ShowFromOtherDBList, found ? FieldNames(*other) : QStringList(), true);
  // The list starts with No Field, so field j is entry j + 1; a stored value of kFieldCount or
  // more (255 when unset) selects No Field.
  SelectIndex(ShowFromOtherDBList, state_.relatedOtherField < kFieldCount ? state_.relatedOtherField + 1 : 0);
}

void TEditFieldForm::OtherDBFieldListChoose(int index) {
  // An index beyond the mapping leaves the stored field unchanged.
  if (index >= 0 && index < int(otherFieldOfEntry_.size())) state_.otherField = otherFieldOfEntry_[size_t(index)];
}

// Entry 0 (No Field) stores 255, and entry n stores field n - 1.
void TEditFieldForm::ShowFromOtherDBListChoose(int index) { state_.relatedOtherField = index > 0 ? index - 1 : 255; }

void TEditFieldForm::ConfigureClick() {
  ReadControls();
  // Only calculated and external fields have anything to configure; other types do nothing here.
  if (state_.type == kFieldCalculated) {
    TCalculationFormula editor(main_, this);
    editor.InitVars(db_, *info_, state_.formula, field_);
    // After OK the editor's formula replaces the state's; on Cancel the state keeps its formula
    // and FreeCalcStuff runs in place of SaveFormula.
    if (main_.Services().dialogs->Run(editor) == kModalOk) editor.SaveFormula(&state_.formula);
    else editor.FreeCalcStuff();
  } else if (state_.type == kFieldExternal) {
    // The plug-in sees the field types and names as the image has them.
    auto layout = std::make_unique<CorvalinPDB>();
    // The separate database object's layout is replaced with the image, so the plug-in sees the
    // layout being edited; the real database is passed as well.
    layout->Layout().ReplaceLayout(*info_);
    // The plug-in may rewrite the saved length, the option and the default block in the state.
    ConfigureExternalFieldPlugIn(field_, state_.applicationName.c_str(), db_, layout.get(), &state_.savedLength,
                                 &state_.option, state_.defaultBlock);
  }
}

bool TEditFieldForm::CheckCount(QLineEdit* edit, const QString& what, int* value) {
  if (ParseCount(ToCp1252(edit->text()), value)) return true;
  // ParseCount decides what is a whole number; on failure the edit is focused with its text
  // selected so it can be typed again.
  Message(QStringLiteral("%1 must be a whole number of 0 or more.").arg(what), QStringLiteral("ERROR"),
          DesktopIcon::Warning);
  edit->setFocus();
  edit->selectAll();
  return false;
}

void TEditFieldForm::OKButtonClick() {
  // State() reads the controls, so the default is judged against the definition as it now stands;
  // a refused default keeps the dialog open.
  if (!DefaultValueAccepted(main_, State(), field_)) return;
  ReadControls();
  // Changing the Encrypt box is refused while any record is encrypted; the stored flag counts as
  // set when non-zero.
  if (info_ && db_ && Encrypt->isChecked() != (info_->fields[field_].encrypted != 0) && AnyRecordEncrypted(*db_)) {
    AskQuestion(0,
                "ERROR: Cannot change encryption setting while records are encrypted.  Please unencrypt all records "
                "and then try again.",
                "", "");
    return;
  }
  const unsigned groups = TypeControlGroups(state_.type);
  int maxCharacters = 0, pixels = 0, group = 0;
  // Only the counts that the type shows are checked; the text of a hidden row is ignored.
  if ((groups & kShowMaxCharacters) && !CheckCount(MaxCharacters, QStringLiteral("Max Characters"), &maxCharacters))
    return;
  if ((groups & kShowPixels) && !CheckCount(PixelsShown, QStringLiteral("Pixels Shown"), &pixels)) return;
  if ((groups & kShowGroup) && !CheckCount(Group, QStringLiteral("Group"), &group)) return;
  // A shorter text field would cut the longer values it holds: ask first. (A new type's values are named
  // by the plan below, cut texts among them.)
  if ((groups & kShowMaxCharacters) && db_ && info_ && db_->GetRecordCount() > 0 &&
      db_->GetInfo().fields[field_].type == state_.type) {
    // The limit is capped at 254: a Max Characters of 300 is compared as 254, so records holding
    // 260 characters still bring the question.
    const int length = maxCharacters > 254 ? 254 : maxCharacters;
    const int longest = LongestTextAfterTypeChange(*db_, field_, state_.type);
    if (longest > length &&
        !ConfirmDestroying(*main_.Services().messages,
                           QStringLiteral("Some records hold values of up to %1 characters in this field; they will be "
                                          "cut to %2 characters.  Continue?")
                               .arg(longest)
                               .arg(length),
                           QStringLiteral("QUESTION"))) {
      // Declining returns focus to Max Characters and leaves the dialog open.
      MaxCharacters->setFocus();
      return;
    }
  }
  // A change of the type or of a Float's decimals carries every value by the rule of given values; one
  // that alters or drops a value asks first, and No keeps the dialog open with nothing changed.
  plan_ = PlanTheChange();
  // plan_ keeps the agreed plan, so ApplyChanges carries it out without asking again.
  if (!plan_) return;
  done(kModalOk);
}

std::optional<FieldChangePlan> TEditFieldForm::PlanTheChange() {
  // Without a database, an image or a chosen type, an empty plan is returned rather than nullopt,
  // so OK can still close.
  if (!db_ || !info_ || state_.type < 0) return FieldChangePlan{};
  auto image = std::make_unique<DbInfoRecord>(*info_);
  // The new definition is built on a copy of the image, so the plan compares before and after
  // without touching info_.
  StoreFieldDefinition(state_.type, *image, field_);
  const FieldDefinition& after = image->fields[field_];
  bool useExisting = true;
  // For some type changes the user chooses whether existing numbers are kept; an answer of 0 keeps
  // them.
  if (AsksForExistingNumbers(*db_, field_, after.type))
    useExisting = AskQuestion(1, ExistingNumbersQuestion(after.type).c_str(), "", "") == 0;
  FieldChangePlan plan = PlanFieldChange(*db_, field_, after, useExisting);
  // Only a plan that alters or drops values asks; declining returns nullopt, which keeps the
  // dialog open.
  if (plan.Asks() && !ConfirmDestroying(*main_.Services().messages, FromCp1252(FieldChangeQuestion(plan)),
                                        QStringLiteral("QUESTION")))
    return std::nullopt;
  return plan;
}

void TEditFieldForm::CancelButtonClick() { done(kModalCancel); }

// Stores into a copy of the state, so the type passed in applies to this store only.
void TEditFieldForm::StoreFieldDefinition(int type, DbInfoRecord& info, int field) {
  ReadControls();
  FieldDialogState s = state_;
  s.type = type;
  StoreFieldState(s, &info, field);
}

int TEditFieldForm::ApplyChanges() {
  ReadControls();
  const int type = state_.type;
  if (type < 0 || !info_ || !db_) return 0;
  // The plan agreed on OK, or asked now; No changes nothing.
  if (!plan_) plan_ = PlanTheChange();
  // When ApplyChanges runs without a prior OK, the plan is made and confirmed at this point, and
  // declining changes nothing.
  if (!plan_) return 0;
  const FieldChangePlan plan = *plan_;
  // The plan is used once; clearing it means a later call plans again.
  plan_.reset();
  // The image may carry other changes not yet in the database (the properties' working copy): they go
  // in first, so that the carried records and the new definition build on them. The dialog's
  // definition goes to the database, which checks it, puts it into the current view's column too and
  // marks the change (DefineField); the image then follows the database.
  db_->Layout().ReplaceLayout(*info_);
  // Records are carried only when the plan is for this field and either rewrites values or changes
  // the type. The image is refreshed from the database even when the carry fails, and a failure
  // returns 0.
  if (plan.field == field_ && (plan.rewrites || plan.after.type != plan.before.type)) {
    const int carried = ApplyFieldChange(db_, plan);
    *info_ = db_->GetInfo();
    if (!carried) return 0;
  }
  // The definition is written into the image just refreshed from the database, so it lands on top
  // of any carried change.
  StoreFieldDefinition(type, *info_, field_);
  // DefineField's verdict decides the result; the image is refreshed from the database either way.
  const bool defined = db_->Layout().DefineField(field_, info_->fields[field_]);
  *info_ = db_->GetInfo();
  if (!defined) return 0;
  // A field that calculations use, or a calculated field, reruns the calculations; otherwise a
  // sort field has the records resorted, and any other field needs neither.
  if (FieldUsedInCalculations(field_, *info_) || type == kFieldCalculated) {
    db_->Recalculate(0);
  } else if (IsSortField(*db_, field_)) {
    db_->SortAndRecalculate();
  }
  return 1;
}

}  // namespace corvalin
