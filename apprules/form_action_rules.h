// The actions of a designed form's Buttons, Tabs and Picture Buttons, for every program that shows
// forms: their codes (two per item, the second skipped when the first ends the pair) and the rules of the
// actions that change a field's value in the record being edited (Clear, Increment, Decrement).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvalin {

class CorvalinPDB;

enum FormActionCode : int {
  kActionDoNothing = 0,
  kActionJumpToForm = 1,
  kActionReturnToForm = 2,
  kActionCreateRecord = 3,
  kActionDeleteRecord = 4,
  kActionFirstRecord = 5,
  kActionLastRecord = 6,
  kActionPreviousRecord = 7,
  kActionNextRecord = 8,
  kActionFollowLink = 9,
  kActionClear = 10,
  kActionSetValueToCaption = 11,
  kActionAppendCaption = 12,
  kActionSaveAndClose = 13,
  kActionDetails = 14,
  kActionPrintRecord = 15,
  kActionExportRecord = 16,
  kActionBeamRecord = 17,
  kActionCopyRecordToNew = 18,
  kActionCopyRecordTo = 19,
  kActionMoveRecordTo = 20,
  kActionSelectDate = 21,
  kActionSelectTime = 22,
  kActionIncrement = 23,
  kActionDecrement = 24,
  kActionJumpToFormInOtherDb = 25,
  kActionCancel = 26,
  kActionEditPopupList = 27,
  kActionShowPopupList = 28,
  kActionCut = 29,
  kActionCopy = 30,
  kActionPaste = 31,
  kActionSelectAll = 32,
  kActionCopyRecordText = 33,
  kActionBackspace = 34,
  kActionSetFocus = 35,
};

// True when an action may write field `field` of the full-size record image `buffer`: the field has a
// slot and its value is not enciphered (an enciphered value is never overwritten with plain bytes).
bool FieldWritableByAction(const CorvalinPDB& db, const uint8_t* buffer, int field);

// Clear: the field's empty value (an empty text, 0, Float 0 with the field's decimals, the empty popup
// key, unticked, no picture (its bits stay), 1/1/1904, no time). False when the field is not writable.
bool ClearFieldByAction(const CorvalinPDB& db, uint8_t* buffer, int field);

// Increment (step 1) and Decrement (step -1): Integer by the step; Date by days, never before day 0; Time
// by seconds, round midnight; a number in a Text, Note, DB Popup or Float field by the step, a Float's
// in the field's form (StoredFormOf), a text's with the decimals it was written with. False when the
// field is not writable, its type has no step, or the new number would not fit the field (an Integer
// past 32 bits, a Float text over 14 characters).
bool StepFieldByAction(const CorvalinPDB& db, uint8_t* buffer, int field, int step);

// Set Value to Caption and Append Caption to Value (append): a Text, Note or DB Popup field takes the
// caption (after its value), cut to the field's room; an Integer or Float field the number the caption
// is (appended: its digits and the caption, within the room), stored by StoredFormOf. Appending to a
// value that already fills the room changes nothing. False when nothing was stored: the field is not
// writable, has another type, is full, or the caption is no number the field can hold.
bool CaptionToFieldByAction(const CorvalinPDB& db, uint8_t* buffer, int field, std::string_view caption, bool append);

}  // namespace corvalin
