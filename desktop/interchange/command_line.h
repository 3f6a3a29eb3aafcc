// The desktop manager's command line: one ".pdb" parameter opens that database; otherwise keywords
// ("CONVERT:TOXML", "INFILE:{...}", "OVERWRITE", ...) ask for one batch conversion, CSV to database or
// database to CSV, spreadsheet, HTML, word-processor or XML file. ParseCommandLine reads the parameters
// alone (no window, no file), so the program can look at them before its windows exist.
#pragma once

#include <QString>
#include <QStringList>

namespace corvalin {

// The conversion kinds, as TDatabaseListView::ProcessCommandLine reports them.
enum ConversionKind {
  kConvertNone = 0,
  kConvertToPdb = 1,
  kConvertToCsv = 2,
  kConvertToXls = 3,
  kConvertToHtml = 4,
  kConvertToDoc = 5,
  kConvertToXml = 6,
};

struct CommandLineOptions {
  // One parameter naming a database (".pdb" in it, any case): open it, convert nothing.
  QString openPath;
  int kind = kConvertNone;  // the last conversion keyword found
  QString inFile;
  QString outFile;
  QString dbName = QStringLiteral("Untitled");
  bool dbNameGiven = false;
  QString autoInstall;   // handheld user to install the new database to
  QString useExisting;   // TOPDB: the existing database to import into
  QString mapFile;
  int showValueFrom = -1;  // -1: the program-wide setting
  QString password;
  bool placeQuotes = false;
  bool fieldNames = false;
  bool showUid = false;
  bool physicalOrder = false;
  bool overwrite = false;
  bool silent = false;
  bool append = false;  // "PDB:APPEND"
  int csvEncoding = 0;  // "CHARSET:UTF-8" 1, "CHARSET:WINDOWS-1252" 2; 0: found from the file
  // Why the parameters cannot be used (a value longer than its limit); empty when they can.
  QString error;
};

// Limits of the values, in characters.
constexpr int kCommandLinePathLimit = 1023;
constexpr int kCommandLineDbNameLimit = 39;
constexpr int kCommandLineUserLimit = 51;

// Reads the program's parameters (without the program name). A keyword counts only at the start of a
// parameter, in any letter case; the first keyword of the list that a parameter starts with decides. A
// keyword ending in "{" takes the text up to the next "}" (over following parameters, joined with one
// blank each), and the parameters it takes are not examined for keywords.
CommandLineOptions ParseCommandLine(const QStringList& parameters);

// Whether the parameters ask for a conversion (a program started so may run without a screen).
bool AsksForConversion(const QStringList& parameters);

}  // namespace corvalin
