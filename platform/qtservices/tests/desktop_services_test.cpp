// The Qt services' own rules: where a file dialog starts, and the documents folder the dialogs start in.
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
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

  // A document opens through the desktop's opener, whose exit code says whether a handler took it: an
  // opener that finds no browser or viewer (exit 3, as xdg-open gives it) makes Open false, so that the
  // caller can say so; one that takes the document, or keeps running with the viewer, makes it true.
  void openReportsAnOpenerThatFails() {
    QTemporaryDir dir;
    const QString document = QDir(dir.path()).filePath(QStringLiteral("manual.html"));
    QFile page(document);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    const QByteArray previous = qgetenv("PATH");
    QtDesktopServices services;
    const QString seen = QDir(dir.path()).filePath(QStringLiteral("seen"));
    const struct {
      const char* name;
      const char* script;
      bool opened;
    } cases[] = {
        {"none", "exit 3", false},
        {"taken", "exit 0", true},
        {"in front", "/bin/sleep 30", true},  // the viewer runs in front of the opener
    };
    for (const auto& c : cases) {
      // Each opener in a folder of its own, the only one on the path.
      const QString bin = QDir(dir.path()).filePath(QLatin1String(c.name));
      QVERIFY(QDir().mkpath(bin));
      QFile script(QDir(bin).filePath(QStringLiteral("xdg-open")));
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write(QByteArray("#!/bin/sh\necho \"$1\" > '") + QFile::encodeName(seen) + "'\n" + c.script + "\n");
      script.close();
      QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
      qputenv("PATH", QFile::encodeName(bin));
      QFile::remove(seen);
      QElapsedTimer took;
      took.start();
      QVERIFY2(services.Services().launcher->Open(document) == c.opened, c.name);
      QVERIFY(took.elapsed() < 20000);
      QFile told(seen);
      QVERIFY2(told.open(QIODevice::ReadOnly), c.name);
      QCOMPARE(told.readAll().trimmed(), QFile::encodeName(document));
    }
    qputenv("PATH", previous);
  }
};

QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
