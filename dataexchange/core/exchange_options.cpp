#include "exchange_options.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "exchange_main.h"
#include "exchange_report.h"
#include "exchange_settings.h"
#include "where_clause.h"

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

namespace {

// Every key the tool reads, longest first among those that end alike, so that the longest key that
// ends at a colon is the one meant ("decrypt_password:" rather than "password:").
constexpr std::string_view kKnownKeys[] = {
    "decrypt_password", "use_double_quotes", "selectedcolumns", "mappedcolumns", "importcolumns",
    "exportcolumns", "optionsdialog", "deletetable", "whereclause", "odbcsource", "deletepdb",
    "ds_userid", "ds_passwd", "errorfile", "usefilters", "savefile", "password", "autorun", "autoexit",
    "pdbfile", "mdbname", "table",
};

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The longest known key that `word` (lowered) ends with; empty when none.
std::string_view KeyAtEndOf(std::string_view word) {
  std::string_view best;
  for (std::string_view key : kKnownKeys)
    if (key.size() > best.size() && word.size() >= key.size() && word.substr(word.size() - key.size()) == key)
      best = key;
  return best;
}

bool EndsWithModeWord(std::string_view word) {
  for (std::string_view mode : {"pdbtoodbc", "odbctopdb", "mergeodbc", "datasourcewizard"})
    if (word.size() >= mode.size() && word.substr(word.size() - mode.size()) == mode) return true;
  return false;
}

// Reads a quoted text at `at` (on its opening quote): false when it is not closed.
bool ReadQuoted(std::string_view text, size_t& at, std::string* value) {
  value->clear();
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      at = i + 1;
      return true;
    }
    if (c != '\\') {
      value->push_back(c);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': value->push_back('\\'); break;
      case '"': value->push_back('"'); break;
      case 'n': value->push_back('\n'); break;
      case 'r': value->push_back('\r'); break;
      default: return false;
    }
  }
  return false;
}

std::string TrimBlanks(std::string_view value) {
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(value.substr(first, value.find_last_not_of(' ') - first + 1));
}

// Whether a value that starts with a double quote reads back as written: the reader's attempt at a
// quoted text must end inside the value (closed before its end, or failing at an escape), so that
// nothing after the value decides it.
bool QuoteAttemptEndsInside(std::string_view value) {
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '"') return i + 1 < value.size();
    if (value[i] != '\\') continue;
    if (++i >= value.size()) return false;
    if (std::string_view("\\\"nr").find(value[i]) == std::string_view::npos) return true;
  }
  return false;
}

// Whether a value must be written as a quoted text: it holds one of `special`, has outer blanks, or
// starts with a double quote (`optionValue`: only where the reader would take it otherwise).
bool NeedsQuoting(std::string_view value, std::string_view special, bool optionValue = false) {
  if (value.empty()) return false;
  if (value.find_first_of(special) != std::string_view::npos || value.front() == ' ' || value.back() == ' ')
    return true;
  // A raw value enclosed in double quotes loses them when read.
  return value.front() == '"' && (!optionValue || value.back() == '"' || !QuoteAttemptEndsInside(value));
}

std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

OptionText ReadOptionText(std::string_view text) {
  OptionText read;
  const std::string lowered = LowerAscii(text);
  bool wordSeen = false;
  auto addWords = [&](size_t from, size_t to) {
    if (from >= to) return;
    if (!wordSeen && lowered.find_first_not_of(' ', from) < to) {
      wordSeen = true;
      read.firstWordAt = lowered.find_first_not_of(' ', from);
    }
    read.modeWords.append(lowered, from, to - from);
    read.modeWords.push_back(' ');
  };
  auto fail = [&](std::string why) {
    if (read.error.empty()) read.error = std::move(why);
  };
  size_t segment = 0;  // where the text outside options began
  for (size_t i = 0; i < text.size() && read.error.empty();) {
    const char c = text[i];
    if (c == '{' || c == '}') {
      fail(std::string("The option text has a \"") + c + "\" that belongs to no option (at \"" +
           std::string(text.substr(segment, i + 1 - segment)) + "\").");
      break;
    }
    if (c != ':') {
      ++i;
      continue;
    }
    size_t start = i;
    while (start > segment && IsKeyChar(text[start - 1])) --start;
    const std::string_view word = std::string_view(lowered).substr(start, i - start);
    const std::string_view key = KeyAtEndOf(word);
    if (word.empty()) {
      // A colon outside any option that ends no word is not an option.
      ++i;
      continue;
    }
    // Only a mode word may stand glued in front of a key ("mergeodbcpdbFile:").
    const std::string_view glued = word.substr(0, word.size() - key.size());
    if (key.empty() || !(glued.empty() || EndsWithModeWord(glued))) {
      fail("Unknown option \"" + std::string(text.substr(start, i + 1 - start)) + "\".");
      break;
    }
    addWords(segment, i - key.size());
    size_t at = i + 1;
    while (at < text.size() && text[at] == ' ') ++at;
    const std::string keyText = std::string(key) + ":";
    if (at >= text.size() || text[at] != '{') {
      fail("The option " + keyText + " has no value in braces (" + keyText + "{...}).");
      break;
    }
    ++at;
    size_t open = at;
    while (open < text.size() && text[open] == ' ') ++open;
    OptionItem item{keyText, {}};
    bool done = false;
    // A value that begins with a quoted text which ends before the value does ("Qty" = "Amount") is
    // taken as written, its quotes and all.
    bool quotedPart = false;
    if (open < text.size() && text[open] == '"') {
      size_t end = open;
      std::string quoted;
      if (ReadQuoted(text, end, &quoted)) {
        quotedPart = true;
        while (end < text.size() && text[end] == ' ') ++end;
        if (end < text.size() && text[end] == '}') {
          item.value = std::move(quoted);
          at = end + 1;
          done = true;
        }
      }
    }
    if (!done) {
      const size_t close = text.find('}', at);
      const size_t brace = text.find('{', at);
      if (close == std::string_view::npos) {
        fail("The value of the option " + keyText + " has no closing brace.");
        break;
      }
      if (brace < close) {
        fail("The value of the option " + keyText + " holds a \"{\"; write the value in double quotes.");
        break;
      }
      std::string value = TrimBlanks(text.substr(at, close - at));
      if (!quotedPart && !value.empty() && value.front() == '"' && value.back() == '"')
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
      item.value = std::move(value);
      at = close + 1;
    }
    read.options.push_back(std::move(item));
    i = segment = at;
  }
  if (read.error.empty()) addWords(segment, text.size());
  return read;
}

const OptionItem* OptionText::Find(std::string_view key) const {
  for (const OptionItem& item : options)
    if (item.key == key) return &item;
  return nullptr;
}

std::string OptionText::Value(std::string_view key) const {
  const OptionItem* item = Find(key);
  return item ? item->value : std::string();
}

std::string OptionValueText(std::string_view value) {
  return NeedsQuoting(value, "{}\r\n", true) ? Quoted(value) : std::string(value);
}

namespace {

std::string ColumnNameText(std::string_view name) {
  return name.empty() || NeedsQuoting(name, ";,{}\"\r\n") ? Quoted(name) : std::string(name);
}

// The names of a column list with the separator after each (0 after the last).
bool SplitNames(std::string_view text, std::string_view separators, std::vector<std::pair<std::string, char>>* names,
                std::string* error) {
  names->clear();
  size_t at = 0;
  while (true) {
    std::string name;
    if (at < text.size() && text[at] == '"') {
      size_t end = at;
      if (!ReadQuoted(text, end, &name) || (end < text.size() && separators.find(text[end]) == std::string_view::npos)) {
        if (error) *error = "A quoted column name is not closed: " + std::string(text.substr(at)) + ".";
        return false;
      }
      at = end;
    } else {
      const size_t end = std::min(text.find_first_of(separators, at), text.size());
      name = std::string(text.substr(at, end - at));
      at = end;
    }
    const char separator = at < text.size() ? text[at] : '\0';
    names->emplace_back(std::move(name), separator);
    if (at >= text.size()) return true;
    ++at;
  }
}

}  // namespace

std::string SelectedColumnsText(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ";" : "") + ColumnNameText(names[i]);
  return text;
}

std::string MappedColumnsText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text;
  for (size_t i = 0; i < pairs.size(); ++i)
    text += (i ? ";" : "") + ColumnNameText(pairs[i].first) + "," + ColumnNameText(pairs[i].second);
  return text;
}

bool ReadSelectedColumns(std::string_view text, std::vector<std::string>* names, std::string* error) {
  std::vector<std::pair<std::string, char>> split;
  if (!SplitNames(text, ";", &split, error)) return false;
  names->clear();
  for (auto& [name, separator] : split) names->push_back(std::move(name));
  return true;
}

bool ReadMappedColumns(std::string_view text, std::vector<std::pair<std::string, std::string>>* pairs,
                       std::string* error) {
  std::vector<std::pair<std::string, char>> split;
  if (!SplitNames(text, ";,", &split, error)) return false;
  pairs->clear();
  for (size_t i = 0; i < split.size(); ++i) {
    if (split[i].second == ',') {
      if (i + 1 >= split.size() || split[i + 1].second == ',') {
        if (error) *error = "A mapped pair does not name one column on each side: " + std::string(text) + ".";
        return false;
      }
      pairs->emplace_back(split[i].first, split[i + 1].first);
      ++i;
    } else {
      pairs->emplace_back(split[i].first, split[i].first);  // one name: the same column on both sides
    }
  }
  return true;
}

bool IsTrueValue(std::string_view value) { return EqualsNoCase(value, "true"); }
bool IsFalseValue(std::string_view value) { return EqualsNoCase(value, "false"); }

int ModeOfText(const OptionText& text) {
  const std::string& words = text.modeWords;
  if (words.find("pdbtoodbc") != std::string::npos) return kModeExport;
  if (words.find("odbctopdb") != std::string::npos) return kModeImport;
  if (words.find("mergeodbc") != std::string::npos) return kModeMerge;
  const size_t wizard = words.find("datasourcewizard");
  if (wizard != std::string::npos && (wizard > 0 || text.firstWordAt > 0)) return kModeDataSourceWizard;
  return kModeNone;
}

namespace {

// Checks one option's word against the words it takes; the word is lowered in place.
bool CheckWord(const OptionText& text, std::string_view key, std::string& value,
               std::initializer_list<std::string_view> allowed, std::string* error) {
  if (!text.Find(key)) return true;
  const std::string lowered = LowerAscii(value);
  for (std::string_view word : allowed)
    if (lowered == word) {
      value = lowered;
      return true;
    }
  std::string list;
  for (std::string_view word : allowed) list += (list.empty() ? "" : ", ") + std::string(word);
  *error = "The option " + std::string(key) + " does not take \"" + value + "\"; it takes " + list + ".";
  return false;
}

}  // namespace

bool CheckOptionWords(ExchangeCommandLine& options, const OptionText& text, std::string* error) {
  for (std::string_view key : {"autorun:", "autoexit:", "optionsdialog:", "usefilters:", "use_double_quotes:"}) {
    std::string value = text.Value(key);
    if (!CheckWord(text, key, value, {"true", "false"}, error)) return false;
  }
  if (!CheckWord(text, "deletepdb:", options.databaseReplaceMode, {"deletetable", "deleterows", "appendrows"}, error) ||
      !CheckWord(text, "deletetable:", options.tableReplaceMode,
                 {"deletetable", "deleterows", "appendrows", "true", "false"}, error) ||
      !CheckWord(text, "importcolumns:", options.importColumns, {"all", "selected", "mapped"}, error) ||
      !CheckWord(text, "exportcolumns:", options.exportColumns, {"all", "selected", "mapped"}, error))
    return false;
  if (options.tableReplaceMode == "true")
    options.tableReplaceMode = "deletetable";
  else if (options.tableReplaceMode == "false")
    options.tableReplaceMode = "appendrows";
  return true;
}

bool CheckOptionValues(const OptionText& text, std::string* error) {
  if (std::string why = WhereClauseProblem(text.Value("whereclause:")); !why.empty()) {
    *error = std::move(why);
    return false;
  }
  // One mode: a second mode word would be passed over, and the run would not be the one asked for.
  std::vector<std::string> modes;
  for (std::string_view word : {"pdbtoodbc", "odbctopdb", "mergeodbc", "datasourcewizard"})
    for (size_t at = text.modeWords.find(word); at != std::string::npos; at = text.modeWords.find(word, at + 1))
      if (word != "datasourcewizard" || at > 0 || text.firstWordAt > 0) modes.emplace_back(word);
  if (modes.size() > 1) {
    std::string named;
    for (const std::string& m : modes) named += (named.empty() ? "" : ", ") + m;
    *error = "The options name more than one mode (" + named + "); give one of pdbtoodbc, odbctopdb and mergeodbc.";
    return false;
  }
  if (text.Find("table:")) {
    const std::string table = text.Value("table:");
    if (table.empty()) {
      *error = "The option table: is empty: it names no table.";
      return false;
    }
    for (unsigned char c : table)
      if (c < 0x20 || c == 0x7F) {
        *error = "The table name of the option table: holds a control character (a tab, a line break or another), "
                 "which no table name a user means holds: " + OptionValueText(table);
        return false;
      }
  }
  // A merge keeps its source, table and database path in the list of merged tables, which cannot hold
  // a double quote or a line break.
  if (ModeOfText(text) == kModeMerge)
    for (std::string_view key : {"pdbfile:", "table:", "odbcsource:", "mdbname:"}) {
      const std::string value = text.Value(key);
      if (value.find_first_of("\"\r\n") == std::string::npos) continue;
      *error = "The option " + std::string(key) + " of a merge holds a double quote or a line break, which the list of "
               "merged tables cannot keep: " + OptionValueText(value);
      return false;
    }
  for (std::string_view key : {"pdbfile:", "mdbname:", "errorfile:", "savefile:"}) {
    const std::string path = text.Value(key);
    if (path.empty()) continue;
    const bool doubleQuote = path.front() == '"' || path.back() == '"';
    const bool singleQuotes = path.size() >= 2 && path.front() == '\'' && path.back() == '\'';
    if (!doubleQuote && !singleQuotes) continue;
    *error = "The path of the option " + std::string(key) + " is written with quotes that are not a pair of double "
             "quotes around it: " + path + "\nWrite the path as it is, or in one pair of double quotes.";
    return false;
  }
  return true;
}

namespace {

// The value after `key` at `at` (just past its colon): the text in the braces that follow, or without
// braces the word up to the next blank; blanks and one pair of double quotes cut.
std::string LooseValueAt(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  std::string value;
  if (at < text.size() && text[at] == '{') {
    const size_t close = text.find('}', at + 1);
    value = TrimBlanks(text.substr(at + 1, (close == std::string_view::npos ? text.size() : close) - at - 1));
  } else {
    const size_t end = std::min(text.find_first_of(" {}", at), text.size());
    value = std::string(text.substr(at, end - at));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

QuietRunFacts ReadQuietRunFacts(std::string_view text) {
  QuietRunFacts facts;
  const OptionText read = ReadOptionText(text);
  facts.autorun = IsTrueValue(read.Value("autorun:"));
  facts.errorFile = read.Value("errorfile:");
  if (read.error.empty()) return facts;
  // The reader stopped early: the first "autorun:" and "errorfile:" that stand as keys anywhere count.
  const std::string lowered = LowerAscii(text);
  auto loose = [&](std::string_view key) -> std::optional<std::string> {
    for (size_t at = lowered.find(key); at != std::string::npos; at = lowered.find(key, at + 1))
      if (at == 0 || !IsKeyChar(lowered[at - 1])) return LooseValueAt(text, at + key.size());
    return std::nullopt;
  };
  if (!read.Find("autorun:"))
    if (const auto value = loose("autorun:")) facts.autorun = IsTrueValue(*value);
  if (!read.Find("errorfile:"))
    if (const auto value = loose("errorfile:")) facts.errorFile = *value;
  return facts;
}

bool ParseExchangeCommandLine(ExchangeMain& main, std::string_view text,
                              const std::vector<std::string>& selectedColumns,
                              const std::vector<std::pair<std::string, std::string>>& mappedColumns, int depth) {
  ExchangeCommandLine options;
  const OptionText read = ReadOptionText(text);
  auto value = [&](std::string_view key) { return read.Value(key); };

  const QuietRunFacts quiet = ReadQuietRunFacts(text);
  options.autorun = quiet.autorun;
  options.errorFile = quiet.errorFile;
  std::string refusal = read.error;
  if (refusal.empty()) {
    options.databaseReplaceMode = value("deletepdb:");
    options.importColumns = value("importcolumns:");
    options.exportColumns = value("exportcolumns:");
    options.tableReplaceMode = value("deletetable:");
    if (CheckOptionWords(options, read, &refusal)) CheckOptionValues(read, &refusal);
  }
  if (!refusal.empty()) {
    // Nothing of a text that cannot be read as written is used: no page, no settings file, no run.
    if (refusal.find("Nothing was run.") == std::string::npos) refusal += "\nNothing was run.";
    // A text that names a quiet run is refused quietly also where it could not be read that far.
    if (options.autorun || LowerAscii(text).find("autorun:") != std::string::npos)
      EndQuietStart(main, options.errorFile, refusal + "\n");
    else
      main.ShowError("Invalid Options", refusal);
    return false;
  }

  options.options.password = value("password:");
  options.options.decryptPassword = value("decrypt_password:");
  main.autoExit = main.showCancel = IsTrueValue(value("autoexit:"));
  main.optionsDialogMode = IsTrueValue(value("optionsdialog:"));

  options.saveFile = value("savefile:");
  if (!options.saveFile.empty() && depth < kMaxSettingsDepth) {
    main.saveFilePath = options.saveFile;
    if (LoadExchangeSettings(main, options, depth)) return true;
    // A quiet run ended there: a settings file it cannot read leaves it nothing to run.
    if (options.autorun) return false;
  }
  if (main.optionsDialogMode) main.autoExit = main.showCancel = true;

  options.mode = ModeOfText(read);

  options.databaseFile = value("pdbfile:");
  options.table = value("table:");
  options.dataSource = value("odbcsource:");
  options.accessFile = value("mdbname:");
  options.useFilters = IsTrueValue(value("usefilters:"));
  options.whereClause = value("whereclause:");

  options.showCancel = main.showCancel;
  options.autoExit = main.autoExit;
  options.selectedColumns = selectedColumns;
  options.mappedColumns = mappedColumns;
  options.optionsDialog = main.optionsDialogMode;
  options.saveFile = main.saveFilePath;
  options.mainDialog = &main;

  options.options.doubleQuotes = !IsFalseValue(value("use_double_quotes:"));
  options.options.dsUserId = value("ds_userid:");
  options.options.dsPassword = value("ds_passwd:");

  if (QuietStartCannotRun(options)) {
    EndQuietStart(main, options.errorFile,
                  "A quiet run needs an exchange mode (pdbtoodbc, odbctopdb or mergeodbc); none was given.\n");
    return false;
  }
  main.SwitchMode(options);
  return true;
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
