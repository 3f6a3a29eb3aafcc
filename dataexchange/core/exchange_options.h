// The option text of the data exchange tool: the program's command line, or line 1 of a ".cvx" settings
// file, read by one parser. Keys end in a colon and take a value in braces ("pdbfile:{/d/a.pdb}"); keys
// and the mode words are case-insensitive, values keep their case.
//
// Quiet mode ("autorun:{true}") runs the exchange at once without any prompt or box and ends the
// process with an exit code (exchange_report.h); the device sync utility and the conduit settings start
// the tool that way and read the code.
#pragma once

#include <string>
#include <string_view>

namespace corvalin::exchange {

class ExchangeMain;

// Modes of the main window and the page each one shows.
enum ExchangeMode : int {
  kModeNone = 0,            // conversion-type page
  kModeExport = 1,          // "pdbtoodbc": database file to ODBC
  kModeImport = 2,          // "odbctopdb": ODBC to database file
  kModeMerge = 6,           // "mergeodbc"
  kModeDataSourceWizard = 8 // "datasourcewizard": conversion-type page with the menus enabled
};

// The connection options, also kept by every exchange page.
struct ExchangeOptions {
  std::string password;         // database password
  std::string decryptPassword;  // decryption password of encrypted fields
  std::string dsUserId;         // data-source user id
  std::string dsPassword;       // data-source password
  bool doubleQuotes = true;     // identifiers quoted with '"' (false: with '`')
};

// What an exchange page works with, as the options give it, the page keeps it and a settings file
// stores it (besides the chosen columns).
struct ExchangePageValues {
  int mode = kModeNone;
  std::string databaseFile;         // pdbfile:
  std::string table;                // table:
  std::string dataSource;           // odbcsource:
  std::string accessFile;           // mdbname:
  std::string databaseReplaceMode;  // deletepdb: deletetable | deleterows | appendrows
  std::string importColumns;        // importcolumns: all | selected | mapped
  std::string exportColumns;        // exportcolumns: all | selected | mapped
  std::string tableReplaceMode;     // deletetable: deletetable | deleterows | appendrows
  std::string whereClause;          // whereclause:
  ExchangeOptions options;          // password:, decrypt_password:, ds_userid:, ds_passwd:, use_double_quotes:
  bool useFilters = false;          // usefilters:
};

// One parsed option set: built per parse and handed to the page the main window creates.
struct ExchangeCommandLine : ExchangePageValues {
  ExchangeCommandLine() = default;
  // The set a settings file is loaded from: defaults, and `path` as the save file.
  explicit ExchangeCommandLine(std::string path) : saveFile(std::move(path)) {}

  std::string saveFile;             // savefile:
  bool autorun = false;             // autorun: quiet mode
  bool autoExit = false;            // the main window's auto-exit flag
  bool showCancel = false;          // the main window's show-cancel flag
  std::string selectedColumns;      // column names joined with ";"
  std::string mappedColumns;        // "from,to" pairs joined with ";"
  bool optionsDialog = false;       // optionsdialog: started only to edit a settings file
  ExchangeMain* mainDialog = nullptr;
  std::string errorFile;            // errorfile:
};

// `text` with the ASCII capitals lowered (same length, so positions match).
std::string LowerAscii(std::string_view text);

// The value of `key` (lowered, with its colon) in `given`; `lowered` is LowerAscii(given). The first
// occurrence of the key counts, also inside a longer key ("table:" inside "deletetable:"). The value
// is what follows the first "{" after it up to the next "}" (or the end), with blanks cut from both ends
// and one pair of enclosing double quotes removed. Not found: empty.
std::string GetOptionValue(std::string_view given, std::string_view lowered, std::string_view key);

// The value of the database password key "password:", taken only where it stands as a key of its own:
// the end of "decrypt_password:" is not it, whichever of the two comes first.
std::string GetPasswordValue(std::string_view given, std::string_view lowered);

// True when `value` is "true" in any case.
bool IsTrueValue(std::string_view value);
// True when `value` is "false" in any case.
bool IsFalseValue(std::string_view value);

// The mode a lowered option text names; the earlier mode words win, and "datasourcewizard" counts only
// after the start of the text.
int ModeOfText(std::string_view lowered);

// Parses `text` for `main`, with the column texts of a settings file (empty on the command line), and
// ends by switching `main` to the parsed mode, or hands over to LoadExchangeSettings when the text names
// a settings file that can be read. `depth` counts the settings files being loaded around this parse.
void ParseExchangeCommandLine(ExchangeMain& main, std::string_view text, std::string_view selectedColumns,
                              std::string_view mappedColumns, int depth = 0);

// The argument text of a process: argv[1..] joined by single blanks.
std::string JoinArguments(int argc, const char* const* argv);

}  // namespace corvalin::exchange
