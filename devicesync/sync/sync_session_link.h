// What the walkers and the device database handler need of the run's sync session: starting it for the
// partner, its folders, and its run log and debug log. SyncPPC (sync_session.h) is the real one; tests
// put a stand-in of their own in its place.
//
// Texts: the user name is UTF-8; device paths are Windows-1252 with "\"; desktop paths are UTF-8 with "/".
#pragma once

#include <cstdint>
#include <string>

namespace corvalin {

class SyncSessionLink {
 public:
  virtual ~SyncSessionLink() = default;

  // Starts the session for the partner (device id, user name); true when it is initialised.
  virtual bool Init(int32_t deviceId, const std::string& user) = 0;
  // Ends the session (summary lines, plug-in end, syncdb.dat); its result.
  virtual bool Done(bool summary) = 0;
  // The per-partner desktop folder (no trailing "/"); "" before Init.
  virtual std::string GetCorvalinDesktopDir() = 0;
  // The device folder taken when the device names no better one: "My Documents\Corvalin".
  virtual std::string GetCorvalinPPCDir() = 0;

  // A run-log line, with the time prefix when asked.
  virtual void LogMessage(bool timePrefix, const std::string& text) = 0;
  // LogMessage only when verbose logging is on.
  virtual void LogVerbose(bool timePrefix, const std::string& text) = 0;
  // The two lines of an error of the current database.
  virtual void LogDatabaseError(const std::string& text) = 0;
  // A time-stamped line of the debug log, written only while debug logging is on.
  virtual void DebugLine(const std::string& text) = 0;
  // Whether debug lines are written now, so that a caller can leave out making the text of many.
  virtual bool DebugLoggingOn() { return true; }
};

}  // namespace corvalin
