/*
 * Provides the locked read-edit-replace cycle behind the notification store and the calendar, plus
 * a strict decimal parser. ReadHeldFile loads a whole file through the engine's file layer.
 * ChangeHeldFile creates the file when needed, takes the engine's lock on it, reads it, lets a
 * callback edit the text and replaces the file with the result.
 */
#include "held_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "file_replace.h"
#include "file_system.h"

namespace corvalin::handheld {

bool ParseDecimal(const std::string& text, uint32_t* value) {
  // Empty text, signs and anything longer than 10 characters are rejected; among 10-digit values
  // "4294967295" passes and "4294967296" fails the UINT32_MAX check.
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

bool ReadHeldFile(const std::string& file, uint64_t limit, std::string* text, std::string* error) {
  text->clear();
  FileBlock block;
  const int code = ReadWholeFile(EngineFiles(), file, &block, limit);
  // A missing file is not an error: *text was already cleared, so it reads as empty.
  if (code == ENOENT) return true;
  if (code != 0) {
    *error = file + ": " + std::strerror(code);
    return false;
  }
  text->assign(reinterpret_cast<const char*>(block.data.get()), block.size);
  return true;
}

bool ChangeHeldFile(const std::string& file, uint64_t limit,
                    const std::function<HeldChange(std::string& text, std::string* error)>& change, std::string* error) {
  error->clear();
  // The file must exist to be held: an empty one is an empty store.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = file + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  std::unique_ptr<FileLock> hold;
  // The lock lives in `hold` and is released when the function returns on any path.
  int code = HoldFileForChange(EngineFiles(), file, kDefaultHoldWaitMs, &hold);
  if (code != 0) {
    *error = file + ": " + std::strerror(code);
    return false;
  }
  std::string text;
  if (!ReadHeldFile(file, limit, &text, error)) return false;
  const HeldChange what = change(text, error);
  if (what == HeldChange::Fail) return false;
  if (what == HeldChange::Keep) return true;
  // Only a Write reaches the replacement, which writes the whole changed text in place of the
  // file.
  code = ReplaceFileWith(EngineFiles(), file, [&text](WritableFile& out) { return out.Append(text.data(), text.size()); });
  if (code != 0) {
    *error = file + ": " + std::strerror(code);
    return false;
  }
  return true;
}

}  // namespace corvalin::handheld
