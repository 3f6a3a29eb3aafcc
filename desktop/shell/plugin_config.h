// TPlugInConfig: the editor of the four plug-in commands, opened by the Preferences dialog's Advanced
// button. It works on its own copy of the entries (workingEntries); OK stores the entry shown and
// closes, the caller copies the entries back.
//
// Each of the three action rows shows only the options its action uses:
//   1 Export Records   Field Names, Physical Order, Filtered Only, Quotes, Show UID, FileName
//   2 Import Records   Field Names, Physical Order, the import options, FileName
//   3 Run External     Command Line and Parameters
//   4 Save, 5 Load     FileName
//   0, 6, 7            nothing
#pragma once

#include <QDialog>
#include <array>

#include "desktop_state.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvalin {

class TDatabaseListView;

// UpdatePlugInMenu: the File menu's items PlugIn1Run .. PlugIn4Run show the entries' names and are
// enabled; an entry with an empty name shows "..." and is disabled.
void UpdatePlugInMenu(TDatabaseListView& main);

class TPlugInConfig : public QDialog {
  Q_OBJECT

 public:
  // The action names in code order.
  static const char* const kActionNames[8];

  explicit TPlugInConfig(QWidget* parent = nullptr);

  // The rows' controls, row r = 0..2 (Plug1Action<r+1>...).
  struct ActionRow {
    QComboBox* action = nullptr;          // Plug1Action<n>
    QCheckBox* fieldNames = nullptr;      // Plug1Action<n>FieldNames
    QCheckBox* physicalOrder = nullptr;   // Plug1Action<n>PhysicalOrder
    QCheckBox* filtered = nullptr;        // Plug1Action<n>Filtered
    QCheckBox* quotes = nullptr;          // Plug1Action<n>Quotes
    QCheckBox* showUid = nullptr;         // ShowUID<n>
    QComboBox* importOptions = nullptr;   // Plug1Action<n>ImportOptions
    QLabel* commandLabel = nullptr;
    QLineEdit* commandLine = nullptr;     // Plug1Action<n>CommandLine
    QLabel* parametersLabel = nullptr;
    QLineEdit* parameters = nullptr;      // Plug1Action<n>CommandLineParams
    QLabel* fileNameLabel = nullptr;
    QLineEdit* fileName = nullptr;        // Action<n>FileName
  };

  void LoadEntry(int index);
  void StoreEntry(int index);
  void PlugInChange();
  // Plug1Action1Change .. Plug1Action3Change.
  void ActionChange(int row);
  void OKClick();
  void CancelClick();

  std::array<PlugInEntry, kPlugInCount> workingEntries;
  int currentEntry = 0;

  QComboBox* PlugIn = nullptr;
  QLineEdit* PlugInName = nullptr;
  std::array<ActionRow, kPlugInActions> Rows;
  QGroupBox* MacroHelp = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  bool loading_ = false;
};

}  // namespace corvalin
