// The engine's one-time set-up inside the driver.
#include "driver_engine.h"

#include <mutex>

#include "engine_context.h"

namespace corvalin::odbc {

namespace {

// Everything the engine asks of its host answers with the defaults (no boxes, no questions answered);
// trace lines go to DriverDebugLog.
class DriverEngineHost : public EngineHost {
 public:
  void Trace(const char* line) override { DriverDebugLog(line); }
};

}  // namespace

bool DriverDebugLog(const char* text) {
  (void)text;
  return true;
}

void EnsureDriverEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    static DriverEngineHost host;
    SetEngineProfile(OdbcDriverProfile());
    SetEngineHost(&host);
    // Client threads run engine operations from now on: the context stays as it is.
    SealEngineContext();
  });
}

}  // namespace corvalin::odbc
