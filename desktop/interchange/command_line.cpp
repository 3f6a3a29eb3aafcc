/*
 * Turns the program's parameters into CommandLineOptions without touching any window or file. Each
 * parameter's start is tried against the keyword table in order, and the first match picks a Key.
 * Keywords ending in "{" read their value through ReadBracedArgument, which also moves the loop
 * index past the parameters it took. Values with a length limit go through Take, which keeps only
 * the first refusal in options.error. AsksForConversion runs the whole parse again and looks only
 * at the kind.
 */
#include "command_line.h"

#include <cstdlib>

#include "database_files.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

enum class Key {
  kKind,
  kPlaceQuotes,
  kFieldNames,
  kShowUid,
  kInFile,
  kOutFile,
  kOverwrite,
  kSilent,
  kAppend,
  kDbName,
  kAutoInstall,
  kUseExisting,
  kMapFile,
  kPhysicalOrder,
  kShowValueFrom,
  kPassword,
  kCharSet,
};

struct Keyword {
  const char* text;
  Key key;
  // For kKind the ConversionKind to set, for kCharSet the csvEncoding code (1 or 2), and 0 for
  // every other key.
  int kind;  // for kKind
};

// In the order they are tried.
constexpr Keyword kKeywords[] = {
    {"CONVERT:TOPDB", Key::kKind, kConvertToPdb},   {"CONVERT:TOCSV", Key::kKind, kConvertToCsv},
    {"CONVERT:TOXLS", Key::kKind, kConvertToXls},   {"CONVERT:TOHTML", Key::kKind, kConvertToHtml},
    {"CONVERT:TODOC", Key::kKind, kConvertToDoc},   {"CONVERT:TOXML", Key::kKind, kConvertToXml},
    {"COMMAND:TOCSV", Key::kKind, kConvertToCsv},   {"COMMAND:TOXLS", Key::kKind, kConvertToXls},
    {"COMMAND:TOHTML", Key::kKind, kConvertToHtml}, {"COMMAND:TODOC", Key::kKind, kConvertToDoc},
    {"COMMAND:TOXML", Key::kKind, kConvertToXml},   {"COMMAND:TOPDB", Key::kKind, kConvertToPdb},
    {"PLACEQUOTES", Key::kPlaceQuotes, 0},          {"FIELDNAMES", Key::kFieldNames, 0},
    {"SHOWUID", Key::kShowUid, 0},                  {"INFILE:{", Key::kInFile, 0},
    {"OUTFILE:{", Key::kOutFile, 0},                {"OVERWRITE", Key::kOverwrite, 0},
    {"SILENTMODE", Key::kSilent, 0},                {"PDB:APPEND", Key::kAppend, 0},
    {"DBNAME:{", Key::kDbName, 0},                  {"AUTOINSTALL:{", Key::kAutoInstall, 0},
    {"USEEXISTING:{", Key::kUseExisting, 0},        {"MAPFILE:{", Key::kMapFile, 0},
    {"PHYSICALORDER", Key::kPhysicalOrder, 0},      {"SHOWVALUEFROM:{", Key::kShowValueFrom, 0},
    {"PASSWORD:{", Key::kPassword, 0},
    // TOPDB: the character set of the CSV file when it is not to be found from the file.
    {"CHARSET:UTF-8", Key::kCharSet, 1},            {"CHARSET:UTF8", Key::kCharSet, 1},
    {"CHARSET:WINDOWS-1252", Key::kCharSet, 2},     {"CHARSET:CP1252", Key::kCharSet, 2},
};

// Returns the first table entry the parameter starts with, in any letter case, so table order
// decides between overlapping keywords. It returns null for a parameter starting with none of
// them.
const Keyword* KeywordOf(const QString& parameter) {
  for (const Keyword& k : kKeywords) {
    if (parameter.startsWith(QLatin1String(k.text), Qt::CaseInsensitive)) return &k;
  }
  return nullptr;
}

// Takes a value when it fits its limit; notes the refusal otherwise.
void Take(CommandLineOptions& options, QString& field, const QString& value, const char* keyword, int limit) {
  // Length is counted in CP1252 bytes. For example, a 40-character DBNAME value against the limit
  // of 39 is refused, and the field keeps its earlier value.
  const int length = static_cast<int>(ToCp1252(value).size());
  if (length > limit) {
    // Only the first refusal is reported, but every later value that is too long is still not
    // taken.
    if (options.error.isEmpty()) {
      // The keyword text already ends in "{", so "%1}" prints it as, for example, "INFILE:{}".
      options.error = QStringLiteral("The value of %1} is %2 characters long; at most %3 are allowed.")
                          .arg(QLatin1String(keyword))
                          .arg(length)
                          .arg(limit);
    }
    return;
  }
  field = value;
}

}  // namespace

CommandLineOptions ParseCommandLine(const QStringList& parameters) {
  CommandLineOptions options;
  // A lone parameter with ".pdb" anywhere in it skips the keyword loop entirely, even one written
  // as a keyword.
  if (parameters.size() == 1 && parameters[0].contains(QLatin1String(".pdb"), Qt::CaseInsensitive)) {
    options.openPath = parameters[0];
    return options;
  }
  const int n = static_cast<int>(parameters.size());
  for (int i = 0; i < n; ++i) {
    const Keyword* k = KeywordOf(parameters[i]);
    // Parameters that start with no keyword are skipped without any error.
    if (!k) continue;
    QString value;
    // The index returned becomes i, so the loop's ++i resumes after the parameters the braced
    // value consumed.
    if (QByteArray(k->text).endsWith('{')) i = ReadBracedArgument(parameters, i, value);
    switch (k->key) {
      case Key::kKind:
        // If several conversion keywords appear, the last one wins.
        options.kind = k->kind;
        break;
      case Key::kPlaceQuotes:
        options.placeQuotes = true;
        break;
      case Key::kFieldNames:
        options.fieldNames = true;
        break;
      case Key::kShowUid:
        options.showUid = true;
        break;
      case Key::kInFile:
        Take(options, options.inFile, value, k->text, kCommandLinePathLimit);
        break;
      case Key::kOutFile:
        Take(options, options.outFile, value, k->text, kCommandLinePathLimit);
        break;
      case Key::kOverwrite:
        options.overwrite = true;
        break;
      case Key::kSilent:
        options.silent = true;
        break;
      case Key::kAppend:
        options.append = true;
        break;
      case Key::kDbName:
        Take(options, options.dbName, value, k->text, kCommandLineDbNameLimit);
        options.dbNameGiven = true;
        break;
      case Key::kAutoInstall:
        Take(options, options.autoInstall, value, k->text, kCommandLineUserLimit);
        break;
      case Key::kUseExisting:
        Take(options, options.useExisting, value, k->text, kCommandLinePathLimit);
        break;
      case Key::kCharSet:
        options.csvEncoding = k->kind;
        break;
      case Key::kMapFile:
        Take(options, options.mapFile, value, k->text, kCommandLinePathLimit);
        break;
      case Key::kPhysicalOrder:
        options.physicalOrder = true;
        break;
      case Key::kShowValueFrom:
        // atoi gives 0 for text that is not a number, so a bad value yields 0 rather than the
        // default -1.
        options.showValueFrom = std::atoi(value.trimmed().toLatin1().constData());
        break;
      case Key::kPassword:
        // No length limit applies to the password.
        options.password = value;
        break;
    }
  }
  return options;
}

// When the list asks to open a database, the kind stays kConvertNone. A length refusal in error
// does not change the answer.
bool AsksForConversion(const QStringList& parameters) { return ParseCommandLine(parameters).kind != kConvertNone; }

}  // namespace corvalin
