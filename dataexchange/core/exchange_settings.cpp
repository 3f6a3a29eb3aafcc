#include "exchange_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <vector>

#include "exchange_report.h"
#include "file_replace.h"
#include "file_system.h"

namespace corvalin::exchange {

namespace {

constexpr const char* kInvalidCaption = "Invalid CVX File";

// A file system whose new files are the owner's only: a new file is made 0600 before anything is
// written to it, and permission bits handed on from an older file are cut down to 0600.
class OwnerOnlyFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    const int error = target()->OpenForWriting(path, mode, file);
    if (error) return error;
    const int chmodError = target()->SetPermissions(path, 0600);
    if (chmodError) {
      (*file)->Close();
      file->reset();
      target()->Remove(path);
      return chmodError;
    }
    return 0;
  }
  int SetPermissions(const std::string& path, uint32_t) override { return target()->SetPermissions(path, 0600); }
};

struct Writer {
  std::string bytes;
  // " key{value}" when the value is not empty, quoted where the option text would read it otherwise.
  void Option(const char* key, const std::string& value) {
    if (value.empty()) return;
    bytes += ' ';
    bytes += key;
    bytes += '{';
    bytes += OptionValueText(value);
    bytes += '}';
  }
};

bool EndsWithNoCase(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && LowerAscii(text.substr(text.size() - end.size())) == end;
}

// Reports a settings file that cannot be read: a box, or in quiet mode standard error, the error file
// and the end of the process, since the caller waits for it.
void ReportUnreadable(ExchangeMain& main, const ExchangeCommandLine& options, const std::string& why) {
  const std::string text = "Could not open " + options.saveFile + (why.empty() ? "" : ": " + why) + ".\nLoad aborted.";
  if (options.autorun)
    EndQuietStart(main, options.errorFile, text + "\n");
  else
    main.ShowError("File Open Failure", text);
}

}  // namespace

bool FormatExchangeSettings(const ExchangePageSettings& s, std::string* bytes, std::string* badKey) {
  Writer w;
  if (s.mode == kModeExport)
    w.bytes = "pdbtoodbc";
  else if (s.mode == kModeImport)
    w.bytes = "odbctopdb";
  else if (s.mode == kModeMerge)
    w.bytes = "mergeodbc";
  w.Option("pdbfile:", s.databaseFile);
  w.Option("table:", s.table);
  w.Option("odbcsource:", s.dataSource);
  w.Option("mdbname:", s.accessFile);
  w.Option("deletepdb:", s.databaseReplaceMode);
  w.Option("importcolumns:", s.importColumns);
  w.Option("exportcolumns:", s.exportColumns);
  w.Option("deletetable:", s.tableReplaceMode);
  w.Option("whereclause:", s.whereClause);
  w.Option("password:", s.options.password);
  w.Option("decrypt_password:", s.options.decryptPassword);
  w.Option("ds_userid:", s.options.dsUserId);
  w.Option("ds_passwd:", s.options.dsPassword);
  if (!s.options.doubleQuotes) w.bytes += " use_double_quotes:{false}";
  if (s.mode == kModeExport || s.mode == kModeMerge) w.bytes += s.useFilters ? " usefilters:{true}" : " usefilters:{false}";
  w.bytes += "\r\n";

  if (!s.selectedColumns.empty()) w.bytes += "selectedcolumns:{" + SelectedColumnsText(s.selectedColumns) + "}\r\n";
  if (!s.mappedColumns.empty()) w.bytes += "mappedcolumns:{" + MappedColumnsText(s.mappedColumns) + "}\r\n";
  // What is written must read back as the same settings; anything else is refused at save.
  ExchangePageSettings back;
  std::string why;
  if (!ReadExchangeSettings(w.bytes, &back, &why) || !SameSettings(back, s)) {
    if (badKey) *badKey = why.empty() ? "a value that does not read back as written" : why;
    return false;
  }
  *bytes = std::move(w.bytes);
  return true;
}

bool SameSettings(const ExchangePageSettings& a, const ExchangePageSettings& b) {
  const auto values = [](const ExchangePageSettings& s) {
    return std::tie(s.mode, s.databaseFile, s.table, s.dataSource, s.accessFile, s.databaseReplaceMode,
                    s.importColumns, s.exportColumns, s.tableReplaceMode, s.whereClause, s.options.password,
                    s.options.decryptPassword, s.options.dsUserId, s.options.dsPassword, s.options.doubleQuotes,
                    s.selectedColumns, s.mappedColumns);
  };
  const bool filters = a.mode == kModeExport || a.mode == kModeMerge;
  return values(a) == values(b) && (!filters || a.useFilters == b.useFilters);
}

namespace {

// The lines of a settings file: line ends LF, a CR before it belongs to the line end.
std::vector<std::string> SettingsLines(std::string_view data) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < data.size();) {
    size_t end = data.find('\n', start);
    const size_t next = end == std::string_view::npos ? data.size() : end + 1;
    if (end == std::string_view::npos) end = data.size();
    std::string line(data.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = next;
  }
  return lines;
}

// The column lines after line 1: a selected-columns line and a mapping line, in either order, each at
// most once; empty lines pass. False with `error` for any other line.
bool ReadColumnLines(const std::vector<std::string>& lines, std::vector<std::string>* selected,
                     std::vector<std::pair<std::string, std::string>>* mapped, std::string* error) {
  bool haveSelected = false, haveMapped = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    const std::string lowered = LowerAscii(line);
    const bool isSelected = lowered.compare(0, 17, "selectedcolumns:{") == 0;
    const bool isMapped = lowered.compare(0, 15, "mappedcolumns:{") == 0;
    if ((!isSelected && !isMapped) || line.back() != '}' || (isSelected ? haveSelected : haveMapped)) {
      *error = "Line " + std::to_string(i + 1) + " is neither a selectedcolumns:{...} nor a mappedcolumns:{...} line.";
      return false;
    }
    const size_t from = isSelected ? 17 : 15;
    const std::string_view list = std::string_view(line).substr(from, line.size() - from - 1);
    if (isSelected) {
      haveSelected = true;
      if (!ReadSelectedColumns(list, selected, error)) return false;
    } else {
      haveMapped = true;
      if (!ReadMappedColumns(list, mapped, error)) return false;
    }
  }
  return true;
}

}  // namespace

bool ReadExchangeSettings(std::string_view bytes, ExchangePageSettings* settings, std::string* error) {
  const std::vector<std::string> lines = SettingsLines(bytes);
  std::string why;
  const OptionText read = ReadOptionText(lines.empty() ? std::string() : lines[0]);
  if (!read.error.empty()) {
    *error = read.error;
    return false;
  }
  ExchangeCommandLine o;
  o.databaseReplaceMode = read.Value("deletepdb:");
  o.importColumns = read.Value("importcolumns:");
  o.exportColumns = read.Value("exportcolumns:");
  o.tableReplaceMode = read.Value("deletetable:");
  if (!CheckOptionWords(o, read, error) || !CheckOptionValues(read, error)) return false;
  ExchangePageSettings s;
  static_cast<ExchangePageValues&>(s) = o;
  s.mode = ModeOfText(read);
  s.databaseFile = read.Value("pdbfile:");
  s.table = read.Value("table:");
  s.dataSource = read.Value("odbcsource:");
  s.accessFile = read.Value("mdbname:");
  s.whereClause = read.Value("whereclause:");
  s.options.password = read.Value("password:");
  s.options.decryptPassword = read.Value("decrypt_password:");
  s.options.dsUserId = read.Value("ds_userid:");
  s.options.dsPassword = read.Value("ds_passwd:");
  s.options.doubleQuotes = !IsFalseValue(read.Value("use_double_quotes:"));
  s.useFilters = IsTrueValue(read.Value("usefilters:"));
  if (!ReadColumnLines(lines, &s.selectedColumns, &s.mappedColumns, error)) return false;
  *settings = std::move(s);
  return true;
}

bool SaveExchangeSettings(ExchangeMain& main, const std::string& path) {
  ExchangeSettingsPage* page = main.CurrentPage();
  if (!page) {
    main.ShowError(kInvalidCaption, "There is no exchange page whose settings could be saved.");
    return false;
  }
  page->UpdateSettings();
  std::string bytes;
  std::string badKey;
  if (!FormatExchangeSettings(page->Settings(), &bytes, &badKey)) {
    main.ShowError(kInvalidCaption, "The settings cannot be saved so that they load back as they are (" +
                                        badKey + ").\nSave aborted.");
    return false;
  }
  OwnerOnlyFiles files(&main.Files());
  const int error = path.empty() ? ENOENT : ReplaceFileWith(files, path, [&](WritableFile& out) {
    return out.Append(bytes.data(), bytes.size());
  });
  if (error) {
    main.ShowError(kInvalidCaption, "Could not open .CVX file " + path + " . Save aborted.");
    return false;
  }
  return true;
}

int ReadSettingsFile(FileSystem& files, const std::string& path, std::string* bytes, std::string* why) {
  bytes->clear();
  FileInfo info;
  int error = path.empty() ? ENOENT : files.Stat(path, &info);
  if (!error && info.folder) error = EISDIR;
  if (!error && !info.regular) error = EINVAL;
  if (!error && info.size > kMaxSettingsFileSize) {
    *why = "it is " + std::to_string(info.size) + " bytes, larger than a settings file can be (" +
           std::to_string(kMaxSettingsFileSize) + " bytes)";
    return EFBIG;
  }
  FileBlock block;
  // Opened without waiting and bounded again: the entry may have changed since it was looked at.
  if (!error) error = ReadWholeFile(files, path, &block, kMaxSettingsFileSize);
  switch (error) {
    case 0:
      bytes->assign(reinterpret_cast<const char*>(block.data.get()), block.size);
      return 0;
    case ENOENT: *why = "it does not exist"; break;
    case EISDIR: *why = "it is a folder"; break;
    case EINVAL: *why = "it is not a regular file (a device or a pipe)"; break;
    case EACCES: *why = "it may not be read (permission denied)"; break;
    case EFBIG:
      *why = "it is larger than a settings file can be (" + std::to_string(kMaxSettingsFileSize) + " bytes)";
      break;
    default: *why = std::strerror(error); break;
  }
  return error;
}

bool LoadExchangeSettings(ExchangeMain& main, const ExchangeCommandLine& options, int depth) {
  std::string bytes, unreadable;
  if (ReadSettingsFile(main.Files(), options.saveFile, &bytes, &unreadable) != 0 || bytes.empty()) {
    if (unreadable.empty()) unreadable = "it is empty";
    ReportUnreadable(main, options, unreadable);
    return false;
  }
  const std::string_view data(bytes);
  const std::vector<std::string> lines = SettingsLines(data);
  // The whole file is checked before any of it is used: a file that does not read as written is
  // refused, never applied in part.
  ExchangePageSettings checked;
  std::string why = lines.empty() || lines[0].empty() ? "the file has no settings line." : std::string();
  if (!why.empty() || !ReadExchangeSettings(data, &checked, &why)) {
    const std::string text = "The settings file " + options.saveFile + " cannot be read: " + why + "\nLoad aborted.";
    // The sync utility names the error file on the file's own line 1, in front of the rest; a line 1 that
    // asks for a quiet run is refused quietly, whatever stops it from being read.
    const QuietRunFacts quiet = ReadQuietRunFacts(lines.empty() ? std::string() : lines[0]);
    if (options.autorun || quiet.autorun) {
      EndQuietStart(main, options.errorFile.empty() ? quiet.errorFile : options.errorFile, text + "\n");
    } else {
      main.ShowError(kInvalidCaption, text);
    }
    return false;
  }

  // The caller's options go in front of line 1, where the first occurrence of a key wins.
  std::string prefix;
  if (main.optionsDialogMode) prefix += "optionsdialog:{true} ";
  if (!options.options.password.empty()) prefix += "password:{" + OptionValueText(options.options.password) + "} ";
  if (!options.options.decryptPassword.empty())
    prefix += "decrypt_password:{" + OptionValueText(options.options.decryptPassword) + "} ";
  if (options.autorun) prefix += "autorun:{true} ";
  // An error file named beside "saveFile:" is the run's error file, whatever the file names.
  if (!options.errorFile.empty()) prefix += "errorfile:{" + OptionValueText(options.errorFile) + "} ";
  const std::string text = prefix + lines[0];

  main.autoExit = main.showCancel = false;
  return ParseExchangeCommandLine(main, text, checked.selectedColumns, checked.mappedColumns, depth + 1);
}

void AddDefaultExtension(std::string& path) {
  if (!path.empty() && !EndsWithNoCase(path, ".cvx")) path += ".cvx";
}

void SaveConfigurationCommand(ExchangeMain& main) {
  std::string path;
  if (!main.AskSaveSettingsPath(&path)) return;
  AddDefaultExtension(path);
  SaveExchangeSettings(main, path);
}

void LoadConfigurationCommand(ExchangeMain& main) {
  std::string path;
  if (!main.AskLoadSettingsPath(&path)) return;
  AddDefaultExtension(path);
  if (path.empty()) {
    main.ShowError(kInvalidCaption, "Please specify a valid .cvx file to load saved settings from.");
    return;
  }
  FileInfo info;
  if (main.Files().Stat(path, &info) != 0) {
    main.ShowError(kInvalidCaption,
                   "The specified .CVX file " + path + " does not exist.\nPlease specify a valid .CVX file.");
    return;
  }
  LoadExchangeSettings(main, ExchangeCommandLine(path));
}

size_t ConvertLineBreaks(std::string& dest, std::string_view source, bool removeCR) {
  if (removeCR) {
    dest.assign(source);
    dest.erase(std::remove(dest.begin(), dest.end(), '\r'), dest.end());
    return dest.size();
  }
  dest.clear();
  dest.reserve(removeCR ? source.size() : source.size() * 2);
  for (const char c : source) {
    if (c == '\r' && removeCR) continue;
    // A line feed that has its carriage return already keeps the one.
    if (c == '\n' && !removeCR && (dest.empty() || dest.back() != '\r')) dest.push_back('\r');
    dest.push_back(c);
  }
  return dest.size();
}

size_t CopyWithoutCR(std::string* out, std::string_view source, bool removeCR) {
  return ConvertLineBreaks(*out, source, removeCR);
}

}  // namespace corvalin::exchange
