// ".cvx" settings files: line 1 is an option text (exchange_options.h) with everything a page was set
// to, then at most a "selectedcolumns:{a;b}" line or a "mappedcolumns:{a,x;b,y}" line. Lines end in
// CR LF; readers take LF alone as well. The files hold passwords in clear, so they are written for the
// owner only (0600), also when they replace an older file.
#pragma once

#include <string>
#include <string_view>

#include "exchange_main.h"
#include "exchange_options.h"

namespace corvalin::exchange {

// The bytes of a settings file for `settings`. False, with `badKey` naming the setting, when a value
// would not read back as written (it holds a brace or a line break, or starts or ends with a blank).
bool FormatExchangeSettings(const ExchangePageSettings& settings, std::string* bytes, std::string* badKey);

// Writes the current page's settings (after UpdateSettings) to `path`. Failures are shown as boxes;
// false then, and an older file at `path` is left as it was.
bool SaveExchangeSettings(ExchangeMain& main, const std::string& path);

// Reads the settings file named by `options.saveFile` and parses it with the caller's options in front
// of its line 1. False (after its report) when the file cannot be read or has no line 1; in quiet mode
// that ends the process with code 2 instead of waiting at a box.
bool LoadExchangeSettings(ExchangeMain& main, const ExchangeCommandLine& options, int depth = 0);

// Appends ".cvx" to a non-empty path that does not end in ".cvx" in any case; the path keeps its case.
void AddDefaultExtension(std::string& path);

// File > Save Configuration and File > Load Configuration.
void SaveConfigurationCommand(ExchangeMain& main);
void LoadConfigurationCommand(ExchangeMain& main);

// Copies `source` into `dest`: with `removeCR` every CR dropped, else a CR put before every LF (CRs
// already there are kept). Gives the new length.
size_t ConvertLineBreaks(std::string& dest, std::string_view source, bool removeCR);
// The same into a new text stored through `out`.
size_t CopyWithoutCR(std::string* out, std::string_view source, bool removeCR);

}  // namespace corvalin::exchange
