// Connecting, connection options and the known password.
#include "connection.h"

#include "file_replace.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "driver_engine.h"
#include "environment.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {
// One prompt for the whole process, read through DefaultPasswordPrompt.
std::atomic<PasswordPrompt*> g_defaultPrompt{nullptr};
}  // namespace

CODBCConnection::~CODBCConnection() = default;

void CODBCConnection::SetDefaultPasswordPrompt(PasswordPrompt* prompt) { g_defaultPrompt.store(prompt); }
PasswordPrompt* CODBCConnection::DefaultPasswordPrompt() { return g_defaultPrompt.load(); }

// The driver engine is made ready before any connection exists. With nothrow, a failed allocation
// leaves *connection null and gives SQL_ERROR.
SQLRETURN CODBCConnection::Alloc(SQLHENV environment, SQLHDBC* connection) {
  if (!connection) return SQL_ERROR;
  EnsureDriverEngine();
  auto* env = static_cast<CODBCEnvironment*>(environment);
  *connection = static_cast<SQLHDBC>(new (std::nothrow) CODBCConnection(env));
  return *connection ? SQL_SUCCESS : SQL_ERROR;
}

// The handle is gone after this, so callers must not touch it again.
SQLRETURN CODBCConnection::Free() {
  delete this;
  return SQL_SUCCESS;
}

// Every connect starts from nothing: kept tables, attributes and the cached password are dropped.
// The user argument is not used.
SQLRETURN CODBCConnection::Connect(SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* user,
                                   SQLSMALLINT userLength, SQLCHAR* authentication,
                                   SQLSMALLINT authenticationLength) {
  (void)user;
  (void)userLength;
  ForgetTables();
  attributes_.Clear();
  password_.clear();
  attributes_.Set("DSN", TextArgument(name, nameLength));
  // The password argument is the client's, and wins over the data source's; an empty one leaves it.
  const std::string password = TextArgument(authentication, authenticationLength);
  if (!password.empty()) attributes_.Set("Password", password);
  // The data source is read, and the default file split, before the character set is taken.
  // TakePassword goes through ClientCharSetOf, which needs charSet_ already set for this
  // connection.
  attributes_.ReadFromIni();
  attributes_.SplitDefaultFile();
  charSet_ = CharSetOfName(attributes_.Value("CharSet"));
  TakePassword(!password.empty());
  return SQL_SUCCESS;
}

// No dialog is shown, whatever the window or completion. The completed connection text handed back
// is the input text as given.
SQLRETURN CODBCConnection::DriverConnect(SQLHWND window, SQLCHAR* text, SQLSMALLINT textLength,
                                         SQLCHAR* out, SQLSMALLINT outLength, SQLSMALLINT* outTextLength,
                                         SQLUSMALLINT completion) {
  (void)window;
  (void)completion;
  ClearErrors();
  std::string input = TextArgument(text, textLength);
  ForgetTables();
  password_.clear();
  attributes_.Parse(input.c_str(), ';');
  // "PWD" is turned into "Password" before passwordGiven is taken. passwordGiven is checked before
  // the data source is read, so only a client-given password counts as the client's in
  // TakePassword.
  TakeStandardPassword();
  const bool passwordGiven = attributes_.Has("Password");
  attributes_.ReadFromIni();
  attributes_.SplitDefaultFile();
  charSet_ = CharSetOfName(attributes_.Value("CharSet"));
  TakePassword(passwordGiven);
  return ReturnString(input, out, outLength, outTextLength, true);
}

// Only the kept tables go. The attributes stay until the next connect replaces them.
SQLRETURN CODBCConnection::Disconnect() {
  ClearErrors();
  ForgetTables();
  return SQL_SUCCESS;
}

SQLRETURN CODBCConnection::SetOption(SQLUSMALLINT option, SQLULEN value) {
  ClearErrors();
  switch (option) {
    // The access mode lives on as the "ReadOnly" attribute, "Y" or "N". GetOption reads it back
    // from there.
    case SQL_ACCESS_MODE:
      attributes_.Set("ReadOnly", value == SQL_MODE_READ_ONLY ? "Y" : "N");
      return SQL_SUCCESS;
    case SQL_AUTOCOMMIT:
      if (value == SQL_AUTOCOMMIT_ON) return SQL_SUCCESS;
      return PostError("01S02", kMsgOptionValueChanged);
    case SQL_LOGIN_TIMEOUT:
    case SQL_QUIET_MODE:
      return SQL_SUCCESS;
    case SQL_TXN_ISOLATION:
    case SQL_PACKET_SIZE:
      return PostError("01S02", kMsgOptionValueChanged);
    // Here the value is a pointer to a NUL-ended text. A null pointer stores the empty path.
    case SQL_CURRENT_QUALIFIER: {
      const char* path = reinterpret_cast<const char*>(value);
      attributes_.Set("DefaultPath", path ? path : "");
      return SQL_SUCCESS;
    }
    default:
      return PostError("HYC00", kMsgNotImplemented);
  }
}

SQLRETURN CODBCConnection::GetOption(SQLUSMALLINT option, SQLPOINTER value) {
  ClearErrors();
  SQLUINTEGER number = 0;
  switch (option) {
    case SQL_ACCESS_MODE:
      number = attributes_.Value("ReadOnly") == "Y" ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
      break;
    case SQL_AUTOCOMMIT:
      number = SQL_AUTOCOMMIT_ON;
      break;
    case SQL_LOGIN_TIMEOUT:
      // A fixed answer. SetOption accepts a login timeout without keeping it.
      number = 15;
      break;
    case SQL_TXN_ISOLATION:
    case SQL_QUIET_MODE:
    case SQL_PACKET_SIZE:
      number = 0;
      break;
    case SQL_CURRENT_QUALIFIER: {
      // The caller's buffer holds an option text of at most 256 characters and its NUL; a longer path
      // is cut and reported as such.
      std::string path = attributes_.Value("DefaultPath");
      if (!value) return SQL_SUCCESS;
      // For example, a 300-character path copies 256 bytes, puts the NUL at index 256 and posts
      // 01004.
      size_t copied = std::min(path.size(), kMaxOptionText);
      std::memcpy(value, path.data(), copied);
      static_cast<char*>(value)[copied] = '\0';
      if (copied < path.size()) return PostError("01004", kMsgTruncated);
      return SQL_SUCCESS;
    }
    default:
      return PostError("HYC00", kMsgNotImplemented);
  }
  // Every numeric option goes out as a 32-bit SQLUINTEGER. A null value pointer skips the write.
  if (value) std::memcpy(value, &number, sizeof number);
  return SQL_SUCCESS;
}

void CODBCConnection::TakeStandardPassword() {
  if (attributes_.Has("Password")) return;
  for (const auto& [key, value] : attributes_.Values()) {
    // OR-ing with 0x20 folds the letters to lower case, so "PWD", "Pwd" and "pwd" all match. Only
    // the first such key is looked at.
    if (key.size() == 3 && (key[0] | 0x20) == 'p' && (key[1] | 0x20) == 'w' && (key[2] | 0x20) == 'd') {
      if (value.empty()) return;  // "PWD=" that tools add to every text names no password
      const std::string password = value;
      attributes_.Set("Password", password);
      return;
    }
  }
}

void CODBCConnection::TakePassword(bool fromClient) {
  if (!attributes_.Has("Password")) return;
  // The database's Windows-1252 bytes, as the desktop stores a password: a client's narrow text in its
  // character set, the data source's (written by the set-up dialog) and the dialogs' answers in UTF-8.
  const std::string given = attributes_.Value("Password");
  // Inside a wide entry point ClientCharSetOf gives UTF-8, so a password from a ...W call is
  // converted even on a Windows-1252 connection.
  attributes_.Set("Password", fromClient && ClientCharSetOf(this) == ClientCharSet::kWindows1252
                                  ? given
                                  : PasswordToCp1252(given));
}

// False when there is no prompt, no answer buffer, or the prompt gives no answer. An answer is
// converted like any other password.
bool CODBCConnection::AskDatabasePassword(const std::string& path, std::string* answer) {
  if (!prompt_ || !answer || !prompt_->AskDatabasePassword(path, answer)) return false;
  *answer = PasswordToCp1252(*answer);
  return true;
}

void CODBCConnection::GetPassword(std::string& out) { out = PasswordText(); }

const std::string& CODBCConnection::PasswordText() {
  // Filled on first use and then kept. Connect and DriverConnect clear it, so a new connection
  // picks up its own Password.
  if (password_.empty()) password_ = attributes_.Value("Password");
  return password_;
}

int CODBCConnection::BusyTimeoutMs() const {
  const std::string text = attributes_.Value("BusyTimeout");
  // One to nine digits only, so std::stoi cannot go past int (at most 999,999,999). For example,
  // "1500" gives 1500, while "-5", "abc" or the empty text give the default.
  if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos)
    return std::stoi(text);
  return kDefaultHoldWaitMs;
}

void CODBCConnection::KeepTable(const std::string& path, std::unique_ptr<KeptTable> table) {
  // Declared before the lock_guard, so it is destroyed after the mutex is released.
  std::unique_ptr<KeptTable> givenUp;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(keptMutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first == path) {
      givenUp = std::move(it->second);
      kept_.erase(it);
      break;
    }
  }
  // A path holds at most one entry: an existing entry for the same path is replaced. Only when
  // none was replaced and the list is full does the front, oldest entry go. New entries go to the
  // back, so the list stays oldest first.
  if (!givenUp && kept_.size() >= kKeptTables) {
    givenUp = std::move(kept_.front().second);
    kept_.erase(kept_.begin());
  }
  kept_.emplace_back(path, std::move(table));
}

// The entry leaves the list, so ownership passes to the caller and the same table cannot be taken
// twice.
std::unique_ptr<KeptTable> CODBCConnection::TakeTable(const std::string& path) {
  std::lock_guard<std::mutex> lock(keptMutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first != path) continue;
    std::unique_ptr<KeptTable> table = std::move(it->second);
    kept_.erase(it);
    return table;
  }
  return nullptr;
}

void CODBCConnection::ForgetTables() {
  // Declared before the lock, so every dropped table is destroyed after the mutex is released.
  std::vector<std::pair<std::string, std::unique_ptr<KeptTable>>> givenUp;
  std::lock_guard<std::mutex> lock(keptMutex_);
  givenUp.swap(kept_);
}

}  // namespace corvalin::odbc
