// Shows one screen of CorvalinSP in its phone window, for looking at it (screenshots):
//   handheld_tour screens SCREEN [WxH]
// SCREEN: list, question, password, confirmpassword, filechanged, preferences, preferenceschecked, about,
// calendar, info, recordlist, recordlistright, recordmenu, recordsubmenu, sort,
// search, report, results, menu, categories, filter, filtermid, filterend, editviews, editviewsdelete, editview,
// fieldssetup, saveas, saveasreplace (Done over a file of that name), selectdb, selectdbmenu, received (a
// received database over a stored one: "Copy?" answered by the action key, then "Replace?"). The device is
// a scratch folder with the sample database in two categories.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "copy_records.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "handheld_dialogs.h"
#include "handheld_program.h"
#include "handheld_tours.h"
#include "record_list.h"
#include "field_report_dialogs.h"
#include "filter_dialog.h"
#include "sample_database.h"
#include "save_fixture.h"
#include "sort_search_dialogs.h"
#include "text_export.h"
#include "view_dialogs.h"
#include "layout_fixtures.h"
#include "database_messages.h"

using namespace corvalin;
using namespace corvalin::handheld;

int corvalin::handheld::ScreensTour(const TourSetup& tour) {
  const QString screen = tour.Arg(0, "list");
  const QSize size = tour.size;
  const std::filesystem::path device = tour.device;
  const std::filesystem::path docs = device / "My Documents" / "Corvalin";
  std::filesystem::create_directories(docs);
  CreateSampleDatabase((docs / "Sample.PDB").c_str());
  CreateSampleDatabase((docs / "Books.PDB").c_str());
  {
    CorvalinPDB db;
    OpenPath(db, (docs / "Books.PDB").c_str(), 0);
    db.SetName("Book Collection");
    db.SetCategory("Personal");
    db.SetModified(1);
    SaveFixture(db);
  }
  if (screen == "question") std::filesystem::remove_all(docs);
  if (screen == "received") {
    std::filesystem::copy_file(docs / "Books.PDB", device / "My Documents" / "Sample.cvp");
    QTimer::singleShot(500, [] {
      if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Return);
    });
  }
  HandheldProgram program(size, device.string());
  std::string error;
  program.Start("", &error);
  HandheldApp& app = program.App();
  if (screen != "question") app.Settings().SetSamplesOffered(true);
  QTimer::singleShot(0, [&] {
    if (screen == "password") {
      app.AskPassword(nullptr, "x", false, 3);
    } else if (screen == "confirmpassword") {
      app.AskPassword(nullptr, "", true, static_cast<int>(kConfirmPasswordPrompt));
    } else if (screen == "filechanged") {
      // The question of a Save that finds the file written by another program.
      app.Services().AskYesNo("File Changed",
                              "Another program changed Sample Contacts after it was opened here.\n\nSave over "
                              "it? Its changes will be lost.",
                              MessageIcon::Warning);
    } else if (screen == "preferences" || screen == "preferenceschecked") {
      // "preferenceschecked": both period boxes checked by a click, their numbers filled in.
      PreferencesDialog d(app);
      if (screen == "preferenceschecked") QTimer::singleShot(300, [&d] {
        d.AutoSavePeriodBox()->click();
        d.AutoCloseBox()->click();
      });
      app.RunModalDialog(app.MainWindow(), d);
    } else if (screen == "about") {
      AboutDialog d(app);
      app.RunModalDialog(app.MainWindow(), d, true);
    } else if (screen == "calendar") {
      CalendarDialog d(app);
      app.RunModalDialog(app.MainWindow(), d);
    } else if (screen == "selectdb" || screen == "selectdbmenu") {
      // Copy Record to..'s database choice, its Categories popup open with "selectdbmenu".
      SelectDatabaseDialog d(app);
      if (screen == "selectdbmenu") QTimer::singleShot(300, [&d] { d.Bar()->PressRight(); });
      app.RunModalDialog(app.MainWindow(), d);
    } else if (screen == "saveas" || screen == "saveasreplace") {
      SaveAsDialog d(app);
      if (screen == "saveasreplace") {
        std::ofstream((device / "Records.txt").string()) << "kept";
        QTimer::singleShot(300, [&d] {
          d.NameEdit()->setText("Records");
          d.OnCommand(40028);
        });
      }
      app.RunModalDialog(app.MainWindow(), d);
    } else if (screen == "info") {
      program.List().ShowDatabaseInfo();
    } else if (screen.startsWith("filter") || screen == "editviews" || screen == "editview" ||
               screen == "fieldssetup" || screen == "editviewsdelete") {
      // The filter and views dialogs over the record list; the filter with a row of each kind.
      QTimer::singleShot(300, [&] {
        auto* list = program.Phone().findChild<RecordListDialog*>();
        CorvalinPDB* db = app.CurrentDatabase();
        if (!list || !db) return;
        const int fields[6] = {0, 2, 5, 4, 1, 6};  // Name, Visits, Birthday, Active, Group, Call At
        for (int r = 0; r < 6; ++r) {
          FilterRow row = db->GetInfo().filterRows[r];
          row = FilterRow();
          row.enabled = 1;
          row.field = fields[r];
          db->Layout().SetFilterRow(r, row);
        }
        EditLayout(db, [&](auto& layout) {
          std::snprintf(layout.filterRows[0].text1, 40, "%s", "an");
          layout.filterRows[1].low = 1;
          layout.filterRows[1].high = 20;
          layout.filterRows[1].flags = 0x02;
          layout.filterRows[1].group = 0x01;
          layout.filterRows[2].low = 18;
          layout.filterRows[2].high = 40;
          layout.filterRows[2].group = 0x02;
          layout.filterRows[3].low = 1;
          PackTime(23, 59, 59, reinterpret_cast<uint8_t*>(layout.filterRows[5].text2));
        });
        if (screen.startsWith("filter")) {
          QTimer::singleShot(200, [&] {
            auto* filter = program.Phone().findChild<FilterDialog*>();
            if (!filter) return;
            QWidget* focus = screen == "filtermid"   ? static_cast<QWidget*>(filter->Controls(3).field)
                             : screen == "filterend" ? static_cast<QWidget*>(filter->Controls(5).timeTo)
                                                     : nullptr;
            if (!focus) return;
            focus->setFocus();
            filter->ShowControl(focus);
          });
          list->OnCommand(40015);
        } else if (screen == "editviews" || screen == "editviewsdelete") {
          list->FillViewsMenu();
          // Delete on the view the screen opens on: its question.
          if (screen == "editviewsdelete")
            QTimer::singleShot(300, [] {
              for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* views = w->findChild<EditViewsDialog*>()) {
                  views->List()->setCurrentRow(views->List()->count() - 1);
                  views->OnCommand(EditViewsDialog::kDelete);
                  return;
                }
            });
          list->OnCommand(40100);
        } else {
          list->FillViewsMenu();
          app.State().EditedViewIndex = 0;
          if (screen == "editview") {
            EditViewDialog d(app);
            app.RunModalDialog(list, d, true);
          } else {
            FieldsSetupDialog d(app);
            app.RunModalDialog(list, d, true);
          }
        }
      });
      program.List().OpenSelected();
    } else if (screen == "recordlist" || screen == "recordlistright" || screen == "sort" || screen == "search" ||
               screen == "recordmenu" || screen == "recordsubmenu" || screen == "report" || screen == "results") {
      // A command of the record list, given once the list is shown.
      QTimer::singleShot(300, [&] {
        auto* list = program.Phone().findChild<RecordListDialog*>();
        if (!list) return;
        if (screen == "recordlistright")  // from Balance on: the Check-Box, date and time columns
          list->List()->horizontalScrollBar()->setValue(3);
        if (screen == "sort") list->OnCommand(40019);
        if (screen == "search") list->OnCommand(40017);
        if (screen == "recordmenu" || screen == "recordsubmenu") list->Bar()->PressRight();
        if (screen == "recordsubmenu")  // the Tools submenu open, as the pad opens it
          QTimer::singleShot(200, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions())
              if (action->text() == "Tools") menu->setActiveAction(action);
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(menu, &right);
          });
        if (screen == "report") list->OnCommand(40008);
        if (screen == "results") {
          app.State().ReportField = 2;
          ReportResultsDialog results(app, size.width() > size.height() ? 155 : 120);
          app.RunModalDialog(list, results);
        }
      });
      program.List().OpenSelected();
    } else if (screen == "menu") {
      program.List().Bar()->PressRight();
    } else if (screen == "categories") {
      program.List().Bar()->PressLeft();
    }
  });
  return QApplication::exec();
}
