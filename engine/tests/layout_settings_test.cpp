// Changes of record 0 mark the database changed by themselves, so that no program has to remember to:
// every operation that changes the layout or a setting kept in the file marks it, exactly when it leaves
// record 0 otherwise than Save would have written it (storing what is already there, as a dialog's OK
// with nothing changed does, is no change); the window's own place, numbers handed out for a record being
// made and a layout read from a file do not. ReplaceLayout takes a
// whole record 0 only when it holds what every record 0 must hold.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "forms_file.h"
#include "formulas.h"
#include "record_image.h"

using namespace corvalin;

namespace {

namespace fs = std::filesystem;

class LayoutSettingsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldLength(0, 20);
    db->Layout().SetFieldType(1, kFieldInteger);
    db->Layout().SetViewCount(2);
    db->SetModified(0);
  }
  std::unique_ptr<CorvalinPDB> db;
};

struct Change {
  const char* name;
  std::function<void(CorvalinPDB&)> change;
  // The same change made twice stores what is there already the second time (no change then).
  bool twiceIsNoChange = true;
  // Brings the database where the change changes something (before the mark is cleared).
  std::function<void(CorvalinPDB&)> prepare = nullptr;
};

// Every operation of record 0 (one row each): made where it changes record 0, it marks the database
// changed; made again with the same values, it stores what is there already and does not.
TEST_F(LayoutSettingsTest, EveryChangeOfTheLayoutMarksTheDatabaseChangedAndNoSameValueDoes) {
  const SortKey keys[kSortKeyCount] = {{1, 0}, {0, 1}, {255, 1}};
  FilterRow rows[kFilterRowCount] = {};
  rows[0].field = 1;
  rows[0].enabled = 1;
  const std::vector<Change> changes = {
      {"ReplaceLayout",
       [](CorvalinPDB& d) {
         DbInfoRecord layout = d.GetInfo();
         layout.fields[0].length = 25;
         EXPECT_TRUE(d.Layout().ReplaceLayout(layout));
       }},
      {"SetSearchOptions", [](CorvalinPDB& d) { d.Layout().SetSearchOptions(1, 1, 0); }},
      {"SetSearchField", [](CorvalinPDB& d) { d.Layout().SetSearchField(0); }},
      {"SetSearchText", [](CorvalinPDB& d) { d.Layout().SetSearchText("ann"); }},
      {"SetQuickSearchField", [](CorvalinPDB& d) { d.Layout().SetQuickSearchField(1); }},
      {"SortByOneField", [](CorvalinPDB& d) { d.Layout().SortByOneField(1, 0); }},
      {"SetSortKeys", [&](CorvalinPDB& d) { d.Layout().SetSortKeys(keys); }},
      {"SetFieldWidth", [](CorvalinPDB& d) { d.Layout().SetFieldWidth(1, 0); }},
      {"SetFieldLength", [](CorvalinPDB& d) { d.Layout().SetFieldLength(0, 30); }},
      {"SetFieldType", [](CorvalinPDB& d) { d.Layout().SetFieldType(2, kFieldDate); }},
      {"SetFieldDefinition", [](CorvalinPDB& d) { d.Layout().SetFieldDefinition(3, d.GetInfo().fields[0]); }},
      {"SetFormula",
       [](CorvalinPDB& d) {
         Formula f;
         f.count = 1;
         f.tokens[0].kind = kTokenReal;
         f.tokens[0].value = 2.5;
         EXPECT_TRUE(d.Layout().SetFormula(2, f));
       }},
      {"SetPopupSorted", [](CorvalinPDB& d) { d.Layout().SetPopupSorted(0, 1); }},
      {"SetFilterRows", [&](CorvalinPDB& d) { d.Layout().SetFilterRows(rows); }},
      {"SetFilterRow", [&](CorvalinPDB& d) { d.Layout().SetFilterRow(1, rows[0]); }},
      {"EnableFilterRow", [](CorvalinPDB& d) { d.Layout().EnableFilterRow(2, 1); }},
      {"SetViewCount", [](CorvalinPDB& d) { d.Layout().SetViewCount(3); }},
      {"SetCurrentView", [](CorvalinPDB& d) { d.Layout().SetCurrentView(1); }},
      {"SetStartView", [](CorvalinPDB& d) { d.Layout().SetStartView(1); }},
      {"AddView", [](CorvalinPDB& d) { d.Layout().AddView(d.GetInfo().views[0]); }, false},
      {"SetView",
       [](CorvalinPDB& d) {
         ViewDefinition view = d.GetInfo().views[0];
         std::snprintf(view.name, sizeof view.name, "%s", "Renamed");
         d.Layout().SetView(1, view);
       }},
      {"SetViewColumnWidth", [](CorvalinPDB& d) { d.Layout().SetViewColumnWidth(0, 1, 40); }},
      {"ResetViewFromLayout", [](CorvalinPDB& d) { d.Layout().ResetViewFromLayout(1); }, true,
       [](CorvalinPDB& d) { d.Layout().SetViewColumnWidth(1, 0, 77); }},
      {"RemoveView", [](CorvalinPDB& d) { EXPECT_TRUE(d.Layout().RemoveView(1)); }, false},
      {"RequestResort", [](CorvalinPDB& d) { d.Layout().RequestResort(); }},
      {"RequestRecalculation", [](CorvalinPDB& d) { d.Layout().RequestRecalculation(); }},
      {"RequestFullRecalculation", [](CorvalinPDB& d) { d.RequestFullRecalculation(); }, false},
      {"SetNextUniqueValue", [](CorvalinPDB& d) { d.Layout().SetNextUniqueValue(50); }},
      {"RaiseNextUniqueValue",
       [](CorvalinPDB& d) { d.Layout().RaiseNextUniqueValue(d.GetInfo().nextUniqueValue + 1); }, false},
      {"SetRecordHeadersOn", [](CorvalinPDB& d) { d.Layout().SetRecordHeadersOn(false); }},
      {"SetEditorWidthAdjust", [](CorvalinPDB& d) { d.Layout().SetEditorWidthAdjust(8); }},
      {"SetCategory", [](CorvalinPDB& d) { d.SetCategory("Business"); }},
      {"ClearNextAlarm", [](CorvalinPDB& d) { d.Layout().ClearNextAlarm(); }, true,
       [](CorvalinPDB& d) { d.Layout().SetNextAlarm(5000, 0, RecordSyncHeader{}); }},
      {"SetNextAlarm", [](CorvalinPDB& d) { d.Layout().SetNextAlarm(7000, 1, RecordSyncHeader{}); }},
      {"NoteMerge",
       [](CorvalinPDB& d) {
         const uint8_t partner[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         d.Layout().NoteMerge(partner, 1000);
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.prepare) c.prepare(*db);
    db->SetModified(0);
    const std::vector<uint8_t> before = RecordZeroImage(db->GetInfo());
    c.change(*db);
    EXPECT_NE(RecordZeroImage(db->GetInfo()), before) << "the row makes no change";
    EXPECT_EQ(db->IsModified(), 1);
    if (!c.twiceIsNoChange) continue;
    db->SetModified(0);
    const std::vector<uint8_t> changed = RecordZeroImage(db->GetInfo());
    c.change(*db);
    EXPECT_EQ(RecordZeroImage(db->GetInfo()), changed);
    EXPECT_EQ(db->IsModified(), 0) << "the same values again marked the database";
  }
}

// Generated sequences of record 0's operations, with values drawn from small ranges so that many store
// what is there already or bring back what was: after each, the database is marked exactly when record 0
// as Save writes it differs from what it was when the sequence started (only record 0 changes here).
RC_GTEST_FIXTURE_PROP(LayoutSettingsTest, MarkedExactlyWhenTheSavedRecordZeroDiffers, ()) {
  SetUp();
  const std::vector<uint8_t> start = RecordZeroImage(db->GetInfo());
  const auto steps = *rc::gen::container<std::vector<std::pair<int, int>>>(
      rc::gen::pair(rc::gen::inRange(0, 22), rc::gen::inRange(0, 3)));
  for (const auto& [op, v] : steps) {
    DatabaseLayout layout = db->Layout();
    const auto u8 = static_cast<uint8_t>(v);
    switch (op) {
      case 0: layout.SetSearchOptions(u8, u8 & 1, 0); break;
      case 1: layout.SetSearchField(u8); break;
      case 2: layout.SetSearchText(v ? "ann" : ""); break;
      case 3: layout.SetQuickSearchField(u8); break;
      case 4: layout.SortByOneField(u8, u8 & 1); break;
      case 5: {
        const SortKey keys[kSortKeyCount] = {{u8, 1}, {255, 1}, {255, 1}};
        layout.SetSortKeys(keys);
        break;
      }
      case 6: layout.SetFieldWidth(v, 40 + v); break;
      case 7: layout.SetFieldLength(0, 20 + v); break;
      case 8: layout.SetFieldType(2, v ? kFieldDate : kFieldText); break;
      case 9: layout.SetPopupSorted(0, u8 & 1); break;
      case 10: {
        FilterRow row{};
        row.field = v;
        row.enabled = 1;
        layout.SetFilterRow(1, row);
        break;
      }
      case 11: layout.EnableFilterRow(0, v & 1); break;
      case 12: layout.SetCurrentView(u8 & 1); break;
      case 13: layout.SetStartView(v == 3 ? 255 : u8 & 1); break;
      case 14: layout.SetViewColumnWidth(0, 1, 30 + v); break;
      case 15: layout.ResetViewFromLayout(1); break;
      case 16: layout.SetNextUniqueValue(static_cast<uint32_t>(v)); break;
      case 17: layout.RaiseNextUniqueValue(static_cast<uint32_t>(v)); break;
      case 18: layout.SetRecordHeadersOn(v & 1); break;
      case 19: layout.SetEditorWidthAdjust(static_cast<int16_t>(v)); break;
      case 20: layout.DefineField(3, db->GetInfo().fields[v & 1]); break;
      case 21: {
        DbInfoRecord copy = db->GetInfo();
        copy.fields[1].width = 60 + v;
        layout.ReplaceLayout(copy);
        break;
      }
      default: {
        const uint8_t partner[8] = {u8};
        layout.NoteMerge(partner, 1000);
        break;
      }
    }
    const bool changed = RecordZeroImage(db->GetInfo()) != start;
    RC_ASSERT((db->IsModified() != 0) == changed);
  }
}

TEST_F(LayoutSettingsTest, ARefusedFormulaChangesNothing) {
  Formula tooLong;
  tooLong.count = kFormulaTokenCount + 1;
  Formula fine;
  fine.count = 1;
  fine.tokens[0].kind = kTokenReal;
  fine.tokens[0].value = 1;
  const struct {
    const char* what;
    int field;
    const Formula& formula;
  } cases[] = {{"field past 99", kFieldCount, fine}, {"field below 0", -1, fine}, {"too many tokens", 1, tooLong}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const auto before = std::make_unique<DbInfoRecord>(db->GetInfo());
    EXPECT_FALSE(db->Layout().SetFormula(c.field, c.formula));
    EXPECT_EQ(db->IsModified(), 0);
    EXPECT_EQ(std::memcmp(&before->fields, &db->GetInfo().fields, sizeof before->fields), 0);
  }
}

// The list window's place is no change; a serial or a Unique number handed out is used up in record 0,
// which a save writes, and so is a change of the database.
TEST_F(LayoutSettingsTest, TheWindowsPlaceIsNoChangeAndNumbersHandedOutAreOne) {
  db->Layout().RememberPosition(3);
  db->Layout().RememberFoundColumn(1);
  db->Layout().RaiseNextUniqueValue(0);  // not raised
  // The cipher operations say whether the database changed, not the mark's own operation.
  db->Layout().ClearPasswordEncryptedMark();
  EXPECT_EQ(db->GetInfo().lastPosition, 3u);
  EXPECT_EQ(db->IsModified(), 0);
  const uint32_t next = db->GetInfo().nextUniqueValue + 5;
  const std::vector<Change> handOuts = {
      {"NewRecordSyncHeader", [](CorvalinPDB& d) {
         RecordSyncHeader header;
         d.NewRecordSyncHeader(&header);
       }},
      {"NewPopupItemHeader", [](CorvalinPDB& d) {
         PopupItem item;
         d.NewPopupItemHeader(&item);
       }},
      {"HandOutUniqueValuesBelow", [next](CorvalinPDB& d) { d.Layout().HandOutUniqueValuesBelow(next); }},
  };
  for (const Change& c : handOuts) {
    SCOPED_TRACE(c.name);
    db->SetModified(0);
    c.change(*db);
    EXPECT_EQ(db->IsModified(), 1);
  }
  EXPECT_EQ(db->GetInfo().nextUniqueValue, next);
}

// What a window or a run keeps for itself goes into record 0 but is no change: an unchanged database
// stays unchanged and a changed one stays changed, whichever it was.
TEST_F(LayoutSettingsTest, WhatAWindowRemembersLeavesTheChangedMarkAsItWas) {
  ViewDefinition view = db->GetInfo().views[0];
  std::snprintf(view.name, sizeof view.name, "%s", "Default View");
  const struct {
    const char* what;
    std::function<void(CorvalinPDB&)> run;
    std::function<bool(const DbInfoRecord&)> done;
  } cases[] = {
      {"a run's own filter",
       [](CorvalinPDB& d) { d.Remembered().ShowEveryRecord(); },
       [](const DbInfoRecord& i) {
         for (const FilterRow& row : i.filterRows)
           if (row.enabled) return false;
         return true;
       }},
      {"the default view of a view list",
       [&](CorvalinPDB& d) { d.Remembered().ListDefaultView(view, 255); },
       [](const DbInfoRecord& i) {
         return i.viewCount == 1 && i.currentView == 255 && std::strcmp(i.views[0].name, "Default View") == 0;
       }},
  };
  for (const auto& c : cases) {
    for (int changed : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (changed ? ", changed before" : ", unchanged before"));
      auto d = std::make_unique<CorvalinPDB>();
      d->Layout().SetFieldType(0, kFieldText);
      d->Layout().SetFieldType(1, kFieldInteger);
      d->Layout().SetViewCount(2);
      d->Layout().SetCurrentView(0);
      d->Layout().EnableFilterRow(0, 1);
      d->SetModified(changed);
      c.run(*d);
      EXPECT_TRUE(c.done(d->GetInfo()));
      EXPECT_EQ(d->IsModified(), changed);
    }
  }
  // Another view made current is a change of record 0; the view already current and in force is none.
  db->Layout().SetCurrentView(0);
  db->SetModified(0);
  EXPECT_EQ(db->ApplyView(1), 0);
  EXPECT_EQ(db->IsModified(), 1);
  db->SetModified(0);
  EXPECT_EQ(db->ApplyView(1), 0);
  EXPECT_EQ(db->IsModified(), 0);
}

// What every record 0 must hold: a layout that breaks it is refused whole and nothing changes.
TEST_F(LayoutSettingsTest, ReplaceLayoutRefusesWhatNoRecordZeroMayHold) {
  const std::vector<std::pair<const char*, std::function<void(DbInfoRecord&)>>> faults = {
      {"a field twice in the field order", [](DbInfoRecord& l) { l.fieldOrder[5] = l.fieldOrder[6]; }},
      {"a field order place outside 0-99", [](DbInfoRecord& l) { l.fieldOrder[0] = 100; }},
      {"a sort key on no field", [](DbInfoRecord& l) { l.sortKeys[1].field = 120; }},
      {"an enabled filter row on no field",
       [](DbInfoRecord& l) {
         l.filterRows[2].enabled = 1;
         l.filterRows[2].field = 100;
       }},
      {"more than 20 views", [](DbInfoRecord& l) { l.viewCount = 21; }},
      {"a current view past the last", [](DbInfoRecord& l) { l.currentView = 20; }},
      {"a starting view past the last", [](DbInfoRecord& l) { l.startView = 30; }},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    auto layout = std::make_unique<DbInfoRecord>(db->GetInfo());
    std::snprintf(layout->author, sizeof layout->author, "%s", "changed");
    fault(*layout);
    EXPECT_NE(LayoutFault(*layout), nullptr);
    EXPECT_FALSE(db->Layout().ReplaceLayout(*layout));
    EXPECT_STREQ(db->GetInfo().author, "");
    EXPECT_EQ(db->IsModified(), 0);
  }

  // Sort keys and filter rows that name no field but take no part, and no current or starting view,
  // are what a record 0 holds.
  auto layout = std::make_unique<DbInfoRecord>(db->GetInfo());
  layout->sortKeys[2].field = 255;
  layout->filterRows[3].enabled = 0;
  layout->filterRows[3].field = 100;
  layout->currentView = 255;
  layout->startView = 255;
  std::snprintf(layout->author, sizeof layout->author, "%s", "changed");
  EXPECT_EQ(LayoutFault(*layout), nullptr);
  EXPECT_TRUE(db->Layout().ReplaceLayout(*layout));
  EXPECT_STREQ(db->GetInfo().author, "changed");
  EXPECT_EQ(db->IsModified(), 1);
}

// The field dialog hands its definition over whole: the database checks it, puts the list settings
// into the current view's column too and marks the change; a refused definition changes nothing.
TEST_F(LayoutSettingsTest, AFieldDefinitionIsCheckedAndReachesTheCurrentView) {
  ViewDefinition view = db->GetInfo().views[1];
  std::snprintf(view.name, sizeof view.name, "%s", "Open");
  db->Layout().SetView(1, view);
  db->Layout().SetCurrentView(1);
  db->SetModified(0);
  FieldDefinition good = db->GetInfo().fields[2];
  good.type = kFieldDate;
  good.width = 90;
  good.editorVisible = 0;
  good.exportFlag = 0;
  std::snprintf(good.name, sizeof good.name, "%s", "Due");

  const std::vector<std::pair<const char*, std::function<void(FieldDefinition&)>>> faults = {
      {"a type past External", [](FieldDefinition& f) { f.type = kFieldExternal + 1; }},
      {"a negative type", [](FieldDefinition& f) { f.type = -1; }},
      {"a negative length", [](FieldDefinition& f) { f.length = -1; }},
      {"a negative width", [](FieldDefinition& f) { f.width = -5; }},
      {"a name without its end", [](FieldDefinition& f) { std::memset(f.name, 'x', sizeof f.name); }},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    FieldDefinition bad = good;
    fault(bad);
    EXPECT_FALSE(db->Layout().DefineField(2, bad));
    EXPECT_EQ(db->GetInfo().fields[2].type, 0);
    EXPECT_EQ(db->IsModified(), 0);
  }
  EXPECT_FALSE(db->Layout().DefineField(100, good));
  EXPECT_FALSE(db->Layout().DefineField(-1, good));
  EXPECT_EQ(db->IsModified(), 0);

  ASSERT_TRUE(db->Layout().DefineField(2, good));
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_EQ(db->GetInfo().fields[2].type, kFieldDate);
  EXPECT_STREQ(db->GetInfo().fields[2].name, "Due");
  const ViewColumn& current = db->GetInfo().views[1].columns[2];
  EXPECT_EQ(current.width, 90);
  EXPECT_EQ(current.editorVisible, 0);
  EXPECT_EQ(current.exportFlag, 0);
  // Another view keeps its own column.
  EXPECT_NE(db->GetInfo().views[0].columns[2].width, 90);

  // Without a current view only the definition changes.
  db->Layout().SetCurrentView(255);
  good.width = 30;
  ASSERT_TRUE(db->Layout().DefineField(2, good));
  EXPECT_EQ(db->GetInfo().views[1].columns[2].width, 90);
}

// A program that shows a database's layout without its records reads record 0 from the file: reading is
// no change. A saved layout change comes back; a file without a whole record 0 leaves the layout.
TEST_F(LayoutSettingsTest, ALayoutReadFromAFileIsNoChange) {
  const fs::path dir = NewScratchFolder("layout_settings_test");
  const std::string path = (dir / "Layout.pdb").string();
  CorvalinPDB saved;
  saved.Layout().SetFieldType(0, kFieldText);
  saved.Layout().SetFieldLength(0, 33);
  saved.SetFilePath(path.c_str());
  ASSERT_TRUE(saved.Save().ok);

  EXPECT_EQ(db->ReadLayoutFromFile(path.c_str()), 1);
  EXPECT_EQ(db->GetInfo().fields[0].length, 33);
  EXPECT_EQ(db->IsModified(), 0);

  const std::string none = (dir / "None.pdb").string();
  EXPECT_EQ(db->ReadLayoutFromFile(none.c_str()), 0);
  EXPECT_EQ(db->GetInfo().fields[0].length, 33);
  EXPECT_EQ(db->IsModified(), 0);
  RemoveScratchFolder(dir);
}

// Record changes that came without the mark: a header written into a stored record and a record marked
// changed by hand (the driver's update) mark the database too; so does a form marked changed.
TEST_F(LayoutSettingsTest, RecordHeadersAndChangeMarksMarkTheDatabase) {
  db->Layout().SetRecordHeadersOn(true);
  std::vector<uint8_t> buffer(db->FullRecordSize());
  InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
  ASSERT_EQ(db->AddRecord(buffer.data()), 1);
  RecordSyncHeader header;
  ASSERT_EQ(db->GetRecordHeader(0, &header), 1);

  RecordSyncHeader other = header;
  other.alarm = 4711;
  const std::vector<Change> changes = {
      {"SetRecordHeader", [&](CorvalinPDB& d) { EXPECT_EQ(d.SetRecordHeader(0, other), 1); }},
      {"MarkRecordDirty", [](CorvalinPDB& d) { EXPECT_EQ(d.MarkRecordDirty(0), 1); }},
      {"MarkRecordDirtyEx", [](CorvalinPDB& d) { EXPECT_EQ(d.MarkRecordDirtyEx(0, true), 1); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    db->ClearRecordDirty(0);
    db->SetModified(0);
    c.change(*db);
    EXPECT_EQ(db->IsModified(), 1);
  }
  // A record marked already, or given the header it holds, no change.
  db->SetModified(0);
  EXPECT_EQ(db->MarkRecordDirty(0), 1);
  EXPECT_EQ(db->SetRecordHeader(0, other), 1);
  EXPECT_EQ(db->IsModified(), 0);
  // No record, no change.
  db->SetModified(0);
  EXPECT_EQ(db->SetRecordHeader(5, header), 0);
  EXPECT_EQ(db->MarkRecordDirtyEx(5, true), 0);
  EXPECT_EQ(db->IsModified(), 0);

  FormPDB forms;
  ASSERT_EQ(forms.TakeReadForm(std::make_unique<FormSlot>()), 1);  // as read: unmarked
  EXPECT_FALSE(forms.MarkFormDirty(3));
  EXPECT_EQ(forms.IsModified(), 0);
  EXPECT_TRUE(forms.MarkFormDirty(0));
  EXPECT_EQ(forms.IsModified(), 1);
}

}  // namespace
