// Text utilities on NUL-terminated Windows-1252 texts: tokens, lists, bounded copies, replacement,
// case-blind search, line breaks and XML names.
#include "text_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "codepage.h"
#include "engine_context.h"

namespace corvalin {

int32_t LeadingInteger(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Stopping just past max + 1 keeps the 64-bit value from overflowing on long runs of digits.
    // It still lets "-2147483648" reach the minimum exactly: its digits give max + 1, which
    // negates to min.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) break;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

namespace {

// Folds through the Windows-1252 table, so accented letters fold as well as ASCII.
uint8_t Lower(char c) { return ToLower1252(static_cast<uint8_t>(c)); }

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Copies from p up to (not including) a stop character or the end, cut to destSize - 1 characters.
void CopyUntil(const char* p, char stop, char* dest, size_t destSize) {
  // With no room at all, not even the terminator is written.
  if (destSize == 0) return;
  size_t k = 0;
  while (*p && *p != stop) {
    // Characters past the room are skipped, but the walk goes on to the stop character.
    if (k + 1 < destSize) dest[k++] = *p;
    ++p;
  }
  dest[k] = '\0';
}

// Position of token n by the shared skipping rule, or null when the text ends before it begins.
const char* SkipTokens(const char* p, int n, char separator) {
  // Example with ',' and n = 1: for "a,,b" the walk skips "a" and one ',', then the run ",": the
  // result is at "b". For "a" it reaches the end and gives null; for "a," it gives an empty token.
  for (int i = 0; i < n; ++i) {
    while (*p == separator) ++p;
    while (*p && *p != separator) ++p;
    if (!*p) return nullptr;
    ++p;  // the separator that ends the token
  }
  while (*p == separator) ++p;
  return p;
}

bool MatchesAt(const char* text, const char* find, size_t length, bool caseSensitive) {
  // A case-blind compare also stops at the end of the text, so a text shorter than find never
  // matches.
  if (caseSensitive) return std::strncmp(text, find, length) == 0;
  for (size_t k = 0; k < length; ++k) {
    if (!text[k] || Lower(text[k]) != Lower(find[k])) return false;
  }
  return true;
}

// The line-break walk shared by ToCrLf and NormalizeLineBreaks: at most limit source characters.
void ConvertBreaksLimited(const char* source, char* dest, int n, bool crlf) {
  size_t out = 0;
  int read = 0;
  const int limit = n - 1;
  const char* p = source;
  while (*p && read < limit) {
    const char c = *p++;
    ++read;
    if (IsBreak(c)) {
      if (crlf) dest[out++] = '\r';
      dest[out++] = '\n';
      // The second character must differ from the first, so LF LF is two breaks.
      if (IsBreak(*p) && *p != c) {  // the second character of a CR LF or LF CR pair
        ++p;
        ++read;
      }
    } else {
      dest[out++] = c;
    }
  }
  dest[out] = '\0';
}

// The bounded walk shared by ConvertLineBreaksToLF and ConvertLineBreaksToCRLF.
size_t ConvertBreaksSized(const char* src, char* dst, size_t size, bool crlf) {
  const size_t length = std::strlen(src);
  // With no room, nothing is written, but the source length is still returned.
  if (size == 0) return length;
  size_t out = 0;
  size_t read = 0;
  const char* p = src;
  while (*p && read + 1 < size) {
    const char c = *p;
    if (IsBreak(c)) {
      const size_t need = crlf ? 2 : 1;
      // A break that would leave no room for the terminator ends the copy, so a lone CR is never
      // written.
      if (out + need + 1 > size) break;
      ++p;
      ++read;
      if (crlf) dst[out++] = '\r';
      dst[out++] = '\n';
      if (IsBreak(*p) && *p != c) {
        ++p;
        ++read;
      }
    } else {
      // A plain character needs room for itself and the terminator.
      if (out + 2 > size) break;
      dst[out++] = c;
      ++p;
      ++read;
    }
  }
  dst[out] = '\0';
  // The source length, whatever was cut; a caller can compare it with size to find truncation.
  return length;
}

}  // namespace

int ExtractDelimitedToken(const char* source, char* dest, int n, char separator, size_t destSize) {
  if (destSize) dest[0] = '\0';
  if (!source || n < 0) return -1;
  const char* p = SkipTokens(source, n, separator);
  if (!p) return -1;
  CopyUntil(p, separator, dest, destSize);
  return 0;
}

int ExtractToken(const char* source, char* dest, int n, char separator, char endChar, size_t destSize) {
  if (destSize) dest[0] = '\0';
  if (!source || n < 0) return -1;
  const char* p = SkipTokens(source, n, separator);
  if (!p) return -1;
  // Differs from ExtractDelimitedToken only in where the copy stops.
  CopyUntil(p, endChar, dest, destSize);
  return 0;
}

int ExtractQuotedToken(const char* source, char* dest, int n, char open, char close, size_t destSize) {
  if (destSize) dest[0] = '\0';
  if (!source || n < 0) return -1;
  const char* p = source;
  // Skip n whole groups.
  for (int g = 0; g < n; ++g) {
    while (*p && *p != open) ++p;
    // There are fewer than n opening characters, so there is no group n.
    if (!*p) return -1;
    ++p;
    int depth = 1;
    while (*p && depth > 0) {
      if (*p == open) {
        ++depth;
      } else if (*p == close) {
        --depth;
      }
      ++p;
    }
    // An unbalanced group before group n gives -1. The wanted group itself may run to the end of
    // the text and still gives 0.
    if (depth > 0) return -1;
  }
  while (*p && *p != open) ++p;
  if (!*p) return -1;
  ++p;
  size_t k = 0;
  int depth = 1;
  for (; *p; ++p) {
    if (*p == open) {
      ++depth;
    } else if (*p == close && --depth == 0) {
      break;
    }
    if (k + 1 < destSize) dest[k++] = *p;
  }
  if (destSize) dest[k] = '\0';
  return 0;
}

const char* NthStringInList(const char* list, int n) {
  if (!list) return nullptr;
  const char* p = list;
  // n of 0 or less returns the list itself.
  for (int i = 0; i < n; ++i) {
    if (!*p) return nullptr;  // the empty string ends the list
    p += std::strlen(p) + 1;
  }
  return p;
}

char* NthStringInList(char* list, int n) {
  return const_cast<char*>(NthStringInList(static_cast<const char*>(list), n));
}

void CopyBounded(char* dest, const char* source, int n) {
  if (n < 0) n = 0;
  size_t k = 0;
  if (source)
    for (; k < static_cast<size_t>(n) && source[k]; ++k) dest[k] = source[k];
  // The padding makes the exact count hold even for a short source. A negative n is taken as 0,
  // which writes one NUL.
  for (; k < static_cast<size_t>(n); ++k) dest[k] = '\0';
  dest[n] = '\0';
}

void TrimLeadingSpaces(char* dest, const char* source) {
  const char* p = source;
  while (*p == ' ' || *p == '\t') ++p;
  // memmove, since dest may be the source itself.
  std::memmove(dest, p, std::strlen(p) + 1);
}

void CopyLowerCase(char* out, const char* in) {
  size_t k = 0;
  for (; in[k]; ++k) out[k] = static_cast<char>(Lower(in[k]));
  out[k] = '\0';
}

void FillBytes(void* buffer, size_t offset, size_t count, uint8_t byte) {
  std::memset(static_cast<uint8_t*>(buffer) + offset, byte, count);
}

char* IntToText(char* buffer, int value) {
  // 12 bytes hold the longest int text, "-2147483648", and its terminator.
  std::snprintf(buffer, 12, "%d", value);
  return buffer;
}

int ReplaceText(const char* source, char* dest, int n, const char* find, const char* replacement,
                int caseSensitive) {
  if (!source || !dest || n < 0) return -1;
  const size_t findLength = find ? std::strlen(find) : 0;
  const char* with = replacement ? replacement : "";
  // The result is built aside; without memory for it the destination gets the source, cut to n.
  const int built = GuardMemory(-2, [&] {
    std::string work;
    work.reserve(static_cast<size_t>(n) + 1);
    const char* p = source;
    while (*p) {
      if (findLength && MatchesAt(p, find, findLength, caseSensitive != 0)) {
        work += with;
        p += findLength;
      } else {
        work += *p++;
      }
      // Checked after each step, so an oversized result stops early and dest is never written.
      if (work.size() > static_cast<size_t>(n)) return -1;
    }
    // Copied only after the whole source has been read into work, which is why dest may be the
    // same buffer as source.
    std::memcpy(dest, work.c_str(), work.size() + 1);
    return 0;
  });
  if (built == -2) {
    if (dest != source)
      CopyBounded(dest, source,
                  static_cast<int>(std::min<size_t>(std::strlen(source), static_cast<size_t>(n))));
    return -1;
  }
  return built;
}

const char* FindTextNoCase(const char* text, const char* search) {
  // An empty text gives null even for an empty search.
  if (!text || !search || !*text) return nullptr;
  const size_t length = std::strlen(search);
  for (const char* p = text; *p; ++p)
    if (MatchesAt(p, search, length, false)) return p;
  return nullptr;
}

char* FindTextNoCase(char* text, const char* search) {
  return const_cast<char*>(FindTextNoCase(static_cast<const char*>(text), search));
}

int CompareTextNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = Lower(*a), cb = Lower(*b);
    // Compares folded byte values from 0 to 255, so bytes above 127 sort after ASCII. The loop
    // ends at the first difference or at a shared terminator.
    if (ca != cb || !ca) return ca - cb;
  }
}

int LastWordBreak(const char* text) { return LastWordBreak(text, static_cast<int>(std::strlen(text))); }

int LastWordBreak(const char* text, int length) {
  int blank = length - 1;
  while (blank >= 0 && text[blank] != ' ') --blank;
  // Example: "ab  cd" of length 6 finds the blank at index 3 and walks back over index 2, giving 2
  // ("ab"). "abcdefghijkl", with no blank, gives 2.
  if (blank < 0) return length > 10 ? length - 10 : 0;
  while (blank > 0 && text[blank - 1] == ' ') --blank;
  return blank;
}

void ToCrLf(const char* source, char* dest, int n) { ConvertBreaksLimited(source, dest, n, true); }

void NormalizeLineBreaks(const char* source, char* dest, int n) {
  ConvertBreaksLimited(source, dest, n, false);
}

size_t ConvertLineBreaksToLF(const char* src, char* dst, size_t size) {
  return ConvertBreaksSized(src, dst, size, false);
}

size_t ConvertLineBreaksToCRLF(const char* src, char* dst, size_t size) {
  return ConvertBreaksSized(src, dst, size, true);
}

void SpacesAndSlashesToUnderscore(char* text) {
  for (char* p = text; *p; ++p)
    if (*p == ' ' || *p == '/' || *p == '\\') *p = '_';
}

void BlankLeadingEquals(char* text) {
  if (text[0] == '=') text[0] = ' ';
}

void ValueAfterEquals(const char* line, char* dest) {
  const char* p = std::strchr(line, '=');
  if (!p) {
    dest[0] = '\0';
    return;
  }
  // memmove, since dest may be the line itself.
  std::memmove(dest, p + 1, std::strlen(p + 1) + 1);
}

int MakeXmlName(char* text, int n) {
  struct Step {
    const char* find;
    const char* replacement;
  };
  static const Step kSteps[] = {
      {" ", "_"},  {"/", ""},     {"(", ""}, {")", ""}, {"#", ""},   {"<", ""},  {">", ""},
      {"::=", ""}, {"!", ""},     {"-", ""}, {"^", ""}, {"&#x", ""}, {"&#", ""}, {"%", ""},
      {";", ""},   {"+", "PLUS"}, {"*", ""}, {"|", ""}, {"'", ""},   {"/*", ""}, {"*/", ""},
      {"<?", ""},  {"?>", ""},    {"[", ""}, {"]", ""}, {"<", ""},   {">", ""},  {"?", ""},
  };
  int result = 0;
  // Each step rewrites the previous step's output in place. A step that does not fit leaves the
  // text as it was, and the remaining steps still run.
  for (const Step& step : kSteps) result = ReplaceText(text, text, n, step.find, step.replacement, 0);
  return result;
}

int EscapeXmlText(char* text, int n) {
  if (n < 0) return -1;
  std::string work;
  // Built aside and copied back only when it fits. For example, "a<b" becomes "a&lt;b", which
  // needs n of at least 6.
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': work += "&amp;"; break;
      case '<': work += "&lt;"; break;
      case '>': work += "&gt;"; break;
      default: work += *p;
    }
  }
  if (work.size() > static_cast<size_t>(n)) return -1;
  std::memcpy(text, work.c_str(), work.size() + 1);
  return 0;
}

std::string XmlEntitiesOf(std::string_view text) {
  std::string out;
  // Reserves the input length, the least the output can be.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

void DefaultAuthorText(char* dest) {
  const char* author = Engine().profile.authorText;
  if (!author || !*author) author = "Corvalin Desktop";
  // Cut to 39 characters and a terminator, the 40 bytes dest holds.
  std::snprintf(dest, 40, "%s", author);
}

}  // namespace corvalin
