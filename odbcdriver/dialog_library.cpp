// Loading the dialog library and calling it through its plain C interface.
#include "dialog_library.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "config_dsn.h"
#include "setupui/setup_ui_abi.h"

namespace corvalin::odbc {
namespace {

// The three entry points taken from the dialog library. LoadDialogLibrary hands this struct out
// only when all three were found and the library reports the version the driver was built against,
// so callers never test a member for null.
struct DialogLibrary {
  OdbccvlSetupDialogFunction setupDialog = nullptr;
  OdbccvlPasswordDialogFunction passwordDialog = nullptr;
  OdbccvlBeepFunction beep = nullptr;
};

// True only when the variable is set and not empty, so an exported but empty DISPLAY counts as no
// display.
bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Whether a dialog might be seen: a display is named, or the process already runs Qt (a GUI host).
// The library itself decides for certain; this only spares hosts without a display from loading Qt.
bool DialogPossible() {
  if (Named("DISPLAY") || Named("WAYLAND_DISPLAY")) return true;
  // Any platform name that starts with neither "offscreen" nor "minimal" (letter case ignored)
  // counts as a possible display; for example "xcb" returns true, while "offscreen" falls through
  // to the Qt test.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && strncasecmp(platform, "offscreen", 9) != 0 &&
      strncasecmp(platform, "minimal", 7) != 0) {
    return true;
  }
  // RTLD_NOLOAD loads nothing, so the handle is non-null only when Qt's core library is already in
  // the process.
  if (void* qt = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
    dlclose(qt);  // only drops the reference RTLD_NOLOAD added
    return true;
  }
  return false;
}

const DialogLibrary* LoadDialogLibrary() {
  static std::once_flag once;
  static DialogLibrary library;
  static bool loaded = false;
  // The load runs once per process, whichever thread comes first. Every later call gets the same
  // answer, a failed load included, because the once flag is spent and loaded stays false.
  std::call_once(once, [] {
    std::string path = DriverLibraryPath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    // The library is looked for beside the driver library: "/usr/lib/odbc/libodbccvl.so" gives
    // "/usr/lib/odbc/libodbccvl_setupui.so". A path without a slash leaves the library unloaded.
    path = path.substr(0, slash + 1) + kDialogLibraryName;
    // RTLD_NODELETE keeps the library mapped for the rest of the process, which the function
    // pointers kept in the static struct rely on.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return;
    auto version = reinterpret_cast<OdbccvlSetupUiVersionFunction>(dlsym(handle, "OdbccvlSetupUiVersion"));
    library.setupDialog = reinterpret_cast<OdbccvlSetupDialogFunction>(dlsym(handle, "OdbccvlSetupDialog"));
    library.passwordDialog =
        reinterpret_cast<OdbccvlPasswordDialogFunction>(dlsym(handle, "OdbccvlPasswordDialog"));
    library.beep = reinterpret_cast<OdbccvlBeepFunction>(dlsym(handle, "OdbccvlBeep"));
    loaded = version && version() == ODBCCVL_SETUP_UI_VERSION && library.setupDialog &&
             library.passwordDialog && library.beep;
  });
  return loaded ? &library : nullptr;
}

// DialogPossible is checked on every call, so a host that names a display later can still load the
// library; whether the load succeeded is fixed after the first try.
const DialogLibrary* DialogLibraryIfUseful() { return DialogPossible() ? LoadDialogLibrary() : nullptr; }

// Handed to the dialog as valid_name: 1 for a non-null, non-empty name that SQLValidDSN accepts,
// else 0.
int ValidName(const char* name) { return name && *name && SQLValidDSN(name) ? 1 : 0; }

// Copies at most ODBCCVL_SETUP_TEXT_SIZE - 1 bytes and always ends with a NUL, cutting longer
// values. `buffer` must hold ODBCCVL_SETUP_TEXT_SIZE bytes.
void CopyValue(const std::string& value, char* buffer) {
  const size_t n = std::min(value.size(), static_cast<size_t>(ODBCCVL_SETUP_TEXT_SIZE - 1));
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
}

// Wipes the values' copy of a password before the memory is given back.
struct WipedValues {
  OdbccvlSetupValues values{};
  ~WipedValues() {
    // The stores go through a volatile pointer so they are kept even though the memory is freed
    // right after.
    volatile char* p = values.password;
    for (size_t i = 0; i < sizeof values.password; ++i) p[i] = 0;
  }
};

}  // namespace

bool RunSetupDialogFromLibrary(HWND parent, DataSourceAttributes& attributes) {
  (void)parent;  // the manager's own window structure; the dialog takes the host's active window
  const DialogLibrary* library = DialogLibraryIfUseful();
  if (!library) return false;
  // Keeping the values inside WipedValues wipes the password copy on every return path, the
  // cancelled one included.
  auto wiped = std::make_unique<WipedValues>();
  OdbccvlSetupValues& values = wiped->values;
  CopyValue(attributes.Value("DSN"), values.dsn);
  CopyValue(attributes.Value("Description"), values.description);
  CopyValue(attributes.Value("DefaultPath"), values.default_path);
  CopyValue(attributes.Value("DefaultFile"), values.default_file);
  CopyValue(attributes.Value("Password"), values.password);
  values.valid_name = &ValidName;
  // Only a result of exactly 1 counts as OK; any other result leaves `attributes` as they were.
  if (library->setupDialog(&values) != 1) return false;
  attributes.Set("Password", values.password);
  attributes.Set("DSN", values.dsn);
  attributes.Set("Description", values.description);
  attributes.Set("DefaultPath", values.default_path);
  attributes.Set("DefaultFile", values.default_file);
  return true;
}

void BeepFromLibrary() {
  if (const DialogLibrary* library = DialogLibraryIfUseful()) library->beep();
}

bool DialogPasswordPrompt::AskDatabasePassword(const std::string& path, std::string* answer) {
  (void)path;
  const DialogLibrary* library = DialogLibraryIfUseful();
  if (!library || !answer) return false;
  char typed[ODBCCVL_SETUP_TEXT_SIZE] = {};
  // The answer is copied out only after OK; the buffer is zeroed on both paths.
  const bool ok = library->passwordDialog(typed, sizeof typed) == 1;
  if (ok) *answer = typed;
  volatile char* p = typed;
  for (size_t i = 0; i < sizeof typed; ++i) p[i] = 0;
  return ok;
}

DialogPasswordPrompt& DialogPasswordPrompt::Instance() {
  static DialogPasswordPrompt prompt;
  return prompt;
}

}  // namespace corvalin::odbc
