// Popup values over a large database: deleting a popup value that every record of 64,999 holds (the
// popup list editor clears it from each record) and Set Value To on the Pop-Up field, each beside
// SetFieldForAll of a Text field of the same database in the same run. The aim: each within 2x of the
// Text field's pass, one pass over the records.
// Run offscreen: QT_QPA_PLATFORM=offscreen popup_values_qbench
#include <QFile>
#include <QRadioButton>
#include <QTest>
#include <vector>

#include "corvalin_pdb.h"
#include "edit_popup_list.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "popups.h"
#include "record_image.h"
#include "scripted_services.h"
#include "set_all_values.h"
#include "set_for_all.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

constexpr uint32_t kRecords = 64999;
enum { kName, kGroup };

std::unique_ptr<CorvalinPDB> MakeLargeDatabase() {
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName("Popup Values");
  db->Layout().SetFieldType(kName, kFieldText);
  db->Layout().SetFieldLength(kName, 20);
  EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[kName].name, sizeof layout.fields[kName].name, "Name"); });
  db->Layout().SetFieldType(kGroup, kFieldPopup);
  db->Layout().SetFieldLength(kGroup, 20);
  EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[kGroup].name, sizeof layout.fields[kGroup].name, "Group"); });
  for (const char* item : {"One", "Two", "Three"}) db->Popups().AddPopupItem(item, kGroup);
  std::vector<uint8_t> buffer(db->FullRecordSize());
  for (uint32_t i = 0; i < kRecords; ++i) {
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    RecordSyncHeader header;
    db->NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    SetFieldFromText(*db, kName, ("Record " + std::to_string(i)).c_str(), nullptr, buffer.data());
    SetFieldFromText(*db, kGroup, "Two", nullptr, buffer.data());
    if (db->AddRecordEx(buffer.data(), 1) != 1) return nullptr;
  }
  db->CreateFilterTable();
  return db;
}

// The index of the popup item that record i holds in the Pop-Up field, -1 for none.
int HeldItem(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  const int offset = image ? FieldOffsetInRecord(kGroup, image, size) : -1;
  if (offset < 0) return -2;
  RecordKey key;
  DecodeRecordKey(&key, image + offset);
  return db.Popups().FindPopupItem(kGroup, key);
}

}  // namespace

class PopupValuesBench : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    main_ = std::make_unique<TDatabaseListView>(scripted_.services, stubs_.Neighbours());
    db_ = MakeLargeDatabase();
    QVERIFY(db_);
  }
  void cleanupTestCase() {
    if (db_) db_->SetModified(0);
    main_.reset();
  }
  void textSetFieldForAll() {
    QBENCHMARK_ONCE { QVERIFY(SetFieldForAll(*db_, 1, kName, "Same for all") >= 0); }
  }
  void popupSetValueTo() {
    TSetAllValuesTo dialog(*main_);
    dialog.SetField(db_.get(), kGroup);
    dialog.AllRecordsButton->setChecked(true);
    dialog.PopupListItemClick(1);
    scripted_.messages.Expect(dialog.OverwriteQuestion(dialog.RecordsInRange()), QStringLiteral("Set Value To"),
                              kAnswerYes);
    QBENCHMARK_ONCE { dialog.OKClick(); }
    QCOMPARE(dialog.result(), int(kModalOk));
    QCOMPARE(HeldItem(*db_, 0), 1);
  }
  void deleteUsedPopupValue() {
    // The test function may run more than once: each run makes every record hold item 0 first.
    if (db_->Popups().PopupItemCount(kGroup) < 2) db_->Popups().AddPopupItem("Spare", kGroup);
    RecordKey key;
    db_->Popups().GetPopupItemKey(&key, kGroup, 0);
    char bytes[15] = {};
    EncodeRecordKey(key, reinterpret_cast<uint8_t*>(bytes));
    QVERIFY(SetFieldForAll(*db_, 1, kGroup, bytes) >= 0);
    QCOMPARE(HeldItem(*db_, kRecords - 1), 0);
    TEditPopupList dialog(*main_, *db_, kGroup);
    QBENCHMARK_ONCE { dialog.DeleteItem(0); }
    QCOMPARE(HeldItem(*db_, 0), -1);
    QCOMPARE(HeldItem(*db_, kRecords - 1), -1);
  }

 private:
  ScriptedDesktop scripted_;
  StubNeighbours stubs_;
  std::unique_ptr<TDatabaseListView> main_;
  std::unique_ptr<CorvalinPDB> db_;
};

QTEST_MAIN(PopupValuesBench)
#include "popup_values_qbench.moc"
