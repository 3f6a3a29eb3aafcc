// The general sync options (commands before and after, backups, logging, skipping a recent sync,
// closing the progress dialog) in the registry store: once for all users in the options key, or per
// user in the options key's sub-key of the user's name, with "LastSync", the time of the user's last
// synchronisation. The sync utility's options key is kActiveSyncOptionsKey, the conduit library's
// kConduitOptionsKey. Values are Windows-1252 texts; booleans are written "true" and "false".
#pragma once

#include <string>

#include "registry_store.h"

namespace corvalin {

inline constexpr const char* kActiveSyncOptionsKey = "Software\\Brevik Software\\Corvalin4\\ActiveSync";
inline constexpr const char* kConduitOptionsKey = "Software\\Brevik Software\\Corvalin4\\Conduit";

// Modes of ReadSyncOptions.
enum SyncOptionsReadMode { kOptionsAsStored = 0, kOptionsPerUser = 1, kOptionsShared = 2 };

struct SyncOptions {
  bool sameForAllUsers = false;
  bool saveBackups = true;
  int numBackups = 10;
  int cmdOptionBefore = 0;  // 0 nothing, 1 before the synchronisation, 2 before each database
  int cmdOptionAfter = 0;   // 0 nothing, 1 after the synchronisation, 2 after each database
  std::string cmdBefore;
  std::string cmdAfter;
  bool closeDialog = false;
  bool verboseLogging = false;
  bool skipSync = false;
  int skipSyncMinutes = 0;
};

// Whether a user name can name the per-user key (not empty, no backslash). The options of another
// user are read with the defaults and never written.
bool IsUserOptionsKeyName(const std::string& user);

// Fills the record. Mode kOptionsAsStored takes the shared values when "SameCmdsForAllUsers" reads
// "true", kOptionsPerUser the per-user key, kOptionsShared the shared values; when
// "SameCmdsForAllUsers" is missing every mode takes the per-user key. Missing values give their
// defaults; numbers that are negative or too long give the defaults, command options outside 0..2
// read as 0.
void ReadSyncOptions(SyncOptions& options, const std::string& user, int mode,
                     const std::string& optionsKey = kActiveSyncOptionsKey);
// ReadSyncOptions as stored: the sync session's reading.
void ReadSyncOptionsForUser(SyncOptions& options, const std::string& user,
                            const std::string& optionsKey = kActiveSyncOptionsKey);
// Writes "CloseSyncDlg" and "SameCmdsForAllUsers" to the options key and the other values to the
// options key (same for all users) or to the per-user key. False when something could not be written
// or the user name cannot name a key (nothing per user written).
bool WriteSyncOptions(const SyncOptions& options, const std::string& user,
                      const std::string& optionsKey = kActiveSyncOptionsKey);
// Stores the present time (the engine's clock) as "LastSync" of the user, when the per-user key exists
// (it is not made). False when nothing was stored. The first form writes through UserRegistry(), the
// second through `store` (a store object is used by one thread at a time).
bool WriteLastSync(const std::string& user, const std::string& optionsKey = kActiveSyncOptionsKey);
bool WriteLastSync(RegistryStore& store, const std::string& user, const std::string& optionsKey = kActiveSyncOptionsKey);
// True when this synchronisation is to be skipped: skipping is on and the user's "LastSync" lies less
// than the skip minutes before now.
bool ReadLastSync(const SyncOptions& options, const std::string& user,
                  const std::string& optionsKey = kActiveSyncOptionsKey);

// "CloseSyncDlg" of the sync utility's options key alone, for the progress dialog's check box: true
// only when the value exists and reads "true" (any letter case). The write makes the key when missing;
// false when the value could not be written.
bool ReadCloseSyncDlg();
bool WriteCloseSyncDlg(bool close);

}  // namespace corvalin
