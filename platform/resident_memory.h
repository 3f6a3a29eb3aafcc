// What a program keeps resident once it has started and is waiting for the user:
// - ReleaseLoaderPages gives back the pages of every loaded object's leading read-only segment (the ELF
//   and program headers, dynamic symbol and string tables, symbol hash and relocation tables). The
//   dynamic loader reads them while it loads and binds a library (all at once, as the Qt libraries bind
//   now); afterwards they are read only when another library or plug-in is loaded or a symbol is looked
//   up. The pages come from the file, unchanged, so dropping them from this process's page tables loses
//   nothing: a later read maps them again from the page cache. Writable, executable and relocated
//   read-only (RELRO) parts, and objects that relocate their text, are left as they are.
// - SettleAtRest does that and gives the heap's free pages back to the system (malloc_trim), once the
//   start is over (after the first paint).
// Both only drop what a later access can bring back; neither changes what the program does.
#pragma once

#include <cstddef>

namespace corvalin {

// Returns the number of bytes given back (whole pages, resident or not).
std::size_t ReleaseLoaderPages();
void SettleAtRest();

}  // namespace corvalin
