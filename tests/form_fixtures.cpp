/*
 * Builds small test databases with the engine and saves them to disk. DefineField rewrites one
 * field definition through the layout. MakeDatabase defines twelve fields, adds Group's popup
 * items, applies the options (link name, one encrypted field, access levels) and then writes
 * `records` filled records. MakeChildDatabase reopens a saved parent and writes one child per
 * listed parent index, whose Linked field carries that parent's link number and record key. Every
 * record is built the same way: a FullRecordSize buffer is initialised, given a fresh sync header,
 * then filled field by field from text.
 */
#include "form_fixtures.h"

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
#include "identity.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "security.h"

namespace corvalin::form_fixtures {

void DefineField(CorvalinPDB& db, int j, int type, const char* name, int length) {
  // Starting from the current definition keeps every attribute other than type, length and name;
  // snprintf cuts a long name to the array and always terminates it.
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  f.length = length;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

void AddGroupItems(CorvalinPDB& db) {
  const struct {
    const char* text;
    int level;
  } items[] = {{"Home", 0}, {"Work", 2}, {"Shop", 2}, {"Away", 1}};
  for (const auto& item : items) {
    const int n = db.Popups().AddPopupItem(item.text, kGroup);
    PopupTable* table = db.Popups().GetPopupTable(kGroup);
    // Only a non-negative index with an existing item gets its level; otherwise the item keeps
    // whatever level it was added with.
    if (n >= 0 && table->items[n]) table->items[n]->level = static_cast<uint8_t>(item.level);
  }
}

bool MakeDatabase(const std::string& path, const char* name, const DatabaseOptions& options) {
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
  MakeTwiceOf(db, kDouble, kCount);
  AddGroupItems(db);
  // A negative encryptedField, the default -1, leaves every field unencrypted and the encryption
  // mode untouched.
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
    // Records after the fifth all take "More": with records = 7 the names run Ada, Ben, Cy, Dee,
    // Eve, More, More.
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
    // Link numbers count from 1, so record 0 carries "1" and record 2 carries "3".
    std::snprintf(link, sizeof link, "%d", i + 1);
    SetFieldFromText(db, kParent, link, nullptr, buffer.data());
    // Only record 0 is enciphered, before it is added; a failed encryption or an add not returning
    // 1 abandons the build with nothing saved.
    if (i == 0 && options.encryptedField >= 0 && !EncryptRecord(db, buffer.data(), "pw")) return false;
    if (db.AddRecordEx(buffer.data(), 0) != 1) return false;
  }
  // The path is set only once every record is in, and the result is Save's ok flag.
  db.SetFilePath(path.c_str());
  return db.Save().ok;
}

bool MakeChildDatabase(const std::string& path, const std::string& parentPath, const std::vector<int>& parents) {
  CorvalinPDB parent;
  if (!OpenPath(parent, parentPath.c_str(), 0).ok) return false;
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
    // `p` is a record index in the parent; with no image, at stays -1 and the build fails below.
    const uint8_t* image = parent.GetRecordImage(static_cast<uint32_t>(p), &size);
    int length = 0;
    const int at = image ? FieldOffsetAndLength(kParent, image, size, &length) : -1;
    RecordSyncHeader parentHeader;
    if (at < 0 || !DecodeImageSyncHeader(image, size, &parentHeader)) return false;
    // The buffer holds the parent's 4-byte link value at offset 0 and the encoded key from offset
    // 4, zero beyond; all kLinkedKeySize + 8 bytes go to field 1.
    uint8_t linked[kLinkedKeySize + 8] = {};
    std::memcpy(linked, image + at, 4);
    RecordKey key;
    RecordKeyOfHeader(parentHeader, &key);
    EncodeRecordKeyTo(key, linked + 4);
    const int offset = FieldOffsetInRecord(1, buffer.data(), db.FullRecordSize());
    // A negative offset means field 1 was not found in the buffer, so the build stops without
    // saving.
    if (offset < 0) return false;
    std::memcpy(buffer.data() + offset, linked, sizeof linked);
    if (db.AddRecordEx(buffer.data(), 0) != 1) return false;
  }
  // An empty `parents` list still saves an "Orders" database, with no records.
  db.SetFilePath(path.c_str());
  return db.Save().ok;
}

}  // namespace corvalin::form_fixtures
