// The dialog library as the driver loads it: the version and entry names it exports, and "cancelled"
// at once, without making a QApplication, wherever no one could see a dialog.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "setup_ui_abi.h"

namespace {

class SetupUiLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(ODBCCVL_SETUPUI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  template <typename F>
  F Function(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(SetupUiLibraryTest, ExportsItsVersionAndEntries) {
  auto version = Function<OdbccvlSetupUiVersionFunction>("OdbccvlSetupUiVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), ODBCCVL_SETUP_UI_VERSION);
  EXPECT_NE(Function<OdbccvlSetupDialogFunction>("OdbccvlSetupDialog"), nullptr);
  EXPECT_NE(Function<OdbccvlPasswordDialogFunction>("OdbccvlPasswordDialog"), nullptr);
  EXPECT_NE(Function<OdbccvlBeepFunction>("OdbccvlBeep"), nullptr);
  // Qt and the dialog classes stay inside.
  EXPECT_EQ(dlsym(handle_, "_ZN8corvalin4odbc21DataSourceSetupDialog7OKClickEv"), nullptr);
}

TEST_F(SetupUiLibraryTest, DialogsCancelAtOnceWhereNoDisplayCanShowThem) {
  auto setup = Function<OdbccvlSetupDialogFunction>("OdbccvlSetupDialog");
  auto password = Function<OdbccvlPasswordDialogFunction>("OdbccvlPasswordDialog");
  auto beep = Function<OdbccvlBeepFunction>("OdbccvlBeep");
  ASSERT_TRUE(setup && password && beep);
  // No display named; then only a platform that shows nothing.
  const char* settings[][4] = {{nullptr, nullptr, nullptr, "none"},
                               {nullptr, nullptr, "offscreen", "offscreen"},
                               {nullptr, nullptr, "minimal", "minimal"}};
  for (const auto& s : settings) {
    SCOPED_TRACE(s[3]);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (s[2]) {
      ::setenv("QT_QPA_PLATFORM", s[2], 1);
    } else {
      ::unsetenv("QT_QPA_PLATFORM");
    }
    OdbccvlSetupValues values{};
    std::strcpy(values.dsn, "Shop");
    EXPECT_EQ(setup(&values), 0);
    EXPECT_STREQ(values.dsn, "Shop");
    char answer[16] = "untouched";
    EXPECT_EQ(password(answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "untouched");
    beep();
  }
  // No QApplication was made for any of these.
  void* core = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(core, nullptr);
  // QCoreApplication::self, the application object that QCoreApplication::instance() gives.
  auto self = static_cast<void**>(dlsym(core, "_ZN16QCoreApplication4selfE"));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(*self, nullptr);
  dlclose(core);
}

}  // namespace
