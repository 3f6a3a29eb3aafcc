/*
 * Implements three nested dialogs that edit the view table of a DbInfoRecord in place: the view
 * list opens the view editor, which in turn opens the field, sort and filter editors. Each dialog
 * keeps a borrowed pointer to the same record and writes into it directly, so a change made in an
 * inner dialog is already in the record when the outer one resumes. The view list either borrows a
 * caller's record or keeps its own copy of the database's record. Only with that copy does it push
 * each change back into the database and reapply the current adjusting view.
 */
#include "view_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "file_checks.h"
#include "corvalin_pdb.h"
#include "filters_form.h"
#include "desktop_user_dialogs.h"
#include "main_window.h"
#include "pdb_file.h"
#include "sort_find_forms.h"
#include "cp1252_text.h"
#include "view_table.h"

namespace corvalin {

namespace {

// Name fields are 32 bytes, so at most 31 bytes of text fit and the last byte is always left as a
// terminating zero.
constexpr int kNameLimit = 31;

// The object name lets the button be found by name. The tooltip is only set when a hint is given,
// so an empty hint leaves any existing tooltip alone.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint = QString()) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  if (!hint.isEmpty()) button->setToolTip(hint);
  return button;
}

const QString kMoveUpHint = QStringLiteral("Press here to move the selected field up in the list.");
const QString kMoveDownHint = QStringLiteral("Select here to move the field down in the list.");

void PutName(char (&target)[32], const QString& text) {
  // The text is converted first and then cut to 31 bytes. A name such as "Default View" keeps all
  // 12 bytes, and the other 20 bytes of the field become zero.
  const std::string bytes = ToCp1252(text).substr(0, kNameLimit);
  // Clearing the whole field first removes the tail of a longer earlier name and guarantees the
  // terminating zero.
  std::memset(target, 0, sizeof target);
  std::memcpy(target, bytes.data(), bytes.size());
}

}  // namespace

// ---- TSelectView ----

TSelectView::TSelectView(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TSelectView"));
  setWindowTitle(QStringLiteral("Select A View"));
  // The widgets are public members, and each gets an object name so it can be looked up by name.
  ViewList = new QListWidget(this);
  ViewList->setObjectName(QStringLiteral("ViewList"));
  OK = MakeButton(this, "OK", QStringLiteral("&OK"));
  New = MakeButton(this, "New", QStringLiteral("&New"));
  Edit = MakeButton(this, "Edit", QStringLiteral("&Edit"));
  Delete = MakeButton(this, "Delete", QStringLiteral("&Delete"));
  Copy = MakeButton(this, "Copy", QStringLiteral("&Copy"));
  MoveUp = MakeButton(this, "MoveUp", QStringLiteral("Move &Up"), kMoveUpHint);
  MoveDown = MakeButton(this, "MoveDown", QStringLiteral("Move &Down"), kMoveDownHint);
  // The move buttons stay hidden until a selection allows a move (see UpdateMoveButtons).
  MoveUp->hide();
  MoveDown->hide();

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(ViewList, 0, 0, 3, 1);
  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  moves->addWidget(MoveUp);
  moves->addWidget(MoveDown);
  moves->addStretch(1);
  layout->addLayout(moves, 0, 1, 3, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {OK, New, Edit, Delete, Copy}) buttons->addWidget(b);
  layout->addLayout(buttons, 3, 0, 1, 2);
  layout->setColumnStretch(0, 1);
  // The move buttons keep their room while hidden, so the list does not jump when they appear.
  QSizePolicy keep = MoveUp->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  MoveUp->setSizePolicy(keep);
  MoveDown->setSizePolicy(keep);

  // currentRowChanged fires for keyboard moves as well as clicks, so the move buttons track every
  // change of selection.
  connect(ViewList, &QListWidget::currentRowChanged, this, [this] { ViewListClick(); });
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(New, &QPushButton::clicked, this, [this] { NewClick(); });
  connect(Edit, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Copy, &QPushButton::clicked, this, [this] { CopyClick(); });
  connect(MoveUp, &QPushButton::clicked, this, [this] { MoveUpClick(); });
  connect(MoveDown, &QPushButton::clicked, this, [this] { MoveDownClick(); });
  resize(529, 400);
}

// The list shows the views from the start, whoever opens the dialog.
void TSelectView::SetDatabase(DbInfoRecord& info, CorvalinPDB* database) {
  // With a borrowed record the own copy is dropped, which turns Install into a no-op for this
  // dialog.
  own_.reset();
  info_ = &info;
  database_ = database;
  FillViewList();
}

void TSelectView::SetDatabase(CorvalinPDB* database) {
  // The copy is taken from GetInfo. A null database leaves info_ null, and then FillViewList and
  // every editing action return without doing anything.
  own_ = database ? std::make_unique<DbInfoRecord>(database->GetInfo()) : nullptr;
  info_ = own_.get();
  database_ = database;
  FillViewList();
}

void TSelectView::Install() {
  // Only the second form of SetDatabase sets own_, so a borrowed record never reaches the database
  // from here.
  if (own_ && database_) database_->Layout().ReplaceLayout(*own_);
}

// On the database's own record the change goes in marked; a working copy (the properties dialog's) is
// marked by whoever installs it.
void TSelectView::Modified() { Install(); }

void TSelectView::FillViewList() {
  if (!info_) return;
  DbInfoRecord& info = *info_;
  // An empty view table is never shown. Slot 0 is filled from the database and named, so the list
  // always has at least one entry.
  if (info.viewCount == 0) {
    InitViewFromDatabase(0);
    PutName(info.views[0].name, QStringLiteral("Default View"));
    info.viewCount = 1;
    // Listing the views is no change: the default view goes in unmarked, as a new view list starts.
    if (own_ && database_) database_->Remembered().ListDefaultView(info.views[0], info.currentView);
  }
  // Clearing and refilling would otherwise emit currentRowChanged for each step. UpdateMoveButtons
  // runs once at the end instead.
  const QSignalBlocker block(ViewList);
  ViewList->clear();
  // The loop is bounded by kViewCount as well as viewCount, so it never reads past the array even
  // if the count is larger.
  for (uint32_t v = 0; v < info.viewCount && v < kViewCount; ++v) ViewList->addItem(FromCp1252Field(info.views[v].name));
  UpdateMoveButtons();
}

void TSelectView::InitViewFromDatabase(int n) {
  if (info_) corvalin::InitViewFromDatabase(*info_, n);
}

int TSelectView::Selection() const {
  const int row = ViewList->currentRow();
  // This returns -1 when there is no record, no selected row, or a row beyond viewCount. Callers
  // treat any negative value as "nothing to act on".
  return info_ && row >= 0 && static_cast<uint32_t>(row) < info_->viewCount ? row : -1;
}

void TSelectView::UpdateMoveButtons() {
  const int s = Selection();
  MoveUp->setVisible(s > 0);
  // With 3 views, row 0 shows only Move Down, row 2 shows only Move Up, and row 1 shows both.
  MoveDown->setVisible(s >= 0 && info_ && static_cast<uint32_t>(s) + 1 < info_->viewCount);
}

void TSelectView::NewClick() {
  if (!info_) return;
  DbInfoRecord& info = *info_;
  // The limit is checked before the count grows, so a full table gets a message and is left
  // unchanged.
  if (info.viewCount >= kMaxViews) {
    main_.Services().messages->Show(QStringLiteral("Sorry, you have reached the maximum number of Views for this database."),
                                    QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  // The new view goes at the end. With 4 views it takes slot 4 and the count becomes 5. Action 0
  // makes it an adjusting view before its settings are taken from the database.
  const int n = static_cast<int>(info.viewCount);
  info.viewCount += 1;
  PutName(info.views[n].name, QStringLiteral("New View"));
  info.views[n].viewAction = 0;
  InitViewFromDatabase(n);
  EditView(n);
  Modified();
}

void TSelectView::CopyClick() {
  const int s = Selection();
  // A full table makes Copy return silently, unlike New, which shows a message.
  if (!info_ || s < 0 || info_->viewCount >= kMaxViews) return;
  const int n = static_cast<int>(info_->viewCount);
  info_->viewCount += 1;
  // The whole definition is copied, including its name, and the copy then opens in the editor.
  info_->views[n] = info_->views[s];
  Modified();
  EditView(n);
}

void TSelectView::EditClick() {
  const int s = Selection();
  if (s >= 0) EditView(s);
}

// The bound here is the array size, not viewCount, because NewClick and CopyClick raise the count
// before calling.
void TSelectView::EditView(int n) {
  if (!info_ || n < 0 || n >= kViewCount) return;
  {
    // The form lives only inside this block, so it is gone before the edited view is installed and
    // applied.
    TEditViewForm form(main_, this);
    form.LoadView(*info_, database_, n);
    main_.Services().dialogs->Run(form);
  }
  // Changes to the current adjusting view take effect at once (on the database's own record only: a
  // working copy is applied by whoever copies it back).
  Install();
  // The view is reapplied only with the dialog's own copy, and only for the current view while it
  // is still an adjusting one (action 0). A view just switched to "switch database" is not
  // applied.
  if (database_ && own_ && n == info_->currentView && static_cast<uint32_t>(n) < info_->viewCount &&
      info_->views[n].viewAction == 0) {
    database_->ApplyView(n);
    *own_ = database_->GetInfo();
  }
  Modified();
  // The list is rebuilt because the view's name may have changed, and the edited row is selected
  // again.
  FillViewList();
  ViewList->setCurrentRow(n);
}

void TSelectView::DeleteView(int n) {
  if (info_) corvalin::DeleteView(*info_, n);
}

void TSelectView::DeleteClick() {
  const int s = Selection();
  if (s < 0) return;
  // If the user declines the confirmation, the view table is left untouched.
  if (!ConfirmDestroying(*main_.Services().messages, QStringLiteral("Are you sure you want to delete this view?"),
                         QStringLiteral("QUESTION"))) {
    return;
  }
  DeleteView(s);
  Modified();
  // If the deletion leaves no views, this refill creates a fresh "Default View".
  FillViewList();
}

void TSelectView::MoveUpClick() {
  const int s = Selection();
  // Selection() above 0 already implies info_ is set. If SwapViews refuses, neither the list nor
  // the record is touched.
  if (s <= 0 || !SwapViews(*info_, s, s - 1)) return;
  FillViewList();
  // Reselecting the moved view keeps it under the cursor, so repeated clicks keep moving the same
  // view.
  ViewList->setCurrentRow(s - 1);
  UpdateMoveButtons();
  Modified();
}

void TSelectView::MoveDownClick() {
  const int s = Selection();
  if (s < 0 || !SwapViews(*info_, s, s + 1)) return;
  FillViewList();
  ViewList->setCurrentRow(s + 1);
  UpdateMoveButtons();
  Modified();
}

// ---- TEditViewForm ----

TEditViewForm::TEditViewForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TEditViewForm"));
  setWindowTitle(QStringLiteral("Edit View"));
  ViewName = new QGroupBox(QStringLiteral("View Name"), this);
  ViewName->setObjectName(QStringLiteral("ViewName"));
  ViewNameField = new QLineEdit(ViewName);
  ViewNameField->setObjectName(QStringLiteral("ViewNameField"));
  // setMaxLength counts characters, while PutName cuts bytes. Both limits apply when the view is
  // stored.
  ViewNameField->setMaxLength(kNameLimit);
  (new QHBoxLayout(ViewName))->addWidget(ViewNameField);

  ViewAction = new QGroupBox(QStringLiteral("View Action"), this);
  ViewAction->setObjectName(QStringLiteral("ViewAction"));
  ActionList = new QComboBox(ViewAction);
  ActionList->setObjectName(QStringLiteral("ActionList"));
  // Index 0 is stored as action 0 (adjust) and index 1 as action 1 (switch). LoadView and
  // StoreView both use this mapping.
  ActionList->addItems({QStringLiteral("Adjust the view of this database"), QStringLiteral("Switch to another database")});
  DBNameLabel = new QLabel(QStringLiteral("To Database:"), ViewAction);
  DBNameLabel->setObjectName(QStringLiteral("DBNameLabel"));
  JumpDatabase = new QLineEdit(ViewAction);
  JumpDatabase->setObjectName(QStringLiteral("JumpDatabase"));
  JumpDatabase->setMaxLength(kNameLimit);
  Browse = MakeButton(ViewAction, "Browse", QStringLiteral("&Browse"));
  auto* action = new QGridLayout(ViewAction);
  action->addWidget(ActionList, 0, 0, 1, 3);
  action->addWidget(DBNameLabel, 1, 0);
  action->addWidget(JumpDatabase, 1, 1);
  action->addWidget(Browse, 1, 2);
  action->setColumnStretch(1, 1);

  LiveUpdate = new QCheckBox(QStringLiteral("Enable live updating of view parameters when view is active"), this);
  LiveUpdate->setObjectName(QStringLiteral("LiveUpdate"));
  Fields = MakeButton(this, "Fields", QStringLiteral("&Fields"));
  Sort = MakeButton(this, "Sort", QStringLiteral("&Sort"));
  Filters = MakeButton(this, "Filters", QStringLiteral("&Filter"));
  OK = MakeButton(this, "OK", QStringLiteral("&OK"));
  OK->setDefault(true);
  for (QPushButton* b : {Fields, Sort, Filters}) b->setMinimumSize(80, 40);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(ViewName);
  layout->addWidget(ViewAction);
  layout->addWidget(LiveUpdate);
  auto* editors = new QHBoxLayout;
  editors->addWidget(Fields);
  editors->addWidget(Sort);
  editors->addWidget(Filters);
  editors->addStretch(1);
  layout->addLayout(editors);
  layout->addStretch(1);
  auto* ok = new QHBoxLayout;
  ok->addStretch(1);
  ok->addWidget(OK);
  ok->addStretch(1);
  layout->addLayout(ok);
  // Hidden at first; the controls that do not apply keep their room so the dialog does not jump.
  for (QWidget* w : {static_cast<QWidget*>(DBNameLabel), static_cast<QWidget*>(JumpDatabase),
                     static_cast<QWidget*>(Browse), static_cast<QWidget*>(Fields), static_cast<QWidget*>(Sort),
                     static_cast<QWidget*>(Filters)}) {
    QSizePolicy keep = w->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    w->setSizePolicy(keep);
    w->hide();
  }

  // activated fires only on user choices. LoadView sets the index itself and then calls
  // ShowActionControls directly.
  connect(ActionList, &QComboBox::activated, this, [this] { ActionListChange(); });
  connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(Fields, &QPushButton::clicked, this, [this] { FieldsClick(); });
  connect(Sort, &QPushButton::clicked, this, [this] { SortClick(); });
  connect(Filters, &QPushButton::clicked, this, [this] { FiltersClick(); });
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  resize(520, 361);
}

void TEditViewForm::LoadView(DbInfoRecord& info, CorvalinPDB* database, int view) {
  // An out-of-range view leaves info_ null, so StoreView and the Fields and Sort editors do
  // nothing.
  if (view < 0 || view >= kViewCount) return;
  info_ = &info;
  database_ = database;
  view_ = view;
  const ViewDefinition& v = info.views[view];
  ViewNameField->setText(FromCp1252Field(v.name));
  // Any nonzero action is shown as "switch", and it is stored back as exactly 1.
  ActionList->setCurrentIndex(v.viewAction == 0 ? 0 : 1);
  LiveUpdate->setChecked(v.liveUpdate != 0);
  JumpDatabase->setText(FromCp1252Field(v.jumpDatabase));
  ShowActionControls(v.viewAction == 0);
}

void TEditViewForm::ShowActionControls(bool adjust) {
  DBNameLabel->setVisible(!adjust);
  JumpDatabase->setVisible(!adjust);
  Browse->setVisible(!adjust);
  LiveUpdate->setVisible(adjust);
  Fields->setVisible(adjust);
  Sort->setVisible(adjust);
  Filters->setVisible(adjust);
}

void TEditViewForm::ActionListChange() { ShowActionControls(ActionList->currentIndex() == 0); }

void TEditViewForm::StoreView() {
  if (!info_) return;
  // Only OK calls this. Changes made through the Fields, Sort and Filter editors are already in
  // the record even if the dialog is closed without OK.
  ViewDefinition& v = info_->views[view_];
  PutName(v.name, ViewNameField->text());
  v.viewAction = static_cast<uint8_t>(ActionList->currentIndex() == 1 ? 1 : 0);
  v.liveUpdate = LiveUpdate->isChecked() ? 1 : 0;
  PutName(v.jumpDatabase, JumpDatabase->text());
}

void TEditViewForm::BrowseClick() {
  // A result other than 1 means no file was chosen. The chosen path is then read from the main
  // window's state.
  if (ChooseDatabaseFile(main_) != 1) return;
  const QString path = main_.State().selectedFilePath;
  if (path.isEmpty()) return;
  // QFile::encodeName gives the path in the local file-name encoding. A non-empty cause means the
  // file was rejected, and the field is then left unchanged without a message.
  const DatabaseFileJudgement judged = JudgeDatabaseFile(QFile::encodeName(path).toStdString());
  if (!judged.cause.empty()) return;
  JumpDatabase->setText(FromCp1252Field(judged.header.name));
}

void TEditViewForm::FieldsClick() {
  if (!info_) return;
  TFieldsSetupForm form(this);
  form.SetView(*info_, view_);
  main_.Services().dialogs->Run(form);
}

void TEditViewForm::SortClick() {
  if (!info_) return;
  TSortingForm form(main_.DisplayFont(), this);
  form.LoadFromView(*info_, view_, database_);
  // Only a dialog result of 1 writes the sort back into the view.
  if (main_.Services().dialogs->Run(form) == 1) form.StoreToView(*info_, view_);
}

void TEditViewForm::FiltersClick() {
  if (!info_ || !database_) return;
  TFiltersForm form(*main_.Services().menus, main_.DisplayFont(), this);
  form.LoadFromView(database_, database_, view_);
  const int result = main_.Services().dialogs->Run(form);
  // Results 1 and 3 both keep the edited rows. They are written both to the database's view and to
  // the view in the record being edited, so the two stay in step.
  if (result == 1 || result == 3) {
    form.StoreFilterRows();
    form.CopyRowsToView(database_, view_);
    form.CopyRowsToView(info_->views[view_]);
  }
}

void TEditViewForm::OKClick() {
  // The view is stored before the dialog closes, so the caller sees the new values as soon as Run
  // returns.
  StoreView();
  done(1);
}

// ---- TFieldsSetupForm ----

TFieldsSetupForm::TFieldsSetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFieldsSetupForm"));
  setWindowTitle(QStringLiteral("Fields Setup"));
  FieldsList = new QListWidget(this);
  FieldsList->setObjectName(QStringLiteral("FieldsList"));
  OK = MakeButton(this, "OK", QStringLiteral("&OK"));
  OK->setDefault(true);
  MoveUp = MakeButton(this, "MoveUp", QStringLiteral("Move &Up"), kMoveUpHint);
  MoveDown = MakeButton(this, "MoveDown", QStringLiteral("Move &Down"), kMoveDownHint);
  GroupBox1 = new QGroupBox(QStringLiteral("List View"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  VisibleListView = new QCheckBox(QStringLiteral("Visible"), GroupBox1);
  VisibleListView->setObjectName(QStringLiteral("VisibleListView"));
  PercentOfListView = new QLineEdit(GroupBox1);
  PercentOfListView->setObjectName(QStringLiteral("PercentOfListView"));
  PercentOfListView->setMaximumWidth(70);
  PercentLabel = new QLabel(QStringLiteral("Pixels in Width"), GroupBox1);
  PercentLabel->setObjectName(QStringLiteral("PercentLabel"));
  auto* list = new QGridLayout(GroupBox1);
  list->addWidget(VisibleListView, 0, 0, 1, 2);
  list->addWidget(PercentOfListView, 1, 0);
  list->addWidget(PercentLabel, 1, 1);
  list->setColumnStretch(1, 1);
  GroupBox2 = new QGroupBox(QStringLiteral("Edit Record Screen"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  VisibleEditRecord = new QCheckBox(QStringLiteral("Visible"), GroupBox2);
  VisibleEditRecord->setObjectName(QStringLiteral("VisibleEditRecord"));
  ExportPrintCheckbox = new QCheckBox(QStringLiteral("Export/Print"), GroupBox2);
  ExportPrintCheckbox->setObjectName(QStringLiteral("ExportPrintCheckbox"));
  auto* screen = new QVBoxLayout(GroupBox2);
  screen->addWidget(VisibleEditRecord);
  screen->addWidget(ExportPrintCheckbox);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(FieldsList, 0, 0, 5, 1);
  auto* moves = new QVBoxLayout;
  moves->addWidget(MoveUp);
  moves->addWidget(MoveDown);
  moves->addStretch(1);
  layout->addLayout(moves, 0, 1, 2, 1);
  layout->addWidget(GroupBox1, 0, 2);
  layout->addWidget(GroupBox2, 1, 2);
  layout->setRowStretch(2, 1);
  layout->addWidget(OK, 4, 2, Qt::AlignRight | Qt::AlignBottom);
  layout->setColumnStretch(0, 1);
  // These controls start hidden but keep their room, so the layout does not jump when a selection
  // reveals them.
  for (QWidget* w : {static_cast<QWidget*>(MoveUp), static_cast<QWidget*>(MoveDown),
                     static_cast<QWidget*>(PercentOfListView), static_cast<QWidget*>(PercentLabel)}) {
    QSizePolicy keep = w->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    w->setSizePolicy(keep);
    w->hide();
  }

  // itemClicked fires after the current row has changed. FieldsListClick relies on shown_ to know
  // which entry to save first.
  connect(FieldsList, &QListWidget::itemClicked, this, [this] { FieldsListClick(); });
  connect(VisibleListView, &QCheckBox::clicked, this, [this] { VisibleListViewClick(); });
  connect(MoveUp, &QPushButton::clicked, this, [this] { MoveUpClick(); });
  connect(MoveDown, &QPushButton::clicked, this, [this] { MoveDownClick(); });
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  resize(600, 400);
}

void TFieldsSetupForm::SetView(DbInfoRecord& info, int view) {
  if (view < 0 || view >= kViewCount) return;
  info_ = &info;
  view_ = view;
  FillFieldsList();
  // The first entry is shown at once, so shown_ is valid before any click.
  FieldsList->setCurrentRow(0);
  LoadField(0);
  UpdateMoveButtons();
}

void TFieldsSetupForm::FillFieldsList() {
  if (!info_) return;
  const ViewDefinition& v = info_->views[view_];
  const QSignalBlocker block(FieldsList);
  FieldsList->clear();
  for (int e = 0; e < kFieldCount; ++e) {
    // The list follows the view's field order. An order entry that is out of range is shown as an
    // empty row, so rows always match order positions.
    const int f = v.fieldOrder[e];
    FieldsList->addItem(f < kFieldCount ? FromCp1252Field(info_->fields[f].name) : QString());
  }
}

void TFieldsSetupForm::ShowWidthControls(bool visible) {
  PercentOfListView->setVisible(visible);
  PercentLabel->setVisible(visible);
}

void TFieldsSetupForm::LoadField(int entry) {
  if (!info_ || entry < 0 || entry >= kFieldCount) return;
  // shown_ is set even when the entry holds no field, and StoreField then skips that entry.
  shown_ = entry;
  const ViewDefinition& v = info_->views[view_];
  const int f = v.fieldOrder[entry];
  if (f >= kFieldCount) return;
  // Settings are indexed by field, not by list position, so reordering keeps each field's settings
  // with it. A width of 0 means the field is hidden in the list view.
  const int32_t width = v.columns[f].width;
  VisibleListView->setChecked(width != 0);
  ShowWidthControls(width != 0);
  PercentOfListView->setText(QString::number(width));
  VisibleEditRecord->setChecked(v.columns[f].editorVisible != 0);
  ExportPrintCheckbox->setChecked(v.columns[f].exportFlag != 0);
}

void TFieldsSetupForm::StoreField(int entry) {
  if (!info_ || entry < 0 || entry >= kFieldCount) return;
  ViewDefinition& v = info_->views[view_];
  const int f = v.fieldOrder[entry];
  if (f >= kFieldCount) return;
  // An unchecked box always stores width 0, whatever the text field holds.
  v.columns[f].width = VisibleListView->isChecked() ? ReadDecimalInteger(PercentOfListView->text()) : 0;
  v.columns[f].editorVisible = VisibleEditRecord->isChecked() ? 1 : 0;
  v.columns[f].exportFlag = ExportPrintCheckbox->isChecked() ? 1 : 0;
}

void TFieldsSetupForm::UpdateMoveButtons() {
  const int s = FieldsList->currentRow();
  MoveUp->setVisible(s > 0);
  // With 100 entries, rows 0 to 98 can move down and row 99 cannot.
  MoveDown->setVisible(s >= 0 && s <= kFieldCount - 2);
}

void TFieldsSetupForm::FieldsListClick() {
  // The controls still show the previously selected entry, so they are saved to that entry before
  // the new one is loaded.
  if (shown_ >= 0) StoreField(shown_);
  LoadField(FieldsList->currentRow());
  UpdateMoveButtons();
}

void TFieldsSetupForm::VisibleListViewClick() {
  const int s = FieldsList->currentRow();
  if (!info_ || s < 0 || s >= kFieldCount) return;
  ViewDefinition& v = info_->views[view_];
  const int f = v.fieldOrder[s];
  if (f >= kFieldCount) return;
  // Unlike the other controls, this checkbox writes into the view at once. Checking it gives the
  // field a default width of 40, and unchecking it sets the width to 0.
  if (VisibleListView->isChecked()) {
    ShowWidthControls(true);
    v.columns[f].width = 40;
    PercentOfListView->setText(QStringLiteral("40"));
  } else {
    v.columns[f].width = 0;
    ShowWidthControls(false);
  }
}

void TFieldsSetupForm::Move(int step) {
  const int s = FieldsList->currentRow();
  const int t = s + step;
  // A move past either end of the list is ignored. Swapping order entries moves only the position,
  // and the field's column settings stay with it.
  if (!info_ || s < 0 || t < 0 || t >= kFieldCount) return;
  ViewDefinition& v = info_->views[view_];
  std::swap(v.fieldOrder[s], v.fieldOrder[t]);
  FillFieldsList();
  FieldsList->setCurrentRow(t);
  // The same field is reloaded at its new row, and shown_ follows it.
  LoadField(t);
  UpdateMoveButtons();
}

void TFieldsSetupForm::MoveUpClick() { Move(-1); }
void TFieldsSetupForm::MoveDownClick() { Move(1); }

void TFieldsSetupForm::OKClick() {
  // StoreField ignores a negative shown_, so OK is harmless if nothing was ever loaded.
  StoreField(shown_);
  done(1);
}

}  // namespace corvalin
