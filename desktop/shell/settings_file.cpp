// The settings file "CD.INI" and the registry check intervals.
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "engine_context.h"
#include "file_checks.h"
#include "text_file.h"
#include "registry_store.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// How the settings file is named in messages.
const char kSettingsWhat[] = "The settings file";

// Compares the first key.size() bytes under ToUpper1252, so keys match whatever their letter case.
// A line shorter than the key never matches; an empty key always does.
bool StartsWithNoCase(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (ToUpper1252(static_cast<uint8_t>(line[i])) != ToUpper1252(static_cast<uint8_t>(key[i]))) return false;
  }
  return true;
}

// Tries every start position, so a word is found anywhere, even inside a longer word: 'FALSE' is
// found in 'NOTFALSE'. An empty word counts as found.
bool ContainsNoCase(std::string_view text, std::string_view word) {
  if (word.empty()) return true;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), word)) return true;
  }
  return false;
}

// Decimal conversion of the leading digits (blanks and a sign first); 0 when there are none.
int LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Only one sign is taken: '--5' has no digits after the sign and gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    // Clamped at each digit, so the long long never overflows however many digits follow. For
    // example, '99999999999' gives 2147483647, and with a leading '-' it gives -2147483647.
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -value : value);
}

// The number after the first "#"; false when the text has none.
bool NumberAfterHash(std::string_view line, int* number) {
  // A '#' with no digits after it still returns true with 0, which callers read as entry 0.
  size_t hash = line.find('#');
  if (hash == std::string_view::npos) return false;
  *number = LeadingNumber(line.substr(hash + 1));
  return true;
}

// Cuts at maxBytes before decoding, so the limit counts bytes of the stored text, not characters
// of the result.
QString Limited(std::string_view text, size_t maxBytes) {
  return FromCp1252(text.substr(0, std::min(text.size(), maxBytes)));
}

void AppendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

const char* TrueFalse(bool flag) { return flag ? "TRUE" : "FALSE"; }

}  // namespace

// Writes one action as its keyword, each set flag followed by a space, and the braced names;
// ParsePluginAction reads the same form back. For example, an export with field names and quotes
// to a.csv gives 'EXPORT FIELDNAMES QUOTES {a.csv} '. Any code outside 1 to 7 is written as DO
// NOTHING.
std::string FormatPluginAction(const PlugInAction& a) {
  std::string s;
  switch (a.code) {
    case 1:
      s = "EXPORT ";
      if (a.fieldNames) s += "FIELDNAMES ";
      if (a.physicalOrder) s += "PHYSICAL ORDER ";
      if (a.filtered) s += "FILTERED ";
      if (a.quotes) s += "QUOTES ";
      if (a.showUniqueId) s += "SHOWUID ";
      s += "{" + ToCp1252(a.file) + "} ";
      break;
    case 2:
      s = "IMPORT ";
      if (a.fieldNames) s += "FIELDNAMES ";
      if (a.physicalOrder) s += "PHYSICAL ORDER ";
      // importMode 1 and 2 name their mode; every other value is written as NEW DATABASE, which
      // reads back as 0.
      s += a.importMode == 1 ? "REPLACING " : a.importMode == 2 ? "APPENDING " : "NEW DATABASE ";
      s += "{" + ToCp1252(a.file) + "} ";
      break;
    case 3:
      s = "RUN EXTERNAL {" + ToCp1252(a.command) + "} {" + ToCp1252(a.parameters) + "}";
      break;
    case 4:
      s = "SAVE CURRENT FILE {" + ToCp1252(a.file) + "}";
      break;
    case 5:
      s = "LOAD NEW FILE {" + ToCp1252(a.file) + "}";
      break;
    case 6:
      s = "RELOAD FILE";
      break;
    case 7:
      s = "CLOSE FILE";
      break;
    default:
      s = "DO NOTHING";
      break;
  }
  return s;
}

// Builds the whole file in memory, one key per line, each ending in LF. The section headers are
// written, but ApplySettingsLine skips them, so a key's place under a section means nothing on
// reading. Numbers go through snprintf into a 256-byte buffer; names and paths go through
// ToCp1252.
std::string FormatSettingsFile(const DesktopState& state, const MainFormGeometry& geometry) {
  const Preferences& p = state.prefs;
  const ExportDialogSettings& e = state.exportSettings;
  const ImportDialogSettings& im = state.importSettings;
  std::string out;
  char line[256];
  AppendLine(out, "[Preferences]");
  out += "CSV SEPARATOR=";
  // The separator goes out as one raw byte right after '='; ApplySettingsLine reads back the first
  // byte after '='.
  out.push_back(p.csvSeparator);
  out.push_back('\n');
  std::snprintf(line, sizeof line, "DATE FORMAT=%d", p.dateFormat);
  AppendLine(out, line);
  std::snprintf(line, sizeof line, "TIME FORMAT=%d", p.timeFormat);
  AppendLine(out, line);
  std::snprintf(line, sizeof line, "NUMERIC FORMAT=%d", p.numericFormat);
  AppendLine(out, line);
  AppendLine(out, p.exportLinkedAs == 1 ? "EXPORT LINKED AS=SHOWVALUEFROM" : "EXPORT LINKED AS=LINKINGVALUE");
  AppendLine(out, "[Screen Settings]");
  // A maximized window stores no position. Reading it sets only the flag and keeps whatever top,
  // left, height and width the geometry already held.
  if (geometry.maximized) {
    AppendLine(out, "MAIN FORM MAXIMIZED");
  } else {
    std::snprintf(line, sizeof line, "MAIN FORM TOP {%d} LEFT {%d} HEIGHT {%d} WIDTH {%d}", geometry.top,
                  geometry.left, geometry.height, geometry.width);
    AppendLine(out, line);
  }
  AppendLine(out, "[To .CSV Settings]");
  AppendLine(out, std::string("USE QUOTES=") + TrueFalse(e.useQuotes));
  AppendLine(out, p.showWelcomeScreen ? "SHOW WELCOME SCREEN=1" : "SHOW WELCOME SCREEN=0");
  AppendLine(out, std::string("FIELD NAMES=") + TrueFalse(e.firstRecordFieldNames));
  AppendLine(out, std::string("WITHIN FILTERS=") + TrueFalse(e.exportWithinFilters));
  AppendLine(out, e.exportUsing == 1 ? "EXPORT USING=PHYSICALORDER" : "EXPORT USING=FIELDORDER");
  AppendLine(out, "[To .PDB Settings]");
  AppendLine(out, "INPUT CSV=" + ToCp1252(im.csvFileName));
  AppendLine(out, "DATABASE NAME=" + ToCp1252(im.databaseName));
  AppendLine(out, std::string("HAS NAMES=") + TrueFalse(im.hasFieldNames));
  AppendLine(out, im.importUsing == 1 ? "IMPORT USING=PHYSICALORDER" : "IMPORT USING=FIELDORDER");
  // Both forms are written, but the reader acts only on the negative one. It sets remindOnInstall
  // to false there and otherwise leaves it as the state had it.
  AppendLine(out, p.remindOnInstall ? "REMIND ON INSTALL" : "DON'T REMIND ON INSTALL");
  // Reopen entries are numbered from 0 and plug-ins below from 1; ApplySettingsLine reads them
  // with the same bases.
  for (int i = 0; i < kReopenEntries; ++i) {
    std::snprintf(line, sizeof line, "HISTORY FILE #%d=", i);
    AppendLine(out, line + ToCp1252(p.reopenHistory[i]));
  }
  // These three flags are written only when set. The reader only ever sets them to true, so an
  // absent line leaves each flag as the state had it before reading.
  if (p.minimizeToTray) AppendLine(out, "MINIMIZE TO SYSTEM TRAY");
  if (p.autoInstallToUser) AppendLine(out, "AUTOINSTALL TO USER");
  if (p.autoSaveFiles) AppendLine(out, "AUTO SAVE FILES");
  AppendLine(out, "FONT NAME=" + ToCp1252(p.displayFont.name));
  // Each set style adds its word and a trailing space; no style gives an empty value.
  std::string style = "FONT STYLE=";
  if (p.displayFont.bold) style += "BOLD ";
  if (p.displayFont.italic) style += "ITALIC ";
  if (p.displayFont.strikeOut) style += "STRIKEOUT ";
  if (p.displayFont.underline) style += "UNDERLINE ";
  AppendLine(out, style);
  AppendLine(out, std::string("CACHE PASSWORD=") + TrueFalse(p.cachePassword));
  std::snprintf(line, sizeof line, "CLOSE AFTER MINS NO ACTIVITY=%d", p.closeAfterMinutes);
  AppendLine(out, line);
  std::snprintf(line, sizeof line, "FONT SIZE=%d", p.displayFont.size);
  AppendLine(out, line);
  for (int n = 1; n <= kPlugInCount; ++n) {
    const PlugInEntry& entry = p.plugIns[n - 1];
    std::snprintf(line, sizeof line, "PLUGIN NAME #%d=", n);
    AppendLine(out, line + ToCp1252(entry.name));
    for (int a = 1; a <= kPlugInActions; ++a) {
      std::snprintf(line, sizeof line, "PLUGIN ACTION%d #%d=", a, n);
      AppendLine(out, line + FormatPluginAction(entry.actions[a - 1]));
    }
  }
  return out;
}

// Creates the folder first, then writes through QSaveFile, so the existing file is replaced only
// when commit succeeds. A short write cancels and leaves the old file in place.
bool WriteSettingsFile(const QString& path, const DesktopState& state, const MainFormGeometry& geometry) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = FormatSettingsFile(state, geometry);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Returns the text inside the n-th brace pair, counting from 0. If the wanted pair has no '}', the
// rest of the text is taken; a missing pair, or an unclosed one before it, gives an empty string.
// Braces do not nest: '{a{b}' gives 'a{b' for n = 0.
std::string BracedText(std::string_view text, int n) {
  size_t pos = 0;
  for (int k = 0;; ++k) {
    size_t open = text.find('{', pos);
    if (open == std::string_view::npos) return std::string();
    size_t close = text.find('}', open + 1);
    if (k == n) {
      if (close == std::string_view::npos) return std::string(text.substr(open + 1));
      return std::string(text.substr(open + 1, close - open - 1));
    }
    if (close == std::string_view::npos) return std::string();
    pos = close + 1;
  }
}

// The entry number comes from the first '#' and is 1-based; 0 is read as 1, and a negative number
// or one above kPlugInCount drops the line. Fields change only for a recognised keyword. An
// unknown value leaves the action as it was, and flags that belong to other action kinds stay
// untouched.
void ParsePluginAction(std::string_view line, int action, Preferences& prefs) {
  if (action < 0 || action >= kPlugInActions) return;
  int number = 0;
  if (!NumberAfterHash(line, &number) || number < 0 || number > kPlugInCount) return;
  if (number == 0) number = 1;
  PlugInAction& a = prefs.plugIns[number - 1].actions[action];
  // The action word opens the value; flags are read before the first brace, so a file or command name
  // never changes the action or its flags.
  size_t eq = line.find('=');
  std::string_view value = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  std::string_view flags = value.substr(0, std::min(value.size(), value.find('{')));
  // Names are cut to kPlugInTextSize - 1 bytes. Pairs count from 0, so RUN EXTERNAL takes its
  // command from the first pair and its parameters from the second.
  auto file = [&](int n) { return Limited(BracedText(value, n), kPlugInTextSize - 1); };
  // The keyword must open the value. EXPORT and IMPORT are matched with their trailing space, so
  // 'EXPORTED' is not taken as an export.
  if (StartsWithNoCase(value, "DO NOTHING")) {
    a.code = 0;
  } else if (StartsWithNoCase(value, "EXPORT ")) {
    a.code = 1;
    a.fieldNames = ContainsNoCase(flags, "FIELDNAMES");
    a.showUniqueId = ContainsNoCase(flags, "SHOWUID");
    a.physicalOrder = ContainsNoCase(flags, "PHYSICAL ORDER");
    a.filtered = ContainsNoCase(flags, "FILTERED");
    a.quotes = ContainsNoCase(flags, "QUOTES");
    a.file = file(0);
  } else if (StartsWithNoCase(value, "IMPORT ")) {
    a.code = 2;
    a.fieldNames = ContainsNoCase(flags, "FIELDNAMES");
    a.physicalOrder = ContainsNoCase(flags, "PHYSICAL ORDER");
    // NEW DATABASE is checked first and wins when several words appear; a value with none of the
    // three also gives 0.
    a.importMode = ContainsNoCase(flags, "NEW DATABASE") ? 0
                   : ContainsNoCase(flags, "REPLACING")  ? 1
                   : ContainsNoCase(flags, "APPENDING")  ? 2
                                                         : 0;
    a.file = file(0);
  } else if (StartsWithNoCase(value, "RUN EXTERNAL")) {
    a.code = 3;
    a.command = file(0);
    a.parameters = file(1);
  } else if (StartsWithNoCase(value, "SAVE CURRENT FILE")) {
    a.code = 4;
    a.file = file(0);
  } else if (StartsWithNoCase(value, "LOAD NEW FILE")) {
    a.code = 5;
    a.file = file(0);
  } else if (StartsWithNoCase(value, "RELOAD FILE")) {
    a.code = 6;
  } else if (StartsWithNoCase(value, "CLOSE FILE")) {
    a.code = 7;
  }
}

// Handles one line: it is cut at the first CR or LF, leading blanks are dropped, and blank lines
// and section headers are skipped. The key is matched as a case-blind prefix of the whole line,
// and only the first matching branch runs. A line that matches no key is ignored.
void ApplySettingsLine(std::string_view line, DesktopState& state, MainFormGeometry* geometry,
                       bool* geometryRead) {
  size_t end = line.find_first_of("\r\n");
  if (end != std::string_view::npos) line = line.substr(0, end);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty() || line.front() == '[') return;
  size_t eq = line.find('=');
  // The value is everything after the first '='; keys without '=' (the bare flags) get an empty
  // value.
  const std::string_view value = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
  Preferences& p = state.prefs;
  auto is = [&](std::string_view key) { return StartsWithNoCase(line, key); };
  // A boolean is true unless its value contains FALSE somewhere, so an empty or unknown value
  // counts as true.
  auto isFalse = [&] { return ContainsNoCase(value, "FALSE"); };

  if (is("USE QUOTES=")) {
    state.exportSettings.useQuotes = !isFalse();
  } else if (is("FIELD NAMES=")) {
    state.exportSettings.firstRecordFieldNames = !isFalse();
  } else if (is("CACHE PASSWORD=")) {
    p.cachePassword = !isFalse();
  } else if (is("CLOSE AFTER MINS NO ACTIVITY=")) {
    // A value of 0 leaves minutesField as it was, so the combo's earlier text survives.
    p.closeAfterMinutes = LeadingNumber(value);
    if (p.closeAfterMinutes != 0) p.minutesField = QString::number(p.closeAfterMinutes);
  } else if (is("WITHIN FILTERS=")) {
    state.exportSettings.exportWithinFilters = !isFalse();
  } else if (is("EXPORT USING=")) {
    state.exportSettings.exportUsing = ContainsNoCase(value, "FIELDORDER") ? 0 : 1;
  } else if (is("FONT NAME=")) {
    p.displayFont.name = FromCp1252(value);
  } else if (is("FONT STYLE=")) {
    // Styles are only added.
    if (ContainsNoCase(value, "BOLD")) p.displayFont.bold = true;
    if (ContainsNoCase(value, "UNDERLINE")) p.displayFont.underline = true;
    if (ContainsNoCase(value, "STRIKEOUT")) p.displayFont.strikeOut = true;
    if (ContainsNoCase(value, "ITALIC")) p.displayFont.italic = true;
  } else if (is("FONT SIZE=")) {
    p.displayFont.size = LeadingNumber(value);
  } else if (is("MAIN FORM")) {
    // With no geometry to fill, the line is skipped and geometryRead stays unset.
    if (!geometry) return;
    if (ContainsNoCase(line, "MAXIMIZED")) {
      geometry->maximized = true;
    } else {
      geometry->maximized = false;
      // The four braced numbers are read in the written order: top, left, height, width. A height
      // or width under 21, including a missing one that reads as 0, becomes 480 or 640.
      geometry->top = LeadingNumber(BracedText(line, 0));
      geometry->left = LeadingNumber(BracedText(line, 1));
      geometry->height = LeadingNumber(BracedText(line, 2));
      geometry->width = LeadingNumber(BracedText(line, 3));
      if (geometry->height < 21) geometry->height = 480;
      if (geometry->width < 21) geometry->width = 640;
    }
    if (geometryRead) *geometryRead = true;
  } else if (is("INPUT CSV=")) {
    state.importSettings.csvFileName = Limited(value, kPlugInTextSize - 1);
  } else if (is("DATABASE NAME=")) {
    state.importSettings.databaseName = Limited(value, 19);
  } else if (is("HAS NAMES=")) {
    state.importSettings.hasFieldNames = !isFalse();
  } else if (is("IMPORT USING=")) {
    state.importSettings.importUsing = ContainsNoCase(value, "FIELDORDER") ? 0 : 1;
  } else if (is("EXPORT LINKED AS=")) {
    p.exportLinkedAs = ContainsNoCase(value, "SHOWVALUEFROM") ? 1 : 0;
  } else if (is("MINIMIZE TO SYSTEM TRAY")) {
    p.minimizeToTray = true;
  } else if (is("AUTOINSTALL TO USER")) {
    p.autoInstallToUser = true;
  } else if (is("AUTO SAVE FILES")) {
    p.autoSaveFiles = true;
  } else if (is("CSV SEPARATOR")) {
    p.csvSeparator = value.empty() ? '\0' : value.front();
  } else if (is("DATE FORMAT")) {
    p.dateFormat = LeadingNumber(value);
  } else if (is("TIME FORMAT")) {
    p.timeFormat = LeadingNumber(value);
  } else if (is("NUMERIC FORMAT")) {
    p.numericFormat = LeadingNumber(value);
  } else if (is("SHOW WELCOME SCREEN")) {
    p.showWelcomeScreen = LeadingNumber(value) != 0;
  } else if (is("DON'T REMIND ON INSTALL")) {
    p.remindOnInstall = false;
  } else if (is("HISTORY FILE #")) {
    int n = 0;
    if (NumberAfterHash(line, &n) && n >= 0 && n < kReopenEntries) {
      p.reopenHistory[n] = Limited(value, kPlugInTextSize - 1);
    }
  } else if (is("PLUGIN NAME")) {
    int n = 0;
    // '#0' is stored in the first entry, just like '#1'; ParsePluginAction maps 0 the same way.
    if (NumberAfterHash(line, &n) && n >= 0 && n <= kPlugInCount) {
      p.plugIns[n == 0 ? 0 : n - 1].name = Limited(value, kPlugInNameSize - 1);
    }
  } else if (is("PLUGIN ACTION1")) {
    ParsePluginAction(line, 0, p);
  } else if (is("PLUGIN ACTION2")) {
    ParsePluginAction(line, 1, p);
  } else if (is("PLUGIN ACTION3")) {
    ParsePluginAction(line, 2, p);
  }
}

// Applies the lines in file order, so a key given twice ends with its last value, except the font
// styles, which only add.
void ApplySettingsText(std::string_view text, DesktopState& state, MainFormGeometry* geometry,
                       bool* geometryRead) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    ApplySettingsLine(text.substr(pos, end - pos), state, geometry, geometryRead);
    // CR LF is one line end; a lone CR or LF is one too.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    // For example, 'A\r\n\r\nB' gives the lines A, an empty one and B; a final line end adds no
    // empty line.
    pos = end + 1;
  }
}

// Fills the values that mean unset: a '\0' separator becomes a comma, a date or time of -1 becomes
// 0, and any negative numeric format becomes 0. Other out-of-range dates and times stay as they
// are.
void NormalizePreferences(Preferences& prefs) {
  if (prefs.csvSeparator == '\0') prefs.csvSeparator = ',';
  if (prefs.dateFormat == -1) prefs.dateFormat = 0;
  if (prefs.timeFormat == -1) prefs.timeFormat = 0;
  if (prefs.numericFormat < 0) prefs.numericFormat = 0;
}

// The intervals come from the registry first, whether or not the file can be read, and the file's
// lines then apply over the state the caller passed in. Normalisation runs in both cases. Returns
// true only when the file was read; otherwise the state keeps its prior values.
bool ReadSettingsFile(const QString& path, RegistryStore& registry, DesktopState& state,
                      MainFormGeometry* geometry, bool* geometryRead) {
  ReadCheckIntervals(registry, state.prefs);
  // A file larger than kLargestSettingsFile comes back as TooLarge instead of being read.
  const TextFile file = ReadTextFileBounded(QFile::encodeName(path).toStdString(), kLargestSettingsFile);
  const bool read = file.state == TextFileState::Read;
  if (read) ApplySettingsText(file.text, state, geometry, geometryRead);
  NormalizePreferences(state.prefs);
  return read;
}

// Returns an empty string when the file is missing or usable as it is; otherwise it returns a
// message, and `writable` tells whether the preferences may be saved over the file. A damaged
// file, too large or holding a NUL byte, is moved aside so saving can start afresh. An unreadable
// one is left alone and marked not writable.
QString CheckSettingsFile(const QString& path, bool* writable) {
  *writable = true;
  const std::string local = QFile::encodeName(path).toStdString();
  const TextFile file = ReadTextFileBounded(local, kLargestSettingsFile);
  std::string sentence;
  switch (file.state) {
    case TextFileState::Read:
    case TextFileState::Missing:
      break;
    case TextFileState::Unreadable:
      *writable = false;
      sentence = FileRefusalText(kSettingsWhat, local, file.cause) +
                 " It is left as it is: the preferences keep their defaults and are not saved.";
      break;
    case TextFileState::TooLarge:
      sentence = FileRefusalText(kSettingsWhat, local, "is damaged: it " + file.cause);
      break;
  }
  if (file.state == TextFileState::Read) {
    const size_t nul = file.text.find('\0');
    if (nul == std::string::npos) return QString();
    size_t line = 1, column = 1;
    for (size_t i = 0; i < nul; ++i) {
      if (file.text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    sentence = FileRefusalText(kSettingsWhat, local,
                               "is damaged: it is no text, a NUL byte stands at line " + std::to_string(line) +
                                   ", column " + std::to_string(column));
  }
  if (sentence.empty()) return QString();
  // If moving the file aside fails, it stays where it is and `writable` turns false, telling the
  // caller not to save over it.
  if (*writable) {
    std::string why;
    const std::string aside = KeepDamagedFileAside(local, why);
    if (!aside.empty()) {
      sentence += " It was kept as " + ShownPath(aside) + "; the preferences start again from their defaults.";
    } else {
      *writable = false;
      sentence += " It could not be kept aside (" + why +
                  "): it is left as it is, the preferences keep their defaults and are not saved.";
    }
  }
  return QString::fromLocal8Bit(sentence.c_str());
}

// Turns the stored day count into a list position by finding it in kIntervalDays, reading at most
// 20 bytes. A missing value, or a count not in the table, gives position 2;
// NewsIntervalFromRegistry works the same way with 3 as its default.
int UpdateIntervalFromRegistry(const std::string& value, bool present) {
  if (present) {
    const int days = LeadingNumber(std::string_view(value).substr(0, 20));
    for (int i = 0; i < 6; ++i) {
      if (kIntervalDays[i] == days) return i;
    }
  }
  return 2;
}

int NewsIntervalFromRegistry(const std::string& value, bool present) {
  if (present) {
    const int days = LeadingNumber(std::string_view(value).substr(0, 20));
    for (int i = 0; i < 6; ++i) {
      if (kIntervalDays[i] == days) return i;
    }
  }
  return 3;
}

// The reverse lookup. A position outside 0 to 5 is written as position 2's day count, the same
// default the update reader uses.
std::string IntervalRegistryText(int position) {
  if (position < 0 || position > 5) position = 2;
  return std::to_string(kIntervalDays[position]);
}

void ReadCheckIntervals(RegistryStore& registry, Preferences& prefs) {
  std::string value;
  bool present = registry.ReadString(kDesktopRegistryKey, "UpdateCheckDays", value);
  prefs.updateCheckInterval = UpdateIntervalFromRegistry(value, present);
  // Cleared so that a second read which leaves `value` untouched cannot carry the first value
  // over.
  value.clear();
  present = registry.ReadString(kDesktopRegistryKey, "NewsCheckDays", value);
  prefs.newsCheckInterval = NewsIntervalFromRegistry(value, present);
}

// Both writes are attempted even when the first fails; the result is true only when both succeed.
bool WriteCheckIntervals(RegistryStore& registry, const Preferences& prefs) {
  const bool update =
      registry.WriteString(kDesktopRegistryKey, "UpdateCheckDays", IntervalRegistryText(prefs.updateCheckInterval));
  const bool news =
      registry.WriteString(kDesktopRegistryKey, "NewsCheckDays", IntervalRegistryText(prefs.newsCheckInterval));
  return update && news;
}

// Copies the format choices into the engine's shared settings. Any non-zero numeric format means a
// decimal comma; the date and time indexes pass as stored.
void ApplyEngineSettings(const Preferences& prefs) {
  EngineSettings& s = Engine().settings;
  s.dateFormat = prefs.dateFormat;
  s.timeFormat = prefs.timeFormat;
  s.decimalComma = prefs.numericFormat != 0;
}

}  // namespace corvalin
