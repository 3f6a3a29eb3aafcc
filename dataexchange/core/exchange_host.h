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
#include "user_locale.h"

namespace corvalin::exchange {

// The locale functions live with the platform's (user_locale.h); the tool's code names them here.
using corvalin::LocaleFormatsFromEnvironment;
using corvalin::ShortDateFromStrftime;
using corvalin::TimeFormatFromStrftime;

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
