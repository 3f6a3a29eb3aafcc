// What every program that shows a designed form reads the same way from its items: the item types,
// caption sources and visibility modes, colour values, the title of a form by its title mode, and when a
// conditional item shows by the display text of its condition field.
#pragma once

#include <cstdint>
#include <string>

namespace corvalin {

struct FormRecord;

// Item types of a form (FormItem::itemType).
enum FormItemType {
  kItemButton = 1,
  kItemPopup = 2,
  kItemCheckBox = 3,
  kItemTextEntry = 4,
  kItemLabel = 5,
  kItemList = 6,
  kItemShape = 8,
  kItemTab = 9,
  kItemImage = 10,
  kItemPictureButton = 11,
};

// Where a designed form is shown: the desktop's form window or the handheld's form view.
enum class FormShownOn { kDesktop, kDevice };

// Whether an item of the type shows a field of the type. Both: Button 1-4, 6, 8-11, 14-18; Popup 1-4, 8,
// 9, 12, 14; CheckBox 5; Text Entry 1-3, 12, 14; Label 1-18; List 1-4, 8, 9, 12; Tab 1-4, 6, 8-11, 13-18;
// Image 7; none for Shapes and other types. The desktop's Button shows Image fields (7) too, and its
// Picture Button shows fields 1, 4, 12, 14 and 16; the device's Picture Button shows none.
bool ItemShowsFieldType(int itemType, int fieldType, FormShownOn shownOn);

// Whether a field's value can name the picture file of a Picture Button: Text, Pop-Up, Note, DB Popup
// and Relationship fields.
bool FieldNamesPicture(int fieldType);

// Whether the item's caption can be its field's name or value (captionSource): Button, Popup, CheckBox,
// Label and Tab.
bool ItemCaptionFromField(int itemType);

// Caption sources (FormItem::captionSource): the field's name, its value, or the designed text.
enum CaptionSource { kCaptionFieldName = 0, kCaptionFieldValue = 1, kCaptionOther = 2 };

// Visibility (FormItem::visibility).
enum ItemVisibility { kVisibleYes = 0, kVisibleNo = 1, kVisibleConditional = 2 };

// The picture of an Image item: 160 x 100 pixels.
constexpr int kFormImageWidth = 160;
constexpr int kFormImageHeight = 100;

// A rectangle of a form as a program lays it out, in pixels.
struct ItemBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ItemBox&) const = default;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// The paper of an Image item in every program that shows a designed form, from the rectangle the program
// gives the item (its own rule for the control of every item): the line round the paper runs along the
// rectangle's edge and the paper lies within it, so that it never covers the items beside it. An item
// stored without a size (no width or no height) has the picture's 160 x 100 inside the line at its
// place. The picture lies at the paper's top left (the desktop and the designer show it at its own size,
// cut where the paper ends; the handheld fits it to the paper).
ItemBox ImageItemPaper(const ItemBox& itemRect);

// Three stored bytes R, G, B as the value R + 256 G + 65,536 B.
uint32_t ColourValue(const uint8_t rgb[3]);

// The window caption by the form's title mode: 0 empty, 1 the form name, 2 "Corvalin", 3 "Record n of
// m" (a new record counts as record count + 1 of count + 1), 4 the title text. False for other modes
// (the caption stays as it was).
bool FormTitleText(const FormRecord& form, bool isNew, uint32_t index, uint32_t recordCount, std::string* out);

// Whether a conditional item shows, by the condition field's effective type and its display text. Image
// and Link conditions are not decided by text (the caller decides them): true for those.
bool ConditionHoldsForText(int effectiveType, const char* text);

// The standard text of an item: "XXXXXXXX" for a caption of an encrypted value, "XXXXXXX" in a text entry.
extern const char kEncryptedCaption[];
extern const char kEncryptedEntryText[];

}  // namespace corvalin
