// The changed mark is "a save would write other bytes than the file holds": a database drawn, saved and
// opened, then a drawn sequence of operations that may come back to where it started (views switched,
// filter rows turned on and off, widths changed and put back, headers and records written with what
// they hold or something else, values edited and edited back, popup items added and removed, records
// swapped, Save) with saves only where the sequence saves. After each step the mark is held to the
// model: what a save would write now (SaveInto of a copy of the database, so that the database itself
// is not touched), against the bytes of the file, leaving out only what every save writes anew: the
// header's modification date and record 0's changed attribute, which a save sets from the mark itself.
// The list window's place in record 0 (the record last shown, the column the last search matched in) is
// no change and never marks; no step here moves it.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "database_layout.h"
#include "drawn_records.h"
#include "encryption.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "file_system.h"
#include "identity.h"
#include "pdb_format.h"
#include "popups.h"
#include "record_image.h"
#include "row_texts.h"
#include "view_table.h"
#include "internal/database_state.h"
#include "internal/record_access.h"

using namespace corvalin;
using namespace corvalin::drawn_records;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes 40-43 of a file: the header's modification date, set by every save.
constexpr size_t kModificationDateAt = 40;
// The attribute byte of record 0's entry in the record list (after the 78-byte header and the offset).
constexpr size_t kRecordZeroAttributesAt = kPdbHeaderSize + 4;

// A file in memory: what SaveInto writes.
class MemoryFile : public WritableFile {
 public:
  int Append(const void* data, size_t n) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    written.insert(written.end(), bytes, bytes + n);
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  Bytes written;
};

// Leaves out what every save writes anew.
Bytes WithoutRestamps(Bytes bytes) {
  if (bytes.size() >= kModificationDateAt + 4) std::memset(&bytes[kModificationDateAt], 0, 4);
  if (bytes.size() > kRecordZeroAttributesAt) bytes[kRecordZeroAttributesAt] &= static_cast<uint8_t>(~0x40);
  return bytes;
}

// What a save of `db` would write now, from a copy of it (the database and its mark untouched), with the
// list window's place held at the file's (`position`, `column`) when given.
Bytes WhatASaveWrites(const CorvalinPDB& db, int64_t position = -1, int column = -1) {
  CorvalinPDB copy;
  EXPECT_EQ(copy.CopyWithoutRecords(db), 1);
  if (position >= 0) copy.Layout().RememberPosition(static_cast<uint32_t>(position));
  if (column >= 0) copy.Layout().RememberFoundColumn(static_cast<uint8_t>(column));
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    const RecordEntry* e = db.GetRecordEntry(i);
    if (!e) continue;
    const int k = AppendRecordImageAsStored(copy, e->image.get(), e->size, 0, e->uniqueId);  // as stored
    EXPECT_GE(k, 0);
    copy.State().records.MutableEntry(static_cast<uint32_t>(k))->attributes = e->attributes;
  }
  MemoryFile file;
  const DatabaseResult saved = copy.SaveInto(file);
  EXPECT_TRUE(saved.ok) << saved.message;
  return WithoutRestamps(file.written);
}

// Where two files first differ, for the log of a failure.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  if (k == a.size() && k == b.size()) return "the same bytes";
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(k);
}

// A number drawn evenly from [low, high) whatever the case's size.
int Pick(int low, int high) { return *rc::gen::resize(100, rc::gen::inRange(low, high)); }

// The database a case works on: drawn, given two or three views of other sort keys and filter rows,
// saved, and opened from its file as a program opens it.
struct Case {
  std::filesystem::path path;
  std::unique_ptr<CorvalinPDB> db;
  Bytes file;                  // the file's bytes, without the restamps
  std::vector<Bytes> images;   // each record's image as opened
  size_t fields = 0;
  std::vector<int32_t> widths;  // each field's list width as opened
  uint32_t position = 0;        // the list window's place as the file holds it
  uint8_t column = 0;
  int popupField = -1;
};

void DrawViews(CorvalinPDB& db, size_t fields) {
  const int views = Pick(2, 4);
  for (int n = 0; n < views; ++n) {
    DbInfoRecord layout = db.GetInfo();
    InitViewFromDatabase(layout, n);
    ViewDefinition view = layout.views[n];
    std::snprintf(view.name, sizeof view.name, "View %d", n);
    view.sortKeys[0].field = static_cast<uint8_t>(Pick(0, static_cast<int>(fields)));
    view.sortKeys[0].direction = static_cast<uint8_t>(Pick(0, 2));
    if (Pick(0, 2) == 1) {
      view.filterRows[0].enabled = 1;
      view.filterRows[0].field = Pick(0, static_cast<int>(fields));
      std::snprintf(view.filterRows[0].text1, sizeof view.filterRows[0].text1, "%s", Pick(0, 2) ? "a" : "");
      std::snprintf(view.filterRows[0].text2, sizeof view.filterRows[0].text2, "%s", "zzzz");
    }
    db.Layout().AddView(view);
  }
}

void OpenCase(Case& c, const std::filesystem::path& folder) {
  Fixture x;
  DrawDatabase(x);
  DrawViews(x.db, x.fields.size());
  // Saved in its first view, as a database with views is, and with a name, so that steps come back.
  x.db.ApplyView(0);
  x.db.SetName("Drawn");
  // Some records saved marked changed (0x40), as a program that changed them left them.
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i)
    if (Pick(0, 2)) x.db.MarkRecordDirty(i);
  c.fields = x.fields.size();
  c.popupField = x.popupField;
  // A file of its own for each case.
  static int cases = 0;
  c.path = folder / ("Drawn" + std::to_string(++cases) + ".PDB");
  x.db.SetFilePath(c.path.c_str());
  const DatabaseResult saved = x.db.Save();
  RC_ASSERT(saved.ok);
  OpenedDatabase opened = OpenDatabaseObject(c.path.c_str(), 0);
  if (!opened.result.ok) RC_FAIL("the file saved is not opened: " + opened.result.message);
  c.db = std::move(opened.db);
  c.file = WithoutRestamps(ReadFileBytes(c.path.string()));
  c.position = c.db->GetInfo().lastPosition;
  c.column = c.db->GetInfo().lastFindField;
  for (size_t j = 0; j < c.fields; ++j) c.widths.push_back(c.db->GetInfo().fields[j].width);
  for (uint32_t i = 0; i < c.db->GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = c.db->GetRecordImage(i, &size);
    c.images.emplace_back(image, image + size);
  }
}

// Record `i`'s image with field 0's stored bytes replaced by "zz" (a Text of the drawn lengths).
Bytes EditedImage(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  const uint32_t lead = RecordBodyOffset(image, size);
  Bytes out(image, image + lead);
  const Bytes edited = {'z', 'z', 0};
  for (int j = 0; j < kFieldCount; ++j) {
    Bytes value = StoredBytes(db, i, j);
    if (j == 0) value = edited;
    out.push_back(static_cast<uint8_t>(value.size()));
    out.push_back(static_cast<uint8_t>(value.size() >> 8));
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

// One operation drawn and done; its words for the log of a failing case.
std::string Step(Case& c, bool undoableOnly) {
  CorvalinPDB& db = *c.db;
  const uint32_t count = db.GetRecordCount();
  const uint32_t i = count ? static_cast<uint32_t>(Pick(0, static_cast<int>(count))) : 0;
  const int field = Pick(0, static_cast<int>(c.fields));
  // Steps that can be undone by a later one are drawn more often than those that cannot (a serial used
  // up, an item added, a record deleted), so that sequences come back to where they started.
  static const int kUndoable[] = {0, 2, 3, 4, 7, 8, 10, 11, 12, 13, 15, 21, 24, 26};
  constexpr int kKinds = 27;
  // Half the sequences draw only those.
  const int drawn = undoableOnly ? kKinds + Pick(0, static_cast<int>(std::size(kUndoable)))
                                 : Pick(0, kKinds + 2 * static_cast<int>(std::size(kUndoable)));
  switch (drawn < kKinds ? drawn : kUndoable[(drawn - kKinds) % std::size(kUndoable)]) {
    case 0:
    case 1: {
      const int n = Pick(0, static_cast<int>(db.GetInfo().viewCount));
      db.ApplyView(n);
      return "view " + std::to_string(n);
    }
    case 2: {
      const int row = Pick(0, 2);
      const int on = Pick(0, 2);
      db.Layout().EnableFilterRow(row, on);
      db.CreateFilterTable();
      return "filter row " + std::to_string(row) + (on ? " on" : " off");
    }
    case 3: {
      const int32_t width = c.widths[static_cast<size_t>(field)] + Pick(0, 2);
      db.Layout().SetFieldWidth(field, width);
      return "width of field " + std::to_string(field) + " " + std::to_string(width);
    }
    case 4: {
      if (!count) return "no record for a header";
      RecordSyncHeader h;
      if (!db.GetRecordHeader(i, &h)) return "record " + std::to_string(i) + " has no header";
      const bool other = Pick(0, 2) == 1;
      h.alarm = other ? 4711 : 0;
      db.SetRecordHeader(i, h);
      return "header of record " + std::to_string(i) + (other ? " with an alarm" : " without an alarm");
    }
    case 5: {
      if (!count) return "no record to replace";
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      const Bytes own(image, image + size);
      RecordAccess::ReplaceImage(db, i, own.data(), static_cast<uint32_t>(own.size()));
      return "record " + std::to_string(i) + " replaced by its own bytes";
    }
    case 6: {
      if (!count) return "no record body";
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      const uint32_t lead = RecordBodyOffset(image, size);
      const Bytes body(image + lead, image + size);
      RecordAccess::ReplaceBody(db, i, body.data(), static_cast<uint32_t>(body.size()));
      return "body of record " + std::to_string(i) + " written back";
    }
    case 7:
    case 8: {  // a value edited, or edited back to the bytes of the file
      if (!count) return "no record to edit";
      const bool back = Pick(0, 2) == 1 && i < c.images.size();
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      const Bytes now = back ? Bytes(c.images[i].begin() + RecordBodyOffset(c.images[i].data(), static_cast<uint32_t>(c.images[i].size())), c.images[i].end())
                             : Bytes();
      if (back) {
        // The body as opened behind the record's present lead (header and all).
        RecordAccess::ReplaceBody(db, i, now.data(), static_cast<uint32_t>(now.size()));
        return "record " + std::to_string(i) + " edited back";
      }
      const Bytes edited = EditedImage(db, i);
      const uint32_t lead = RecordBodyOffset(image, size);
      RecordAccess::ReplaceBody(db, i, edited.data() + lead, static_cast<uint32_t>(edited.size() - lead));
      return "record " + std::to_string(i) + " field 0 edited";
    }
    case 9: {  // the record editor's OK: expanded and stored, resorted and stamped or not
      if (!count) return "no record to store";
      std::vector<uint8_t> buffer(db.FullRecordSize());
      RC_ASSERT(db.ExpandRecord(i, buffer.data()) != 0);
      uint32_t index = i;
      const int resort = Pick(0, 2), stamp = Pick(0, 2);
      RecordAccess::Put(db, &index, buffer.data(), resort, stamp);
      return "record " + std::to_string(i) + " stored as expanded" + (resort ? ", resorted" : "") + (stamp ? ", stamped" : "");
    }
    case 10: {
      if (!count) return "no record to mark";
      const bool mark = Pick(0, 2) == 1;
      if (mark) db.MarkRecordDirty(i);
      else db.ClearRecordDirty(i);
      return std::string(mark ? "record " : "record ") + std::to_string(i) + (mark ? " marked changed" : " change mark cleared");
    }
    case 11: {
      if (count < 2) return "no records to swap";
      const uint32_t j = static_cast<uint32_t>(Pick(0, static_cast<int>(count)));
      db.SwapRecords(i, j);
      return "records " + std::to_string(i) + " and " + std::to_string(j) + " swapped";
    }
    case 12: {
      const int direction = Pick(0, 2);
      db.Layout().SortByOneField(static_cast<uint8_t>(field), static_cast<uint8_t>(direction));
      db.Sort(0);
      return "sorted by field " + std::to_string(field) + (direction ? " forward" : " reverse");
    }
    case 13: {
      const bool other = Pick(0, 2) == 1;
      db.SetName(other ? "Other" : "Drawn");
      return std::string("name ") + (other ? "Other" : "Drawn");
    }
    case 14: {
      if (c.popupField < 0) return "no popup field";
      const int n = db.Popups().AddPopupItem("Blue", c.popupField);
      if (Pick(0, 2)) db.Popups().DeletePopupItem(n, c.popupField, 0);
      return "popup item added (and perhaps removed)";
    }
    case 15: {
      if (c.popupField < 0) return "no popup field";
      const bool mark = Pick(0, 2) == 1;
      if (mark) db.Popups().MarkPopupDirty(c.popupField);
      else db.Popups().ClearPopupChangeMarks();
      return mark ? "popup list marked changed" : "popup lists' change marks cleared";
    }
    case 16: {
      if (c.popupField < 0) return "no popup field";
      db.Popups().ChangeTable(c.popupField, [](PopupTable&) {});
      return "popup list written back as it is";
    }
    case 17: {
      if (c.popupField < 0 || db.Popups().PopupItemCount(c.popupField) == 0) return "no popup item to log";
      db.Popups().LogDeletedPopupItem(0, c.popupField);
      return "popup item 0 logged deleted";
    }
    case 18: {
      char id[64], info[64];
      NewRowHeaderTexts(db, id, sizeof id, info, sizeof info);
      return "new row header texts";
    }
    case 19: {
      StorePasswordCheck(db, "secret");
      return "password check stored";
    }
    case 20: {
      if (!count) return "no record to delete";
      db.DeleteRecord(i, 0);
      return "record " + std::to_string(i) + " deleted";
    }
    case 21: {
      const bool other = Pick(0, 2) == 1;
      db.SetCategory(other ? "Work" : "");
      return std::string("category ") + (other ? "Work" : "none");
    }
    case 22: {
      if (c.popupField < 0) return "no popup field";
      db.Popups().FreePopup(c.popupField);
      return "popup items freed";
    }
    case 23: {
      const DatabaseResult saved = db.Save();
      RC_ASSERT(saved.ok);
      c.file = WithoutRestamps(ReadFileBytes(c.path.string()));
      c.position = db.GetInfo().lastPosition;
      c.column = db.GetInfo().lastFindField;
      return "saved";
    }
    case 24: {  // the list window's own place: never a change
      const uint32_t position = static_cast<uint32_t>(Pick(0, 5));
      const uint8_t column = static_cast<uint8_t>(Pick(0, static_cast<int>(c.fields)));
      db.Layout().RememberPosition(position);
      db.Layout().RememberFoundColumn(column);
      return "place remembered: record " + std::to_string(position) + ", column " + std::to_string(column);
    }
    case 25: {  // a record editor opened on a new record, then cancelled: its header's serial is used up
      std::vector<uint8_t> buffer(db.FullRecordSize());
      InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
      db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 1, kAppendIndex, -1);
      return "a new record prepared and dropped";
    }
    case 26: {
      db.ReadLayoutFromFile(c.path.c_str());
      return "layout read from the file";
    }
  }
  return "nothing";
}

class SavedMarkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = NewScratchFolder("saved_mark_test");
  }
  void TearDown() override {
    RemoveScratchFolder(folder);
    EngineTest::TearDown();
  }
  std::filesystem::path folder;
};

// The model itself: right after Open a copy writes the file's bytes (else every comparison below is off).
TEST_F(SavedMarkTest, ACopyOfADatabaseJustOpenedWritesItsFile) {
  const bool held = rc::check("a copy writes the file opened", [this] {
    Case c;
    OpenCase(c, folder);
    const Bytes written = WhatASaveWrites(*c.db);
    if (written != c.file) RC_FAIL("a copy writes other bytes: " + FirstDifference(written, c.file));
    RC_ASSERT(c.db->IsModified() == 0);
  });
  EXPECT_TRUE(held);
}

TEST_F(SavedMarkTest, MarkedExactlyWhenASaveWouldWriteOtherBytes) {
  int marked = 0, unmarked = 0, cameBack = 0;
  const bool held = rc::check("marked exactly when a save would write other bytes", [&] {
    Case c;
    OpenCase(c, folder);
    bool wasMarked = false;
    const bool undoableOnly = Pick(0, 2) == 1;
    const int steps = Pick(1, 20);
    for (int s = 0; s < steps; ++s) {
      const std::string step = Step(c, undoableOnly);
      RC_LOG() << step << "\n";
      const bool mark = c.db->IsModified() != 0;
      const Bytes written = WhatASaveWrites(*c.db, c.position, c.column);
      const bool differs = written != c.file;
      RC_LOG() << "  " << FirstDifference(written, c.file) << "\n";
      if (mark != differs)
        RC_FAIL(step + (mark ? ": marked, but a save writes the file's bytes" : ": not marked, but a save writes other bytes"));
      // Asked again, with nothing done between: the same answer.
      RC_ASSERT((c.db->IsModified() != 0) == mark);
      ++(mark ? marked : unmarked);
      if (wasMarked && !mark) ++cameBack;
      wasMarked = mark;
    }
  });
  EXPECT_TRUE(held);
  std::printf("steps marked: %d, unmarked: %d, changes that came back: %d\n", marked, unmarked, cameBack);
  EXPECT_GT(marked, 0);
  EXPECT_GT(unmarked, 0);
  EXPECT_GT(cameBack, 0);
}

// The cases named as they come back, one by one on a database of three records and two views.
TEST_F(SavedMarkTest, AChangeThatComesBackIsNoChange) {
  int made = 0;
  const auto make = [this, &made] {
    auto db = std::make_unique<CorvalinPDB>();
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldLength(0, 20);
    db->Layout().SetFieldType(1, kFieldInteger);
    for (const char* name : {"Cy", "Al", "Bo"}) {
      std::vector<uint8_t> buffer(db->FullRecordSize());
      InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
      SetFieldFromText(*db, 0, name, nullptr, buffer.data());
      EXPECT_EQ(db->AddRecord(buffer.data()), 1);
    }
    for (int n = 0; n < 2; ++n) {
      DbInfoRecord layout = db->GetInfo();
      InitViewFromDatabase(layout, n);
      ViewDefinition view = layout.views[n];
      view.sortKeys[0] = SortKey{0, static_cast<uint8_t>(n)};
      db->Layout().AddView(view);
    }
    db->ApplyView(0);
    const std::string path = (folder / ("Three" + std::to_string(++made) + ".PDB")).string();
    db->SetFilePath(path.c_str());
    EXPECT_TRUE(db->Save().ok);
    return OpenDatabaseObject(path.c_str(), 0).db;
  };
  using Act = std::function<void(CorvalinPDB&)>;
  const struct {
    const char* name;
    Act there, back;
  } cases[] = {
      {"views 0 > 1 > 0", [](CorvalinPDB& db) { db.ApplyView(1); }, [](CorvalinPDB& db) { db.ApplyView(0); }},
      {"a filter row on and off", [](CorvalinPDB& db) { db.Layout().EnableFilterRow(0, 1); },
       [](CorvalinPDB& db) { db.Layout().EnableFilterRow(0, 0); }},
      {"a width changed and put back",
       [](CorvalinPDB& db) { db.Layout().SetFieldWidth(0, db.GetInfo().fields[0].width + 7); },
       [](CorvalinPDB& db) { db.Layout().SetFieldWidth(0, db.GetInfo().fields[0].width - 7); }},
      {"a value edited and edited back",
       [](CorvalinPDB& db) {
         std::vector<uint8_t> buffer(db.FullRecordSize());
         db.ExpandRecord(1, buffer.data());
         SetFieldFromText(db, 0, "Zed", nullptr, buffer.data());
         uint32_t index = 1;
         RecordAccess::Put(db, &index, buffer.data(), 0, 0);
       },
       [](CorvalinPDB& db) {
         std::vector<uint8_t> buffer(db.FullRecordSize());
         db.ExpandRecord(1, buffer.data());
         SetFieldFromText(db, 0, "Bo", nullptr, buffer.data());
         uint32_t index = 1;
         RecordAccess::Put(db, &index, buffer.data(), 0, 0);  // marked changed already (0x40), as AddRecord left it
       }},
      {"two records swapped and swapped back", [](CorvalinPDB& db) { db.SwapRecords(0, 2); },
       [](CorvalinPDB& db) { db.SwapRecords(0, 2); }},
      {"the name changed and put back", [](CorvalinPDB& db) { db.SetName("Four"); },
       [](CorvalinPDB& db) { db.SetName(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CorvalinPDB> db = make();
    ASSERT_TRUE(db);
    ASSERT_STREQ(db->GetName(), "");
    const Bytes file = WithoutRestamps(ReadFileBytes(db->GetFilePath()));
    c.there(*db);
    EXPECT_NE(WhatASaveWrites(*db), file);
    EXPECT_EQ(db->IsModified(), 1);
    c.back(*db);
    EXPECT_EQ(FirstDifference(WhatASaveWrites(*db), file), "the same bytes");
    EXPECT_EQ(db->IsModified(), 0);
  }
}

// Records are noted by a digest each: one byte changed anywhere in a record of any length (shorter than
// the digest's stripe, a stripe and a byte, several stripes and a part: the texts' bytes reach every
// place) is a change, and the byte put back is none.
TEST_F(SavedMarkTest, AnyOneByteOfARecordChangedIsAChange) {
  auto db = std::make_unique<CorvalinPDB>();
  db->Layout().SetFieldType(0, kFieldText);
  db->Layout().SetFieldLength(0, 200);
  constexpr int kLongest = 100;
  for (int length = 0; length <= kLongest; ++length) {
    std::vector<uint8_t> buffer(db->FullRecordSize());
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(*db, 0, std::string(static_cast<size_t>(length), 'z').c_str(), nullptr, buffer.data());
    ASSERT_EQ(db->AddRecord(buffer.data()), 1);
  }
  const std::string path = (folder / "Lengths.PDB").string();
  db->SetFilePath(path.c_str());
  ASSERT_TRUE(db->Save().ok);
  OpenedDatabase opened = OpenDatabaseObject(path.c_str(), 0);
  ASSERT_TRUE(opened.result.ok) << opened.result.message;
  CorvalinPDB& again = *opened.db;
  ASSERT_EQ(again.GetRecordCount(), static_cast<uint32_t>(kLongest + 1));
  ASSERT_EQ(again.IsModified(), 0);
  int changed = 0;
  for (uint32_t i = 0; i < again.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = again.GetRecordImage(i, &size);
    const Bytes own(image, image + size);
    // A record replaced loses its change attribute; the one saved (AddRecord's) is given back with it.
    const bool marked = (again.GetRecordEntry(i)->attributes & 0x40) != 0;
    // The text's bytes: record i holds i of them.
    const Bytes text(i, 'z');
    const size_t from = static_cast<size_t>(std::search(own.begin(), own.end(), text.begin(), text.end()) - own.begin());
    ASSERT_LE(from + i, own.size());
    for (size_t at = from; at < from + i; ++at) {
      Bytes other = own;
      other[at] = 'y';
      ASSERT_TRUE(RecordAccess::ReplaceImage(again, i, other.data(), static_cast<uint32_t>(other.size())));
      ASSERT_EQ(again.IsModified(), 1) << "record " << i << " of " << size << " bytes, byte " << at;
      ASSERT_TRUE(RecordAccess::ReplaceImage(again, i, own.data(), static_cast<uint32_t>(own.size())));
      if (marked) again.MarkRecordDirty(i);
      ASSERT_EQ(again.IsModified(), 0) << "record " << i << " of " << size << " bytes, byte " << at << " put back";
      ++changed;
    }
  }
  EXPECT_EQ(changed, kLongest * (kLongest + 1) / 2);
}

// What changes a save's bytes without a record or a layout operation sets the mark: the serial a new
// record header uses up, a cleared change attribute, a popup item logged deleted, a popup list freed, a
// password check stored, and Init (a new database in place of the file's).
TEST_F(SavedMarkTest, EveryChangeOfWhatASaveWritesMarks) {
  using Act = std::function<void(CorvalinPDB&)>;
  const struct {
    const char* name;
    Act act;
  } cases[] = {
      {"NewRowHeaderTexts", [](CorvalinPDB& db) {
         char id[64], info[64];
         NewRowHeaderTexts(db, id, sizeof id, info, sizeof info);
       }},
      {"NewPopupItemHeader", [](CorvalinPDB& db) {
         PopupItem item;
         db.NewPopupItemHeader(&item);
       }},
      {"ClearRecordDirty", [](CorvalinPDB& db) { db.ClearRecordDirty(0); }},
      {"LogDeletedPopupItem", [](CorvalinPDB& db) { db.Popups().LogDeletedPopupItem(0, 2); }},
      {"FreePopup", [](CorvalinPDB& db) { db.Popups().FreePopup(2); }},
      {"ClearPopupChangeMarks", [](CorvalinPDB& db) { db.Popups().ClearPopupChangeMarks(); }},
      {"StorePasswordCheck", [](CorvalinPDB& db) { StorePasswordCheck(db, "secret"); }},
      {"Init", [](CorvalinPDB& db) { db.Init(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB made;
    made.Layout().SetFieldType(0, kFieldText);
    made.Layout().SetFieldLength(0, 20);
    made.Layout().SetFieldType(2, kFieldPopup);
    made.Popups().AddPopupItem("Red", 2);
    made.Popups().MarkPopupDirty(2);
    std::vector<uint8_t> buffer(made.FullRecordSize());
    InitRecordBuffer(buffer.data(), made, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(made, 0, "Al", nullptr, buffer.data());
    ASSERT_EQ(made.AddRecord(buffer.data()), 1);  // marked changed (0x40)
    const std::string path = (folder / "Marks.PDB").string();
    made.SetFilePath(path.c_str());
    ASSERT_TRUE(made.Save().ok);
    std::unique_ptr<CorvalinPDB> db = OpenDatabaseObject(path.c_str(), 0).db;
    ASSERT_TRUE(db);
    ASSERT_EQ(db->IsModified(), 0);
    const Bytes file = WithoutRestamps(ReadFileBytes(path));
    c.act(*db);
    EXPECT_NE(WhatASaveWrites(*db), file);
    EXPECT_EQ(db->IsModified(), 1);
  }
}

// What the list window keeps in record 0 for itself is no change, also once a change has come back: its
// place, and what it remembers while the database holds what its file holds (every filter row off).
TEST_F(SavedMarkTest, WhatTheWindowKeepsForItselfStaysNoChange) {
  CorvalinPDB made;
  made.Layout().SetFieldType(0, kFieldText);
  made.Layout().EnableFilterRow(0, 1);
  const std::string path = (folder / "Kept.PDB").string();
  made.SetFilePath(path.c_str());
  ASSERT_TRUE(made.Save().ok);
  std::unique_ptr<CorvalinPDB> db = OpenDatabaseObject(path.c_str(), 0).db;
  ASSERT_TRUE(db);
  db->Layout().RememberPosition(7);
  db->Layout().RememberFoundColumn(3);
  db->Remembered().ShowEveryRecord();
  EXPECT_EQ(db->IsModified(), 0);
  db->SetName("Other");
  EXPECT_EQ(db->IsModified(), 1);
  db->SetName("");
  EXPECT_EQ(db->IsModified(), 0);
  // Remembered while changed, it is saved with that change: a change still when the other comes back.
  db->SetName("Other");
  ViewDefinition view = db->GetInfo().views[0];
  std::snprintf(view.name, sizeof view.name, "%s", "Default View");
  db->Remembered().ListDefaultView(view, 0);
  db->SetName("");
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_NE(WhatASaveWrites(*db), WithoutRestamps(ReadFileBytes(path)));
}

// Open holds record 0 as a copy that keeps its views undecoded, sharing the file's bytes, and writes it
// only when first compared: one object opening file after file (its block given back and read into again)
// compares record 0 with the file it opened last, before and after a compare wrote the last one, and so
// does a copy made of it just after an Open, which outlives it.
TEST_F(SavedMarkTest, RecordZeroIsComparedWithTheFileOpenedLast) {
  const auto make = [this](const char* name, int width) {
    CorvalinPDB db;
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldLength(0, 20);
    db.Layout().SetFieldType(1, kFieldInteger);
    db.Layout().SetFieldWidth(0, width);
    for (int n = 0; n < 2; ++n) {
      DbInfoRecord layout = db.GetInfo();
      InitViewFromDatabase(layout, n);
      ViewDefinition view = layout.views[n];
      std::snprintf(view.name, sizeof view.name, "%s %d", name, n);
      view.sortKeys[0] = SortKey{static_cast<uint8_t>(n), 1};
      db.Layout().AddView(view);
    }
    db.ApplyView(0);
    const std::string path = (folder / (std::string(name) + ".PDB")).string();
    db.SetFilePath(path.c_str());
    EXPECT_TRUE(db.Save().ok);
    return path;
  };
  const std::string paths[] = {make("First", 40), make("Second", 70)};
  // The mark against the model: a save writes other bytes than the file opened.
  const auto holds = [](CorvalinPDB& db, const std::string& path, const std::string& step) {
    SCOPED_TRACE(step + " in " + path);
    const bool otherBytes = WhatASaveWrites(db) != WithoutRestamps(ReadFileBytes(path));
    EXPECT_EQ(db.IsModified() != 0, otherBytes);
    return otherBytes;
  };
  const auto changeAndBack = [&](CorvalinPDB& db, const std::string& path) {
    EXPECT_FALSE(holds(db, path, "as opened"));
    db.ApplyView(1);
    EXPECT_TRUE(holds(db, path, "view 1"));
    db.ApplyView(0);
    EXPECT_FALSE(holds(db, path, "view 0 again"));
    const int width = db.GetInfo().fields[0].width;
    db.Layout().SetFieldWidth(0, width + 5);
    EXPECT_TRUE(holds(db, path, "wider"));
    db.Layout().SetFieldWidth(0, width);
    EXPECT_FALSE(holds(db, path, "as wide again"));
  };
  CorvalinPDB db;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& path : paths) {
      db.SetFilePath(path.c_str());
      ASSERT_TRUE(db.Open(0).ok) << path;
      if (round == 1) {
        // A copy of what was just opened, before anything was compared, outliving the object it was
        // copied from (here: until that object opens the next file).
        auto copy = std::make_unique<CorvalinPDB>();
        ASSERT_EQ(copy->CopyWithoutRecords(db), 1);
        for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
          const RecordEntry* e = db.GetRecordEntry(i);
          ASSERT_GE(AppendRecordImageAsStored(*copy, e->image.get(), e->size, 0, e->uniqueId), 0);
        }
        db.SetFilePath(paths[0].c_str());
        ASSERT_TRUE(db.Open(0).ok);
        changeAndBack(*copy, path);
        db.SetFilePath(path.c_str());
        ASSERT_TRUE(db.Open(0).ok);
      }
      changeAndBack(db, path);
    }
  }
}

// SetModified(0) takes what the database holds as what its file holds; SetModified(1) is the caller's
// word that it changed, which stands until a save or SetModified(0); a copy made without records
// compares with its source's file.
// A copy made of a database just opened shares what is held of its file, and compares its own records
// with the file's: the source's records given to it are no change, one of them with other bytes is one.
TEST_F(SavedMarkTest, ACopyComparesItsOwnRecordsWithTheFile) {
  CorvalinPDB made;
  made.Layout().SetFieldType(0, kFieldText);
  made.Layout().SetFieldLength(0, 20);
  for (const char* name : {"Al", "Bo", "Cy"}) {
    std::vector<uint8_t> buffer(made.FullRecordSize());
    InitRecordBuffer(buffer.data(), made, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(made, 0, name, nullptr, buffer.data());
    ASSERT_EQ(made.AddRecord(buffer.data()), 1);
  }
  const std::string path = (folder / "Copied.PDB").string();
  made.SetFilePath(path.c_str());
  ASSERT_TRUE(made.Save().ok);
  std::unique_ptr<CorvalinPDB> db = OpenDatabaseObject(path.c_str(), 0).db;
  ASSERT_TRUE(db);
  for (const bool otherBytes : {false, true}) {
    SCOPED_TRACE(otherBytes ? "one record of other bytes" : "the source's records");
    CorvalinPDB copy;
    ASSERT_EQ(copy.CopyWithoutRecords(*db), 1);
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
      const RecordEntry* e = db->GetRecordEntry(i);
      Bytes image(e->image.get(), e->image.get() + e->size);
      if (otherBytes && i == 1) image[image.size() - 4] ^= 1;  // a letter of its text
      const int k = AppendRecordImageAsStored(copy, image.data(), static_cast<uint32_t>(image.size()), 0, e->uniqueId);
      ASSERT_GE(k, 0);
      copy.State().records.MutableEntry(static_cast<uint32_t>(k))->attributes = e->attributes;
    }
    EXPECT_EQ(copy.IsModified(), otherBytes ? 1 : 0);
    EXPECT_EQ(db->IsModified(), 0) << "the source is as its file";
  }
}

TEST_F(SavedMarkTest, SetModifiedAndCopies) {
  CorvalinPDB made;
  made.Layout().SetFieldType(0, kFieldText);
  const std::string path = (folder / "Set.PDB").string();
  made.SetFilePath(path.c_str());
  ASSERT_TRUE(made.Save().ok);
  std::unique_ptr<CorvalinPDB> db = OpenDatabaseObject(path.c_str(), 0).db;
  ASSERT_TRUE(db);
  db->SetModified(1);
  EXPECT_EQ(db->IsModified(), 1);
  db->SetName("Other");
  db->SetName("");
  EXPECT_EQ(db->IsModified(), 1) << "the caller's word stands";
  ASSERT_TRUE(db->Save().ok);
  EXPECT_EQ(db->IsModified(), 0);
  db->SetName("Other");
  EXPECT_EQ(db->IsModified(), 1);
  db->SetModified(0);
  EXPECT_EQ(db->IsModified(), 0);
  db->SetName("");
  EXPECT_EQ(db->IsModified(), 1) << "compared with what SetModified(0) took";
  db->SetName("Other");
  EXPECT_EQ(db->IsModified(), 0);

  CorvalinPDB copy;
  ASSERT_EQ(copy.CopyWithoutRecords(*db), 1);
  EXPECT_EQ(copy.IsModified(), 0);
  copy.SetName("Third");
  EXPECT_EQ(copy.IsModified(), 1);
  copy.SetName("Other");
  EXPECT_EQ(copy.IsModified(), 0);

  // A new database holds no file: any change is one.
  CorvalinPDB fresh;
  EXPECT_EQ(fresh.IsModified(), 0);
  fresh.SetName("New");
  fresh.SetName("");
  EXPECT_EQ(fresh.IsModified(), 1);
}

}  // namespace
