// The user's locale conventions from the environment (LC_ALL, LC_TIME, LC_NUMERIC, LANG), as the engine
// takes them (LocaleFormats): for the programs whose host gives the engine the locale of the session they
// run in.
#pragma once

#include <cstddef>

#include "engine_context.h"

namespace corvalin {

// The user's locale conventions from the environment. A locale that is not set, is "C" or "POSIX", or
// cannot be loaded gives the defaults of LocaleFormats (the United States ones).
LocaleFormats LocaleFormatsFromEnvironment();

// The short-date pattern ("dd.MM.yyyy") and separator of a strftime date format ("%d.%m.%Y"): %d "dd",
// %e "d", %m "MM", %b and %h "MMM", %y "yy", %Y "yyyy", %D and %F as their parts, glibc's "-" flag
// dropping the leading zero ("%-d" "d", "%-m" "M"), joined by the separator: the first other character
// that is not a blank (a blank when there is no other). False, and nothing written, when the format
// names no day, month or year.
bool ShortDateFromStrftime(const char* format, char* pattern, size_t size, char* separator);
// The same for times ("%H:%M:%S" "HH:mm:ss", "%I:%M:%S %p" "hh:mm:ss tt"; %R, %T and %r as their parts).
bool TimeFormatFromStrftime(const char* format, char* pattern, size_t size, char* separator);

}  // namespace corvalin
