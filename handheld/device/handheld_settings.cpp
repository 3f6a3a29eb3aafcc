// The handheld program's settings in the registry store.
#include "handheld_settings.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace corvalin::handheld {

// Stops at the first character that is not a digit, so "12ab" gives 12, " 1" gives 1, and "junk"
// or "-" gives 0.
int32_t SettingNumber(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) negative = text[k++] == '-';
  int64_t value = 0;
  while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
    value = value * 10 + (text[k++] - '0');
    // Clamping after each digit keeps the int64 accumulator from overflowing on long digit runs.
    // "99999999999" gives 2147483647, and with a minus sign -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void SettingsStore::Load(HandheldSettings& settings) const {
  std::string text;
  // The texts are read as wide buffers of a limited size: longer ones are cut.
  auto read = [&](const char* name, size_t characters) {
    if (!Read(name, text)) return false;
    if (text.size() >= characters) text.resize(characters - 1);
    return true;
  };
  if (read("AutoSave", 20)) settings.autoSaveOn = SettingNumber(text);
  // Seconds become milliseconds: "30" gives 30000. The four-digit cap keeps the product at most
  // 9,999,000, well inside int32.
  if (read("AutoSaveSeconds", 5)) settings.autoSavePeriod = SettingNumber(text) * 1000;
  if (read("AutoEncryption", 20)) settings.autoEncryptionOn = SettingNumber(text);
  if (read("AutoCloseOption", 20)) settings.autoCloseOn = SettingNumber(text);
  // Taken as stored, with no unit change. The cap of 10 keeps up to 9 characters, so "1800000"
  // passes whole.
  if (read("AutoCloseMinutes", 10)) settings.autoClosePeriod = SettingNumber(text);
}

void SettingsStore::SaveSettings(const HandheldSettings& settings) {
  Write("AutoSave", std::to_string(settings.autoSaveOn));
  Write("AutoEncryption", std::to_string(settings.autoEncryptionOn));
  Write("AutoCloseOption", std::to_string(settings.autoCloseOn));
  // The period is written as the number held, so a later Load reads back the same value.
  Write("AutoCloseMinutes", std::to_string(settings.autoClosePeriod));
}

std::vector<std::string> SettingsStore::LastFiles() const {
  // Always ten slots. A value that is absent stays an empty string, and one over 1023 characters
  // is cut to 1023.
  std::vector<std::string> files(10);
  for (int k = 0; k < 10; ++k) {
    std::string value;
    if (Read(("LastFile" + std::to_string(k)).c_str(), value)) {
      if (value.size() > 1023) value.resize(1023);
      files[k] = value;
    }
  }
  return files;
}

void SettingsStore::RememberLastFile(const std::string& path) {
  std::vector<std::string> files = LastFiles();
  // When no match is found the index stays at 9, so the erase drops the oldest entry. A match at
  // index k is removed instead, and the list keeps ten entries either way.
  size_t found = files.size() - 1;  // not found: the last one falls off
  for (size_t k = 0; k < files.size(); ++k) {
    // Without letter case, "/D/F5.PDB" replaces "/d/f5.pdb", and the new spelling is what is
    // stored.
    if (strcasecmp(files[k].c_str(), path.c_str()) == 0) {
      found = k;
      break;
    }
  }
  files.erase(files.begin() + static_cast<long>(found));
  files.insert(files.begin(), path);
  // All ten names are rewritten, empty slots included, so the stored order matches the list.
  for (int k = 0; k < 10; ++k) Write(("LastFile" + std::to_string(k)).c_str(), files[k]);
}

bool SettingsStore::MayOfferSamples() const {
  std::string value;
  // Absent, "0" or any text that is not numeric (SettingNumber gives 0) allows the offer. Only a
  // non-zero number, such as "1" from SetSamplesOffered(true), prevents it.
  return !Read("SampleDBs", value) || SettingNumber(value) == 0;
}

bool SettingsStore::HidePassword() {
  std::string value;
  if (!Read("HidePassword", value)) {
    // The first read with no value stores "0", so the setting exists from then on.
    Write("HidePassword", "0");
    return false;
  }
  // The value is cut to 19 characters, like the 20-wide reads in Load. Only a number equal to 1
  // hides the password.
  if (value.size() >= 20) value.resize(19);
  return SettingNumber(value) == 1;
}

}  // namespace corvalin::handheld
