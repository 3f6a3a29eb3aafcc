#include "designer_forms_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "codepage.h"
#include "file_utils.h"
#include "forms_file.h"
#include "pdb_format.h"

namespace corvalin {
namespace designer {

namespace {

// File names (UTF-8) with their ASCII letters in lower case.
std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// folder + "/" + name; a path without a folder stays in the current folder.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return JoinPath(folder, name);
}

std::string Listing(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// Whether the file at path is the forms file of the database with that header name.
bool Counts(const std::string& path, const std::string& headerName) {
  PdbHeader header;
  if (ReadFormsPdbHeader(path.c_str(), &header) != 1) return false;
  return std::string(header.name, strnlen(header.name, sizeof header.name)) == headerName;
}

// The file named fileName (any letter case) in folder when it counts.
bool TryName(const std::string& folder, const std::string& fileName, const std::string& headerName,
             std::string& out) {
  if (!IsPlainFileName(fileName)) return false;
  const std::string listed = FileNameInFolder(Listing(folder), fileName);
  if (listed.empty()) return false;
  const std::string candidate = InFolder(folder, listed);
  if (!Counts(candidate, headerName)) return false;
  out = candidate;
  return true;
}

bool HasPdbExtension(const std::string& name) {
  return name.size() >= 4 && Lower(name.substr(name.size() - 4)) == ".pdb";
}

std::string Blanked(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

}  // namespace

std::string FormsHeaderName(const std::string& databaseName) {
  std::string name = databaseName + "_CVF";
  const size_t kept = sizeof(PdbHeader{}.name) - 1;
  if (name.size() > kept) name.resize(kept);
  return name;
}

std::string FormsFileBaseName(const std::string& databaseName) { return Blanked(databaseName) + "_CVF"; }

int FindFormsFile(const std::string& databaseName, const std::string& databasePath, std::string& out) {
  const std::string headerName = FormsHeaderName(databaseName);
  const std::string first = Cp1252ToUtf8(databaseName + "_cvf.PDB");
  const std::string second = Cp1252ToUtf8(FormsFileBaseName(databaseName) + ".PDB");
  const std::string folder = FolderPart(databasePath);

  if (TryName(folder, first, headerName, out) || TryName(folder, second, headerName, out)) return 1;

  if (IsDatabaseInUserFolder(databasePath) == 1) {
    const std::shared_ptr<const AllUserData> users = CurrentUserData();
    const std::string userFolder = users->GetUserFolder(FindUserIndexOfFolder(*users, databasePath, 2));
    if (!userFolder.empty() &&
        (TryName(userFolder, first, headerName, out) || TryName(userFolder, second, headerName, out))) {
      return 1;
    }
  }

  std::vector<std::string> files = RegularFilesOfFolder(Listing(folder));
  std::erase_if(files, [](const std::string& name) { return !HasPdbExtension(name); });
  std::stable_sort(files.begin(), files.end(),
                   [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  for (const std::string& file : files) {
    const std::string candidate = InFolder(folder, file);
    if (Counts(candidate, headerName)) {
      out = candidate;
      return 1;
    }
  }
  return 0;
}

int IsDatabaseInUserFolder(const std::string& path) { return IsPathInUserFolder(path, 1); }

int IsConduitInstalledForUser(const AllUserData& users, int i) {
  if (!users.User(i)) return 0;
  return users.GetUserKind(i) == kPalmOsUser ? IsPalmConduitInstalled() : IsPocketPCConduitInstalled();
}

int NewFormsFilePath(const std::string& databaseName, const std::string& databasePath, std::string& out) {
  const std::string fileName = Cp1252ToUtf8(FormsFileBaseName(databaseName) + ".PDB");
  if (!IsPlainFileName(fileName)) return 0;
  std::string folder = FolderPart(databasePath);
  if (IsDatabaseInUserFolder(databasePath) == 1) {
    const std::shared_ptr<const AllUserData> users = CurrentUserData();
    const int user = FindUserIndexOfFolder(*users, InFolder(folder, fileName), 2);
    folder = users->GetUserFolder(user);
    if (user < 0 || folder.empty()) return 0;
  }
  const std::string candidate = InFolder(folder, fileName);
  std::error_code ignored;
  if (!FileNameInFolder(Listing(folder), fileName).empty() || std::filesystem::exists(candidate, ignored)) return 0;
  out = candidate;
  return 1;
}

int CreateFormsFile(FormPDB& forms, const std::string& databaseName, std::string& formsPath,
                    const std::string& databasePath) {
  std::string candidate;
  if (NewFormsFilePath(databaseName, databasePath, candidate) != 1) return 0;
  forms.Unload();
  forms.SetFilePath(candidate.c_str());
  forms.SetDatabaseName(FormsHeaderName(databaseName).c_str());
  forms.loaded = 1;
  formsPath = candidate;
  return 1;
}

int LoadFormsFile(FormPDB& forms, const std::string& path) {
  if (forms.Load(path.c_str()) == 1) return 1;
  forms.Unload();
  forms.SetFilePath(path.c_str());
  return 0;
}

std::string PocketPCPathQuestion(const std::string& copyPath) {
  return "Since you are using the Corvalin Pocket PC Conduit, you should be pointing to the equivalent file from "
         "the folder: " +
         copyPath +
         ", which will allow for the changes to synchronize back to the handheld properly.  Would you like to "
         "change to the correct path instead?";
}

int CheckPocketPCDatabasePath(std::string& path, const AskYesNoCancel& ask) {
  if (IsPocketPCConduitInstalled() != 1) return 0;
  const std::shared_ptr<const AllUserData> users = CurrentUserData();
  bool inInstallFolder = false;
  for (int i = 0; i < users->GetNumUsers() && !inInstallFolder; ++i) {
    inInstallFolder = users->GetUserKind(i) == kPocketPcUser && PathContainsFolder(path, users->GetInstallFolder(i));
  }
  if (!inInstallFolder || FileExists(path.c_str()) != 1) return 0;
  const int user = FindUserIndexOfFolder(*users, path, 0);
  const std::string databaseFolder = users->GetDatabaseFolder(user);
  if (user < 0 || databaseFolder.empty()) return 0;
  const std::string copy = JoinPath(databaseFolder, FileNamePart(path));
  if (FileExists(copy.c_str()) != 1 || !ask) return 0;
  switch (ask(PocketPCPathQuestion(copy), "QUESTION")) {
    case Answer::Yes:
      path = copy;
      return 1;
    case Answer::No:
      return 0;
    case Answer::Cancel:
      return -1;
  }
  return 0;
}

}  // namespace designer
}  // namespace corvalin
