/*
 * Reads and writes the sync settings text files through EngineFiles. VisitTextLines loads the
 * whole file, capped at 256 MB, and hands each line to a callback. ReadTextLines collects those
 * lines in a vector. WriteTextLines joins lines with CR LF and passes the text to ReplaceFileWith.
 */
#include "settings_text.h"

#include <cerrno>
#include <cstring>

#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"

namespace corvalin {

namespace {

// Larger files are no settings file of ours.
constexpr uint64_t kTextFileLimit = 256u << 20;

}  // namespace

TextFileRead VisitTextLines(const std::string& path, const std::function<bool(std::string_view)>& line,
                            std::string& error) {
  FileBlock block;
  // A file over the limit comes back as EFBIG and gets its own reason, sized by shifting the limit
  // by 20 to give 256.
  const int failed = ReadWholeFile(EngineFiles(), path, &block, kTextFileLimit);
  // A missing file sets no error, leaving the meaning of absence to the caller.
  if (failed == ENOENT) return TextFileRead::kMissing;
  if (failed) {
    error = FileRefusalText("The settings file", path,
                            failed == EFBIG ? "is larger than " + std::to_string(kTextFileLimit >> 20) +
                                                  " MB, more than any settings file"
                                            : FileErrorCause(failed));
    return TextFileRead::kUnreadable;
  }
  const char* bytes = reinterpret_cast<const char*>(block.data.get());
  size_t start = 0;
  while (start < block.size) {
    const void* lf = std::memchr(bytes + start, '\n', block.size - start);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes) : block.size;
    size_t stop = end;
    while (stop > start && bytes[stop - 1] == '\r') --stop;
    if (!line(std::string_view(bytes + start, stop - start))) break;
    // A final LF adds no empty last line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
    start = end + 1;
  }
  return TextFileRead::kRead;
}

TextFileRead ReadTextLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  lines.clear();
  return VisitTextLines(
      path,
      [&lines](std::string_view text) {
        lines.emplace_back(text);
        return true;
      },
      error);
}

bool WriteTextLines(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  const int failed = ReplaceFileWith(EngineFiles(), path, [&](WritableFile& file) {
    std::string text;
    for (const std::string& line : lines) {
      text += line;
      text += "\r\n";
    }
    return file.Append(text.data(), text.size());
  });
  // The failure is read as an errno value for strerror.
  if (failed) error = "Cannot write " + path + ": " + std::strerror(failed);
  return failed == 0;
}

}  // namespace corvalin
