// The one-line description of a form item that the designer's lists show: its kind (on request) and
// what it shows, its caption or its field.
#pragma once

#include <string>

namespace corvalin {

struct DbInfoRecord;
struct FormRecord;

namespace designer {

// Item itemIndex of the form described with the field names of layout: "Button, Caption:<caption>",
// "Popup, Field:<field name>", "Shape, Rectangle", ... With withType false the kind ("Button, ") is left
// out. A caption is the caption text (caption source 2), else the field name, followed by " Value"
// (sources other than 0) or, for a Tab of source 0, " Name". An item without a field has an empty field
// name; an index outside the form's items, or an item of an unknown type, gives the empty text. Texts
// are Windows-1252 bytes, as stored.
std::string DescribeFormItem(int itemIndex, const FormRecord& form, const DbInfoRecord& layout, bool withType);

}  // namespace designer
}  // namespace corvalin
