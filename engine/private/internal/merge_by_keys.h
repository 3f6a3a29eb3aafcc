// The merge of two copies by their records' keys alone (MultiSync): the engine's own step after the
// pairing. Programs merge two copies through the pairing's doors (record_pairing.h: MergeCopies,
// MergeCopyInto), which pair the records by the one rule first, so that a program cannot merge by keys
// records that a key does not tell apart (a header lost, a key shared or taken over): it does not compile
// (BuildFiles.EngineInternalUnreachable shows it).
#pragma once

#include "engine_internal.h"

#include "merge.h"

namespace corvalin {

// Merges B into A (and A into B when twoWay) in memory; neither is saved. 1 when anything in A or B
// changed, 0 when nothing did, -1 when the two are not copies of one database or the merge could not get
// its working memory (nothing changed, counters 0). Record 0 of A (and of B, two-way) always takes the
// merge partner's id and the merge time; those databases are marked modified. Null options: all four
// set; null result: the counters are dropped. Records without a sync header are matched by their fields.
// Its link name is the engine's own (the asm label): a program that declares it itself does not link.
int MultiSync(CorvalinPDB* a, CorvalinPDB* b, int twoWay, const MergeOptions* options = nullptr,
              MergeResult* result = nullptr, MergeChangeHints* hints = nullptr) __asm__("corvalin_engine_own_MultiSync");

}  // namespace corvalin
