/*
 * Finds, checks and proposes the forms data file of a database, and offers a Pocket PC database's
 * synchronised copy. FindFormsFile tries two names in the database's folder, then in the handheld
 * user's own folder, then reads the header of every .PDB of the folder; a candidate counts only
 * through Counts, which compares the header name. FindUnusableFormsFile goes back to the same two
 * names and uses FormsFileProblem to say why an entry there was passed over. NewFormsFilePath
 * picks the place for a new file and refuses it when any entry of that name is there;
 * CreateFormsFile prepares the file object at that place.
 */
#include "designer_forms_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "codepage.h"
#include "file_system.h"
#include "file_utils.h"
#include "forms_file.h"
#include "pdb_format.h"
#include "text_utils.h"

namespace corvalin {
namespace designer {

namespace {

// File names (UTF-8) with their ASCII letters in lower case.
std::string Lower(const std::string& text) {
  std::string lower = text;
  // Only the ASCII letters A-Z change, so the bytes of UTF-8 multi-byte sequences pass through
  // untouched; "Db_CVF.PDB" becomes "db_cvf.pdb".
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// folder + "/" + name; a path without a folder stays in the current folder.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return JoinPath(folder, name);
}

// An empty folder is listed as ".", the current folder, which matches InFolder leaving such paths
// without a folder.
std::string Listing(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// Whether the file at path is the forms file of the database with that header name.
bool Counts(const std::string& path, const std::string& headerName) {
  PdbHeader header;
  // Any read result other than 1 rejects the file. strnlen bounds the name, so a name that fills
  // the whole field without a terminator still compares.
  if (ReadFormsPdbHeader(path.c_str(), &header) != 1) return false;
  return std::string(header.name, strnlen(header.name, sizeof header.name)) == headerName;
}

// The file named fileName (any letter case) in folder when it counts.
bool TryName(const std::string& folder, const std::string& fileName, const std::string& headerName,
             std::string& out) {
  // The plain-name test comes first, so a name that cannot stand as a file name never reaches a
  // listing. FileNameInFolder then gives the name as listed, in its real letter case, or empty
  // when there is none.
  if (!IsPlainFileName(fileName)) return false;
  const std::string listed = FileNameInFolder(Listing(folder), fileName);
  if (listed.empty()) return false;
  const std::string candidate = InFolder(folder, listed);
  if (!Counts(candidate, headerName)) return false;
  out = candidate;
  return true;
}

bool HasPdbExtension(const std::string& name) {
  // Names shorter than four characters cannot match, and the extension is compared without case,
  // so "A.Pdb" counts.
  return name.size() >= 4 && Lower(name.substr(name.size() - 4)) == ".pdb";
}

// The name with its blanks and folder separators as '_', as the engine proposes a forms file's name: it
// never leads out of the folder.
std::string Blanked(const std::string& name) {
  // The text gets a terminator because SpacesAndSlashesToUnderscore works on a C string in place;
  // the result is cut back to the original length.
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  SpacesAndSlashesToUnderscore(text.data());
  return std::string(text.data(), name.size());
}

}  // namespace

std::string FormsHeaderName(const std::string& databaseName) {
  std::string name = databaseName + "_CVF";
  // One byte of the header's name field is kept for the terminator. A long database name therefore
  // loses some or all of "_CVF": with 31 characters kept, a 30-character name keeps only the "_".
  const size_t kept = sizeof(PdbHeader{}.name) - 1;
  if (name.size() > kept) name.resize(kept);
  return name;
}

std::string FormsFileBaseName(const std::string& databaseName) { return Blanked(databaseName) + "_CVF"; }

int FindFormsFile(const std::string& databaseName, const std::string& databasePath, std::string& out) {
  const std::string headerName = FormsHeaderName(databaseName);
  // Both names are built from Windows-1252 bytes and then turned into UTF-8 paths. The first keeps
  // the blanks; the second is the blanked base name. TryName matches either in any letter case.
  const std::string first = Cp1252ToUtf8(databaseName + "_cvf.PDB");
  const std::string second = Cp1252ToUtf8(FormsFileBaseName(databaseName) + ".PDB");
  const std::string folder = FolderPart(databasePath);

  // The operator short-circuits, so the first name wins when both files count.
  if (TryName(folder, first, headerName, out) || TryName(folder, second, headerName, out)) return 1;

  if (IsDatabaseInUserFolder(databasePath) == 1) {
    const std::shared_ptr<const AllUserData> users = CurrentUserData();
    const std::string userFolder = users->GetUserFolder(FindUserIndexOfFolder(*users, databasePath, 2));
    // An empty user folder skips this step, and the search falls through to the folder scan.
    if (!userFolder.empty() &&
        (TryName(userFolder, first, headerName, out) || TryName(userFolder, second, headerName, out))) {
      return 1;
    }
  }

  // As a last resort, every .PDB header of the folder is read in case-insensitive order.
  // stable_sort keeps the listing's own order for names that differ only in case.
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

namespace {

// A header name as the user can read it: printable Windows-1252 as UTF-8, other bytes as "\xNN".
std::string ShownHeaderName(const char* name, size_t size) {
  // plain gathers each run of printable bytes so that the run is converted at once. Control bytes,
  // 0x7F and the five byte values with no Windows-1252 character are written as escapes: the bytes
  // 'A', 0x01, 'B' give "A\x01B".
  std::string shown, plain;
  for (size_t i = 0; i < size && name[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c != 0x7F && c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) {
      plain.push_back(static_cast<char>(c));
      continue;
    }
    shown += Cp1252ToUtf8(plain);
    plain.clear();
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    shown += hex;
  }
  return shown + Cp1252ToUtf8(plain);
}

}  // namespace

std::string FormsFileProblem(const std::string& path, const std::string& headerName, bool* leaveAlone) {
  if (leaveAlone) *leaveAlone = false;
  FileInfo info;
  // A missing entry (ENOENT) gives the empty result, since nothing is there. Any other stat error
  // is reported with its system text.
  if (const int error = EngineFiles().Stat(path, &info)) {
    if (error == ENOENT) return std::string();
    return std::string("it cannot be looked at (") + std::strerror(error) + ")";
  }
  if (info.folder) return "it is a folder, not a file";
  // Devices, pipes and sockets are reported and also marked to be left alone, so they are never
  // moved aside.
  if (!info.regular) {
    if (leaveAlone) *leaveAlone = true;
    return "it is not a regular file (a device, pipe or socket)";
  }
  std::unique_ptr<ReadableFile> file;
  if (const int error = EngineFiles().OpenForReading(path, &file))
    return std::string("it cannot be read (") + std::strerror(error) + ")";
  const uint64_t size = file->Size();
  if (size == 0) return "it is empty (0 bytes)";
  // A 40-byte file is reported with both sizes; a 0-byte file was already reported as empty.
  if (size < static_cast<uint64_t>(kPdbHeaderSize)) {
    return "it is " + std::to_string(size) + " bytes long, shorter than the header of a forms data file (" +
           std::to_string(kPdbHeaderSize) + " bytes)";
  }
  uint8_t head[kPdbHeaderSize];
  size_t got = 0;
  if (const int error = file->Read(0, head, sizeof head, &got))
    return std::string("it cannot be read (") + std::strerror(error) + ")";
  // A short read after the size check means the file shrank in between.
  if (got != sizeof head) return "it could not be read whole (it changed while it was read)";
  PdbHeader header;
  DecodePdbHeader(&header, head);
  // A database file at the forms file's place is left alone. A file with any other creator is
  // reported but is not marked.
  if (header.creator == kCreatorCrvl) {
    if (leaveAlone) *leaveAlone = true;
    return "it is a database file, not a forms data file";
  }
  if (header.creator != kCreatorCVFM) return "its header is not that of a forms data file (its creator is not CVFM)";
  const std::string name(header.name, strnlen(header.name, sizeof header.name));
  if (name != headerName) {
    return "its header names \"" + ShownHeaderName(header.name, sizeof header.name) + "\" instead of \"" +
           Cp1252ToUtf8(headerName) + "\"";
  }
  return std::string();
}

int FindUnusableFormsFile(const std::string& databaseName, const std::string& databasePath, std::string& path,
                          std::string& problem, bool& leaveAlone) {
  const std::string headerName = FormsHeaderName(databaseName);
  // The names are lowered once, so each listing entry only needs lowering. If either name is not
  // plain, no folder is scanned at all.
  const std::string names[] = {Lower(Cp1252ToUtf8(databaseName + "_cvf.PDB")),
                               Lower(Cp1252ToUtf8(FormsFileBaseName(databaseName) + ".PDB"))};
  if (!IsPlainFileName(names[0]) || !IsPlainFileName(names[1])) return 0;
  std::vector<std::string> folders{FolderPart(databasePath)};
  if (IsDatabaseInUserFolder(databasePath) == 1) {
    const std::shared_ptr<const AllUserData> users = CurrentUserData();
    const std::string userFolder = users->GetUserFolder(FindUserIndexOfFolder(*users, databasePath, 2));
    if (!userFolder.empty()) folders.push_back(userFolder);
  }
  for (const std::string& folder : folders) {
    std::vector<FolderEntry> entries;
    // A folder that cannot be listed is skipped. Sorting by exact name makes the reported entry
    // the same on every run when several letter-case variants exist; the first name is searched in
    // full before the second.
    if (EngineFiles().ListFolder(Listing(folder), &entries) != 0) continue;
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const std::string& wanted : names) {
      for (const FolderEntry& entry : entries) {
        if (Lower(entry.name) != wanted) continue;
        const std::string candidate = InFolder(folder, entry.name);
        bool keep = false;
        std::string why = FormsFileProblem(candidate, headerName, &keep);
        // A usable entry is no problem, so the scan goes on to later entries and names.
        if (why.empty()) continue;
        leaveAlone = keep;
        path = candidate;
        problem = std::move(why);
        return 1;
      }
    }
  }
  return 0;
}

int IsDatabaseInUserFolder(const std::string& path) { return IsPathInUserFolder(path, 1); }

int IsConduitInstalledForUser(const AllUserData& users, int i) {
  if (!users.User(i)) return 0;
  return users.GetUserKind(i) == kPalmOsUser ? IsPalmConduitInstalled() : IsPocketPCConduitInstalled();
}

int NewFormsFilePath(const std::string& databaseName, const std::string& databasePath, std::string& out,
                     std::string* why) {
  auto refuse = [&](std::string cause) {
    if (why) *why = std::move(cause);
    return 0;
  };
  const std::string fileName = Cp1252ToUtf8(FormsFileBaseName(databaseName) + ".PDB");
  if (!IsPlainFileName(fileName))
    return refuse("The database's name \"" + Cp1252ToUtf8(databaseName) + "\" gives no file name for its forms data "
                  "file (\"" + fileName + "\" cannot stand as one).");
  std::string folder = FolderPart(databasePath);
  if (IsDatabaseInUserFolder(databasePath) == 1) {
    const std::shared_ptr<const AllUserData> users = CurrentUserData();
    // The user is found from the new file's path in the database's folder. A failed lookup (user <
    // 0) or an empty user folder refuses.
    const int user = FindUserIndexOfFolder(*users, InFolder(folder, fileName), 2);
    folder = users->GetUserFolder(user);
    if (user < 0 || folder.empty())
      return refuse("The database lies in a handheld user's folder, and no user has a folder of their own for its "
                    "forms data file.");
  }
  const std::string candidate = InFolder(folder, fileName);
  std::error_code ignored;
  // Any entry of the name in any letter case blocks the path. The exists check then refuses an
  // entry at the exact path that the listing did not name; an error in that check is ignored and
  // counts as nothing being there.
  if (const std::string taken = FileNameInFolder(Listing(folder), fileName); !taken.empty())
    return refuse("A file " + InFolder(folder, taken) + " that is no forms data file of the database is there already.");
  if (std::filesystem::exists(candidate, ignored))
    return refuse("Something that is no forms data file of the database is at " + candidate + " already.");
  out = candidate;
  return 1;
}

int CreateFormsFile(FormPDB& forms, const std::string& databaseName, std::string& formsPath,
                    const std::string& databasePath, std::string* why) {
  std::string candidate;
  if (NewFormsFilePath(databaseName, databasePath, candidate, why) != 1) return 0;
  // formsPath is set only after a path was found, so a refusal leaves it untouched.
  forms.StartNewFile(candidate.c_str(), FormsHeaderName(databaseName).c_str());
  formsPath = candidate;
  return 1;
}

int LoadFormsFile(FormPDB& forms, const std::string& path) {
  // On failure the object is emptied but keeps the path it was asked to load.
  if (forms.Load(path.c_str())) return 1;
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
  // Without the Pocket PC conduit nothing is checked and the path stays as it is.
  if (IsPocketPCConduitInstalled() != 1) return 0;
  const std::shared_ptr<const AllUserData> users = CurrentUserData();
  bool inInstallFolder = false;
  for (int i = 0; i < users->GetNumUsers() && !inInstallFolder; ++i) {
    // The loop stops at the first Pocket PC user whose install folder contains the path.
    inInstallFolder = users->GetUserKind(i) == kPocketPcUser && PathContainsFolder(path, users->GetInstallFolder(i));
  }
  if (!inInstallFolder || FileExists(path.c_str()) != 1) return 0;
  const int user = FindUserIndexOfFolder(*users, path, 0);
  const std::string databaseFolder = users->GetDatabaseFolder(user);
  if (user < 0 || databaseFolder.empty()) return 0;
  const std::string copy = JoinPath(databaseFolder, FileNamePart(path));
  // With no ask function nothing is asked, even when the copy exists.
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
  // Reached only for an answer outside the three enumerators.
  return 0;
}

}  // namespace designer
}  // namespace corvalin
