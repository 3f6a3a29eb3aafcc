// Writes the fuzzers' starting corpora: with the engine itself, an empty database, one with a mixed
// layout, popup values, deleted records and records of every kind, one without record headers, and
// forms data files with forms of several items; with the test tree's writer, previous-format files.
// Usage: make_fuzz_seeds FOLDER writes FOLDER/open_save, FOLDER/forms_file and FOLDER/old_format.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "forms_file.h"
#include "identity.h"
#include "old_format_files.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

bool Write(CorvalinPDB& db, const std::string& path) {
  db.SetFilePath(path.c_str());
  if (db.Save()) return true;
  std::fprintf(stderr, "could not write %s\n", path.c_str());
  return false;
}

void AddRecords(CorvalinPDB& db, int n) {
  std::vector<uint8_t> b(db.FullRecordSize());
  for (int k = 0; k < n; ++k) {
    InitRecordBuffer(b.data(), db, static_cast<uint32_t>(b.size()));
    std::string text = "value " + std::to_string(k);
    SetFieldValue(0, text.c_str(), b.data(), db);
    const int32_t number = k * 11;
    SetFieldValue(1, &number, b.data(), db);
    SetFieldValue(2, "3.5", b.data(), db);
    RecordKey key;
    db.Popups().GetPopupItemKey(&key, 3, k % 2);
    uint8_t keyBytes[14];
    EncodeRecordKey(key, keyBytes);
    SetFieldValue(3, keyBytes, b.data(), db);
    std::string note(static_cast<size_t>(k * 13 % 90), 'n');
    SetFieldValue(4, note.c_str(), b.data(), db);
    uint8_t linked[280] = {};
    std::memcpy(linked + 24, "parent", 7);
    SetFieldValue(5, linked, b.data(), db);
    if (k == 2) {
      uint8_t picture[2001];
      std::memset(picture, 0x3C, sizeof picture);
      SetFieldValue(6, picture, b.data(), db);
    }
    db.AddRecord(b.data());
  }
}

// Forms files: an empty one, and one with two forms (one with a title and the extension values, one
// with items of every kind and actions).
bool WriteFormsSeeds(const std::string& dir) {
  bool ok = true;
  {
    FormPDB forms;
    forms.SetDatabaseName("Empty");
    forms.SetFilePath((dir + "/Empty_CVF.PDB").c_str());
    ok &= forms.Save().ok;
  }
  FormPDB forms;
  forms.SetDatabaseName("Orders");
  for (int n = 0; n < 2; ++n) {
    auto slot = std::make_unique<FormSlot>();
    FormRecord& form = slot->form;
    form.formInUse = 1;
    std::snprintf(form.formName, sizeof form.formName, "Form %d", n + 1);
    form.formId = static_cast<uint16_t>(n + 1);
    form.titleMode() = static_cast<int16_t>(n == 0 ? 4 : 3);
    std::snprintf(form.titleText(), kCaptionTextSize, "Title %d", n);
    form.formWidth = 240;
    form.formHeight = 320;
    form.itemCount = static_cast<uint16_t>(n == 0 ? 1 : 11);
    for (int k = 0; k < form.itemCount; ++k) {
      FormItem& item = form.items[k];
      item.itemInUse = 1;
      item.itemId = static_cast<uint16_t>(k + 1);
      item.itemType = static_cast<int16_t>(k == 7 ? 8 : k + 1);
      std::snprintf(item.captionText, sizeof item.captionText, "Caption %d", k);
      item.dataField = static_cast<int16_t>(k % 5);
      item.left = static_cast<uint16_t>(4 * k);
      item.top = static_cast<uint16_t>(20 * k);
      item.width = 80;
      item.height = 16;
      item.visibility = static_cast<uint8_t>(k % 3);
      item.conditionField = static_cast<uint8_t>(k % 3 == 2 ? 1 : 255);
    }
    slot->uniqueId[2] = static_cast<uint8_t>(n + 1);
    forms.TakeReadForm(std::move(slot));
  }
  forms.SetFilePath((dir + "/Orders_CVF.PDB").c_str());
  ok &= forms.Save().ok;
  if (!ok) std::fprintf(stderr, "could not write the forms seeds in %s\n", dir.c_str());
  return ok;
}

// Previous-format files: the tests' inventory (several types, popup lists, full and short records) and an
// empty one.
bool WriteOldFormatSeeds(const std::string& dir) {
  bool ok = InventoryOldFile().Write(dir + "/inventory.pdb");
  OldFile empty;
  empty.name = "Old Empty";
  empty.Field(0, kFieldText, "Name", 20);
  ok &= empty.Write(dir + "/empty.pdb");
  if (!ok) std::fprintf(stderr, "could not write the previous-format seeds in %s\n", dir.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s seeds-folder\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string dir = root + "/open_save";
  std::error_code ec;
  for (const char* sub : {"/open_save", "/forms_file", "/old_format"}) std::filesystem::create_directories(root + sub, ec);
  bool ok = WriteFormsSeeds(root + "/forms_file") && WriteOldFormatSeeds(root + "/old_format");
  {
    CorvalinPDB db;
    db.SetName("Empty");
    ok &= Write(db, dir + "/empty.pdb");
  }
  const int types[] = {kFieldText,   kFieldInteger, kFieldFloat, kFieldPopup, kFieldNote,
                       kFieldLinked, kFieldImage,   kFieldDate,  kFieldTime,  kFieldCheckBox};
  for (int headers = 0; headers < 2; ++headers) {
    auto db = std::make_unique<CorvalinPDB>();
    db->SetName(headers ? "Mixed" : "No headers");
    db->Layout().SetRecordHeadersOn(headers != 0);
    for (int j = 0; j < 10; ++j) db->Layout().SetFieldType(j, types[j]);
    db->Layout().SetFieldLength(0, 24);
    db->Popups().AddPopupItem("yes", 3);
    db->Popups().AddPopupItem("no", 3);
    AddRecords(*db, 6);
    db->DeleteRecord(1, 0);
    ok &= Write(*db, dir + (headers ? "/mixed.pdb" : "/no_headers.pdb"));
  }
  return ok ? 0 : 1;
}
