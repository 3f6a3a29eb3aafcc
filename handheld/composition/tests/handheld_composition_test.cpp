// The program's composition root: built over an app with scripted services, every screen the record
// list opens is the real dialog, the form view gets the program's item actions and the record editor's
// dialogs, the database list reaches beaming and receiving, the infrared port is the device's; gone, it
// leaves no seam behind that points into it.
#include <QtTest>

#include <filesystem>

#include "corvalin_pdb.h"
#include "destroying_actions.h"
#include "database_list.h"
#include "form_fixtures.h"
#include "form_view.h"
#include "form_view_actions.h"
#include "handheld_composition.h"
#include "handheld_test_case.h"
#include "obex_receiver.h"
#include "qtest_sets.h"
#include "record_list.h"
#include "sample_database.h"
#include "scripted_handheld_services.h"
#include "socket_link.h"
#include "walk_holdings.h"

using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// Every question answered as the action key and Back answer it (the answer the question names), every
// dialog given its left soft key (Return) or Back (Escape); popup menus choose nothing. A dialog that the
// key does not end is ended as Back ends it.
class KeyServices : public ScriptedServices {
 public:
  using ScriptedServices::AskYesNo;
  bool AskYesNo(const QString& caption, const QString& text, MessageIcon, QuestionDefault answer) override {
    questions.push_back(caption + "|" + text);
    return answer == QuestionDefault::Yes;
  }
  int RunDialog(HandheldDialog& dialog) override {
    runs.push_back(dialog.DialogId());
    dialog.InitDialog();
    const bool enough = ++dialogs > 30 || depth > 6;
    ++depth;
    if (!dialog.Ended() && !enough) {
      const SoftKey& left = dialog.Bar()->Left();
      if (returnKey && left.command != 0 && !left.popup) dialog.OnCommand(left.command);
      else if (!returnKey) dialog.OnBack();
    }
    if (!dialog.Ended()) dialog.OnCommand(2);
    if (!dialog.Ended()) dialog.EndDialog(2);
    --depth;
    return dialog.Result();
  }
  bool returnKey = true;
  int dialogs = 0;
};

// The commands of a menu and its submenus: (text, command).
void MenuCommands(QMenu* menu, std::vector<std::pair<QString, int>>& out) {
  for (QAction* a : menu->actions()) {
    if (a->menu()) MenuCommands(a->menu(), out);
    else if (a->data().toInt() != 0) out.push_back({a->text(), a->data().toInt()});
  }
}

}  // namespace

class HandheldCompositionTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  // The database "People" open on its first record.
  void OpenPeople() {
    const std::string path = (Docs() / "People.pdb").string();
    std::filesystem::create_directories(Docs());
    QVERIFY(form_fixtures::MakeDatabase(path, "People"));
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    app_->CurrentDatabase()->CreateFilterTable();
    app_->State().CurrentRecord = 0;
    app_->State().EditingNewRecord = 0;
  }

 private slots:
  void init() {
    MakeScratch("cvsp-composition");
    NewApp();
  }
  void cleanup() { RemoveScratch(); }

  void everyScreenIsTheRealDialog() {
    OpenPeople();
    HandheldComposition root(*app_, QSize(240, 320));
    RecordScreens& screens = app_->Screens();
    FormViewSeams& form = root.FormView();
    // Each seam run once: the dialog it opened (ScriptedServices ends an unscripted dialog with 2).
    const struct {
      const char* seam;
      std::function<void()> run;
      int dialog;
    } cases[] = {
        {"editRecord", [&] { screens.editRecord(nullptr); }, 109},
        {"formView", [&] { screens.formView(nullptr); }, 156},
        {"filter", [&] { screens.filter(nullptr); }, 113},
        {"editViews", [&] { screens.editViews(nullptr); }, 124},
        {"receiveData", [&] { screens.receiveData(); }, 162},
        {"recordDetails", [&] { form.recordDetails(nullptr); }, 130},
        {"fieldPopup", [&] { form.fieldPopup(nullptr, 0); }, 123},
    };
    for (const auto& c : cases) {
      services_->runs.clear();
      c.run();
      QVERIFY2(!services_->runs.empty() && services_->runs.front() == c.dialog, c.seam);
    }
    QVERIFY(screens.formApplies && !screens.formApplies(app_->CurrentDatabase()));  // no forms file
    QVERIFY(screens.beamDatabase);
    QVERIFY(form.popupChooser);
    FormViewDialog view(*app_);
    QVERIFY(dynamic_cast<BasicFormItemActions*>(&view.Actions()));  // a view given nothing: its own actions
    QVERIFY(dynamic_cast<FormViewActions*>(form.makeActions(view).get()));
    std::unique_ptr<InfraredLink> link = app_->Beaming().makeLink(*app_);
    QVERIFY(dynamic_cast<FolderInfraredLink*>(link.get()));
    QVERIFY(app_->Beaming().startReceiver);
    QCOMPARE(app_->Beaming().receiver, &root.Receiver());

    DatabaseListScreen list(*app_);
    root.Attach(list);
    QVERIFY(list.openRecordList && list.beamFile && list.receiveData && list.startReceiver);
  }

  // Every command of the record list's keys and menu has a row of the inventory of destroying actions,
  // and run on the sample database with every question and screen answered by the action key and then
  // by Back (the database changed, so that closing and saving ask), it leaves the saved file with every
  // record, value, field, popup item and view it had and the forms file as it was.
  void recordListWalkKeepsEverything() {
    namespace inventory = corvalin::destroying_actions;
    app_.reset();
    std::filesystem::create_directories(Docs());
    const std::string path = (Docs() / "Sample.pdb").string();
    const QString qpath = QString::fromStdString(path);
    std::vector<std::pair<QString, int>> commands;
    for (bool returnKey : {true, false}) {
      for (size_t k = 0;; ++k) {
        std::filesystem::remove(path);
        QCOMPARE(CreateSampleDatabase(path.c_str()), 1);
        FormPDB forms;
        form_fixtures::AddForm(forms, 1, "Card");
        QVERIFY(form_fixtures::SaveForms(forms, path, "Sample Contacts"));
        char found[1024] = {};
        FindFormsFile("Sample Contacts", path.c_str(), found, sizeof found, 1);
        const QString formsPath = QString::fromLocal8Bit(found);
        KeyServices services;
        services.returnKey = returnKey;
        HandheldApp app(services, DeviceFolders(DeviceRoot().string()), RegistryStore(RegistryFile().string()));
        QVERIFY(app.Folders().EnsureRoot(nullptr));
        app.InitEngineSettings();
        // Read with the device's settings (its date and time forms), as the file is read afterwards.
        const inventory::Holdings before = inventory::Read(qpath, formsPath);
        QVERIFY(before.records.size() == 6 && !before.forms.isEmpty());
        HandheldComposition root(app, QSize(240, 320));
        QCOMPARE(app.OpenDatabaseFile(path), 1);
        app.CurrentDatabase()->CreateFilterTable();
        app.State().CurrentRecord = 0;
        QString name;
        {
          RecordListDialog list(app);
          list.InitDialog();
          if (commands.empty()) {
            commands.push_back({list.Bar()->Left().text, list.Bar()->Left().command});
            MenuCommands(list.Bar()->RightMenu(), commands);
            list.FillViewsMenu();
            MenuCommands(list.ViewsMenu(), commands);
            QStringList missing;
            for (const auto& [text, command] : commands) {
              // A view of the Views menu is named by the database; its row stands for all of them.
              const bool view = command >= 40101 && command < 40101 + kViewCount;
              const std::string row = view ? "Views menu: a view" : text.toStdString();
              if (!inventory::Find(inventory::kHandheld, row)) missing << text;
            }
            QVERIFY2(missing.isEmpty(), qPrintable("commands without a row: " + missing.join(", ")));
          }
          if (k >= commands.size()) break;
          name = commands[k].first;
          app.CurrentDatabase()->SetModified(1);
          list.OnCommand(commands[k].second);
        }
        CorvalinPDB* db = app.CurrentDatabase();
        if (db && db->IsLoaded() && db->IsModified()) QVERIFY(db->Save().ok);
        const QStringList lost = inventory::Lost(before, inventory::Read(qpath, formsPath));
        QVERIFY2(lost.isEmpty(), qPrintable(QString("%1 by %2 lost: %3").arg(name, returnKey ? "the action key" : "Back",
                                                                             lost.join("; "))));
      }
    }
    QVERIFY(commands.size() >= 15);
  }

  // The database list's commands the same way, the sample database selected: Delete asks (its safe
  // answer keeps the file), Open runs the record list with the same keys.
  void databaseListWalkKeepsEverything() {
    namespace inventory = corvalin::destroying_actions;
    app_.reset();
    std::filesystem::create_directories(Docs());
    const std::string path = (Docs() / "Sample.pdb").string();
    const QString qpath = QString::fromStdString(path);
    std::vector<std::pair<QString, int>> commands;
    for (bool returnKey : {true, false}) {
      for (size_t k = 0;; ++k) {
        std::filesystem::remove(path);
        QCOMPARE(CreateSampleDatabase(path.c_str()), 1);
        KeyServices services;
        services.returnKey = returnKey;
        HandheldApp app(services, DeviceFolders(DeviceRoot().string()), RegistryStore(RegistryFile().string()));
        QVERIFY(app.Folders().EnsureRoot(nullptr));
        app.InitEngineSettings();
        const inventory::Holdings before = inventory::Read(qpath, QString());
        QCOMPARE(before.records.size(), 6);
        HandheldComposition root(app, QSize(240, 320));
        DatabaseListScreen list(app);
        root.Attach(list);
        list.requestClose = [] {};
        list.Start();
        QTreeWidgetItem* sample = nullptr;
        for (int n = 0; n < list.ListView()->topLevelItemCount(); ++n)
          if (list.ListView()->topLevelItem(n)->text(0) == "Sample Contacts") sample = list.ListView()->topLevelItem(n);
        QVERIFY(sample);
        list.ListView()->setCurrentItem(sample);
        if (commands.empty()) {
          MenuCommands(list.Bar()->LeftMenu(), commands);
          const size_t categories = commands.size();
          MenuCommands(list.Bar()->RightMenu(), commands);
          QStringList missing;
          for (size_t n = 0; n < commands.size(); ++n) {
            // The Categories key lists the databases' categories; their row stands for all of them.
            const std::string row = n < categories ? "Categories menu: a category" : commands[n].first.toStdString();
            if (!inventory::Find(inventory::kHandheld, row)) missing << commands[n].first;
          }
          QVERIFY2(missing.isEmpty(), qPrintable("commands without a row: " + missing.join(", ")));
        }
        if (k >= commands.size()) break;
        const QString name = commands[k].first;
        list.OnMainCommand(commands[k].second);
        for (CorvalinPDB* db : app.State().DatabaseSlots)
          if (db && db->IsLoaded() && db->IsModified() && db->GetFilePath() == path) QVERIFY(db->Save().ok);
        QVERIFY2(std::filesystem::exists(path), qPrintable(name + " removed the file"));
        const QStringList lost = inventory::Lost(before, inventory::Read(qpath, QString()));
        QVERIFY2(lost.isEmpty(), qPrintable(QString("%1 by %2 lost: %3").arg(name, returnKey ? "the action key" : "Back",
                                                                             lost.join("; "))));
      }
    }
    QVERIFY(commands.size() >= 7);
  }

  void goneItLeavesNoSeamBehind() {
    {
      HandheldComposition root(*app_, QSize(240, 320));
      QVERIFY(app_->Screens().editRecord);
    }
    const RecordScreens& screens = app_->Screens();
    QVERIFY(!screens.formApplies && !screens.formView && !screens.editRecord && !screens.filter &&
            !screens.editViews && !screens.beamDatabase && !screens.receiveData);
    QVERIFY(!app_->Beaming().makeLink && !app_->Beaming().startReceiver && !app_->Beaming().receiver);
  }
};

CORVALIN_QTEST_SET(HandheldCompositionTest, "handheld_composition_test")
#include "handheld_composition_test.moc"
