/*
 * Finds the per-user settings folder from environment variables and, inside it, the settings file,
 * matching its name in any letter case.
 */
#include "settings_paths.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>

namespace corvalin {

namespace {

constexpr const char* kFileName = "CD.INI";

}  // namespace

QString SettingsFolder() {
  QByteArray dir = qgetenv("CORVALIN_SETTINGS_DIR");
  if (!dir.isEmpty()) return QString::fromLocal8Bit(dir);
  QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg) + QStringLiteral("/corvalin");
  return QDir::homePath() + QStringLiteral("/.config/corvalin");
}

QString SettingsFilePath() {
  QDir folder(SettingsFolder());
  // An exact match is tried first; otherwise the listing, hidden files included, is scanned so
  // "cd.ini" is reused, and with none the default name is returned even though missing.
  if (folder.exists(kFileName)) return folder.filePath(kFileName);
  const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    if (name.compare(QLatin1String(kFileName), Qt::CaseInsensitive) == 0) return folder.filePath(name);
  }
  return folder.filePath(kFileName);
}

}  // namespace corvalin
