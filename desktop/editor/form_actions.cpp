// The actions of a designed form's Buttons, Tabs and Picture Buttons: a table of action code -> handler,
// each handler saying whether it stops the run (action 2 then does not run).
#include <QPlainTextEdit>
#include <QTextCursor>
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "field_codec.h"
#include "form_layout.h"
#include "form_load_form.h"
#include "identity.h"
#include "main_window.h"
#include "popup_menus.h"
#include "record_image.h"
#include "text_codec.h"

#pragma push_macro("slots")
#undef slots
#include "forms_file.h"
#pragma pop_macro("slots")

namespace corvalin {

namespace {

constexpr int32_t kSecondsPerDay = 86400;

std::string SlotText(const uint8_t* slot, int size) {
  const char* p = reinterpret_cast<const char*>(slot);
  return std::string(p, strnlen(p, static_cast<size_t>(size > 0 ? size : 0)));
}

// The number of decimal places a number text shows (digits after its first "." or ",").
int DecimalsOf(const std::string& text) {
  const size_t mark = text.find_first_of(".,");
  if (mark == std::string::npos) return 0;
  int n = 0;
  for (size_t i = mark + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++n;
  return n;
}

std::string NumberText(double value, int decimals) {
  char text[kNumberTextSize];
  FormatNumber(value, decimals, text, sizeof text);
  return text;
}

}  // namespace

void TFormLoadForm::RunActions(const FormItem& item) {
  // A copy: the handlers may switch forms or reload while the run goes on.
  const FormItem copy = item;
  if (RunAction(copy, copy.action1) || closing_) return;
  RunAction(copy, copy.action2);
}

void TFormLoadForm::ClearFieldValue(int f) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  const int offset = FieldValueOffset(*db, f, buffer);
  // An enciphered value is never overwritten with plain bytes.
  if (offset < 0 || IsFieldEncrypted(buffer, db->FullRecordSize(), f, db->info)) return;
  const FieldDefinition& def = db->info.fields[f];
  uint8_t bytes[kRecordKeySize] = {};
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
      SetFieldValue(f, "", buffer, *db);
      break;
    case kFieldInteger:
      SetFieldValue(f, bytes, buffer, *db);
      break;
    case kFieldFloat:
      SetFieldValue(f, NumberText(0, def.length).c_str(), buffer, *db);
      break;
    case kFieldPopup: {
      RecordKey key;
      SetEmptyRecordKey(&key);
      EncodeRecordKey(key, bytes);
      SetFieldValue(f, bytes, buffer, *db);
      break;
    }
    case kFieldCheckBox:
    case kFieldImage:
      buffer[offset] = 0;
      break;
    case kFieldDate:
      PackDate(1, 1, 1904, bytes);
      SetFieldValue(f, bytes, buffer, *db);
      break;
    case kFieldTime:
      PackTime(255, 0, 0, bytes);
      SetFieldValue(f, bytes, buffer, *db);
      break;
    default:
      break;
  }
}

bool TFormLoadForm::StepValue(int f, int direction) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  const int offset = FieldValueOffset(*db, f, buffer);
  if (offset < 0 || IsFieldEncrypted(buffer, db->FullRecordSize(), f, db->info)) return false;
  const FieldDefinition& def = db->info.fields[f];
  uint8_t* slot = buffer + offset;
  uint8_t bytes[4];
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldFloat: {
      const std::string before = SlotText(slot, FieldDataLength(f, *db));
      // A Float keeps its field's decimals; a number in a text keeps the decimals it was written with.
      const int decimals = def.type == kFieldFloat ? def.length : DecimalsOf(before);
      const std::string text = NumberText(ParseNumberOf(before.c_str()) + direction, decimals);
      if (static_cast<int>(text.size()) > FieldDataLength(f, *db) - 1) return false;
      SetFieldValue(f, text.c_str(), buffer, *db);
      return true;
    }
    case kFieldInteger:
      EncodeLE32(bytes, DecodeLE32(slot) + static_cast<uint32_t>(direction));
      SetFieldValue(f, bytes, buffer, *db);
      return true;
    case kFieldDate: {
      const int32_t day = static_cast<int32_t>(DecodeLE32(slot)) + direction;
      EncodeLE32(bytes, static_cast<uint32_t>(day < 0 ? 0 : day));
      SetFieldValue(f, bytes, buffer, *db);
      return true;
    }
    case kFieldTime: {
      // The seconds of the day step round midnight.
      const int32_t seconds = ((TimeFieldSeconds(slot) + direction) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
      PackTime(seconds / 3600, seconds / 60 % 60, seconds % 60, bytes);
      SetFieldValue(f, bytes, buffer, *db);
      return true;
    }
    default:
      return false;
  }
}

bool TFormLoadForm::RunAction(const FormItem& item, const FormItemAction& action) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!db || !owner_ || closing_) return true;
  const int f = item.dataField;
  const bool fieldNumber = f >= 0 && f < kFieldCount;
  const bool usable = ItemTakesPart(item);
  const bool encrypted = fieldNumber && buffer && IsFieldEncrypted(buffer, db->FullRecordSize(), f, db->info);
  switch (action.actionCode) {
    case 0:   // Do Nothing
    case 14:  // Go to Details
    case 17:  // Beam Record
      return false;
    case 1: {  // Jump to Form
      StoreControlValues();
      const int from = shownFormId_;
      if (SwitchToForm(action.actionTarget)) previousFormId_ = from;
      return true;
    }
    case 2: {  // Return to Form
      StoreControlValues();
      const int from = shownFormId_;
      if (previousFormId_ != -1 && SwitchToForm(previousFormId_)) previousFormId_ = from;
      return true;
    }
    case 3:  // Create Record
      StoreControlValues();
      NewRecord();
      return false;
    case 4:  // Delete Record
      DeleteRecord();
      return true;
    case 5:
    case 6:
    case 7:
    case 8: {  // Go to First / Last / Previous / Next Record
      static const Step kSteps[] = {kFirstRecord, kLastRecord, kPreviousRecord, kNextRecord};
      Navigate(kSteps[action.actionCode - 5]);
      return true;
    }
    case 10:  // Clear
      if (!buffer || readOnly_) return false;
      if (f == -1) {
        for (int j = 0; j < kFieldCount; ++j) {
          ClearFieldValue(j);
          FieldValueChanged(j);
        }
      } else if (usable) {
        ClearFieldValue(f);
        FieldValueChanged(f);
      }
      return false;
    case 11:
    case 12: {  // Set Value to Caption, Append Caption to Value
      const QString caption = FromCp1252(std::string(item.captionText, strnlen(item.captionText, kCaptionTextSize)));
      if (f == -1) {
        QPlainTextEdit* entry = FocusedTextEntry();
        if (!entry || entry->isReadOnly()) return false;
        if (action.actionCode == 11) {
          entry->setPlainText(caption);
        } else {
          main_.Services().clipboard->SetText(caption);
          entry->insertPlainText(main_.Services().clipboard->Text());
        }
        return false;
      }
      if (!usable || !buffer || encrypted || readOnly_) return false;
      const int type = db->info.fields[f].type;
      const int offset = FieldValueOffset(*db, f, buffer);
      if (offset < 0) return false;
      const std::string text = ToCp1252(caption);
      if (type == kFieldText || type == kFieldFloat || type == kFieldNote || type == kFieldDbPopup) {
        const int room = FieldDataLength(f, *db) - 1;
        std::string value = text;
        if (action.actionCode == 12) {
          const std::string before = SlotText(buffer + offset, room + 1);
          if (static_cast<int>(before.size()) >= room) return false;
          value = before + text;
        }
        value = value.substr(0, static_cast<size_t>(qMax(room, 0)));
        SetFieldValue(f, value.c_str(), buffer, *db);
      } else if (type == kFieldInteger) {
        std::string value = text;
        if (action.actionCode == 12) {
          const int room = FieldTextBufferSize(f, *db) - 1;
          const std::string before = std::to_string(static_cast<int32_t>(DecodeLE32(buffer + offset)));
          if (static_cast<int>(before.size()) >= room) return false;
          value = (before + text).substr(0, static_cast<size_t>(room));
        }
        uint8_t bytes[4];
        EncodeLE32(bytes, static_cast<uint32_t>(LeadingInteger(value.c_str())));
        SetFieldValue(f, bytes, buffer, *db);
      } else {
        return false;
      }
      FieldValueChanged(f);
      return false;
    }
    case 13:  // Save and Close
      OKClick();
      return false;
    case 18:  // Copy Record to New
      CopyRecordToNew();
      return false;
    case 23:
    case 24:  // Increment / Decrement Value
      if (usable && buffer && !readOnly_ && StepValue(f, action.actionCode == 23 ? 1 : -1)) FieldValueChanged(f);
      return false;
    case 26:  // Cancel
      CancelClick();
      return true;
    case 27: {  // Edit Popup List
      if (!fieldNumber || !buffer) return false;
      const bool popup = db->info.fields[f].type == kFieldPopup;
      const int offset = FieldValueOffset(*db, f, buffer);
      uint8_t key[kRecordKeySize] = {};
      if (popup && offset >= 0) std::memcpy(key, buffer + offset, kRecordKeySize);
      StoreControlValues();
      if (!RunPopupListEditor(main_, this, *db, f)) return false;
      if (popup && offset >= 0 && !encrypted) SetFieldValue(f, key, buffer, *db);
      // Lists and captions show the edited items.
      SwitchToForm(shownFormId_);
      return false;
    }
    case 29:
    case 30:
    case 31:
    case 32: {  // Cut, Copy, Paste, Select All
      QPlainTextEdit* entry = nullptr;
      if (f == -1) {
        entry = FocusedTextEntry();
      } else {
        for (QWidget* control : ActivePage()) {
          auto* candidate = qobject_cast<QPlainTextEdit*>(control);
          const FormItem* shown = candidate ? ItemOfId(candidate->property("tag").toInt()) : nullptr;
          if (shown && shown->dataField == f) {
            entry = candidate;
            break;
          }
        }
      }
      if (!entry) return false;
      if (action.actionCode == 32) {
        entry->selectAll();
        return false;
      }
      QTextCursor cursor = entry->textCursor();
      const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
      if (action.actionCode == 29 || action.actionCode == 30) {
        if (selected.isEmpty()) return false;
        main_.Services().clipboard->SetText(selected);
        if (action.actionCode == 29 && !entry->isReadOnly()) {
          cursor.removeSelectedText();
          entry->setTextCursor(cursor);
        }
      } else if (!entry->isReadOnly()) {
        entry->insertPlainText(main_.Services().clipboard->Text());
      }
      return false;
    }
    case 34: {  // Backspace
      if (f == -1) {
        QPlainTextEdit* entry = FocusedTextEntry();
        if (!entry || entry->isReadOnly()) return false;
        QString text = entry->toPlainText();
        if (text.isEmpty()) return false;
        text.chop(1);
        entry->setPlainText(text);
        entry->moveCursor(QTextCursor::End);
        return false;
      }
      if (!usable || !buffer || encrypted || readOnly_) return false;
      const int type = db->info.fields[f].type;
      const int offset = FieldValueOffset(*db, f, buffer);
      if (offset < 0) return false;
      if (type == kFieldText || type == kFieldFloat || type == kFieldNote || type == kFieldDbPopup) {
        std::string text = SlotText(buffer + offset, FieldDataLength(f, *db));
        if (text.empty()) return false;
        text.pop_back();
        SetFieldValue(f, text.c_str(), buffer, *db);
      } else if (type == kFieldInteger) {
        std::string text = std::to_string(static_cast<int32_t>(DecodeLE32(buffer + offset)));
        text.pop_back();
        uint8_t bytes[4];
        EncodeLE32(bytes, static_cast<uint32_t>(LeadingInteger(text.c_str())));
        SetFieldValue(f, bytes, buffer, *db);
      } else {
        return false;
      }
      FieldValueChanged(f);
      return false;
    }
    case 35: {  // Set Focus to Control
      const std::vector<QWidget*>& page = ActivePage();
      if (action.actionTarget < page.size() && page[action.actionTarget]) page[action.actionTarget]->setFocus();
      return false;
    }
    default:
      // Following fields, other databases, printing and exporting, pickers and the popup list: not here.
      return false;
  }
}

}  // namespace corvalin
