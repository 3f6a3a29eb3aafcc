// Reading a small text file the programs keep (a settings file, a store of settings, a list): through the
// engine's file system, so that the open never waits on a named pipe and never reads a device, and only
// when the file is no larger than such a file can be. Nothing is read of a file that is refused.
#pragma once

#include <cstdint>
#include <string>

namespace corvalin {

// What became of the read.
enum class TextFileState {
  Read,        // `text` holds the whole file
  Missing,     // there is no file at the path (nor a folder in its way)
  Unreadable,  // not a regular file, or it may not be read, or a read failed (the file is left as it is)
  TooLarge,    // a regular file larger than the limit: no file of this kind can be that large
};

struct TextFile {
  TextFileState state = TextFileState::Missing;
  std::string text;
  // When not Read: the words after the file's name ("is not a regular file (a device or a pipe)", "is
  // 2,147,483,648 bytes, larger than such a file can be (16,777,216 bytes)"), for FileRefusalText.
  std::string cause;
  uint64_t size = 0;  // the file's size, when it could be opened
};

// Reads the whole regular file at `path` when it is at most `limit` bytes.
TextFile ReadTextFileBounded(const std::string& path, uint64_t limit);

// Keeps a damaged file aside before a new one takes its place: gives it the first free name of
// "<path>.damaged", "<path>.damaged-2", ... "<path>.damaged-99" (never replacing a file kept before)
// and gives that name; "" with the cause in `error` when it could not be moved.
std::string KeepDamagedFileAside(const std::string& path, std::string& error);

}  // namespace corvalin
