// Small database files for tests and benchmarks: for the programs that list databases, a name, a
// category and a number of records with one Text field ("Name", 20 characters); for the programs that
// copy and merge records (the sync), a database of one Text field whose records hold given texts, read
// back and edited by those texts.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvalin {

class CorvalinPDB;

// Writes the database to `path` (its folder made when missing); 1 when written.
int WriteNamedDatabase(const std::string& path, const char* name, const char* category, int records = 0);

// Writes a database named `name` whose field 0 is a Text field, with one record (a new record header) per
// value, to `path`; "" when written, else what failed.
std::string WriteTextValuesDatabase(const std::string& path, const std::string& name,
                                    const std::vector<std::string>& values);
// The texts of field 0 of the database file at `path`, record by record; empty when it does not open
// (OpenPath: the refusal goes to the host).
std::vector<std::string> ReadTextValues(const std::string& path);
// Changes the database file at `path` by its texts of field 0: `change` maps an old text to its new one
// ("" deletes the record; a changed record gets a new modification stamp), `add` is appended, then
// `edit` (when given) changes the database as it likes; the database is saved as changed. "" when saved,
// else what failed.
std::string EditTextValues(const std::string& path, const std::map<std::string, std::string>& change,
                           const std::vector<std::string>& add,
                           const std::function<void(CorvalinPDB&)>& edit = nullptr);

}  // namespace corvalin
