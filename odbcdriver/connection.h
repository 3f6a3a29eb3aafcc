// CODBCConnection: the driver's connection handle. It holds the attributes of one data source and the
// database password the connection knows. Connecting opens no file and checks nothing: every statement
// finds its tables (database files) through these attributes, so a missing data source shows only when
// a statement cannot find its file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client_text.h"
#include "data_source.h"
#include "odbc_object.h"

namespace corvalin::odbc {

class CODBCEnvironment;

// Asks the user for the password of a database file (the database password dialog). True with the
// typed text in *answer; false when the user cancels. The driver holds no answer beyond the connection's
// known password and never writes one to a trace.
class PasswordPrompt {
 public:
  virtual ~PasswordPrompt() = default;
  virtual bool AskDatabasePassword(const std::string& path, std::string* answer) = 0;
};

// A table a statement read and left as the file is, that the next statement of the same connection
// over the same file may take instead of reading the file again (defined by the kind of statement).
class KeptTable {
 public:
  virtual ~KeptTable() = default;
};

class CODBCConnection : public CODBCObject {
 public:
  explicit CODBCConnection(CODBCEnvironment* environment)
      : environment_(environment), prompt_(DefaultPasswordPrompt()) {}
  ~CODBCConnection() override;

  // SQLAllocConnect: a new connection under `environment` with empty attributes and no known password,
  // stored in *connection; SQL_ERROR with a null handle when it cannot be made.
  static SQLRETURN Alloc(SQLHENV environment, SQLHDBC* connection);

  // SQLFreeConnect: destroys the connection; its statements must be freed first. SQL_SUCCESS.
  SQLRETURN Free();

  // SQLConnect: the data source `name`; the user name is not used. Starts from an empty attribute set and
  // no known password, takes a non-empty `authentication` as the database password (in place of the
  // data source's "Password", converted as a connection text's is), reads the data source's stored keys
  // and takes the default file's folder as DefaultPath. Always SQL_SUCCESS; does not clear earlier
  // diagnostics.
  SQLRETURN Connect(SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* user, SQLSMALLINT userLength,
                    SQLCHAR* authentication, SQLSMALLINT authenticationLength);

  // SQLDriverConnect: the attributes become the pairs of the connection text, completed from the data
  // source it names; the known password is forgotten. The text's password is its "Password", else its
  // non-empty "PWD" (any case); either wins over the data source's. The driver never prompts: the window and the
  // completion mode are not used. The input text goes back unchanged to the output buffer (01004 and
  // SQL_SUCCESS_WITH_INFO when cut).
  SQLRETURN DriverConnect(SQLHWND window, SQLCHAR* text, SQLSMALLINT textLength, SQLCHAR* out,
                          SQLSMALLINT outLength, SQLSMALLINT* outTextLength, SQLUSMALLINT completion);

  // SQLDisconnect: clears the diagnostics; attributes and known password stay with the handle.
  SQLRETURN Disconnect();

  // SQLSetConnectOption / SQLGetConnectOption: SQL_ACCESS_MODE reads and writes "ReadOnly",
  // SQL_CURRENT_QUALIFIER "DefaultPath" (`value` is then a text address); the other options have fixed
  // answers. SQL_CURRENT_QUALIFIER hands out at most kMaxOptionText characters and a NUL.
  SQLRETURN SetOption(SQLUSMALLINT option, SQLULEN value);
  SQLRETURN GetOption(SQLUSMALLINT option, SQLPOINTER value);
  static constexpr size_t kMaxOptionText = 256;

  // SQLGetInfo: the driver's fixed description of itself and a few values of this connection.
  SQLRETURN GetInfo(SQLUSMALLINT type, SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* length);
  // True when SQLGetInfo answers `type` with a text.
  static bool IsTextInfo(SQLUSMALLINT type);

  // The database password the connection knows: filled from the "Password" attribute on first use while
  // empty. GetPassword copies it, PasswordText gives it read-only. Every password of the connection is
  // held as the database's Windows-1252 bytes: connecting converts the attribute (TakePassword).
  void GetPassword(std::string& out);
  const std::string& PasswordText();
  // Replaces the known password (a password the user typed and that opened a database).
  void RememberPassword(const std::string& password) { password_ = password; }

  // The prompt that asks for database passwords; none answers every question with Cancel. The
  // connection does not own it. A new connection starts with the default prompt: none, until the
  // driver library installs its dialog (which itself cancels wherever no display exists).
  void SetPasswordPrompt(PasswordPrompt* prompt) { prompt_ = prompt; }
  static void SetDefaultPasswordPrompt(PasswordPrompt* prompt);
  static PasswordPrompt* DefaultPasswordPrompt();
  // Asks the prompt; the answer (UTF-8, as the dialog gives it) comes back as the database's Windows-1252
  // bytes (PasswordToCp1252), the form every password of the connection is kept and compared in.
  bool AskDatabasePassword(const std::string& path, std::string* answer);
  // True when the connection's access mode is read-only ("ReadOnly" "Y").
  bool IsReadOnly() const {
    const std::string mode = attributes_.Value("ReadOnly");
    return mode == "Y" || mode == "y";
  }

  // How long a changing statement waits, in milliseconds, while another writer holds its file: the
  // "BusyTimeout" attribute (a whole number of milliseconds), else 5,000. 0 does not wait.
  int BusyTimeoutMs() const;

  // Tables kept between statements: a few, the oldest given up first; taking one hands it over whole
  // (it is no longer kept). Connecting anew, disconnecting and freeing give up every kept table.
  static constexpr size_t kKeptTables = 4;
  void KeepTable(const std::string& path, std::unique_ptr<KeptTable> table);
  std::unique_ptr<KeptTable> TakeTable(const std::string& path);
  void ForgetTables();

  // The character set of the client's narrow texts: the "CharSet" attribute as the last connect found it
  // (UTF-8 unless it names Windows-1252). See ClientCharSetOf for the set a call uses.
  ClientCharSet CharSet() const { return charSet_; }
  const CODBCConnection* TextConnection() const override { return this; }

  DataSourceAttributes& Attributes() { return attributes_; }
  const DataSourceAttributes& Attributes() const { return attributes_; }
  CODBCEnvironment* Environment() const { return environment_; }

 private:
  // Converts the "Password" attribute to Windows-1252 (PasswordToCp1252): from the client's connection
  // text (`fromClient`) as its narrow texts are, from the data source as UTF-8.
  void TakePassword(bool fromClient);
  // A connection text without "Password" takes the standard keyword "PWD" (any letter case) as its
  // "Password" when it is not empty.
  void TakeStandardPassword();

  CODBCEnvironment* environment_;
  DataSourceAttributes attributes_{';'};
  std::string password_;
  PasswordPrompt* prompt_;
  ClientCharSet charSet_ = ClientCharSet::kUtf8;
  std::mutex keptMutex_;
  std::vector<std::pair<std::string, std::unique_ptr<KeptTable>>> kept_;  // oldest first
};

}  // namespace corvalin::odbc
