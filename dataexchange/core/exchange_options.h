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
#include <utility>
#include <vector>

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
  std::vector<std::string> selectedColumns;                        // selectedcolumns: names
  std::vector<std::pair<std::string, std::string>> mappedColumns;  // mappedcolumns: {from, to} pairs
  bool optionsDialog = false;       // optionsdialog: started only to edit a settings file
  ExchangeMain* mainDialog = nullptr;
  std::string errorFile;            // errorfile:
};

// `text` with the ASCII capitals lowered (same length, so positions match).
std::string LowerAscii(std::string_view text);

// One option of an option text: its key, lowered and with its colon ("pdbfile:"), and its value.
struct OptionItem {
  std::string key;
  std::string value;
};

// An option text read into its options. Keys are the known keys only, matched whole: "table:" is not
// found inside "deletetable:", and nothing inside a value is ever taken for a key or a mode word. A key
// may follow a mode word directly ("mergeodbcpdbFile:{...}"). A value is what stands between "{" and the
// next "}", blanks (0x20) cut from both ends and one pair of enclosing double quotes removed; a value
// written as a quoted text ({"..."}, with \\, \", \r and \n inside) may hold braces, line breaks and
// outer blanks. Options are separated by anything outside braces.
struct OptionText {
  std::vector<OptionItem> options;
  std::string modeWords;  // the lowered text outside options, where the mode words are looked for
  size_t firstWordAt = 0; // where the first mode-word text starts in the option text
  std::string error;      // why the text cannot be read (an unknown key, a brace out of place); empty: read

  // The first value of `key` (lowered, with its colon); empty when the key is not given.
  const OptionItem* Find(std::string_view key) const;
  std::string Value(std::string_view key) const;
};
OptionText ReadOptionText(std::string_view text);

// The value as it is written into an option text so that ReadOptionText gives it back: as it is where
// that reads back, else as a quoted text.
std::string OptionValueText(std::string_view value);

// The column lists of a settings file: selected names joined with ";", mapped pairs as "from,to"
// joined with ";". A name that holds a separator, a brace, a double quote, a line break or outer
// blanks (or is empty) is written as a quoted text. The readers give false, with `error`, for a quoted
// name that is not closed or a pair that names no column on one side.
std::string SelectedColumnsText(const std::vector<std::string>& names);
std::string MappedColumnsText(const std::vector<std::pair<std::string, std::string>>& pairs);
bool ReadSelectedColumns(std::string_view text, std::vector<std::string>* names, std::string* error);
bool ReadMappedColumns(std::string_view text, std::vector<std::pair<std::string, std::string>>* pairs,
                       std::string* error);

// True when `value` is "true" in any case.
bool IsTrueValue(std::string_view value);
// True when `value` is "false" in any case.
bool IsFalseValue(std::string_view value);

// The mode the words outside options name; the earlier mode words win, and "datasourcewizard" counts
// only after the start of the text.
int ModeOfText(const OptionText& text);

// Checks the words of the options that take one of a few words (the write modes, the column choices,
// the true/false flags) and lowers them in place; "true"/"false" of "deletetable:" become
// "deletetable"/"appendrows". False with a message that names the option, the word and the words
// allowed.
bool CheckOptionWords(ExchangeCommandLine& options, const OptionText& text, std::string* error);

// Checks the values that must be refused before anything connects: a where clause that is not one
// condition (where_clause.h); more than one mode word; a table: that is empty or holds a control
// character; in a merge a double quote or a line break in pdbfile:, table:, odbcsource: or mdbname:
// (the list of merged tables cannot keep it); and a path (pdbfile:, mdbname:, errorfile:, savefile:)
// still written with a double quote at one end or in single quotes, which names no file the user
// meant. False with a message that names the option.
bool CheckOptionValues(const OptionText& text, std::string* error);

// What a text says of a quiet run, also where the reader refuses it further on (an unknown key, a key
// without braces): "autorun:" with the value true and the error file, looked for anywhere in the text,
// braces or not. A text that cannot be read must still be refused quietly when it asked for a quiet run.
struct QuietRunFacts {
  bool autorun = false;
  std::string errorFile;
};
QuietRunFacts ReadQuietRunFacts(std::string_view text);

// Parses `text` for `main`, with the column lists of a settings file (empty on the command line), and
// ends by switching `main` to the parsed mode, or hands over to LoadExchangeSettings when the text names
// a settings file that can be read. A text that cannot be read, or that holds a word an option does not
// take, or a value CheckOptionValues refuses, is refused before anything is switched: a box (a quiet run: standard error, the error file and
// exit code 2); false then. `depth` counts the settings files being loaded around this parse.
bool ParseExchangeCommandLine(ExchangeMain& main, std::string_view text,
                              const std::vector<std::string>& selectedColumns,
                              const std::vector<std::pair<std::string, std::string>>& mappedColumns,
                              int depth = 0);

// The argument text of a process: argv[1..] joined by single blanks.
std::string JoinArguments(int argc, const char* const* argv);

}  // namespace corvalin::exchange
