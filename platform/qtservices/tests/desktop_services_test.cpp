// The Qt services' own rules: where a file dialog starts, and the documents folder the dialogs start in.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "desktop_services.h"

using namespace corvalin;

class DesktopServicesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // An existing file or folder is the start itself; a missing one starts at the nearest folder that
  // exists above it (no name of a missing folder is offered as the file's name).
  void fileDialogStart() {
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("Present")));
    QFile file(QDir(root).filePath(QStringLiteral("Present/a.PDB")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
      QString path;
      QString start;
    } cases[] = {
        {root + QStringLiteral("/Present"), root + QStringLiteral("/Present")},
        {root + QStringLiteral("/Present/a.PDB"), root + QStringLiteral("/Present/a.PDB")},
        {root + QStringLiteral("/Documents"), root},
        {root + QStringLiteral("/Gone/Deeper/Documents"), root},
        {root + QStringLiteral("/Present/missing.PDB"), root + QStringLiteral("/Present")},
        {QString(), QString()},
    };
    for (const auto& c : cases) QCOMPARE(FileDialogStart(c.path), c.start);
  }

  // The documents folder is one that exists: without one, the home folder.
  void documentsFolderExists() {
    QTemporaryDir home;
    const QByteArray previous = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QtDesktopServices services;
    QCOMPARE(services.Services().paths->DocumentsFolder(), QDir::homePath());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    QCOMPARE(services.Services().paths->DocumentsFolder(), QDir(home.path()).filePath(QStringLiteral("Documents")));
    qputenv("HOME", previous);
  }
};

QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
