/*
 * Runs the CSV import field mapping dialog and writes mapping files. mapping_ holds, for each
 * database field row, the CSV column imported into it or -1, and notImported_ holds the columns
 * taken out of the mapping. Activate loads the field names and the first-line column names, and
 * each button handler then edits mapping_ and notImported_ and calls Redraw. Redraw rebuilds both
 * lists from that state, and UpdateArrows shows only the arrows that can act on the current
 * selections. CSVPath, DatabasePath and Separator must be set before Activate is called.
 */
#include "import_mapping.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "csv_import.h"
#include "db_info.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// Filter pairs of a caption and a pattern separated by "|", handed to the services' file dialogs
// for saving and loading mappings.
constexpr char kMapFilter[] = "MAP Files (*.MAP)|*.MAP|All Files (*.*)|*.*";
// Shown for a row that has no column, and for a column number past the names read from the CSV
// file's first line.
const QString kNoField = QStringLiteral("NO FIELD");
constexpr int kColumnNameLimit = 40;

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QString& tip = QString()) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  if (!tip.isEmpty()) b->setToolTip(tip);
  return b;
}

}  // namespace

// ReadMappingFile and ReadMappingFileChecked: csv_conversion.cpp.

bool WriteMappingFile(const QString& path, const ImportMapping& mapping) {
  // Each entry becomes its decimal number and CR LF, so a mapping starting {2, -1} starts
  // "2\r\n-1\r\n".
  QByteArray text;
  for (int v : mapping) text += QByteArray::number(v) + "\r\n";
  return WriteFileWhole(path, text);
}

TImportMapping::TImportMapping(DesktopServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("TImportMapping"));
  setWindowTitle(QStringLiteral("CSV Import Field Mapping"));
  DoNotImport = new QListWidget(this);
  DoNotImport->setObjectName(QStringLiteral("DoNotImport"));
  Import = new QListWidget(this);
  Import->setObjectName(QStringLiteral("Import"));
  // Fixed pitch, because RowText joins the column and field names with fixed runs of blanks.
  QFont fixed(QStringLiteral("Courier"));
  fixed.setStyleHint(QFont::TypeWriter);
  Import->setFont(fixed);
  Up = Button(this, "Up", QStringLiteral("Up"), QStringLiteral("Move Field Up"));
  Down = Button(this, "Down", QStringLiteral("Down"), QStringLiteral("Move Field Down"));
  Left = Button(this, "Left", QStringLiteral("<-"), QStringLiteral("Take Field out of list to be imported"));
  Right = Button(this, "Right", QStringLiteral("->"), QStringLiteral("Add Field to List to be imported"));
  SaveMapping = Button(this, "SaveMapping", QStringLiteral("Save Mapping"));
  LoadMapping = Button(this, "LoadMapping", QStringLiteral("Load Mapping"));
  Next = Button(this, "Next", QStringLiteral("Next"));
  Cancel = Button(this, "Cancel", QStringLiteral("Cancel"));
  Next->setDefault(true);
  connect(Up, &QPushButton::clicked, this, &TImportMapping::UpClick);
  connect(Down, &QPushButton::clicked, this, &TImportMapping::DownClick);
  connect(Left, &QPushButton::clicked, this, &TImportMapping::LeftClick);
  connect(Right, &QPushButton::clicked, this, &TImportMapping::RightClick);
  connect(SaveMapping, &QPushButton::clicked, this, &TImportMapping::SaveMappingClick);
  connect(LoadMapping, &QPushButton::clicked, this, &TImportMapping::LoadMappingClick);
  connect(Next, &QPushButton::clicked, this, &TImportMapping::NextClick);
  connect(Cancel, &QPushButton::clicked, this, &TImportMapping::CancelClick);
  // A selection change in either list re-evaluates which arrows show.
  connect(Import, &QListWidget::currentRowChanged, this, [this] { UpdateArrows(); });
  connect(DoNotImport, &QListWidget::currentRowChanged, this, [this] { UpdateArrows(); });

  auto* arrows = new QVBoxLayout;
  arrows->addStretch();
  arrows->addWidget(Right);
  arrows->addWidget(Left);
  arrows->addSpacing(12);
  arrows->addWidget(Up);
  arrows->addWidget(Down);
  arrows->addStretch();
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(QStringLiteral("CSV fields not imported:"), this), 0, 0);
  lists->addWidget(new QLabel(QStringLiteral("CSV field     <-->    Database field"), this), 0, 2);
  lists->addWidget(DoNotImport, 1, 0);
  lists->addLayout(arrows, 1, 1);
  lists->addWidget(Import, 1, 2);
  lists->setColumnStretch(0, 1);
  lists->setColumnStretch(2, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SaveMapping);
  buttons->addWidget(LoadMapping);
  buttons->addStretch();
  buttons->addWidget(Next);
  buttons->addWidget(Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);
  resize(720, 460);
  // Until Activate runs, every row reads as NO FIELD.
  mapping_.fill(-1);
}

// A loaded mapping can name a column the CSV file's first line does not have; such a column is
// shown as NO FIELD.
QString TImportMapping::ColumnName(int column) const {
  return column >= 0 && column < columnNames_.size() ? columnNames_[column] : kNoField;
}

// Row must be 0..99, because mapping_ is indexed unchecked. For example, row 3 mapped to column 0
// named "Name" with the field "Title" gives "Name     <-->    Title".
QString TImportMapping::RowText(int row) const {
  const QString field = row < fieldNames_.size() ? fieldNames_[row] : QString();
  const int column = mapping_[row];
  return QStringLiteral("%1     <-->    %2").arg(column < 0 ? kNoField : ColumnName(column), field);
}

void TImportMapping::Activate() {
  // Every piece of state is reset, so a second Activate starts afresh rather than adding to the
  // old lists.
  mapping_.fill(-1);
  notImported_.clear();
  fieldNames_.clear();
  columnNames_.clear();
  if (!DatabasePath.isEmpty()) {
    auto info = std::make_unique<DbInfoRecord>();
    // Names come only from a read that returns 1. Otherwise the list stays empty and the padding
    // below gives all 100 rows blank names.
    if (ReadDbInfoFromFile(info.get(), QFile::encodeName(DatabasePath).constData()) == 1) {
      for (const FieldDefinition& f : info->fields) fieldNames_ << FromCp1252Bounded(f.name, 20);
    }
  }
  while (fieldNames_.size() < kMappingEntries) fieldNames_ << QString();
  // A Separator of 0 falls back to a comma.
  const char separator = Separator ? Separator : ',';
  // Only a file that can be imported is read for its names: never a pipe (opening it would wait for a
  // writer), nor a file that is no CSV text (a file followed by zeros would be read to its end).
  if (!CSVPath.isEmpty() && CsvFileRefusal(QFile::encodeName(CSVPath).constData(), separator).empty()) {
    // The names line in the database's character set, whichever the file is written in.
    if (std::FILE* f = OpenCsvForImport(QFile::encodeName(CSVPath).constData(), separator, CsvEncoding::kFound,
                                        nullptr)) {
      // Only the first line is read. Its first 100 columns map to the fields of the same number:
      // "Name,Age,City" fills rows 0 to 2 with columns 0 to 2 and leaves rows 3 to 99 at -1.
      CsvItemList items;
      ReadCsvLine(f, separator, &items);
      std::fclose(f);
      for (int k = 0; k < std::min(items.Count(), kMappingEntries); ++k) {
        // Each name is cut to 40 bytes before it is converted from Windows-1252.
        columnNames_ << FromCp1252(std::string(items.At(k), std::min<size_t>(items.Length(k), kColumnNameLimit)));
        mapping_[k] = k;
      }
    }
  }
  // The first field row is selected, and nothing in the list of columns not imported.
  Redraw(0, -1);
}

// Both lists are rebuilt from mapping_ and notImported_. The import row is clamped to -1..99, and
// the left row is kept only while it still lies inside that list, else -1.
void TImportMapping::Redraw(int importRow, int leftRow) {
  Import->clear();
  for (int row = 0; row < kMappingEntries; ++row) Import->addItem(RowText(row));
  DoNotImport->clear();
  for (int column : notImported_) DoNotImport->addItem(ColumnName(column));
  Import->setCurrentRow(std::clamp(importRow, -1, kMappingEntries - 1));
  DoNotImport->setCurrentRow(leftRow < static_cast<int>(notImported_.size()) ? leftRow : -1);
  // Called once more so that the arrows match the final selections of both lists.
  UpdateArrows();
}

// Arrows are hidden, not greyed. Right needs a selected column that is not imported, and Left a
// selected row that holds a column. Up is hidden on row 0 and Down on row 99.
void TImportMapping::UpdateArrows() {
  const int row = Import->currentRow();
  Right->setVisible(DoNotImport->currentRow() >= 0);
  Left->setVisible(row >= 0 && mapping_[row] >= 0);
  Up->setVisible(row > 0);
  Down->setVisible(row >= 0 && row < kMappingEntries - 1);
}

void TImportMapping::UpClick() {
  const int row = Import->currentRow();
  if (row <= 0) return;
  // Only the columns move; the field names stay in place, so the column goes to the field above
  // and the selection follows it.
  std::swap(mapping_[row], mapping_[row - 1]);
  Redraw(row - 1, DoNotImport->currentRow());
}

void TImportMapping::DownClick() {
  const int row = Import->currentRow();
  if (row < 0 || row >= kMappingEntries - 1) return;
  std::swap(mapping_[row], mapping_[row + 1]);
  Redraw(row + 1, DoNotImport->currentRow());
}

void TImportMapping::LeftClick() {
  const int row = Import->currentRow();
  if (row < 0 || mapping_[row] < 0) return;
  // The column goes to the end of the list of columns not imported, its row becomes empty, and the
  // row stays selected.
  notImported_.push_back(mapping_[row]);
  mapping_[row] = -1;
  Redraw(row, DoNotImport->currentRow());
}

void TImportMapping::RightClick() {
  const int left = DoNotImport->currentRow();
  if (left < 0 || left >= static_cast<int>(notImported_.size())) return;
  // The row after the last row that has a column; nothing while the last row holds one.
  int last = -1;
  // With columns in rows 0 and 5, last is 5 and the column goes into row 6 even though rows 1 to 4
  // are empty. With no columns at all, last stays -1 and row 0 takes it.
  for (int row = 0; row < kMappingEntries; ++row)
    if (mapping_[row] >= 0) last = row;
  if (last == kMappingEntries - 1) return;
  mapping_[last + 1] = notImported_[left];
  notImported_.erase(notImported_.begin() + left);
  // The left selection moves to the item that took the place of the one moved, or to the new last
  // item. It becomes -1 when the list is now empty.
  Redraw(last + 1, std::min(left, static_cast<int>(notImported_.size()) - 1));
}

void TImportMapping::SaveMappingClick() {
  const QString path = services_.files->SaveFile(this, QStringLiteral("Save Mapping"), QString(),
                                                 QLatin1String(kMapFilter), QStringLiteral("MAP"));
  // An empty path means the save dialog was cancelled.
  if (path.isEmpty()) return;
  if (!WriteMappingFile(path, mapping_)) {
    services_.messages->Show(QStringLiteral("ERROR: Could not write %1").arg(path), QStringLiteral("ERROR"),
                             DesktopIcon::Warning, DesktopButtons::Ok);
  }
}

void TImportMapping::LoadMappingClick() {
  const QString path =
      services_.files->OpenFile(this, QStringLiteral("Load Mapping"), QString(), QLatin1String(kMapFilter));
  if (path.isEmpty()) return;
  // The same files as a command-line import takes: one it would refuse is refused here too, with its
  // reason, and the mapping shown stays.
  ImportMapping loaded;
  QString problem;
  if (!ReadMappingFileChecked(path, loaded, &problem)) {
    services_.messages->Show(problem, QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  // The columns not imported are rebuilt as every column from 0 to 99 that no row holds, in
  // ascending order. A mapping that uses only 0 and 2 gives 1, 3, 4 and so on up to 99.
  mapping_ = loaded;
  notImported_.clear();
  for (int column = 0; column < kMappingEntries; ++column)
    if (std::find(mapping_.begin(), mapping_.end(), column) == mapping_.end()) notImported_.push_back(column);
  // The selected field row is kept, and the left selection is cleared.
  Redraw(Import->currentRow(), -1);
}

}  // namespace corvalin
