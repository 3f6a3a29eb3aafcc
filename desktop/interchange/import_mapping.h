// "CSV Import Field Mapping" (TImportMapping): which CSV column goes into which database field for an
// import in custom order, and the mapping files (".MAP") that keep such an assignment: 100 lines, line i
// the CSV column (from 0) imported into field i, -1 for none.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "desktop_services.h"

class QListWidget;
class QPushButton;

namespace corvalin {

constexpr int kMappingEntries = 100;
using ImportMapping = std::array<int, kMappingEntries>;

// Reads a mapping file: every entry -1, then entry k from line k (cut at its first CR or LF, read as a
// decimal number). Lines past the 100th and numbers outside -1..99 are ignored. 0 when the file cannot be
// opened, else 1.
int ReadMappingFile(const QString& path, ImportMapping& mapping);
// Reads a mapping file for an import that nobody watches, where a wrong mapping would fill the database
// with the wrong columns: as ReadMappingFile, but a file that cannot be read, a line that is not a column
// number from -1 to 99 (blank lines leave their entry at -1), a line past the 100th, or a mapping that
// imports no column at all is refused: false with the reason in `problem` and every entry -1.
bool ReadMappingFileChecked(const QString& path, ImportMapping& mapping, QString* problem);
// Writes the 100 entries as 100 lines ending in CR LF, replacing an earlier file whole or not at all;
// false when the file cannot be written.
bool WriteMappingFile(const QString& path, const ImportMapping& mapping);

class TImportMapping : public QDialog {
  Q_OBJECT

 public:
  TImportMapping(DesktopServices& services, QWidget* parent = nullptr);
  // The files the dialog works on; set before it is shown.
  QString CSVPath;
  QString DatabasePath;
  char Separator = ',';  // the CSV file's ("CSV SEPARATOR")
  // Opening: the identity mapping for the columns of the CSV file's first line, the field names of the
  // database file, an empty list of columns not imported.
  void Activate();

  void UpClick();
  void DownClick();
  void LeftClick();
  void RightClick();
  void SaveMappingClick();
  void LoadMappingClick();
  void NextClick() { done(kModalOk); }
  void CancelClick() { done(kModalCancel); }

  const ImportMapping& Mapping() const { return mapping_; }
  // The columns not imported, in the order they were taken out.
  QString RowText(int row) const;

  QListWidget* Import = nullptr;
  QListWidget* DoNotImport = nullptr;
  QPushButton* Up = nullptr;
  QPushButton* Down = nullptr;
  QPushButton* Left = nullptr;
  QPushButton* Right = nullptr;
  QPushButton* SaveMapping = nullptr;
  QPushButton* LoadMapping = nullptr;
  QPushButton* Next = nullptr;
  QPushButton* Cancel = nullptr;

 private:
  // Redraws both lists (keeping the selections) and sets which arrows show.
  void Redraw(int importRow, int leftRow);
  void UpdateArrows();
  QString ColumnName(int column) const;

  DesktopServices& services_;
  ImportMapping mapping_{};
  std::vector<int> notImported_;
  QStringList columnNames_;  // of the CSV file's first line
  QStringList fieldNames_;   // of the database's 100 fields
};

}  // namespace corvalin
