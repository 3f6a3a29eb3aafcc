// The database operations that tell the user what went wrong: each runs the database object's own
// operation, which only reports (a result and a message text), and shows that message through the host
// the caller gives (in the tool builds, which send messages to the trace hook, it is traced instead); and
// the access check of a database, which asks and refuses through the context's host.
#pragma once

#include <cstdint>

#include "database_result.h"
#include "engine_context.h"

namespace corvalin {

class CorvalinPDB;
struct LinkFilter;  // filters.h

// Sets the database's path and opens it (OpenWithMessage).
DatabaseResult OpenPath(CorvalinPDB& db, const char* path, int recheck, EngineHost& host = *Engine().host);
// CorvalinPDB::Open, a refusal shown (ShowOpenRefusal). Open's result.
DatabaseResult OpenWithMessage(CorvalinPDB& db, int recheck, EngineHost& host = *Engine().host);
// Shows the sentence of a refused open in a box captioned "Error" with a warning icon (nothing for an
// open that succeeded; in the tool builds, whose Open traces its sentence, nothing either).
void ShowOpenRefusal(const DatabaseResult& opened, EngineHost& host = *Engine().host);
// FindAgain; when nothing is found "Not Found in Database!" (caption "NOT FOUND").
int FindAgainShowing(CorvalinPDB& db, int first, int firstField, int* outPosition, int* outColumn,
                     const LinkFilter* link, EngineHost& host = *Engine().host);
// CheckSortField: 1 when field j may be a sort key, else 0 and the reason is shown: always
// for an encrypted field (caption "ERROR!"), for the others (caption "INFO") only with showMessages.
int CanSortByField(const CorvalinPDB& db, int field, int showMessages, EngineHost& host = *Engine().host);
// The access check of operation n (security.h) on the database: CheckAccessLevelOf over its record 0 and
// its quiet setting, `unattended` when nobody is there to answer a prompt. 1 allowed, 2 view only, 0
// refused (also for a null database).
int CheckAccessLevel(const CorvalinPDB* db, int operation, int show, bool unattended = false);

}  // namespace corvalin
