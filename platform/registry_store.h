// The per-user registry of every Corvalin program: string, 32-bit and binary values under backslash-separated
// keys, as the programs kept them below HKEY_CURRENT_USER.
//
// One text file holds the whole store; every program of the user shares it. Keys and value names are
// compared without letter case and keep the case they were created with. Each read loads the file (or
// takes it as last parsed while it is the same file, or within a RegistryReadHold); each change re-reads
// it under a lock file, applies the change and replaces the file atomically (temp file, forced onto the
// disk, and rename), so concurrent programs lose no values. The file is read through one bounded read
// (never waiting on a named pipe, never reading a device, never more than kLargestRegistryStore bytes).
// A file that cannot be read or parsed is never overwritten: reads give nothing (the programs take their
// defaults) and changes are refused, until CheckFile keeps a damaged one aside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvalin {

// The largest store file: far more than the settings of every program take; a larger file is no store.
inline constexpr uint64_t kLargestRegistryStore = 16u << 20;
// The deepest key (parts of its path) and the longest part of a key's path a store holds: a file with a
// deeper or longer key is no store, and a change that would make one is refused.
inline constexpr size_t kDeepestRegistryKey = 512;
inline constexpr size_t kLongestRegistryKeyPart = 255;

// The store's file: the path set by SetRegistryPath, else $CORVALIN_REGISTRY, else
// $XDG_CONFIG_HOME/corvalin/registry, else ~/.config/corvalin/registry.
std::string RegistryPath();
// Sets the process-wide path (empty restores the lookup above).
void SetRegistryPath(const std::string& path);

class RegistryStore {
 public:
  // A store on the given file; an empty path follows RegistryPath() at every call.
  explicit RegistryStore(std::string path = std::string());

  std::string Path() const;

  // Reads give false when the key or value does not exist, the value has another type, or the file
  // cannot be read. Writes create missing keys and give false when the file could not be written.
  bool ReadString(const std::string& key, const std::string& name, std::string& out) const;
  bool WriteString(const std::string& key, const std::string& name, const std::string& value);
  bool ReadDword(const std::string& key, const std::string& name, uint32_t& out) const;
  bool WriteDword(const std::string& key, const std::string& name, uint32_t value);
  // Binary values: any bytes, any length (none included).
  bool ReadBinary(const std::string& key, const std::string& name, std::string& out) const;
  bool WriteBinary(const std::string& key, const std::string& name, const std::string& bytes);
  bool DeleteValue(const std::string& key, const std::string& name);
  bool CreateKey(const std::string& key);
  // Removes the key with its values and every key below it; false when it did not exist.
  bool DeleteKey(const std::string& key);
  bool KeyExists(const std::string& key) const;
  // Value names of a key and names of its direct sub-keys, in the order they were created.
  std::vector<std::string> ValueNames(const std::string& key) const;
  std::vector<std::string> SubKeyNames(const std::string& key) const;

  // Looks at the store's file before a program relies on it and says what is wrong with it, once per
  // file and process: "" when it can be used (or there is none yet, or it was told already); else the
  // sentence naming the file, the cause and what became of it, for the program to show where it reports
  // (a line on standard error, or its warning). A damaged file (not a store, or larger than a store can
  // be) is kept aside, renamed to "<file>.damaged" (or "<file>.damaged-2", ...), and a new store starts
  // from the defaults; a file that cannot be read (a pipe, a device, no permission) is left as it is:
  // the program goes on with its defaults and writes nothing to it.
  std::string CheckFile();

  // The reason of the last failure (empty after a success).
  const std::string& LastError() const { return lastError_; }

 private:
  std::string path_;
  mutable std::string lastError_;
};

// The process-wide store on RegistryPath().
RegistryStore& UserRegistry();

// While an object of this class lives (in any thread), the reads of this process look at the store's file
// once: a file read or written by this process during the hold is taken as it was then, without looking
// whether another program has replaced it since. Changes this process makes are read at once as always;
// changes of other programs are seen by the reads after the hold. For work that reads many values and
// wants one consistent picture of them (a sync run takes the settings as they were at its start).
class RegistryReadHold {
 public:
  RegistryReadHold();
  ~RegistryReadHold();
  RegistryReadHold(const RegistryReadHold&) = delete;
  RegistryReadHold& operator=(const RegistryReadHold&) = delete;
};

// Key texts compared as the registry compares them: letter case folded (ASCII and the letters of
// Windows-1252), leading, trailing and doubled backslashes ignored.
bool RegistryNamesEqual(const std::string& a, const std::string& b);

// Gives an engine host class (EngineHost or a program's own host) its registry calls through a store:
//   class DesktopHost : public RegistryHostAdapter<EngineHost> { ... };
template <class Host>
class RegistryHostAdapter : public Host {
 public:
  using Host::Host;
  bool ReadRegistryString(const char* key, const char* name, std::string& out) override {
    return store_.ReadString(key ? key : "", name ? name : "", out);
  }
  bool WriteRegistryString(const char* key, const char* name, const std::string& value) override {
    return store_.WriteString(key ? key : "", name ? name : "", value);
  }
  RegistryStore& Store() { return store_; }
  void SetStore(const RegistryStore& store) { store_ = store; }

 private:
  RegistryStore store_;
};

}  // namespace corvalin
