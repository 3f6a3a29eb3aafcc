// Records of other databases: relationship matching per key type, relationship lookups through files,
// the providers, DB Popup groups, record copies, and the cascading deletion of linked records with its
// cycles.
#include "links.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "db_cache.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "field_test_records.h"
#include "field_values.h"
#include "filters.h"
#include "identity.h"
#include "record_image.h"
#include "relationships.h"
#include "security.h"
#include "layout_fixtures.h"
#include "long_texts.h"
#include "database_messages.h"
#include "kept_values.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

namespace fs = std::filesystem;

// A Linked value pointing at a parent record: its link number and the first 20 header bytes.
Bytes LinkedTo(uint32_t number, const CorvalinPDB& parent, uint32_t record, const std::string& text = "") {
  Bytes b = Le32(number);
  const uint8_t* image = parent.GetRecordImage(record);
  b.insert(b.end(), image + 1, image + 21);
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}

void SetName(FieldDefinition& f, const char* otherDatabase) {
  std::memset(f.numberTexts, 0, sizeof f.numberTexts);
  std::snprintf(f.numberTexts, sizeof f.numberTexts, "%s", otherDatabase);
}

// Appends a record with the given values (field -> bytes, slot-sized copies); returns its index.
uint32_t Add(CorvalinPDB& db, const std::vector<std::pair<int, Bytes>>& values) {
  RecordBuffer buffer = NewRecordBuffer(db);
  for (const auto& [field, bytes] : values) {
    Bytes slot(static_cast<size_t>(FieldDataLength(field, db)) + 4, 0);
    std::memcpy(slot.data(), bytes.data(), std::min(bytes.size(), slot.size()));
    SetFieldValue(field, slot.data(), buffer.get(), db);
  }
  // Appending gives a record with a header its own new identity.
  EXPECT_EQ(db.AddRecord(buffer.get()), 1);
  return db.GetRecordCount() - 1;
}

// Stores a value into field j of record i, the way a record window saves the record.
void Store(CorvalinPDB& db, uint32_t i, int field, const Bytes& value) {
  RecordBuffer buffer = LoadRecordBuffer(db, i, nullptr, 0);
  SetFieldValue(field, value.data(), buffer.get(), db);
  uint32_t index = i;
  PutRecordKeepingValues(db, &index, buffer.get(), 0, 0);
}

std::vector<std::string> FirstFieldTexts(const CorvalinPDB& db) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) names.push_back(FieldText(db, i, 0));
  return names;
}

class LinksTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir = NewScratchFolder("links_test");
    SetDatabaseProvider(&provider);
  }
  void TearDown() override {
    SetDatabaseProvider(nullptr);
    provider.CloseIdle();
    RemoveScratchFolder(dir);
    EngineTest::TearDown();
  }
  std::string PathOf(const std::string& name) const { return (dir / (name + ".PDB")).string(); }
  void SaveAs(CorvalinPDB& db, const std::string& name) {
    db.SetName(name.c_str());
    db.SetFilePath(PathOf(name).c_str());
    ASSERT_TRUE(db.Save().ok);
  }
  std::vector<std::string> Names(const std::string& name) {
    CorvalinPDB db;
    OpenPath(db, PathOf(name).c_str(), 0);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) names.push_back(FieldText(db, i, 0));
    return names;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& m : host.messages) t.push_back(m.caption + "|" + m.text);
    return t;
  }

  fs::path dir;
  FileDatabaseProvider provider;
};

// MatchRelationship by the type of the match field: texts by length and bytes, Link values by number and
// the record's own key, Linked values by number and the parent's identity, other types by their bytes.
TEST_F(LinksTest, MatchRelationshipPerKeyType) {
  CorvalinPDB parent;
  parent.Layout().SetFieldType(0, kFieldText);
  Add(parent, {{0, TextValue("p")}});
  Add(parent, {{0, TextValue("q")}});
  RecordSyncHeader p0;
  parent.GetRecordHeader(0, &p0);

  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldText);
  db.Layout().SetFieldType(1, kFieldInteger);
  db.Layout().SetFieldType(2, kFieldImage);
  db.Layout().SetFieldType(3, kFieldLink);
  db.Layout().SetFieldType(4, kFieldLinked);
  db.Layout().SetFieldType(5, kFieldNote);
  Add(db, {{0, TextValue("abc")},
           {1, Le32(5)},
           {3, Le32(7)},
           {4, LinkedTo(7, parent, 0, "x")},
           {5, TextValue("")}});
  Add(db, {{2, Bytes{1, 2, 3}}});
  uint32_t size0 = 0, size1 = 0;
  const uint8_t* r0 = db.GetRecordImage(0, &size0);
  const uint8_t* r1 = db.GetRecordImage(1, &size1);

  Bytes ownKey = Le32(7);
  ownKey.insert(ownKey.end(), r0 + 1, r0 + 15);
  Bytes flagged = ownKey;
  flagged[4 + 11] ^= 0x20;  // the flags byte of the key
  Bytes parentKey = Le32(7);
  parentKey.insert(parentKey.end(), parent.GetRecordImage(0) + 1, parent.GetRecordImage(0) + 15);
  Bytes parentFlagged = parentKey;
  parentFlagged[4 + 11] ^= 0x20;
  Bytes otherParent = Le32(7);
  otherParent.insert(otherParent.end(), parent.GetRecordImage(1) + 1, parent.GetRecordImage(1) + 15);

  struct Case {
    const char* name;
    const uint8_t* image;
    uint32_t size;
    int field;
    Bytes key;
    int expected;
  };
  const std::vector<Case> cases = {
      {"same text", r0, size0, 0, TextValue("abc"), 1},
      {"text, case counts", r0, size0, 0, TextValue("ABC"), 0},
      {"shorter text", r0, size0, 0, TextValue("ab"), 0},
      {"longer text", r0, size0, 0, TextValue("abcd"), 0},
      {"text key read up to its terminator", r0, size0, 0,
       [] {
         Bytes b = TextValue("abc");
         b.resize(40, 'z');
         return b;
       }(),
       1},
      {"empty note, empty key", r0, size0, 5, TextValue(""), 1},
      {"integer bytes", r0, size0, 1, Le32(5), 1},
      {"other integer", r0, size0, 1, Le32(6), 0},
      {"key shorter than the value", r0, size0, 1, Bytes{5, 0}, 0},
      {"both images empty", r0, size0, 2, Bytes{0}, 1},
      {"image against an empty key", r1, size1, 2, Bytes{0}, 0},
      {"image, first bytes differ", r1, size1, 2, Bytes{2, 2, 3}, 0},
      {"link number and the record's own key", r0, size0, 3, ownKey, 1},
      {"link key compared without its flags", r0, size0, 3, flagged, 1},
      {"link number of another record's key", r0, size0, 3, otherParent, 0},
      {"linked: number and parent", r0, size0, 4, parentKey, 1},
      {"linked: parent flags do not count", r0, size0, 4, parentFlagged, 1},
      {"linked: right number, other parent", r0, size0, 4, otherParent, 0},
      {"linked: other number", r0, size0, 4,
       [&] {
         Bytes b = parentKey;
         b[0] = 8;
         return b;
       }(),
       0},
      {"field the record lacks", r0, size0, 60, TextValue("abc"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchRelationship(c.image, c.size, c.field, c.key.data(), c.key.size(), &db.GetInfo()), c.expected);
  }

  // A record without a header matches a Link key whose record part is all zero.
  CorvalinPDB plain;
  plain.Layout().SetRecordHeadersOn(0);
  plain.Layout().SetFieldType(3, kFieldLink);
  Add(plain, {{3, Le32(7)}});
  uint32_t plainSize = 0;
  const uint8_t* image = plain.GetRecordImage(0, &plainSize);
  ASSERT_EQ(image[0], 0);
  Bytes zeros = Le32(7);
  zeros.resize(18, 0);
  EXPECT_EQ(MatchRelationship(image, plainSize, 3, zeros.data(), zeros.size(), &plain.GetInfo()), 1);
  EXPECT_EQ(MatchRelationship(image, plainSize, 3, ownKey.data(), ownKey.size(), &plain.GetInfo()), 0);
}

// A parent database with a Relationship field that shows a field of the first (or last) matching child.
class RelationshipLookupTest : public LinksTest {
 protected:
  void SetUp() override {
    LinksTest::SetUp();
    children.Layout().SetFieldType(0, kFieldText);  // match field
    children.Layout().SetFieldType(1, kFieldText);  // shown field
    Add(children, {{0, TextValue("A")}, {1, TextValue("first A")}});
    Add(children, {{0, TextValue("B")}, {1, TextValue("only B")}});
    Add(children, {{0, TextValue("A")}, {1, TextValue("last A")}});
    SaveAs(children, "Children");

    parent.Layout().SetFieldType(0, kFieldText);  // key field
    FieldDefinition rel = parent.GetInfo().fields[1];
    rel.type = kFieldRelationship;
    rel.setKeyField(0);
    rel.setShownField(1);
    rel.formulaHeader2 = 0;
    SetName(rel, "Children");
    parent.Layout().SetFieldDefinition(1, rel);
    for (const char* key : {"A", "B", "C"}) Add(parent, {{0, TextValue(key)}});
    SaveAs(parent, "Parents");
  }
  std::string Lookup(uint32_t record, int* result = nullptr) {
    uint32_t size = 0;
    const uint8_t* image = parent.GetRecordImage(record, &size);
    char text[100] = {};
    int r = LookupLinkedValue(&parent.GetInfo(), parent.GetFilePath(), image, size, 1, text, sizeof text);
    if (result) *result = r;
    return text;
  }
  CorvalinPDB parent, children;
};

TEST_F(RelationshipLookupTest, FirstOrLastMatchingRecordGivesTheText) {
  struct Case {
    const char* name;
    uint32_t record;
    bool fromLast;
    std::string text;
    int result;
  };
  for (const Case& c : std::vector<Case>{{"first match", 0, false, "first A", 1},
                                         {"search from the last record", 0, true, "last A", 1},
                                         {"single match", 1, false, "only B", 1},
                                         {"no match", 2, false, "", 0}}) {
    SCOPED_TRACE(c.name);
    EditLayout(parent, [&](auto& layout) { layout.fields[1].setSearchFromLast(c.fromLast); });
    int result = -5;
    EXPECT_EQ(Lookup(c.record, &result), c.text);
    EXPECT_EQ(result, c.result);
  }
  // The display text of the field goes through the same lookup.
  EditLayout(parent, [&](auto& layout) { layout.fields[1].setSearchFromLast(false); });
  EXPECT_EQ(FieldText(parent, 1, 1), "only B");

  // A full-size buffer gives the same key as the stored record.
  RecordBuffer buffer = LoadRecordBuffer(parent, 0, nullptr, 0);
  char text[100] = {};
  EXPECT_EQ(LookupLinkedValue(&parent.GetInfo(), parent.GetFilePath(), buffer.get(),
                              FullRecordSizeOf(parent.GetInfo()), 1, text, sizeof text),
            1);
  EXPECT_STREQ(text, "first A");
}

TEST_F(RelationshipLookupTest, ErrorsAndRefusals) {
  int result = -5;
  EditLayout(parent, [&](auto& layout) { layout.fields[1].setShownField(120); });  // no shown field: no lookup
  EXPECT_EQ(Lookup(0, &result), "");
  EXPECT_EQ(result, 1);
  EditLayout(parent, [&](auto& layout) { layout.fields[1].setShownField(1); });

  EditLayout(parent, [&](auto& layout) { SetName(layout.fields[1], "Nowhere"); });
  EXPECT_EQ(Lookup(0, &result), "Error!");
  EXPECT_EQ(result, 0);
  EditLayout(parent, [&](auto& layout) { SetName(layout.fields[1], "Children"); });

  // A database that may not be opened is not read.
  provider.CloseIdle();
  EditLayout(children, [&](auto& layout) { SetAccessLevel(&layout, kOpOpenDatabase, kAccessNone); });
  ASSERT_TRUE(children.Save().ok);
  EXPECT_EQ(Lookup(0, &result), "Error!");
  EXPECT_EQ(result, 0);
  EditLayout(children, [&](auto& layout) { SetAccessLevel(&layout, kOpOpenDatabase, kAccessFull); });
  ASSERT_TRUE(children.Save().ok);
  EXPECT_EQ(Lookup(0, &result), "first A");
  EXPECT_TRUE(host.messages.empty());
}

// Two databases that show each other's Relationship fields end with "Error!" instead of recursing.
TEST_F(LinksTest, RelationshipsShowingEachOtherEnd) {
  CorvalinPDB a, b;
  for (CorvalinPDB* db : {&a, &b}) {
    db->Layout().SetFieldType(0, kFieldText);
    FieldDefinition rel = db->GetInfo().fields[1];
    rel.type = kFieldRelationship;
    rel.setKeyField(0);
    rel.setShownField(1);  // shows the other's Relationship field
    rel.formulaHeader2 = 0;
    SetName(rel, db == &a ? "B" : "A");
    db->Layout().SetFieldDefinition(1, rel);
    Add(*db, {{0, TextValue("k")}});
  }
  SaveAs(a, "A");
  SaveAs(b, "B");
  EXPECT_EQ(FieldText(a, 0, 1), "Error!");
}

TEST_F(LinksTest, ProvidersShareAndSave) {
  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldText);
  Add(db, {{0, TextValue("one")}});
  SaveAs(db, "Shared");

  CorvalinPDB* first = provider.Borrow(PathOf("Shared").c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(provider.Borrow(PathOf("Shared").c_str()), first);
  Add(*first, {{0, TextValue("two")}});
  provider.GiveBack(first);
  {
    CorvalinPDB check;
    OpenPath(check, PathOf("Shared").c_str(), 0);
    EXPECT_EQ(check.GetRecordCount(), 1u);  // still borrowed once: not saved yet
  }
  provider.GiveBack(first);
  {
    CorvalinPDB check;
    OpenPath(check, PathOf("Shared").c_str(), 0);
    EXPECT_EQ(check.GetRecordCount(), 2u);  // the last give back saved the change
  }
  EXPECT_EQ(provider.Borrow(PathOf("Missing").c_str()), nullptr);

  // A shared caller-owned object is handed out and never saved by the provider.
  provider.CloseIdle();
  CorvalinPDB own;
  ASSERT_TRUE(OpenPath(own, PathOf("Shared").c_str(), 0).ok);
  provider.Share(&own);
  CorvalinPDB* borrowed = provider.Borrow(PathOf("Shared").c_str());
  EXPECT_EQ(borrowed, &own);
  Add(own, {{0, TextValue("three")}});
  provider.GiveBack(borrowed);
  EXPECT_EQ(own.IsModified(), 1);
  provider.Unshare(&own);

  // The desktop cache adapter: the last user saves what it changed.
  DBCache cache;
  DBCacheProvider cached(cache);
  CorvalinPDB* c = cached.Borrow(PathOf("Shared").c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cache.UseCount(c), 1);
  Add(*c, {{0, TextValue("four")}});
  cached.GiveBack(c);
  EXPECT_EQ(cache.UseCount(c), 0);
  EXPECT_EQ(c->IsModified(), 0);
  CorvalinPDB check;
  OpenPath(check, PathOf("Shared").c_str(), 0);
  EXPECT_EQ(check.GetRecordCount(), 3u);
}

// A save that fails when a changed database is given back is said and leaves the file as it was. The tools'
// provider keeps the change and saves it at the next give back; the desktop's cache serves the file's state
// again (an idle object with unsaved changes is read again).
TEST_F(LinksTest, AFailedSaveOnGiveBackIsSaidAndTheChangeKept) {
  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldText);
  Add(db, {{0, TextValue("one")}});
  SaveAs(db, "Shared");
  const std::string path = PathOf("Shared");
  const std::string said = "ERROR|The linked database could not be saved: " + path + " (" + std::strerror(EACCES) + ")";

  DBCache cache;
  DBCacheProvider cached(cache);
  struct Case {
    const char* name;
    DatabaseProvider* provider;
    bool keepsChange;
  } cases[] = {{"tools", &provider, true}, {"desktop", &cached, false}};
  uint32_t expected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB* borrowed = c.provider->Borrow(path.c_str());
    ASSERT_NE(borrowed, nullptr);
    Add(*borrowed, {{0, TextValue(c.name)}});
    host.messages.clear();
    FaultyFileSystem faulty;
    faulty.Plan({FileFault::OpenForWriting, 0, 0, "Shared"});
    {
      ScopedFileSystem scoped(&faulty);
      c.provider->GiveBack(borrowed);
    }
    EXPECT_EQ(faulty.FaultsInjected(), 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{said});
    EXPECT_EQ(borrowed->IsModified(), 1);
    EXPECT_EQ(Names("Shared").size(), expected);  // the file is as it was

    CorvalinPDB* again = c.provider->Borrow(path.c_str());
    ASSERT_EQ(again, borrowed);
    EXPECT_EQ(again->GetRecordCount(), c.keepsChange ? expected + 1 : expected);
    c.provider->GiveBack(again);
    EXPECT_EQ(again->IsModified(), 0);
    if (c.keepsChange) ++expected;
    EXPECT_EQ(Names("Shared").size(), expected);
  }
}

// Giving back a changed linked database writes it as every writer of a file does: under the file's hold
// (waiting while another writer has it), and never over a file another program saved since it was read,
// whose changes stay (the refused save is said).
class HeldByAnotherWriter : public FileSystemWrapper {
 public:
  explicit HeldByAnotherWriter(std::unique_ptr<FileLock> theirs)
      : FileSystemWrapper(FileSystem::Default()), theirs_(std::move(theirs)) {}
  // The other writer ends its hold when the give back first finds the file held.
  int LockForChange(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    const int error = target()->LockForChange(path, lock);
    if (error == EWOULDBLOCK && theirs_) {
      keptOut++;
      theirs_.reset();
    }
    return error;
  }
  int keptOut = 0;

 private:
  std::unique_ptr<FileLock> theirs_;
};

TEST_F(LinksTest, AGiveBackSavesUnderTheHoldAndNeverOverAnotherProgramsSave) {
  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldText);
  Add(db, {{0, TextValue("one")}});
  SaveAs(db, "Shared");
  const std::string path = PathOf("Shared");
  DBCache cache;
  DBCacheProvider cached(cache);
  struct Case {
    const char* name;
    DatabaseProvider* provider;
  } cases[] = {{"tools", &provider}, {"desktop", &cached}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another writer holds the file: the give back waits for it, then saves.
    CorvalinPDB* borrowed = c.provider->Borrow(path.c_str());
    ASSERT_NE(borrowed, nullptr);
    const size_t before = Names("Shared").size();
    Add(*borrowed, {{0, TextValue(std::string(c.name) + " held")}});
    std::unique_ptr<FileLock> theirs;
    ASSERT_EQ(FileSystem::Default()->LockForChange(path, &theirs), 0);
    HeldByAnotherWriter held(std::move(theirs));
    host.messages.clear();
    {
      ScopedFileSystem scoped(&held);
      c.provider->GiveBack(borrowed);
    }
    EXPECT_EQ(held.keptOut, 1);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(Names("Shared").size(), before + 1);

    // Another program saves the file between the borrow and the give back: its save stays.
    borrowed = c.provider->Borrow(path.c_str());
    ASSERT_NE(borrowed, nullptr);
    Add(*borrowed, {{0, TextValue(std::string(c.name) + " lost")}});
    {
      CorvalinPDB other;
      ASSERT_TRUE(OpenPath(other, path.c_str(), 0));
      Add(other, {{0, TextValue(std::string(c.name) + " other")}});
      ASSERT_TRUE(other.Save().ok);
    }
    host.messages.clear();
    c.provider->GiveBack(borrowed);
    EXPECT_EQ(Texts(), std::vector<std::string>{"ERROR|The linked database could not be saved: " + path +
                                                " (it was changed by another program since it was read, and "
                                                "its changes were kept)"});
    const std::vector<std::string> names = Names("Shared");
    EXPECT_EQ(names.size(), before + 2);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(c.name) + " other"), names.end());
    // The next borrow reads the file the other program saved.
    CorvalinPDB* again = c.provider->Borrow(path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRecordCount(), before + 2);
    c.provider->GiveBack(again);
  }
}

TEST_F(LinksTest, DbPopupGroups) {
  CorvalinPDB db;
  struct F {
    int field, type, group, source, length;
  };
  for (const F& f : std::vector<F>{{2, kFieldDbPopup, 1, 4, 10},
                                   {3, kFieldDbPopup, 2, 5, 10},
                                   {5, kFieldDbPopup, 1, 6, 20},
                                   {7, kFieldDbPopup, 1, 7, 30},
                                   {8, kFieldText, 1, 8, 10},
                                   {9, kFieldDbPopup, 0, 9, 10}}) {
    db.Layout().SetFieldType(f.field, f.type);
    EditLayout(db, [&](auto& layout) {
      layout.fields[f.field].tokenCount = static_cast<uint8_t>(f.group);
      layout.fields[f.field].formulaHeader2 = static_cast<uint8_t>(f.source);
    });
    db.Layout().SetFieldLength(f.field, f.length);
  }
  PendingPick picks;
  picks.entries[9].field = 33;  // left over from an earlier pick

  CollectDbPopupGroup(picks, 5, db);
  EXPECT_EQ(picks.entries[1].field, 2);
  EXPECT_EQ(picks.entries[1].length, 11);
  EXPECT_EQ(picks.entries[1].sourceField, 4);
  EXPECT_EQ(picks.entries[2].field, 7);
  EXPECT_EQ(picks.entries[2].length, 31);
  EXPECT_EQ(picks.entries[2].sourceField, 7);
  for (int k = 3; k < kPendingPickCount; ++k) {
    EXPECT_EQ(picks.entries[k].field, -1);
    EXPECT_EQ(picks.entries[k].sourceField, -1);
    EXPECT_EQ(picks.entries[k].length, 0);
  }

  // Filling takes the source fields of the chosen record of the other database.
  CorvalinPDB other;
  other.Layout().SetFieldType(4, kFieldText);
  other.Layout().SetFieldType(7, kFieldInteger);
  Add(other, {{4, TextValue("zero")}, {7, Le32(0)}});
  Add(other, {{4, TextValue("north")}, {7, Le32(42)}});
  picks.entries[0].field = 5;
  picks.entries[0].sourceField = 7;
  FillDbPopupGroup(picks, 1, other);
  EXPECT_STREQ(picks.entries[0].text, "42");
  EXPECT_STREQ(picks.entries[1].text, "north");
  EXPECT_STREQ(picks.entries[2].text, "42");
  EXPECT_STREQ(picks.entries[3].text, "");

  // A field without a group clears entries 1-9; BuildDbPopupGroup is the same operation.
  BuildDbPopupGroup(picks, 9, db);
  for (int k = 1; k < kPendingPickCount; ++k) EXPECT_EQ(picks.entries[k].field, -1);
  EXPECT_EQ(picks.entries[0].field, 5);
}

TEST_F(LinksTest, CopyRecordReportsWhetherItWasAppended) {
  CorvalinPDB source, target;
  for (CorvalinPDB* db : {&source, &target}) {
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldType(1, kFieldInteger);
  }
  source.Layout().SetFieldLength(0, 40);
  target.Layout().SetFieldLength(0, 5);  // laid out by the target's layout
  Add(source, {{0, TextValue("abc")}, {1, Le32(9)}});
  RecordSyncHeader original;
  source.GetRecordHeader(0, &original);
  EXPECT_TRUE(SameFieldTypes(source, target));

  const uint32_t serialBefore = target.GetInfo().nextSerial;
  EXPECT_EQ(CopyRecordToDatabase(0, &source, &target, 0), 1);
  ASSERT_EQ(target.GetRecordCount(), 1u);
  EXPECT_EQ(target.GetInfo().nextSerial, serialBefore + 1);  // one new record, one serial handed out
  EXPECT_EQ(FieldText(target, 0, 0), "abc");
  EXPECT_EQ(FieldText(target, 0, 1), "9");
  RecordSyncHeader copied;
  ASSERT_EQ(target.GetRecordHeader(0, &copied), 1);
  RecordKey key;
  RecordKeyOfHeader(original, &key);
  EXPECT_NE(KeyDiffersFromHeader(key, copied), 0);  // the copy is a new record of the target

  EXPECT_EQ(CopyRecordToDatabase(5, &source, &target, 0), 0);  // no such record
  EXPECT_EQ(target.GetRecordCount(), 1u);

  // A target that refuses adding records gets nothing, and the caller learns it.
  EditLayout(target, [&](auto& layout) { SetAccessLevel(&layout, kOpAddRecords, kAccessNone); });
  EXPECT_EQ(CopyRecordToDatabase(0, &source, &target, 0), 0);
  EXPECT_EQ(target.GetRecordCount(), 1u);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "ACCESS DENIED|Sorry, You do Not have Security Access to Perform this Operation!"});
  EditLayout(target, [&](auto& layout) { SetAccessLevel(&layout, kOpAddRecords, kAccessFull); });

  // A full target appends nothing.
  EngineProfile small = DesktopProfile();
  small.recordSlots = 1;
  SetEngineProfile(small);
  CorvalinPDB full;
  full.Layout().ReplaceLayout(target.GetInfo());
  Add(full, {{0, TextValue("x")}});
  EXPECT_EQ(CopyRecordToDatabase(0, &source, &full, 0), 0);
  EXPECT_EQ(full.GetRecordCount(), 1u);

  source.Layout().SetFieldType(1, kFieldText);
  EXPECT_FALSE(SameFieldTypes(source, target));
}

// A list of records copied or moved: the copies in the given order, the moved ones deleted once; into
// the database they come from only as copies, taken before any is appended (a sorted database sorts
// each copy in among the records still to be copied).
TEST_F(LinksTest, CopyRecordListIntoAnotherOrTheSameDatabase) {
  CorvalinPDB source, target;
  for (CorvalinPDB* db : {&source, &target}) db->Layout().SetFieldType(0, kFieldText);
  for (const char* name : {"b", "d", "f", "h"}) Add(source, {{0, TextValue(name)}});

  uint32_t deleted = 0;
  EXPECT_EQ(CopyRecordListToDatabase(&source, &target, {3, 1}, 1, nullptr, nullptr, &deleted), 2u);
  EXPECT_EQ(deleted, 2u);
  EXPECT_EQ(FirstFieldTexts(target), (std::vector<std::string>{"h", "d"}));
  EXPECT_EQ(FirstFieldTexts(source), (std::vector<std::string>{"b", "f"}));

  EXPECT_EQ(CopyRecordListToDatabase(&source, &source, {0}, 1, nullptr, nullptr, &deleted), 0u);
  EXPECT_EQ(source.GetRecordCount(), 2u);

  EditLayout(source, [&](auto& layout) { layout.sortKeys[0] = {0, 1}; });
  EXPECT_EQ(CopyRecordListToDatabase(&source, &source, {1, 0}, 0, nullptr, nullptr, &deleted), 2u);
  EXPECT_EQ(deleted, 0u);
  EXPECT_EQ(FirstFieldTexts(source), (std::vector<std::string>{"b", "b", "f", "f"}));
}

// A record with a 5,000-character Title (a Text of 30) and a 10,000-character Note moved or copied into a
// database of the same layout, one with the Title of another length, one where the Count is a Text, and
// into the same database: every value of a field of one type in both arrives whole; a record whose
// whole copy the target cannot hold (past 65,535 bytes with the target's header) is neither appended
// nor deleted.
TEST_F(LinksTest, CopiesAndMovesKeepLongValuesWhole) {
  const struct {
    const char* what;
    int titleLength;  // 0: the source's
    int countType;    // the target's type of Count
    bool within;
  } cases[] = {{"same layout", 0, kFieldInteger, false},
               {"title of 10 characters", 10, kFieldInteger, false},
               {"count a Text", 0, kFieldText, false},
               {"within the database", 0, kFieldInteger, true}};
  for (const auto& c : cases) {
    for (const int move : {0, 1}) {
      if (c.within && move) continue;
      SCOPED_TRACE(std::string(c.what) + (move ? ", moved" : ", copied"));
      std::unique_ptr<CorvalinPDB> source = long_texts::LongTextsDatabase();
      ASSERT_TRUE(source);
      const Bytes title = StoredValue(*source, 0, long_texts::kTitle);
      const Bytes body = StoredValue(*source, 0, long_texts::kBody);
      ASSERT_EQ(title.size(), long_texts::kTitleLength + 1);
      std::unique_ptr<CorvalinPDB> other = long_texts::LongTextsDatabase();
      other->FreeRecords();
      if (c.titleLength) other->Layout().SetFieldLength(long_texts::kTitle, c.titleLength);
      other->Layout().SetFieldType(long_texts::kCount, c.countType);
      CorvalinPDB& target = c.within ? *source : *other;
      const uint32_t first = target.GetRecordCount();
      uint32_t deleted = 0;
      EXPECT_EQ(CopyRecordListToDatabase(source.get(), &target, {0, 1}, move, nullptr, nullptr, &deleted), 2u);
      EXPECT_EQ(deleted, move ? 2u : 0u);
      EXPECT_EQ(StoredValue(target, first, long_texts::kTitle), title);
      EXPECT_EQ(StoredValue(target, first, long_texts::kBody), body);
      if (!move) {
        EXPECT_EQ(StoredValue(*source, 0, long_texts::kBody), body);
      }
    }
  }

  // A record of 65,535 bytes (a Note of 59,940 characters and 97 Integers) in a database without record
  // headers: with the target's header it would pass what a record holds.
  auto integers = [](CorvalinPDB& db) {
    db.FreeRecords();
    for (int j = long_texts::kCount + 1; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldInteger);
  };
  std::unique_ptr<CorvalinPDB> source = long_texts::LongTextsDatabase();
  ASSERT_TRUE(source);
  integers(*source);
  source->Layout().SetRecordHeadersOn(false);
  std::vector<uint8_t> body;
  auto put = [&body](const std::string& text) {
    const size_t n = text.size() + 1;
    body.push_back(static_cast<uint8_t>(n));
    body.push_back(static_cast<uint8_t>(n >> 8));
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
  };
  put(long_texts::Title());
  put(long_texts::MarkedText("body", 59940));
  for (int j = long_texts::kCount; j < kFieldCount; ++j) body.insert(body.end(), {4, 0, 7, 0, 0, 0});
  ASSERT_GE(source->AppendRecordValues(body.data(), static_cast<uint32_t>(body.size())), 0);
  uint32_t size = 0;
  const uint8_t* stored = source->GetRecordImage(0, &size);
  ASSERT_EQ(size, 65535u);
  const std::vector<uint8_t> before(stored, stored + size);
  std::unique_ptr<CorvalinPDB> target = long_texts::LongTextsDatabase();
  integers(*target);
  target->Layout().SetRecordHeadersOn(true);
  uint32_t deleted = 0;
  EXPECT_EQ(CopyRecordListToDatabase(source.get(), target.get(), {0}, 1, nullptr, nullptr, &deleted), 0u);
  EXPECT_EQ(deleted, 0u);
  EXPECT_EQ(target->GetRecordCount(), 0u);
  ASSERT_EQ(source->GetRecordCount(), 1u);
  stored = source->GetRecordImage(0, &size);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + size), before);
}

// Records copied or moved into a layout whose Price keeps 2 decimals (4 in the source), whose Qty is an
// Integer (a Text there) and whose Count a Float (an Integer there): each value arrives as the value it is
// in the target field's form; Same, a Float of 4 decimals in both, keeps its stored text as another program
// left it. A value whose form there is another value, or that the target refuses (its field left empty),
// is named, and its record, when moved, stays in the source too.
TEST_F(LinksTest, CopiesBetweenLayoutsCarryTheValuesAndNameWhatChanged) {
  enum { kPrice, kQty, kCount, kSame };
  auto define = [](CorvalinPDB& db, bool target) {
    const struct {
      int type, length;
      const char* name;
    } fields[] = {{kFieldFloat, target ? 2 : 4, "Price"},
                  {target ? kFieldInteger : kFieldText, 20, "Qty"},
                  {target ? kFieldFloat : kFieldInteger, 2, "Count"},
                  {kFieldFloat, 4, "Same"}};
    for (int j = 0; j < 4; ++j) {
      FieldDefinition f = db.GetInfo().fields[j];
      f.type = fields[j].type;
      f.length = fields[j].length;
      std::snprintf(f.name, sizeof f.name, "%s", fields[j].name);
      db.Layout().SetFieldDefinition(j, f);
    }
  };
  const struct {
    const char *price, *qty;
    int32_t count;
    const char* same;
    // What the copy holds.
    const char *price2;
    int32_t qty2;
    const char* count2;
  } records[] = {{"2.6789", "12", 7, "1.1", "2.68", 12, "7.00"},
                 {"1.1", "abc", -3, "3.14159", "1.10", 0, "-3.00"},
                 {"-0", " 5 ", 0, "-0", "0.00", 5, "0.00"}};
  // The source's Floats hold their texts as another program left them: stored while the fields were Texts,
  // then defined as Floats (a layout change that converts nothing).
  auto fill = [&](CorvalinPDB& source) {
    define(source, false);
    for (const int j : {kPrice, kSame}) {
      source.Layout().SetFieldType(j, kFieldText);
      source.Layout().SetFieldLength(j, 20);
    }
    for (const auto& r : records)
      Add(source, {{kPrice, TextValue(r.price)},
                   {kQty, TextValue(r.qty)},
                   {kCount, Le32(static_cast<uint32_t>(r.count))},
                   {kSame, TextValue(r.same)}});
    define(source, false);
  };
  for (const int move : {0, 1}) {
    SCOPED_TRACE(move ? "moved" : "copied");
    CorvalinPDB source, target;
    fill(source);
    define(target, true);
    std::vector<CopiedValueNote> notes;
    uint32_t deleted = 0;
    // Only the third record arrived with every value as it was.
    EXPECT_EQ(CopyRecordListToDatabase(&source, &target, {0, 1, 2}, move, nullptr, nullptr, &deleted, &notes), 1u);
    EXPECT_EQ(deleted, move ? 1u : 0u);
    ASSERT_EQ(target.GetRecordCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(StoredValue(target, i, kPrice), TextValue(records[i].price2));
      EXPECT_EQ(StoredValue(target, i, kQty), Le32(static_cast<uint32_t>(records[i].qty2)));
      EXPECT_EQ(StoredValue(target, i, kCount), TextValue(records[i].count2));
      EXPECT_EQ(StoredValue(target, i, kSame), TextValue(records[i].same));
    }
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].record, 0u);
    EXPECT_EQ(notes[0].field, static_cast<int>(kPrice));
    EXPECT_EQ(notes[0].sentence, "\"2.6789\" became \"2.68\" in the Float field \"Price\".");
    EXPECT_EQ(notes[1].record, 1u);
    EXPECT_EQ(notes[1].field, static_cast<int>(kQty));
    EXPECT_NE(notes[1].sentence.find("\"abc\""), std::string::npos) << notes[1].sentence;
    EXPECT_NE(notes[1].sentence.find("\"Qty\""), std::string::npos) << notes[1].sentence;
    // The records whose values changed stay in the source as they were.
    ASSERT_EQ(source.GetRecordCount(), move ? 2u : 3u);
    EXPECT_EQ(StoredValue(source, 0, kPrice), TextValue("2.6789"));
    EXPECT_EQ(StoredValue(source, 1, kQty), TextValue("abc"));
    const std::string said = CopiedValueNotesText(notes, move != 0);
    EXPECT_EQ(said.rfind("Not every value was copied as it is:\nRecord 1: \"2.6789\" became \"2.68\" in the Float "
                         "field \"Price\".\nRecord 2: ",
                         0),
              0u)
        << said;
    EXPECT_EQ(said.find("also kept here") != std::string::npos, move != 0) << said;
  }
  // A single record: the copy said changed is no record a caller may delete.
  CorvalinPDB source, target;
  define(source, false);
  define(target, true);
  Add(source, {{kPrice, TextValue("2.6789")}});
  Add(source, {{kPrice, TextValue("2.5000")}});
  std::vector<CopiedValueNote> notes;
  EXPECT_EQ(CopyRecordToDatabase(0, &source, &target, 0, &notes), 0);
  EXPECT_EQ(CopyRecordToDatabase(1, &source, &target, 0, &notes), 1);
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_EQ(target.GetRecordCount(), 2u);
  // Many notes: the first ten, then how many more.
  std::vector<CopiedValueNote> many(12, CopiedValueNote{0, kPrice, "x."});
  const std::string said = CopiedValueNotesText(many, false);
  EXPECT_NE(said.find("... and 2 more."), std::string::npos) << said;
  EXPECT_EQ(CopiedValueNotesText({}, true), "");
}

// Customers -> Orders -> Lines by Link fields; Orders' Linked field 1 points at a customer, Lines' Linked
// field 1 at an order.
class CascadeTest : public LinksTest {
 protected:
  void MakeLinkField(CorvalinPDB& db, int field, const char* other, int otherField) {
    db.Layout().SetFieldType(field, kFieldLink);
    EditLayout(db, [&](auto& layout) {
      layout.fields[field].formulaHeader2 = static_cast<uint8_t>(otherField);
      SetName(layout.fields[field], other);
    });
  }
  void SetUp() override {
    LinksTest::SetUp();
    customers.Layout().SetFieldType(0, kFieldText);
    MakeLinkField(customers, 2, "Orders", 1);
    orders.Layout().SetFieldType(0, kFieldText);
    orders.Layout().SetFieldType(1, kFieldLinked);
    MakeLinkField(orders, 2, "Lines", 1);
    lines.Layout().SetFieldType(0, kFieldText);
    lines.Layout().SetFieldType(1, kFieldLinked);

    Add(customers, {{0, TextValue("Ann")}, {2, Le32(1)}});
    Add(customers, {{0, TextValue("Bob")}, {2, Le32(2)}});
    Add(orders, {{0, TextValue("Ann 1")}, {1, LinkedTo(1, customers, 0)}, {2, Le32(11)}});
    Add(orders, {{0, TextValue("Bob 1")}, {1, LinkedTo(2, customers, 1)}, {2, Le32(12)}});
    Add(orders, {{0, TextValue("Ann 2")}, {1, LinkedTo(1, customers, 0)}, {2, Le32(13)}});
    // Right link number, but the key of another customer: not Ann's.
    Add(orders, {{0, TextValue("Stray")}, {1, LinkedTo(1, customers, 1)}, {2, Le32(14)}});
    Add(lines, {{0, TextValue("Ann 1 a")}, {1, LinkedTo(11, orders, 0)}});
    Add(lines, {{0, TextValue("Bob 1 a")}, {1, LinkedTo(12, orders, 1)}});
    Add(lines, {{0, TextValue("Ann 2 a")}, {1, LinkedTo(13, orders, 2)}});
    Add(lines, {{0, TextValue("Ann 2 b")}, {1, LinkedTo(13, orders, 2)}});
    SaveAs(customers, "Customers");
    SaveAs(orders, "Orders");
    SaveAs(lines, "Lines");
    provider.Share(&customers);
  }
  CorvalinPDB customers, orders, lines;
};

TEST_F(CascadeTest, DeletesTheLinkedRecordsAndTheirsInTurn) {
  orders.Layout().EnableFilterRow(0, 1);  // rows 0 and 1 take no part in the walk, and are kept
  EditLayout(orders, [&](auto& layout) {
    layout.filterRows[0].field = 0;
    std::snprintf(layout.filterRows[0].text1, sizeof layout.filterRows[0].text1, "Bob");
  });
  ASSERT_TRUE(orders.Save().ok);

  EXPECT_EQ(DeleteLinkedRecordsCascade(0, &customers), 0);
  EXPECT_EQ(Names("Orders"), (std::vector<std::string>{"Bob 1", "Stray"}));
  EXPECT_EQ(Names("Lines"), (std::vector<std::string>{"Bob 1 a"}));
  EXPECT_EQ(customers.GetRecordCount(), 2u);  // the caller deletes the record itself
  CorvalinPDB check;
  OpenPath(check, PathOf("Orders").c_str(), 0);
  EXPECT_EQ(check.GetInfo().filterRows[0].enabled, 1);
  DeletedEntry entry;
  RecordSyncHeader h;
  orders.GetRecordHeader(0, &h);
  RecordKey ann1;
  RecordKeyOfHeader(h, &ann1);
  EXPECT_EQ(check.FindDeletedRecord(ann1, &entry), 1);  // deletions are logged
  EXPECT_TRUE(host.messages.empty());
}

// The records linked to a parent are walked whatever the linked database's own filter rows show: the
// rows stay as they are and nothing is marked changed.
TEST_F(LinksTest, TheLinkWalkLeavesTheFilterRowsOut) {
  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldInteger);
  for (int32_t v : {1, 2, 3}) {
    std::vector<uint8_t> b(db.FullRecordSize());
    InitRecordBuffer(b.data(), db, static_cast<uint32_t>(b.size()));
    uint8_t n[4];
    std::memcpy(n, &v, 4);
    SetFieldValue(0, n, b.data(), db);
    ASSERT_GE(db.AddRecord(b.data()), 0);
  }
  // Row 0 shows no record at all.
  db.Layout().EnableFilterRow(0, 1);
  EditLayout(db, [](auto& layout) {
    layout.filterRows[0].field = 0;
    layout.filterRows[0].low = 100;
    layout.filterRows[0].high = 200;
  });
  db.SetModified(0);
  LinkFilter none;
  none.linkField = -1;
  int32_t position = -1;
  EXPECT_LT(StepInFilter(db, &position, 1, 0, &none), 0);
  std::vector<int32_t> walked;
  position = -1;
  while (StepInLinkFilter(db, &position, 1, 0, none) >= 0) walked.push_back(position);
  EXPECT_EQ(walked, (std::vector<int32_t>{0, 1, 2}));
  position = 3;
  EXPECT_EQ(StepInLinkFilter(db, &position, 2, 1, none), 1);
  EXPECT_EQ(db.GetInfo().filterRows[0].enabled, 1);
  EXPECT_EQ(db.IsModified(), 0);
}

TEST_F(CascadeTest, RefusedOrMissingLinkedDatabasesDeleteNothing) {
  EditLayout(orders, [&](auto& layout) { SetAccessLevel(&layout, kOpDeleteRecords, kAccessNone); });
  ASSERT_TRUE(orders.Save().ok);
  EXPECT_EQ(DeleteLinkedRecordsCascade(0, &customers), 0);
  EXPECT_EQ(Names("Orders").size(), 4u);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "ACCESS DENIED|Sorry, You do Not have Security Access to Perform this Operation!"});

  host.messages.clear();
  fs::remove(PathOf("Orders"));
  provider.CloseIdle();
  EXPECT_EQ(DeleteLinkedRecordsCascade(1, &customers), 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"ERROR|Linked Database is not present in this folder!"});
  EXPECT_EQ(DeleteLinkedRecordsCascade(7, &customers), -1);
}

// A database linked to itself: the records linked to a record before it are deleted, and the cascade
// tells where the record stands afterwards.
TEST_F(LinksTest, SelfLinkMovesTheRecord) {
  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldText);
  db.Layout().SetFieldType(1, kFieldLinked);
  db.Layout().SetFieldType(2, kFieldLink);
  EditLayout(db, [&](auto& layout) {
    layout.fields[2].formulaHeader2 = 1;
    SetName(layout.fields[2], "Tree");
  });
  Add(db, {{0, TextValue("child a")}});
  Add(db, {{0, TextValue("root")}, {2, Le32(1)}});
  Add(db, {{0, TextValue("other")}, {2, Le32(2)}});
  Add(db, {{0, TextValue("child b")}});
  Bytes toRoot = LinkedTo(1, db, 1);
  for (uint32_t i : {0u, 3u}) Store(db, i, 1, toRoot);
  SaveAs(db, "Tree");
  provider.Share(&db);

  EXPECT_EQ(DeleteLinkedRecordsCascade(1, &db), 0);
  ASSERT_EQ(db.GetRecordCount(), 2u);
  EXPECT_EQ(FieldText(db, 0, 0), "root");
  EXPECT_EQ(FieldText(db, 1, 0), "other");
}

// A links to B and B links back to A: the walk ends at the record it started from.
TEST_F(LinksTest, CycleOfLinksEnds) {
  CorvalinPDB a, b;
  for (CorvalinPDB* db : {&a, &b}) {
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldType(1, kFieldLinked);
    db->Layout().SetFieldType(2, kFieldLink);
    EditLayout(db, [&](auto& layout) {
      layout.fields[2].formulaHeader2 = 1;
      SetName(layout.fields[2], db == &a ? "B" : "A");
    });
  }
  Add(a, {{0, TextValue("a extra")}});  // will be linked to b0
  Add(a, {{0, TextValue("a0")}, {2, Le32(1)}});
  Add(a, {{0, TextValue("a keep")}, {2, Le32(9)}});
  Add(b, {{0, TextValue("b0")}, {1, LinkedTo(1, a, 1)}, {2, Le32(2)}});
  Add(b, {{0, TextValue("b keep")}, {1, LinkedTo(9, a, 2)}});
  // a0 and "a extra" are both linked to b0, which is linked to a0.
  Bytes toB0 = LinkedTo(2, b, 0);
  for (uint32_t i : {0u, 1u}) Store(a, i, 1, toB0);
  SaveAs(a, "A");
  SaveAs(b, "B");
  provider.Share(&a);

  EXPECT_EQ(DeleteLinkedRecordsCascade(1, &a), 0);
  ASSERT_EQ(a.GetRecordCount(), 2u);
  EXPECT_EQ(FieldText(a, 0, 0), "a0");
  EXPECT_EQ(FieldText(a, 1, 0), "a keep");
  EXPECT_EQ(Names("B"), (std::vector<std::string>{"b keep"}));
}

TEST_F(LinksTest, NextFilteredFieldText) {
  CorvalinPDB db;
  db.Layout().SetFieldType(0, kFieldText);
  for (const char* t : {"one", "two", "three"}) Add(db, {{0, TextValue(t)}});
  db.Layout().EnableFilterRow(0, 1);
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].field = 0;
    std::snprintf(layout.filterRows[0].text1, sizeof layout.filterRows[0].text1, "t");
  });
  char text[20] = "junk";
  EXPECT_EQ(NextFilteredFieldText(db, 0, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "two");
  EXPECT_EQ(NextFilteredFieldText(db, 0, 2, text, sizeof text), -1);
  EXPECT_STREQ(text, "");
}

}  // namespace
