/*
 * Reads a size-bounded text file through the engine's file system, and moves a damaged file aside
 * under a free name. ReadTextFileBounded opens the file, checks its size against the limit before
 * any read, then reads it whole under the same limit. Each failure becomes a state with its cause
 * text rather than an exception. KeepDamagedFileAside tries names in turn: it links the file under
 * the new name, then removes the old name, so the file always has at least one name.
 */
#include "text_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "file_checks.h"
#include "file_system.h"

namespace corvalin {

TextFile ReadTextFileBounded(const std::string& path, uint64_t limit) {
  TextFile result;
  std::unique_ptr<ReadableFile> file;
  if (const int error = EngineFiles().OpenForReading(path, &file)) {
    // Only ENOENT and ENOTDIR count as missing; any other open error makes the file unreadable.
    result.state = error == ENOENT || error == ENOTDIR ? TextFileState::Missing : TextFileState::Unreadable;
    result.cause = FileErrorCause(error);
    return result;
  }
  result.size = file->Size();
  if (result.size > limit) {
    result.state = TextFileState::TooLarge;
    result.cause = "is " + GroupedCount(result.size) + " bytes, larger than such a file can be (" +
                   GroupedCount(limit) + " bytes)";
    return result;
  }
  FileBlock block;
  if (const int error = ReadWholeFile(*file, &block, limit)) {
    result.state = TextFileState::Unreadable;
    result.cause = FileErrorCause(error);
    return result;
  }
  result.text.assign(reinterpret_cast<const char*>(block.data.get()), block.size);
  result.state = TextFileState::Read;
  return result;
}

std::string KeepDamagedFileAside(const std::string& path, std::string& error) {
  FileSystem& files = EngineFiles();
  for (int n = 1; n <= 99; ++n) {
    const std::string aside = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
    // A second name first (refused when taken), then the first one goes: no file kept before is replaced.
    const int linked = files.Link(path, aside);
    // That name is already taken, so the next suffix is tried.
    if (linked == EEXIST) continue;
    if (linked) {
      error = std::strerror(linked);
      return std::string();
    }
    if (const int removed = files.Remove(path)) {
      // The original name could not be removed, so the new link is dropped again, leaving the file
      // under its own name only.
      files.Remove(aside);
      error = std::strerror(removed);
      return std::string();
    }
    return aside;
  }
  error = "every name from .damaged to .damaged-99 beside it is taken";
  return std::string();
}

}  // namespace corvalin
