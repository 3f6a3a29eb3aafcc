// How a designed form shows a record, for every program that shows forms (the desktop's form window, the
// handheld's form view): which form a record opens in, which items take part, the captions items take
// from their fields, when a conditional item shows, the title of mode 3, the List entries of Date and
// Time fields and which popup value a List selects. The windows keep their controls and drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "form_action_rules.h"
#include "form_items.h"

namespace corvalin {

class CorvalinPDB;
class FormPDB;
struct FormItem;
struct FormRecord;

// The items of the form that are read (at most the 100 a form holds).
int FormItemCount(const FormRecord& form);

// The index of the item with the id in the form; -1 when none (and for id 0, which no item has).
int FormItemIndexOfId(const FormRecord& form, int itemId);

// The slot of the form with the id in the forms file; -1 when none.
int FormSlotOfId(const FormPDB& forms, int formId);

// The slot of the first form marked to start there for new records (isNew) or for editing; -1 when no
// form is marked. The desktop reads the Desktop start flags, the device the Smartphone ones.
int StartFormSlot(const FormPDB& forms, FormShownOn shownOn, bool isNew);

// A form's scale text (`scaleDesktop`, `scaleSmartphone`) read as a decimal number with "." or ",";
// `fallback` for a text that holds no digit, and for a number that is 0, negative or above 20.
double ParseFormScaleText(const char* text, double fallback);

// Whether the item shows its data field: the field exists and the item's type may show the field's type.
bool ItemShowsField(const CorvalinPDB& db, const FormItem& item, FormShownOn shownOn);

// Whether the field's value is enciphered in the full-size record image `buffer` (false without one).
bool FieldValueEnciphered(const CorvalinPDB& db, const uint8_t* buffer, int field);

// A field's value as an item caption: "XXXXXXXX" for an enciphered value, else its display text (a
// Linked field its stored text), at most 128 characters. Empty without a record or for a field that does
// not exist.
std::string FieldValueCaption(const CorvalinPDB& db, const uint8_t* buffer, int field);

// The field's name as the database defines it (empty for a field that does not exist).
std::string FieldNameText(const CorvalinPDB& db, int field);

// Puts a caption into the item's caption text, cut to its 128 characters.
void SetItemCaption(FormItem& item, std::string_view text);

// The caption of an item whose caption comes from its field (ItemCaptionFromField) for the record:
// the field's name, or its value (FieldValueCaption) when the item shows the field. False, with `out`
// untouched, when the caption stays the designed one: another caption source, an item type that takes
// no caption from a field, a field that does not exist, or a value the item may not show.
bool ItemCaptionFromRecord(const CorvalinPDB& db, const FormItem& item, const uint8_t* buffer, FormShownOn shownOn,
                           std::string* out);

// ItemCaptionFromRecord for every item of the form, stored in the items' caption texts.
void FillItemCaptions(const CorvalinPDB& db, FormRecord& form, const uint8_t* buffer, FormShownOn shownOn);

// Whether the condition of a conditional item on field `field` holds for the record: a field that does
// not exist, or no record, holds; an enciphered value does not; an Image holds when it has ink (or no
// slot); a Link holds when `linkHolds(field)` says so (the link's records are the caller's to look
// up); every other type by ConditionHoldsForText of its display text.
bool ItemConditionHolds(const CorvalinPDB& db, const uint8_t* buffer, int field,
                        const std::function<bool(int field)>& linkHolds);

// Whether the item shows for the record by its visibility: always, never, or by its condition.
bool ItemVisibleForRecord(const CorvalinPDB& db, const FormItem& item, const uint8_t* buffer,
                          const std::function<bool(int field)>& linkHolds);

// FormTitleText; a "Record n of m" title (mode 3) is also kept in the form's title text, where the
// other modes read theirs.
bool UpdateFormTitle(FormRecord& form, bool isNew, uint32_t index, uint32_t recordCount, std::string* out);

// The entries of a List on a Date field and on a Time field, in order; an entry's position is its tag.
constexpr int kDateListEntryCount = 5;
constexpr int kTimeListEntryCount = 3;
extern const char* const kDateListEntries[kDateListEntryCount];  // Today .. "Choose Date.."
extern const char* const kTimeListEntries[kTimeListEntryCount];  // Current Time .. "Choose Time.."

// The index of the popup value that the field's stored key names; -1 for an empty key, a key the popup
// list lacks or a field without a slot (an enciphered value is the caller's to leave alone).
int PopupIndexOfField(const CorvalinPDB& db, const uint8_t* buffer, int field);

// The record step that decides whether a Button or Tab shows: an item whose action is "Go to Previous
// Record" or "Go to Next Record" beside another action shows only while the filter has such a record
// (a step alone always shows). kActionPreviousRecord or kActionNextRecord (the first action decides
// when both are steps), 0 for an item that always shows.
int ItemRecordStep(const FormItem& item);

// The record that "Go to First Record", "Go to Last Record", "Go to Previous Record" or "Go to Next
// Record" (the action code) goes to from the record at `current`: the first or the last record the
// filter shows, or the one it shows before or after `current`. -1 when there is none (no record passes)
// and for other codes.
int32_t FilterRecordOfStep(const CorvalinPDB& db, int32_t current, int code);

// Whether the filter has a record before (backwards) or after the record at `position`.
bool FilterHasRecordBeside(const CorvalinPDB& db, int32_t position, bool backwards);

// Whether the controls of fields of the type show a result that a recalculation may change (Calculated
// and Conditional fields).
bool FieldTypeRecalculated(int type);

}  // namespace corvalin
