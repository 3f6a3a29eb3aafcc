// The engine as the data exchange tool carries it: its profile, its host and its settings.
//
// The tool shows no engine message: its host keeps no trace line (the engine's log sink discards them),
// answers every question "no" and every password prompt "cancel", reads and writes the registry through
// the shared registry store, and gives the engine the user's locale conventions for dates, times and
// the decimal mark, read from the environment's locale settings (LC_ALL, LC_TIME, LC_NUMERIC, LANG).
#pragma once

#include <cstddef>

#include "engine_context.h"
#include "registry_store.h"

namespace corvalin::exchange {

// The user's locale conventions from the environment. A locale that is not set, is "C" or "POSIX", or
// cannot be loaded gives the defaults of LocaleFormats (the United States ones).
LocaleFormats LocaleFormatsFromEnvironment();

// The short-date pattern ("dd.MM.yyyy") and separator of a strftime date format ("%d.%m.%Y"): %d "dd",
// %e "d", %m "MM", %b and %h "MMM", %y "yy", %Y "yyyy", %D and %F as their parts, glibc's "-" flag
// dropping the leading zero ("%-d" "d", "%-m" "M"), joined by the separator: the first other character
// that is not a blank (a blank when there is no other). False, and nothing written, when the format
// names no day, month or year.
bool ShortDateFromStrftime(const char* format, char* pattern, size_t size, char* separator);
// The same for times ("%H:%M:%S" "HH:mm:ss", "%I:%M:%S %p" "hh:mm:ss tt"; %R, %T and %r as their parts).
bool TimeFormatFromStrftime(const char* format, char* pattern, size_t size, char* separator);

class ExchangeHost : public RegistryHostAdapter<EngineHost> {
 public:
  // The locale conventions are read once, here.
  ExchangeHost();
  explicit ExchangeHost(const LocaleFormats& formats) : locale_(formats) {}

  void Trace(const char* line) override { (void)line; }
  void GetLocaleFormats(LocaleFormats& formats) override { formats = locale_; }
  void SetLocaleFormats(const LocaleFormats& formats) { locale_ = formats; }

 private:
  LocaleFormats locale_;
};

// Sets the engine up for the tool, once at start-up before any database object is made: the exchange
// profile (65,000 record slots, own filter tables, "pdblb" record ids, the author text "Other Corvalin",
// messages to the log sink, no recalculation), the host, and the settings (silent: nothing asks the
// user). The host must outlive every engine operation.
void StartExchangeEngine(ExchangeHost* host);

}  // namespace corvalin::exchange
