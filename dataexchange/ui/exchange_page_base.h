// What the three exchange pages (import, export, merge) share: the page's settings taken from the option
// set it was made with, its converter, the column lists of the column dialogs, the error file, and the
// services every page needs around an exchange: opening a database file with its passwords, reporting
// (boxes, or only the error file in a quiet run), the Options dialog.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "exchange_main.h"
#include "exchange_options.h"
#include "exchange_report.h"
#include "odbc_converter.h"

namespace corvalin::exchange {

class ExchangeServices;

// Column lists: owned descriptions, references into them, and mapped pairs.
using OwnedColumnList = std::vector<std::unique_ptr<ColumnInfo>>;
using ColumnRefList = std::vector<const ColumnInfo*>;
struct MappingPair {
  const ColumnInfo* from = nullptr;
  const ColumnInfo* to = nullptr;
};
using MappingList = std::vector<MappingPair>;

// The names of the two row-header columns of a merge, never shown in the column dialogs.
inline bool IsRowHeaderColumn(const std::string& name) { return name == "rhdrid_" || name == "rhdrinfo_"; }

// Classes of a database file (CheckDatabaseAccess).
enum DatabaseAccess : int {
  kAccessOpen = 35,          // missing, free to open, or not classified further
  kAccessPassword = 36,      // opening asks for the access password
  kAccessRefused = 37,       // opening is refused (or a password prompt was cancelled)
  kAccessUnreadableList = 51,// a record list that cannot be read
  kAccessInvalidFile = 52,   // not a database of this system
};

// 35, 36 (with the stored password in *accessPassword), 37, 51 or 52 (another creator, or a record 0
// that cannot be read).
int CheckDatabaseAccess(const std::string& path, std::string* accessPassword);

// Appends the lowered extension to a path whose file name holds no "."; when no file has that name but
// one differs only in the letters of the extension ("Orders.PDB"), the path names that file.
void EnsureExtension(std::string& path, const std::string& extension);

class ExchangePageBase : public ExchangeSettingsPage, public ExchangePageValues {
 public:
  ExchangePageBase(ExchangeServices& services, ExchangeMain& main, const ExchangeCommandLine& options);
  ~ExchangePageBase() override;
  ExchangePageBase(const ExchangePageBase&) = delete;
  ExchangePageBase& operator=(const ExchangePageBase&) = delete;

  // The page copies its controls into the settings below.
  void UpdateSettings() override = 0;
  ExchangePageSettings Settings() const override;

  // 0 to go on (no path, a missing file, or a file opened with its passwords), 37 when access was refused
  // or a prompt cancelled, 52 for a file that is not a database of this system.
  int OpenDatabaseFile(QWidget* parent, const std::string& path);
  // 1 with *text filled, 2 when cancelled (at once in a quiet run).
  int PromptPassword(QWidget* parent, std::string* text, const std::string& path, int kind);
  void ForgetPasswords();

  void ReportError(QWidget* parent, const std::string& caption, const std::string& text);
  void ReportInfo(QWidget* parent, const std::string& caption, const std::string& text);
  // "ODBC/Corvalin warning: " and the converter's warning; a quiet run then ends with 11.
  void ReportMergeWarning(QWidget* parent);
  // Reports the end of an exchange (a quiet run then ends with the outcome's code); gives the code.
  int FinishExchange(ExchangeKind kind, ExchangeOutcome outcome, const std::string& detail = {},
                     bool accessChosen = false);

  // No Access file can be made here (no writer of the format is available): nothing is written, and the
  // callers' check that the file exists reports it.
  void CreateAccessFile(const std::string& path);

  void ClearMappings();
  void ClearSelection();
  void ClearWhereClause() { whereClause.clear(); }
  // Turn the column texts of a settings file into list entries once the lists are filled.
  // Turn the saved column names into list entries. A saved name that names no column is reported
  // (error box, or the quiet run's report) and gives false: a run must not go on without it.
  bool RestoreSelectedColumns();
  bool RestoreMappedColumns();
  // Before the table's columns are read (a connection): whether the saved mapping's names on the
  // database's side (the from side of an export or merge, else the to side) are fields of `fields`;
  // false after reporting the pairs whose field is missing, as RestoreMappedColumns does.
  bool SavedMappingFieldsExist(const OwnedColumnList& fields, bool fromSide);
  // Takes the Filter dialog's where clause when it is one condition; else says why and keeps the last.
  void TakeWhereClause(QWidget* parent, const std::string& clause);

  // The page's Options button: the converter's options, the dialog, and back to the converter.
  void RunOptionsDialog(QWidget* parent);

  ExchangeServices& services() { return services_; }
  ExchangeMain& mainDialog() { return main_; }
  OdbcConverter& converter() { return converter_; }
  ExchangeReporter& reporter() { return reporter_; }
  // The connection options to the converter.
  void GiveOptionsToConverter();

  // Settings (the page's values: ExchangePageValues).
  MappingList mappingList;
  ColumnRefList selectedList;
  std::vector<std::string> selectedColumnNames;
  std::vector<std::pair<std::string, std::string>> mappedColumnNames;
  bool constructing = true;
  bool quiet = false;
  bool autoExit = false;
  OwnedColumnList fromList;
  OwnedColumnList toList;
  OwnedColumnList columnList;
  std::string saveFile;
  bool optionsDialogMode = false;
  bool loading = true;
  std::string errorFilePath;

 private:
  ExchangeServices& services_;
  ExchangeMain& main_;
  OdbcConverter converter_;
  ExchangeReporter reporter_;
};

}  // namespace corvalin::exchange
