#include "exchange_settings.h"

#include <cerrno>
#include <vector>

#include "exchange_report.h"
#include "file_replace.h"
#include "file_system.h"

namespace corvalin::exchange {

namespace {

constexpr const char* kInvalidCaption = "Invalid CVX File";
// Settings files are a few lines; anything larger is not one and is not read into memory.
constexpr uint64_t kMaxSettingsFileSize = 16u << 20;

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

bool ValueReadsBack(const std::string& value) {
  if (value.find_first_of("{}\r\n") != std::string::npos) return false;
  return value.empty() || (value.front() != ' ' && value.back() != ' ');
}

struct Writer {
  std::string bytes;
  std::string badKey;
  // " key{value}" when the value is not empty.
  void Option(const char* key, const std::string& value) {
    if (value.empty()) return;
    if (!ValueReadsBack(value) && badKey.empty()) badKey = key;
    bytes += ' ';
    bytes += key;
    bytes += '{';
    bytes += value;
    bytes += '}';
  }
  void Check(const char* key, const std::string& value) {
    if (!ValueReadsBack(value) && badKey.empty()) badKey = key;
  }
};

bool EndsWithNoCase(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && LowerAscii(text.substr(text.size() - end.size())) == end;
}

// Reports a settings file that cannot be read: a box, or in quiet mode standard error, the error file
// and the end of the process, since the caller waits for it.
void ReportUnreadable(ExchangeMain& main, const ExchangeCommandLine& options) {
  const std::string text = "Could not open " + options.saveFile + ".\nLoad aborted.";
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

  if (!s.selectedColumns.empty()) {
    w.bytes += "selectedcolumns:{";
    for (size_t i = 0; i < s.selectedColumns.size(); ++i) {
      if (i) w.bytes += ';';
      w.Check("selectedcolumns:", s.selectedColumns[i]);
      w.bytes += s.selectedColumns[i];
    }
    w.bytes += "}\r\n";
  }
  if (!s.mappedColumns.empty()) {
    w.bytes += "mappedcolumns:{";
    for (size_t i = 0; i < s.mappedColumns.size(); ++i) {
      if (i) w.bytes += ';';
      w.Check("mappedcolumns:", s.mappedColumns[i].first);
      w.Check("mappedcolumns:", s.mappedColumns[i].second);
      w.bytes += s.mappedColumns[i].first;
      w.bytes += ',';
      w.bytes += s.mappedColumns[i].second;
    }
    w.bytes += "}\r\n";
  }
  if (!w.badKey.empty()) {
    if (badKey) *badKey = w.badKey;
    return false;
  }
  *bytes = std::move(w.bytes);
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
    main.ShowError(kInvalidCaption, "The setting " + badKey +
                                        " cannot be saved: its value holds a brace or a line break, or "
                                        "begins or ends with a blank.\nSave aborted.");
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

bool LoadExchangeSettings(ExchangeMain& main, const ExchangeCommandLine& options, int depth) {
  FileBlock block;
  if (options.saveFile.empty() || ReadWholeFile(main.Files(), options.saveFile, &block, kMaxSettingsFileSize) != 0 || block.size == 0) {
    ReportUnreadable(main, options);
    return false;
  }
  // Lines end in LF; a CR before it belongs to the line end.
  std::vector<std::string> lines;
  const std::string_view data(reinterpret_cast<const char*>(block.data.get()), block.size);
  for (size_t start = 0; start < data.size() && lines.size() < 2;) {
    size_t end = data.find('\n', start);
    const size_t next = end == std::string_view::npos ? data.size() : end + 1;
    if (end == std::string_view::npos) end = data.size();
    std::string line(data.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = next;
  }

  // The caller's options go in front of line 1, where the first occurrence of a key wins.
  std::string prefix;
  if (main.optionsDialogMode) prefix += "optionsdialog:{true} ";
  if (!options.options.password.empty()) prefix += "password:{" + options.options.password + "} ";
  if (!options.options.decryptPassword.empty()) prefix += "decrypt_password:{" + options.options.decryptPassword + "} ";
  if (options.autorun) prefix += "autorun:{true} ";
  const std::string text = prefix + lines[0];

  std::string selected;
  std::string mapped;
  if (lines.size() > 1) {
    const std::string& line = lines[1];
    const std::string lowered = LowerAscii(line);
    if (lowered.compare(0, 16, "selectedcolumns:") == 0)
      selected = line.size() >= 18 ? line.substr(17, line.size() - 18) : std::string();
    else if (lowered.compare(0, 14, "mappedcolumns:") == 0)
      mapped = line.size() >= 16 ? line.substr(15, line.size() - 16) : std::string();
  }

  main.autoExit = main.showCancel = false;
  ParseExchangeCommandLine(main, text, selected, mapped, depth + 1);
  return true;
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
  dest.clear();
  dest.reserve(removeCR ? source.size() : source.size() * 2);
  for (const char c : source) {
    if (c == '\r' && removeCR) continue;
    if (c == '\n' && !removeCR) dest.push_back('\r');
    dest.push_back(c);
  }
  return dest.size();
}

size_t CopyWithoutCR(std::string* out, std::string_view source, bool removeCR) {
  return ConvertLineBreaks(*out, source, removeCR);
}

}  // namespace corvalin::exchange
