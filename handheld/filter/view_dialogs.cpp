// The Edit Views, Edit View and Fields Setup dialogs.
#include "view_dialogs.h"

#include <QGridLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cstring>

#include "corvalin_pdb.h"
#include "dates.h"
#include "db_info.h"
#include "filter_dialog.h"
#include "pdb_file.h"
#include "sort_search_dialogs.h"
#include "view_table.h"

namespace corvalin::handheld {

namespace {

// Lists the views held in the current database's info block, lets the user add, copy, delete and
// edit them, and sets each view's per-field columns and field order. Edit Views hands the chosen
// view to Edit View through AppState::EditedViewIndex, after clearing EditingViewSettings, and
// runs it modally; Edit View and Fields Setup reread that index and GetInfo().views whenever they
// need the view. Every write goes through db->Layout() (AddView, SetView, RemoveView,
// ResetViewFromLayout), so each dialog refills its controls from the database after a change
// rather than keeping its own copy.
const char* const kDefaultView = "Default View";
// A view's name and its target database keep 31 characters and the terminator.
constexpr int kViewNameLength = 31;

// The font is copied from the label itself, so only the weight differs from what the parent gives
// it.
QLabel* BoldLabel(const QString& text, const char* id, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(id);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// The combo box is sized for at least 8 characters instead of its longest item.
QComboBox* SpinList(const char* id, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(id);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(8);
  return list;
}

// Truncates to N - 1 bytes and zero-fills the rest, so the field always ends in a terminator and
// keeps no bytes from earlier contents; with N = 32, a 40-byte string keeps its first 31 bytes and
// byte 31 stays 0.
template <size_t N>
void PutText(char (&member)[N], const std::string& text) {
  std::memset(member, 0, N);
  std::memcpy(member, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

void CopyLayoutToView(int view, CorvalinPDB& db) { db.Layout().ResetViewFromLayout(view); }

// ---- Edit Views (124) ----

EditViewsDialog::EditViewsDialog(HandheldApp& app) : HandheldDialog(124, "Edit Views"), app_(app) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(2, 2, 2, 2);
  list_ = new QListWidget(Body());
  list_->setObjectName("1031");
  layout->addWidget(list_);
  WatchKeys(list_);
  // Activating an item issues command 1, which OnCommand treats exactly like kEdit.
  connect(list_, &QListWidget::itemActivated, this, [this] { OnCommand(1); });
  Bar()->SetKeys({"Done", 2, false}, {"Menu", 0, true});
  AddMenuCommand(Bar()->RightMenu(), "New", kNew);
  AddMenuCommand(Bar()->RightMenu(), "Delete", kDelete);
  AddMenuCommand(Bar()->RightMenu(), "Edit", kEdit);
  AddMenuCommand(Bar()->RightMenu(), "Copy", kCopy);
}

// OnTimer ends the dialog with 10 when timer 10 fires.
void EditViewsDialog::InitDialog() {
  FillViewList();
  app_.RestartInactivityTimer(this);
}

// List row r is view r, which Selection relies on; at most kViewCount rows are shown even if
// viewCount is larger, and the list stays empty when no database is loaded.
void EditViewsDialog::FillViewList() {
  list_->clear();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded())
    for (uint32_t v = 0; v < db->GetInfo().viewCount && v < static_cast<uint32_t>(kViewCount); ++v)
      list_->addItem(FromCp1252Field(db->GetInfo().views[v].name));
  if (list_->count() > 0) list_->setCurrentRow(0);
  list_->setFocus();
}

// Returns -1 when no row is current (currentRow is -1), when no database is loaded, or when the
// row is past viewCount; a result of 0 or more therefore implies a loaded database.
int EditViewsDialog::Selection() const {
  CorvalinPDB* db = app_.CurrentDatabase();
  const int row = list_->currentRow();
  return db && db->IsLoaded() && row >= 0 && static_cast<uint32_t>(row) < db->GetInfo().viewCount ? row : -1;
}

// The result is that of Edit View: 1 after StoreView accepted the view, 2 on cancel.
int EditViewsDialog::EditView(int view) {
  AppState& state = app_.State();
  state.EditingViewSettings = 0;
  state.EditedViewIndex = view;
  EditViewDialog dialog(app_);
  return app_.RunModalDialog(this, dialog, true);
}

// Each command restarts the inactivity timer, whatever it does.
void EditViewsDialog::OnCommand(int command) {
  app_.RestartInactivityTimer(this);
  CorvalinPDB* db = app_.CurrentDatabase();
  const bool loaded = db && db->IsLoaded();
  const int selected = Selection();
  switch (command) {
    case 1:
    case kEdit:
      if (selected < 0) return;
      // The list is rebuilt only when Edit View stored the view, since only then can the name have
      // changed.
      if (EditView(selected) == 1) FillViewList();
      return;
    case 2: EndDialog(2); return;
    case kNew: {
      if (!loaded) return;
      // Views are limited to kViewCount places; the warning is shown instead of adding.
      if (db->GetInfo().viewCount >= static_cast<uint32_t>(kViewCount)) {
        app_.Message("New View", "Sorry, you have reached the maximum number of Views for this database.",
                     MessageIcon::Warning);
        return;
      }
      // The place may hold what a deleted view left: the new view starts afresh.
      ViewDefinition fresh;
      PutText(fresh.name, "New View");
      fresh.viewAction = 0;
      // AddView gives the new view's index; the view then takes its columns, sort and filter from
      // the current layout.
      const int view = db->Layout().AddView(fresh);
      CopyLayoutToView(view, *db);
      // The view already exists when Edit View opens, so it stays under "New View" even if the
      // user cancels, and the list is refilled either way.
      EditView(view);
      FillViewList();
      return;
    }
    case kDelete:
      // Matching on the shown text protects any view named exactly "Default View"; a selection of
      // 0 or more also means db is loaded here.
      if (selected < 0 || list_->currentItem()->text() == kDefaultView) return;
      // Asked first, naming the view, No by default: a key pressed by habit keeps it.
      if (!app_.AskBeforeDestroying("Delete View", QString("Delete the view \"%1\"?  Its columns, sort and filter "
                                                           "are removed with it.")
                                                       .arg(list_->currentItem()->text())))
        return;
      db->Layout().RemoveView(selected);
      FillViewList();
      return;
    case kCopy: {
      // Unlike kNew there is no loaded test: selected >= 0 already implies it.
      if (selected < 0 || db->GetInfo().viewCount >= static_cast<uint32_t>(kViewCount)) return;
      // The copy keeps every setting of its source, name included; StoreView refuses to store it
      // until the name differs from every other view.
      const int view = db->Layout().AddView(db->GetInfo().views[selected]);
      EditView(view);
      FillViewList();
      return;
    }
    default: return;
  }
}

void EditViewsDialog::OnTimer(int id) {
  if (id == 10) EndDialog(10);
}

// ---- Edit View (121) ----

EditViewDialog::EditViewDialog(HandheldApp& app) : HandheldDialog(121, "Edit View"), app_(app) {
  auto* grid = new QGridLayout(Body());
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setVerticalSpacing(3);
  name_ = new QLineEdit(Body());
  name_->setObjectName("1020");
  name_->setMaxLength(kViewNameLength);
  action_ = SpinList("1021", Body());
  databaseLabel_ = BoldLabel("To Database:", "1009", Body());
  databases_ = SpinList("1022", Body());
  live_ = SpinList("1023", Body());
  int row = 0;
  grid->addWidget(BoldLabel("Name:", "1007", Body()), row++, 0);
  grid->addWidget(name_, row++, 0);
  grid->addWidget(BoldLabel("Action:", "1008", Body()), row++, 0);
  grid->addWidget(action_, row++, 0);
  grid->addWidget(databaseLabel_, row++, 0);
  // The database list and the live-update list share one grid row; ShowActionControls keeps
  // exactly one of them visible.
  grid->addWidget(databases_, row, 0);
  grid->addWidget(live_, row++, 0);
  grid->setRowStretch(row, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{name_, action_, databases_, live_}) WatchKeys(w);
  connect(action_, &QComboBox::currentIndexChanged, this, [this] { ShowActionControls(); });
  Bar()->SetKeys({"Done", kDone, false}, {"Menu", 0, true});
  QMenu* menu = Bar()->RightMenu();
  AddMenuCommand(menu, "Fields", kFields);
  AddMenuCommand(menu, "Sort", kSort);
  AddMenuCommand(menu, "Filter", kFilter);
  AddMenuCommand(menu, "Cancel", kCancel);
  // Fields, Sort and Filter are greyed out while the action is Switch DB (index 1); OnCommand
  // checks the action again for commands that arrive without the menu.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    const bool adjust = action_->currentIndex() != 1;
    for (int command : {kFields, kSort, kFilter})
      if (QAction* item = FindMenuCommand(menu, command)) item->setEnabled(adjust);
  });
}

void EditViewDialog::InitDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  const int view = app_.State().EditedViewIndex;
  // With no valid view the controls stay empty and the action list gets no items.
  if (!db || !db->IsLoaded() || view < 0 || view >= kViewCount) return;
  const ViewDefinition& v = db->GetInfo().views[view];
  name_->setText(FromCp1252Field(v.name));
  action_->addItems({"Adjust View", "Switch DB"});
  FillDatabaseList();
  // The stored target is selected only when the view already switches databases and a file with
  // that exact name was found; otherwise the first database found stays selected.
  const int target = databases_->findText(FromCp1252Field(v.jumpDatabase), Qt::MatchExactly);
  if (v.viewAction == 1 && target >= 0) databases_->setCurrentIndex(target);
  live_->addItems({"No Live Update", "Live Update"});
  live_->setCurrentIndex(v.liveUpdate ? 1 : 0);
  // The explicit ShowActionControls call below covers index 0: addItems already made 0 current, so
  // setting it again emits no change signal.
  action_->setCurrentIndex(v.viewAction == 1 ? 1 : 0);
  ShowActionControls();
  name_->setFocus();
}

// Offers the header name of each .pdb in the documents folder and, when present, the storage card;
// an empty documents path leaves the list empty, and equal names are not merged.
void EditViewDialog::FillDatabaseList() {
  databases_->clear();
  const std::string documents = app_.Folders().DocumentsFolder();
  if (documents.empty()) return;
  std::vector<std::string> folders{documents};
  if (app_.Folders().HasStorageCard()) {
    const std::string card = app_.Folders().StorageCardFolder();
    if (!card.empty()) folders.push_back(card);
  }
  for (const std::string& folder : folders) {
    for (const std::string& file : DeviceFolders::FilesWithExtension(folder, ".pdb")) {
      // A file counts when its header and its whole record 0 read.
      PdbHeader header;
      char category[20] = {};
      // The record-0 category read with the header is not used here.
      if (ReadDbCategoryFromFile(file.c_str(), &header, category)) databases_->addItem(FromCp1252Field(header.name));
    }
  }
  databases_->setCurrentIndex(databases_->count() > 0 ? 0 : -1);
}

void EditViewDialog::ShowActionControls() {
  const bool switchDb = action_->currentIndex() == 1;
  databaseLabel_->setVisible(switchDb);
  databases_->setVisible(switchDb);
  live_->setVisible(!switchDb);
}

int EditViewDialog::StoreView() {
  CorvalinPDB* db = app_.CurrentDatabase();
  const int view = app_.State().EditedViewIndex;
  // Without a valid view nothing is stored but 1 is returned, so Done still closes the dialog.
  if (!db || !db->IsLoaded() || view < 0 || view >= kViewCount) return 1;
  char name[kViewNameLength + 1] = {};
  // The text is cut to 31 characters before conversion, and PutText bounds the converted bytes to
  // 31 as well.
  PutText(name, ToCp1252(name_->text().left(kViewNameLength)));
  if (!name[0]) {
    // A view without a name would no longer count as a view.
    app_.Message("Message", "Please enter a name for the view.", MessageIcon::Warning);
    name_->setFocus();
    return 0;
  }
  for (uint32_t v = 0; v < db->GetInfo().viewCount && v < static_cast<uint32_t>(kViewCount); ++v) {
    // The edited view is skipped, so storing it under its unchanged name passes.
    if (static_cast<int>(v) == view) continue;
    // Comparing at most the field's size matches names that fill all 32 bytes without a
    // terminator.
    if (std::strncmp(db->GetInfo().views[v].name, name, sizeof db->GetInfo().views[v].name) == 0) {
      app_.Message("Message", "The view with the same name already exists in the list", MessageIcon::Warning);
      name_->setFocus();
      return 0;
    }
  }
  ViewDefinition v = db->GetInfo().views[view];
  PutText(v.name, name);
  v.viewAction = action_->currentIndex() == 1 ? 1 : 0;
  // Live update is stored from its list even when that list is hidden under Switch DB.
  v.liveUpdate = live_->currentIndex() == 1 ? 1 : 0;
  // Under Adjust View the old target database stays in the record; with no database found,
  // currentText is empty and the field is zeroed.
  if (v.viewAction == 1) PutText(v.jumpDatabase, ToCp1252(databases_->currentText()));
  db->Layout().SetView(view, v);
  return 1;
}

void EditViewDialog::OnCommand(int command) {
  CorvalinPDB* db = app_.CurrentDatabase();
  const bool loaded = db && db->IsLoaded();
  switch (command) {
    case kDone:
      if (StoreView() == 1) EndDialog(1);
      return;
    case kCancel:
    // Cancel stores none of this dialog's controls, but changes already written by Fields Setup
    // stay in the view.
    case 2: EndDialog(2); return;
    case 1:
      // Command 1 on the focused database list opens its popup instead of closing the dialog.
      if (databases_->hasFocus()) databases_->showPopup();
      return;
    case kFields: {
      // No loaded test here: Fields Setup itself shows nothing when there is no valid view.
      if (action_->currentIndex() == 1) return;
      FieldsSetupDialog dialog(app_);
      app_.RunModalDialog(this, dialog, true);
      return;
    }
    case kSort: {
      if (!loaded || action_->currentIndex() == 1) return;
      app_.State().EditingViewSettings = 1;
      SortDialog dialog(app_);
      app_.RunModalDialog(this, dialog, true);
      return;
    }
    case kFilter: {
      if (!loaded || action_->currentIndex() == 1) return;
      app_.State().EditingViewSettings = 1;
      FilterDialog dialog(app_);
      app_.RunModalDialog(this, dialog, true);
      return;
    }
    default: return;
  }
}

// ---- Fields Setup (122) ----

FieldsSetupDialog::FieldsSetupDialog(HandheldApp& app) : HandheldDialog(122, "Fields Setup"), app_(app) {
  layout_ = new QBoxLayout(QBoxLayout::TopToBottom, Body());
  layout_->setContentsMargins(4, 4, 4, 4);
  layout_->setSpacing(4);
  auto* left = new QVBoxLayout();
  left->setSpacing(2);
  left->addWidget(BoldLabel("Field:", "1009", Body()));
  fields_ = new QListWidget(Body());
  fields_->setObjectName("1010");
  left->addWidget(fields_, 1);
  layout_->addLayout(left, 1);
  auto* right = new QVBoxLayout();
  right->setSpacing(2);
  right->addWidget(BoldLabel("In ListView:", "1007", Body()));
  inList_ = SpinList("1025", Body());
  inList_->addItems({"Not Visible", "Visible"});
  right->addWidget(inList_);
  auto* widthLine = new QHBoxLayout();
  width_ = new QLineEdit(Body());
  width_->setObjectName("1026");
  // Only digits can be typed, and the field may also be left empty.
  width_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), width_));
  width_->setMaximumWidth(width_->fontMetrics().horizontalAdvance("00000") + 12);
  pixels_ = new QLabel("Pixels Wide", Body());
  pixels_->setObjectName("1082");
  widthLine->addWidget(width_);
  widthLine->addWidget(pixels_);
  widthLine->addStretch(1);
  right->addLayout(widthLine);
  right->addWidget(BoldLabel("In Record View:", "1008", Body()));
  inRecord_ = SpinList("1027", Body());
  inRecord_->addItems({"Not Visible", "Visible"});
  right->addWidget(inRecord_);
  export_ = SpinList("1028", Body());
  export_->addItems({"Do Not Export", "Export/Print"});
  right->addWidget(export_);
  right->addStretch(1);
  layout_->addLayout(right);
  for (QWidget* w : std::initializer_list<QWidget*>{fields_, inList_, width_, inRecord_, export_}) WatchKeys(w);
  // While FillFieldList or Move sets filling_, row changes are ignored; otherwise the controls of
  // the position shown so far are written to the view before the new row's position is shown.
  connect(fields_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_ || row < 0) return;
    if (shown_ >= 0) StorePosition(shown_);
    ShowPosition(PositionOfRow(row));
  });
  // The width field and its caption follow the In ListView choice as the user changes it.
  connect(inList_, &QComboBox::currentIndexChanged, this, [this](int index) {
    width_->setVisible(index == 1);
    pixels_->setVisible(index == 1);
  });
  Bar()->SetKeys({"Done", 1, false}, {"Menu", 0, true});
  AddMenuCommand(Bar()->RightMenu(), "Move Up", kMoveUp);
  AddMenuCommand(Bar()->RightMenu(), "Move Down", kMoveDown);
  AddMenuCommand(Bar()->RightMenu(), "Cancel", 2);
}

void FieldsSetupDialog::resizeEvent(QResizeEvent* event) {
  HandheldDialog::resizeEvent(event);
  // On a wide screen the field list stands beside its settings.
  layout_->setDirection(width() > height() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// The pointer is fetched afresh on each call, straight into GetInfo().views, so it reflects every
// SetView made in between.
const ViewDefinition* FieldsSetupDialog::View() const {
  const CorvalinPDB* db = app_.CurrentDatabase();
  const int view = app_.State().EditedViewIndex;
  if (!db || !db->IsLoaded() || view < 0 || view >= kViewCount) return nullptr;
  return &db->GetInfo().views[view];
}

void FieldsSetupDialog::InitDialog() {
  FillFieldList();
  if (!positions_.empty()) {
    fields_->setCurrentRow(0);
    // Called explicitly so the controls show position 0 even when selecting row 0 emitted no row
    // change.
    ShowPosition(positions_[0]);
  }
  fields_->setFocus();
}

// The fields in use, in the view's order.
void FieldsSetupDialog::FillFieldList() {
  // Clearing and adding rows can emit currentRowChanged; filling_ keeps the handler from storing
  // or showing positions meanwhile.
  filling_ = true;
  fields_->clear();
  positions_.clear();
  CorvalinPDB* db = app_.CurrentDatabase();
  const ViewDefinition* view = View();
  if (view) {
    for (int p = 0; p < kFieldCount; ++p) {
      const int field = view->fieldOrder[p];
      // A non-null View() implies a loaded db. Positions whose field index is out of range or
      // whose field is unused get no row; with fieldOrder {3, 0, 7} and field 0 unused, rows 0 and
      // 1 map to positions 0 and 2.
      if (field >= kFieldCount || db->GetInfo().fields[field].type == kFieldNotUsed) continue;
      positions_.push_back(p);
      fields_->addItem(FromCp1252Field(db->GetInfo().fields[field].name));
    }
  }
  filling_ = false;
}

int FieldsSetupDialog::PositionOfRow(int row) const {
  return row >= 0 && row < static_cast<int>(positions_.size()) ? positions_[row] : -1;
}

void FieldsSetupDialog::ShowPosition(int position) {
  const ViewDefinition* view = View();
  // shown_ is set even for an invalid position, which StorePosition then ignores.
  shown_ = position;
  if (!view || position < 0 || position >= kFieldCount) return;
  const int field = view->fieldOrder[position];
  if (field >= kFieldCount) return;
  // Columns are indexed by field number, not by position, so a field's settings move with it when
  // the order changes.
  const ViewColumn& column = view->columns[field];
  // A width of 0 means the field is not a list column; 1 or more is its width.
  const bool listed = column.width >= 1;
  inList_->setCurrentIndex(listed ? 1 : 0);
  width_->setText(listed ? QString::number(column.width) : QString());
  width_->setVisible(listed);
  pixels_->setVisible(listed);
  inRecord_->setCurrentIndex(column.editorVisible ? 1 : 0);
  export_->setCurrentIndex(column.exportFlag ? 1 : 0);
}

void FieldsSetupDialog::StorePosition(int position) {
  const ViewDefinition* view = View();
  if (!view || position < 0 || position >= kFieldCount) return;
  const int field = view->fieldOrder[position];
  if (field >= kFieldCount) return;
  ViewDefinition changed = *view;
  ViewColumn& column = changed.columns[field];
  // Each list is stored only while it has a current item, so an empty combo leaves that setting as
  // it was.
  if (inList_->currentIndex() >= 0)
    column.width = inList_->currentIndex() == 1 ? ReadDecimalInteger(ToCp1252(width_->text().left(4)).c_str()) : 0;
  if (inRecord_->currentIndex() >= 0) column.editorVisible = static_cast<uint8_t>(inRecord_->currentIndex());
  if (export_->currentIndex() >= 0) column.exportFlag = static_cast<uint8_t>(export_->currentIndex());
  // View() returned non-null, so the current database is loaded here.
  app_.CurrentDatabase()->Layout().SetView(app_.State().EditedViewIndex, changed);
}

void FieldsSetupDialog::Move(int step) {
  const ViewDefinition* view = View();
  const int row = fields_->currentRow();
  const int target = row + step;
  if (!view || row < 0 || target < 0 || target >= static_cast<int>(positions_.size())) return;
  // What the shown field was given goes with it.
  StorePosition(shown_);
  // The field changes places with the neighbouring field in use.
  ViewDefinition changed = *view;
  // The two rows are neighbours in the list, but their positions may be farther apart when unused
  // fields lie between them.
  std::swap(changed.fieldOrder[positions_[row]], changed.fieldOrder[positions_[target]]);
  app_.CurrentDatabase()->Layout().SetView(app_.State().EditedViewIndex, changed);
  FillFieldList();
  // shown_ still holds the old position, which now holds the other field; without filling_, the
  // row change would write the moved field's settings onto that field.
  filling_ = true;
  fields_->setCurrentRow(target);
  filling_ = false;
  ShowPosition(positions_[target]);
}

void FieldsSetupDialog::OnCommand(int command) {
  switch (command) {
    case 1:
      // Done writes the shown field's controls first; Cancel skips only that field, as earlier row
      // changes and moves are already in the view.
      StorePosition(shown_);
      EndDialog(1);
      return;
    case 2: EndDialog(2); return;
    case kMoveUp: Move(-1); return;
    case kMoveDown: Move(1); return;
    default: return;
  }
}

}  // namespace corvalin::handheld
