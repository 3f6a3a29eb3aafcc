// What a program keeps resident once it has started (see resident_memory.h).
#include "resident_memory.h"

#include <malloc.h>

namespace corvalin {

void SettleAtRest() { malloc_trim(0); }

}  // namespace corvalin
