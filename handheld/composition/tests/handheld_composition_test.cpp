// The program's composition root: built over an app with scripted services, every screen the record
// list opens is the real dialog, the form view gets the program's item actions and the record editor's
// dialogs, the database list reaches beaming and receiving, the infrared port is the device's; gone, it
// leaves no seam behind that points into it.
#include <QtTest>

#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <set>

#include "corvalin_pdb.h"
#include "destroying_actions.h"
#include "alarm_reminder.h"
#include "choose_date_dialog.h"
#include "copy_records.h"
#include "database_list.h"
#include "handheld_dialogs.h"
#include "popup_dialogs.h"
#include "receive_dialog.h"
#include "small_dialogs.h"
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
#include "window_controls.h"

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

// Every screen the program runs, walked: its soft keys and their menus' entries, the buttons of its body
// and its key bindings are noted as the inventory names them ("<screen class>.<text>"), then each of its
// commands and buttons not yet tried on a screen of its class is tried once (the screens they open walked
// the same way), every question answered with the answer its keys give. A command that ends the screen
// ends that visit; its other commands are tried when the screen is run again.
class DiscoveringServices : public ScriptedServices {
 public:
  DiscoveringServices() {
    menus = [](QWidget*, QMenu&, QPoint) { return 0; };
  }
  using ScriptedServices::AskYesNo;
  bool AskYesNo(const QString& caption, const QString& text, MessageIcon, QuestionDefault answer) override {
    questions.push_back(caption + "|" + text);
    return answer == QuestionDefault::Yes;
  }
  int RunDialog(HandheldDialog& dialog) override {
    runs.push_back(dialog.DialogId());
    dialog.InitDialog();
    if (++visits < 400 && depth < 6) {
      ++depth;
      Walk(dialog);
      --depth;
    }
    if (!dialog.Ended()) dialog.OnCommand(2);
    if (!dialog.Ended()) dialog.EndDialog(2);
    return dialog.Result();
  }
  // Notes the screen's controls and tries what is new.
  void Walk(HandheldDialog& dialog) {
    const QString screen = corvalin::destroying_actions::WindowClass(dialog);
    screens.insert(screen);
    // The record list's own commands have their rows by their texts (its walk is recordListWalkKeepsEverything).
    const bool named = screen != "RecordListDialog";
    std::vector<std::pair<QString, int>> commands;
    for (const SoftKey* key : {&dialog.Bar()->Left(), &dialog.Bar()->Right()})
      if (!key->popup && key->command != 0 && !key->text.isEmpty()) commands.push_back({key->text, key->command});
    MenuCommands(dialog.Bar()->LeftMenu(), commands);
    MenuCommands(dialog.Bar()->RightMenu(), commands);
    if (named) {
      for (const auto& [text, command] : commands) names << screen + "." + QString(text).remove('&');
      for (const QString& name : corvalin::destroying_actions::WindowControls(*dialog.Body(), screen)) names << name;
    }
    // Commands that end the screen (Done, OK, Cancel) last, so that the others are tried on this visit.
    std::stable_partition(commands.begin(), commands.end(), [](const auto& c) { return c.second != 1 && c.second != 2; });
    QList<QPushButton*> buttons = dialog.Body()->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
      const QString tried = screen + ".button " + b->objectName() + b->text();
      if (dialog.Ended() || !b->isVisibleTo(&dialog) || !b->isEnabled() || !done.insert(tried).second) continue;
      b->click();
    }
    for (const auto& [text, command] : commands) {
      if (dialog.Ended()) return;
      if (!done.insert(screen + "." + QString::number(command)).second) continue;
      ++tried;
      dialog.OnCommand(command);
    }
  }
  std::set<QString> done, screens;
  QStringList names;
  int visits = 0, tried = 0;
};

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

  // Every inner screen the program runs, found by walking from the record list's commands, the screens
  // the record list opens by its keys and the form view's seams: each soft key, menu entry, button and
  // key binding has a row of the inventory, and every row of an inner screen names one the walk found.
  // Every question on the way is answered as its keys answer it, and the saved file keeps every record,
  // value, field, popup item and view it had and the forms file as it was.
  void everyInnerScreenControlHasARow() {
    namespace inventory = corvalin::destroying_actions;
    app_.reset();
    std::filesystem::create_directories(Docs());
    const std::string path = (Docs() / "Sample.pdb").string();
    DiscoveringServices services;
    for (int pass = 0; pass < 8; ++pass) {
      const int before = services.tried + int(services.done.size());
      std::filesystem::remove(path);
      QCOMPARE(CreateSampleDatabase(path.c_str()), 1);
      FormPDB forms;
      form_fixtures::AddForm(forms, 1, "Card");
      QVERIFY(form_fixtures::SaveForms(forms, path, "Sample Contacts"));
      services.visits = 0;
      char found[1024] = {};
      FindFormsFile("Sample Contacts", path.c_str(), found, sizeof found, 1);
      const QString formsPath = QString::fromLocal8Bit(found);
      HandheldApp app(services, DeviceFolders(DeviceRoot().string()), RegistryStore(RegistryFile().string()));
      QVERIFY(app.Folders().EnsureRoot(nullptr));
      app.InitEngineSettings();
      const inventory::Holdings held = inventory::Read(QString::fromStdString(path), formsPath);
      QCOMPARE(held.records.size(), 6);
      HandheldComposition root(app, QSize(240, 320));
      QCOMPARE(app.OpenDatabaseFile(path), 1);
      app.CurrentDatabase()->CreateFilterTable();
      app.State().CurrentRecord = 0;
      {
        RecordListDialog list(app);
        list.InitDialog();
        list.FillViewsMenu();
        services.Walk(list);
      }
      if (!app.CurrentDatabase() || !app.CurrentDatabase()->IsLoaded()) QCOMPARE(app.OpenDatabaseFile(path), 1);
      app.State().CurrentRecord = 0;
      RecordScreens& screens = app.Screens();
      screens.editRecord(nullptr);
      screens.formView(nullptr);
      screens.filter(nullptr);
      screens.editViews(nullptr);
      root.FormView().recordDetails(nullptr);
      root.FormView().fieldPopup(nullptr, 0);
      // The screens the walk does not reach from these (they open for a locked database, a date box, a
      // Note field's editor, a picture, a copy into another database, a received forms file, an alarm),
      // each run as its caller runs it.
      {
        QString text = "a note";
        ChooseDateState date;
        PasswordDialog password(app);
        AboutDialog about(app);
        CalendarDialog calendar(app);
        DatabaseInfoDialog info(app);
        TextEditDialog editor(app, &text);
        ViewImageDialog image(app);
        ChooseDateDialog chooseDate(app, date);
        SelectDatabaseDialog select(app);
        FormsFileConflictDialog conflict(app);
        AlarmReminderDialog alarm(app, *app.CurrentDatabase());
        PopupValueDialog value(app, "Value:", "a value");
        for (HandheldDialog* d : std::initializer_list<HandheldDialog*>{&password, &about, &calendar, &info, &editor,
                                                                         &image, &chooseDate, &select, &conflict,
                                                                         &alarm, &value})
          services.RunDialog(*d);
      }
      // The database list's commands, the sample database chosen.
      {
        DatabaseListScreen databases(app);
        root.Attach(databases);
        databases.requestClose = [] {};
        databases.Start();
        std::vector<std::pair<QString, int>> commands;
        MenuCommands(databases.Bar()->LeftMenu(), commands);
        MenuCommands(databases.Bar()->RightMenu(), commands);
        for (const auto& [text, command] : commands) {
          if (!services.done.insert("DatabaseListScreen." + QString::number(command)).second) continue;
          for (int n = 0; n < databases.ListView()->topLevelItemCount(); ++n)
            if (databases.ListView()->topLevelItem(n)->text(0) == "Sample Contacts")
              databases.ListView()->setCurrentItem(databases.ListView()->topLevelItem(n));
          databases.OnMainCommand(command);
          if (!std::filesystem::exists(path)) QFAIL(qPrintable(text + " removed the database"));
        }
      }
      // Every command tried with the keys' answers: the saved file keeps what it had.
      for (CorvalinPDB* db : app.State().DatabaseSlots)
        if (db && db->IsLoaded() && db->IsModified() && db->GetFilePath() == path) QVERIFY(db->Save().ok);
      const QStringList lost = inventory::Lost(held, inventory::Read(QString::fromStdString(path), formsPath));
      QVERIFY2(lost.isEmpty(), qPrintable(QString("pass %1 lost: %2; asked: %3")
                                              .arg(pass)
                                              .arg(lost.join("; "), QStringList(services.questions.begin(),
                                                                                services.questions.end()).join(" / "))));
      if (services.tried + int(services.done.size()) == before) break;
    }
    QStringList names = services.names;
    names.removeDuplicates();
    QVERIFY2(services.screens.size() >= 10, qPrintable(QStringList(services.screens.begin(), services.screens.end()).join(", ")));
    QStringList missing;
    for (const QString& name : names)
      if (!inventory::Find(inventory::kHandheld, name.toStdString())) missing << name;
    for (const QString& name : missing) qWarning("without a row: %s", qPrintable(name));
    QVERIFY2(missing.isEmpty(), qPrintable("controls without a row: " + missing.join(", ")));
    QStringList stale;
    for (const inventory::Action& a : inventory::kInventory) {
      const QString name = QString::fromLatin1(a.name);
      const QString screen = name.section('.', 0, 0);
      if (a.program == inventory::kHandheld && name.contains('.') && services.screens.count(screen) &&
          !names.contains(name))
        stale << name;
    }
    QVERIFY2(stale.isEmpty(), qPrintable("rows without a control: " + stale.join(", ")));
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
