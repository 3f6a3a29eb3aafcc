// The handheld program's settings and their values under "Software\Corvalin3" in the shared registry
// store: auto save and its period, auto encryption, the inactivity close and its period, the first day
// of the week, the password dialog's masking, the recent-files list and the sample-database offer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry_store.h"

namespace corvalin::handheld {

inline constexpr const char* kSettingsKey = "Software\\Corvalin3";

struct HandheldSettings {
  int autoSaveOn = 0;         // "AutoSave": closing a database saves without asking
  int32_t autoSavePeriod = 0;  // "AutoSaveSeconds" x 1,000: period of timer 1 in ms, 0 = off
  int autoEncryptionOn = 0;   // "AutoEncryption"
  int autoCloseOn = 0;        // "AutoCloseOption"
  int32_t autoClosePeriod = 0;  // "AutoCloseMinutes": period of timer 10, stored in milliseconds
  int weekStart = 0;          // "WeekStart": 0 Sunday, 1 Monday
};

// A decimal text-to-integer conversion as the settings use it: leading blanks, a sign and digits; 0 for
// anything else.
int32_t SettingNumber(const std::string& text);

class SettingsStore {
 public:
  explicit SettingsStore(RegistryStore store = RegistryStore()) : store_(std::move(store)) {}

  bool Read(const char* name, std::string& out) const { return store_.ReadString(kSettingsKey, name, out); }
  bool Write(const char* name, const std::string& value) { return store_.WriteString(kSettingsKey, name, value); }

  // The start-up read: each value present sets its member, an absent one leaves it unchanged.
  void Load(HandheldSettings& settings) const;
  // "AutoSave", "AutoEncryption", "AutoCloseOption" and "AutoCloseMinutes", each as "%d".
  void SaveSettings(const HandheldSettings& settings);

  // The ten most recently saved paths ("LastFile0" .. "LastFile9"), most recent first; empty entries for
  // values not set.
  std::vector<std::string> LastFiles() const;
  // Puts the path first, without a second entry of it (compared without case); the tenth falls off.
  void RememberLastFile(const std::string& path);

  // "SampleDBs": true when the sample databases may be offered ("0" or absent).
  bool MayOfferSamples() const;
  void SetSamplesOffered(bool declined) { Write("SampleDBs", declined ? "1" : "0"); }

  // "HidePassword": written as "0" when absent.
  bool HidePassword();
  void SetHidePassword(bool hide) { Write("HidePassword", hide ? "1" : "0"); }

  RegistryStore& Store() { return store_; }

 private:
  RegistryStore store_;
};

}  // namespace corvalin::handheld
