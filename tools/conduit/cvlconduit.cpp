// The six exports of libcvlconduit.so (cvlconduit.h) over the set-up code (conduit_setup.h).
#include "cvlconduit.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// Copies up to `size` bytes from `from` into `to`, stopping where this process's memory cannot be read
// (page by page, through the kernel, which reports such memory instead of faulting): how many were
// copied.
size_t CopyReadableBytes(const char* from, char* to, size_t size) {
  const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  size_t copied = 0;
  while (copied < size) {
    const auto at = reinterpret_cast<uintptr_t>(from + copied);
    const size_t chunk = std::min(size - copied, static_cast<size_t>(page) - at % static_cast<size_t>(page));
    struct iovec local = {to + copied, chunk};
    struct iovec remote = {const_cast<char*>(from + copied), chunk};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    copied += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < chunk) break;
    // A NUL ends the name: nothing after it is needed.
    if (std::memchr(to + copied - static_cast<size_t>(got), '\0', static_cast<size_t>(got))) break;
  }
  return copied;
}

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
    // The name follows the path's NUL; it must end within kUserNameLimit characters. The call says
    // nothing of the buffer's size, and a caller may end it right after the path (no name): the bytes
    // after the NUL are copied only as far as they can be read, so an end of the caller's memory there
    // reads as an empty name instead of a fault.
    const char* after = path + std::strlen(path) + 1;
    char name[kUserNameLimit + 1];
    const size_t readable = CopyReadableBytes(after, name, sizeof name);
    const size_t length = strnlen(name, readable);
    // No NUL within the limit, or before the readable memory ends: no name the caller ended.
    if (readable > 0 && length == readable) return 0;
    user.assign(name, length);
  }
  return corvalin::InstallFileForPalmUser(user, path) ? 1 : 0;
}

CORVALIN_EXPORT int32_t DeleteVeltraneEntries(void) {
  UseConduitProfile();
  return corvalin::DeleteSharingEntries();
}

}  // extern "C"
