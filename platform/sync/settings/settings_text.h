// The text files of the sync settings: read whole and cut into lines (LF ends a line; CR and LF at its
// end are dropped), written whole with CR LF through a temporary file renamed over the old one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin {

enum class TextFileRead { kRead, kMissing, kUnreadable };

// The lines of the file, as bytes. kMissing when there is no file, kUnreadable (with `error`) when it
// cannot be read.
TextFileRead ReadTextLines(const std::string& path, std::vector<std::string>& lines, std::string& error);
// The same, each line handed to `line` in turn (valid during the call) rather than kept; `line` gives
// false to stop reading (the result is then still kRead).
TextFileRead VisitTextLines(const std::string& path, const std::function<bool(std::string_view)>& line,
                            std::string& error);
// Writes the lines, each followed by CR LF; the old file stays when writing fails. False with `error`.
bool WriteTextLines(const std::string& path, const std::vector<std::string>& lines, std::string& error);

}  // namespace corvalin
