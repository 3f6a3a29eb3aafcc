// What a program keeps resident once it has started and is waiting for the user: SettleAtRest gives the
// heap's free pages back to the system (malloc_trim), once the start is over (after the first paint);
// the start builds and drops much that is not kept (the settings read, the window's first layout).
#pragma once

namespace corvalin {

void SettleAtRest();

}  // namespace corvalin
