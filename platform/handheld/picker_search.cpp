/*
 * Finds this product's database files in a folder, and optionally in its scanned direct
 * sub-folders, turns each one into a five-cell picker row, orders rows by a column, and rebuilds
 * the category list from the databases found. SearchDatabaseFolder and ListDatabaseCategories both
 * walk DatabaseCandidates and read every file through FactsOf. FactsOf keeps a mutex-guarded map
 * of header facts keyed by path, size and nanosecond time, so an unchanged file is read only once.
 * PickerRowOf writes the date cell in one of two forms, chosen by the designer-build flag, and
 * LastModifiedMinutes parses that cell back for sorting, so the two must stay in step.
 */
#include "picker_search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <cstring>
#include <ctime>

#include "codepage.h"
#include "dates.h"
#include "file_system.h"
#include "handheld_users.h"
#include "pdb_file.h"
#include "security.h"
#include "text_utils.h"

namespace corvalin {

namespace {

// Uses the file system set in the current handheld setup when there is one, otherwise the
// engine's. Tests swap in their own file system this way, so every listing and stat in this file
// goes through it.
FileSystem& Files() {
  const HandheldSetup& setup = CurrentHandheldSetup();
  return setup.files ? *setup.files : EngineFiles();
}

// Letter case is ignored in the last three characters: OR-ing 0x20 folds ASCII capitals to lower
// case, so "A.PDB" and "a.Pdb" both match, while the dot must match exactly. Names shorter than
// four characters never match.
bool EndsWithPdb(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'd' && (tail[3] | 0x20) == 'b';
}

// The listed names of a folder, sorted; regular files ending in ".pdb" or scanned sub-folders.
std::vector<std::string> FolderNames(const std::string& folder, bool wantFolders) {
  std::vector<FolderEntry> entries;
  std::vector<std::string> names;
  // An empty folder name or a failed listing gives an empty list rather than an error, so callers
  // simply see no files.
  if (folder.empty() || Files().ListFolder(folder, &entries) != 0) return names;
  for (const FolderEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;  // hidden
    // A folder is kept only when IsScannedSubfolder accepts its name; a file is kept only when it
    // is regular and ends in .pdb.
    if (wantFolders ? (e.folder && IsScannedSubfolder(e.name)) : (e.regular && EndsWithPdb(e.name))) {
      names.push_back(e.name);
    }
  }
  // This is a byte-wise sort, so capitals come before lower case and the search order is the same
  // on every run.
  std::sort(names.begin(), names.end());
  return names;
}

// The database files of a folder and, when asked, of its scanned direct sub-folders.
std::vector<std::string> DatabaseCandidates(const std::string& folder, bool subfolders) {
  // The folder's own files come first, then each accepted sub-folder's files in turn. Only one
  // level is scanned, because sub-folders of sub-folders are never listed.
  std::vector<std::string> paths;
  for (const std::string& name : FolderNames(folder, false)) paths.push_back(JoinPath(folder, name));
  if (subfolders) {
    for (const std::string& sub : FolderNames(folder, true)) {
      const std::string subFolder = JoinPath(folder, sub);
      for (const std::string& name : FolderNames(subFolder, false)) paths.push_back(JoinPath(subFolder, name));
    }
  }
  return paths;
}

// What a search needs of one database file: its header facts and its stored category, read once per
// version of the file (path, size and nanosecond time) and kept for later refreshes.
struct DatabaseFacts {
  bool database = false;  // a database of this product
  std::string name;       // Windows-1252
  int numRecords = 0;
  bool hasCategory = false;
  std::string category;  // Windows-1252
};

// Cache key. A file whose size or nanosecond time changes gets a new key, so facts read for an
// earlier version are not found for it; the old entry stays until the cache is cleared.
struct FactsKey {
  std::string path;
  uint64_t size;
  int64_t modifiedNs;
  bool operator<(const FactsKey& o) const {
    if (path != o.path) return path < o.path;
    if (size != o.size) return size < o.size;
    return modifiedNs < o.modifiedNs;
  }
};

// When the map reaches this many entries it is emptied all at once before the next insert. This
// bounds memory without any per-entry eviction.
constexpr size_t kFactsCacheLimit = 20000;
std::mutex g_factsMutex;
std::map<FactsKey, DatabaseFacts> g_facts;

// The facts of a regular file; false when it cannot be examined.
bool FactsOf(const std::string& path, DatabaseFacts* facts, FileInfo* info) {
  // A failed stat or a non-regular file gives false, and callers skip the file. On success, info
  // is filled whether or not the facts came from the cache.
  if (Files().Stat(path, info) != 0 || !info->regular) return false;
  const FactsKey key{path, info->size, info->modifiedNs};
  {
    // The lock is released before the file is read, so slow header reads do not block other
    // searches. Two threads may both read the same new file; the later insert then overwrites the
    // earlier one.
    std::lock_guard<std::mutex> lock(g_factsMutex);
    auto it = g_facts.find(key);
    if (it != g_facts.end()) {
      *facts = it->second;
      return true;
    }
  }
  DatabaseFacts fresh;
  PdbHeader header;
  // A file whose header does not read as one of this product's databases is still cached, with
  // database false, so it is not opened again on the next search.
  if (ReadPdbHeader(path.c_str(), &header) == 1) {
    fresh.database = true;
    // The header's name field need not end in a NUL; strnlen stops at the field's size.
    fresh.name.assign(header.name, strnlen(header.name, sizeof header.name));
    fresh.numRecords = header.numRecords;
    char category[kCategoryNameSize] = {};
    // The category is kept only when ReadCategoryFromFile reports 1; otherwise hasCategory stays
    // false and the category stays empty.
    fresh.hasCategory = ReadCategoryFromFile(path.c_str(), category) == 1;
    if (fresh.hasCategory) fresh.category = category;
  }
  std::lock_guard<std::mutex> lock(g_factsMutex);
  if (g_facts.size() >= kFactsCacheLimit) g_facts.clear();
  g_facts[key] = fresh;
  *facts = fresh;
  return true;
}

// Converts Unix seconds to the packed MS-DOS form in local time: date = (year-1980)<<9 | month<<5
// | day, and time = hour<<11 | minute<<5 | seconds/2. Example: 14:37:58 on 3 March 2005 gives date
// (25<<9)|(3<<5)|3 = 12899 and time (14<<11)|(37<<5)|29 = 29885.
void DosStamp(int64_t seconds, uint16_t* dosDate, uint16_t* dosTime) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  // tm_year counts from 1900, so 80 means 1980, the earliest year the DOS form can hold. Earlier
  // times, and a failed conversion, fall back to 1 January 1980 at 00:00.
  if (!localtime_r(&t, &local) || local.tm_year < 80) {
    *dosDate = (0 << 9) | (1 << 5) | 1;
    *dosTime = 0;
    return;
  }
  *dosDate = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  *dosTime = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

}  // namespace

// Empties the whole facts cache, so the next search or category scan reads every file's header
// again.
void ForgetDatabaseFacts() {
  std::lock_guard<std::mutex> lock(g_factsMutex);
  g_facts.clear();
}

std::vector<FoundDatabaseFile> SearchDatabaseFolder(const std::string& folder, const std::string& category,
                                                    bool subfolders) {
  std::vector<FoundDatabaseFile> found;
  // The literal "All" is tested on the UTF-8 text. Any other category is converted to Windows-1252
  // to match the stored bytes and must equal them exactly.
  const bool all = category == "All";
  const std::string wanted = Utf8ToCp1252(category);
  for (const std::string& path : DatabaseCandidates(folder, subfolders)) {
    // Stops once kMaxFoundFiles files are kept. With more matches, the result holds the first ones
    // in folder order.
    if (found.size() >= kMaxFoundFiles) break;
    DatabaseFacts facts;
    FileInfo info;
    if (!FactsOf(path, &facts, &info) || !facts.database) continue;
    if (!all && !(facts.hasCategory && facts.category == wanted)) continue;
    FoundDatabaseFile file;
    file.FilePath = path;
    file.DatabaseName = Cp1252ToUtf8(facts.name);
    file.RecordCount = facts.numRecords - 102;
    // Sizes above INT32_MAX are clamped to INT32_MAX rather than wrapping to a negative number.
    file.ByteSize = static_cast<int32_t>(std::min<uint64_t>(info.size, INT32_MAX));
    // The stamp uses the whole seconds in info.modified, while the cache key uses nanoseconds.
    DosStamp(info.modified, &file.FileDate, &file.FileTime);
    found.push_back(std::move(file));
  }
  return found;
}

namespace {

// The designer's fixed "Last Modified" text: "MM/DD/YYYY hh:mm am" with a 12-hour clock.
std::string FixedFormatStamp(uint16_t dosDate, uint16_t dosTime) {
  // Takes hour, minute, month, day and year from the packed DOS values and shows the hour on a
  // 12-hour clock: hour 0 shows as 12 am, 12 as 12 pm and 13 as 01 pm. Example: date 12899 and
  // time 29885 give "03/03/2005 02:37 pm"; seconds are dropped.
  const int hour = dosTime >> 11;
  const int shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d %s", (dosDate >> 5) & 0x0F, dosDate & 0x1F,
                1980 + (dosDate >> 9), shown, (dosTime >> 5) & 0x3F, hour >= 12 ? "pm" : "am");
  return text;
}

// Minutes of a text made by FixedFormatStamp; 0 when it is not one.
long FixedFormatMinutes(const std::string& text) {
  // Reverses FixedFormatStamp and needs all six fields, else it gives 0. Hour 12 first becomes 0,
  // then "pm" adds 12, so "12:05 am" is minute 5 of its day and "12:05 pm" is minute 725.
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  char half[3] = {};
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d %2s", &month, &day, &year, &hour, &minute, half) != 6) return 0;
  if (hour == 12) hour = 0;
  if (std::strcmp(half, "pm") == 0) hour += 12;
  return static_cast<long>(DayNumber(month, day, year)) * 1440L + hour * 60L + minute;
}

}  // namespace

PDBFileEntry PickerRowOf(const FoundDatabaseFile& file) {
  PDBFileEntry row;
  row.cells[0] = file.DatabaseName;
  row.cells[1] = std::to_string(file.RecordCount);
  char date[64] = {};
  char time[64] = {};
  FormatDosDate(file.FileDate, date);
  FormatDosTime(file.FileTime, time);
  // Designer builds get the fixed stamp. Other builds use the current date and time format, whose
  // Windows-1252 text is converted to UTF-8 here. Both formatting calls run either way.
  row.cells[2] = CurrentHandheldSetup().designerBuild ? FixedFormatStamp(file.FileDate, file.FileTime)
                                                      : Cp1252ToUtf8(std::string(date) + " " + time);
  row.cells[3] = file.FilePath;
  row.cells[4] = std::to_string(file.ByteSize);
  return row;
}

long LastModifiedMinutes(const std::string& text) {
  // Reads back whichever form PickerRowOf wrote. Outside designer builds, the Windows-1252 text is
  // split at spaces into a date token, a time token and an optional third token, which is appended
  // to the time text before parsing.
  if (CurrentHandheldSetup().designerBuild) return FixedFormatMinutes(text);
  const std::string bytes = Utf8ToCp1252(text);
  char first[128] = {}, second[128] = {}, third[128] = {};
  // Without a first token there is no date, and the text sorts as 0.
  if (ExtractDelimitedToken(bytes.c_str(), first, 0, ' ', sizeof first) != 0) return 0;
  // These defaults stand for any field ParseDate cannot read.
  int month = 1, day = 1, year = 1904;
  ParseDate(first, &month, &day, &year);
  long minutes = static_cast<long>(DayNumber(month, day, year)) * 1440L;
  // A date without a time part sorts at that day's midnight.
  if (ExtractDelimitedToken(bytes.c_str(), second, 1, ' ', sizeof second) != 0) return minutes;
  std::string timeText = second;
  if (ExtractDelimitedToken(bytes.c_str(), third, 2, ' ', sizeof third) == 0) timeText += std::string(" ") + third;
  int hour = 0, minute = 0;
  ParseTime(timeText.c_str(), &hour, &minute);
  // An hour of 255 from ParseTime is counted as 0, so it cannot push the total into a later day.
  if (hour == 255) hour = 0;
  return minutes + hour * 60L + minute;
}

// Descending order comes from swapping the two rows, not from negating the result. Columns 1 and 4
// compare as base-10 integers, where text that does not start with a number counts as 0. Column 2
// compares parsed minutes, columns 0 and 3 compare byte-wise, and any other column makes every
// pair equal.
int ComparePickerRows(const PDBFileEntry& a, const PDBFileEntry& b, int column, bool ascending) {
  const PDBFileEntry& x = ascending ? a : b;
  const PDBFileEntry& y = ascending ? b : a;
  switch (column) {
    case 1:
    case 4: {
      const long p = std::strtol(x.cells[column].c_str(), nullptr, 10);
      const long q = std::strtol(y.cells[column].c_str(), nullptr, 10);
      return p < q ? -1 : (p > q ? 1 : 0);
    }
    case 2: {
      const long p = LastModifiedMinutes(x.cells[2]);
      const long q = LastModifiedMinutes(y.cells[2]);
      return p < q ? -1 : (p > q ? 1 : 0);
    }
    case 0:
    case 3:
      return std::strcmp(x.cells[column].c_str(), y.cells[column].c_str());
    default:
      return 0;
  }
}

// first and last are clamped to the vector, and an empty or one-row range is left alone. Example:
// with 3 rows, first -2 and last 10 sort rows 0..2. stable_sort keeps rows that compare equal in
// their previous order, so an earlier sort survives within the ties of a later one.
void SortPickerRows(std::vector<PDBFileEntry>& rows, int first, int last, int column, bool ascending) {
  if (first < 0) first = 0;
  if (last >= static_cast<int>(rows.size())) last = static_cast<int>(rows.size()) - 1;
  if (first >= last) return;
  std::stable_sort(rows.begin() + first, rows.begin() + last + 1,
                   [&](const PDBFileEntry& a, const PDBFileEntry& b) {
                     return ComparePickerRows(a, b, column, ascending) < 0;
                   });
}

std::vector<std::string> ListDatabaseCategories(const std::string* path, bool addAll, bool addEdit, bool addUnfiled,
                                                bool scan, bool loadStored, bool subfolders) {
  // With a path, the list is rebuilt from scratch: it is cleared, optionally seeded with the
  // stored categories, and then given each database's category. FolderPart takes the folder of the
  // path, so passing a file path scans the folder holding it.
  if (scan && path) {
    ClearCategories();
    if (loadStored) LoadCategories();
    for (const std::string& file : DatabaseCandidates(FolderPart(*path), subfolders)) {
      DatabaseFacts facts;
      FileInfo info;
      if (FactsOf(file, &facts, &info) && facts.database && facts.hasCategory) AddCategory(facts.category.c_str());
    }
  } else if (scan) {
    LoadCategories();
  }
  std::vector<std::string> lines;
  if (addAll) lines.push_back("All");
  // Names come from the process-wide list in its order; any index for which CategoryName fails is
  // skipped.
  for (int n = 0; n < CategoryCount(); ++n) {
    char name[kCategoryNameSize];
    if (CategoryName(n, name)) lines.push_back(Cp1252ToUtf8(name));
  }
  if (addUnfiled) lines.push_back("Unfiled");
  if (addEdit) lines.push_back("Edit Categories..");
  return lines;
}

}  // namespace corvalin
