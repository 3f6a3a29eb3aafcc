// The Qt services' own rules: where a file dialog starts, the documents folder the dialogs start in, the
// desktop opener's answer and the keys of a message box.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <QTemporaryDir>
#include <QTest>

#include "desktop_services.h"

using namespace corvalin;

// A wait for an event that has not come after this long is a hang: a busy machine stays far below it.
constexpr int kHangMs = 60000;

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

  // A document opens through the desktop's opener without waiting for it, and its exit code says,
  // whenever it comes, whether a handler took it: an opener that finds no browser or viewer (exit 3, as
  // xdg-open gives it), early or after looking for a long time, answers false, so that the caller can say
  // so; one that takes the document answers true. Nothing is answered to a window that is gone.
  void openTakesTheOpenersOwnAnswer() {
    QTemporaryDir dir;
    const QString document = QDir(dir.path()).filePath(QStringLiteral("manual.html"));
    QFile page(document);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    const QByteArray previous = qgetenv("PATH");
    QtDesktopServices services;
    const QString seen = QDir(dir.path()).filePath(QStringLiteral("seen"));
    const QString go = QDir(dir.path()).filePath(QStringLiteral("go"));
    // A late opener looks until the test lets it end (the file `go`), as long as that takes.
    const QByteArray waitForGo = "while [ ! -e '" + QFile::encodeName(go) + "' ]; do sleep 0.05; done; ";
    const struct {
      const char* name;
      QByteArray script;
      bool late;
      bool opened;
    } cases[] = {
        {"none", "exit 3", false, false},
        {"taken", "exit 0", false, true},
        {"none, late", waitForGo + "exit 3", true, false},
        {"taken, late", waitForGo + "exit 0", true, true},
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
      QFile::remove(go);
      int answers = 0;
      bool opened = !c.opened;
      QObject window;
      services.Services().launcher->Open(document, &window, [&](bool took) {
        ++answers;
        opened = took;
      });
      QCOMPARE(answers, 0);  // the program runs on while the opener looks
      QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(seen), c.name, kHangMs);
      if (c.late) {
        QTest::qWait(300);
        QVERIFY2(answers == 0, c.name);
        QFile(go).open(QIODevice::WriteOnly);
      }
      QTRY_COMPARE_WITH_TIMEOUT(answers, 1, kHangMs);
      QVERIFY2(opened == c.opened, c.name);
      QFile told(seen);
      QVERIFY2(told.open(QIODevice::ReadOnly), c.name);
      QCOMPARE(told.readAll().trimmed(), QFile::encodeName(document));
    }
    // The window that asked is gone before the opener answers: nobody is told.
    {
      QFile::remove(go);
      QFile::remove(seen);
      qputenv("PATH", QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("none, late"))));
      int answers = 0;
      auto window = std::make_unique<QObject>();
      services.Services().launcher->Open(document, window.get(), [&](bool) { ++answers; });
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), kHangMs);
      window.reset();
      QFile(go).open(QIODevice::WriteOnly);
      QTest::qWait(500);
      QCOMPARE(answers, 0);
    }
    // No opener that can start: the answer is false.
    {
      const QString bin = QDir(dir.path()).filePath(QStringLiteral("broken"));
      QVERIFY(QDir().mkpath(bin));
      QFile script(QDir(bin).filePath(QStringLiteral("xdg-open")));
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write("#!/nonexistent/interpreter\n");
      script.close();
      QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
      qputenv("PATH", QFile::encodeName(bin));
      int answers = 0;
      bool opened = true;
      services.Services().launcher->Open(document, nullptr, [&](bool took) {
        ++answers;
        opened = took;
      });
      QTRY_COMPARE_WITH_TIMEOUT(answers, 1, kHangMs);
      QVERIFY(!opened);
    }
    qputenv("PATH", previous);
  }

  // The real message box: Return presses the default button (Space the focused one, which is the same)
  // and Escape the escape button. A question whose Yes destroys answers both with the answer that keeps;
  // an ordinary one gives Return its action. Yes is still there to be chosen (Y, its accelerator).
  void messageBoxKeys() {
    QtDesktopServices services;
    MessageService& messages = *services.Services().messages;
    const struct {
      DesktopButtons buttons;
      DesktopQuestion question;
      int key;
      int answer;
    } cases[] = {
        {DesktopButtons::YesNo, DesktopQuestion::Destroying, Qt::Key_Return, kAnswerNo},
        {DesktopButtons::YesNo, DesktopQuestion::Destroying, Qt::Key_Space, kAnswerNo},
        {DesktopButtons::YesNo, DesktopQuestion::Destroying, Qt::Key_Escape, kAnswerNo},
        {DesktopButtons::YesNo, DesktopQuestion::Destroying, Qt::Key_Y, kAnswerYes},
        {DesktopButtons::YesNoCancel, DesktopQuestion::Destroying, Qt::Key_Return, kAnswerCancel},
        {DesktopButtons::YesNoCancel, DesktopQuestion::Destroying, Qt::Key_Escape, kAnswerCancel},
        {DesktopButtons::OkCancel, DesktopQuestion::Destroying, Qt::Key_Return, kAnswerCancel},
        {DesktopButtons::OkCancel, DesktopQuestion::Destroying, Qt::Key_Escape, kAnswerCancel},
        {DesktopButtons::YesNo, DesktopQuestion::Plain, Qt::Key_Return, kAnswerYes},
        {DesktopButtons::YesNo, DesktopQuestion::Plain, Qt::Key_Space, kAnswerYes},
        {DesktopButtons::YesNo, DesktopQuestion::Plain, Qt::Key_Escape, kAnswerNo},
        {DesktopButtons::YesNoCancel, DesktopQuestion::Plain, Qt::Key_Return, kAnswerYes},
        {DesktopButtons::YesNoCancel, DesktopQuestion::Plain, Qt::Key_Escape, kAnswerCancel},
        {DesktopButtons::OkCancel, DesktopQuestion::Plain, Qt::Key_Return, kAnswerOk},
        {DesktopButtons::Ok, DesktopQuestion::Plain, Qt::Key_Escape, kAnswerOk},
    };
    for (const auto& c : cases) {
      const QString name = QStringLiteral("%1/%2/%3").arg(int(c.buttons)).arg(int(c.question)).arg(c.key);
      QTimer::singleShot(0, [&c] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // The key goes where the user's key goes: to the focused control.
        QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
        if (c.key == Qt::Key_Space) {
          QTest::keyClick(focus, Qt::Key_Space);
        } else {
          QTest::keyClick(focus, static_cast<Qt::Key>(c.key), c.key == Qt::Key_Y ? Qt::AltModifier : Qt::NoModifier);
          if (c.key == Qt::Key_Y && box->isVisible()) QTest::keyClick(focus, Qt::Key_Y);
        }
      });
      const int answer = messages.Show(QStringLiteral("Are you sure you want to delete this view?"),
                                       QStringLiteral("QUESTION"), DesktopIcon::Question, c.buttons, c.question);
      QVERIFY2(answer == c.answer, qPrintable(name + QStringLiteral(": %1").arg(answer)));
      QCOMPARE(answer, c.key == Qt::Key_Escape ? EscapeAnswer(c.buttons, c.question)
                       : c.key == Qt::Key_Y    ? kAnswerYes
                                               : DefaultAnswer(c.buttons, c.question));
    }
  }
};

QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
