// The program's composition root: built over an app with scripted services, every screen the record
// list opens is the real dialog, the form view gets the program's item actions and the record editor's
// dialogs, the database list reaches beaming and receiving, the infrared port is the device's; gone, it
// leaves no seam behind that points into it.
#include <QtTest>

#include <filesystem>

#include "corvalin_pdb.h"
#include "database_list.h"
#include "form_fixtures.h"
#include "form_view.h"
#include "form_view_actions.h"
#include "handheld_composition.h"
#include "handheld_test_case.h"
#include "obex_receiver.h"
#include "qtest_sets.h"
#include "scripted_handheld_services.h"
#include "socket_link.h"

using namespace corvalin;
using namespace corvalin::handheld;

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
