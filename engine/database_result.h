// What opening or saving a database reports, in one form for both: success, or the cause of the
// failure and the engine's sentence that names the file. The caller has it with the call; nothing is
// read from the database afterwards to learn what went wrong.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace corvalin {

struct DatabaseResult {
  bool ok = false;
  // The errno value behind a failure that has one (the file could not be opened, read or written, memory
  // ran out); 0 on success and for a file Open refuses for what it holds (damaged, not a database, ...).
  // A failed save always has one: EIO where the system gave none (a file Open would refuse, not written).
  int error = 0;
  // The cause as words after the file's name, as the engine's file judge gives them ("does not exist",
  // "is damaged: its layout (record 0) cannot be decoded", for a save the system's words for the errno
  // value, or for a save refused because Open would refuse the file it writes the judge's words for what
  // is wrong, "record 106: field 2 (Price) (Float) holds 26 bytes where its type keeps at most 17");
  // "" on success.
  std::string cause;
  // A failure's sentence, naming the file: Open's "The database <file> <cause>.", Save's "Cannot Save
  // File: <file> (<reason>)". "" on success.
  std::string message;
  // Open only, on success: the access-level note of a database that allows no opening
  // ("Action Not Allowed for this Database!", with the profile's access check on open); else "".
  std::string note;
  // Open only, on success: what was read otherwise than the file stores it, one sentence for each cause
  // naming the file ("The database <file> has 40 bytes after the fields of record 107, which were left
  // out."), each also told once through the engine's host.
  std::vector<std::string> warnings;

  explicit operator bool() const { return ok; }
};

// A failed save's result: the errno value (EIO when there is none), its words and the sentence naming the
// file ("Cannot Save File: <file> (<reason>)").
template <typename Result = DatabaseResult>
Result SaveFailureResult(const std::string& file, int error) {
  Result result;
  result.error = error ? error : EIO;
  result.cause = std::strerror(result.error);
  result.message = "Cannot Save File: " + file + " (" + result.cause + ")";
  return result;
}

// The sentence of an Open that memory ran out for.
inline constexpr char kOpenOutOfMemoryText[] = "Not enough memory to read in database values!";

}  // namespace corvalin
