// The database slots beyond slot 0 (following Link, Linked, DB Popup and Relationship fields into the
// next slot, the return entries, four slots full), and copying and moving records into another
// database through the Select Database dialog (field types, the same database, a target that does not
// open, a target a slot holds, the storage card, the filter, the Categories popup).
#include <QApplication>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kept_values.h"
#include "copy_records.h"
#include "database_messages.h"
#include "database_slots.h"
#include "display_text.h"
#include "field_values.h"
#include "filters.h"
#include "handheld_test_case.h"
#include "handheld_test_databases.h"
#include "identity.h"
#include "qtest_sets.h"
#include "record_list.h"
#include "scripted_handheld_services.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// The record screen a field is followed from: record n of the current database in a buffer, stored
// back by SaveRecord.
class RecordSource : public LinkFollowSource {
 public:
  RecordSource(HandheldApp& app, uint32_t record) : app_(app), db_(app.CurrentDatabase()) {
    buffer_ = LoadRecordBuffer(*db_, record, nullptr, 0);
    app.State().CurrentRecord = static_cast<int32_t>(record);
  }
  CorvalinPDB* Database() override { return db_; }
  const uint8_t* RecordBuffer() override { return buffer_.get(); }
  void SaveRecord() override {
    ++saves;
    uint32_t index = static_cast<uint32_t>(app_.State().CurrentRecord);
    QVERIFY(PutRecordKeepingValues(*db_, &index, buffer_.get(), 0, 1) == 1);
    app_.State().CurrentRecord = static_cast<int32_t>(index);
  }
  int saves = 0;

 private:
  HandheldApp& app_;
  CorvalinPDB* db_;
  corvalin::RecordBuffer buffer_;
};

std::string Text(const CorvalinPDB& db, uint32_t record, int field = 0) {
  char text[256] = {};
  GetFieldText(db, record, field, text, sizeof text, 0);
  return text;
}

std::vector<std::string> Column(const fs::path& path, int field = 0) {
  CorvalinPDB db;
  OpenPath(db, path.c_str(), 0);
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) texts.push_back(Text(db, i, field));
  return texts;
}

std::vector<std::string> Listed(HandheldApp& app) {
  std::vector<std::string> texts;
  const FilterTable* table = app.CurrentFilterTable();
  for (uint32_t r = 0; r < table->Count(); ++r) texts.push_back(Text(*app.CurrentDatabase(), table->entries[r]));
  return texts;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class HandheldNavigationTest : public HandheldTestCase<> {
  Q_OBJECT

 private:

  // Parents (Name; Kids: Link into Kids by field 1; Pick: DB Popup of Kids' names; Rel: Relationship on
  // Name into Kids' field 2) and Kids (Kid; Parent: Linked to Parents' Kids link number; Of: a Text).
  void MakeFamily() {
    MakeDatabase(Docs() / "Parents.pdb", "Parents",
                 {{0, kFieldText, "Name"}, {1, kFieldLink, "Kids", true, "Kids", 1}, {2, kFieldDbPopup, "Pick", true, "Kids", 0},
                  {3, kFieldRelationship, "Rel", true, "Kids", 2, 0}},
                 {{"Ann", "1", "Max"}, {"Bob", "2", ""}}, "Home");
    MakeDatabase(Docs() / "KidFile.pdb", "Kids",
                 {{0, kFieldText, "Kid"}, {1, kFieldLinked, "Parent", true, "Parents", 1}, {2, kFieldText, "Of"}},
                 {{"Kim", "1", "Ann"}, {"Lee", "2", "Bob"}, {"Max", "1", "Ann"}}, "Home");
  }
  void OpenSlot0(const fs::path& path) {
    QCOMPARE(app_->OpenDatabaseFile(path.string()), 1);
    app_->CurrentDatabase()->CreateFilterTable();
  }
  // Queues the Select Database dialog choosing the line `name` (the nth of that name).
  void Choose(const QString& name, int nth = 0) {
    services_->Queue(159, [name, nth](HandheldDialog& d) mutable {
      auto& select = static_cast<SelectDatabaseDialog&>(d);
      for (int k = 0; k < select.List()->count(); ++k)
        if (select.List()->item(k)->text() == name && nth-- == 0) select.List()->setCurrentRow(k);
      select.OnCommand(1);
    });
  }

 private slots:
  void init() {
    MakeScratch("cvsp-nav");
    NewApp();
    fs::create_directories(Docs());
  }
  void cleanup() {
    app_->CloseAllDatabases(true);
    RemoveScratch();
  }

  // A Link field: the record saved, the return entry of slot 0 written, the linked records listed in
  // slot 1; closing slot 1 returns to the record.
  void followingALinkPushesTheNextSlotAndReturns() {
    MakeFamily();
    OpenSlot0(Docs() / "Parents.pdb");
    RecordSource source(*app_, 0);
    QCOMPARE(FollowFieldIntoSlot(*app_, source, 1, FollowKind::kLink, -1), 1);
    QCOMPARE(source.saves, 1);
    AppState& state = app_->State();
    QCOMPARE(state.CurrentSlot, 1);
    QCOMPARE(std::string(app_->CurrentDatabase()->GetName()), std::string("Kids"));
    const SlotReturnEntry& entry = state.SlotReturnStack[0];
    QCOMPARE(entry.linkKind, 1);
    QCOMPARE(entry.returnField, 1u);
    QCOMPARE(entry.returnRecord, 0);
    QCOMPARE(entry.returnFormId, -1);
    QCOMPARE(state.CurrentRecord, -1);
    // Records without headers: the key is all zeros.
    uint8_t key[kRecordKeySize];
    EncodeRecordKeyTo(entry.returnKey, key);
    QCOMPARE(std::string(reinterpret_cast<char*>(key), sizeof key), std::string(sizeof key, '\0'));
    QCOMPARE(Listed(*app_), (std::vector<std::string>{"Kim", "Max"}));

    QCOMPARE(app_->CloseCurrentSlot(), 1);
    QCOMPARE(state.CurrentSlot, 0);
    QCOMPARE(state.CurrentRecord, 0);
    QVERIFY(state.DatabaseSlots[1] == nullptr);
    QCOMPARE(std::string(app_->CurrentDatabase()->GetName()), std::string("Parents"));
  }

  // Linked: the parent record with the link number becomes current; DB Popup: the record whose field
  // holds the value; Relationship: the records whose field matches the key field's value.
  void linkedDbPopupAndRelationshipSelectTheirRecords() {
    MakeFamily();
    OpenSlot0(Docs() / "KidFile.pdb");
    {
      RecordSource source(*app_, 1);  // Lee, of parent number 2
      QCOMPARE(FollowFieldIntoSlot(*app_, source, 1, FollowKind::kLinked), 1);
      QCOMPARE(app_->State().SlotReturnStack[0].linkKind, kLinkLinkedPick);
      QCOMPARE(app_->State().CurrentSlot, 1);
      QCOMPARE(app_->State().CurrentRecord, 1);  // Bob
      QCOMPARE(app_->State().Links.pick.linkedPickField[0], 1);
      // A pick lists every record: no link filter.
      QCOMPARE(Listed(*app_), (std::vector<std::string>{"Ann", "Bob"}));
      QCOMPARE(app_->CloseCurrentSlot(), 1);
    }
    app_->CloseAllDatabases(true);
    OpenSlot0(Docs() / "Parents.pdb");
    {
      RecordSource source(*app_, 0);  // Pick holds "Max"
      QCOMPARE(FollowFieldIntoSlot(*app_, source, 2, FollowKind::kDbPopup), 1);
      QCOMPARE(app_->State().SlotReturnStack[0].linkKind, kLinkDbPopupPick);
      QCOMPARE(app_->State().CurrentRecord, 2);
      QCOMPARE(std::string(app_->State().Links.pick.entries[0].text), std::string("Max"));
      QCOMPARE(app_->CloseCurrentSlot(), 1);
    }
    {
      RecordSource source(*app_, 1);  // Bob: the kids whose Of is "Bob"
      QCOMPARE(FollowFieldIntoSlot(*app_, source, 3, FollowKind::kRelationship), 1);
      QCOMPARE(app_->State().SlotReturnStack[0].linkKind, kLinkRelationship);
      QCOMPARE(app_->State().CurrentRecord, -1);
      QCOMPARE(Listed(*app_), (std::vector<std::string>{"Lee"}));
      QCOMPARE(app_->CloseCurrentSlot(), 1);
      QCOMPARE(app_->State().CurrentRecord, 1);
    }
  }

  // In the record list of the slot entered for a pick, choosing a record completes the pick (the DB
  // Popup group's texts, the Linked key after the question) and returns to the parent's record, which
  // opens again; Back without a choice empties the DB Popup texts.
  void theRecordListCompletesPicksAndReturns() {
    MakeFamily();
    OpenSlot0(Docs() / "Parents.pdb");
    std::vector<int32_t> opened;
    app_->Screens().editRecord = [&](TimerTarget*) {
      opened.push_back(app_->State().CurrentRecord);
      return 1;
    };
    RecordListDialog list(*app_);
    {
      RecordSource source(*app_, 0);
      QCOMPARE(FollowFieldIntoSlot(*app_, source, 2, FollowKind::kDbPopup), 1);
    }
    list.BuildRecordList();
    list.OpenRecordAt(1, false);  // Lee
    QCOMPARE(std::string(app_->State().Links.pick.entries[0].text), std::string("Lee"));
    QCOMPARE(app_->State().CurrentSlot, 0);
    QCOMPARE(opened, (std::vector<int32_t>{0}));  // Ann's record again

    {
      RecordSource source(*app_, 0);
      QCOMPARE(FollowFieldIntoSlot(*app_, source, 2, FollowKind::kDbPopup), 1);
    }
    QCOMPARE(list.CloseRecordListDatabase(), 0);  // Back: the list stays, on Parents
    QCOMPARE(std::string(app_->State().Links.pick.entries[0].text), std::string());
    QCOMPARE(app_->State().CurrentSlot, 0);
    app_->CloseAllDatabases(true);

    OpenSlot0(Docs() / "KidFile.pdb");
    opened.clear();
    {
      RecordSource source(*app_, 0);  // Kim, of Ann
      QCOMPARE(FollowFieldIntoSlot(*app_, source, 1, FollowKind::kLinked), 1);
    }
    list.BuildRecordList();
    services_->answers = {true};
    list.OpenRecordAt(1, false);  // Bob
    QCOMPARE(services_->questions.back(), QString("QUESTION|Would you like to reassign the linked record to this record?"));
    QCOMPARE(app_->State().Links.pick.entries[0].text[0], 'A');
    QCOMPARE(DecodeLE32(reinterpret_cast<const uint8_t*>(app_->State().Links.pick.entries[0].text) + 1), 2u);  // Bob's number
    QCOMPARE(app_->State().CurrentSlot, 0);
    QCOMPARE(opened, (std::vector<int32_t>{0}));
  }

  // The other database missing: its message, nothing saved, nothing pushed.
  void aMissingOtherDatabaseChangesNothing() {
    MakeFamily();
    fs::remove(Docs() / "KidFile.pdb");
    OpenSlot0(Docs() / "Parents.pdb");
    RecordSource source(*app_, 0);
    QCOMPARE(FollowFieldIntoSlot(*app_, source, 1, FollowKind::kLink), -1);
    QCOMPARE(FollowFieldIntoSlot(*app_, source, 2, FollowKind::kDbPopup), -1);
    QCOMPARE(services_->messages, (std::vector<QString>{"ERROR|Linked Database is not present on this device!",
                                                        "ERROR|Linked Database is not present!"}));
    QCOMPARE(source.saves, 0);
    QCOMPARE(app_->State().CurrentSlot, 0);
  }

  // A database linked to itself fills the slots with one object; with all four in use the push is
  // refused and nothing changes; closing a slot keeps the object of the slot below, bound again.
  void fourSlotsFullRefusesThePush() {
    MakeDatabase(Docs() / "Ring.pdb", "Ring",
                 {{0, kFieldText, "Node"}, {1, kFieldLink, "Next", true, "Ring", 2}, {2, kFieldLinked, "Prev"}},
                 {{"A", "1", "2"}, {"B", "2", "1"}});
    OpenSlot0(Docs() / "Ring.pdb");
    AppState& state = app_->State();
    for (int k = 1; k <= 3; ++k) {
      RecordSource source(*app_, 0);
      QCOMPARE(FollowFieldIntoSlot(*app_, source, 1, FollowKind::kLink), 1);
      QCOMPARE(state.CurrentSlot, k);
      QVERIFY(state.DatabaseSlots[k] == state.DatabaseSlots[0]);
    }
    const auto held = state.DatabaseSlots;
    const SlotReturnEntry before = state.SlotReturnStack[3];
    RecordSource source(*app_, 1);
    QCOMPARE(FollowFieldIntoSlot(*app_, source, 1, FollowKind::kLink), 0);
    QCOMPARE(state.CurrentSlot, 3);
    QVERIFY(state.DatabaseSlots == held);
    QCOMPARE(state.CurrentRecord, 1);  // the record stays the one in work
    (void)before;
    QCOMPARE(PushDatabaseSlot(*app_, (Docs() / "Ring.pdb").string()), -1);

    QCOMPARE(app_->CloseCurrentSlot(), 1);
    QCOMPARE(state.CurrentSlot, 2);
    QVERIFY(state.DatabaseSlots[2] == state.DatabaseSlots[0]);
    QCOMPARE(state.DatabaseSlots[2]->BoundWindow()->windowSlot, 2);
    QCOMPARE(state.DatabaseSlots[2]->BoundWindow()->linkingSlot, 1);
    QVERIFY(state.DatabaseSlots[2]->IsLoaded());
  }

  // Copy and move of one record: field types checked (the message names the target), the same
  // database refused for a move and appended to for a copy, a target that does not open left alone.
  void copyAndMoveOneRecord() {
    MakeFamily();
    const std::vector<FieldSpec> kidFields = {{0, kFieldText, "Kid"}, {1, kFieldLinked, "Parent"}, {2, kFieldText, "Of"}};
    MakeDatabase(Docs() / "Other.pdb", "Other Kids", kidFields, {{"Zed", "0", ""}}, "Work");
    MakeDatabase(Docs() / "Wrong.pdb", "Wrong", {{0, kFieldText, "Kid"}, {1, kFieldInteger, "Parent"}, {2, kFieldText, "Of"}},
                 {}, "Work");
    MakeDatabase(Card() / "OnCard.pdb", "On Card", kidFields, {}, "Card");
    OpenSlot0(Docs() / "KidFile.pdb");
    CorvalinPDB* kids = app_->CurrentDatabase();

    Choose("Wrong");
    const std::string wrongBefore = Bytes(Docs() / "Wrong.pdb");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, false, 0, kids), 0);
    QCOMPARE(services_->messages.back(),
             QString("ERROR|ERROR: Field Types of Database:\\My Documents\\Corvalin\\Wrong.pdb"
                     " do not match that of this database!"));  // the device's path of the file
    QCOMPARE(Bytes(Docs() / "Wrong.pdb"), wrongBefore);

    Choose("Other Kids");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, false, 0, kids), 0);
    QCOMPARE(Column(Docs() / "Other.pdb"), (std::vector<std::string>{"Zed", "Kim"}));
    QCOMPARE(kids->GetRecordCount(), 3u);

    Choose("Other Kids");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, true, 1, kids), 0);
    QCOMPARE(Column(Docs() / "Other.pdb"), (std::vector<std::string>{"Zed", "Kim", "Lee"}));
    QCOMPARE(kids->GetRecordCount(), 2u);
    QCOMPARE(Text(*kids, 1), std::string("Max"));
    QCOMPARE(app_->CurrentFilterTable()->Count(), 2u);

    // The same database: a move is refused, a copy appended.
    Choose("Kids");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, true, 0, kids), 1);
    QCOMPARE(services_->messages.back(), QString("ERROR|ERROR: Cannot perform this operation to the same database"));
    QCOMPARE(kids->GetRecordCount(), 2u);
    Choose("Kids");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, false, 0, kids), 1);
    QCOMPARE(kids->GetRecordCount(), 3u);
    QCOMPARE(Text(*kids, 2), std::string("Kim"));

    // The line chosen on the storage card is the file written.
    Choose("On Card");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, false, 2, kids), 0);
    QCOMPARE(Column(Card() / "OnCard.pdb"), (std::vector<std::string>{"Kim"}));

    // A target whose records do not read (its last record's offset beyond the end of the file; its
    // header and record 0 read, so the list offers it) is never written.
    {
      std::fstream file(Docs() / "Other.pdb", std::ios::in | std::ios::out | std::ios::binary);
      unsigned char count[2];
      file.seekg(76);
      file.read(reinterpret_cast<char*>(count), 2);
      const int n = count[0] * 256 + count[1];
      file.seekp(78 + 8 * (n - 1));
      const char beyond[4] = {0x00, 0x7F, 0x00, 0x00};
      file.write(beyond, 4);
    }
    const std::string damaged = Bytes(Docs() / "Other.pdb");
    Choose("Other Kids");
    services_->messages.clear();
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, true, 0, kids), 0);
    QVERIFY2(services_->messages.back().startsWith(QString::fromStdString(
                 "Error|The database " + (Docs() / "Other.pdb").string() + " is damaged: record ")) &&
                 services_->messages.back().contains("past the end of the file"),
             qPrintable(services_->messages.back()));
    QCOMPARE(Bytes(Docs() / "Other.pdb"), damaged);
    QCOMPARE(kids->GetRecordCount(), 3u);

    // Finish copies nothing.
    services_->Queue(159, [](HandheldDialog& d) { d.OnCommand(40151); });
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, false, 0, kids), 0);
    QCOMPARE(services_->waitDepth, 0);
  }

  // Every record of the filter moved, from the last down; a target a slot holds takes them in memory
  // and is not saved by the move.
  void moveEveryFilteredRecord() {
    MakeFamily();
    MakeDatabase(Docs() / "Other.pdb", "Other Kids",
                 {{0, kFieldText, "Kid"}, {1, kFieldLinked, "Parent"}, {2, kFieldText, "Of"}}, {}, "Work");
    OpenSlot0(Docs() / "KidFile.pdb");
    CorvalinPDB* kids = app_->CurrentDatabase();
    FilterRow row = kids->GetInfo().filterRows[0];
    row.enabled = 1;
    row.field = 2;
    std::snprintf(row.text1, sizeof row.text1, "Ann");
    kids->Layout().SetFilterRow(0, row);
    kids->CreateFilterTable();
    QCOMPARE(Listed(*app_), (std::vector<std::string>{"Kim", "Max"}));

    Choose("Other Kids");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, true, kAllFilteredRecords, kids), 0);
    QCOMPARE(Column(Docs() / "Other.pdb"), (std::vector<std::string>{"Max", "Kim"}));
    QCOMPARE(kids->GetRecordCount(), 1u);
    QCOMPARE(Text(*kids, 0), std::string("Lee"));
    QVERIFY(Listed(*app_).empty());

    // Other Kids held by slot 1: the copies go into that object; its file stays as it was.
    app_->State().DatabaseSlots[1] = new CorvalinPDB();
    QVERIFY(OpenPath(*app_->State().DatabaseSlots[1], (Docs() / "Other.pdb").c_str(), 0));
    const std::string before = Bytes(Docs() / "Other.pdb");
    kids->Layout().EnableFilterRow(0, 0);
    kids->CreateFilterTable();
    Choose("Other Kids");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, false, kAllFilteredRecords, kids), 0);
    QCOMPARE(app_->State().DatabaseSlots[1]->GetRecordCount(), 3u);
    QCOMPARE(Bytes(Docs() / "Other.pdb"), before);
    delete app_->State().DatabaseSlots[1];
    app_->State().DatabaseSlots[1] = nullptr;
  }

  // Records moved into a database whose Price keeps 2 decimals (4 here): each value in the target's form;
  // the value that became another one is named after the move, and its record stays here too.
  void moveIntoFewerDecimalsNamesWhatChanged() {
    const std::vector<FieldSpec> fields = {{0, kFieldText, "Name"}, {1, kFieldFloat, "Price"}};
    MakeDatabase(Docs() / "Prices.pdb", "Prices", fields, {{"Pen", "2.6789"}, {"Cup", "1.5000"}}, "Work");
    MakeDatabase(Docs() / "Archive.pdb", "Archive", fields, {}, "Work");
    {
      CorvalinPDB archive;
      QVERIFY(OpenPath(archive, (Docs() / "Archive.pdb").c_str(), 0));
      archive.Layout().SetFieldLength(1, 2);
      QVERIFY(archive.Save().ok);
    }
    OpenSlot0(Docs() / "Prices.pdb");
    CorvalinPDB* prices = app_->CurrentDatabase();
    Choose("Archive");
    QCOMPARE(CopyRecordsToDatabase(*app_, nullptr, true, kAllFilteredRecords, prices), 0);
    QCOMPARE(services_->messages.back(),
             QString("Copy Records|Not every value was copied as it is:\n"
                     "Record 1: \"2.6789\" became \"2.68\" in the Float field \"Price\".\n"
                     "The records holding them were copied and also kept here."));
    std::vector<std::string> archived = Column(Docs() / "Archive.pdb", 1);
    std::sort(archived.begin(), archived.end());
    QCOMPARE(archived, (std::vector<std::string>{"1.50", "2.68"}));
    QCOMPARE(prices->GetRecordCount(), 1u);
    QCOMPARE(Text(*prices, 0), std::string("Pen"));
  }

  // The Categories popup: "All", then one item per database file met (a category twice for two
  // files); a category shows its databases only.
  void categoriesFilterTheDatabases() {
    MakeFamily();
    MakeDatabase(Docs() / "Other.pdb", "Other Kids", {{0, kFieldText, "Kid"}}, {}, "Work");
    MakeDatabase(Card() / "OnCard.pdb", "On Card", {{0, kFieldText, "Kid"}}, {}, "Work");
    SelectDatabaseDialog dialog(*app_);
    dialog.InitDialog();
    QStringList items;
    for (QAction* a : dialog.CategoriesMenu()->actions()) items << a->text();
    // In listing order: KidFile, Other, Parents, then the card's OnCard.
    QCOMPARE(items, (QStringList{"All", "Home", "Work", "Home", "Work"}));
    auto names = [&] {
      QStringList n;
      for (int k = 0; k < dialog.List()->count(); ++k) n << dialog.List()->item(k)->text();
      return n;
    };
    QCOMPARE(names(), (QStringList{"Kids", "Other Kids", "Parents", "On Card"}));
    dialog.OnCommand(40120 + 1);  // Work
    QCOMPARE(names(), (QStringList{"Other Kids", "On Card"}));
    QCOMPARE(app_->State().CategoryFilter, std::string("Work"));
    dialog.OnCommand(40177);
    QCOMPARE(names().size(), 4);
    dialog.OnCommand(40151);
    QCOMPARE(dialog.Result(), 2);
  }
};

CORVALIN_QTEST_SET(HandheldNavigationTest, "handheld_navigation_test")
#include "handheld_navigation_test.moc"
