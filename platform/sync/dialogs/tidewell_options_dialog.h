// Dialog 20000 "Corvalin Tidewell Options": the list of databases of the synchronisation settings
// ("MultiSyncSettings.dat") with their details, and the buttons that add and delete entries and open
// the per-database dialogs (sync options 104, users 20001, the data exchange settings). The dialog
// works on the settings in memory; OK writes the file and stays open when that fails. CVLSync opens it
// from its settings dialog, cvlcondcfg directly (RunOptionsDialog).
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace corvalin {

class MultiSyncEntry;
class MultiSyncSettings;
class SyncDialogServices;

class TidewellOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  TidewellOptionsDialog(MultiSyncSettings& settings, SyncDialogServices& services, QWidget* parent = nullptr);

  // The details of an entry: database name, path, users mode word and the ODBC check box.
  void ShowEntrySummary(const MultiSyncEntry& entry);
  void ShowEntrySummaryAt(int row);
  // Selects a row and shows its details.
  void SelectEntryAt(int row);
  // The selected row's entry, or null.
  MultiSyncEntry* SelectedEntry() const;
  // The ODBC check box into the selected entry (nothing without a selection).
  void StoreOdbcCheck();

  void AddClick();
  // Asks (naming the database and its file; No is the default) before the selected entry leaves the
  // list; the focus then goes to the list.
  void DeleteClick();
  void SyncOptionsClick();
  void UsersClick();
  void ConfigureOdbcClick();
  // Saves the settings file and accepts; a failed save is reported and the dialog stays open.
  void OkClick();

  QListWidget* Databases() const { return list_; }
  QCheckBox* OdbcCheck() const { return odbc_; }

 private:
  MultiSyncSettings& settings_;
  SyncDialogServices& services_;
  QListWidget* list_;
  QCheckBox* odbc_;
  QLineEdit* databaseName_;
  QLineEdit* file_;
  QLineEdit* users_;
};

// Runs dialog 20000 on the settings, loading them first when they are not loaded; a file that does not
// load gives "Could not initialize DeDori settings: " with the reader's reason (file and line) and no
// dialog (the file stays as it is). True when the dialog ended with OK (the file is then written).
bool RunOptionsDialog(MultiSyncSettings& settings, SyncDialogServices& services, QWidget* owner);

// Makes the entry's data exchange files and starts the data exchange tool on its save file with its
// options dialog ("saveFile:{FILE}  optionsDialog:{true}"), waiting until it ends. False when the files
// could not be made or the tool could not be started (each after its message).
bool ConfigureDataExchange(QWidget* dialog, MultiSyncEntry& entry, SyncDialogServices& services);
// The one argument of that start.
QString DataExchangeOptionsArgument(const QString& saveFilePath);

}  // namespace corvalin
