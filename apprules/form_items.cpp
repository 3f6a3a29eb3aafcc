/*
 * Decides how every program reads a designed form's items: which field types each item kind can
 * show, how stored colour bytes, window titles and Image paper boxes are derived, and whether a
 * conditional item shows for its field's text. Each function works only on its arguments and
 * constant tables, with no shared state, so callers may use them in any order.
 */
#include "form_items.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dates.h"
#include "db_info.h"
#include "forms_file.h"
#include "text_utils.h"

namespace corvalin {

const char kEncryptedCaption[] = "XXXXXXXX";
const char kEncryptedEntryText[] = "XXXXXXX";

// Byte 0 is the low part: {1, 2, 3} gives 1 + 512 + 196,608 = 197,121.
uint32_t ColourValue(const uint8_t rgb[3]) {
  return static_cast<uint32_t>(rgb[0]) + 256u * rgb[1] + 65536u * rgb[2];
}

bool ItemShowsFieldType(int itemType, int t, FormShownOn shownOn) {
  // The program matters only for a Button's Image field (7) and for Picture Buttons; every other
  // item kind answers alike on both.
  const bool desktop = shownOn == FormShownOn::kDesktop;
  switch (itemType) {
    case kItemButton:
      return (t >= 1 && t <= 4) || t == 6 || (desktop && t == 7) || (t >= 8 && t <= 11) || (t >= 14 && t <= 18);
    case kItemPopup:
      return (t >= 1 && t <= 4) || t == 8 || t == 9 || t == 12 || t == 14;
    case kItemCheckBox:
      return t == 5;
    case kItemTextEntry:
      return (t >= 1 && t <= 3) || t == 12 || t == 14;
    case kItemLabel:
      return t >= 1 && t <= 18;
    case kItemList:
      return (t >= 1 && t <= 4) || t == 8 || t == 9 || t == 12;
    case kItemTab:
      return (t >= 1 && t <= 4) || t == 6 || (t >= 8 && t <= 11) || (t >= 13 && t <= 18);
    case kItemImage:
      return t == 7;
    case kItemPictureButton:
      return desktop && FieldNamesPicture(t);
    default:
      return false;
  }
}

bool FieldNamesPicture(int t) {
  return t == kFieldText || t == kFieldPopup || t == kFieldNote || t == kFieldDbPopup || t == kFieldRelationship;
}

bool ItemCaptionFromField(int itemType) {
  switch (itemType) {
    case kItemButton:
    case kItemPopup:
    case kItemCheckBox:
    case kItemLabel:
    case kItemTab:
      return true;
    default:
      return false;
  }
}

bool FormTitleText(const FormRecord& form, bool isNew, uint32_t index, uint32_t recordCount, std::string* out) {
  switch (form.titleMode()) {
    case 0:
      out->clear();
      return true;
    case 1:
      *out = std::string(form.formName, strnlen(form.formName, kFormNameSize));
      return true;
    case 2:
      *out = "Corvalin";
      return true;
    case 3: {
      // The index counts from 0: index 4 of 10 records reads "Record 5 of 10". A new record with
      // 10 stored reads "Record 11 of 11".
      const unsigned long n = isNew ? recordCount + 1ul : index + 1ul;
      const unsigned long m = isNew ? recordCount + 1ul : recordCount;
      char text[64];
      std::snprintf(text, sizeof text, "Record %lu of %lu", n, m);
      *out = text;
      return true;
    }
    case 4:
      *out = std::string(form.titleText(), strnlen(form.titleText(), kCaptionTextSize));
      return true;
    default:
      return false;
  }
}

bool ConditionHoldsForText(int type, const char* text) {
  // A null text is treated as the empty text.
  if (!text) text = "";
  switch (type) {
    case kFieldInteger:
    case kFieldConditional:
      return LeadingInteger(text) != 0;
    case kFieldFloat:
      // The value is compared as a float, so a number too small for float precision, such as
      // 1e-50, counts as zero and hides the item.
      return static_cast<float>(ParseNumber(text)) != 0.0f;
    case kFieldPopup:
      return std::strcmp(text, "No Value") != 0;
    case kFieldCheckBox:
      return LeadingInteger(text) == 1;
    case kFieldDate:
      return strcasecmp(text, "NO DATE") != 0;
    case kFieldTime:
      return strcasecmp(text, "No Time") != 0;
    case kFieldCalculated:
      // Unlike Integer, a Calculated condition needs a positive leading number: -3 hides the item.
      return LeadingInteger(text) > 0;
    case kFieldText:
    case kFieldLinked:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldRelationship:
      return text[0] != '\0';
    default:  // 0, Unique, Image, Link, Heading, External and unknown types
      return true;
  }
}

ItemBox ImageItemPaper(const ItemBox& itemRect) {
  // A box {10, 20, 50, 30} gives paper {11, 21, 48, 28}, one pixel in on each side for the line.
  if (itemRect.Empty()) return {itemRect.x + 1, itemRect.y + 1, kFormImageWidth, kFormImageHeight};
  return {itemRect.x + 1, itemRect.y + 1, itemRect.width - 2, itemRect.height - 2};
}

}  // namespace corvalin
