// Small databases with a forms data file beside them, written with the engine, for the designed-form
// window's tests, its preview and its benchmark.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db_info.h"
#include "form_items.h"
#include "forms_file.h"

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::form_fixtures {

// The fields of the test database, by number.
enum Field { kName, kCount, kPrice, kGroup, kDone, kDue, kAt, kNotes, kId, kDouble, kSketch, kParent, kFieldsUsed };

void DefineField(CorvalinPDB& db, int j, int type, const char* name, int length);

// The popup items of Group: Home (level 0), Work and Shop (level 2), Away (level 1).
void AddGroupItems(CorvalinPDB& db);

struct DatabaseOptions {
  int records = 3;
  int encryptedField = -1;  // marked encrypted; record 0 stored enciphered with "pw"
  std::vector<std::pair<int, int>> levels = {};  // access operation, level
  const char* linkedName = nullptr;  // the Link field kParent names this database
};

// A database of the fields above with `records` records: Name "Ada", "Ben", "Cy", ..., Count 7, Price
// 1.50, Group Work, Done checked (record 0 only), Due 03/14/1985, At 9:30, Notes two lines.
bool MakeDatabase(const std::string& path, const char* name, const DatabaseOptions& options = {});

// A database "Orders" whose Linked field 1 points at records of the parent database: one child for every
// parent record whose Count is listed in `withChildren` (by record index).
bool MakeChildDatabase(const std::string& path, const std::string& parentPath, const std::vector<int>& parents);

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
  const int n = forms.GetFormCount();
  forms.TakeReadForm(std::make_unique<FormSlot>());  // as a file holds it: no attributes, unmarked
  FormRecord& form = *forms.GetForm(n);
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

// A new form the handheld starts with for both stored and new records, at the Smartphone scale
// `scale`, `height` units high, titled "Record n of m" (title mode 3), in the colour (red, green, blue).
inline FormRecord& AddDeviceForm(FormPDB& forms, int formId, const char* name, const char* scale, int height,
                                 uint8_t red, uint8_t green, uint8_t blue) {
  FormRecord& form = AddForm(forms, formId, name);
  std::snprintf(form.scaleSmartphone, sizeof form.scaleSmartphone, "%s", scale);
  form.startSmartphoneEdit = 1;
  form.startSmartphoneNew = 1;
  form.formHeight = static_cast<uint16_t>(height);
  form.titleMode() = 3;
  form.formColor[0] = red;
  form.formColor[1] = green;
  form.formColor[2] = blue;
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
  return forms.Save().ok;
}

}  // namespace corvalin::form_fixtures
