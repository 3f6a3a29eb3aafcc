// The form item actions over a form view double: one case per action code (0-35) on a small form
// fixture, run through the item's command as the form view gives it, with what each changes in the
// record, the database, the slots and the form view; then the pairs (the second action skipped when the
// first ends), the step buttons, the jumps into another database with their record modes, and the
// return on Done.
// The fixtures take the forms file in before Qt defines its keyword macros.
#include "internal/field_bytes.h"
#include "form_fixtures.h"

#include <QApplication>
#include <QtTest>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "beam_screens.h"
#include "bytes.h"
#include "copy_records.h"
#include "dates.h"
#include "database_messages.h"
#include "display_text.h"
#include "field_values.h"
#include "form_item_actions.h"
#include "form_view_actions.h"
#include "handheld_composition.h"
#include "handheld_test_case.h"
#include "handheld_test_databases.h"
#include "identity.h"
#include "kept_values.h"
#include "pdb_format.h"
#include "qtest_sets.h"
#include "scripted_handheld_services.h"
#include "scripted_link.h"
#include "text_export.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// Items fields.
enum : int { kName = 0, kCount = 1, kPrice = 2, kDay = 3, kAt = 4, kParts = 5, kStatus = 6, kDone = 7 };

// The form view as the actions see it: the record of the current slot in a buffer, the form ids, the
// items of the shown form, and a log of every operation the actions asked for.
class FormViewDouble : public FormActionHost {
 public:
  // The double reads the database and the current record from the app's state rather than keeping
  // its own, so when the runner switches slots or records, Database() and CurrentRecord() follow
  // at once.
  explicit FormViewDouble(HandheldApp& app) : app_(app) {}
  HandheldApp& app_;
  // The record bytes the actions edit. Text() with its default record reads from here, while
  // Text(field, record) reads what was stored in the database, so a case can tell an edited value
  // from a saved one.
  corvalin::RecordBuffer buffer;
  // alreadySaved makes Save() return without writing. The cases for Follow Link and Move Record To
  // check it to see that the form will not write its buffer over another record.
  bool editingNew = false, alreadySaved = false;
  // These defaults are what the jump cases compare against. Jump to Form with target 1100 leaves
  // formId 1100 and previousFormId 1000. Return to Form jumps to 900 and leaves previousFormId
  // 1000. requestedFormId stays -1 until the runner asks for a form.
  int formId = 1000, previousFormId = 900, requestedFormId = -1;
  std::vector<FormItem> items;
  // Holds only the items whose visibility an action set, so a missing key means the item was left
  // as it was; the step test relies on count() being 0 for that case.
  std::map<uint16_t, bool> visible;
  // Every operation asked for, in order. Logged() matches whole entries only, so "Focus 2000" does
  // not match "Focus 20".
  std::vector<std::string> log;
  // Returned by the details dialog. The details case sets it to 10 and expects the runner to end
  // the form view with it ("End 10").
  int detailsResult = 1;
  // chooseResult is what the date/time chooser returns; chosenA to chosenC are written to its
  // three out-parameters, as month/day/year for a date and hour/minute/second for a time in the
  // cases.
  int chooseResult = 1, chosenA = 0, chosenB = 0, chosenC = 0;
  // With 0 the chooser writes the key of the field's popup item 1 and popupText; any other value
  // writes nothing. The Show Pop-Up List case uses -2.
  int popupResult = -1;
  std::string popupText;
  // The results of loading the current database's forms file and of showing a form by id; both
  // succeed unless a case turns them off.
  bool formsFile = true, formShown = true;

  void Log(const std::string& what) { log.push_back(what); }
  bool Logged(const std::string& what) const { return std::find(log.begin(), log.end(), what) != log.end(); }

  CorvalinPDB* Database() override { return app_.CurrentDatabase(); }
  uint8_t* RecordBuffer() override { return buffer.get(); }
  int32_t CurrentRecord() override { return app_.State().CurrentRecord; }
  void SetCurrentRecord(int32_t record) override { app_.State().CurrentRecord = record; }
  bool EditingNewRecord() override { return editingNew; }
  void SetEditingNewRecord(bool editing) override { editingNew = editing; }
  void SetRecordAlreadySaved(bool saved) override { alreadySaved = saved; }
  void SetRequestedFormId(int id) override { requestedFormId = id; }
  // Only logged: the double keeps no slot filter.
  void SetSlotFilterDirty() override { Log("SlotFilterDirty"); }
  int CurrentFormId() override { return formId; }
  void SetCurrentFormId(int id) override { formId = id; }
  int PreviousFormId() override { return previousFormId; }
  void SetPreviousFormId(int id) override { previousFormId = id; }
  void JumpToForm(int id) override { Log("JumpToForm " + std::to_string(id)); }
  void ShowStartForm() override { Log("ShowStartForm"); }
  std::vector<FormItem> ShownItems() override { return items; }
  void SetItemVisible(uint16_t id, bool shown) override { visible[id] = shown; }
  // Any item but a label takes a field; the field number is not looked at.
  bool ItemAcceptsField(const FormItem& item, int) override { return item.itemType != kItemLabel; }
  // Logs and succeeds only when the id belongs to an item in `items`. The Set Focus case aims at
  // 4321, which is absent, so that call logs nothing.
  bool SetFocusToItem(uint16_t id) override {
    for (const FormItem& item : items)
      if (item.itemId == id) {
        Log("Focus " + std::to_string(id));
        return true;
      }
    return false;
  }
  void SetFocusedText(const std::string& text) override { Log("FocusedText " + text); }
  void PasteIntoFocused(const std::string& text) override { Log("Paste " + text); }
  // Logs the code it is given. The cut, copy, paste and select-all cases expect 29 to 32, which
  // are those actions' own codes, since each case's index equals its code.
  bool EditLastTextEntry(int code) override {
    Log("Edit " + std::to_string(code));
    return true;
  }
  void StoreItemValues() override { Log("StoreItemValues"); }
  // Each store/save variant logs its own name first and then writes through Save(), so a case can
  // check both which variant ran and what reached the database.
  void StoreAndSaveRecord() override {
    Log("StoreAndSave");
    Save();
  }
  void SaveFormRecord() override {
    Log("SaveFormRecord");
    Save();
  }
  void SaveFormRecordCopy(const std::vector<uint8_t>& source) override {
    Log("SaveFormRecordCopy");
    Save(&source);
  }
  // Writes the buffer into the current record. It does nothing without a database or buffer, after
  // SetRecordAlreadySaved(true), or on a negative record. kNewRecordNumber is turned into
  // kAppendIndex so the record is appended. When the put returns 1, the index it reports becomes
  // the current record; a new record then takes its real position. A non-empty source is passed on
  // with its size; an empty one is passed as null with 0. The filter table is rebuilt even when
  // the put fails.
  void Save(const std::vector<uint8_t>* source = nullptr) {
    CorvalinPDB* db = Database();
    if (!db || !buffer || alreadySaved || CurrentRecord() < 0) return;
    uint32_t index = static_cast<uint32_t>(CurrentRecord());
    if (index == kNewRecordNumber) index = kAppendIndex;
    const bool copied = source && !source->empty();
    if (PutRecordKeepingValues(*db, &index, buffer.get(), 0, 1, {}, copied ? source->data() : nullptr,
                               copied ? static_cast<uint32_t>(source->size()) : 0) == 1)
      SetCurrentRecord(static_cast<int32_t>(index));
    db->CreateFilterTable();
  }
  void SwitchControlSet() override { Log("SwitchControlSet"); }
  // A negative record or kNewRecordNumber loads with index 0 and 1 as the last argument; any other
  // record loads its own index with 0.
  void LoadCurrentRecord() override {
    CorvalinPDB* db = Database();
    const int32_t r = CurrentRecord();
    buffer = LoadRecordBuffer(*db, r >= 0 && r != kNewRecordNumber ? static_cast<uint32_t>(r) : 0, nullptr,
                              r < 0 || r == kNewRecordNumber ? 1 : 0);
  }
  void LoadItemValues() override { Log("LoadItemValues"); }
  void RefreshFieldControls(int field) override { Log("Refresh " + std::to_string(field)); }
  void RecalculateIfOperand(int) override {}
  void SaveAndCloseForm() override { Log("SaveAndCloseForm"); }
  void CloseWithoutSaving() override { Log("CloseWithoutSaving"); }
  void EndFormView(int result) override { Log("End " + std::to_string(result)); }
  // No window, so the runner gets no timer target from this double.
  TimerTarget* Window() override { return nullptr; }
  // Logged, and the preset detailsResult is handed back as the dialog's result.
  int ShowRecordDetailsDialog() override {
    Log("Details");
    return detailsResult;
  }
  // Logs the field and always reports 1.
  int RunFieldPopupDialog(int field) override {
    Log("FieldPopup " + std::to_string(field));
    return 1;
  }
  // Logs the mode the runner asked for. The date case expects 1 and the time case 0.
  int RunChooseDateDialog(int mode, int* a, int* b, int* c) override {
    Log("ChooseDate " + std::to_string(mode));
    *a = chosenA;
    *b = chosenB;
    *c = chosenC;
    return chooseResult;
  }
  // The log line carries the flags the runner passed; Show Pop-Up List on Status is expected to
  // log "Popup 6 NoValue Edit".
  int ShowPopupChooserMenu(int field, bool noValue, bool edit, RecordKey* key, std::string* text) override {
    Log("Popup " + std::to_string(field) + (noValue ? " NoValue" : "") + (edit ? " Edit" : ""));
    if (popupResult == 0) {
      // Reads the key of the field's popup item 1 straight into the runner's key, as if the user
      // had picked it.
      Database()->Popups().GetPopupItemKey(key, field, 1);
      *text = popupText;
    }
    return popupResult;
  }
  // Logs the load; formsFile decides whether it succeeds.
  bool LoadFormsFileOfCurrentDatabase() override {
    Log("LoadFormsFile");
    return formsFile;
  }
  // Logs the form id, so the jump cases can check which form was shown; formShown decides the
  // result.
  bool ShowFormById(int id) override {
    Log("ShowFormById " + std::to_string(id));
    return formShown;
  }
};

// A button item with id 2000 in use. The first action takes the code, target and record mode; the
// second has only a code. The default field -1 means no data field. The caption is copied with
// snprintf, so it is cut to fit captionText and always ends in a NUL.
FormItem Button(int code1, int field = -1, int target = 0, int mode = 0, int code2 = 0, const char* caption = "") {
  FormItem item;
  item.itemInUse = 1;
  item.itemId = 2000;
  item.itemType = kItemButton;
  item.dataField = static_cast<int16_t>(field);
  item.action1 = {static_cast<uint16_t>(code1), static_cast<uint16_t>(target), static_cast<uint16_t>(mode)};
  item.action2 = {static_cast<uint16_t>(code2), 0, 0};
  std::snprintf(item.captionText, sizeof item.captionText, "%s", caption);
  return item;
}

}  // namespace

// Each slot gets a fresh scratch folder and fixture from init(), and cleanup() stops the program
// before removing them.
class HandheldActionsTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  // The runner is built on *view_ and the app, so it must go before both; Stop() resets it first.
  std::unique_ptr<FormViewDouble> view_;
  std::unique_ptr<FormActionRunner> actions_;
  std::vector<int32_t> beams_;  // the record of each beam that reached the link


  // Items (Name, Count, Price with 2 decimals, Day, At, Parts: Link into Parts, Status: Pop-Up, Done)
  // with A, B, C; Parts (Part, Item: Linked to the Parts link number) with P0 of B and P1, P2 of A;
  // Items Copy of the same layout, empty.
  void MakeFixture() {
    // Eight fields in the order of the k-constants above. The record rows below give values for
    // the first six only.
    const std::vector<FieldSpec> fields = {{kName, kFieldText, "Name"},     {kCount, kFieldInteger, "Count"},
                                           {kPrice, kFieldFloat, "Price"},   {kDay, kFieldDate, "Day"},
                                           {kAt, kFieldTime, "At"},          {kParts, kFieldLink, "Parts", true, "Parts", 1},
                                           {kStatus, kFieldPopup, "Status"}, {kDone, kFieldCheckBox, "Done"}};
    // 3/5/2007 as month, day, year: the delete question shows "3/5/2007" and one step down gives
    // 3/4/2007. The time 23:59:59 is packed into four bytes and stored as the decimal text of
    // their little-endian value.
    const uint32_t day = static_cast<uint32_t>(DayNumber(3, 5, 2007));
    uint8_t at[4];
    PackTime(23, 59, 59, at);
    const std::string time = std::to_string(DecodeLE32(at));
    // The last value of each row is the Parts link: A has 1, B 2, C 3. The Parts rows below use
    // the same numbers.
    MakeDatabase(Docs() / "Items.pdb", "Items", fields,
                 {{"A", "5", "2.50", std::to_string(day), time, "1"},
                  {"B", "6", "1.00", std::to_string(day), time, "2"},
                  {"C", "7", "0.25", std::to_string(day), time, "3"}},
                 "Home");
    MakeDatabase(Docs() / "Items Copy.pdb", "Items Copy", fields, {}, "Home");
    // P0 carries 2 (B's link), and P1 and P2 carry 1 (A's). So following B's link finds one part,
    // and A's finds two, at records 1 and 2.
    MakeDatabase(Docs() / "Parts.pdb", "Parts", {{0, kFieldText, "Part"}, {1, kFieldLinked, "Item", true, "Items", 5}},
                 {{"P0", "2"}, {"P1", "1"}, {"P2", "1"}}, "Home");
    // Status items for the Pop-Up field.
    CorvalinPDB db;
    // Items is reopened to set Price's length to 2, which the tests read as two decimals ("1.00",
    // "0.00"). It also adds "Open" and "Closed" as Status popup items. SetModified(1) is set
    // before Save() so the changes are written.
    OpenPath(db, (Docs() / "Items.pdb").c_str(), 0);
    db.Layout().SetFieldLength(kPrice, 2);
    db.Popups().AddPopupItem("Open", kStatus);
    db.Popups().AddPopupItem("Closed", kStatus);
    db.SetModified(1);
    QVERIFY(db.Save().ok);
  }

  // A program with Items open in slot 0 on record `record`, the form view double on it.
  void Start(int32_t record = 0) {
    // A new app for each run, so no slot, record or return stack carries over from an earlier
    // case.
    NewApp();
    QCOMPARE(app_->OpenDatabaseFile((Docs() / "Items.pdb").string()), 1);
    // Built before any action runs, because the step actions and the filter checks read the filter
    // table.
    app_->CurrentDatabase()->CreateFilterTable();
    view_ = std::make_unique<FormViewDouble>(*app_);
    // The record is set before loading, so the buffer holds that record's values when the runner
    // starts.
    view_->SetCurrentRecord(record);
    view_->LoadCurrentRecord();
    actions_ = std::make_unique<FormActionRunner>(*app_, *view_);
  }
  void Stop() {
    // The runner goes first, because it holds references to the view double and the app. The app
    // closes every database before it is dropped.
    actions_.reset();
    view_.reset();
    if (app_) app_->CloseAllDatabases(true);
    app_.reset();
    services_.reset();
  }
  CorvalinPDB& Db() { return *app_->CurrentDatabase(); }
  // -2 selects the buffer, formatted as the form shows it. Any other value is a stored record
  // index read from the database.
  std::string Text(int field, int32_t record = -2) {
    char text[256] = {};
    if (record == -2) {
      FormatFieldValue(Db(), view_->buffer.get(), field, text, sizeof text, 0, 0);
    } else {
      GetFieldText(Db(), static_cast<uint32_t>(record), field, text, sizeof text, 0);
    }
    return text;
  }
  // Sets the filter to the records whose name is one of those given (one row per name, joined by OR).
  void FilterNames(const std::vector<const char*>& names) {
    // Only the rows for the given names are changed; later filter rows keep whatever the database
    // had.
    for (size_t r = 0; r < names.size(); ++r) {
      FilterRow row = Db().GetInfo().filterRows[r];
      row.enabled = 1;
      row.field = kName;
      row.flags = r > 0 ? 0x02 : 0;
      std::snprintf(row.text1, sizeof row.text1, "%s", names[r]);
      Db().Layout().SetFilterRow(r, row);
    }
    // The filter table is rebuilt so the record steps see the new filter at once.
    Db().CreateFilterTable();
  }

 private slots:
  void init() {
    // Each test function starts with its own scratch folder and the three fixture databases.
    MakeScratch("cvsp-actions");
    MakeFixture();
  }
  void cleanup() {
    Stop();
    RemoveScratch();
  }

  // One case per action code, each on a fresh program on record B (1) of Items, run as the command of a
  // Button whose first action is the code and whose second action logs "Focus 2000" (Set Focus to
  // Control on itself): the second runs exactly when the first does not end the pair.
  void everyActionCode() {
    // ends says whether the first action ends the pair, which decides whether the second action
    // (the focus log) must run; prepare runs after the button is set on the form and before its
    // command.
    struct Case {
      int code;
      int field;
      int target;
      std::function<void(HandheldActionsTest&)> prepare;
      bool ends;
      std::function<void(HandheldActionsTest&)> check;
    };
    auto none = [](HandheldActionsTest&) {};
    // The list is in action-code order, so a case's index is its code; the loop checks this for
    // every case.
    const std::vector<Case> cases = {
        {kActionDoNothing, -1, 0, none, false, [](HandheldActionsTest& t) { QCOMPARE(t.view_->log.size(), size_t{1}); }},
        {kActionJumpToForm, -1, 1100, none, true,
         [](HandheldActionsTest& t) {
           // Jump to Form keeps the form it left (1000) as the previous form.
           QVERIFY(t.view_->Logged("JumpToForm 1100"));
           QCOMPARE(t.view_->formId, 1100);
           QCOMPARE(t.view_->previousFormId, 1000);
         }},
        {kActionReturnToForm, -1, 0, none, true,
         [](HandheldActionsTest& t) {
           // Return to Form goes to the previous form (900), and the form it left (1000) becomes
           // the previous one.
           QVERIFY(t.view_->Logged("JumpToForm 900"));
           QCOMPARE(t.view_->formId, 900);
           QCOMPARE(t.view_->previousFormId, 1000);
         }},
        {kActionCreateRecord, -1, 0, none, false,
         [](HandheldActionsTest& t) {
           // Create Record only switches to a new, unstored record and shows the start form. The
           // second action still runs.
           QCOMPARE(t.view_->CurrentRecord(), kNewRecordNumber);
           QVERIFY(t.view_->editingNew);
           QVERIFY(t.view_->Logged("ShowStartForm"));
           QCOMPARE(t.Db().GetRecordCount(), 3u);  // nothing stored for the new record yet
         }},
        {kActionDeleteRecord, -1, 0, [](HandheldActionsTest& t) { t.services_->answers = {true}; }, true,
         [](HandheldActionsTest& t) {
           // The question lists the record's field values as the form formats them; Status has no
           // popup item chosen yet, so it shows "No Value". The answer queued in prepare is yes.
           QCOMPARE(t.services_->questions.front(), QString("Confirm Delete|Are you sure you want to delete this "
                                                            "record?\n\nB, 6, 1.00, 3/5/2007, 11:59:59PM, No Value"));
           QVERIFY(t.services_->defaults.front() == QuestionDefault::No);
           QCOMPARE(t.Db().GetRecordCount(), 2u);
           // After deleting B (record 1), C moves down to index 1.
           QCOMPARE(t.Text(kName, 1), std::string("C"));
           QVERIFY(t.view_->Logged("CloseWithoutSaving"));
         }},
        {kActionFirstRecord, -1, 0, [](HandheldActionsTest& t) { t.FilterNames({"B", "C"}); }, true,
         [](HandheldActionsTest& t) {
           // With the filter B, C the first filtered record is B, index 1, so the current record
           // is unchanged, yet the start form is shown again.
           QCOMPARE(t.view_->CurrentRecord(), 1);
           QVERIFY(t.view_->Logged("ShowStartForm"));
         }},
        {kActionLastRecord, -1, 0, [](HandheldActionsTest& t) { t.FilterNames({"A", "B"}); }, true,
         [](HandheldActionsTest& t) { QCOMPARE(t.view_->CurrentRecord(), 1); }},
        {kActionPreviousRecord, -1, 0, none, true,
         [](HandheldActionsTest& t) {
           // From B (1) one step back reaches A (0), and the buffer is reloaded with A's values.
           QCOMPARE(t.view_->CurrentRecord(), 0);
           QCOMPARE(t.Text(kName), std::string("A"));
         }},
        {kActionNextRecord, -1, 0, none, true,
         [](HandheldActionsTest& t) {
           QCOMPARE(t.view_->CurrentRecord(), 2);
           QCOMPARE(t.Text(kName), std::string("C"));
         }},
        {kActionFollowLink, kParts, 0, none, true,
         [](HandheldActionsTest& t) {
           // Following B's link moves to Parts in slot 1, filtered to B's one part. The form view
           // is saved and closed, and alreadySaved keeps it from writing again.
           QCOMPARE(t.app_->State().CurrentSlot, 1);
           QCOMPARE(std::string(t.app_->CurrentDatabase()->GetName()), std::string("Parts"));
           QCOMPARE(t.app_->State().SlotReturnStack[0].linkKind, 2);
           QCOMPARE(t.app_->CurrentFilterTable()->Count(), 1u);  // P0, the part of B
           QVERIFY(t.view_->alreadySaved);
           QVERIFY(t.view_->Logged("SaveAndCloseForm"));
         }},
        {kActionClear, kCount, 0, none, false,
         [](HandheldActionsTest& t) {
           // With a field given, Clear empties only Count; Name keeps "B".
           QCOMPARE(t.Text(kCount), std::string("0"));
           QCOMPARE(t.Text(kName), std::string("B"));
           QVERIFY(t.view_->Logged("Refresh 1"));
         }},
        {kActionSetValueToCaption, kCount, 0, none, false,
         [](HandheldActionsTest& t) {
           // The caption "42" is set into Count and saved to record 1, which is why the stored
           // value is read here.
           QCOMPARE(t.Text(kCount, 1), std::string("42"));  // saved
           QVERIFY(t.view_->Logged("ShowStartForm"));
         }},
        {kActionAppendCaption, kName, 0, none, false,
         [](HandheldActionsTest& t) { QCOMPARE(t.Text(kName, 1), std::string("B42")); }},
        {kActionSaveAndClose, -1, 0, none, false,
         [](HandheldActionsTest& t) { QVERIFY(t.view_->Logged("SaveAndCloseForm")); }},
        {kActionDetails, -1, 0, [](HandheldActionsTest& t) { t.view_->detailsResult = 10; }, false,
         [](HandheldActionsTest& t) {
           QVERIFY(t.view_->Logged("Details"));
           QVERIFY(t.view_->Logged("End 10"));
         }},
        {kActionPrintRecord, -1, 0, none, false,
         [](HandheldActionsTest& t) {
           // Printing needs a print program the scratch device lacks, so the action reports an
           // error and writes no temporary text file.
           QCOMPARE(t.services_->messages.back(), QString("ERROR|File not found"));  // no print program
           QVERIFY(!fs::exists(t.scratch_ / "device" / "My Documents" / "cvprnttemp.txt"));
         }},
        {kActionExportRecord, -1, 0,
         [](HandheldActionsTest& t) {
           // Answers the dialog queued under 161 by naming the file "b" and sending it command
           // 40028; the export then lands in the device folder as b.txt.
           t.services_->Queue(161, [](HandheldDialog& d) {
             static_cast<SaveAsDialog&>(d).NameEdit()->setText("b");
             d.OnCommand(40028);
           });
         },
         false,
         [](HandheldActionsTest& t) {
           QCOMPARE(t.services_->messages.back(), QString("Update|File Exported OK"));
           QVERIFY(fs::exists(t.scratch_ / "device" / "b.txt"));
         }},
        {kActionBeamRecord, -1, 0,
         [](HandheldActionsTest& t) {
           t.beams_.clear();
           // Each beam attempt records the current record and gets a link that refuses, so nothing
           // is sent. A single entry of 1 shows that B alone was beamed, after the form stored and
           // saved it.
           t.app_->Beaming().makeLink = [&t](HandheldApp& app) {
             t.beams_.push_back(app.State().CurrentRecord);
             return std::unique_ptr<InfraredLink>(std::make_unique<RefusingLink>());
           };
         },
         false,
         [](HandheldActionsTest& t) {
           QVERIFY(t.view_->Logged("StoreAndSave"));  // stored before it is beamed
           QCOMPARE(t.beams_, std::vector<int32_t>{1});
         }},
        {kActionCopyRecordToNew, -1, 0, none, false,
         [](HandheldActionsTest& t) {
           // The copy of B is appended as record 3, with the same Name and Count, and the form
           // goes on editing it as a new record.
           QCOMPARE(t.Db().GetRecordCount(), 4u);
           QCOMPARE(t.Text(kName, 3), std::string("B"));
           QCOMPARE(t.Text(kCount, 3), std::string("6"));
           QVERIFY(t.view_->editingNew);
           QVERIFY(t.view_->Logged("ShowStartForm"));
         }},
        {kActionCopyRecordTo, -1, 0,
         [](HandheldActionsTest& t) {
           // Picks "Items Copy" in the database list and confirms with command 1. The copy gains
           // one record, and Items keeps its three.
           t.services_->Queue(159, [](HandheldDialog& d) {
             auto& s = static_cast<SelectDatabaseDialog&>(d);
             for (int k = 0; k < s.List()->count(); ++k)
               if (s.List()->item(k)->text() == "Items Copy") s.List()->setCurrentRow(k);
             s.OnCommand(1);
           });
         },
         false,
         [](HandheldActionsTest& t) {
           CorvalinPDB copy;
           OpenPath(copy, (t.Docs() / "Items Copy.pdb").c_str(), 0);
           QCOMPARE(copy.GetRecordCount(), 1u);
           QCOMPARE(t.Db().GetRecordCount(), 3u);
         }},
        {kActionMoveRecordTo, -1, 0,
         [](HandheldActionsTest& t) {
           t.services_->Queue(159, [](HandheldDialog& d) {
             auto& s = static_cast<SelectDatabaseDialog&>(d);
             for (int k = 0; k < s.List()->count(); ++k)
               if (s.List()->item(k)->text() == "Items Copy") s.List()->setCurrentRow(k);
             s.OnCommand(1);
           });
         },
         false,
         [](HandheldActionsTest& t) {
           // Moving B takes it out of Items, so C moves down to index 1.
           QCOMPARE(t.Db().GetRecordCount(), 2u);
           QCOMPARE(t.Text(kName, 1), std::string("C"));
           // The form does not write the moved record over C.
           QVERIFY(t.view_->alreadySaved);
           QVERIFY(t.view_->Logged("CloseWithoutSaving"));
         }},
        {kActionSelectDate, kDay, 0,
         [](HandheldActionsTest& t) {
           // The chooser answers 12/31/2008. The check folds it into one number: 12*10000 + 31*100
           // + 2008 % 100 = 123108.
           t.view_->chosenA = 12;
           t.view_->chosenB = 31;
           t.view_->chosenC = 2008;
         },
         false,
         [](HandheldActionsTest& t) {
           QVERIFY(t.view_->Logged("ChooseDate 1"));
           QVERIFY(t.view_->Logged("Refresh " + std::to_string(kDay)));  // its items show the new date
           // The buffer's date and the stored record 1 format the same, so the new date was saved.
           QCOMPARE(t.Text(kDay, 1), t.Text(kDay));  // stored and saved
           int m = 0, d = 0, y = 0;
           int length = 0;
           const int at = FieldOffsetAndLength(kDay, t.view_->buffer.get(), t.Db().FullRecordSize(), &length);
           DateFromField(t.view_->buffer.get() + at, &m, &d, &y);
           QCOMPARE(m * 10000 + d * 100 + y % 100, 123108);
         }},
        {kActionSelectTime, kAt, 0,
         [](HandheldActionsTest& t) {
           // The chooser answers 7:08:09, folded as 7*10000 + 8*100 + 9 = 70809.
           t.view_->chosenA = 7;
           t.view_->chosenB = 8;
           t.view_->chosenC = 9;
         },
         false,
         [](HandheldActionsTest& t) {
           QVERIFY(t.view_->Logged("ChooseDate 0"));
           QVERIFY(t.view_->Logged("Refresh " + std::to_string(kAt)));
           int h = 0, m = 0, s = 0, length = 0;
           const int at = FieldOffsetAndLength(kAt, t.view_->buffer.get(), t.Db().FullRecordSize(), &length);
           TimeFromField(t.view_->buffer.get() + at, &h, &m, &s);
           QCOMPARE(h * 10000 + m * 100 + s, 70809);
         }},
        {kActionIncrement, kAt, 0, none, false,
         [](HandheldActionsTest& t) {
           // 23:59:59 and one second wraps to midnight (hour 24 is no time of day).
           int h = -1, m = -1, s = -1, length = 0;
           const int at = FieldOffsetAndLength(kAt, t.view_->buffer.get(), t.Db().FullRecordSize(), &length);
           TimeFromField(t.view_->buffer.get() + at, &h, &m, &s);
           QCOMPARE(h * 10000 + m * 100 + s, 0);
         }},
        {kActionDecrement, kDay, 0, none, false,
         [](HandheldActionsTest& t) {
           // One day back from 3/5/2007 gives 3/4/2007. The full year is kept here, so the
           // expected number is 30000 + 400 + 2007 = 32407.
           int m = 0, d = 0, y = 0, length = 0;
           const int at = FieldOffsetAndLength(kDay, t.view_->buffer.get(), t.Db().FullRecordSize(), &length);
           DateFromField(t.view_->buffer.get() + at, &m, &d, &y);
           QCOMPARE(m * 10000 + d * 100 + y, 30000 + 400 + 2007);  // 3/4/2007
         }},
        {kActionJumpToFormInOtherDb, kParts, 1200, none, true,
         [](HandheldActionsTest& t) {
           // Jumping through B's Parts link moves to slot 1 and pushes a return entry. That entry
           // is set to come back on Done to form 1000, and form 1200 is then shown on B's only
           // part.
           QCOMPARE(t.app_->State().CurrentSlot, 1);
           QVERIFY(t.app_->State().SlotReturnStack[0].returnOnDone);
           QCOMPARE(t.app_->State().SlotReturnStack[0].returnFormId, 1000);
           QVERIFY(t.view_->Logged("ShowFormById 1200"));
           QCOMPARE(t.view_->CurrentRecord(), 0);  // P0: the first record of B's parts
         }},
        {kActionCancel, -1, 0, none, false, [](HandheldActionsTest& t) { QVERIFY(t.view_->Logged("CloseWithoutSaving")); }},
        {kActionEditPopupList, kStatus, 0, none, false,
         [](HandheldActionsTest& t) {
           // Status is field 6. After its popup list is edited, the form record is saved.
           QVERIFY(t.view_->Logged("FieldPopup 6"));
           QVERIFY(t.view_->Logged("SaveFormRecord"));
         }},
        {kActionShowPopupList, kStatus, 0, [](HandheldActionsTest& t) { t.view_->popupResult = -2; }, false,
         [](HandheldActionsTest& t) {
           // The chooser returns -2, which the runner takes as no value: the Status key in the
           // buffer becomes the empty record key, and the Status items are refreshed.
           QVERIFY(t.view_->Logged("Popup 6 NoValue Edit"));
           int length = 0;
           const int at = FieldOffsetAndLength(kStatus, t.view_->buffer.get(), t.Db().FullRecordSize(), &length);
           uint8_t empty[kRecordKeySize];
           CorvalinPDB::SetEmptyRecordKey(empty);
           QVERIFY(std::memcmp(t.view_->buffer.get() + at, empty, kRecordKeySize) == 0);
           QVERIFY(t.view_->Logged("Refresh 6"));
         }},
        {kActionCut, -1, 0, none, false, [](HandheldActionsTest& t) { QVERIFY(t.view_->Logged("Edit 29")); }},
        {kActionCopy, -1, 0, none, false, [](HandheldActionsTest& t) { QVERIFY(t.view_->Logged("Edit 30")); }},
        {kActionPaste, -1, 0, none, false, [](HandheldActionsTest& t) { QVERIFY(t.view_->Logged("Edit 31")); }},
        {kActionSelectAll, -1, 0, none, false, [](HandheldActionsTest& t) { QVERIFY(t.view_->Logged("Edit 32")); }},
        {kActionCopyRecordText, -1, 0, none, false,
         [](HandheldActionsTest& t) {
           // The item values are stored before anything else, so the copied text matches what the
           // form shows, and the form record is then saved.
           QCOMPARE(t.view_->log.front(), std::string("StoreItemValues"));
           QVERIFY(t.view_->Logged("SaveFormRecord"));
         }},
        {kActionBackspace, -1, 0, none, false, [](HandheldActionsTest& t) { QCOMPARE(t.view_->log.size(), size_t{1}); }},
        // A target no longer on the form: nothing; the second action's focus (item 2000) still runs.
        {kActionSetFocus, -1, 4321, none, false,
         [](HandheldActionsTest& t) { QCOMPARE(t.view_->log, std::vector<std::string>{"Focus 2000"}); }},
    };
    // 36 cases for the codes 0 to 35.
    QCOMPARE(cases.size(), size_t{36});
    for (size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[k];
      QCOMPARE(c.code, static_cast<int>(k));
      // Each case starts fresh on B, record 1, so a case that deletes, moves or jumps leaves
      // nothing for the next one.
      Start(1);
      // The caption "42" is what the caption cases set or append; the second action is Set Focus.
      FormItem item = Button(c.code, c.field, c.target, 0, kActionSetFocus, "42");
      // The second action aims at the button's own id, so SetFocusToItem finds it in `items` and
      // logs "Focus 2000".
      item.action2.actionTarget = item.itemId;
      view_->items = {item};
      c.prepare(*this);
      actions_->OnItemCommand(item);
      // A "Focus 2000" entry can only come from the second action, since no case aims its first
      // action at 2000.
      const bool secondRan = view_->Logged("Focus 2000");
      QCOMPARE(secondRan, !c.ends);
      c.check(*this);
      // On the first failing case the loop stops and names its code; cleanup() still stops the
      // program and removes the scratch folder.
      if (QTest::currentTestFailed()) {
        qWarning("action %d failed", c.code);
        return;
      }
      // The databases on disk may have been changed by the action, so the folder is emptied and
      // the fixture made again before the next case.
      Stop();
      fs::remove_all(scratch_);
      fs::create_directories(scratch_);
      MakeFixture();
    }
  }

  // Next on the last record of the filter does not move and hides the buttons that pair a step with
  // another action; a step alone is left as it is.
  void stepButtonsFollowTheFilter() {
    // Start on C, record 2, the last record of the unfiltered table.
    Start(2);
    // Next and Previous are each paired with Save and Close. The third button is a step alone with
    // its own id, so the visibility of all three can be told apart.
    FormItem next = Button(kActionNextRecord, -1, 0, 0, kActionSaveAndClose);
    FormItem previous = Button(kActionPreviousRecord, -1, 0, 0, kActionSaveAndClose);
    previous.itemId = 2010;
    FormItem alone = Button(kActionNextRecord);
    alone.itemId = 2020;
    view_->items = {next, previous, alone};
    // Next on the last record stays on C and ends the pair, so Save and Close does not run. It
    // hides the paired Next, shows the paired Previous, and leaves the step alone untouched.
    actions_->OnItemCommand(next);
    QCOMPARE(view_->CurrentRecord(), 2);
    QVERIFY(!view_->Logged("SaveAndCloseForm"));
    QCOMPARE(view_->visible.at(2000), false);
    QCOMPARE(view_->visible.at(2010), true);
    QVERIFY(view_->visible.count(2020) == 0);
  }

  // A button with Increment Value and then Save and Close does both; Append Caption with no room left
  // changes nothing; Clear without a field clears every field.
  void pairsAndEdges() {
    Start(1);
    // Count 6 plus one gives 7. Increment does not end the pair, so Save and Close follows.
    FormItem both = Button(kActionIncrement, kCount, 0, 0, kActionSaveAndClose);
    actions_->OnItemCommand(both);
    QCOMPARE(Text(kCount), std::string("7"));
    QVERIFY(view_->Logged("SaveAndCloseForm"));

    // One character short of the field's data length fills Name; appending "zz" would not fit, so
    // the value stays as it was.
    const std::string full(static_cast<size_t>(FieldDataLength(kName, Db())) - 1, 'n');
    SetFieldValue(kName, full.c_str(), view_->buffer.get(), Db());
    actions_->OnItemCommand(Button(kActionAppendCaption, kName, 0, 0, 0, "zz"));
    QCOMPARE(Text(kName), full);

    // No data field (-1), so every field is cleared. Price reads "0.00" because of its two
    // decimals.
    actions_->OnItemCommand(Button(kActionClear));
    QCOMPARE(Text(kName), std::string());
    QCOMPARE(Text(kCount), std::string("0"));
    QCOMPARE(Text(kPrice), std::string("0.00"));

    // Delete on a new record closes without a question.
    view_->editingNew = true;
    actions_->OnItemCommand(Button(kActionDeleteRecord));
    QVERIFY(services_->questions.empty());
    QVERIFY(view_->Logged("CloseWithoutSaving"));
  }

  // Jump to Form in other DB follows the item's data field (not dataSourceIndex) and opens the first
  // or last record of the new database's filter; Done returns to the parent's record and form.
  void jumpsOpenTheFilteredRecordsAndReturn() {
    // The expected record after each mode, starting from A, whose parts are Parts records 1 and 2.
    // Modes 0 and 3 give the first part (1), modes 1 and 4 the last (2), and mode 2 a new record,
    // edited as new.
    struct Mode {
      int mode;
      int32_t record;  // -1: the form view returned at once
      bool fresh;
    } modes[] = {{0, 1, false}, {1, 2, false}, {2, kNewRecordNumber, true}, {3, 1, false}, {4, 2, false}};
    for (const Mode& m : modes) {
      Start(0);  // A: its parts are P1 and P2, records 1 and 2 of Parts
      FormItem item = Button(kActionJumpToFormInOtherDb, kParts, 1300, m.mode);
      // A Name index in dataSourceIndex: a jump that read this instead of the data field would
      // follow Name, not the Parts link.
      item.dataSourceIndex = kName;  // a list position, not the field
      actions_->OnItemCommand(item);
      QCOMPARE(app_->State().CurrentSlot, 1);
      QCOMPARE(view_->CurrentRecord(), m.record);
      QCOMPARE(view_->editingNew, m.fresh);
      QVERIFY(view_->Logged("ShowFormById 1300"));
      QVERIFY(actions_->EnteredByJump());
      // Coming back puts slot 0 on A (record 0) again, asks for the form the jump left (1000), and
      // clears the jump state.
      QVERIFY(actions_->ReturnToParentDatabase());
      QCOMPARE(app_->State().CurrentSlot, 0);
      QCOMPARE(view_->CurrentRecord(), 0);
      QCOMPARE(view_->requestedFormId, 1000);
      QVERIFY(!actions_->EnteredByJump());
      Stop();
    }

    // By name into an empty database: modes 0 and 1 return at once, mode 4 creates a record.
    Start(0);
    // No data field, so the jump goes by name. Items Copy is empty: with mode 1 the form view is
    // saved and closed, and no form is shown there, though slot 1 is current.
    FormItem byName = Button(kActionJumpToFormInOtherDb, -1, 1400, 1);
    std::snprintf(byName.otherDatabase, sizeof byName.otherDatabase, "Items Copy");
    actions_->OnItemCommand(byName);
    QCOMPARE(app_->State().CurrentSlot, 1);
    QVERIFY(view_->Logged("SaveAndCloseForm"));
    QVERIFY(!view_->Logged("ShowFormById 1400"));
    QVERIFY(actions_->ReturnToParentDatabase());
    // Mode 4 into the same empty database creates a record, so the form is shown on
    // kNewRecordNumber.
    byName.action1.recordMode = 4;
    view_->log.clear();
    actions_->OnItemCommand(byName);
    QCOMPARE(view_->CurrentRecord(), kNewRecordNumber);
    QVERIFY(view_->Logged("ShowFormById 1400"));

    // A database that is not there: the message, the form stays.
    Stop();
    // A fresh program. A name that matches no database file gives the message, and slot 0 stays
    // current.
    Start(0);
    std::snprintf(byName.otherDatabase, sizeof byName.otherDatabase, "Nowhere");
    actions_->OnItemCommand(byName);
    QCOMPARE(services_->messages.back(), QString("ERROR|Linked Database is not present on this device!"));
    QCOMPARE(app_->State().CurrentSlot, 0);
  }

  // In the form view: a Button's Next Record runs through the actions the composition root gives it;
  // Jump to Form in other DB shows the other database's form, and Done comes back to the parent's
  // record in the form it left.
  void theFormViewRunsTheActions() {
    namespace ff = corvalin::form_fixtures;
    // Things holds form 1000 with two buttons: item 0 steps to the next record, and item 1 jumps
    // by name into Items' form 1100.
    QVERIFY(ff::MakeDatabase((Docs() / "Things.pdb").string(), "Things"));
    {
      FormPDB forms;
      FormRecord& form = ff::AddForm(forms, 1000, "Main");
      form.startSmartphoneEdit = 1;
      FormItem next = ff::MakeItem(kItemButton, 2000, 1, 1, 40, 12);
      ff::SetActions(next, kActionNextRecord, 0);
      FormItem jump = ff::MakeItem(kItemButton, 2010, 1, 20, 40, 12);
      ff::SetActions(jump, kActionJumpToFormInOtherDb, 0, 1100);
      std::snprintf(jump.otherDatabase, sizeof jump.otherDatabase, "Items");
      ff::AddItem(form, next);
      ff::AddItem(form, jump);
      QVERIFY(ff::SaveForms(forms, (Docs() / "Things.pdb").string(), "Things"));
      // Items needs a forms file with form 1100, or the jump would have no form to show there.
      FormPDB itemForms;
      ff::AddForm(itemForms, 1100, "Item");
      QVERIFY(ff::SaveForms(itemForms, (Docs() / "Items.pdb").string(), "Items"));
    }
    NewApp();
    QCOMPARE(app_->OpenDatabaseFile((Docs() / "Things.pdb").string()), 1);
    app_->CurrentDatabase()->CreateFilterTable();
    app_->State().CurrentRecord = 0;
    // The composition root supplies the form view with its actions; the view is opened below
    // through root.FormView().
    HandheldComposition root(*app_, QSize(240, 320));
    bool ran = false;
    // Runs once the form view dialog (queued under 156) is up: Next moves Things to record 1, and
    // the jump opens Items on record 0 in form 1100. The first Done returns to Things' record 1
    // and form 1000 without ending the view; only the second Done ends it.
    services_->Queue(156, [&](HandheldDialog& d) {
      auto& view = static_cast<FormViewDialog&>(d);
      QCOMPARE(view.CurrentFormId(), 1000);
      view.OnItemCommand(0);
      QCOMPARE(app_->State().CurrentRecord, 1);
      view.OnItemCommand(1);
      QCOMPARE(app_->State().CurrentSlot, 1);
      QCOMPARE(std::string(view.Database()->GetName()), std::string("Items"));
      QCOMPARE(view.CurrentFormId(), 1100);
      QCOMPARE(app_->State().CurrentRecord, 0);
      view.SaveAndCloseForm();  // Done
      QVERIFY(!view.Ended());
      QCOMPARE(app_->State().CurrentSlot, 0);
      QCOMPARE(app_->State().CurrentRecord, 1);
      QCOMPARE(view.CurrentFormId(), 1000);
      view.SaveAndCloseForm();
      QVERIFY(view.Ended());
      ran = true;
    });
    // The run's result is 1, and `ran` shows that the queued steps took place inside the form
    // view.
    QCOMPARE(RunFormView(*app_, nullptr, QSize(240, 320), root.FormView()), 1);
    QVERIFY(ran);
  }
};

// Registers the test class under the name "handheld_actions_test".
CORVALIN_QTEST_SET(HandheldActionsTest, "handheld_actions_test")
#include "handheld_actions_test.moc"
