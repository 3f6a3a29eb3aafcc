// The state behind a database handle (CorvalinPDB): what the handle's operations and the engine's layers
// below it work on. The handle owns one and gives it to the engine's own code through State().
#pragma once

#include "engine_internal.h"

#include "corvalin_pdb.h"
#include "record_table.h"

namespace corvalin {

struct DatabaseState {
  // The data records.
  RecordTable records;
};

}  // namespace corvalin
