// Shows one of the driver's dialogs for a look (screenshots): setup_dialogs_preview setup|password.
#include <QApplication>
#include <QMessageBox>

#include "setup_dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("setup");
  if (which == QLatin1String("password")) {
    corvalin::odbc::DatabasePasswordDialog dialog;
    QString answer;
    dialog.Ask(&answer);
    return 0;
  }
  corvalin::odbc::QtSetupDialogServices services;
  // The name test passes any non-empty name, so with "Shop" OKClick's checks can only stop at the
  // path or the file.
  corvalin::odbc::DataSourceSetupDialog dialog(services, [](const QString& name) { return !name.isEmpty(); });
  dialog.SetValues({QStringLiteral("Shop"), QStringLiteral("Databases of the shop"), QStringLiteral("/srv/pdb/shop/"),
                    QStringLiteral("/srv/pdb/shop/Stock.pdb"), QStringLiteral("secret")});
  // With "error", OKClick is queued before Run, so it runs inside Run's modal loop and shows any
  // check message over the dialog already on screen.
  if (which == QLatin1String("error")) {
    dialog.show();
    QMetaObject::invokeMethod(&dialog, [&] { dialog.OKClick(); }, Qt::QueuedConnection);
  }
  // The result is ignored.
  dialog.Run();
  return 0;
}
