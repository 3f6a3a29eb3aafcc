// Security levels of record 0, the access check with its password prompt per program, and the category
// list kept in the registry through the engine host.
#include "security.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "encryption.h"
#include "engine_context.h"

namespace corvalin {

// LoadCategories and SaveCategories keep one value per category under this key, named Category0,
// Category1 and so on.
const char kCategoriesRegistryKey[] = "SOFTWARE\\Brevik Software\\Corvalin4\\Categories";
// AddCategory refuses this name.
const char kUnfiledCategory[] = "Unfiled";

namespace {

const char kAccessDeniedCaption[] = "ACCESS DENIED";
const char kNoSecurityAccess[] = "Sorry, You do Not have Security Access to Perform this Operation!";
const char kPasswordIncorrect[] = "Password Incorrect!";
const char kPendingItem[] = "This is a pending item.";
const char kCheckPasswordCaption[] = "CheckPassword";

// names holds count entries in order. Slots at count and above are unused.
struct CategoryList {
  char names[kCategorySlots][kCategoryNameSize] = {};
  int count = 0;
};

// The program's list, shared by every thread: each use takes the lock, and nothing outside it keeps a
// pointer into the list.
struct SharedCategories {
  std::mutex mutex;
  CategoryList list;
};

SharedCategories& Categories() {
  static SharedCategories shared;
  return shared;
}

void CopyName(char* out, const char* name) {
  // strncpy leaves no terminator when the name is long, so the last byte is set here. A long name
  // is cut to kCategoryNameSize - 1 characters.
  std::strncpy(out, name, kCategoryNameSize - 1);
  out[kCategoryNameSize - 1] = '\0';
}

// The refusal message, where the program shows one.
void ShowRefusal(bool quiet) {
  // In this build the host shows the message with no icon, and `quiet` suppresses it. Every other
  // build shows a warning through EngineMessage whether or not `quiet` is set.
  if (Engine().profile.build == EngineBuild::DataExchange) {
    if (!quiet) Engine().host->ShowMessage(kAccessDeniedCaption, kNoSecurityAccess, MessageIcon::None);
    return;
  }
  EngineMessage(kAccessDeniedCaption, kNoSecurityAccess, MessageIcon::Warning);
}

}  // namespace

int AccessLevelOf(const DbInfoRecord& info, int operation) {
  if (operation < 0 || operation >= kSecurityOperationCount) return kAccessNone;
  // Each operation has two bits of securityLevels. For example, operation 3 reads bits 6 and 7, so
  // levels of 0xC0 give 3.
  return static_cast<int>((info.securityLevels >> (2 * operation)) & 3u);
}

int SetAccessLevel(DbInfoRecord* info, int operation, int level) {
  if (!info || operation < 0 || operation >= kSecurityOperationCount || level < 0 || level > 3) return 0;
  const uint32_t shift = 2u * static_cast<uint32_t>(operation);
  // The operation's two bits are cleared before the new level is set, so other operations keep
  // their levels. Invalid input returns 0 and changes nothing.
  info->securityLevels = (info->securityLevels & ~(3u << shift)) | (static_cast<uint32_t>(level) << shift);
  return 1;
}

int OpenAccessLevel(const DbInfoRecord& info) {
  // The open-database level maps to 0 for open freely, 1 for a password needed, and -1 for any
  // other level.
  switch (AccessLevelOf(info, kOpOpenDatabase)) {
    case kAccessFull:
      return 0;
    case kAccessPasswordRequired:
      return 1;
    default:
      return -1;
  }
}

int PromptAccessPassword(const DbInfoRecord& layout) {
  // accessPassword need not end in a zero byte, so it is copied into a buffer one byte longer and
  // terminated.
  char expected[sizeof layout.accessPassword + 1];
  std::memcpy(expected, layout.accessPassword, sizeof layout.accessPassword);
  expected[sizeof layout.accessPassword] = '\0';
  PasswordBuffer pw;
  int result = 0;
  // The prompt repeats until an entry matches or the host's prompt returns false. Each wrong entry
  // shows a message and asks again.
  for (;;) {
    pw.Clear();
    if (!Engine().host->PromptPassword(kPromptAccess, pw.text, sizeof pw.text)) break;
    // The entry is terminated in case the host filled the whole buffer.
    pw.text[sizeof pw.text - 1] = '\0';
    if (std::strcmp(pw.text, expected) == 0) {
      result = 1;
      break;
    }
    Engine().host->ShowMessage(kAccessDeniedCaption, kPasswordIncorrect, MessageIcon::Warning);
  }
  // The copy of the expected password is wiped before returning, on both the success and the
  // failure path.
  SecureZero(expected, sizeof expected);
  return result;
}

int CheckPassword() {
  Engine().host->ShowMessage(kCheckPasswordCaption, kPendingItem, MessageIcon::Information);
  return 1;
}

int CheckAccessLevelOf(const DbInfoRecord& layout, int operation, int show, bool quiet, bool unattended) {
  const EngineBuild build = Engine().profile.build;
  // Returns 1 when allowed, 2 for view-only, and 0 when refused. The ODBC driver and device sync
  // builds are always allowed.
  if (build == EngineBuild::OdbcDriver || build == EngineBuild::DeviceSync) return 1;
  const bool silent = unattended || Engine().settings.silent;
  switch (AccessLevelOf(layout, operation)) {
    case kAccessFull:
      return 1;
    case kAccessViewOnly:
      return 2;
    case kAccessPasswordRequired:
      if (build == EngineBuild::DataExchange) return 1;
      if (build == EngineBuild::Handheld) return CheckPassword();
      // Silent or unattended runs refuse a password-protected operation without a prompt and
      // without a refusal message.
      if (silent) return 0;
      if (PromptAccessPassword(layout)) return 1;
      // A prompt that returns without a match falls through to the refusal below.
      break;
    default:
      break;
  }
  if (show && !silent) ShowRefusal(quiet);
  return 0;
}

int IsViewLiveUpdate(const DbInfoRecord& layout, int view) {
  // A view number out of range reports 0.
  if (view < 0 || view >= kViewCount) return 0;
  return layout.views[view].liveUpdate ? 1 : 0;
}

int ReadCategoryFromFile(const char* path, char* out) {
  if (!out) return 0;
  // The output is emptied first, so every failure leaves an empty name.
  out[0] = '\0';
  if (!path) return 0;
  std::unique_ptr<DbInfoRecord> info(GuardMemory<DbInfoRecord*>(nullptr, [] { return new DbInfoRecord(); }));
  if (!info || !ReadDbInfoFromFile(info.get(), path)) return 0;
  std::memcpy(out, info->category, kCategoryNameSize);
  // The stored category may fill its whole field, so the last byte is forced to zero.
  out[kCategoryNameSize - 1] = '\0';
  return 1;
}

int DatabaseInCategory(const char* path, const char* category) {
  char stored[kCategoryNameSize];
  if (!category || !ReadCategoryFromFile(path, stored)) return 0;
  // Names must match exactly, letter case included.
  return std::strcmp(stored, category) == 0 ? 1 : 0;
}

int AddCategory(const char* name) {
  if (!name || !*name) return 0;
  char cut[kCategoryNameSize];
  CopyName(cut, name);
  if (std::strcmp(cut, kUnfiledCategory) == 0) return 0;
  SharedCategories& shared = Categories();
  std::lock_guard<std::mutex> lock(shared.mutex);
  CategoryList& list = shared.list;
  // Returns 0 when the list already holds kCategoryAddLimit names, otherwise the new count.
  if (list.count >= kCategoryAddLimit) return 0;
  // Duplicates are checked on the cut name, so two long names that share their first
  // kCategoryNameSize - 1 characters count as the same name.
  for (int i = 0; i < list.count; ++i)
    if (std::strcmp(list.names[i], cut) == 0) return 0;
  std::memcpy(list.names[list.count], cut, kCategoryNameSize);
  return ++list.count;
}

int LoadCategories() {
  // Read outside the lock (the host is asked), then taken in one step.
  CategoryList list;
  std::string value;
  // Reading stops at the first missing or empty value, or after kCategorySlots names, so a gap in
  // the numbering ends the list.
  for (int n = 0; n < kCategorySlots; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "Category%d", n);
    value.clear();
    if (!Engine().host->ReadRegistryString(kCategoriesRegistryKey, name, value) || value.empty()) break;
    CopyName(list.names[list.count], value.c_str());
    ++list.count;
  }
  SharedCategories& shared = Categories();
  std::lock_guard<std::mutex> lock(shared.mutex);
  // The whole shared list is replaced, including any names added before the load.
  shared.list = list;
  return list.count;
}

int SaveCategories() {
  CategoryList list;
  {
    SharedCategories& shared = Categories();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The list is copied under the lock, so the host writes below run without holding it.
    list = shared.list;
  }
  int result = 1;
  for (int n = 0; n < list.count; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "Category%d", n);
    // A failed write sets the result to 0, but the remaining names are still written.
    if (!Engine().host->WriteRegistryString(kCategoriesRegistryKey, name, list.names[n])) result = 0;
  }
  return result;
}

int CategoryCount() {
  SharedCategories& shared = Categories();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.list.count;
}

int CategoryName(int n, char* out) {
  if (!out) return 0;
  out[0] = '\0';
  SharedCategories& shared = Categories();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (n < 0 || n >= shared.list.count) return 0;
  // out must hold kCategoryNameSize bytes.
  std::memcpy(out, shared.list.names[n], kCategoryNameSize);
  return 1;
}

void ClearCategories() {
  SharedCategories& shared = Categories();
  std::lock_guard<std::mutex> lock(shared.mutex);
  // Only the count is reset. Old names stay in their slots but are no longer returned, and later
  // adds overwrite them.
  shared.list.count = 0;
}

}  // namespace corvalin
