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

int OpenPath(CorvalinPDB& db, const char* path, int recheck, EngineHost& host) {
  db.SetFilePath(path);
  return OpenWithMessage(db, recheck, host);
}

int OpenWithMessage(CorvalinPDB& db, int recheck, EngineHost& host) {
  char message[kMessageSize] = {};
  const int result = db.Open(message, sizeof message, recheck);
  // The tool builds' Open has traced its message already.
  if (!result && !Engine().profile.messagesToTrace) host.ShowMessage("Error", message, MessageIcon::Warning);
  return result;
}

int FindAgainShowing(CorvalinPDB& db, int first, int firstField, int* outPosition, int* outColumn,
                     const LinkFilter* link, EngineHost& host) {
  const int found = FindAgain(db, first, firstField, outPosition, outColumn, link);
  if (found < 0) TellHost(host, "NOT FOUND", "Not Found in Database!", MessageIcon::Warning);
  return found;
}

int CanSortByField(const CorvalinPDB& db, int field, int showMessages, EngineHost& host) {
  char text[kMessageSize];
  if (CheckSortField(db, field, text, sizeof text)) return 1;
  if (!text[0]) return 0;
  if (db.State().info.fields[field].encrypted)
    TellHost(host, "ERROR!", text, MessageIcon::Warning);
  else if (showMessages)
    TellHost(host, "INFO", text, MessageIcon::Warning);
  return 0;
}

int CheckAccessLevel(const CorvalinPDB* db, int operation, int show) {
  if (!db) return 0;
  return CheckAccessLevelOf(db->State().info, operation, show, db->IsQuiet() != 0);
}

}  // namespace corvalin
