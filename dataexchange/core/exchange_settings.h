// ".cvx" settings files: line 1 is an option text (exchange_options.h) with everything a page was set
// to, then at most a "selectedcolumns:{a;b}" line or a "mappedcolumns:{a,x;b,y}" line. Lines end in
// CR LF; readers take LF alone as well. The files hold passwords in clear, so they are written for the
// owner only (0600), also when they replace an older file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange_main.h"
#include "exchange_options.h"

namespace corvalin::exchange {

// The bytes of a settings file for `settings`: values the option text would read otherwise (braces,
// line breaks, outer blanks, enclosing double quotes; separators in column names) are written quoted.
// The bytes are read back before they are given; false, with `why`, when they would not give the same
// settings.
bool FormatExchangeSettings(const ExchangePageSettings& settings, std::string* bytes, std::string* why);

// Reads the bytes of a settings file into `settings` (the caller's options not added). False, with
// `error`, when line 1 cannot be read as written, an option holds a word it does not take, or a line
// after it is neither a column line nor empty.
bool ReadExchangeSettings(std::string_view bytes, ExchangePageSettings* settings, std::string* error);

// Whether two settings would be saved alike (the filters flag only where the mode keeps it).
bool SameSettings(const ExchangePageSettings& a, const ExchangePageSettings& b);

// Writes the current page's settings (after UpdateSettings) to `path`. Failures are shown as boxes;
// false then, and an older file at `path` is left as it was.
bool SaveExchangeSettings(ExchangeMain& main, const std::string& path);

// The largest settings file the tool reads: a few lines, far more than a hundred long column names.
inline constexpr uint64_t kMaxSettingsFileSize = 1u << 20;

// Reads the settings file at `path` through `files`, judged before it is read: only a regular file of
// at most kMaxSettingsFileSize bytes, opened without waiting (a pipe or a device is never read). 0 with
// its bytes; else an errno value and `why`, the cause in words ("it does not exist", "it is not a
// regular file (a device or a pipe)", ...).
int ReadSettingsFile(FileSystem& files, const std::string& path, std::string* bytes, std::string* why);

// Reads the settings file named by `options.saveFile` and parses it with the caller's options in front
// of its line 1. The whole file is checked first (ReadExchangeSettings). False (after its report) when
// the file cannot be read, does not read as written or its options are refused; in quiet mode that
// ends the process with code 2 instead of waiting at a box.
bool LoadExchangeSettings(ExchangeMain& main, const ExchangeCommandLine& options, int depth = 0);

// Appends ".cvx" to a non-empty path that does not end in ".cvx" in any case; the path keeps its case.
void AddDefaultExtension(std::string& path);

// File > Save Configuration and File > Load Configuration.
void SaveConfigurationCommand(ExchangeMain& main);
void LoadConfigurationCommand(ExchangeMain& main);

// Copies `source` into `dest`: with `removeCR` every CR dropped, else a CR put before every LF that has
// none (other CRs are kept). Gives the new length.
size_t ConvertLineBreaks(std::string& dest, std::string_view source, bool removeCR);
// The same into a new text stored through `out`.
size_t CopyWithoutCR(std::string* out, std::string_view source, bool removeCR);

}  // namespace corvalin::exchange
