// The launch operation and the web site's address.
#include "launching.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "desktop_services.h"

namespace corvalin {

QString MakerWebSite() {
  QString host = qEnvironmentVariable("CORVALIN_WEB_HOST").trimmed();
  if (host.isEmpty()) host = QStringLiteral("http://www.breviksoftware.com");
  if (!host.contains(QStringLiteral("://"))) host.prepend(QStringLiteral("http://"));
  while (host.endsWith(QLatin1Char('/'))) host.chop(1);
  return host;
}

int LaunchAndWait(DesktopServices& services, const QString& file, const QString& parameters, bool quiet, bool wait) {
  // Every failure path shares this; quiet silences only the message, never the return value.
  auto failed = [&services, quiet] {
    if (!quiet) {
      services.messages->Show(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"), DesktopIcon::Warning,
                              DesktopButtons::Ok);
    }
  };
  // A web address or a document: the opener's answer comes when it has ended, and a failure is said then.
  auto open = [&services, failed](const QString& target) {
    // The open lambda returns 1 at once: success here means only that the opener was asked, and a
    // refusal reaches the user later through failed.
    services.launcher->Open(target, nullptr, [failed](bool opened) {
      if (!opened) failed();
    });
    return 1;
  };
  const QUrl url(file, QUrl::StrictMode);
  // An address needs a valid URL whose scheme has at least two characters and no slash, so
  // "mailto:x" qualifies while a one-letter scheme such as "c:" and a plain path fall through to
  // the file checks.
  const bool address = url.isValid() && url.scheme().size() > 1 && !url.scheme().contains(QLatin1Char('/'));
  const QFileInfo info(file);
  if (address) return open(file);
  if (!file.isEmpty() && info.isFile() && info.isExecutable()) {
    const QStringList arguments = QProcess::splitCommand(parameters);
    const QString folder = info.absolutePath();
    // When Run or Start returns false, the call falls through to the failure message below instead
    // of returning 1.
    if (wait ? services.launcher->Run(info.absoluteFilePath(), arguments, folder)
             : services.launcher->Start(info.absoluteFilePath(), arguments, folder))
      return 1;
  } else if (!file.isEmpty() && info.exists()) {
    // An existing file that is not executable, or a folder, goes to the desktop's handler instead.
    return open(info.absoluteFilePath());  // its viewer is not waited for
  }
  failed();
  return 0;
}

// Names are tried in order and only the first existing file is opened; the answer callback holds
// services by reference, so services must outlive that answer.
void OpenManual(DesktopServices& services, const QStringList& names, QObject* window) {
  const QString folder = QFileInfo(services.paths->ProgramPath()).absolutePath();
  for (const QString& name : names) {
    const QString path = folder + QLatin1Char('/') + name;
    if (!QFileInfo(path).isFile()) continue;
    services.launcher->Open(path, window, [&services, path](bool opened) {
      if (opened) return;
      // Without a viewer (or browser) the user can still open the file by hand: say where it is.
      services.messages->Show(QStringLiteral("Could Not Launch Document.  Make sure you have the proper viewer "
                                             "installed (eg, Adobe Reader).\n\nThe manual is at %1")
                                  .arg(QDir::toNativeSeparators(path)),
                              QStringLiteral("Error"), DesktopIcon::Warning, DesktopButtons::Ok);
    });
    return;
  }
  // Reached only when no name matched; for an empty list value(-1) yields an empty string, so the
  // message still forms.
  services.messages->Show(
      QStringLiteral("The manual %1 was not found in the program's folder %2.").arg(names.value(names.size() - 1), folder),
      QStringLiteral("Help"), DesktopIcon::Information, DesktopButtons::Ok);
}

int OpenWebPage(DesktopServices& services, const QString& path) {
  // The path is appended as is, so it must begin with "/".
  return LaunchAndWait(services, MakerWebSite() + path, QString(), false, false);
}

}  // namespace corvalin
