// Shows one dialog of the shell for a look at it (not a test):
//   dialog_preview preferences[-formats|-security]|password|password-verify|progress[-cancel|-run]|startup-options|
//                  forms-ad|welcome|about|news|updates|plugins|question
// "question" asks a question before destroying, as Fields Setup asks before a type change loses values.
// "progress-run" runs a long cancellable job of 600 steps, writes where the Cancel button's centre lies on
// the screen ("cancel at X Y"), and at the end whether it was cancelled ("cancelled at STEP" or "ran to
// the end"): to try Cancel with input from the window system (xdotool) as a user would.
#include <QApplication>
#include <QTabWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "db_info.h"
#include "desktop_services.h"
#include "main_window.h"
#include "news_updates.h"
#include "plugin_config.h"
#include "registry_store.h"
#include "startup_options.h"
#include "welcome_about.h"
#include "password_form.h"
#include "preferences_form.h"
#include "progress_form.h"
#include "stub_neighbours.h"

using namespace corvalin;

// The first argument picks the dialog, and without one the preferences dialog is shown. A real
// main window over stubbed neighbours is shown first, so each dialog has its parent and services
// as in the program.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("preferences");
  QtDesktopServices services;
  StubNeighbours stubs;
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  main.show();
  // The welcome dialog only when asked for; no start-up checks.
  main.Timer(QStringLiteral("WelcomeTimer"))->stop();
  // The 300 ms delay lets the event loop start and the main window appear before the dialog opens.
  // The lambda captures by reference, which holds because main's locals live until app.exec
  // returns.
  QTimer::singleShot(300, [&] {
    if (which.startsWith(QLatin1String("preferences"))) {
      // "preferences-formats" opens page 1 and "preferences-security" page 2; plain "preferences"
      // keeps the dialog's current page.
      if (which.endsWith(QLatin1String("formats"))) main.PreferencesForm().Pages->setCurrentIndex(1);
      if (which.endsWith(QLatin1String("security"))) main.PreferencesForm().Pages->setCurrentIndex(2);
      main.FilePreferencesExecute();
    } else if (which == QLatin1String("question")) {
      ConfirmDestroying(*services.Services().messages,
                        QStringLiteral("Changing the field \"Name\" from Text to Integer: 2 values cannot be carried "
                                       "and will become empty. Record 1: \"Ada\" is no number, and the Integer field "
                                       "\"Name\" holds whole numbers. Record 2: \"Benedict\" is no number, and the "
                                       "Integer field \"Name\" holds whole numbers.  Continue?"),
                        QStringLiteral("QUESTION"));
    } else if (which.startsWith(QLatin1String("password"))) {
      // Only "password-verify" passes mode 1; every other name beginning with "password" asks in
      // mode 0.
      main.PasswordForm().Ask(*services.Services().dialogs, which == QLatin1String("password-verify") ? 1 : 0);
    } else if (which == QLatin1String("startup-options")) {
      // The record is static because LoadOptions keeps a pointer to it and OK writes into it after
      // this lambda has returned. With startView 1 the dialog opens with "Choose Specific View"
      // checked and "View 2" selected. startupOption 5 selects the sixth text.
      static DbInfoRecord info;
      info.viewCount = 3;
      for (int i = 0; i < 3; ++i) std::snprintf(info.views[i].name, sizeof info.views[i].name, "View %d", i + 1);
      info.startView = 1;
      info.startupOption = 5;
      // show rather than exec keeps this lambda from blocking. The main window, as parent, deletes
      // the form.
      auto* form = new TDBStartupOptionsForm(&main);
      form->LoadOptions(info);
      form->show();
    } else if (which == QLatin1String("forms-ad")) {
      (new TFormsAd(services.Services(), &main))->show();
    } else if (which == QLatin1String("welcome")) {
      // The first two reopen-history entries are filled in the state before the welcome dialog is
      // built from it.
      main.State().prefs.reopenHistory[0] = QStringLiteral("/home/user/Documents/Contacts.PDB");
      main.State().prefs.reopenHistory[1] = QStringLiteral("/home/user/Documents/Inventory.PDB");
      (new TCorvalinWelcome(main.State(), &main))->show();
    } else if (which == QLatin1String("about")) {
      // Two installed-package values are written into the registry that the about box is given.
      main.Registry().WriteString(kInstalledPackagesKey, "Corvalin Desktop", "4.00");
      main.Registry().WriteString(kInstalledPackagesKey, "Corvalin Palm Conduit", "4.01");
      (new TAboutBox(services.Services(), main.Registry(), main.InactivityCounter(), &main))->show();
    } else if (which == QLatin1String("news")) {
      // The sample holds two headings, a relative link and an image from another host.
      main.NewsWindow().LoadNews(QStringLiteral(
          "<h2>Corvalin 4.01 released</h2><p>The new release brings faster filters. "
          "<a href=\"/news/401.html\">Read more</a></p><img src=\"http://example.com/a.png\">"
          "<h3>Forms tips</h3><p>Link forms into wizards.</p>"));
      main.NewsWindow().show();
    } else if (which == QLatin1String("plugins")) {
      auto* config = new TPlugInConfig(&main);
      // Entry 0 gets a name and three actions with codes 1, 3 and 6 before LoadEntry(0), so the
      // dialog opens showing it.
      PlugInEntry& e = config->workingEntries[0];
      e.name = QStringLiteral("Export and process");
      e.actions[0].code = 1;
      e.actions[0].file = QStringLiteral("BROWSESAVEFILENAME");
      e.actions[1].code = 3;
      e.actions[1].command = QStringLiteral("/usr/local/bin/process-csv");
      e.actions[1].parameters = QStringLiteral("PREVIOUSACTIONFILENAME");
      e.actions[2].code = 6;
      config->LoadEntry(0);
      config->show();
    } else if (which == QLatin1String("updates")) {
      TCorvalinUpdates& updates = main.UpdatesWindow();
      updates.AddLine(QStringLiteral("Corvalin Desktop"));
      updates.AddLine(QStringLiteral("       New Release Version 4.01 available"));
      updates.show();
    } else if (which == QLatin1String("progress")) {
      main.ProgressForm().Begin(QStringLiteral("Exporting to .CSV File..."), 100);
      main.ProgressForm().Step(40);
    } else if (which == QLatin1String("progress-cancel")) {
      main.ProgressForm().Begin(QStringLiteral("Exporting to Microsoft Word Document File..."), 100, true);
      main.ProgressForm().Step(40);
    } else if (which == QLatin1String("progress-run")) {
      TProgressForm& progress = main.ProgressForm();
      progress.Begin(QStringLiteral("Exporting to Microsoft Word Document File..."), 600, true);
      // The centre is taken after Begin has shown the window and is given in screen coordinates.
      // It is flushed at once, so a script reading the output can click there while the run goes
      // on.
      const QPoint centre = progress.CancelButton->mapToGlobal(progress.CancelButton->rect().center());
      std::printf("cancel at %d %d\n", centre.x(), centre.y());
      std::fflush(stdout);
      int step = 0;
      // At most 600 steps of 20 ms each, about 12 seconds. The loop stops at the first check after
      // a cancel, so the printed step is one past the last Step call.
      for (; step < 600 && !progress.CancelRequested(); ++step) {
        QThread::msleep(20);
        progress.Step(step);
      }
      progress.End();
      if (progress.CancelRequested()) std::printf("cancelled at %d\n", step);
      else std::printf("ran to the end\n");
      std::fflush(stdout);
      // quit ends app.exec, so a progress-run ends the program on its own.
      QApplication::quit();
    }
  });
  return app.exec();
}
