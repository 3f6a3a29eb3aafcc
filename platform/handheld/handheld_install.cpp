#include "handheld_install.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "codepage.h"
#include "file_system.h"
#include "handheld_users.h"
#include "pdb_file.h"
#include "registry_store.h"

namespace corvalin {

namespace {

const char kPalmRoboticsKey[] = "Software\\U.S. Robotics";
const char kPalmComputingKey[] = "Software\\Palm Computing";

FileSystem& Files() {
  const HandheldSetup& setup = CurrentHandheldSetup();
  return setup.files ? *setup.files : EngineFiles();
}

// Asks the Palm Desktop's HotSync manager to install the user's files at the next synchronisation. The
// manager's key must exist already; nothing is written otherwise.
// true when the request was written.
bool RequestHotSyncInstall(int32_t userId) {
  RegistryStore store = HandheldRegistry();
  std::string base;
  if (store.KeyExists(kPalmRoboticsKey)) {
    base = kPalmRoboticsKey;
  } else if (store.KeyExists(kPalmComputingKey)) {
    base = kPalmComputingKey;
  } else {
    return false;
  }
  const std::string manager = base + "\\Pilot Desktop\\HotSync Manager";
  if (!store.KeyExists(manager)) return false;
  return store.WriteDword(manager, "Install" + std::to_string(userId), 1);
}

// The designer's install: the file's own name, the install folder only.
int InstallForDesigner(AllUserData& users, int i, const std::string& source) {
  if (i < 0 || i >= users.GetNumUsers() || !users.User(i)) return 0;
  const std::string folder = users.GetInstallFolder(i);
  if (folder.empty()) return 0;
  const std::string target = JoinPath(folder, FileNamePart(source));
  const bool same = PathsEqualNoCase(source, target);
  switch (users.GetUserKind(i)) {
    case kPalmOsUser: {
      CreateFolderLevel(folder);
      // A file that did not reach the install folder is not requested from the HotSync manager. One
      // that lies there already is, and counts as installed even without the manager's key.
      if (!same && !CopyFileReplacing(source, target)) return 0;
      const bool requested = RequestHotSyncInstall(users.GetUserId(i));
      return requested || same ? 1 : 0;
    }
    case kPocketPcUser:
      return CopyFileReplacing(source, target) && users.GetFileSyncFlag(i) == 1 ? 1 : 0;
    default:
      return CopyFileReplacing(source, target) ? 1 : 0;
  }
}

}  // namespace

bool CopyFileReplacing(const std::string& source, const std::string& dest) {
  if (PathsEqualNoCase(source, dest)) return true;
  const std::string folder = FolderPart(dest);
  if (folder.empty() || folder == "/" || FileNamePart(dest).empty()) return false;
  FileSystem& files = Files();
  std::unique_ptr<ReadableFile> in;
  if (files.OpenForReading(source, &in) != 0) return false;
  const std::string temporary = dest + ".corvalin-copy";
  std::unique_ptr<WritableFile> out;
  if (files.OpenForWriting(temporary, WriteMode::Replace, &out) != 0) return false;
  uint8_t buffer[64 * 1024];
  uint64_t offset = 0;
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (in->Read(offset, buffer, sizeof buffer, &got) != 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (out->Append(buffer, got) != 0) {
      ok = false;
      break;
    }
    offset += got;
  }
  if (ok && out->Sync() != 0) ok = false;
  if (out->Close() != 0) ok = false;
  if (ok && files.Rename(temporary, dest) != 0) ok = false;
  if (!ok) {
    files.Remove(temporary);
    return false;
  }
  files.SyncFolder(folder);
  return true;
}

std::string DatabaseNameToFileName(const std::string& databaseName) {
  std::string name = databaseName;
  for (char& c : name) {
    switch (c) {
      case ' ': case '"': case '&': case '*': case '.': case '/':
      case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return name + ".PDB";
}

std::string MakeInstallFileName(const std::string& source) {
  PdbHeader header;
  if (ReadPdbHeader(source.c_str(), &header) == 1) {
    const std::string stored(header.name, strnlen(header.name, sizeof header.name));
    return Cp1252ToUtf8(DatabaseNameToFileName(stored));
  }
  return FileNamePart(source);
}

int InstallFileToUser(AllUserData& users, int i, const std::string& source, int useDatabaseName) {
  if (CurrentHandheldSetup().designerBuild) return InstallForDesigner(users, i, source);
  const std::string name = useDatabaseName ? MakeInstallFileName(source) : FileNamePart(source);
  if (i < 0 || i >= users.GetNumUsers() || users.GetNumUsers() == 0 || !users.User(i)) return 0;
  const std::string installFolder = users.GetInstallFolder(i);
  const std::string databaseFolder = users.GetDatabaseFolder(i);
  const std::string installPath = installFolder.empty() ? std::string() : JoinPath(installFolder, name);
  const std::string databasePath = databaseFolder.empty() ? std::string() : JoinPath(databaseFolder, name);
  auto copyTo = [&](const std::string& dest) { return !dest.empty() && CopyFileReplacing(source, dest); };
  // The database folder's copy is made for the desktop's own use; its outcome is not reported. Where
  // both folders are one (custom users) it is the install copy itself.
  auto copyBeside = [&] {
    if (!databasePath.empty() && !PathsEqualNoCase(databasePath, installPath)) copyTo(databasePath);
  };
  switch (users.GetUserKind(i)) {
    case kPocketPcUser: {
      int result = copyTo(installPath) ? 1 : 0;
      copyBeside();
      if (IsPocketPCConduitInstalled() != 1 && users.GetFileSyncFlag(i) == 0) result = 0;
      return result;
    }
    case kPalmOsUser: {
      CreateFolderLevel(installFolder);
      int result = 1;
      if (installPath.empty() || !PathsEqualNoCase(installPath, source)) {
        // A file that did not reach the install folder is not requested from the HotSync manager.
        result = copyTo(installPath) ? 1 : 0;
        if (result == 1 && IsPalmConduitInstalled() != 1) RequestHotSyncInstall(users.GetUserId(i));
      }
      copyBeside();
      return result;
    }
    default: {
      const int result = copyTo(installPath) ? 1 : 0;
      copyBeside();
      return result;
    }
  }
}

}  // namespace corvalin
