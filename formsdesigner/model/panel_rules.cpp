/*
 * Holds the property panel's fixed tables and rules as plain lookups with no state: the name
 * arrays are indexed by action, record-mode and font code, and the functions answer by ranges of
 * field types and action codes.
 */
#include "panel_rules.h"

namespace corvalin {
namespace designer {

// Entries are in code order, so codes 1, 25 and 35 (kActionJumpToForm, kActionJumpToOtherDatabase,
// kActionSetFocusToControl) name the matching entries.
const char* const kActionNames[kActionCount] = {
    "Do Nothing", "Jump to Form", "Return to Form", "Create Record", "Delete Record", "Go to First Record",
    "Go to Last Record", "Go to Previous Record", "Go to Next Record", "Follow Link/Relationship/External", "Clear",
    "Set Value to Caption", "Append Caption to Value", "Save and Close", "Go to Details", "Print Record",
    "Export Record", "Beam Record", "Copy Record to New", "Copy Record to..", "Move Record to..", "Select Date",
    "Select Time", "Increment Value", "Decrement Value", "Jump to Form in other DB", "Cancel", "Edit Popup List",
    "Show Popup List", "Cut", "Copy", "Paste", "Select All", "Copy Record Text to Clipboard", "Backspace",
    "Set Focus to Control"};

const char* const kRecordModeNames[5] = {"Open First Record", "Open Last Record", "Create New Record",
                                         "Open First Record or Create", "Open Last Record or Create"};

const char* const kFontNames[8] = {"Standard",           "Bold",          "Large",      "Symbol (Palm OS)",
                                   "Symbol 11 (Palm OS)", "Symbol 7 (Palm OS)", "LED (Palm OS)", "Large Bold"};

namespace {

bool In(int v, int from, int to) { return v >= from && v <= to; }

}  // namespace

// Item types are those of DescribeFormItem; a Shape (8) or an unknown type is offered nothing.
// Field type 5 goes only to a Checkbox or Label, 7 only to a Button, Label or Image, 13 only to a
// Label or Tab.
bool DataSourceOffered(int itemType, int t) {
  switch (itemType) {
    case 1: return In(t, 1, 4) || In(t, 6, 12) || In(t, 14, 18);
    case 2: return In(t, 1, 4) || t == 8 || t == 9 || t == 12 || t == 14;
    case 3: return t == 5;
    case 4: return In(t, 1, 3) || t == 12 || t == 14;
    case 5: return In(t, 1, 18);
    case 6: return In(t, 1, 4) || t == 8 || t == 9 || t == 12;
    case 9: return In(t, 1, 4) || t == 6 || In(t, 8, 11) || In(t, 13, 18);
    case 10: return t == 7;
    case 11: return In(t, 1, 4) || In(t, 8, 12) || In(t, 14, 18);
    default: return false;
  }
}

bool ConditionFieldOffered(int t) { return In(t, 1, 12) || In(t, 14, 17); }

int FontLineHeight(int font) {
  switch (font) {
    case 2: return 14;
    case 3: return 10;
    case 5: return 7;
    case 6: return 19;
    case 7: return 15;
    default: return 11;
  }
}

// Integer division rounds down: a height of 36 in font 0 gives 3 lines, and a height of 5 gives 0,
// raised to 1.
int LinesOf(int height, int font) {
  const int lines = height / FontLineHeight(font);
  return lines < 1 ? 1 : lines;
}

// By kActionNames, offered after Do Nothing and actions such as Clear, Print, Select Date, Cut or
// Set Focus to Control, never after a jump, a Go to, create or delete, Save and Close or Cancel.
bool SecondActionOffered(int code) {
  switch (code) {
    case 0: case 10: case 11: case 12: case 15: case 16: case 17: case 21: case 22: case 23: case 24:
    case 29: case 30: case 31: case 32: case 34: case 35:
      return true;
    default:
      return false;
  }
}

}  // namespace designer
}  // namespace corvalin
