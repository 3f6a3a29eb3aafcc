/*
 * Switches the process's character set to UTF-8 when its locale lacks it, keeping the other
 * categories, by rewriting the environment and setting the locale from it again.
 */
#include "process_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvalin::exchange {

void UseUtf8Characters() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  const char* all = std::getenv("LC_ALL");
  if (all && *all) {
    // LC_ALL outranks every category's own variable: each category takes its value instead.
    const std::string value = all;
    for (const char* category : {"LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",
                                 "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
      setenv(category, value.c_str(), 1);
    // Left in place, LC_ALL would override the LC_CTYPE set below.
    unsetenv("LC_ALL");
  }
  setenv("LC_CTYPE", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "");
}

}  // namespace corvalin::exchange
