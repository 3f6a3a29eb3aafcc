// Applying stored views: what each kind of difference redoes. Sort keys resort (before any
// recalculation, so previous-record values follow the new order), filter rows refilter (and recalculate
// previous-record fields), column settings and field order are only copied. Also the list layout
// questions of the handheld program.
#include "views.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "display_text.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "formulas.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "kept_values.h"

using namespace corvalin;

namespace {

// Field indices 0, 1 and 2 of the layout that SetUp builds.
enum Fields { kName, kNumber, kRunning };
constexpr uint32_t kUntouched = 999;  // a filter-table count no rebuild of these four records gives

class ViewsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
    db->Layout().SetFieldType(kName, kFieldText);
    db->Layout().SetFieldLength(kName, 10);
    db->Layout().SetFieldType(kNumber, kFieldInteger);
    db->Layout().SetFieldType(kRunning, kFieldCalculated);
    // running = previous visible record's number + this record's number, as an integer.
    Formula f;
    // Three tokens in postfix order: both operands, then the operator that combines them.
    f.count = 3;
    // field 1 of the previous visible record
  f.tokens[0] = {kTokenField, -(static_cast<double>(kNumber) + 1.0)};
    // A positive field token names field index + 1 of this record. Here that is 2 for kNumber, so
    // both tokens read field 1, one from the previous visible record and one from this record.
    f.tokens[1] = {kTokenField, static_cast<double>(kNumber) + 1.0};
    f.tokens[2] = {kTokenOperator, 2};
    ASSERT_TRUE(db->Layout().SetFormula(kRunning, f));
    // An integer result makes Running() give plain texts such as "5" with no decimals.
    EditLayout(db, [&](auto& layout) { layout.fields[kRunning].setResultType(kResultInteger); });

    // Records are appended in this order, so the stored order reads "cabd" and the numbers run 3,
    // 1, 2, 4.
    const char* names[] = {"c", "a", "b", "d"};
    const int numbers[] = {3, 1, 2, 4};
    for (int r = 0; r < 4; ++r) {
      // Each record is built in a full-size buffer, filled field by field from text, then appended
      // at the end; PutRecordKeepingValues must return 1 for each.
      uint32_t size = db->FullRecordSize();
      std::vector<uint8_t> buffer(size);
      InitRecordBuffer(buffer.data(), *db, size);
      SetFieldFromText(*db, kName, names[r], nullptr, buffer.data());
      SetFieldFromText(*db, kNumber, std::to_string(numbers[r]).c_str(), nullptr, buffer.data());
      uint32_t index = kAppendIndex;
      ASSERT_EQ(PutRecordKeepingValues(*db, &index, buffer.data(), 0, 0), 1);
    }
    // The current sort is by name although the records are not in that order: only a resort puts
    // them there.
    EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = SortKey{kName, 1}; });
    // Six views, each saved from the current settings, so every view starts out equal to them.
    // Each test then changes one view to make exactly the difference it checks.
    db->Layout().SetViewCount(6);
    for (int v = 0; v < 6; ++v) SaveCurrentAsView(v);
    // A table whose count no rebuild of four records can give, so a test can tell whether applying
    // a view refiltered.
    table = std::make_unique<FilterTable>();
    table->Count() = kUntouched;
    db->BindFilterTable(table.get());
    // Cleared so tests can see whether ApplyView marks the database as changed.
    db->SetModified(0);
  }
  void TearDown() override {
    // Members are destroyed in reverse order, table before db, so the binding is dropped here to
    // keep db from holding a pointer to a freed table.
    db->BindFilterTable(nullptr);
    EngineTest::TearDown();
  }

  // Starts from the stored view, so fields not copied here (such as viewAction) keep their stored
  // values. It then copies the current field order, the per-field columns, the filter rows and the
  // sort keys into it.
  void SaveCurrentAsView(int v) {
    ViewDefinition view = db->GetInfo().views[v];
    std::snprintf(view.name, sizeof view.name, "view %d", v);
    std::memcpy(view.fieldOrder, db->GetInfo().fieldOrder, sizeof view.fieldOrder);
    for (int j = 0; j < kFieldCount; ++j) {
      view.columns[j].width = db->GetInfo().fields[j].width;
      view.columns[j].exportFlag = db->GetInfo().fields[j].exportFlag;
      view.columns[j].editorVisible = db->GetInfo().fields[j].editorVisible;
    }
    for (int r = 0; r < kFilterRowCount; ++r) view.filterRows[r] = db->GetInfo().filterRows[r];
    for (int k = 0; k < kSortKeyCount; ++k) view.sortKeys[k] = db->GetInfo().sortKeys[k];
    db->Layout().SetView(v, view);
  }

  // Name texts of all records in stored order, joined; "cabd" means the records are still
  // unsorted.
  std::string Names() {
    std::string s;
    char text[40];
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
      GetFieldText(*db, i, kName, text, sizeof text, 0);
      s += text;
    }
    return s;
  }
  std::string Running(uint32_t i) {
    char text[40];
    GetFieldText(*db, i, kRunning, text, sizeof text, 0);
    return text;
  }
  std::vector<uint32_t> Table() {
    return std::vector<uint32_t>(table->entries, table->entries + table->Count());
  }
  // Row 0 keeps records whose number lies from 2 to 4, both ends included: records with 2 and 4
  // stay visible below, and only the one with 1 is dropped.
  void FilterNumbersFrom2To4(ViewDefinition& view) {
    view.filterRows[0].enabled = 1;
    view.filterRows[0].field = kNumber;
    view.filterRows[0].low = 2;
    view.filterRows[0].high = 4;
  }

  std::unique_ptr<CorvalinPDB> db;
  std::unique_ptr<FilterTable> table;
};

// The view already current and in force leaves record 0 and the records as they are: no change of the
// database, no mark.
TEST_F(ViewsTest, TheCurrentViewAgainChangesOnlyTheViewNumber) {
  DbInfoRecord before = db->GetInfo();
  EXPECT_EQ(db->ApplyView(0), 0);
  EXPECT_EQ(Names(), "cabd");
  EXPECT_EQ(table->Count(), kUntouched);
  EXPECT_EQ(db->GetInfo().currentView, 0);
  // The mark comes only from a change of the current view number.
  EXPECT_EQ(db->IsModified(), before.currentView == 0 ? 0 : 1);
  db->Layout().SetCurrentView(before.currentView);
  EXPECT_EQ(std::memcmp(db->GetInfo().fieldOrder, before.fieldOrder, sizeof before.fieldOrder), 0);
  EXPECT_EQ(std::memcmp(&db->GetInfo().sortKeys, &before.sortKeys, sizeof before.sortKeys), 0);
}

TEST_F(ViewsTest, ColumnsAndFieldOrderAreCopiedWithoutResortOrRefilter) {
  ViewDefinition view = db->GetInfo().views[1];
  view.columns[kName].width = 99;
  view.columns[kNumber].exportFlag = 0;
  view.columns[kRunning].editorVisible = 0;
  std::swap(view.fieldOrder[0], view.fieldOrder[2]);
  db->Layout().SetView(1, view);
  EXPECT_EQ(db->ApplyView(1), 0);
  EXPECT_EQ(db->GetInfo().fields[kName].width, 99);
  EXPECT_EQ(db->GetInfo().fields[kNumber].exportFlag, 0);
  EXPECT_EQ(db->GetInfo().fields[kRunning].editorVisible, 0);
  // The swap of entries 0 and 2 leaves kRunning first and kName third, so the saved order started
  // as kName at 0 and kRunning at 2.
  EXPECT_EQ(db->GetInfo().fieldOrder[0], kRunning);
  EXPECT_EQ(db->GetInfo().fieldOrder[2], kName);
  EXPECT_EQ(Names(), "cabd");
  EXPECT_EQ(table->Count(), kUntouched);
  EXPECT_EQ(db->GetInfo().currentView, 1);

  // A damaged order (a field twice) is not taken.
  EditLayout(db, [&](auto& layout) { layout.views[2].fieldOrder[5] = layout.views[2].fieldOrder[6]; });
  // The call still succeeds, but the field order stays the one taken from view 1.
  EXPECT_EQ(db->ApplyView(2), 0);
  EXPECT_EQ(db->GetInfo().fieldOrder[0], kRunning);
  EXPECT_EQ(ValidateFieldOrder(db->GetInfo()), 1);
}

TEST_F(ViewsTest, ANewSortResortsAndRecalculatesPreviousRecordValuesInTheNewOrder) {
  EditLayout(db, [&](auto& layout) { layout.views[2].sortKeys[0] = SortKey{kNumber, 1}; });
  // Sets the pending flag, which a resort done by ApplyView must clear.
  db->Layout().RequestResort();
  EXPECT_EQ(db->ApplyView(2), 0);
  // Sorted by number (1, 2, 3, 4), the names run a, b, c, d.
  EXPECT_EQ(Names(), "abcd");
  EXPECT_EQ(db->GetInfo().resortPending, 0);
  // Running totals in the new order: a 0+1=1, b 1+2=3, c 2+3=5, d 3+4=7.
  EXPECT_EQ(Running(0), "1");
  EXPECT_EQ(Running(1), "3");
  EXPECT_EQ(Running(2), "5");
  EXPECT_EQ(Running(3), "7");
  // The bound table follows the records to their new places.
  EXPECT_EQ(Table(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(ViewsTest, ANewFilterRefiltersAndRecalculatesOverTheVisibleRecords) {
  EditLayout(db, [&](auto& layout) { FilterNumbersFrom2To4(layout.views[3]); });
  EXPECT_EQ(db->ApplyView(3), 0);
  // The sort keys match, so no resort happens and the stored order stays.
  EXPECT_EQ(Names(), "cabd");
  // Record 1 (a, number 1) is outside 2..4, so it is left out.
  EXPECT_EQ(Table(), (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(Running(0), "3");  // c: no visible record before it
  EXPECT_EQ(Running(2), "5");  // b: after c
  EXPECT_EQ(Running(3), "6");  // d: after b
}

TEST_F(ViewsTest, AViewChangingSortAndFilterIsSortedBeforeItIsRecalculated) {
  ViewDefinition view = db->GetInfo().views[4];
  view.sortKeys[0] = SortKey{kNumber, 1};
  FilterNumbersFrom2To4(view);
  db->Layout().SetView(4, view);
  EXPECT_EQ(ViewChangesSort(db->GetInfo(), 4), 1);
  EXPECT_EQ(ViewChangesFilter(db->GetInfo(), 4), 1);
  EXPECT_EQ(db->ApplyView(4), 0);
  EXPECT_EQ(Names(), "abcd");
  // After the sort, a sits at index 0 and is the only record filtered out.
  EXPECT_EQ(Table(), (std::vector<uint32_t>{1, 2, 3}));
  // b has no visible record before it, so its total is 2. Had the totals been worked out in the
  // old order (c, b, d), b would follow c and get 5: this line shows the sort came first.
  EXPECT_EQ(Running(1), "2");
  EXPECT_EQ(Running(2), "5");
  EXPECT_EQ(Running(3), "7");
}

TEST_F(ViewsTest, ViewActionsAndMissingViewsAreNotApplied) {
  ViewDefinition view = db->GetInfo().views[5];
  // A view with an action set is not applied as a view: the sort stays by name and nothing is
  // marked changed.
  view.viewAction = 1;
  view.sortKeys[0] = SortKey{kNumber, 1};
  db->Layout().SetView(5, view);
  db->SetModified(0);
  EXPECT_EQ(db->ApplyView(5), 0);
  EXPECT_EQ(db->GetInfo().sortKeys[0].field, kName);
  EXPECT_EQ(db->IsModified(), 0);
  EXPECT_EQ(db->ApplyView(6), -1);  // not below the view count
  EXPECT_EQ(db->ApplyView(-1), -1);
  db->Layout().SetViewCount(40);  // a damaged count still stops at the 20 views
  EXPECT_EQ(db->ApplyView(20), -1);
  EXPECT_EQ(Names(), "cabd");
  // View 0 still matches the current settings, so neither check finds a difference.
  EXPECT_EQ(ViewChangesSort(db->GetInfo(), 0), 0);
  EXPECT_EQ(ViewChangesFilter(db->GetInfo(), 0), 0);
}

TEST_F(ViewsTest, ListWidthsDecimalsAndSortKeysOfTheLayout) {
  const struct {
    int type, width, listWidth;
  } cases[] = {{kFieldNotUsed, 40, 0}, {kFieldImage, 40, 0},      {kFieldLink, 40, 0},
               {kFieldHeading, 40, 0}, {kFieldExternal, 40, 0},   {kFieldText, 40, 40},
               {kFieldDate, 0, 0},     {kFieldCalculated, 33, 33}};
  // Only text and calculated fields report their width. The other listed types give 0, and a date
  // of width 0 gives 0 in any case.
  for (const auto& c : cases) {
    db->Layout().SetFieldType(10, c.type);
    db->Layout().SetFieldWidth(10, c.width);
    EXPECT_EQ(FieldListWidth(10, db->GetInfo()), c.listWidth) << c.type;
  }
  // Indices outside the layout give 0 rather than failing.
  EXPECT_EQ(FieldListWidth(100, db->GetInfo()), 0);
  EXPECT_EQ(FieldListWidth(-1, db->GetInfo()), 0);

  db->Layout().SetFieldType(10, kFieldCalculated);
  EditLayout(db, [&](auto& layout) { layout.fields[10].setResultType(kResultNumber2); });
  // A calculated field with this result type reports 2 decimal places.
  EXPECT_EQ(FieldDecimalPlaces(10, db->GetInfo()), 2);
  db->Layout().SetFieldType(10, kFieldFloat);
  db->Layout().SetFieldLength(10, 3);
  // For a float field, the decimal places follow the field's precision, which here comes from its
  // length of 3.
  EXPECT_EQ(FieldDecimalPlaces(10, db->GetInfo()), FieldPrecision(10, db->GetInfo()));
  EXPECT_EQ(FieldDecimalPlaces(10, db->GetInfo()), 3);

  EditLayout(db, [](auto& layout) {
    // 255 marks a key as unused in these checks.
    for (SortKey& k : layout.sortKeys) k.field = 255;
  });
  EXPECT_EQ(HasSortKeys(db->GetInfo()), 0);
  EditLayout(db, [&](auto& layout) { layout.sortKeys[2].field = kName; });  // the third key is not looked at
  EXPECT_EQ(HasSortKeys(db->GetInfo()), 0);
  EditLayout(db, [&](auto& layout) { layout.sortKeys[1].field = kNumber; });
  EXPECT_EQ(HasSortKeys(db->GetInfo()), 1);
  EditLayout(db, [&](auto& layout) {
    layout.sortKeys[1].field = 255;
    // Field 0 counts as a key, so 0 does not mean "no key".
    layout.sortKeys[0].field = 0;
  });
  EXPECT_EQ(HasSortKeys(db->GetInfo()), 1);
}

// A database file with the given header name.
void SaveDatabase(const std::filesystem::path& path, const char* name) {
  // The header name is set separately from the file name, so the two can differ as the lookup
  // cases need.
  CorvalinPDB db;
  db.SetName(name);
  db.SetFilePath(path.c_str());
  ASSERT_TRUE(db.Save().ok);
}

TEST_F(ViewsTest, TheHandheldFindsADatabaseByItsExactHeaderName) {
  namespace fs = std::filesystem;
  const fs::path root = NewScratchFolder("corvalin_views");
  fs::path folder = root / "user", documents = root / "docs";
  fs::create_directories(folder);
  fs::create_directories(documents / "Corvalin");
  // The file name does not match "Orders", so only a scan of the headers finds it.
  SaveDatabase(folder / "Zeta.PDB", "Orders");   // found by the scan only
  SaveDatabase(folder / "Alpha.PDB", "orders");  // differs in case: never taken
  SaveDatabase(folder / "My_Db.PDB", "My/Db");   // the underscore name
  SaveDatabase(folder / "Stock.PDB", "Stock");   // the direct name
  SaveDatabase(documents / "Corvalin" / "c.PDB", "Card");
  // The lookup starts from the folder of this path; the file itself is never saved.
  std::string reference = (folder / "Current.PDB").string();
  // Prefilled so the cases with no match show that the output is emptied.
  char out[1024] = "junk";

  const struct {
    const char* name;
    fs::path expected;
  } cases[] = {{"Orders", folder / "Zeta.PDB"},
               {"My/Db", folder / "My_Db.PDB"},
               {"Stock", folder / "Stock.PDB"},
               {"ORDERS", fs::path()},
               {"Card", fs::path()}};
  for (const auto& c : cases) {
    int found = FindDeviceDatabaseFile(c.name, reference.c_str(), out, sizeof out);
    EXPECT_EQ(found, c.expected.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(std::string(out), c.expected.string()) << c.name;
  }

  // A folder pattern tries the direct names in its folder but scans the documents folder.
  const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
  std::string keep = saved ? saved : "";
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  std::string pattern = (folder / "*.PDB").string();
  // Found by the scan of the documents folder's Corvalin folder, which the variable set above
  // points to.
  EXPECT_EQ(FindDeviceDatabaseFile("Card", pattern.c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), (documents / "Corvalin" / "c.PDB").string());
  EXPECT_EQ(FindDeviceDatabaseFile("Stock", pattern.c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), (folder / "Stock.PDB").string());
  // With a pattern, the scan goes to the documents folder, so a header found only by scanning the
  // user folder is missed.
  EXPECT_EQ(FindDeviceDatabaseFile("Orders", pattern.c_str(), out, sizeof out), 0);
  // The variable is put back as it was, so later tests see the same environment.
  if (saved)
    setenv("XDG_DOCUMENTS_DIR", keep.c_str(), 1);
  else
    unsetenv("XDG_DOCUMENTS_DIR");
  RemoveScratchFolder(root);
}

}  // namespace
