// What a program needs to hold a database without working on it: the database class declared, and the
// visible-record table of a list window. The database's operations are in corvalin_pdb.h.
#pragma once

#include <cstdint>
#include <memory>

namespace corvalin {

class CorvalinPDB;

// A record buffer the caller owns (full-size record buffers, raw record bytes).
using RecordBuffer = std::unique_ptr<uint8_t[]>;

// The visible-record table of a list window: entries 0 .. n-1 hold record positions in display order,
// entry 65,000 holds n; nothing past n is read. A table made with plain `new` is not zeroed (a database
// of the tool builds makes one whenever it is made, and most never show a list); one made with
// make_unique or as a static is.
struct FilterTable {
  uint32_t entries[65001];
  uint32_t& Count() { return entries[65000]; }
  uint32_t Count() const { return entries[65000]; }
};

}  // namespace corvalin
