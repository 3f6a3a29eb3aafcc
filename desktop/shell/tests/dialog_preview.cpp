// Shows one dialog of the shell for a look at it (not a test):
//   dialog_preview preferences[-formats|-security]|password|password-verify|progress
#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include "main_window.h"
#include "password_form.h"
#include "preferences_form.h"
#include "progress_form.h"
#include "stub_neighbours.h"

using namespace corvalin;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("preferences");
  QtDesktopServices services;
  StubNeighbours stubs;
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  main.show();
  QTimer::singleShot(300, [&] {
    if (which.startsWith(QLatin1String("preferences"))) {
      if (which.endsWith(QLatin1String("formats"))) main.PreferencesForm().Pages->setCurrentIndex(1);
      if (which.endsWith(QLatin1String("security"))) main.PreferencesForm().Pages->setCurrentIndex(2);
      main.FilePreferencesExecute();
    } else if (which.startsWith(QLatin1String("password"))) {
      main.PasswordForm().Ask(*services.Services().dialogs, which == QLatin1String("password-verify") ? 1 : 0);
    } else if (which == QLatin1String("progress")) {
      main.ProgressForm().Begin(QStringLiteral("Exporting to .CSV File..."), 100);
      main.ProgressForm().Step(40);
    }
  });
  return app.exec();
}
