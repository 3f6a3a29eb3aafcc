/*
 * Reads and writes the SyncOptions record in the user registry store. ReadSyncOptions first reads
 * "CloseSyncDlg" and "SameCmdsForAllUsers" from the options key, then takes the other values
 * either from the options key itself or from the per-user sub-key; WriteSyncOptions writes the
 * same split. Values other than the commands are cut to 99 bytes and read with atoi-like rules.
 * WriteLastSync stores the engine clock in the per-user key and ReadLastSync compares it with now
 * to decide whether to skip. Texts are converted between UTF-8 and Windows-1252 at the store.
 */
#include "sync_options.h"

#include <cstdint>

#include "codepage.h"
#include "engine_context.h"
#include "registry_store.h"

namespace corvalin {

namespace {

// Values other than the commands are read into 100 bytes.
constexpr size_t kValueLimit = 99;
// Numbers of more digits than this are no options.
constexpr size_t kNumberDigits = 9;

// Only the text side is lowered through Windows-1252, so `word` must be given in lower case to
// match anything.
bool EqualsIgnoringCase(const std::string& text, const char* word) {
  size_t i = 0;
  for (; word[i]; ++i) {
    if (i >= text.size() || ToLower1252(static_cast<uint8_t>(text[i])) != static_cast<uint8_t>(word[i])) return false;
  }
  // The text must also end where the word ends: "falsey" does not match "false".
  return i == text.size();
}

// A value of the key, cut as the readers cut it; false when missing.
bool ReadValue(const RegistryStore& store, const std::string& key, const char* name, std::string& value,
               size_t limit = kValueLimit) {
  if (!store.ReadString(key, name, value)) return false;
  // Commands do not pass through here; they are read with ReadString directly and are never cut.
  if (value.size() > limit) value.resize(limit);
  return true;
}

// A decimal number as the C library's atoi reads it (leading blanks, a sign, digits up to the first
// other character; no digits read as 0); `fallback` for a negative number or one of too many digits.
int ReadNumber(const std::string& text, int fallback) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // A tenth digit returns the fallback at once: "123456789" reads as 123456789, "1234567890" as
    // the fallback. This also keeps `value` within int range.
    if (++digits > kNumberDigits) return fallback;
    value = value * 10 + (text[i] - '0');
  }
  // "-0" and "-" read as 0, "+5" as 5, and text with no digits, such as "abc", as 0.
  if (negative && value != 0) return fallback;
  return value;
}

// Step 4 of the reading: the values of one key, with the defaults of a key that exists.
void ReadOptionValues(const RegistryStore& store, const std::string& key, SyncOptions& o) {
  std::string v;
  // Backups stay on unless the value exists and reads "false"; any other text, "no" included,
  // keeps them on.
  o.saveBackups = !ReadValue(store, key, "SaveBackups", v) || !EqualsIgnoringCase(v, "false");
  o.numBackups = ReadValue(store, key, "NumBackups", v) ? ReadNumber(v, 10) : 10;
  o.cmdOptionBefore = ReadValue(store, key, "CmdOptionBefore", v) ? ReadNumber(v, 0) : 0;
  o.cmdOptionAfter = ReadValue(store, key, "CmdOptionAfter", v) ? ReadNumber(v, 0) : 0;
  // Negative command options already became 0 through ReadNumber's fallback; this folds values
  // above 2 into 0 as well.
  if (o.cmdOptionBefore > 2) o.cmdOptionBefore = 0;
  if (o.cmdOptionAfter > 2) o.cmdOptionAfter = 0;
  o.cmdBefore = store.ReadString(key, "CmdBefore", v) ? Cp1252ToUtf8(v) : std::string();
  o.cmdAfter = store.ReadString(key, "CmdAfter", v) ? Cp1252ToUtf8(v) : std::string();
  // Logging and skipping are off unless the value reads "true", the reverse of SaveBackups'
  // default.
  o.verboseLogging = ReadValue(store, key, "VerboseLogging", v) && EqualsIgnoringCase(v, "true");
  o.skipSync = ReadValue(store, key, "SkipSync", v) && EqualsIgnoringCase(v, "true");
  // A key that exists without this value gives 5 minutes; SetNoKeyDefaults gives 0.
  o.skipSyncMinutes = ReadValue(store, key, "SkipSyncMinutes", v) ? ReadNumber(v, 5) : 5;
}

// The defaults when there is no key to read from.
void SetNoKeyDefaults(SyncOptions& o) {
  o.saveBackups = true;
  o.numBackups = 10;
  o.cmdOptionBefore = 0;
  o.cmdOptionAfter = 0;
  o.cmdBefore.clear();
  o.cmdAfter.clear();
  o.verboseLogging = false;
  o.skipSync = false;
  o.skipSyncMinutes = 0;
}

// The per-user key; empty when the user name cannot name one.
std::string UserKey(const std::string& optionsKey, const std::string& user) {
  // An empty name, or one with a backslash, gives an empty key, and every caller treats an empty
  // key as no per-user key.
  if (!IsUserOptionsKeyName(user)) return std::string();
  return optionsKey + "\\" + Utf8ToCp1252(user);
}

bool WriteBool(RegistryStore& store, const std::string& key, const char* name, bool value) {
  return store.WriteString(key, name, value ? "true" : "false");
}

bool WriteOptionValues(RegistryStore& store, const std::string& key, const SyncOptions& o) {
  // `ok &=` keeps writing the remaining values after a failure; the result is false when any write
  // failed.
  bool ok = WriteBool(store, key, "SaveBackups", o.saveBackups);
  ok &= store.WriteString(key, "NumBackups", std::to_string(o.numBackups));
  ok &= store.WriteString(key, "CmdOptionBefore", std::to_string(o.cmdOptionBefore));
  ok &= store.WriteString(key, "CmdOptionAfter", std::to_string(o.cmdOptionAfter));
  ok &= store.WriteString(key, "CmdBefore", Utf8ToCp1252(o.cmdBefore));
  ok &= store.WriteString(key, "CmdAfter", Utf8ToCp1252(o.cmdAfter));
  ok &= WriteBool(store, key, "VerboseLogging", o.verboseLogging);
  ok &= WriteBool(store, key, "SkipSync", o.skipSync);
  ok &= store.WriteString(key, "SkipSyncMinutes", std::to_string(o.skipSyncMinutes));
  return ok;
}

}  // namespace

bool IsUserOptionsKeyName(const std::string& user) {
  return !user.empty() && user.find('\\') == std::string::npos;
}

void ReadSyncOptions(SyncOptions& o, const std::string& user, int mode, const std::string& optionsKey) {
  const RegistryStore& store = UserRegistry();
  // Both flags are reset first, so a missing options key leaves them false.
  o.sameForAllUsers = false;
  o.closeDialog = false;
  if (store.KeyExists(optionsKey)) {
    std::string v;
    // This reading is true unless the value reads "false", while ReadCloseSyncDlg needs "true"; a
    // missing value is false in both.
    o.closeDialog = ReadValue(store, optionsKey, "CloseSyncDlg", v) && !EqualsIgnoringCase(v, "false");
    // The value must exist for any mode to take the shared values: kOptionsShared then always
    // takes them, kOptionsAsStored only for "true", and kOptionsPerUser never does.
    if (ReadValue(store, optionsKey, "SameCmdsForAllUsers", v) &&
        (mode == kOptionsShared || (mode == kOptionsAsStored && EqualsIgnoringCase(v, "true")))) {
      o.sameForAllUsers = true;
      ReadOptionValues(store, optionsKey, o);
      return;
    }
  }
  // The per-user key is used only when it already exists; otherwise the no-key defaults are set.
  const std::string userKey = UserKey(optionsKey, user);
  if (!userKey.empty() && store.KeyExists(userKey))
    ReadOptionValues(store, userKey, o);
  else
    SetNoKeyDefaults(o);
}

void ReadSyncOptionsForUser(SyncOptions& options, const std::string& user, const std::string& optionsKey) {
  ReadSyncOptions(options, user, kOptionsAsStored, optionsKey);
}

bool WriteSyncOptions(const SyncOptions& o, const std::string& user, const std::string& optionsKey) {
  RegistryStore& store = UserRegistry();
  // When the options key cannot be made, the flags are skipped and the result comes from the
  // per-user write alone.
  if (store.CreateKey(optionsKey)) {
    bool ok = WriteBool(store, optionsKey, "CloseSyncDlg", o.closeDialog);
    ok &= WriteBool(store, optionsKey, "SameCmdsForAllUsers", o.sameForAllUsers);
    // With shared values the per-user key is left alone; the flags' result is combined with the
    // values' result only after the values are written.
    if (o.sameForAllUsers) return WriteOptionValues(store, optionsKey, o) && ok;
    // In per-user mode a failed flag write stops here, before the per-user key is touched.
    if (!ok) return false;
  }
  const std::string userKey = UserKey(optionsKey, user);
  if (userKey.empty() || !store.CreateKey(userKey)) return false;
  return WriteOptionValues(store, userKey, o);
}

bool WriteLastSync(const std::string& user, const std::string& optionsKey) {
  return WriteLastSync(UserRegistry(), user, optionsKey);
}

bool WriteLastSync(RegistryStore& store, const std::string& user, const std::string& optionsKey) {
  const std::string userKey = UserKey(optionsKey, user);
  if (userKey.empty() || !store.KeyExists(userKey)) return false;
  // The clock is stored as decimal integer text, the form ReadLastSync parses back.
  return store.WriteString(userKey, "LastSync", std::to_string(static_cast<int64_t>(Engine().clock->Now())));
}

bool ReadLastSync(const SyncOptions& options, const std::string& user, const std::string& optionsKey) {
  // With skipping off, the registry is not read at all.
  if (!options.skipSync) return false;
  const RegistryStore& store = UserRegistry();
  const std::string userKey = UserKey(optionsKey, user);
  std::string v;
  if (userKey.empty() || !ReadValue(store, userKey, "LastSync", v)) return false;
  // The stored time: an optional sign and up to 18 digits; anything else is no time.
  size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) ++i;
  // An empty value, a lone "-", or more than 18 digits is no time. Eighteen digits stay below the
  // int64 limit, so the loop cannot overflow.
  if (i == v.size() || v.size() - i > 18) return false;
  int64_t last = 0;
  for (; i < v.size(); ++i) {
    // The first non-digit ends the number: "1700abc" reads as 1700.
    if (v[i] < '0' || v[i] > '9') break;
    last = last * 10 + (v[i] - '0');
  }
  if (negative) last = -last;
  const int64_t elapsed = static_cast<int64_t>(Engine().clock->Now()) - last;
  // The minutes are widened to int64 before multiplying by 60. With 5 minutes the window is 300:
  // an elapsed time of 299 skips, 300 does not.
  return elapsed < int64_t{options.skipSyncMinutes} * 60;
}

bool ReadCloseSyncDlg() {
  std::string v;
  return ReadValue(UserRegistry(), kActiveSyncOptionsKey, "CloseSyncDlg", v) && EqualsIgnoringCase(v, "true");
}

bool WriteCloseSyncDlg(bool close) {
  RegistryStore& store = UserRegistry();
  // CreateKey runs first so a missing key is made, and && skips the write when it fails.
  return store.CreateKey(kActiveSyncOptionsKey) && WriteBool(store, kActiveSyncOptionsKey, "CloseSyncDlg", close);
}

}  // namespace corvalin
