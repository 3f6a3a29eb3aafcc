// The database operations that show their refusals through the caller's host.
#include "database_messages.h"

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "search.h"
#include "security.h"
#include "sort.h"

namespace corvalin {

namespace {
constexpr size_t kMessageSize = 1400;  // as Open's own message buffer
}  // namespace

// The path is stored on the database before the open, which reads it from there; the open's result
// is passed back unchanged.
DatabaseResult OpenPath(CorvalinPDB& db, const char* path, int recheck, EngineHost& host) {
  db.SetFilePath(path);
  return OpenWithMessage(db, recheck, host);
}

DatabaseResult OpenWithMessage(CorvalinPDB& db, int recheck, EngineHost& host) {
  DatabaseResult result = db.Open(recheck);
  ShowOpenRefusal(result, host);
  return result;
}

void ShowOpenRefusal(const DatabaseResult& opened, EngineHost& host) {
  // The tool builds' Open has traced its message already.
  if (!opened.ok && !Engine().profile.messagesToTrace)
    host.ShowMessage("Error", opened.message.c_str(), MessageIcon::Warning);
}

int FindAgainShowing(CorvalinPDB& db, int first, int firstField, int* outPosition, int* outColumn,
                     const LinkFilter* link, EngineHost& host) {
  // A negative index is the not-found case; an index of zero or more returns without any message.
  const int found = FindAgain(db, first, firstField, outPosition, outColumn, link);
  if (found < 0) TellHost(host, "NOT FOUND", "Not Found in Database!", MessageIcon::Warning);
  return found;
}

int CanSortByField(const CorvalinPDB& db, int field, int showMessages, EngineHost& host) {
  char text[kMessageSize];
  // CheckSortField writes its reason into text; an empty reason refuses the field without showing
  // anything.
  if (CheckSortField(db, field, text, sizeof text)) return 1;
  if (!text[0]) return 0;
  if (db.State().info.fields[field].encrypted)
    TellHost(host, "ERROR!", text, MessageIcon::Warning);
  else if (showMessages)
    TellHost(host, "INFO", text, MessageIcon::Warning);
  return 0;
}

int CheckAccessLevel(const CorvalinPDB* db, int operation, int show, bool unattended) {
  // A null database is refused (0) without asking; otherwise the database's quiet setting, turned
  // into a bool, goes to the shared check.
  if (!db) return 0;
  return CheckAccessLevelOf(db->State().info, operation, show, db->IsQuiet() != 0, unattended);
}

}  // namespace corvalin
