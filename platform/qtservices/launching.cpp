// The launch operation and the web site's address.
#include "launching.h"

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
  bool started = false;
  const QUrl url(file, QUrl::StrictMode);
  const bool address = url.isValid() && url.scheme().size() > 1 && !url.scheme().contains(QLatin1Char('/'));
  const QFileInfo info(file);
  if (address) {
    started = services.launcher->Open(file);
  } else if (!file.isEmpty() && info.isFile() && info.isExecutable()) {
    const QStringList arguments = QProcess::splitCommand(parameters);
    const QString folder = info.absolutePath();
    started = wait ? services.launcher->Run(info.absoluteFilePath(), arguments, folder)
                   : services.launcher->Start(info.absoluteFilePath(), arguments, folder);
  } else if (!file.isEmpty() && info.exists()) {
    // A document: its viewer is not waited for.
    started = services.launcher->Open(info.absoluteFilePath());
  }
  if (started) return 1;
  if (!quiet) {
    services.messages->Show(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"), DesktopIcon::Warning,
                            DesktopButtons::Ok);
  }
  return 0;
}

int OpenWebPage(DesktopServices& services, const QString& path) {
  return LaunchAndWait(services, MakerWebSite() + path, QString(), false, false);
}

}  // namespace corvalin
