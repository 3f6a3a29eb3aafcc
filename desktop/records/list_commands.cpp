// The commands of the database window TDBListView: its buttons (sorting, find, find again), the
// keyboard and the quick search, the header popup of a column, the row popup of a record, column
// resizing and the views list. Each works on the window's database and current record and most end by
// refilling the grid.
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "database_messages.h"
#include "db_list_view.h"
#include "filters.h"
#include "main_window.h"
#include "quick_search.h"
#include "record_actions.h"
#include "search.h"
#include "security.h"
#include "sort_find_forms.h"
#include "text_utils.h"
#include "type_change.h"
#include "view_forms.h"
#include "view_table.h"

namespace corvalin {

namespace {

// Shown by QuickSearchChange on every change of the box while the database's quickSearchField is
// kFieldCount or above; the search then does not run.
const QString kNoQuickSearchField = QStringLiteral(
    "ERROR: You typed a letter which would normally start a quick search operation.  However, you do not have a "
    "Quick Search Field defined for this database.  To define one now, go to the DB Properties, Fields section and "
    "choose a field from the drop down list named 'Quick Search Field in List View' near the bottom of the dialog.");

// Field types the field report knows: Integer, Float, Check-Box, Date, Time and Calculated.
bool ReportableType(int type) {
  // RunReportClick refuses any other type with a message before asking RecordActions for the
  // report.
  return type == kFieldInteger || type == kFieldFloat || type == kFieldCheckBox || type == kFieldDate ||
         type == kFieldTime || type == kFieldCalculated;
}

// An entry of a popup menu: its control name, caption and command, and whether it can be chosen.
struct MenuEntry {
  // Set as the QAction's object name, so the entry can be found by name in the menu.
  const char* name;
  QString caption;
  // Runs after the menu closes, and only for the chosen entry.
  std::function<void()> command;
  // False leaves the entry shown but greyed; the popups pass false when the neighbour the command
  // needs is missing.
  bool enabled = true;
};

// The menu of the entries shown at `position` through the menu seam; the chosen entry's command runs.
void RunPopupMenu(QMenu& menu, PopupMenuService& menus, const QPoint& position, const std::vector<MenuEntry>& entries) {
  // Actions are added in the order of `entries` to a menu the callers create empty, so an action's
  // index in menu.actions() is the index of its entry.
  for (const MenuEntry& entry : entries) {
    QAction* action = menu.addAction(entry.caption);
    action->setObjectName(QLatin1String(entry.name));
    action->setEnabled(entry.enabled);
  }
  // An action not among them, such as none when the menu is dismissed, gives -1, and the bounds
  // test below then runs nothing.
  const int chosen = static_cast<int>(menu.actions().indexOf(menus.Exec(menu, position)));
  if (chosen >= 0 && chosen < static_cast<int>(entries.size())) entries[static_cast<size_t>(chosen)].command();
}

}  // namespace

// Null when no RecordActions object is registered in the neighbours; each caller checks before
// use.
RecordActions* TDBListView::Actions() const { return neighbours_.recordActions; }

// ---- Wiring ----

void TDBListView::ConnectCommands() {
  connect(SortingGraphicButton, &QPushButton::clicked, this, [this] { SortingGraphicButtonClick(); });
  connect(SortingButton, &QPushButton::clicked, this, [this] { SortingButtonClick(); });
  connect(FindGraphicButton, &QPushButton::clicked, this, [this] { FindGraphicButtonClick(); });
  connect(FindButton, &QPushButton::clicked, this, [this] { FindButtonClick(); });
  connect(FindAgainGraphicButton, &QPushButton::clicked, this, [this] { FindAgainGraphicButtonClick(); });
  connect(FindAgainButton, &QPushButton::clicked, this, [this] { FindAgainButtonClick(); });
  connect(NewRecord, &QPushButton::clicked, this, [this] { NewRecordClick(); });
  // QComboBox::activated fires only on a choice by the user, so setCurrentIndex in FillViewsList
  // does not reach ViewsListChange.
  connect(viewsList_, &QComboBox::activated, this, [this](int index) { ViewsListChange(index); });
  // textChanged also fires for setText, which is how FormKeyPress starts a search;
  // QuickSearchChange blocks the signal when it puts back a shortened text.
  connect(quickSearch_, &QLineEdit::textChanged, this, [this] { QuickSearchChange(); });

  QHeaderView* header = Grid->horizontalHeader();
  // A left click on a section passes the cursor position, where the popup then opens.
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    GridHeaderClick(column, false, QCursor::pos());
  });
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  // logicalIndexAt gives -1 for a click beyond the last section; GridHeaderClick ignores negative
  // columns.
  connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& p) {
    GridHeaderClick(header->logicalIndexAt(p), true, header->mapToGlobal(p));
  });
  // Widths are stored only for resizes made while sizingColumns_ is unset and the model's
  // OutputKind is negative; other resizes only change the view.
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (!sizingColumns_ && GridModel->OutputKind() < 0) GridEndColumnSize(column, size);
  });
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  // Rows are passed 1-based, as GridRightClickCell counts them (row 0 is the header); a click
  // below the last row has no valid index and opens nothing.
  connect(Grid, &QTableView::customContextMenuRequested, this, [this](const QPoint& p) {
    const QModelIndex index = Grid->indexAt(p);
    if (index.isValid()) GridRightClickCell(index.row() + 1, index.column(), Grid->viewport()->mapToGlobal(p));
  });

  // Key presses of the grid and the buttons go to FormKeyPress; those of the quick search box to its
  // own handler.
  Grid->installEventFilter(this);
  quickSearch_->installEventFilter(this);
  // Key presses on these buttons feed the quick search too, so typing works while one of them has
  // the focus.
  for (QPushButton* b : {DoneGraphicButton, NewButton, FiltersImageButton, SortingGraphicButton, FindGraphicButton,
                         FindAgainGraphicButton}) {
    b->installEventFilter(this);
  }
}

// Returns true when the event is consumed. Events of objects other than those whose filters
// ConnectCommands installs fall through unchanged.
bool TDBListView::CommandKeyEvent(QObject* watched, QEvent* event) {
  // Mouse presses on the grid's viewport always go on to the grid.
  if (watched == Grid->viewport() && event->type() == QEvent::MouseButtonPress) return false;
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // In the quick search box only Enter, Return, Up and Down are taken; other keys edit the box
  // normally, and its textChanged runs the search.
  if (watched == quickSearch_) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Up ||
        key->key() == Qt::Key_Down) {
      QuickSearchKeyDown(key->key());
      return true;
    }
    return false;
  }
  // Only the grid and push buttons reach FormKeyPress.
  if (watched != Grid && !qobject_cast<QPushButton*>(watched)) return false;
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    FormKeyPress('\r');
    return true;
  }
  if (key->key() == Qt::Key_Backspace) {
    FormKeyPress('\b');
    return true;
  }
  const QString text = key->text();
  // A key producing one ASCII letter, digit or blank is typed into the search; keys with empty or
  // longer text fall through.
  if (text.size() == 1 && QuickSearchText::FeedsSearch(text[0].toLatin1()) && text[0].unicode() < 128) {
    FormKeyPress(text[0].toLatin1());
    return true;
  }
  return false;
}

// Points the database at this window's record list and binding. The commands call it right before
// engine calls such as Sort, Find and DeleteRecord, so those calls use this window's filter table
// and binding.
void TDBListView::Bind() {
  if (!Database_) return;
  // The binding is a member, so the pointer given to BindWindow stays valid until Unbind.
  Binding_ = WindowBinding{&main_.Links(), WindowSlot_, linkingSlot_};
  Database_->BindFilterTable(recordList_.get());
  Database_->BindWindow(&Binding_);
}

void TDBListView::Unbind() {
  if (!Database_) return;
  Database_->UnbindFilterTable(recordList_.get());
  Database_->UnbindWindow(&Binding_);
}

// Copies a record into `buffer` for this window through its slot's link filter and the pick list
// of the links; isNew becomes the engine's 1 or 0.
void TDBListView::PrepareRecord(uint8_t* buffer, bool isNew, int applyDefaults, uint32_t index) {
  if (!Database_) return;
  Database_->CopyRecordBetweenLayouts(isNew ? 1 : 0, nullptr, buffer, main_.LinkFilterOfSlot(WindowSlot_),
                                      applyDefaults, index, WindowSlot_, &main_.Links().pick);
}

// Row is 1-based; rows outside 1..rowCount are ignored.
void TDBListView::SelectRowAtField(int row, int field) {
  if (row < 1 || row > GridModel->rowCount()) return;
  int column = GridModel->ColumnOfField(field);
  // A field with no column in the grid falls back to the first column.
  if (column < 0) column = 0;
  Grid->selectRow(row - 1);
  // With no columns there is no valid index to scroll to, so only the row is selected.
  if (GridModel->columnCount() > 0) Grid->scrollTo(GridModel->index(row - 1, column));
}

// Reflects the database's first sort key in the header. Example: sortKeys[0] with field 3 and
// direction 1 marks field 3's column ascending; any other direction marks it descending.
void TDBListView::ShowSortIndicator() {
  int sortColumn = -1;
  Qt::SortOrder order = Qt::AscendingOrder;
  if (Database_) {
    const SortKey& key = Database_->GetInfo().sortKeys[0];
    // A key field of kFieldCount or more means no key: the indicator goes to column -1, which
    // clears it; so does a sort field with no column.
    if (key.field < kFieldCount) {
      sortColumn = GridModel->ColumnOfField(key.field);
      order = key.direction == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
  }
  Grid->horizontalHeader()->setSortIndicator(sortColumn, order);
}

// ---- Sorting, Find, Find Again ----

void TDBListView::SortingButtonClick() {
  if (!Database_) return;
  {
    // The form lives in this block, so it is destroyed before the focus returns to the grid.
    TSortingForm form(main_.DisplayFont(), &main_);
    const DbInfoRecord& info = Database_->GetInfo();
    form.LoadFromDatabase(info, Database_);
    if (main_.Services().dialogs->Run(form) == kModalOk) {
      form.StoreToDatabase(Database_);
      // With live view updating, the new keys are also stored into the current view.
      if (LiveUpdateView(info)) form.StoreToView(Database_, info.currentView);
      // Bound before sorting, so the sort and the rebuilt filter table are this window's; the grid
      // is refilled last, from the new table.
      Bind();
      Database_->Sort(0);
      Database_->RecalculateAfterChange(0, 1);
      Database_->CreateFilterTable();
      FillGridInNewOrder();  // the same records and columns in another order
    }
  }
  FocusGrid();
}

// Shows a record found by physical number. FilterTablePosition gives its 0-based place in the
// window's filtered list, negative when the filter hides it, and then nothing changes.
void TDBListView::ShowFoundRecord(int record, int column, bool setCurrent) {
  const int32_t p = FilterTablePosition(*Database_, static_cast<uint32_t>(record));
  if (p < 0) return;
  const DbInfoRecord& info = Database_->GetInfo();
  // Find makes the found record current; Find Again only moves the selection.
  if (setCurrent) currentRecord_ = static_cast<uint32_t>(record);
  Database_->Layout().RememberPosition(static_cast<uint32_t>(record));
  if (column >= 0) Database_->Layout().RememberFoundColumn(static_cast<uint8_t>(column));
  // The engine reports the field as a place in the field order.
  const int field = column >= 0 && column < kFieldCount ? info.fieldOrder[column] : -1;
  // Example: a match in column 2 with fieldOrder[2] equal to 5, at filter place 7, selects grid
  // row 8 and scrolls to field 5's column.
  SelectRowAtField(p + 1, field);
}

// Runs the Find dialog; on OK it stores the settings and searches from record 0. A result of -1
// means no match and leaves the selection; the status bar is updated either way.
void TDBListView::FindButtonClick() {
  if (!Database_) return;
  {
    TFindForm form(main_.DisplayFont(), &main_);
    form.LoadSettings(Database_);
    if (main_.Services().dialogs->Run(form) == kModalOk) {
      form.StoreSettings();
      Bind();
      int column = -1;
      const int found = FindAgainShowing(*Database_, 0, 0, nullptr, &column, WindowLinkFilter(*Database_));
      if (found != -1) ShowFoundRecord(found, column, true);
      UpdateStatusBar();
    }
  }
  FocusGrid();
}

void TDBListView::FindAgainButtonClick() {
  if (!Database_) return;
  // With no stored search text there is nothing to repeat, so the Find dialog opens instead.
  if (Database_->GetInfo().searchText[0] == '\0') {
    FindButtonClick();
    return;
  }
  Bind();
  // The search goes on after the remembered record, whatever its row in a filtered list.
  const int first = static_cast<int>(Database_->GetInfo().lastPosition) + 1;
  int column = -1;
  // Example: lastPosition 41 starts the search at record 42.
  const int found = FindAgainShowing(*Database_, first, 0, nullptr, &column, WindowLinkFilter(*Database_));
  if (found != -1) ShowFoundRecord(found, column, false);
  FocusGrid();
}

// ---- Keyboard and quick search ----

void TDBListView::FormKeyPress(char key) {
  // Every key resets the main window's inactivity counter.
  main_.InactivityCounter() = 0;
  // A fresh QuickSearchText seeded from the box's text decides the key; SetText cuts that text to
  // 29 characters.
  QuickSearchText typed;
  typed.SetText(ToCp1252(typedText_));
  switch (typed.KeyPress(key)) {
    case QuickSearchText::KeyResult::kChanged:
      typedText_ = FromCp1252(typed.Text());
      quickSearch_->setText(typedText_);  // runs the quick search
      break;
    // kOpen opens the selected row's record as a click on its first column would; with no selected
    // row nothing opens.
    case QuickSearchText::KeyResult::kOpen:
      if (Grid->currentIndex().isValid()) GridClickCell(Grid->currentIndex().row() + 1, 0);
      break;
    case QuickSearchText::KeyResult::kIgnored:
      break;
  }
}

void TDBListView::QuickSearchChange() {
  if (!Database_) return;
  const int field = Database_->GetInfo().quickSearchField;
  if (field >= kFieldCount) {
    main_.Services().messages->Show(kNoQuickSearchField, QStringLiteral("ERROR"), DesktopIcon::Warning,
                                    DesktopButtons::Ok);
    return;
  }
  // Bound before searching, so FindInField runs against this window's filter.
  Bind();
  const LinkFilter* link = WindowLinkFilter(*Database_);
  const QuickSearchOutcome outcome =
      NarrowQuickSearch(ToCp1252(quickSearch_->text()).substr(0, QuickSearchText::kMaxLength), [&](const std::string& text) {
        std::string lower(text.size() + 1, '\0');
        CopyLowerCase(lower.data(), text.c_str());
        return FindInField(*Database_, field, lower.c_str(), 0, link, nullptr);
      });
  typedText_ = FromCp1252(outcome.text);
  if (quickSearch_->text() != typedText_) {
    // The character that matched nothing is taken back; the box is not searched again for it.
    const QSignalBlocker block(quickSearch_);
    quickSearch_->setText(typedText_);
    quickSearch_->setCursorPosition(static_cast<int>(typedText_.size()));
  }
  // No match even for the empty text leaves the selection as it is; so does a found record the
  // filter hides.
  if (outcome.record < 0) return;
  const int32_t p = FilterTablePosition(*Database_, static_cast<uint32_t>(outcome.record));
  if (p < 0) return;
  SelectRowAtField(p + 1, field);
  // The found record becomes the remembered position, as after Find.
  Database_->Layout().RememberPosition(static_cast<uint32_t>(outcome.record));
}

// Moves the selection for the keys the quick search box takes; row is the current row counted from
// 1, or 0 with none.
void TDBListView::QuickSearchKeyDown(int key) {
  const int rows = GridModel->rowCount();
  const int row = Grid->currentIndex().isValid() ? Grid->currentIndex().row() + 1 : 0;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Enter opens the selected record; with no selection nothing happens.
    if (row > 0) GridClickCell(row, 0);
  } else if (key == Qt::Key_Down) {
    // With no selection row is 0, so Down selects the first row; on the last row nothing moves.
    if (row < rows) Grid->selectRow(row);  // model row `row` is grid row row + 1
  } else if (key == Qt::Key_Up) {
    // Up from row 2 selects row 1 (model row 0); on row 1 or with no selection nothing moves.
    if (row >= 2) Grid->selectRow(row - 2);
  }
}

// ---- Header popup ----

void TDBListView::GridHeaderClick(int column, bool right, const QPoint& position) {
  if (!Database_ || column < 0) return;
  // recordList_ holds the records the grid lists; fewRows is true for zero or one of them.
  const bool fewRows = recordList_->Count() <= 1;
  // A left click with two or more rows is the grid's sort request, which opens the popup instead; on a
  // shorter list a click counts as a cell click, which needs clicks enabled. A right click only counts
  // on a list of at most one record.
  const bool opens = right ? (fewRows && gridClicksEnabled_) : (!fewRows || gridClicksEnabled_);
  if (opens) HeaderPopupMenu(column, position);
  ShowSortIndicator();  // the header never sorts by itself
}

void TDBListView::HeaderPopupMenu(int column, const QPoint& position) {
  // popupField_ is set before the checks and stays for the command chosen; a column with no field
  // (negative) opens no menu.
  popupField_ = GridModel->FieldOfColumn(column);
  if (!Database_ || popupField_ < 0) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("PopupMenu1"));
  // Set Value To is greyed when no setValueTo handler is wired.
  RunPopupMenu(menu, *main_.Services().menus, position,
               {{"SortForward", QStringLiteral("Sort &Forward"), [this] { SortForwardClick(); }},
                {"SortReverse", QStringLiteral("Sort &Reverse"), [this] { SortReverseClick(); }},
                {"FieldProperties", QStringLiteral("Field &Properties"), [this] { FieldPropertiesClick(); }},
                {"RunReport", QStringLiteral("R&un Report"), [this] { RunReportClick(); }},
                {"SetValueTo", QStringLiteral("&Set Value To.."), [this] { SetValueToClick(); },
                 static_cast<bool>(neighbours_.setValueTo)},
                {"HideField", QStringLiteral("&Hide Field"), [this] { HideFieldClick(); }}});
}

// Sorts by the popup's field alone, with direction passed to the layout as a byte. When
// CanSortByField returns 0 nothing changes.
void TDBListView::SortByPopupField(int direction) {
  if (!Database_ || popupField_ < 0 || popupField_ >= kFieldCount) return;
  if (CanSortByField(*Database_, popupField_, 1) == 0) return;
  Database_->Layout().SortByOneField(static_cast<uint8_t>(popupField_), static_cast<uint8_t>(direction));
  // The views keep their own keys.
  Bind();
  // The same steps as after the Sorting dialog: sort, recalculate, rebuild the filter table, then
  // refill in the new order.
  Database_->Sort(0);
  Database_->RecalculateAfterChange(0, 1);
  Database_->CreateFilterTable();
  FillGridInNewOrder();
}

// Needs the DB Properties access level (CheckAccessLevel returns 0 when refused); the grid is
// refilled only when the field dialog ends with OK.
void TDBListView::FieldPropertiesClick() {
  if (!Database_ || popupField_ < 0 || popupField_ >= kFieldCount) return;
  if (CheckAccessLevel(Database_, kOpDbProperties, 1) == 0) return;
  // The field dialog puts its definition in through ReplaceLayout, which marks the database changed.
  if (neighbours_.design->RunEditField(main_, Database_, popupField_) == kModalOk) FillGrid();
}

void TDBListView::RunReportClick() {
  if (!Database_ || popupField_ < 0 || popupField_ >= kFieldCount) return;
  if (!ReportableType(Database_->GetInfo().fields[popupField_].type)) {
    main_.Services().messages->Show(
        QStringLiteral("Can only run reports on the following field types:\nInteger, Float, Checkbox, Time, Date, and "
                       "Calculated."),
        QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  // Without RecordActions the click does nothing.
  if (!Actions()) return;
  Bind();
  int field = popupField_;
  // "&New Report" (result 3) asks for another field and runs again, as Actions > Run Report does.
  while (Actions()->RunFieldReport(main_, field, Database_) == kModalThird) {
    // The selection dialog starts on the current field; a cancel or a field outside
    // 0..kFieldCount-1 ends the loop.
    int chosen = field;
    if (neighbours_.design->RunSelectReportField(main_, Database_->GetInfo(), chosen) != kModalOk) break;
    if (chosen < 0 || chosen >= kFieldCount) break;
    field = chosen;
  }
}

// Returns 0 when it cannot run, else what the setValueTo handler returns.
int TDBListView::SetValueToClick() {
  if (!Database_ || popupField_ < 0 || !neighbours_.setValueTo) return 0;
  Bind();
  return neighbours_.setValueTo(main_, *this, popupField_);
}

void TDBListView::HideFieldClick() {
  if (!Database_ || popupField_ < 0 || popupField_ >= kFieldCount) return;
  const DbInfoRecord& info = Database_->GetInfo();
  // Image fields are refused with a message and nothing changes.
  if (info.fields[popupField_].type == kFieldImage) {
    main_.Services().messages->Show(QStringLiteral("Sorry, Image fields cannot currently be hidden from the list view."),
                                    QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  // A width of 0 hides the column on the next fill; with live view updating the current view's
  // column also gets width 0.
  Database_->Layout().SetFieldWidth(popupField_, 0);
  if (LiveUpdateView(info)) Database_->Layout().SetViewColumnWidth(info.currentView, popupField_, 0);
  FillGrid();
}

// ---- Column widths ----

void TDBListView::GridEndColumnSize(int column, int pixelWidth) {
  // Stores a column width the user dragged; a column with no field, or a field outside the range,
  // is not stored.
  const int field = GridModel->FieldOfColumn(column);
  if (!Database_ || field < 0 || field >= kFieldCount) return;
  // The model takes the dragged width now; the halved value goes to the layout.
  GridModel->SetColumnWidth(column, pixelWidth);
  const DbInfoRecord& info = Database_->GetInfo();
  // The grid shows twice the stored width, so the width survives the next refill.
  Database_->Layout().SetFieldWidth(field, pixelWidth / 2);
  // Example: dragging to 121 pixels stores 60 in the layout and the current view, and the next
  // refill draws 120 pixels.
  if (LiveUpdateView(info)) Database_->Layout().SetViewColumnWidth(info.currentView, field, pixelWidth / 2);
  FitVisibleRows();
  UpdateStatusBar();
}

// ---- Row popup ----

void TDBListView::GridRightClickCell(int row, int column, const QPoint& position) {
  // Does nothing while grid clicks are disabled, as they are while a record window of this list is
  // open.
  if (!Database_ || !gridClicksEnabled_) return;
  // Row 0 is the header: it opens the header popup, and only on a list of at most one record.
  if (row == 0) {
    if (recordList_->Count() <= 1) HeaderPopupMenu(column, position);
    return;
  }
  if (row < 1 || row > static_cast<int>(recordList_->Count())) return;
  // The clicked record becomes current before the access check, so a refused popup still moves the
  // current record.
  currentRecord_ = recordList_->entries[row - 1];
  if (CheckAccessLevel(Database_, kOpEditRecords, 1) == 0) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("RightClickMenu"));
  const bool actions = Actions() != nullptr;
  // Copy, Move and Export need RecordActions and are greyed without it; Print needs a printRecord
  // handler.
  RunPopupMenu(menu, *main_.Services().menus, position,
               {{"CopyRecordTo", QStringLiteral("Copy Record To.."), [this] { CopyRecordToClick(); }, actions},
                {"MoveRecordTo", QStringLiteral("Move Record To.."), [this] { MoveRecordToClick(); }, actions},
                {"CopyRecordToNew", QStringLiteral("Copy Record To New"), [this] { CopyRecordToNewClick(); }},
                {"DeleteRecord", QStringLiteral("Delete Record"), [this] { DeleteRecordClick(); }},
                {"PrintRecord", QStringLiteral("Print Record"), [this] { PrintRecordClick(); },
                 static_cast<bool>(neighbours_.printRecord)},
                {"ExportRecord", QStringLiteral("Export Record"), [this] { ExportRecordClick(); }, actions},
                {"EditRecord", QStringLiteral("Edit Record"), [this] { EditRecordMenuClick(); }}});
}

void TDBListView::CopyRecordToClick() { CopyOrMoveRecordTo(false); }

void TDBListView::MoveRecordToClick() { CopyOrMoveRecordTo(true); }

void TDBListView::CopyOrMoveRecordTo(bool move) {
  if (!Database_ || !Actions()) return;
  // Copy keeps the record here; Move deletes it once it is in the other database.
  Actions()->CopyRecordsToDatabase(main_, move ? 1 : 0, currentRecord_, this, Database_);
  // Checked again after the action; without a database the grid is not refreshed.
  if (!Database_) return;
  Bind();
  Database_->CreateFilterTable();
  FillGrid();
}

// Opens the current record in a record window; needs the Edit Records access level.
void TDBListView::OpenRecordForEditing(bool copyToNew) {
  if (!Database_ || CheckAccessLevel(Database_, kOpEditRecords, 1) == 0) return;
  // Grid clicks stay off while a record window is open; they come back here only when no window
  // could be made.
  newRecordMode_ = 0;
  gridClicksEnabled_ = 0;
  // An open editor is reused and shows the current record.
  if (recordEditor_) {
    recordEditor_->ShowRecord();
    if (copyToNew) recordEditor_->CopyRecordToNew();
    return;
  }
  RecordWindowFactory* factory = neighbours_.recordWindows;
  // UsesDesignedForm(0) asks about the editing case, not a new record; when the form view cannot
  // be made the plain editor is tried.
  if (UsesDesignedForm(0)) {
    formWindow_ = factory->CreateFormView(*this);
    if (formWindow_) {
      if (copyToNew) formWindow_->CopyRecordToNew();
      return;
    }
  }
  recordEditor_ = factory->CreateEditor(*this);
  if (recordEditor_) {
    if (copyToNew) recordEditor_->CopyRecordToNew();
  } else if (!formWindow_) {
    gridClicksEnabled_ = 1;  // nothing opened: clicks stay possible
  }
}

void TDBListView::CopyRecordToNewClick() { OpenRecordForEditing(true); }
void TDBListView::EditRecordMenuClick() { OpenRecordForEditing(false); }

void TDBListView::PrintRecordClick() {
  if (Database_ && neighbours_.printRecord) neighbours_.printRecord(main_, Database_, currentRecord_);
}

void TDBListView::ExportRecordClick() {
  if (Database_ && Actions()) Actions()->ExportRecordToText(main_, currentRecord_, Database_);
}

// Returns -1 when there is no database or the Delete Records access level is refused, else 0, also
// for a record out of range or a cancelled question.
int TDBListView::DeleteRecordAt(uint32_t record) {
  if (!Database_) return -1;
  if (CheckAccessLevel(Database_, kOpDeleteRecords, 1) == 0) return -1;
  if (record >= Database_->GetRecordCount()) return 0;
  const QString path = QFile::decodeName(Database_->GetFilePath());
  RecordDeleteSteps steps;
  // Commits the record windows open on this file and hands back this window's database. The steps
  // run inside DeleteRecordAfterQuestions before this function returns, so capturing path by
  // reference holds.
  steps.commitOthers = [this, &path] {
    RecordActions::CommitRecordWindows(main_, path);
    return Database_;
  };
  steps.deleteLinked = [this, record](CorvalinPDB& db) {
    if (Actions()) Actions()->DeleteLinkedRecords(main_, record, &db);
  };
  steps.beforeDelete = [this] { Bind(); };
  if (!DeleteRecordAfterQuestions(record, steps)) return 0;
  // Other windows of this database list records by number: they rebuild their lists when activated.
  main_.MarkWindowsOfPath(path, true, true);
  // The refill follows at once, so the pending refill and refilter flags are cleared first.
  RefillPending = 0;
  RefilterPending = 0;
  FillGrid();
  return 0;
}

// Order: confirm, commit other windows, ask about linked records, bind, delete. A cancelled first
// question or a null database from commitOthers returns false with nothing changed.
bool TDBListView::DeleteRecordAfterQuestions(uint32_t record, const RecordDeleteSteps& steps) {
  MessageService& messages = *main_.Services().messages;
  if (!ConfirmDestroying(messages, QStringLiteral("Are you sure you want to delete this record?"),
                         QStringLiteral("QUESTION"))) {
    return false;
  }
  CorvalinPDB* db = steps.commitOthers ? steps.commitOthers() : Database_;
  if (!db) return false;
  // The linked-records question is asked only when the database has a link field; deleteLinked
  // runs only when the user agrees and the step is set.
  if (HasLinkField(*db) &&
      ConfirmDestroying(messages, QStringLiteral("Would you like to delete the linked records also? (Y/N)"),
                        QStringLiteral("QUESTION")) &&
      steps.deleteLinked) {
    steps.deleteLinked(*db);
  }
  if (steps.beforeDelete) steps.beforeDelete();
  // The count is checked again after the commits; an out-of-range record deletes nothing, yet the
  // filter table is rebuilt and true returned.
  if (record < db->GetRecordCount()) {
    db->DeleteRecord(record, 0);
    // Example: deleting record 5 passes 4 and 5; deleting record 0 passes 0 and 0.
    db->RecalculateAfterChange(record > 0 ? record - 1 : 0, record);
  }
  db->CreateFilterTable();
  return true;
}

// ---- Views ----

void TDBListView::FillViewsList() {
  // Signals stay blocked for the whole fill, so filling the list never runs ViewsListChange.
  const QSignalBlocker block(viewsList_);
  if (!Database_) {
    viewsList_->clear();
    return;
  }
  const DbInfoRecord& info = Database_->GetInfo();
  QStringList names;
  // At most kViewCount views are listed even when viewCount says more; the Edit Views entry always
  // comes last, and ViewsListChange recognises it by its index.
  for (uint32_t v = 0; v < info.viewCount && v < kViewCount; ++v) names << FromCp1252Field(info.views[v].name);
  names << QStringLiteral("Edit Views...");
  // A list that already holds these names is left as it is: filling it again would only repaint it.
  bool same = viewsList_->count() == names.size();
  for (int k = 0; same && k < names.size(); ++k) same = viewsList_->itemText(k) == names[k];
  if (!same) {
    viewsList_->clear();
    viewsList_->addItems(names);
  }
  // A database without a current view selects nothing.
  viewsList_->setCurrentIndex(info.currentView < info.viewCount ? info.currentView : -1);
}

void TDBListView::ViewsListChange(int index) {
  if (!Database_) return;
  // The last index is the Edit Views entry: it runs the view dialog and then refreshes the list,
  // the grid and the status bar whatever the dialog's result.
  if (index == viewsList_->count() - 1) {
    Bind();
    {
      TSelectView dialog(main_, &main_);
      dialog.SetDatabase(Database_);
      dialog.FillViewList();
      main_.Services().dialogs->Run(dialog);
    }
    FillViewsList();
    FillGrid();
    UpdateStatusBar();
  } else {
    SelectView(index);
  }
  FocusGrid();
}

// Returns -1 for a view number outside viewCount or kViewCount, else 0.
int TDBListView::SelectView(int n) {
  if (!Database_ || n < 0 || static_cast<uint32_t>(n) >= Database_->GetInfo().viewCount || n >= kViewCount) return -1;
  const ViewDefinition& view = Database_->GetInfo().views[n];
  // A view with viewAction 1 opens its jump database beside this one instead of applying itself,
  // and the current view stays.
  if (view.viewAction == 1) {
    if (Actions()) Actions()->OpenDatabaseBeside(main_, FromCp1252Field(view.jumpDatabase), Database_);
    FillViewsList();  // the list shows the current view again
    return 0;
  }
  // Bound before ApplyView, so the view changes this window's list.
  Bind();
  Database_->ApplyView(n);
  FillGrid();
  UpdateStatusBar();
  return 0;
}

}  // namespace corvalin
