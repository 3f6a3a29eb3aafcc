/*
 * Resolves the shared install folder: a non-empty stored value is trimmed of trailing separators
 * and made on disk, otherwise a default is built from XDG_DATA_HOME or the home folder, made, then
 * written back so later callers read it.
 */
#include "install_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace corvalin {

namespace {

// Uses HOME when it is non-empty, else the user's passwd entry; empty when neither gives a path.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return entry->pw_dir;
  return std::string();
}

// The folder without its trailing separators ('/' and '\'), the root kept.
std::string WithoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// Success is judged by whether a directory exists afterwards, so a folder that already exists
// counts even if create_directories reported an error.
bool MakeFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (std::filesystem::is_directory(folder)) return true;
  if (error) *error = "The folder " + folder + " cannot be made" + (ec ? ": " + ec.message() : std::string());
  return false;
}

}  // namespace

std::string DefaultInstallFolder() {
  // A relative value such as "data" is ignored, falling back to the home folder.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
    return WithoutTrailingSeparators(data) + "/corvalin";
  const std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return WithoutTrailingSeparators(home) + "/.local/share/corvalin";
}

std::string InstallFolder(RegistryStore& store, std::string* error) {
  std::string folder;
  if (store.ReadString(kInstallDirKey, kInstallDirValue, folder) && !folder.empty()) {
    folder = WithoutTrailingSeparators(folder);
    return MakeFolder(folder, error) ? folder : std::string();
  }
  folder = DefaultInstallFolder();
  if (folder.empty()) {
    if (error) *error = "No home folder is known for the install folder";
    return std::string();
  }
  if (!MakeFolder(folder, error)) return std::string();
  // Writing only after the folder is made means a failed creation leaves the value unset.
  if (!store.WriteString(kInstallDirKey, kInstallDirValue, folder)) {
    if (error) *error = "The install folder cannot be stored: " + store.LastError();
    return std::string();
  }
  return folder;
}

// Any error text is discarded; callers see only an empty result.
std::string InstallFolder() { return InstallFolder(UserRegistry()); }

}  // namespace corvalin
