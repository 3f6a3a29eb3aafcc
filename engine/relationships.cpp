// Relationship lookups. Placeholder until linked databases are implemented: nothing is found.
#include "relationships.h"

int LookupLinkedValue(const CorvalinPDB*, const uint8_t*, uint32_t, int, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  return 0;
}

int MatchRelationship(const uint8_t*, uint32_t, int, const uint8_t*, size_t, const CorvalinPDB*) { return 0; }
