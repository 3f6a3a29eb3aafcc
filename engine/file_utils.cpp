// File and folder helpers: documents folder, database lookup by header name, deletion by pattern, control
// character filtering, CSV record counting and path splitting.
#include "file_utils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "csv_import.h"
#include "engine_context.h"
#include "file_system.h"
#include "pdb_file.h"
#include "text_utils.h"

namespace corvalin {

namespace fs = std::filesystem;

namespace {

// '*' and '?' wildcards, letters compared without regard to case.
bool WildcardMatch(const char* pattern, const char* name) {
  // The pattern and name are walked together. starPattern holds the pattern position just after
  // the latest '*', and starName holds where that star's match began. On a mismatch the star takes
  // one more character and matching resumes. Example: "*.PDB" against "X.pdb". The star is
  // recorded, '.' fails against 'X', so the star takes 'X' and ".PDB" then matches ".pdb" letter
  // by letter.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && ToLower1252(static_cast<uint8_t>(*pattern)) ==
                                                   ToLower1252(static_cast<uint8_t>(*name)))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The names of the regular files of a folder ("" is the current folder), in sorted order. Pipes,
// devices, sockets and folders are left out: nothing may read them.
std::vector<std::string> FilesOfFolder(const fs::path& folder) {
  std::vector<std::string> names;
  std::vector<FolderEntry> entries;
  // A folder that cannot be listed gives an empty list, so every lookup in it finds nothing rather
  // than failing.
  if (EngineFiles().ListFolder(folder.empty() ? std::string(".") : folder.string(), &entries) != 0)
    return names;
  for (FolderEntry& entry : entries)
    if (entry.regular) names.push_back(std::move(entry.name));
  // ListedName's binary_search depends on this sort, and so does the "first in sorted order" rule
  // of the lookups.
  std::sort(names.begin(), names.end());
  return names;
}

// The listed name of a file name: the exact one, else the first equal without regard to case. Only
// names of the listing come back, so a name holding a separator finds nothing.
std::string ListedName(const std::vector<std::string>& names, const std::string& fileName) {
  // The exact name wins even when a variant in another letter case sorts earlier. With
  // {"DATA.PDB", "data.pdb"}, "data.pdb" returns itself, but "Data.pdb" returns "DATA.PDB",
  // because 'D' sorts before 'd'.
  if (std::binary_search(names.begin(), names.end(), fileName)) return fileName;
  for (const std::string& name : names)
    if (CompareTextNoCase(name.c_str(), fileName.c_str()) == 0) return name;
  return std::string();
}

// The file names of a folder that match a pattern: with wildcards every match without regard to case;
// without, the name as ListedName finds it.
std::vector<std::string> MatchingFiles(const fs::path& folder, const std::string& pattern) {
  const std::vector<std::string> names = FilesOfFolder(folder);
  std::vector<std::string> matches;
  if (HasWildcards(pattern)) {
    for (const std::string& name : names)
      if (WildcardMatch(pattern.c_str(), name.c_str())) matches.push_back(name);
    return matches;
  }
  std::string listed = ListedName(names, pattern);
  if (!listed.empty()) matches.push_back(std::move(listed));
  return matches;
}

std::string JoinPath(const fs::path& folder, const std::string& name) {
  // An empty folder leaves the bare name, which then resolves against the current folder.
  return folder.empty() ? name : (folder / name).string();
}

// The database name of a header as a text (the 32 bytes up to the first NUL).
std::string HeaderName(const PdbHeader& header) {
  // strnlen is bounded by the field size, so a name that fills all 32 bytes with no NUL still ends
  // at the field's end.
  return std::string(header.name, strnlen(header.name, sizeof header.name));
}

// 1 when the file is a database of this system whose header name matches.
bool HeaderNameMatches(const std::string& path, const char* name, bool ignoreCase) {
  uint8_t bytes[kPdbHeaderSize];
  if (!ReadFileHead(path.c_str(), bytes, sizeof bytes)) return false;
  PdbHeader header;
  DecodePdbHeader(&header, bytes);
  // A file whose creator is not kCreatorCrvl is rejected even when its header name matches.
  if (header.creator != kCreatorCrvl) return false;
  const std::string headerName = HeaderName(header);
  return ignoreCase ? CompareTextNoCase(headerName.c_str(), name) == 0 : headerName == name;
}

bool CopyOut(const std::string& text, char* out, size_t outSize) {
  // The +1 is for the NUL. When the text does not fit, out is not touched, and callers have
  // already emptied it.
  if (text.size() + 1 > outSize) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

void CopyPart(const std::string& text, char* out) {
  if (!out) return;
  // The length is capped at 255 so that the text and its NUL fit a 256-byte buffer.
  const size_t length = std::min<size_t>(text.size(), 255);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace

int ReadFileHead(const char* path, void* bytes, size_t n) {
  if (!path || !*path) return 0;
  std::unique_ptr<ReadableFile> file;
  if (EngineFiles().OpenForReading(path, &file) != 0) return 0;
  // ReadExactly gives 0 only when all n bytes were read, so a shorter file yields 0.
  return ReadExactly(*file, 0, bytes, n) == 0 ? 1 : 0;
}

bool IsPlainFileName(const std::string& name) {
  // ".." is refused anywhere in the name, so "a..b" is refused as well.
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

std::string FileNameInFolder(const std::string& folder, const std::string& fileName) {
  if (!IsPlainFileName(fileName)) return std::string();
  return ListedName(FilesOfFolder(fs::path(folder)), fileName);
}

std::vector<std::string> RegularFilesOfFolder(const std::string& folder) {
  return FilesOfFolder(fs::path(folder));
}

int SameFile(const char* a, const char* b) {
  if (!a || !b) return 0;
  FileInfo first, second;
  if (EngineFiles().Stat(a, &first) != 0 || EngineFiles().Stat(b, &second) != 0) return 0;
  // The device and file number identify one file, so two different paths or links to it compare as
  // the same.
  return first.device == second.device && first.fileNumber == second.fileNumber ? 1 : 0;
}

namespace {
std::string& DeviceDocumentsFolder() {
  // The folder is a function-local static shared by SetPersonalFolder and GetPersonalFolder. It
  // starts empty, meaning the user's folder is used.
  static std::string folder;
  return folder;
}
}  // namespace

void SetPersonalFolder(const std::string& folder) { DeviceDocumentsFolder() = folder; }

int GetPersonalFolder(char* dest, size_t destSize) {
  // dest is emptied first so that every failure leaves "". The destSize check keeps a zero-size
  // buffer from being written.
  if (destSize) dest[0] = '\0';
  if (!DeviceDocumentsFolder().empty()) return CopyOut(DeviceDocumentsFolder(), dest, destSize) ? 1 : 0;
  std::string folder;
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  const char* home = std::getenv("HOME");
  // XDG_DOCUMENTS_DIR is checked before HOME, and a variable set to an empty value counts as
  // unset.
  if (documents && *documents) {
    folder = documents;
  } else if (home && *home) {
    folder = (fs::path(home) / "Documents").string();
  } else {
    return 0;
  }
  return CopyOut(folder, dest, destSize) ? 1 : 0;
}

int FindDatabaseFile(const char* name, const char* path, char* out, size_t outSize, DatabaseLookup policy) {
  if (!out || outSize == 0) return 0;
  out[0] = '\0';
  if (!name || !*name || !path) return 0;
  const bool device = policy == DatabaseLookup::Device;
  // "dir/x.pdb" and "dir/" both give "dir". A bare "x.pdb" gives "", which is the current folder.
  const fs::path folder = fs::path(path).parent_path();
  // The folder is listed once, and both tryName attempts reuse the listing.
  const std::vector<std::string> names = FilesOfFolder(folder);
  auto tryName = [&](const std::string& fileName, bool ignoreCase) {
    const std::string found = ListedName(names, fileName);
    if (found.empty()) return false;
    const std::string candidate = JoinPath(folder, found);
    return HeaderNameMatches(candidate, name, ignoreCase) && CopyOut(candidate, out, outSize);
  };
  // Candidates come from the folder's listing, so a name never reaches outside the folder.
  if (tryName(std::string(name) + ".PDB", !device)) return 1;
  std::string underscored = name;
  // The copy is changed in place through data(), so name itself stays as given.
  SpacesAndSlashesToUnderscore(underscored.data());
  if (tryName(underscored + ".PDB", false)) return 1;

  fs::path scan = folder;
  if (device && std::strchr(path, '*')) {
    char documents[kPathSize] = {};
    // Without a documents folder the lookup stops here and does not fall back to the path's own
    // folder.
    if (!GetPersonalFolder(documents, sizeof documents)) return 0;
    scan = fs::path(documents) / "Corvalin";
  }
  // Matching is without regard to case, so files ending in ".pdb" are scanned too.
  for (const std::string& found : MatchingFiles(scan, "*.PDB")) {
    const std::string candidate = JoinPath(scan, found);
    // The first header match in sorted order decides the result. If its path does not fit in out,
    // 0 is returned without trying later files.
    if (HeaderNameMatches(candidate, name, false)) return CopyOut(candidate, out, outSize) ? 1 : 0;
  }
  return 0;
}

int DeleteMatchingFiles(const char* pattern) {
  if (!pattern || !*pattern) return 2;
  const fs::path full(pattern);
  const fs::path folder = full.parent_path();
  // The last component is the pattern, matched with wildcards or looked up as an exact name. The
  // rest of the path is the folder.
  const std::vector<std::string> matches = MatchingFiles(folder, full.filename().string());
  if (matches.empty()) return 2;
  for (const std::string& name : matches)
    if (EngineFiles().Remove(JoinPath(folder, name)) != 0) return 1;
  return 0;
}

int CopyFileWithoutControlChars(const char* source, const char* dest) {
  if (!source || !dest) return 0;
  FileSystem& files = EngineFiles();
  std::unique_ptr<ReadableFile> in;
  if (files.OpenForReading(source, &in) != 0) return 0;
  std::unique_ptr<WritableFile> out;
  if (files.OpenForWriting(dest, WriteMode::Replace, &out) != 0) return 0;
  // The file is read in 64 KiB chunks. kept is reserved to the chunk size so that filtering never
  // reallocates.
  std::vector<uint8_t> chunk(64 * 1024), kept;
  kept.reserve(chunk.size());
  bool ok = true;
  // The loop ends on a read error or when a read returns no bytes, which is the end of the file.
  for (uint64_t offset = 0; ok;) {
    size_t got = 0;
    if (in->Read(offset, chunk.data(), chunk.size(), &got) != 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    offset += got;
    kept.clear();
    for (size_t i = 0; i < got; ++i)
      if (chunk[i] > 9) kept.push_back(chunk[i]);
    // A chunk that held only dropped bytes writes nothing.
    if (!kept.empty() && out->Append(kept.data(), kept.size()) != 0) ok = false;
  }
  // Close runs even after a failure, and a failed close also makes the copy fail.
  if (out->Close() != 0) ok = false;
  return ok ? 1 : 0;
}

int GetNumberOfRecords(std::FILE* stream, int header, char separator) {
  // Counting always starts from the beginning, whatever the stream's position was. The stream is
  // left at its end afterwards.
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) {
    ReportError("ERROR: GetNumberOfRecords: Could not seek to start");
    return 0;
  }
  // The reader's own record scan (ReadCsvRecordBytes), so that both see the same records.
  int records = 0;
  while (ReadCsvRecordBytes(stream, separator, nullptr)) ++records;
  // A stream holding only a header counts 0. An empty stream with the header flag gives -1, which
  // is clamped to 0.
  if (header) records -= 1;
  return records > 0 ? records : 0;
}

int SplitPath(const char* path, char* drive, char* dir, char* name, char* ext) {
  std::string text(path ? path : "");
  if (text.size() > 260) text.resize(260);
  int flags = 0;
  std::string drivePart, dirPart, namePart, extPart;
  size_t start = 0;
  // A drive is taken only from a letter followed by a colon at the very start, as "C:" in "C:\a".
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    drivePart = text.substr(0, 2);
    start = 2;
  }
  size_t lastSeparator = std::string::npos;
  for (size_t i = start; i < text.size(); ++i)
    if (IsSeparator(text[i])) lastSeparator = i;
  std::string rest;
  if (lastSeparator != std::string::npos) {
    // For "C:\dir\file.tar.gz" the drive is "C:", dir is "\dir\" and rest is "file.tar.gz". The
    // last dot then gives name "file.tar" and ext ".gz", and the flags are 2|4|8|16 = 30.
    dirPart = text.substr(start, lastSeparator + 1 - start);
    rest = text.substr(lastSeparator + 1);
  } else {
    rest = text.substr(start);
  }
  // "a/.." gives dir "a/.." with no name or extension, instead of an empty name with extension
  // ".".
  if (rest == "." || rest == "..") {
    dirPart += rest;
  } else {
    // The last dot is used, so ".profile" gives an empty name and the extension ".profile" (flags
    // 2, not 4).
    const size_t dot = rest.rfind('.');
    if (dot != std::string::npos) {
      namePart = rest.substr(0, dot);
      extPart = rest.substr(dot);
    } else {
      namePart = rest;
    }
  }
  // Wildcards in the directory or drive do not set flag 1.
  if (namePart.find_first_of("*?") != std::string::npos || extPart.find_first_of("*?") != std::string::npos)
    flags |= 1;
  if (!extPart.empty()) flags |= 2;
  if (!namePart.empty()) flags |= 4;
  if (!dirPart.empty()) flags |= 8;
  if (!drivePart.empty()) flags |= 16;
  CopyPart(drivePart, drive);
  CopyPart(dirPart, dir);
  CopyPart(namePart, name);
  CopyPart(extPart, ext);
  return flags;
}

}  // namespace corvalin
