// Small databases with a forms data file beside them, written with the engine, for the designed-form
// window's tests, its preview and its benchmark.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "encryption.h"
#include "field_values.h"
#include "file_utils.h"
#include "form_items.h"
#include "forms_file.h"
#include "formulas.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "security.h"

namespace corvalin::form_fixtures {

// The fields of the test database, by number.
enum Field { kName, kCount, kPrice, kGroup, kDone, kDue, kAt, kNotes, kId, kDouble, kSketch, kParent, kFieldsUsed };

inline void DefineField(CorvalinPDB& db, int j, int type, const char* name, int length) {
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  f.length = length;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

// The popup items of Group: Home (level 0), Work and Shop (level 2), Away (level 1).
inline void AddGroupItems(CorvalinPDB& db) {
  const struct {
    const char* text;
    int level;
  } items[] = {{"Home", 0}, {"Work", 2}, {"Shop", 2}, {"Away", 1}};
  for (const auto& item : items) {
    const int n = db.Popups().AddPopupItem(item.text, kGroup);
    PopupTable* table = db.Popups().GetPopupTable(kGroup);
    if (n >= 0 && table->items[n]) table->items[n]->level = static_cast<uint8_t>(item.level);
  }
}

struct DatabaseOptions {
  int records = 3;
  int encryptedField = -1;  // marked encrypted; record 0 stored enciphered with "pw"
  std::vector<std::pair<int, int>> levels = {};  // access operation, level
  const char* linkedName = nullptr;  // the Link field kParent names this database
};

// A database of the fields above with `records` records: Name "Ada", "Ben", "Cy", ..., Count 7, Price
// 1.50, Group Work, Done checked (record 0 only), Due 03/14/1985, At 9:30, Notes two lines.
inline bool MakeDatabase(const std::string& path, const char* name, const DatabaseOptions& options = {}) {
  CorvalinPDB db;
  db.SetName(name);
  DefineField(db, kName, kFieldText, "Name", 30);
  DefineField(db, kCount, kFieldInteger, "Count", 4);
  DefineField(db, kPrice, kFieldFloat, "Price", 2);
  DefineField(db, kGroup, kFieldPopup, "Group", 20);
  DefineField(db, kDone, kFieldCheckBox, "Done", 1);
  DefineField(db, kDue, kFieldDate, "Due", 4);
  DefineField(db, kAt, kFieldTime, "At", 4);
  DefineField(db, kNotes, kFieldNote, "Notes", 200);
  DefineField(db, kId, kFieldUnique, "Id", 4);
  DefineField(db, kDouble, kFieldCalculated, "Double", 4);
  DefineField(db, kSketch, kFieldImage, "Sketch", 0);
  DefineField(db, kParent, kFieldLink, "Orders", 4);
  EditLayout(db, [&](auto& layout) {
    std::snprintf(layout.fields[kParent].numberTexts, sizeof layout.fields[kParent].numberTexts, "%s",
                  options.linkedName ? options.linkedName : "Orders");
    layout.fields[kParent].formulaHeader2 = 1;  // the Linked field of the other database
  });
  Formula formula;
  formula.count = 3;
  formula.tokens[0] = {kTokenField, static_cast<double>(kCount) + 1.0};
  formula.tokens[1] = {kTokenInteger, 2};
  formula.tokens[2] = {kTokenOperator, 1};  // times
  StoreFormula(formula, kDouble, &db);
  EditLayout(db, [&](auto& layout) { layout.fields[kDouble].setResultType(kResultInteger); });
  AddGroupItems(db);
  if (options.encryptedField >= 0) {
    EditLayout(db, [&](auto& layout) {
      layout.fields[options.encryptedField].encrypted = 1;
      layout.encryptionMode = kEncryptManually;
    });
  }
  EditLayout(db, [&](auto& layout) {
    for (auto [op, level] : options.levels) SetAccessLevel(&layout, op, level);
  });
  for (int i = 0; i < options.records; ++i) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    RecordSyncHeader header;
    db.NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    static const char* const names[] = {"Ada", "Ben", "Cy", "Dee", "Eve"};
    char nameText[16];
    std::snprintf(nameText, sizeof nameText, "%s", i < 5 ? names[i] : "More");
    SetFieldFromText(db, kName, nameText, nullptr, buffer.data());
    SetFieldFromText(db, kCount, "7", nullptr, buffer.data());
    SetFieldFromText(db, kPrice, "1.50", nullptr, buffer.data());
    SetFieldFromText(db, kGroup, "Work", nullptr, buffer.data());
    SetFieldFromText(db, kDone, i == 0 ? "TRUE" : "FALSE", nullptr, buffer.data());
    SetFieldFromText(db, kDue, "03/14/1985", nullptr, buffer.data());
    SetFieldFromText(db, kAt, "9:30 am", nullptr, buffer.data());
    SetFieldFromText(db, kNotes, "line1\nline2", nullptr, buffer.data());
    char link[12];
    std::snprintf(link, sizeof link, "%d", i + 1);
    SetFieldFromText(db, kParent, link, nullptr, buffer.data());
    if (i == 0 && options.encryptedField >= 0 && !EncryptRecord(db, buffer.data(), "pw")) return false;
    if (db.AddRecordEx(buffer.data(), 0) != 1) return false;
  }
  db.SetFilePath(path.c_str());
  return db.Save() == 1;
}

// A database "Orders" whose Linked field 1 points at records of the parent database: one child for every
// parent record whose Count is listed in `withChildren` (by record index).
inline bool MakeChildDatabase(const std::string& path, const std::string& parentPath, const std::vector<int>& parents) {
  CorvalinPDB parent;
  if (OpenPath(parent, parentPath.c_str(), 0) != 1) return false;
  CorvalinPDB db;
  db.SetName("Orders");
  DefineField(db, 0, kFieldText, "Item", 20);
  DefineField(db, 1, kFieldLinked, "Owner", 40);
  for (int p : parents) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    RecordSyncHeader header;
    db.NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    SetFieldFromText(db, 0, "Thing", nullptr, buffer.data());
    // The Linked value: the parent's link number and its header's key.
    uint32_t size = 0;
    const uint8_t* image = parent.GetRecordImage(static_cast<uint32_t>(p), &size);
    int length = 0;
    const int at = image ? FieldOffsetAndLength(kParent, image, size, &length) : -1;
    RecordSyncHeader parentHeader;
    if (at < 0 || !DecodeImageSyncHeader(image, size, &parentHeader)) return false;
    uint8_t linked[kLinkedKeySize + 8] = {};
    std::memcpy(linked, image + at, 4);
    RecordKey key;
    RecordKeyOfHeader(parentHeader, &key);
    EncodeRecordKeyTo(key, linked + 4);
    const int offset = FieldOffsetInRecord(1, buffer.data(), db.FullRecordSize());
    if (offset < 0) return false;
    std::memcpy(buffer.data() + offset, linked, sizeof linked);
    if (db.AddRecordEx(buffer.data(), 0) != 1) return false;
  }
  db.SetFilePath(path.c_str());
  return db.Save() == 1;
}

inline FormItem MakeItem(int type, int id, int left, int top, int width, int height, int field = -1) {
  FormItem item;
  item.itemInUse = 1;
  item.itemType = static_cast<int16_t>(type);
  item.itemId = static_cast<uint16_t>(id);
  item.left = static_cast<uint16_t>(left);
  item.top = static_cast<uint16_t>(top);
  item.width = static_cast<uint16_t>(width);
  item.height = static_cast<uint16_t>(height);
  item.dataField = static_cast<int16_t>(field);
  item.captionSource = kCaptionOther;
  item.editable = 1;
  item.textColor[0] = item.textColor[1] = item.textColor[2] = 0;
  item.backgroundColor[0] = item.backgroundColor[1] = item.backgroundColor[2] = 255;
  return item;
}

inline void SetCaption(FormItem& item, const char* text) {
  std::memset(item.captionText, 0, sizeof item.captionText);
  std::snprintf(item.captionText, sizeof item.captionText, "%s", text);
}

inline void SetActions(FormItem& item, int first, int second, int target1 = kNoActionTarget,
                       int target2 = kNoActionTarget) {
  item.action1.actionCode = static_cast<uint16_t>(first);
  item.action1.actionTarget = static_cast<uint16_t>(target1);
  item.action2.actionCode = static_cast<uint16_t>(second);
  item.action2.actionTarget = static_cast<uint16_t>(target2);
}

// A new form in the next slot: 160 x 160 at scale "2", OK and Cancel shown, white.
inline FormRecord& AddForm(FormPDB& forms, int formId, const char* name) {
  const int n = forms.count;
  forms.formSlots[static_cast<size_t>(n)] = std::make_unique<FormSlot>();
  forms.count = n + 1;
  FormRecord& form = forms.formSlots[static_cast<size_t>(n)]->form;
  form.formInUse = 1;
  form.formId = static_cast<uint16_t>(formId);
  std::snprintf(form.formName, sizeof form.formName, "%s", name);
  form.formWidth = 160;
  form.formHeight = 160;
  form.showOkButton = 1;
  form.showCancelButton = 1;
  form.formColor[0] = form.formColor[1] = form.formColor[2] = 255;
  form.titleMode() = 1;
  return form;
}

inline void AddItem(FormRecord& form, const FormItem& item) {
  if (form.itemCount < kMaxFormItems) form.items[form.itemCount++] = item;
}

// Saves the forms as the forms data file of the database named `name` at databasePath.
inline bool SaveForms(FormPDB& forms, const std::string& databasePath, const char* name) {
  char path[1024];
  FindFormsFile(name, databasePath.c_str(), path, sizeof path, 1);
  const std::string header = std::string(name) + "_CVF";
  forms.SetDatabaseName(header.c_str());
  forms.SetFilePath(path);
  return forms.Save() == 1;
}

}  // namespace corvalin::form_fixtures
