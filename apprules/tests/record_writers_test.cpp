// Every way an editor writes a record back, held to one rule: a value the user did not edit keeps its
// stored bytes, whatever the buffer of the editor could hold (a Text longer than its field, a Note past
// 2,001 characters, a Float text past 16 characters, an Image stored as one byte); a text the user edited
// is stored, or cut to its field with a word (kStoreCut and CutValueText). The inventory below names
// every writer; the scan fails when an editor's source file writes a record some other way, or through
// a writer the inventory does not name. The generated cases draw layouts, stored records with values at,
// under and past each field's length, and edits, and run the writers of the shared rules on them; the
// windows' own tests (desktop/editor/tests/record_writers_gui_test.cpp, handheld_editor_test.cpp's
// writerKeepsWhatTheUserLeftAlone) run the same records through the editors' controls.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "drawn_records.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_codec.h"
#include "identity.h"
#include "kept_values.h"
#include "layout_fixtures.h"
#include "long_texts.h"
#include "popup_list_edit.h"
#include "popups.h"
#include "record_edit_rules.h"
#include "record_image.h"
#include "set_for_all.h"

using namespace corvalin;
using namespace corvalin::drawn_records;

namespace {

// ---- The inventory ----

// One writer of a record that an editor starts: the program, what the user does, the source file that
// holds it and the store it goes through (the entry point the scan finds there).
struct RecordWriter {
  const char* program;
  const char* action;
  const char* file;   // relative to the source tree
  const char* store;  // StoreEditedRecord, PutRecordKeepingValues, SetFieldForAll, StorePopupListCopy
};

const RecordWriter kRecordWriters[] = {
    {"CorvalinDesktop", "Edit Record: OK, New, - / +, Copy To New, Close (the record window's write)",
     "desktop/editor/record_window_steps.cpp", "StoreEditedRecord"},
    {"CorvalinDesktop", "designed-form window: OK, steps, item actions (the record window's write)",
     "desktop/editor/record_window_steps.cpp", "StoreEditedRecord"},
    {"CorvalinDesktop", "Set Value To (every record, or those the filter shows)", "desktop/editor/set_all_values.cpp",
     "SetFieldForAll"},
    {"CorvalinDesktop", "Edit Popup List > Delete, then OK: records holding the value emptied",
     "desktop/editor/edit_popup_list.cpp", "StorePopupListCopy"},
    {"CorvalinSP", "Edit Record: Done, Save, New, steps", "handheld/editor/edit_record_dialog.cpp",
     "StoreEditedRecord"},
    {"CorvalinSP", "Field Popup > Delete (asked first): records holding the value emptied",
     "handheld/editor/popup_dialogs.cpp", "StorePopupListCopy"},
    {"CorvalinSP", "form view: Done, steps, item actions", "handheld/form/form_view.cpp", "PutRecordKeepingValues"},
    {"shared rules", "the store of a record in edit", "apprules/record_edit_rules.cpp", "PutRecordKeepingValues"},
    {"shared rules", "records emptied of a deleted popup value", "apprules/popup_list_edit.cpp",
     "PutRecordKeepingValues"},
    {"engine", "Set Value To's write of each record", "engine/set_for_all.cpp", "PutRecordKeepingValues"},
    {"engine", "the recalculation's write of a record whose calculated values changed", "engine/recalc.cpp",
     "PutRecordKeepingValues"},
};

// What puts a control's value into the buffer in edit, which the writers above then store: the value
// a row or item shows, stored by the field codec (StoreFieldControlValue: left alone when it reads as
// loaded) or a popup value chosen (StorePopupChoice).
const RecordWriter kBufferWriters[] = {
    {"CorvalinDesktop", "Edit Record's rows", "desktop/editor/edit_record.cpp", "StoreFieldControlValue"},
    {"CorvalinDesktop", "designed-form window's entries and check boxes", "desktop/editor/form_load_form.cpp",
     "StoreFieldControlValue"},
    {"CorvalinDesktop", "designed-form window's popup and list choices", "desktop/editor/form_load_form.cpp",
     "StorePopupChoice"},
    {"CorvalinDesktop", "designed-form window's item actions choosing a popup value", "desktop/editor/form_actions.cpp",
     "StorePopupChoice"},
    {"CorvalinDesktop", "Edit Record's popup value menus", "desktop/editor/popup_menus.cpp", "StorePopupChoice"},
    {"CorvalinSP", "Edit Record's rows", "handheld/editor/edit_record_dialog.cpp", "StoreFieldControlValue"},
    {"CorvalinSP", "Edit Record's popup chooser and popup value entry", "handheld/editor/edit_record_dialog.cpp",
     "StorePopupChoice"},
    {"CorvalinSP", "form view's text entries", "handheld/form/form_view.cpp", "StoreFieldControlValue"},
};

// The folders of the editors, where a record is written only through the stores above.
const char* const kEditorFolders[] = {"desktop/editor", "handheld/editor", "handheld/form", "handheld/actions",
                                      "apprules"};
// The engine files that write records for the editors (the rest of the engine serves other writers).
const char* const kEngineWriters[] = {"engine/set_for_all.cpp", "engine/recalc.cpp"};
// Calls that store a whole buffer as it is, cutting what the buffer could not hold, or bytes as they are
// given over a stored record (the engine's whole-record doors, for synchronisations and merges).
const char* const kCuttingStores[] = {"PutRecord",         "AddRecord",       "AddRecordEx",
                                      "ReplaceRecordData", "TakeRecordImage", "ReplaceRecordValues"};
const char* const kKeepingStores[] = {"StoreEditedRecord", "PutRecordKeepingValues", "SetFieldForAll",
                                      "StorePopupListCopy"};
const char* const kBufferStores[] = {"StoreFieldControlValue", "StorePopupChoice"};

std::filesystem::path SourceRoot() { return CORVALIN_SOURCE_ROOT; }

std::string ReadSource(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a source text calls `name`: the name, then "(", on a line that does not define it (a
// definition starts at the line's first column with its type).
bool Calls(const std::string& text, const std::string& name) {
  const std::regex call("[^A-Za-z0-9_:]" + name + "\\s*\\(");
  const std::regex definition("^[A-Za-z].*[ *&]" + name + "\\s*\\(");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name) == std::string::npos) continue;
    if (std::regex_search(" " + line, call) && !std::regex_search(line, definition)) return true;
  }
  return false;
}

TEST(RecordWritersTest, EveryEditorsWriteGoesThroughAStoreThatKeepsWhatWasNotEdited) {
  const std::filesystem::path root = SourceRoot();
  ASSERT_TRUE(std::filesystem::exists(root / "apprules/record_edit_rules.cpp")) << root;
  std::vector<std::string> files;
  for (const char* folder : kEditorFolders)
    for (const auto& entry : std::filesystem::directory_iterator(root / folder))
      if (entry.path().extension() == ".cpp") files.push_back(std::string(folder) + "/" + entry.path().filename().string());
  for (const char* file : kEngineWriters) files.push_back(file);

  std::set<std::pair<std::string, std::string>> found, listed;
  for (const RecordWriter& w : kRecordWriters) listed.insert({w.file, w.store});
  for (const std::string& file : files) {
    const std::string text = ReadSource(root / file);
    for (const char* store : kCuttingStores)
      EXPECT_FALSE(Calls(text, store)) << file << " writes a record with " << store
                                       << ", which cuts every value longer than the buffer holds";
    for (const char* store : kKeepingStores)
      if (Calls(text, store) && file != "apprules/popup_list_edit.cpp") found.insert({file, store});
  }
  found.insert({"apprules/popup_list_edit.cpp", "PutRecordKeepingValues"});
  for (const auto& f : found)
    EXPECT_TRUE(listed.count(f)) << f.first << " writes records through " << f.second
                                 << ": add the writer to kRecordWriters (and to the generated cases)";
  for (const auto& l : listed) EXPECT_TRUE(found.count(l)) << l.first << " no longer calls " << l.second;

  std::set<std::pair<std::string, std::string>> inBuffer, listedInBuffer;
  for (const RecordWriter& w : kBufferWriters) listedInBuffer.insert({w.file, w.store});
  for (const std::string& file : files) {
    if (file.rfind("apprules/", 0) == 0) continue;  // the codec itself
    const std::string text = ReadSource(root / file);
    for (const char* store : kBufferStores)
      if (Calls(text, store)) inBuffer.insert({file, store});
  }
  for (const auto& f : inBuffer)
    EXPECT_TRUE(listedInBuffer.count(f)) << f.first << " puts values into the buffer in edit through " << f.second
                                         << ": add it to kBufferWriters (and to the generated cases)";
  for (const auto& l : listedInBuffer) EXPECT_TRUE(inBuffer.count(l)) << l.first << " no longer calls " << l.second;
}

class RecordWritersProperty : public EngineTest {};

// The editors' store: every row's control stored back (a row the user left alone with what it was
// loaded with), then the record written. Untouched values keep their bytes; an edited text is stored,
// or cut to its field with kStoreCut.
RC_GTEST_FIXTURE_PROP(RecordWritersProperty, TheEditorsStoreKeepsWhatTheUserLeftAlone, ()) {
  Fixture x;
  DrawDatabase(x);
  const uint32_t target = *rc::gen::inRange<uint32_t>(0, x.db.GetRecordCount());
  const auto before = StoredRecord(x.db, target, x.fields.size());
  std::vector<uint8_t> buffer(x.db.FullRecordSize());
  RC_ASSERT(ReadRecordForEdit(x.db, buffer.data(), false, target, nullptr));
  std::map<int, std::string> editedTexts;
  std::set<int> edited;
  for (size_t j = 0; j < x.fields.size(); ++j) {
    const int f = static_cast<int>(j);
    const int type = x.fields[j].type;
    const StoredRecordView stored = StoredRecordOf(x.db, false, target);
    FieldControlValue value;
    if (LoadFieldControlValue(x.db, f, buffer.data(), &value, stored) == LoadAction::kNothing) continue;
    const bool text = type == kFieldText || type == kFieldNote;
    bool edit = (text || type == kFieldInteger || type == kFieldCheckBox) && *rc::gen::arbitrary<bool>();
    if (edit && text) {
      const size_t limit = static_cast<size_t>(EditedTextLimit(x.db, f));
      const std::string loaded = value.text;
      value.text = DrawText(*rc::gen::element<size_t>(0, limit > 0 ? limit - 1 : 0, limit, limit + 1, limit + 50));
      // Typing the text the field showed, line breaks aside (a text drawn as the stored one was), is no
      // edit: the value keeps its bytes, however long.
      edit = WithLf(value.text) != WithLf(loaded);
      if (edit) editedTexts[f] = value.text;
    } else if (edit && type == kFieldInteger) {
      value.text = std::to_string(*rc::gen::inRange(-100000, 100000));
    } else if (edit) {
      value.checked = !value.checked;
    }
    std::string shown;
    const StoreResult result = StoreFieldControlValue(x.db, f, value, buffer.data(), 0, &shown, stored);
    RC_ASSERT(result != kStoreRefused);
    if (!edit) {
      RC_ASSERT(result == kStoreSame || result == kStoreNotStored);
    }
    if (edit) edited.insert(f);
    if (edit && text) {
      const bool past = WithLf(value.text).size() > static_cast<size_t>(EditedTextLimit(x.db, f));
      RC_ASSERT((result == kStoreCut) == past);
      if (past) {
        RC_ASSERT(!CutValueText(x.db, f, value.text).empty());
      }
    }
  }
  uint32_t index = target;
  RC_ASSERT(StoreEditedRecord(x.db, buffer.data(), false, &index, 1));
  const auto after = StoredRecord(x.db, index, x.fields.size());
  for (size_t j = 0; j < x.fields.size(); ++j) {
    const int f = static_cast<int>(j);
    if (!edited.count(f)) {
      // Byte for byte: the file's own form of the value, whatever the buffer could hold.
      RC_ASSERT(after[j] == before[j]);
    } else if (editedTexts.count(f)) {
      const std::string typed = WithLf(editedTexts[f]);
      const size_t limit = static_cast<size_t>(EditedTextLimit(x.db, f));
      RC_ASSERT(StoredText(after[j]) == typed.substr(0, limit));
    }
  }
}

// Copy To New: the copy takes every value of the record it is made of whole.
RC_GTEST_FIXTURE_PROP(RecordWritersProperty, ACopyToNewTakesTheValuesWhole, ()) {
  Fixture x;
  DrawDatabase(x);
  const uint32_t from = *rc::gen::inRange<uint32_t>(0, x.db.GetRecordCount());
  const auto before = StoredRecord(x.db, from, x.fields.size());
  std::vector<uint8_t> buffer(x.db.FullRecordSize());
  RC_ASSERT(ReadRecordForEdit(x.db, buffer.data(), false, from, nullptr));
  uint32_t size = 0;
  const uint8_t* image = x.db.GetRecordImage(from, &size);
  const std::vector<uint8_t> source(image, image + size);
  uint32_t index = kAppendIndex;
  RC_ASSERT(StoreEditedRecord(x.db, buffer.data(), true, &index, 1, source.data(), size));
  RC_ASSERT(StoredRecord(x.db, index, x.fields.size()) == before);
  RC_ASSERT(StoredRecord(x.db, from, x.fields.size()) == before);
}

// Set Value To and the recalculation it starts: the field set holds the value in every record, every
// other value keeps its bytes.
RC_GTEST_FIXTURE_PROP(RecordWritersProperty, SetValueToChangesOnlyTheFieldSet, ()) {
  Fixture x;
  DrawDatabase(x);
  std::vector<int> settable;
  for (size_t j = 0; j < x.fields.size(); ++j)
    if (x.fields[j].type == kFieldText || x.fields[j].type == kFieldInteger || x.fields[j].type == kFieldNote)
      settable.push_back(static_cast<int>(j));
  RC_PRE(!settable.empty());
  const int field = *rc::gen::elementOf(settable);
  const std::string value = x.fields[static_cast<size_t>(field)].type == kFieldInteger ? "42" : "set";
  std::vector<std::vector<std::vector<uint8_t>>> before;
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i) before.push_back(StoredRecord(x.db, i, x.fields.size()));
  RC_ASSERT(SetFieldForAll(x.db, 1, field, value.c_str()) >= 0);
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i) {
    const auto after = StoredRecord(x.db, i, x.fields.size());
    for (size_t j = 0; j < x.fields.size(); ++j) {
      if (static_cast<int>(j) != field) {
        RC_ASSERT(after[j] == before[i][j]);
      }
    }
  }
}

// Deleting a popup value: the list and the records change only when the copy is stored; then the
// records holding it hold no value and keep every other value's bytes.
RC_GTEST_FIXTURE_PROP(RecordWritersProperty, APopupValueDeletedEmptiesItsRecordsOnlyWhenStored, ()) {
  Fixture x;
  DrawDatabase(x);
  RC_PRE(x.popupField >= 0);
  std::vector<std::vector<std::vector<uint8_t>>> before;
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i) before.push_back(StoredRecord(x.db, i, x.fields.size()));
  PopupListCopy copy = LoadPopupListCopy(x.db, x.popupField);
  const size_t gone = *rc::gen::inRange<size_t>(0, copy.items.size());
  RecordKey goneKey;
  RecordKeyOfItem(copy.items[gone].header, &goneKey);
  const int holding = CountRecordsHoldingPopupValue(x.db, x.popupField, copy.items[gone].header);
  DeletePopupItem(copy, gone);
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i) RC_ASSERT(StoredRecord(x.db, i, x.fields.size()) == before[i]);
  RC_ASSERT(StorePopupListCopy(x.db, x.popupField, copy) == holding);
  std::vector<uint8_t> goneBytes(kPopupKeySlotSize), emptyBytes(kPopupKeySlotSize);
  EncodeRecordKey(goneKey, goneBytes.data());
  RecordKey empty;
  SetEmptyRecordKey(&empty);
  EncodeRecordKey(empty, emptyBytes.data());
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i) {
    const auto after = StoredRecord(x.db, i, x.fields.size());
    for (size_t j = 0; j < x.fields.size(); ++j) {
      if (static_cast<int>(j) == x.popupField && before[i][j] == goneBytes) {
        RC_ASSERT(after[j] == emptyBytes);
      } else {
        RC_ASSERT(after[j] == before[i][j]);
      }
    }
  }
}

// ---- Cases the generator drew first, kept as a table beside it ----

class RecordWritersTable : public EngineTest {};

// The database of the long texts (Title: Text 30 holding 5,000 characters; Body: a Note of 10,000;
// Count: Integer): each writer, with and without an edit.
TEST_F(RecordWritersTable, LongTextsThroughEachWriter) {
  using namespace long_texts;
  struct Case {
    const char* name;
    int edit;            // field edited, -1: none
    const char* typed;   // its new text
    const char* title;   // the Title stored afterwards (null: as before)
    bool cut;
  } const cases[] = {
      {"OK without an edit", -1, nullptr, nullptr, false},
      {"another field edited", kCount, "8", nullptr, false},
      {"the long text edited, cut with a word", kTitle, "a new title that is longer than thirty", "a new title that is longer tha",
       true},
      {"the long text replaced within its field", kTitle, "short", "short", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = LongTextsDatabase();
    ASSERT_TRUE(db);
    const auto before = StoredRecord(*db, 0, 3);
    std::vector<uint8_t> buffer(db->FullRecordSize());
    ASSERT_TRUE(ReadRecordForEdit(*db, buffer.data(), false, 0, nullptr));
    bool said = false;
    for (int f : {kTitle, kBody, kCount}) {
      const StoredRecordView stored = StoredRecordOf(*db, false, 0);
      FieldControlValue value;
      LoadFieldControlValue(*db, f, buffer.data(), &value, stored);
      if (f == kTitle && c.edit < 0) {
        EXPECT_EQ(value.text, Title());  // shown whole
      }
      if (f == c.edit) value.text = c.typed;
      std::string shown;
      const StoreResult result = StoreFieldControlValue(*db, f, value, buffer.data(), 0, &shown, stored);
      said = said || result == kStoreCut;
    }
    EXPECT_EQ(said, c.cut);
    uint32_t index = 0;
    ASSERT_TRUE(StoreEditedRecord(*db, buffer.data(), false, &index, 1));
    const auto after = StoredRecord(*db, index, 3);
    EXPECT_EQ(StoredText(after[kTitle]), c.title ? std::string(c.title) : Title());
    EXPECT_EQ(after[kBody], before[kBody]);
    if (c.edit != kCount) {
      EXPECT_EQ(after[kCount], before[kCount]);
    }
  }
}

// A record the kept values would make longer than a record may be is refused, the record as it was.
TEST_F(RecordWritersTable, KeptValuesThatWouldOverflowARecordAreRefused) {
  CorvalinPDB db;
  for (int j = 0; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldNotUsed);
  for (int j = 0; j < 2; ++j) {
    FieldDefinition d = db.GetInfo().fields[j];
    d.type = kFieldText;
    d.length = 30000;
    db.Layout().SetFieldDefinition(j, d);
  }
  db.Layout().SetFieldType(2, kFieldNote);
  std::string a(30000, 'a');
  std::vector<uint8_t> body;
  auto put = [&](const std::string& t) {
    const size_t n = t.size() + 1;
    body.push_back(static_cast<uint8_t>(n));
    body.push_back(static_cast<uint8_t>(n >> 8));
    body.insert(body.end(), t.begin(), t.end());
    body.push_back(0);
  };
  put(a);
  put("b");
  put(std::string(8000, 'n'));  // a Note past its slot
  for (int j = 3; j < kFieldCount; ++j) body.insert(body.end(), {0, 0});
  ASSERT_GE(db.AppendRecordValues(body.data(), static_cast<uint32_t>(body.size())), 0);
  const auto before = StoredRecord(db, 0, 3);
  std::vector<uint8_t> buffer(db.FullRecordSize());
  ASSERT_TRUE(ReadRecordForEdit(db, buffer.data(), false, 0, nullptr));
  FieldControlValue value;
  value.text = std::string(30000, 'b');
  ASSERT_EQ(StoreFieldControlValue(db, 1, value, buffer.data(), 0, nullptr, StoredRecordOf(db, false, 0)), kStoreChanged);
  uint32_t index = 0;
  EXPECT_FALSE(StoreEditedRecord(db, buffer.data(), false, &index, 1));
  EXPECT_EQ(StoredRecord(db, 0, 3), before);
}

}  // namespace
