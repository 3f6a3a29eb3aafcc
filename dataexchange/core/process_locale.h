// The locale the exchange tool runs in. Qt runs with UTF-8 characters even where the environment names a
// locale without them (LANG=C), and the ODBC driver manager and the drivers convert texts between narrow
// and wide forms in the process's character set. Some drivers (psqlODBC) set that character set again
// from the environment while they work, so the environment has to name the same characters.
#pragma once

namespace corvalin::exchange {

// Where the environment's locale has no UTF-8 characters, makes it name C.UTF-8 for the characters
// (LC_CTYPE) and keeps what it named for every other category (a LC_ALL is spread over them); then sets
// the process's locale from the environment. Call before any driver is loaded.
void UseUtf8Characters();

}  // namespace corvalin::exchange
