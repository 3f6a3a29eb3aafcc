// The engine as the forms designer runs it, for one test: the designer's profile, the test's engine host
// and the designer's build of the handheld services, each put back when the scope ends.
#pragma once

#include "engine_context.h"
#include "handheld_users.h"

namespace corvalin {

class DesignerEngineScope {
 public:
  explicit DesignerEngineScope(EngineHost* host) {
    SetEngineProfile(FormsDesignerProfile());
    SetEngineHost(host);
    SetDesignerBuild(true);
  }
  ~DesignerEngineScope() {
    SetEngineHost(nullptr);
    SetEngineProfile(DesktopProfile());
    SetDesignerBuild(false);
  }
  DesignerEngineScope(const DesignerEngineScope&) = delete;
  DesignerEngineScope& operator=(const DesignerEngineScope&) = delete;

 private:
  static void SetDesignerBuild(bool on) {
    HandheldSetup setup = CurrentHandheldSetup();
    setup.designerBuild = on;
    SetHandheldSetup(setup);
    ResetSharedUserData();
  }
};

}  // namespace corvalin
