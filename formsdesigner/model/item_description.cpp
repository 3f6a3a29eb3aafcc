/*
 * Builds the one-line text of a form item: the item's type code picks a fixed kind prefix and
 * decides whether the rest is a caption or a field name, both taken from the item's own bytes and
 * the layout's field table.
 */
#include "item_description.h"

#include <cstring>

#include "db_info.h"
#include "forms_file.h"

namespace corvalin {
namespace designer {

namespace {

// Empty for an item bound to no field (-1) or to a number outside the layout's fields; the name is
// cut at its array size, so a name that fills the array needs no terminator.
std::string FieldName(const FormItem& item, const DbInfoRecord& layout) {
  if (item.dataField < 0 || item.dataField >= kFieldCount) return std::string();
  const char* name = layout.fields[item.dataField].name;
  return std::string(name, strnlen(name, sizeof layout.fields[0].name));
}

}  // namespace

std::string DescribeFormItem(int itemIndex, const FormRecord& form, const DbInfoRecord& layout, bool withType) {
  if (itemIndex < 0 || itemIndex >= form.itemCount || itemIndex >= kMaxFormItems) return std::string();
  const FormItem& item = form.items[itemIndex];
  const std::string field = FieldName(item, layout);
  const std::string text(item.captionText, strnlen(item.captionText, sizeof item.captionText));
  auto caption = [&](const char* sourceZeroSuffix) {
    if (item.captionSource == 2) return text;
    return field + (item.captionSource == 0 ? sourceZeroSuffix : " Value");
  };
  const char* prefix = nullptr;
  std::string rest;
  switch (item.itemType) {
    case 1: prefix = "Button, "; rest = "Caption:" + caption(""); break;
    case 2: prefix = "Popup, "; rest = "Field:" + field; break;
    case 3: prefix = "Checkbox, "; rest = "Field:" + field; break;
    case 4: prefix = "Text Entry, "; rest = "Field:" + field; break;
    // The Label prefix already holds "Caption:", so with withType false a Label gives the bare
    // caption while a Button keeps "Caption:".
    case 5: prefix = "Label, Caption:"; rest = caption(""); break;
    case 6: prefix = "List, "; rest = "Field:" + field; break;
    case 8: prefix = "Shape, "; rest = item.captionSource != 0 ? "Rectangle" : "Line"; break;
    case 9: prefix = "Tab, "; rest = "Caption:" + caption(" Name"); break;
    case 10: prefix = "Image, "; rest = "Field:" + field; break;
    case 11: prefix = "Picture Button, "; rest = "Field:" + field; break;
    default: return std::string();
  }
  return withType ? prefix + rest : rest;
}

}  // namespace designer
}  // namespace corvalin
