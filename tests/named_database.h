// A small database file for tests and benchmarks of the programs that list databases: a name, a
// category and a number of records with one Text field ("Name", 20 characters).
#pragma once

#include <string>

namespace corvalin {

// Writes the database to `path` (its folder made when missing); 1 when written.
int WriteNamedDatabase(const std::string& path, const char* name, const char* category, int records = 0);

}  // namespace corvalin
