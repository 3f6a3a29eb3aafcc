// Saves a database that a program without QtTest (a screen tour, a benchmark) made for itself; a fixture
// that cannot be written ends the program with a message, as nothing it would show or measure is true.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "corvalin_pdb.h"

namespace corvalin::handheld {

inline void SaveFixture(CorvalinPDB& db) {
  if (db.Save().ok) return;
  std::fprintf(stderr, "cannot write the database %s\n", db.GetFilePath());
  std::exit(1);
}

}  // namespace corvalin::handheld
