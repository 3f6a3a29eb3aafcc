// The user's locale conventions for dates, times and the decimal mark, read from the environment's
// locale settings and turned into the engine's patterns.
#include "user_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codepage.h"

namespace corvalin {

namespace {

// The strftime conversions that stand for others ("%D" is "%m/%d/%y" ...).
std::string ExpandShorthands(const char* format) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (p[1]) {
      case 'D': out += "%m/%d/%y"; break;
      case 'F': out += "%Y-%m-%d"; break;
      case 'R': out += "%H:%M"; break;
      case 'T': out += "%H:%M:%S"; break;
      case 'r': out += "%I:%M:%S %p"; break;
      default:
        out += p[0];
        out += p[1];
        break;
    }
    ++p;
  }
  return out;
}

// The pattern part of one conversion, or null for one the patterns do not know.
const char* DatePart(char conversion, bool noPad) {
  switch (conversion) {
    case 'd': return noPad ? "d" : "dd";
    case 'e': return "d";
    case 'm': return noPad ? "M" : "MM";
    case 'b':
    case 'h': return "MMM";
    case 'y': return "yy";
    case 'Y': return "yyyy";
    default: return nullptr;
  }
}

const char* TimePart(char conversion, bool noPad) {
  switch (conversion) {
    case 'H':
    case 'k': return noPad || conversion == 'k' ? "H" : "HH";
    case 'I':
    case 'l': return noPad || conversion == 'l' ? "h" : "hh";
    case 'M': return "mm";
    case 'S': return "ss";
    default: return nullptr;
  }
}

// The known parts of a strftime format joined by its first separator character; `twelveHour` set when
// it holds %p (or %P).
bool PatternFromStrftime(const char* format, const char* (*part)(char, bool), char fallbackSeparator,
                         char* pattern, size_t size, char* separator, bool* twelveHour) {
  if (!format || !pattern || size == 0) return false;
  const std::string expanded = ExpandShorthands(format);
  std::vector<const char*> parts;
  char sep = '\0';
  bool blank = false;  // parts apart by blanks only
  bool ampm = false;
  for (const char* p = expanded.c_str(); *p; ++p) {
    if (*p != '%') {
      if (*p == ' ')
        blank = true;
      else if (!sep)
        sep = *p;
      continue;
    }
    ++p;
    bool noPad = false;
    while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') noPad |= *p++ == '-';
    while (*p >= '1' && *p <= '9') ++p;
    if (*p == 'E' || *p == 'O') ++p;
    if (!*p) break;
    if (*p == '%') {
      if (!sep) sep = '%';
      continue;
    }
    if (*p == 'p' || *p == 'P') ampm = true;
    if (const char* text = part(*p, noPad)) parts.push_back(text);
  }
  if (parts.empty()) return false;
  if (!sep) sep = blank ? ' ' : fallbackSeparator;
  std::string joined;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) joined += sep;
    joined += parts[k];
  }
  if (ampm && twelveHour) {
    joined += " tt";
    *twelveHour = true;
  }
  std::snprintf(pattern, size, "%s", joined.c_str());
  if (separator) *separator = sep;
  return true;
}

// The locale name the environment gives the category, as setlocale would look it up.
std::string EnvironmentLocaleName(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

bool IsPlainLocale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// A text of the locale in Windows-1252, cut to the buffer.
void CopyLocaleText(const char* text, char* out, size_t size) {
  const std::string converted = Utf8ToCp1252(text ? text : "");
  std::snprintf(out, size, "%s", converted.c_str());
}

}  // namespace

bool ShortDateFromStrftime(const char* format, char* pattern, size_t size, char* separator) {
  return PatternFromStrftime(format, DatePart, '/', pattern, size, separator, nullptr);
}

bool TimeFormatFromStrftime(const char* format, char* pattern, size_t size, char* separator) {
  bool twelveHour = false;
  return PatternFromStrftime(format, TimePart, ':', pattern, size, separator, &twelveHour);
}

LocaleFormats LocaleFormatsFromEnvironment() {
  LocaleFormats formats;
  const bool plainTime = IsPlainLocale(EnvironmentLocaleName("LC_TIME"));
  const bool plainNumbers = IsPlainLocale(EnvironmentLocaleName("LC_NUMERIC"));
  if (plainTime && plainNumbers) return formats;
  locale_t user = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (!user) return formats;
  if (!plainTime) {
    char pattern[sizeof formats.shortDate];
    char separator = '/';
    // Patterns longer than 18 characters are not taken.
    if (ShortDateFromStrftime(nl_langinfo_l(D_FMT, user), pattern, sizeof pattern, &separator) &&
        std::strlen(pattern) <= 18) {
      std::memcpy(formats.shortDate, pattern, sizeof pattern);
      formats.dateSeparator = separator;
    }
    char timePattern[sizeof formats.timeFormat];
    if (TimeFormatFromStrftime(nl_langinfo_l(T_FMT, user), timePattern, sizeof timePattern, &separator)) {
      std::memcpy(formats.timeFormat, timePattern, sizeof timePattern);
      formats.timeSeparator = separator;
    }
    const char* am = nl_langinfo_l(AM_STR, user);
    const char* pm = nl_langinfo_l(PM_STR, user);
    if (am && *am) CopyLocaleText(am, formats.amDesignator, sizeof formats.amDesignator);
    if (pm && *pm) CopyLocaleText(pm, formats.pmDesignator, sizeof formats.pmDesignator);
  }
  if (!plainNumbers) {
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    if (radix && radix[0] && !radix[1]) formats.decimalSeparator = radix[0];
  }
  freelocale(user);
  return formats;
}

}  // namespace corvalin
