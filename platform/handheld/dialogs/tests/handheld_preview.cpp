// Shows one handheld dialog over a scratch set-up for a look at it (not a test):
//   handheld_preview install|reminder|reminder-custom|picker|custom-users|categories|category-item
// ("designer-install" and "designer-picker": the forms designer's build of the two).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "desktop_services.h"
#include "desktop_state.h"
#include "handheld_user_dialogs.h"
#include "handheld_fixture.h"
#include "security.h"

using namespace corvalin;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // With no argument the database picker is shown; a name that matches no branch below shows
  // nothing, and the program quits when the timer fires.
  QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("picker");
  HandheldFixture fixture;
  // A "designer-" prefix switches the setup to the designer build before the fixture lays anything
  // out, then mid(9) drops the nine characters of the prefix, so "designer-picker" goes on as
  // "picker".
  if (which.startsWith(QLatin1String("designer-"))) {
    HandheldSetup setup = CurrentHandheldSetup();
    setup.designerBuild = true;
    SetHandheldSetup(setup);
    which = which.mid(9);
  }
  RegistryEngineHost host;
  SetEngineHost(&host);
  fixture.PalmConduit();
  fixture.PalmDesktop({{12345, "Ada Brenner", "BrennerA"}, {7, "Jonas Ekdahl", "EkdahlJ"}});
  const std::string d = fixture.PocketPcConduit();
  fixture.Partner("P1", "PocketPC", "Mila's iPAQ", "\\Briefcase\\");
  const std::string card = fixture.Folder("Card");
  fixture.CustomUser(1, "Memory Card", card, "Symbian UIQ");
  // The first Palm OS user's database folder in the layout ParsePalmUsersFile builds when the Palm
  // conduit is present, so the databases below lie where the dialogs look.
  const std::string palmDb = fixture.root + "/Palm/BrennerA/Corvalin";
  HandheldFixture::MakeDatabase(palmDb + "/Contacts.PDB", "Contacts", "Personal", 6);
  HandheldFixture::MakeDatabase(palmDb + "/Inventory.PDB", "Warehouse Inventory", "Business", 120);
  // Databases in sub-folders: "Work" is a scanned sub-folder, while "Backup" is one of the names
  // IsScannedSubfolder skips.
  HandheldFixture::MakeDatabase(palmDb + "/Work/Projects.PDB", "Projects", "Business", 14);
  HandheldFixture::MakeDatabase(palmDb + "/Backup/Old.PDB", "Old Backup", "Business", 1);
  fixture.Store().WriteString(kCategoriesRegistryKey, "Category0", "Business");
  fixture.Store().WriteString(kCategoriesRegistryKey, "Category1", "Personal");
  fixture.Store().WriteString(kCategoriesRegistryKey, "Category2", "Recipes");

  QtDesktopServices services;
  DesktopState state;
  QWidget owner;
  owner.resize(200, 100);
  // The dialog opens from a 200 ms single-shot timer so it runs inside the event loop that
  // app.exec() starts; app.quit() after it closes ends that loop and main returns its code.
  QTimer::singleShot(200, [&] {
    if (which == QLatin1String("install")) {
      TInstallForm form(services.Services(), state, &owner);
      form.PendingFiles[0] = QString::fromStdString(palmDb + "/Contacts.PDB");
      form.PreselectUser = QStringLiteral("Ada Brenner");
      form.exec();
    } else if (which.startsWith(QLatin1String("reminder"))) {
      TInstallReminder reminder(state, &owner);
      // Only "reminder-custom" ends with "custom", so plain "reminder" gets 0.
      reminder.ShowCustomUserText = which.endsWith(QLatin1String("custom")) ? 1 : 0;
      reminder.exec();
    } else if (which == QLatin1String("picker")) {
      ChooseDatabaseFile(&owner, services.Services(), state);
    } else if (which == QLatin1String("custom-users")) {
      TManageCustomUsers manage(services.Services(), &owner);
      manage.UsersList->setCurrentIndex(0);
      manage.exec();
    } else if (which == QLatin1String("categories")) {
      RunEditCategories(services.Services(), &owner);
    } else if (which == QLatin1String("category-item")) {
      TEditCategoryItem item(&owner);
      item.ItemText->setText(QStringLiteral("Recipes"));
      item.exec();
    }
    app.quit();
  });
  return app.exec();
}
