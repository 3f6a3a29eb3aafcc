// Merge snapshots and the list of merged pairs.
//
// A two-way merge of a database file with an ODBC table needs the records both sides held after the
// previous merge of the same pair, to tell a record missing on one side as deleted there or new on the
// other. For every pair of table and database file the exchange tool keeps a snapshot: a byte copy of
// the database file as it was saved at the end of the last successful merge (or of the export that made
// the table). The pairs and their snapshot files are listed in "Tidewell.dat" in the folder "Tidewell"
// of the install folder:
//
//   "tidewell_1", "<count>"
//   "<source>+<table>", "<database path>", "<snapshot file name>"      (one line per pair)
//
// Snapshot files are named "tdx" + four hexadecimal digits + ".tmp", made exclusively in the folder, and
// never deleted once listed. Texts of the list cannot hold a double quote; such a pair is refused.
//
// The list is written whole through the engine's file replacement (a killed writer leaves the old or the
// new list), and a lock file beside it ("Tidewell.dat.lock") is held from Load until the list goes, so
// that two exchanges at once keep each other's entries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"
#include "registry_store.h"

namespace corvalin::exchange {

// What a merge reports when the list cannot be read.
constexpr const char* kTidewellSettingsText =
    "Could not open the Tidewell settings. Contact Brevik Software for assistance.";

// The install folder ("InstallDir" under "Software\Brevik Software\Corvalin4", else the default folder,
// made and stored): true with the folder (no trailing separator), false when it cannot be made or stored.
bool ReadInstallDir(std::string* folder, RegistryStore& store, std::string* error = nullptr);
bool ReadInstallDir(std::string* folder);

// The folder of the list and the snapshots ("Tidewell" in the install folder), made when missing; empty
// (with the reason in *error) when the install folder is unknown or the folder cannot be made.
std::string TidewellFolder(RegistryStore& store, std::string* error = nullptr);

// Empty when the list can keep the pair "<source>+<table>" and `databasePath`; else why not (a double
// quote or a line break). A merge checks this before it writes anything.
std::string MergePairProblem(const std::string& sourceKey, const std::string& databasePath);

class TidewellTableList {
 public:
  struct Entry {
    std::string sourceKey;     // "<source>+<table>"
    std::string databasePath;
    std::string snapshotPath;  // folder + "/" + file name (the file stores the name only)
  };

  // A list on the given store and file system (the process-wide ones by default).
  TidewellTableList();
  TidewellTableList(RegistryStore& store, FileSystem& files);
  ~TidewellTableList();
  TidewellTableList(const TidewellTableList&) = delete;
  TidewellTableList& operator=(const TidewellTableList&) = delete;

  // Reads the list (the folder and an empty list are made on first use) and holds the lock file until
  // the list goes. False when the install folder is unknown, the lock cannot be had, the file cannot be
  // made or read, or the file is malformed (first line not "tidewell_1" with a count, a line without
  // three quoted texts, a blank line, more entry lines than the count); the file is then left unchanged.
  bool Load();
  // Writes the list whole (count and entries): true when the new list is in place.
  bool Save();
  // The snapshot path of the entry of the pair: the key compared ignoring case, the path exactly.
  std::optional<std::string> Find(const std::string& sourceKey, const std::string& databasePath) const;
  // Find, else a new entry with a new snapshot file; nothing (and LastError) when a text holds a double
  // quote or no snapshot file could be made. Nothing is written to the list file.
  std::optional<std::string> FindOrAdd(const std::string& sourceKey, const std::string& databasePath);

  const std::vector<Entry>& Entries() const { return entries_; }
  const std::string& Folder() const { return folder_; }
  const std::string& LastError() const { return error_; }

 private:
  bool Fail(const std::string& error);

  RegistryStore& store_;
  FileSystem& files_;
  std::vector<Entry> entries_;
  std::string folder_;
  std::string listPath_;
  std::string error_;
  std::unique_ptr<FileLock> lock_;
};

// Records a snapshot of the database file at `databasePath` for the pair: loads the list, finds or adds
// the pair's entry, copies the file over the snapshot and saves the list. False (with the reason in
// *error) when the list does not load, the pair is refused, the copy fails (the list file is then as it
// was) or the list cannot be written. Callers save the database first: the file on disk is copied.
bool SaveMergeSnapshot(const std::string& databasePath, const std::string& sourceKey, RegistryStore& store,
                       FileSystem& files, std::string* error = nullptr);
// The same with the bytes of `file`, the database file as this run read or saved it, held open: another
// program that replaces the file at the path afterwards (its save takes the name with a file of its
// own) does not get into the snapshot, so that the next merge never takes its records for rows deleted
// from the table.
bool SaveMergeSnapshot(ReadableFile& file, const std::string& databasePath, const std::string& sourceKey,
                       RegistryStore& store, FileSystem& files, std::string* error = nullptr);
// Writes the bytes of `from` over the snapshot file at `snapshot` (replaced whole): 0 or an errno value.
// A snapshot that holds those bytes already is left as it is.
int CopyIntoSnapshot(FileSystem& files, ReadableFile& from, const std::string& snapshot);

}  // namespace corvalin::exchange
