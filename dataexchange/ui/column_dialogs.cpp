/*
 * Builds three column dialogs: a multi-select column list, a three-list editor that pairs "from"
 * columns with "to" columns, and a filter editor with a column list for reference. Each list row
 * keeps the address of its ColumnInfo in its item data (column 0, and also column 2 for a mapped
 * pair), so rows can move between lists and turn back into column pointers without a search by
 * name. Those pointers stay valid only while the caller's OwnedColumnList lives. The caller's
 * selection or mapping list, and the filter's copy of the where clause, are rewritten only in the
 * OnOK handlers, so Cancel leaves them as they were.
 */
#include "column_dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "exchange_services.h"

namespace corvalin::exchange {

namespace {

// The item data role that holds a ColumnInfo address; AddColumnRow and the mapping code write it,
// and RowColumn reads it back.
constexpr int kColumnRole = Qt::UserRole;

// A report-view list with the given column titles, each `width` wide.
QTreeWidget* ReportList(QWidget* parent, const char* id, const QStringList& titles, int width, bool multiple) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(id));
  // A flat list: rows have no children, so the tree indent and expand arrows are turned off.
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  list->setHeaderLabels(titles);
  for (int c = 0; c < titles.size(); ++c) list->setColumnWidth(c, width);
  // Without stretching, every column keeps the same given width, which the minimum width below
  // counts on.
  list->header()->setStretchLastSection(false);
  // The list is made wide enough to show every column in full, plus the frame on both sides; with
  // four titles at 155 and a frame width of 1 this gives 620 + 4 + 2 = 626.
  list->setMinimumWidth(width * static_cast<int>(titles.size()) + 4 + list->frameWidth() * 2);
  return list;
}

// Appends a name and type row to the list, which owns the new item; the row points at the column
// but does not own it.
QTreeWidgetItem* AddColumnRow(QTreeWidget* list, const ColumnInfo* column) {
  auto* item = new QTreeWidgetItem(list, {FromLocal(column->name), FromLocal(column->typeName)});
  item->setData(0, kColumnRole, QVariant::fromValue(reinterpret_cast<quintptr>(column)));
  return item;
}

// Reads back the pointer stored in the given column of the row; a row with no such data gives 0,
// so the result is null.
const ColumnInfo* RowColumn(const QTreeWidgetItem* item, int column = 0) {
  return reinterpret_cast<const ColumnInfo*>(item->data(column, kColumnRole).value<quintptr>());
}

// The first selected row in row order, or null.
QTreeWidgetItem* FirstSelected(QTreeWidget* list) {
  // Scans the rows in list order, so the answer does not depend on the order in which rows were
  // clicked.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) return list->topLevelItem(i);
  return nullptr;
}

// Both names go through LowerAscii before comparing, so "Price" matches "price".
bool EqualsNoCase(const std::string& a, const std::string& b) { return LowerAscii(a) == LowerAscii(b); }

// The object names "1" and "2" let each constructor find the buttons with findChild; OK is the
// default, so Enter presses it. Only Cancel is wired here; each dialog links OK to its own OnOK,
// which writes the results before accept().
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("2"));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons;
}

QLabel* Text(QWidget* parent, const QString& text, bool wrap = true) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(wrap);
  return label;
}

}  // namespace

// selected_ refers to the caller's list, so rewriting it in OnOK changes the page's selection
// directly.
SelectColumnsDialog::SelectColumnsDialog(const OwnedColumnList& columns, ColumnRefList& selected, QWidget* parent)
    : QDialog(parent), selected_(selected) {
  setObjectName(QStringLiteral("SelectColumnsDialog"));
  setWindowTitle(QStringLiteral("Select Columns"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(this, QStringLiteral("Select Columns (hold CTRL key while clicking to select multiple columns):"),
                         false));
  list_ = ReportList(this, "1011", {QStringLiteral("Column Name"), QStringLiteral("Column Type")}, 200, true);
  list_->setMinimumHeight(240);
  layout->addWidget(list_);
  // Rows follow the order of the columns; the two row-header columns are held in members instead
  // of being listed.
  for (const auto& owned : columns) {
    const ColumnInfo* column = owned.get();
    if (column->name == "rhdrid_") {
      rowId_ = column;
      continue;
    }
    if (column->name == "rhdrinfo_") {
      rowInfo_ = column;
      continue;
    }
    QTreeWidgetItem* item = AddColumnRow(list_, column);
    // A row starts selected when any chosen column has the same name, ignoring case.
    for (const ColumnInfo* chosen : selected)
      if (EqualsNoCase(chosen->name, column->name)) item->setSelected(true);
  }
  QDialogButtonBox* buttons = OkCancel(this);
  // findChild finds the OK button that OkCancel named "1".
  connect(findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked, this, &SelectColumnsDialog::OnOK);
  layout->addWidget(buttons);
}

// The result is rebuilt from scratch: the row-header columns first, when the table has them, then
// the selected rows in list order. With columns rhdrid_, a, b, c and a and c selected, the result
// is {rhdrid_, a, c}.
void SelectColumnsDialog::OnOK() {
  selected_.clear();
  if (rowId_) selected_.push_back(rowId_);
  if (rowInfo_) selected_.push_back(rowInfo_);
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->isSelected()) selected_.push_back(RowColumn(list_->topLevelItem(i)));
  accept();
}

MapColumnsDialog::MapColumnsDialog(ExchangeServices& services, const OwnedColumnList& from, const OwnedColumnList& to,
                                   MappingList& mapping, const QString& caption, QWidget* parent)
    : QDialog(parent), services_(services), mapping_(mapping) {
  setObjectName(QStringLiteral("MapColumnsDialog"));
  setWindowTitle(caption);
  const QStringList titles = {QStringLiteral("Column Name"), QStringLiteral("Column Type")};
  fromList_ = ReportList(this, "1044", titles, 155, false);
  toList_ = ReportList(this, "1045", titles, 155, false);
  mappedList_ = ReportList(this, "1051",
                           {QStringLiteral("From Column Name"), QStringLiteral("From Column Type"),
                            QStringLiteral("To Column Name"), QStringLiteral("To Column Type")},
                           155, false);
  for (QTreeWidget* list : {fromList_, toList_}) list->setMinimumHeight(180);
  mappedList_->setMinimumHeight(150);

  // A from column already used in a mapping is left out of the From list, matched by exact name,
  // so each column can appear in only one pair.
  for (const auto& owned : from) {
    const ColumnInfo* column = owned.get();
    if (column->name == "rhdrid_") fromRowId_ = column;
    else if (column->name == "rhdrinfo_") fromRowInfo_ = column;
    else {
      bool used = false;
      for (const MappingPair& pair : mapping) used = used || pair.from->name == column->name;
      if (!used) AddColumnRow(fromList_, column);
    }
  }
  // The To side is filled the same way, against the "to" side of each existing pair.
  for (const auto& owned : to) {
    const ColumnInfo* column = owned.get();
    if (column->name == "rhdrid_") toRowId_ = column;
    else if (column->name == "rhdrinfo_") toRowInfo_ = column;
    else {
      bool used = false;
      for (const MappingPair& pair : mapping) used = used || pair.to->name == column->name;
      if (!used) AddColumnRow(toList_, column);
    }
  }
  // Existing pairs are shown as mapped rows, except pairs whose from column is a row-header
  // column; OnOK adds those back by itself.
  for (const MappingPair& pair : mapping) {
    if (IsRowHeaderColumn(pair.from->name)) continue;
    auto* item = new QTreeWidgetItem(mappedList_, {FromLocal(pair.from->name), FromLocal(pair.from->typeName),
                                                   FromLocal(pair.to->name), FromLocal(pair.to->typeName)});
    // Column 0 keeps the "from" pointer and column 2 the "to" pointer; RowColumn(row, 0) and
    // RowColumn(row, 2) read them back.
    item->setData(0, kColumnRole, QVariant::fromValue(reinterpret_cast<quintptr>(pair.from)));
    item->setData(2, kColumnRole, QVariant::fromValue(reinterpret_cast<quintptr>(pair.to)));
  }

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(Text(this, QStringLiteral("From:"), false), 0, 0);
  grid->addWidget(Text(this, QStringLiteral("To:"), false), 0, 1);
  grid->addWidget(fromList_, 1, 0);
  grid->addWidget(toList_, 1, 1);
  layout->addLayout(grid);
  auto* map = new QPushButton(QStringLiteral("&Map Columns"), this);
  map->setObjectName(QStringLiteral("1049"));
  connect(map, &QPushButton::clicked, this, &MapColumnsDialog::OnMap);
  layout->addWidget(map, 0, Qt::AlignHCenter);
  layout->addWidget(Text(this, QStringLiteral("Mapped:"), false));
  layout->addWidget(mappedList_);
  auto* bottom = new QHBoxLayout;
  auto* remove = new QPushButton(QStringLiteral("&Delete Mapping"), this);
  remove->setObjectName(QStringLiteral("1052"));
  connect(remove, &QPushButton::clicked, this, &MapColumnsDialog::OnDeleteMapping);
  bottom->addWidget(remove);
  bottom->addStretch(1);
  QDialogButtonBox* buttons = OkCancel(this);
  connect(findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked, this, &MapColumnsDialog::OnOK);
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  // Tab follows the work: a column on each side, Map Columns, the mapped pairs, Delete Mapping, OK, Cancel.
  QWidget* order[] = {fromList_, toList_, map, mappedList_, remove, findChild<QPushButton*>(QStringLiteral("1")),
                      findChild<QPushButton*>(QStringLiteral("2"))};
  // Each neighbouring pair of widgets is linked; if a button is not found, the chain is broken at
  // that point instead of passing null to setTabOrder.
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    if (order[i] && order[i + 1]) setTabOrder(order[i], order[i + 1]);
}

// Uses the first selected row on each side; an empty side is reported and nothing changes.
void MapColumnsDialog::OnMap() {
  QTreeWidgetItem* from = FirstSelected(fromList_);
  if (!from) {
    services_.ShowMessage(this, QStringLiteral("No \"From\" Column Selected"),
                          QStringLiteral("Please select a column from the From list to map."), BoxIcon::Error);
    return;
  }
  QTreeWidgetItem* to = FirstSelected(toList_);
  if (!to) {
    services_.ShowMessage(this, QStringLiteral("No \"To\" Columns Selected"),
                          QStringLiteral("Please select a column from the To list to map."), BoxIcon::Error);
    return;
  }
  // The column pointers are read before the items are deleted, because they live in the items'
  // data.
  const ColumnInfo* fromColumn = RowColumn(from);
  const ColumnInfo* toColumn = RowColumn(to);
  // Deleting a tree item removes it from its list, so a mapped column can no longer be picked on
  // either side.
  delete from;
  delete to;
  auto* item = new QTreeWidgetItem(mappedList_, {FromLocal(fromColumn->name), FromLocal(fromColumn->typeName),
                                                 FromLocal(toColumn->name), FromLocal(toColumn->typeName)});
  item->setData(0, kColumnRole, QVariant::fromValue(reinterpret_cast<quintptr>(fromColumn)));
  item->setData(2, kColumnRole, QVariant::fromValue(reinterpret_cast<quintptr>(toColumn)));
}

// Undoes one pair: both columns go back to the end of their lists, not to where they were before,
// and the mapped row is removed.
void MapColumnsDialog::OnDeleteMapping() {
  QTreeWidgetItem* row = FirstSelected(mappedList_);
  if (!row) {
    services_.ShowMessage(this, QStringLiteral("Missing item to delete"),
                          QStringLiteral("Please a column from the Mapped list to delete."), BoxIcon::Error);
    return;
  }
  AddColumnRow(fromList_, RowColumn(row, 0));
  AddColumnRow(toList_, RowColumn(row, 2));
  delete row;
}

// An empty Mapped list leaves the mapping empty; the row-header pairs are not added on their own.
// Each row-header pair is added only when both sides have that column. For example, if the source
// has rhdrid_, the target has rhdrid_ and rhdrinfo_, and a is mapped to x, the result is
// {rhdrid_→rhdrid_, a→x}.
void MapColumnsDialog::OnOK() {
  mapping_.clear();
  if (mappedList_->topLevelItemCount() > 0) {
    if (fromRowId_ && toRowId_) mapping_.push_back({fromRowId_, toRowId_});
    if (fromRowInfo_ && toRowInfo_) mapping_.push_back({fromRowInfo_, toRowInfo_});
    for (int i = 0; i < mappedList_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = mappedList_->topLevelItem(i);
      mapping_.push_back({RowColumn(row, 0), RowColumn(row, 2)});
    }
  }
  accept();
}

// whereClause_ starts as a copy of the page's clause; the caller reads the new text through
// WhereClause after OK.
FilterDialog::FilterDialog(const OwnedColumnList& columns, const std::string& whereClause, QWidget* parent)
    : QDialog(parent), whereClause_(whereClause) {
  setObjectName(QStringLiteral("FilterDialog"));
  setWindowTitle(QStringLiteral("Filter"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(this, QStringLiteral("Enter the selection criteria to be used as a filter on fetching the "
                                              "incoming database records.  The available columns and their "
                                              "datatypes are displayed below for reference.")));
  list_ = ReportList(this, "1088", {QStringLiteral("Column Name"), QStringLiteral("Column Type")}, 200, false);
  list_->setMinimumHeight(160);
  for (const auto& column : columns)
    if (!IsRowHeaderColumn(column->name)) AddColumnRow(list_, column.get());
  // The clicked item is ignored: OnListDoubleClick uses the first selected row, which a
  // double-click in a single-select list has just selected.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDoubleClick(); });
  layout->addWidget(list_);
  layout->addWidget(Text(this, QStringLiteral("Selection criteria should follow standard ANSI SQL format and can be "
                                              "combined using the SQL keywords AND and OR.")));
  auto* examples = Text(this,
                        QStringLiteral("   Examples:\n      \"integer_column\"  = 123\n      \"float_column\" <> 123.45\n"
                                       "      \"text_column\" = 'abc'\n      \"date_field\" >= '2001-01-01'\n"
                                       "      \"time_field\" < '13:00:00'"),
                        false);
  // Plain text keeps the quotes and "<>" as written instead of letting the label read them as
  // markup.
  examples->setTextFormat(Qt::PlainText);
  layout->addWidget(examples);
  edit_ = new QLineEdit(FromLocal(whereClause), this);
  edit_->setObjectName(QStringLiteral("1089"));
  layout->addWidget(edit_);
  // The condition is read by the tool's own grammar and written again for the source, never appended as
  // typed: the note says so.
  layout->addWidget(Text(this, QStringLiteral("Note : The text is read as one condition and written again as the "
                                              "\"where clause\" of the generated select statement; anything "
                                              "else is refused.")));
  QDialogButtonBox* buttons = OkCancel(this);
  connect(findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked, this, &FilterDialog::OnOK);
  layout->addWidget(buttons);
  // The condition is what the dialog is for: typing starts there, the column list is the reference.
  edit_->setFocus();
}

// Appends the quoted column name, with a space when the text is not empty. For example, "a" = 1
// becomes "a" = 1 "b". With no row selected, an empty pair of quotes is added.
void FilterDialog::OnListDoubleClick() {
  QTreeWidgetItem* row = FirstSelected(list_);
  const QString name = row ? row->text(0) : QString();
  QString text = edit_->text();
  if (!text.isEmpty()) text += QLatin1Char(' ');
  text += QLatin1Char('"') + name + QLatin1Char('"');
  edit_->setText(text);
}

// The text is stored without any check here, converted back to local encoding.
void FilterDialog::OnOK() {
  whereClause_ = ToLocal(edit_->text());
  accept();
}

}  // namespace corvalin::exchange
