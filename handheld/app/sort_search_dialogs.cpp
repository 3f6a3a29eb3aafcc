// The Sort and Search Database dialogs.
#include "sort_search_dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

#include <cstring>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "database_messages.h"

namespace corvalin::handheld {

namespace {

// Makes a bold label whose object name is the given control number, so a caller can find it by
// that name.
QLabel* Label(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// Makes a combo box named by its control number that is sized to about six characters, so a long
// field name does not widen the dialog.
QComboBox* List(const char* name, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(6);
  return list;
}

// Decides which field types are offered as sort keys: unused, Image, Link, Heading and External
// fields are left out. StoreSortDialog still asks the engine (CanSortByField) about each listed
// field it stores.
bool SortableType(int type) {
  return type != kFieldNotUsed && type != kFieldImage && type != kFieldLink && type != kFieldHeading &&
         type != kFieldExternal;
}

}  // namespace

// ---- SortDialog (114) ----

SortDialog::SortDialog(HandheldApp& app) : HandheldDialog(114, "Sort"), app_(app) {
  // Each of the three keys takes two grid rows: its label across both columns, then its field list
  // and direction list side by side. Six rows are filled, and the stretch row after them keeps the
  // lists at the top.
  auto* grid = new QGridLayout(Body());
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setVerticalSpacing(3);
  const char* labels[3][2] = {{"Primary Sort:", "1007"}, {"Secondary Sort:", "1008"}, {"Tertiary Sort:", "1009"}};
  const char* fieldNames[3] = {"1014", "1015", "1016"};
  const char* directionNames[3] = {"1019", "1018", "1017"};
  int row = 0;
  for (int k = 0; k < 3; ++k) {
    grid->addWidget(Label(labels[k][0], labels[k][1], Body()), row++, 0, 1, 2);
    fields_[k] = List(fieldNames[k], Body());
    directions_[k] = List(directionNames[k], Body());
    directions_[k]->setMinimumContentsLength(5);
    grid->addWidget(fields_[k], row, 0);
    grid->addWidget(directions_[k], row++, 1);
    WatchKeys(fields_[k]);
    WatchKeys(directions_[k]);
  }
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
  grid->setRowStretch(row, 1);
  // Done sends command 1 and Finish sends command 2 to OnCommand.
  Bar()->SetKeys({"Done", 1, false}, {"Finish", 2, false});
}

// Returns the keys of the view being edited when EditingViewSettings is 1 and EditedViewIndex is
// in range, else the database's own keys. Returns null when no database is loaded.
const SortKey* SortDialog::Keys() const {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return nullptr;
  const AppState& state = app_.State();
  if (state.EditingViewSettings == 1 && state.EditedViewIndex >= 0 && state.EditedViewIndex < kViewCount)
    return db->GetInfo().views[state.EditedViewIndex].sortKeys;
  return db->GetInfo().sortKeys;
}

void SortDialog::LoadSortDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  // listedFields_ maps list positions to field numbers, and position 0 is "No Field". For example,
  // if field 0 is an Image, then listedFields_ = {1, 2, ...}, and a key on field 2 shows at
  // position 2.
  listedFields_.clear();
  for (int j = 0; j < kFieldCount; ++j)
    if (SortableType(db->GetInfo().fields[j].type)) listedFields_.push_back(j);
  const SortKey* keys = Keys();
  for (int k = 0; k < 3; ++k) {
    fields_[k]->clear();
    fields_[k]->addItem("No Field");
    for (int j : listedFields_) fields_[k]->addItem(FromCp1252Field(db->GetInfo().fields[j].name));
    directions_[k]->clear();
    directions_[k]->addItems({"Forward", "Reverse"});
    // A key whose field is not listed (255, or an unsortable type) stays at position 0. A nonzero
    // direction shows as Forward (index 0).
    int position = 0;
    for (size_t p = 0; p < listedFields_.size(); ++p)
      if (listedFields_[p] == keys[k].field) position = static_cast<int>(p) + 1;
    fields_[k]->setCurrentIndex(position);
    directions_[k]->setCurrentIndex(keys[k].direction ? 0 : 1);
  }
}

// Every chosen field is checked before anything is written, so a refusal returns 0 with the stored
// keys untouched. Position 0, or one past the listed fields, stores 255.
int SortDialog::StoreSortDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return 1;
  uint8_t fields[3];
  for (int k = 0; k < 3; ++k) {
    const int position = fields_[k]->currentIndex();
    fields[k] = position >= 1 && position <= static_cast<int>(listedFields_.size())
                    ? static_cast<uint8_t>(listedFields_[position - 1])
                    : 255;
    if (fields[k] != 255 && !CanSortByField(*db, fields[k], 1)) return 0;
  }
  // Writes only the first three keys. Forward (index 0) is stored as direction 1, the reverse of
  // the mapping in LoadSortDialog.
  auto store = [&](SortKey (&keys)[kSortKeyCount]) {
    for (int k = 0; k < 3; ++k) {
      keys[k].field = fields[k];
      keys[k].direction = directions_[k]->currentIndex() == 1 ? 0 : 1;
    }
  };
  // Copies the view, changes its sort keys and writes it back through SetView. An index out of
  // range does nothing.
  auto storeInView = [&](int n) {
    if (n < 0 || n >= kViewCount) return;
    ViewDefinition view = db->GetInfo().views[n];
    store(view.sortKeys);
    db->Layout().SetView(n, view);
  };
  AppState& state = app_.State();
  if (state.EditingViewSettings == 1) {
    storeInView(state.EditedViewIndex);
  } else {
    // Outside view editing, the database's keys are set, and a defined edited view gets the same
    // keys so that it stays in step.
    SortKey keys[kSortKeyCount];
    store(keys);
    db->Layout().SetSortKeys(keys);
    if (state.EditedViewIndex >= 0 && state.EditedViewIndex < kViewCount &&
        IsViewDefined(db->GetInfo(), state.EditedViewIndex))
      storeInView(state.EditedViewIndex);
  }
  return 1;
}

void SortDialog::InitDialog() {
  LoadSortDialog();
  fields_[0]->setFocus();
  app_.RestartInactivityTimer(this);
}

// Command 1 ends the dialog only when the keys were stored; a refusal keeps it open after the
// engine's message. Any other command restarts the inactivity timer.
void SortDialog::OnCommand(int command) {
  if (command == 1) {
    if (StoreSortDialog() == 1) EndDialog(1);
    return;
  }
  if (command == 2) {
    EndDialog(2);
    return;
  }
  app_.RestartInactivityTimer(this);
}

// Timer 10 stores whatever is chosen, ignoring a refusal, and ends the dialog with result 10.
void SortDialog::OnTimer(int id) {
  if (id != 10) return;
  StoreSortDialog();
  EndDialog(10);
}

// ---- SearchDialog (118) ----

SearchDialog::SearchDialog(HandheldApp& app) : HandheldDialog(118, "Search Database"), app_(app) {
  auto* grid = new QGridLayout(Body());
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setVerticalSpacing(3);
  text_ = new QLineEdit(Body());
  text_->setObjectName("1003");
  // The text is cut to 34 characters here, and again in OnCommand before it is stored.
  text_->setMaxLength(34);
  field_ = List("1004", Body());
  case_ = List("1005", Body());
  match_ = List("1006", Body());
  int row = 0;
  grid->addWidget(Label("Search For:", "1007", Body()), row++, 0);
  grid->addWidget(text_, row++, 0);
  grid->addWidget(Label("Search Field:", "1008", Body()), row++, 0);
  grid->addWidget(field_, row++, 0);
  grid->addWidget(Label("Options:", "1009", Body()), row++, 0);
  grid->addWidget(case_, row++, 0);
  grid->addWidget(match_, row++, 0);
  grid->setRowStretch(row, 1);
  Bar()->SetKeys({"OK", 40029, false}, {"Cancel", 40035, false});
  for (QWidget* w : std::initializer_list<QWidget*>{text_, field_, case_, match_}) WatchKeys(w);
  // Return in the text box acts as OK.
  connect(text_, &QLineEdit::returnPressed, this, [this] { OnCommand(40029); });
}

// The lists are filled only for a loaded database. List position 0 is "All Fields" and field j
// sits at j+1, so a searchField of 255 shows as position 0.
void SearchDialog::InitDialog() {
  Bar()->SetLeftText("Find");
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded()) {
    field_->addItem("All Fields");
    for (int j = 0; j < kFieldCount; ++j) field_->addItem(FromCp1252Field(db->GetInfo().fields[j].name));
    field_->setCurrentIndex(db->GetInfo().searchField == 255 ? 0 : db->GetInfo().searchField + 1);
    text_->setText(FromCp1252Field(db->GetInfo().searchText));
    case_->addItems({"Case Insensitive", "Case Sensitive"});
    case_->setCurrentIndex(db->GetInfo().caseSensitive ? 1 : 0);
    match_->addItems({"Field Contains", "Field begins with..."});
    match_->setCurrentIndex(db->GetInfo().beginsWith ? 1 : 0);
  }
  text_->selectAll();
  text_->setFocus();
  app_.RestartInactivityTimer(this);
}

void SearchDialog::OnCommand(int command) {
  switch (command) {
    case 40029: {
      CorvalinPDB* db = app_.CurrentDatabase();
      if (db && db->IsLoaded()) {
        // Inverse of InitDialog: position 0, or anything past kFieldCount, is stored as 255 (all
        // fields). For example, position 1 stores field 0.
        const int field = field_->currentIndex() - 1;
        db->Layout().SetSearchOptions(field < 0 || field >= kFieldCount ? 255 : static_cast<uint8_t>(field),
                                      case_->currentIndex() == 1 ? 1 : 0, match_->currentIndex() == 1 ? 1 : 0);
        // The text is cut to 34 characters before it is converted to Windows-1252.
        const std::string text = ToCp1252(text_->text().left(34));
        db->Layout().SetSearchText(text.c_str());
      }
      EndDialog(1);
      return;
    }
    // Cancel and command 2 end the dialog with result 2 and store nothing.
    case 40035:
    case 2: EndDialog(2); return;
    default: app_.RestartInactivityTimer(this);
  }
}

// Timer 10 ends the dialog with result 10 without storing the search settings.
void SearchDialog::OnTimer(int id) {
  if (id == 10) EndDialog(10);
}

}  // namespace corvalin::handheld
