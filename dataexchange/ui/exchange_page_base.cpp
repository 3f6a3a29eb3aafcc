/*
 * Opens and checks the database files for an exchange page, and turns column choices kept by name
 * back into column pointers. OpenDatabaseFile runs the checks in order: whether the file is there
 * at all, the judgement of the file itself, the access password through CheckDatabaseAccess, and
 * then the decryption password through the converter. It asks the user through PromptPassword,
 * which never shows a dialog in a quiet run. The constructor takes the command-line values and
 * gives the connection options to the converter. GiveOptionsToConverter must be called again after
 * anything that changes those options. Errors go to the reporter, which decides between a message
 * box and the error file.
 */
#include "exchange_page_base.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "codepage.h"
#include "db_info.h"
#include "exchange_dialogs.h"
#include "exchange_services.h"
#include "file_checks.h"
#include "pdb_file.h"
#include "record_io.h"
#include "security.h"
#include "where_clause.h"

namespace corvalin::exchange {

namespace {

constexpr const char* kInvalidFileCaption = "Invalid PDB file";
constexpr const char* kInvalidFileText = "Only Corvalin files version 3.0 or higher or supported";

// The last column of the list that carries the name exactly.
const ColumnInfo* FindLast(const OwnedColumnList& list, const std::string& name) {
  const ColumnInfo* found = nullptr;
  for (const auto& column : list)
    if (column->name == name) found = column.get();
  return found;
}

// Whether a typed password (UTF-8) is the database's password (`stored`, as CheckDatabaseAccess gives
// it): compared as the database keeps both, in Windows-1252.
bool SamePassword(const std::string& typed, const std::string& stored) {
  // Both sides are converted to Windows-1252 before they are compared, so a password typed with
  // non-ASCII letters matches the stored one as long as it converts to the same bytes.
  return PasswordToCp1252(typed) == Utf8ToCp1252(stored);
}

}  // namespace

int CheckDatabaseAccess(const std::string& path, std::string* accessPassword) {
  // A file that is not there counts as open, so a path for a database that is still to be made
  // passes this check.
  if (!FileExists(path.c_str())) return kAccessOpen;
  PdbHeader header;
  if (ReadPdbHeader(path.c_str(), &header) != 1) return kAccessInvalidFile;
  RecordIOFile io;
  if (!io.ReadRecordList(path.c_str(), header.numRecords, kPdbHeaderSize)) return kAccessUnreadableList;
  auto info = std::make_unique<DbInfoRecord>();
  if (!ReadDbInfoRecord(info.get(), io)) return kAccessInvalidFile;
  switch (OpenAccessLevel(*info)) {
    case -1:
      return kAccessRefused;
    case 1:
      if (accessPassword)
        *accessPassword = Cp1252ToUtf8(
            std::string_view(info->accessPassword, strnlen(info->accessPassword, sizeof info->accessPassword)));
      return kAccessPassword;
    default:
      return kAccessOpen;
  }
}

// Adds the extension only to a name that has no dot and is not empty, and adds it in lower case.
// If no file has that name, it looks in the folder for one whose name has the same length, starts
// with exactly the same stem and matches when lowered. For example, "data/orders" with ".PDB"
// first becomes "data/orders.pdb"; if that file is not there but "data/orders.PDB" is, the path
// becomes "data/orders.PDB". If the folder cannot be read, the lower-case path stays.
void EnsureExtension(std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.find('.') != std::string::npos) return;
  path += LowerAscii(extension);
  if (FileExists(path.c_str())) return;
  // The file may carry the extension in other letters ("ORDERS.PDB" made on another system).
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string wanted = LowerAscii(name + extension);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string found = entry.path().filename().string();
    if (found.size() == wanted.size() && found.compare(0, name.size(), name) == 0 && LowerAscii(found) == wanted) {
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + found;
      return;
    }
  }
}

ExchangePageBase::ExchangePageBase(ExchangeServices& services, ExchangeMain& main, const ExchangeCommandLine& o)
    : ExchangePageValues(o),
      selectedColumnNames(o.selectedColumns),
      mappedColumnNames(o.mappedColumns),
      quiet(o.autorun),
      autoExit(o.autoExit),
      saveFile(o.saveFile),
      optionsDialogMode(o.optionsDialog),
      errorFilePath(o.errorFile),
      services_(services),
      main_(main),
      reporter_(main, o.autorun, o.errorFile) {
  // The converter starts with the user id, passwords and quoting that came from the command line.
  GiveOptionsToConverter();
}

ExchangePageBase::~ExchangePageBase() {
  ClearMappings();
  ClearSelection();
}

void ExchangePageBase::GiveOptionsToConverter() {
  converter_.SetOptions(options.dsUserId, options.dsPassword, options.decryptPassword, options.doubleQuotes);
}

ExchangePageSettings ExchangePageBase::Settings() const {
  ExchangePageSettings s;
  static_cast<ExchangePageValues&>(s) = *this;
  for (const ColumnInfo* column : selectedList) s.selectedColumns.push_back(column->name);
  for (const MappingPair& pair : mappingList) s.mappedColumns.emplace_back(pair.from->name, pair.to->name);
  // Column names of a settings file whose columns could not be listed yet are kept as they came.
  if (s.selectedColumns.empty()) s.selectedColumns = selectedColumnNames;
  if (s.mappedColumns.empty()) s.mappedColumns = mappedColumnNames;
  return s;
}

int ExchangePageBase::OpenDatabaseFile(QWidget* parent, const std::string& path) {
  if (path.empty()) return 0;
  struct stat st {};
  // A path that does not exist gives 0 and no error, just like an empty path.
  if (::stat(path.c_str(), &st) != 0) return 0;  // an import makes a new database there
  // A file that is there is judged before anything of it is read: a folder, a pipe or a device, a file
  // too short or too large for a database, or one whose record list gives its records no place is
  // refused with the cause.
  if (const DatabaseFileJudgement judged = JudgeDatabaseFile(path); !judged.cause.empty()) {
    ReportError(parent, kInvalidFileCaption, FileRefusalText("The database", path, judged.cause));
    return kAccessInvalidFile;
  }

  int result = 0;
  std::string stored;
  switch (CheckDatabaseAccess(path, &stored)) {
    case kAccessPassword:
      // A password already given, on the command line or earlier, is used if it matches, and then
      // no prompt is shown. A wrong one is cleared and the prompt repeats until the password
      // matches or the user cancels.
      if (!options.password.empty() && SamePassword(options.password, stored)) break;
      options.password.clear();
      for (;;) {
        if (PromptPassword(parent, &options.password, path, kPasswordDatabase) != kDialogOk) {
          // This break leaves only the for loop; the break after the loop then leaves the switch
          // with result set to refused.
          result = kAccessRefused;
          break;
        }
        if (SamePassword(options.password, stored)) break;
        ReportError(parent, "Invalid Password", "Sorry, you have entered an invalid password.\nPlease try again.");
        if (quiet) {
          result = kAccessRefused;
          break;
        }
      }
      break;
    case kAccessRefused:
      result = kAccessRefused;
      break;
    case kAccessUnreadableList:
    case kAccessInvalidFile: {
      // Not a database this tool can read: the engine's sentence of why where it has one (a file of a
      // header alone, more records than a database holds); the decryption check could only end in a
      // password prompt.
      std::string why;
      // The converter's reason is used only when the check fails and gives one; otherwise the
      // general invalid-file text is reported.
      if (converter_.VerifyDecryptPassword(path, options.decryptPassword, &why) || why.empty()) why = kInvalidFileText;
      ReportError(parent, kInvalidFileCaption, why);
      return kAccessInvalidFile;
    }
    default:
      break;
  }
  if (result == kAccessRefused) {
    ReportError(parent, "Permission Denied",
                "Sorry, you do not have permission to access this Corvalin Database: " +
                    FileRefusalText("the database", path,
                                    "opens only with its access password, which was not given or is wrong"));
    return kAccessRefused;
  }
  // The loop repeats until the decryption password opens the file, the file turns out not to open
  // at all, or the prompt is cancelled. In a quiet run PromptPassword cancels at once, so the loop
  // reports once and returns refused.
  for (;;) {
    // A file that does not open (damaged popup lists, records the file cannot hold, a path the file
    // system refuses) is told so, never taken for one whose encrypted fields want a password.
    std::string openFailure;
    if (converter_.VerifyDecryptPassword(path, options.decryptPassword, &openFailure)) return 0;
    if (!openFailure.empty()) {
      ReportError(parent, kInvalidFileCaption, openFailure);
      return kAccessInvalidFile;
    }
    // A wrong password is said (a box, or a quiet run's report), never passed over in silence.
    if (!options.decryptPassword.empty())
      ReportError(parent, "Invalid Decryption Password",
                  "Sorry, the decryption password does not open the encrypted fields of " + path + ".");
    else if (quiet)
      ReportError(parent, "Invalid Decryption Password",
                  "The Corvalin Database " + path +
                      " has encrypted fields: give its decryption password (decrypt_password:{...}).");
    if (PromptPassword(parent, &options.decryptPassword, path, kPasswordEncryption) != kDialogOk)
      return kAccessRefused;
  }
}

int ExchangePageBase::PromptPassword(QWidget* parent, std::string* text, const std::string& path, int kind) {
  // The text is cleared before anything else, so on a cancel or in a quiet run the caller's
  // password ends up empty.
  text->clear();
  if (quiet) return kDialogCancel;
  ExchangePasswordDialog dialog(services_, FromLocal(path), kind, parent);
  const int result = services_.RunDialog(dialog);
  if (result == kDialogOk) *text = ToLocal(dialog.Password());
  return result;
}

void ExchangePageBase::ForgetPasswords() {
  // Nothing is forgotten in a quiet run or while settings are being loaded, since there the
  // passwords come from the command line or the settings file and would be needed again.
  if (quiet || loading) return;
  options.password.clear();
  options.decryptPassword.clear();
  GiveOptionsToConverter();
}

void ExchangePageBase::ReportError(QWidget*, const std::string& caption, const std::string& text) {
  reporter_.ReportError(caption, text);
}

void ExchangePageBase::ReportInfo(QWidget*, const std::string& caption, const std::string& text) {
  reporter_.ReportInfo(caption, text);
}

void ExchangePageBase::ReportMergeWarning(QWidget*) { reporter_.ReportMergeWarning(converter_.LastWarning()); }

int ExchangePageBase::FinishExchange(ExchangeKind kind, ExchangeOutcome outcome, const std::string& detail,
                                     bool accessChosen) {
  return reporter_.Finish(kind, outcome, detail, accessChosen);
}

void ExchangePageBase::CreateAccessFile(const std::string&) {}

void ExchangePageBase::ClearMappings() {
  mappingList.clear();
  fromList.clear();
  toList.clear();
  mappedColumnNames.clear();
}

void ExchangePageBase::ClearSelection() {
  selectedList.clear();
  columnList.clear();
  selectedColumnNames.clear();
}

bool ExchangePageBase::RestoreSelectedColumns() {
  // If either list is empty there is nothing to match yet, and the names are kept for a later
  // call. Once matching has been done the names are cleared, whether it worked or not.
  if (columnList.empty() || selectedColumnNames.empty()) return true;
  std::string missing;
  for (const std::string& name : selectedColumnNames) {
    bool found = false;
    // Every column with the name is selected, so a name that appears twice in the list selects
    // both columns.
    for (const auto& column : columnList)
      if (column->name == name) {
        selectedList.push_back(column.get());
        found = true;
      }
    if (!found) missing += (missing.empty() ? "" : ", ") + name;
  }
  selectedColumnNames.clear();
  if (missing.empty()) return true;
  // A single missing name throws away the whole selection, not just that name, and the error lists
  // every missing name.
  selectedList.clear();
  ReportError(nullptr, "Invalid Column Selection",
              "The selected columns name fields that the database does not have: " + missing + ".");
  return false;
}

bool ExchangePageBase::RestoreMappedColumns() {
  // As with the selection, the names stay until both sides have been listed; each pair uses the
  // last column with each name.
  if (fromList.empty() || toList.empty() || mappedColumnNames.empty()) return true;
  std::string missing;
  for (const auto& [fromName, toName] : mappedColumnNames) {
    const ColumnInfo* from = FindLast(fromList, fromName);
    const ColumnInfo* to = FindLast(toList, toName);
    if (from && to)
      mappingList.push_back({from, to});
    else
      missing += (missing.empty() ? "" : ", ") + fromName + " -> " + toName;
  }
  mappedColumnNames.clear();
  if (missing.empty()) return true;
  mappingList.clear();
  ReportError(nullptr, "Invalid Column Mapping", "The mapped columns name columns that do not exist: " + missing + ".");
  return false;
}

bool ExchangePageBase::SavedMappingFieldsExist(const OwnedColumnList& fields, bool fromSide) {
  // Checks one side's saved names before the mapping can be rebuilt; it does nothing once
  // mappingList has entries. If a name is missing, the saved pairs are dropped so the error is
  // shown only once.
  if (fields.empty() || mappedColumnNames.empty() || !mappingList.empty()) return true;
  std::string missing;
  for (const auto& [fromName, toName] : mappedColumnNames)
    if (!FindLast(fields, fromSide ? fromName : toName)) missing += (missing.empty() ? "" : ", ") + fromName + " -> " + toName;
  if (missing.empty()) return true;
  mappedColumnNames.clear();
  ReportError(nullptr, "Invalid Column Mapping", "The mapped columns name columns that do not exist: " + missing + ".");
  return false;
}

void ExchangePageBase::TakeWhereClause(QWidget* parent, const std::string& clause) {
  // A clause that is refused leaves the previous whereClause unchanged.
  if (const std::string why = WhereClauseProblem(clause); !why.empty()) {
    ReportError(parent, "Invalid Filter", why);
    return;
  }
  whereClause = clause;
}

void ExchangePageBase::RunOptionsDialog(QWidget* parent) {
  // The current options are read back from the converter first so the dialog shows what it is
  // using. Afterwards, whatever the dialog left in options is handed back to the converter, even
  // when the dialog was cancelled.
  converter_.GetOptions(&options.dsUserId, &options.dsPassword, &options.decryptPassword, &options.doubleQuotes);
  ExchangeOptionsDialog dialog(options, parent);
  services_.RunDialog(dialog);
  GiveOptionsToConverter();
}

}  // namespace corvalin::exchange
