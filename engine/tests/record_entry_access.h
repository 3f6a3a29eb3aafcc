// Tests that build damaged or hand-made records change a record's entry directly, past the database's
// operations (which hand out only a const view).
#pragma once

#include <cstdint>

#include "corvalin_pdb.h"

namespace corvalin {

struct CorvalinPDBTestAccess {
  static RecordEntry* Entry(CorvalinPDB& db, uint32_t i) { return db.EntryAt(i); }
};

inline RecordEntry* MutableEntry(CorvalinPDB& db, uint32_t i) { return CorvalinPDBTestAccess::Entry(db, i); }

}  // namespace corvalin
