#include "exchange_options.h"

#include "exchange_main.h"
#include "exchange_report.h"
#include "exchange_settings.h"

namespace corvalin::exchange {

namespace {

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// Settings files may name further settings files; a file that names itself must not load for ever.
constexpr int kMaxSettingsDepth = 8;

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = LowerChar(c);
  return lowered;
}

std::string GetOptionValue(std::string_view given, std::string_view lowered, std::string_view key) {
  const size_t at = lowered.find(key);
  if (at == std::string_view::npos) return {};
  std::string value;
  bool inside = false;
  for (size_t i = at; i < given.size(); ++i) {
    const char c = given[i];
    if (c == '{') {
      inside = true;  // the opening brace, and any later one, is never part of the value
    } else if (c == '}') {
      break;
    } else if (inside) {
      value.push_back(c);
    }
  }
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  value = value.substr(first, value.find_last_not_of(' ') - first + 1);
  if (!value.empty() && value.front() == '"' && value.back() == '"')
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
  return value;
}

std::string GetPasswordValue(std::string_view given, std::string_view lowered) {
  const std::string_view key = "password:";
  for (size_t at = lowered.find(key); at != std::string_view::npos; at = lowered.find(key, at + 1)) {
    const bool decryptionKey = at >= 8 && lowered.substr(at - 8, 8) == "decrypt_";
    if (!decryptionKey) return GetOptionValue(given.substr(at), lowered.substr(at), key);
  }
  return {};
}

bool IsTrueValue(std::string_view value) { return EqualsNoCase(value, "true"); }
bool IsFalseValue(std::string_view value) { return EqualsNoCase(value, "false"); }

int ModeOfText(std::string_view lowered) {
  if (lowered.find("pdbtoodbc") != std::string_view::npos) return kModeExport;
  if (lowered.find("odbctopdb") != std::string_view::npos) return kModeImport;
  if (lowered.find("mergeodbc") != std::string_view::npos) return kModeMerge;
  const size_t wizard = lowered.find("datasourcewizard");
  if (wizard != std::string_view::npos && wizard > 0) return kModeDataSourceWizard;
  return kModeNone;
}

void ParseExchangeCommandLine(ExchangeMain& main, std::string_view text, std::string_view selectedColumns,
                              std::string_view mappedColumns, int depth) {
  ExchangeCommandLine options;
  const std::string lowered = LowerAscii(text);
  auto value = [&](std::string_view key) { return GetOptionValue(text, lowered, key); };

  options.autorun = IsTrueValue(value("autorun:"));
  options.options.password = GetPasswordValue(text, lowered);
  options.options.decryptPassword = value("decrypt_password:");
  main.autoExit = main.showCancel = IsTrueValue(value("autoexit:"));
  main.optionsDialogMode = IsTrueValue(value("optionsdialog:"));

  options.saveFile = value("savefile:");
  if (!options.saveFile.empty() && depth < kMaxSettingsDepth) {
    main.saveFilePath = options.saveFile;
    // The error file is known before the settings file is read, so a quiet run can report a file that
    // cannot be read.
    options.errorFile = value("errorfile:");
    if (LoadExchangeSettings(main, options, depth)) return;
    // A quiet run ended there: a settings file it cannot read leaves it nothing to run.
    if (options.autorun) return;
  }
  if (main.optionsDialogMode) main.autoExit = main.showCancel = true;

  options.mode = ModeOfText(lowered);

  options.databaseFile = value("pdbfile:");
  options.table = value("table:");
  options.dataSource = value("odbcsource:");
  options.accessFile = value("mdbname:");
  options.databaseReplaceMode = value("deletepdb:");
  options.importColumns = value("importcolumns:");
  options.exportColumns = value("exportcolumns:");
  options.tableReplaceMode = value("deletetable:");
  options.useFilters = IsTrueValue(value("usefilters:"));
  options.whereClause = value("whereclause:");

  options.showCancel = main.showCancel;
  options.autoExit = main.autoExit;
  options.selectedColumns = std::string(selectedColumns);
  options.mappedColumns = std::string(mappedColumns);
  options.optionsDialog = main.optionsDialogMode;
  options.saveFile = main.saveFilePath;
  options.mainDialog = &main;

  options.errorFile = value("errorfile:");
  options.options.doubleQuotes = !IsFalseValue(value("use_double_quotes:"));
  options.options.dsUserId = value("ds_userid:");
  options.options.dsPassword = value("ds_passwd:");

  if (IsTrueValue(options.tableReplaceMode))
    options.tableReplaceMode = "deletetable";
  else if (IsFalseValue(options.tableReplaceMode))
    options.tableReplaceMode = "appendrows";

  if (QuietStartCannotRun(options)) {
    EndQuietStart(main, options.errorFile,
                  "A quiet run needs an exchange mode (pdbtoodbc, odbctopdb or mergeodbc); none was given.\n");
    return;
  }
  main.SwitchMode(options);
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    text += argv[i];
  }
  return text;
}

}  // namespace corvalin::exchange
