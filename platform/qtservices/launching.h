// Starting other programs and opening documents and web pages for the desktop manager: the one launch
// operation behind the Configure menu, the help and the links of the news, updates and about dialogs,
// and the addresses of the maker's web site.
#pragma once

#include <QString>
#include <QStringList>

class QObject;

namespace corvalin {

struct DesktopServices;

// The maker's web site, without a trailing "/": "http://www.breviksoftware.com", or the address in the
// environment variable CORVALIN_WEB_HOST ("http://" is added when it names no scheme). The news,
// version checks, download, forms and gallery pages are paths below it.
QString MakerWebSite();

// LaunchAndWait: a web address ("http://...", "mailto:...") and an existing document are opened with
// the desktop's handler, without parameters; an executable file is started with the parameters (split
// as a command line would be), and with `wait` the call returns when it has ended. 1 when it started
// (for an address or a document: when its opener was asked; when the opener answers later that nothing
// took it, the message "Could Not Launch Command" is shown then, unless `quiet`); 0 when it could not
// (a file that does not exist included), after that message unless `quiet`.
int LaunchAndWait(DesktopServices& services, const QString& file, const QString& parameters, bool quiet, bool wait);

// Help: opens the first of the manuals `names` that lies in the program's folder with the desktop's
// handler, without waiting for it. Every outcome is told: when none of them is there, "The manual <the
// last name> was not found in the program's folder <folder>." ("Help"); when the opener answers, however
// late, that nothing took the manual, "Could Not Launch Document.  Make sure you have the proper viewer
// installed (eg, Adobe Reader).\n\nThe manual is at <path>" ("Error"), unless `window` is gone by then.
void OpenManual(DesktopServices& services, const QStringList& names, QObject* window);

// Opens a page of the maker's web site ("/forms", "/download.html", ...) as LaunchAndWait does,
// not quiet and without waiting.
int OpenWebPage(DesktopServices& services, const QString& path);

}  // namespace corvalin
