// The tool's engine host.
#include "exchange_host.h"

namespace corvalin::exchange {

ExchangeHost::ExchangeHost() : locale_(LocaleFormatsFromEnvironment()) {}

void StartExchangeEngine(ExchangeHost* host) {
  SetEngineProfile(DataExchangeProfile());
  SetEngineHost(host);
  EngineSettings settings;
  settings.silent = true;
  // The whole settings object is replaced by a fresh one, so every field except silent takes its
  // default value.
  Engine().settings = settings;
}

}  // namespace corvalin::exchange
