// The six exports of libcvlconduit.so (cvlconduit.h) over the set-up code (conduit_setup.h).
#include "cvlconduit.h"

#include <cstring>
#include <string>
#include <vector>

#include "conduit_setup.h"
#include "corvalin_export.h"
#include "engine_context.h"
#include "palm_desktop.h"

namespace {

// The longest user name read after the path of InstallPalmDatabase, and the name buffer of GetPalmUser.
constexpr size_t kUserNameLimit = 2000;

// The engine is used with this library's profile (the file-header reader only).
void UseConduitProfile() {
  static const bool once = [] {
    corvalin::SetEngineProfile(corvalin::ConduitProfile());
    return true;
  }();
  (void)once;
}

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

extern "C" {

CORVALIN_EXPORT int32_t TidewellSimpleSetup(uint32_t, int32_t*, const char* path) {
  UseConduitProfile();
  return path ? corvalin::SimpleSetup(path) : 0;
}

CORVALIN_EXPORT int32_t TidewellSimpleDirSetup(uint32_t, int32_t*, const char* folder) {
  UseConduitProfile();
  return corvalin::SimpleDirSetup(Text(folder));
}

CORVALIN_EXPORT int32_t TidewellAdvancedSetup(uint32_t, int32_t*, const char* scriptPath) {
  UseConduitProfile();
  return corvalin::AdvancedSetup(Text(scriptPath));
}

CORVALIN_EXPORT int32_t GetPalmUser(uint32_t, uint32_t* index, char* name) {
  UseConduitProfile();
  std::vector<std::string> names;
  std::vector<std::string> folders;
  if (!corvalin::LoadPalmUsers(names, folders)) return -2;
  if (!index || *index >= names.size() || !name) return -1;
  const std::string& user = names[*index];
  const size_t length = user.size() < kUserNameLimit ? user.size() : kUserNameLimit - 1;
  std::memcpy(name, user.data(), length);
  name[length] = '\0';
  return static_cast<int32_t>(names.size());
}

CORVALIN_EXPORT int32_t InstallPalmDatabase(uint32_t, int32_t* index, const char* path) {
  UseConduitProfile();
  if (!index || !path) return 0;
  std::string user;
  if (*index >= 0) {
    std::vector<std::string> names;
    std::vector<std::string> folders;
    if (!corvalin::LoadPalmUsers(names, folders) || static_cast<size_t>(*index) >= names.size()) return 0;
    user = names[static_cast<size_t>(*index)];
  } else {
    // The name follows the path's NUL; it must end within kUserNameLimit characters.
    // Read byte by byte, never past that NUL.
    const char* after = path + std::strlen(path) + 1;
    size_t length = 0;
    while (length <= kUserNameLimit && after[length] != '\0') ++length;
    if (length > kUserNameLimit) return 0;
    user.assign(after, length);
  }
  return corvalin::InstallFileForPalmUser(user, path) ? 1 : 0;
}

CORVALIN_EXPORT int32_t DeleteVeltraneEntries(void) {
  UseConduitProfile();
  return corvalin::DeleteSharingEntries();
}

}  // extern "C"
