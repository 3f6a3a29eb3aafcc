// printf-style formatting into a std::string, for the sync's log and trace texts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace corvalin {

// Formats into a 512-byte stack buffer first and returns at once when the text fits, so most log
// lines need no heap allocation. It works on a copy of `args` because a va_list can be walked only
// once, and a formatting error gives an empty string.
inline std::string SyncFormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  // vsnprintf reported the full length `n`, so a 700-character text is formatted again into 701
  // bytes, which leaves room for the terminator; the terminator is then trimmed away.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::string SyncFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string SyncFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = SyncFormatV(format, args);
  va_end(args);
  return out;
}

}  // namespace corvalin
