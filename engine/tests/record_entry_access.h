// Tests that build damaged or hand-made records change a record's entry directly, past the database's
// operations (which hand out only a const view).
#pragma once

#include <cstdint>

#include "corvalin_pdb.h"
#include "internal/database_state.h"

namespace corvalin {

inline RecordEntry* MutableEntry(CorvalinPDB& db, uint32_t i) { return db.State().records.MutableEntry(i); }

}  // namespace corvalin
