// Starting other programs and opening documents and web pages for the desktop manager: the one launch
// operation behind the Configure menu, the help and the links of the news, updates and about dialogs,
// and the addresses of the maker's web site.
#pragma once

#include <QString>

namespace corvalin {

struct DesktopServices;

// The maker's web site, without a trailing "/": "http://www.breviksoftware.com", or the address in the
// environment variable CORVALIN_WEB_HOST ("http://" is added when it names no scheme). The news,
// version checks, download, forms and gallery pages are paths below it.
QString MakerWebSite();

// LaunchAndWait: a web address ("http://...", "mailto:...") and an existing document are opened with
// the desktop's handler, without parameters; an executable file is started with the parameters (split
// as a command line would be), and with `wait` the call returns when it has ended. 1 when it started;
// 0 when it could not (a file that does not exist included), after the message "Could Not Launch
// Command" unless `quiet`.
int LaunchAndWait(DesktopServices& services, const QString& file, const QString& parameters, bool quiet, bool wait);

// Opens a page of the maker's web site ("/forms", "/download.html", ...) as LaunchAndWait does,
// not quiet and without waiting.
int OpenWebPage(DesktopServices& services, const QString& path);

}  // namespace corvalin
