// Data sources of the driver. A data source names a folder of database files (DefaultPath), optionally one
// default database file (DefaultFile), a description and the database password. DataSourceAttributes is
// the key/value set of one connection or of one ConfigDSN call; it reads and writes the data source
// registry (odbc.ini) only through the ODBC installer functions.
//
// Keys: "DSN" (the section name), "Description", "DefaultPath", "DefaultFile", "ReadOnly" ("Y" means
// read-only) and "Password". Keys compare byte by byte, case included.
#pragma once

#include <map>
#include <string>

#include "odbc_api.h"

namespace corvalin::odbc {

// The keys kept in a data source's section, in the order they are written.
inline constexpr const char* kStoredKeys[] = {"Description", "DefaultPath", "DefaultFile", "Password"};
// The keys a connection reads from its data source's section: the stored ones, and those a user adds by
// hand ("BusyTimeout" in milliseconds, "ReadOnly").
inline constexpr const char* kReadKeys[] = {"Description", "DefaultPath", "DefaultFile", "Password", "BusyTimeout",
                                            "ReadOnly"};
// Keys a data source may hold that are written only when given: "CharSet" (the character set of the
// connection's narrow texts, see client_text.h).
inline constexpr const char* kOptionalKeys[] = {"CharSet"};

class DataSourceAttributes {
 public:
  explicit DataSourceAttributes(char separator = ';') : separator_(separator) {}

  // Replaces the whole set by the pairs of `text` ("key=value" joined by the separator; a value may be
  // braced, "{...}", and then may hold the separator). After a value the parser skips the closing brace
  // of a braced value, one separator and any blanks, so "a=1;b=2" and "a=1; b=2" read alike. A key given
  // twice keeps its first value. A null text gives an empty set.
  void Parse(const char* text, char separator);

  // Replaces the whole set by an installer attribute list: texts ended by a NUL each, the list ended by
  // an empty text (a second NUL). Each text is read as by Parse, so "a=1\0b=2\0\0" and "a=1; b=2\0\0"
  // both give two pairs.
  void ParseList(const char* list, char separator);

  // Adds the keys kReadKeys of the data source named by "DSN" from odbc.ini (user file, then system file).
  // A key that is present keeps its value; a key the file does not hold (or holds empty) is not added.
  void ReadFromIni();

  // Writes the four stored keys (absent ones as empty texts) into the section named by "DSN" of the
  // file the installer's configuration mode selects. The password is written only to the user's file,
  // which is first made readable and writable by its owner alone; in the system file it is written
  // empty. False when any write failed or the user's file could not be made private.
  bool WriteToIni() const;

  // When "DefaultFile" holds a folder part (up to its last "\", "/" or ":"), that folder becomes
  // "DefaultPath"; "DefaultFile" keeps its text.
  void SplitDefaultFile();

  // The value of `key`, the empty text when absent.
  std::string Value(const std::string& key) const;
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  // Adds a pair unless the key is present (the earlier value stays).
  void Add(const std::string& key, const std::string& value) { values_.emplace(key, value); }
  // Sets a key's value, replacing any earlier one.
  void Set(const std::string& key, const std::string& value) { values_[key] = value; }
  void Clear() { values_.clear(); }

  char Separator() const { return separator_; }
  const std::map<std::string, std::string>& Values() const { return values_; }

 private:
  void ParsePairs(const char* text, size_t length);

  char separator_;
  std::map<std::string, std::string> values_;
};

// The path of the user's data source file that the installer writes to (ODBCINI, else the home folder's
// ".odbc.ini").
std::string UserDataSourceFile();

}  // namespace corvalin::odbc
