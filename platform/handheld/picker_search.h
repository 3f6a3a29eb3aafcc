// The search behind the database picker and the category lists: the databases of this product in a
// handheld user's database folder and its direct sub-folders (not "Archive", "Backup" or "Install"),
// the five cell texts of the picker's rows and their order, and the category names of a folder's
// databases beside the stored category list.
//
// A folder is scanned for names ending in ".pdb" without regard to case; names beginning with "." are
// hidden and never listed; only regular files count. A database's header and record 0 are read once
// for each version of the file (path, size and time) and remembered for later searches.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvalin {

// One database found by a folder search.
struct FoundDatabaseFile {
  std::string FilePath;      // UTF-8
  std::string DatabaseName;  // UTF-8, from the file's header
  int32_t RecordCount = 0;   // data records: the header's record count less 102
  int32_t ByteSize = 0;
  uint16_t FileTime = 0;  // MS-DOS time and date of the last write, local time
  uint16_t FileDate = 0;
};

// At most this many files are kept by one search.
constexpr size_t kMaxFoundFiles = 2001;

// The databases of this product in `folder` and its scanned direct sub-folders, in folder order (the
// folder's files by name, then each sub-folder's by name). Unless category is "All", only databases
// whose stored category equals it (exactly). Without subfolders only the folder itself. UTF-8 texts.
std::vector<FoundDatabaseFile> SearchDatabaseFolder(const std::string& folder, const std::string& category,
                                                    bool subfolders = true);

// Forgets what earlier searches read of the database files (the next search reads them again).
void ForgetDatabaseFacts();

// The cells of one picker row: "Database Name", "# Records", "Last Modified", "File Name", "File Size".
struct PDBFileEntry {
  std::array<std::string, 5> cells;
};
PDBFileEntry PickerRowOf(const FoundDatabaseFile& file);

// A "Last Modified" text as minutes: the date part (current date format) as its day number x 1,440
// plus hour x 60 + minute of the time part; 0 without a date part. The forms designer's build writes
// and reads these texts in one fixed format, "MM/DD/YYYY hh:mm am" ("pm" from noon, 12 for hour 0).
long LastModifiedMinutes(const std::string& text);
// <0, 0, >0 by the column's key; descending swaps the rows.
int ComparePickerRows(const PDBFileEntry& a, const PDBFileEntry& b, int column, bool ascending);
// Sorts rows first..last (indexes into rows, inclusive) by the column.
void SortPickerRows(std::vector<PDBFileEntry>& rows, int first, int last, int column, bool ascending);

// ListDatabaseCategories (also known as ListDatabaseFiles): rebuilds the process-wide category list and
// gives the lines of a category list. With scan and a path: the list is emptied (and with loadStored
// the stored categories loaded), then the categories of the databases in the path's folder (and with
// subfolders in its scanned direct sub-folders) are added; with scan and no path: only the stored
// categories are loaded. The lines: "All" (addAll), the list's names, "Unfiled" (addUnfiled),
// "Edit Categories.." (addEdit). UTF-8 texts; path may be null.
std::vector<std::string> ListDatabaseCategories(const std::string* path, bool addAll, bool addEdit, bool addUnfiled,
                                                bool scan, bool loadStored, bool subfolders);

}  // namespace corvalin
