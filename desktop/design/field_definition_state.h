// What the field definition dialog holds for one field, without Qt: the state of its controls and its
// own carried values, loaded from and stored into a field definition of a record-0 image; which control
// groups each field type shows; the keep / convert / data-loss class of a type change and the side
// effects of entering and leaving Pop-Up and Note; and the number rules of its edits.
//
// Field numbers in list indexes: lists with "No Field" first hold field n at index n + 1, IfFieldList
// (without it) at index n.
#pragma once

#include <cstdint>
#include <string>

#include "db_info.h"
#include "formulas.h"
#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;

// The "Field Type" list: the type names in code order (its index is the type code).
extern const char* const kFieldTypeListNames[19];

// Control groups of the dialog (ShowTypeControls shows the groups of the chosen type, hides the rest).
enum FieldControlGroup : unsigned {
  kShowPixels = 1u << 0,
  kShowMaxCharacters = 1u << 1,
  kShowDecimalPlaces = 1u << 2,
  kShowEncrypt = 1u << 3,
  kShowDefaultButton = 1u << 4,
  kShowDefaultLabel = 1u << 5,  // the Pop-Up default value label with its menu button
  kShowExport = 1u << 6,
  kShowVisible = 1u << 7,
  kShowEditPopups = 1u << 8,
  kShowPopupsAppend = 1u << 9,
  kShowDateBehavior = 1u << 10,
  kShowTimeBehavior = 1u << 11,
  kShowValueFrom = 1u << 12,
  kShowOtherDatabase = 1u << 13,  // with Browse and the other database's field list
  kShowGroup = 1u << 14,
  kShowConfigure = 1u << 15,
  kShowResultFormat = 1u << 16,
  kShowApplicationName = 1u << 17,
  kShowRelationship = 1u << 18,
  kShowConditional = 1u << 19,
};
unsigned TypeControlGroups(int type);

enum class TypeChangeClass { kKeep, kConvert, kDataLoss };
// The class of a change of a field's type in a database with records (an unchanged type keeps): whether
// the values stay texts (kKeep), become the values of another kind (kConvert) or none (kDataLoss). The
// dialog proposes a Text length by it (LongestTextAfterTypeChange); how each value is carried, and
// whether the change is asked first, is the engine's plan (type_change.h: PlanFieldChange).
TypeChangeClass ClassOfTypeChange(int oldType, int newType);

struct FieldDialogState {
  // Controls.
  std::string name;  // FieldName, Windows-1252
  int type = 0;      // FieldType index, -1 when none is chosen
  bool visible = true, exported = true, encrypted = false, popupsAppend = false;
  std::string maxCharacters, pixelsShown, group;  // the edits' texts
  int decimalPlaces = 0;                          // DecimalPlaces index 0-4
  int dateBehavior = 0, timeBehavior = 0;
  std::string applicationName;  // External: the plug-in's name
  std::string otherDatabase;    // Link, Linked, DB Popup, Relationship
  int showValueFrom = 0;        // ShowValueFrom index (0 "No Field")
  int resultFormat = 0;         // ResultFormat index, -1 none chosen
  int ifField = 0;              // IfFieldList index = field number
  int isOption = 0;             // IsList index
  int fieldX = 0, thenOutput = 0, elseOutput = 0;  // FieldList, OutputIsList, ElseOutputIsList indexes
  std::string fieldXText, thenText, elseText;     // the constants beside them (at most 8 characters)
  int relatedField = 0;                           // RelatedFieldList index
  int showWhich = 0;                              // ShowWhich index: 0 first, 1 last

  // The dialog's own values.
  PopupItem defaultItem;         // Pop-Up default item, its key empty when none
  char defaultBlock[30] = {};    // the default value block
  int previousSource = 255;      // the previous-record source field, 255 none
  int32_t savedLength = 0;       // External: the plug-in's length
  uint8_t option = 0;            // External: the plug-in's option byte
  int otherField = 0;            // the other database's field
  int relatedOtherField = 255;   // Relationship: the other database's field shown, 255 none
  Formula formula;               // Calculated: the working formula
};

// LoadFieldDefinition without the controls: the state of field `field` of the image.
void LoadFieldState(const DbInfoRecord& info, int field, FieldDialogState* state);
// Writes the state into field `field` of the image (the definition alone: the current view's column
// follows when the database takes the definition, DatabaseLayout::DefineField).
void StoreFieldState(const FieldDialogState& state, DbInfoRecord* info, int field);
// The side effects of choosing `newType` while `oldType` was shown.
void ApplyTypeChangeEffects(FieldDialogState* state, int oldType, int newType);

// A count typed into MaxCharacters, PixelsShown or Group: decimal digits with optional blanks around them
// and an optional "+"; false for anything else, negative numbers included. Values above 2^31 saturate.
bool ParseCount(const std::string& text, int* value);
// How the store reads such a text: its count, or 0 when it is none.
int CountOrZero(const std::string& text);

// The longest text stored in field `field` over the records (bytes up to the value's end mark).
int LongestStoredText(const CorvalinPDB& db, int field);
// The longest text field `field` would hold after a change of its type to `newType`: the stored texts
// when they stay as they are, the values' texts when they become texts (Integer, Pop-Up, Date, ... to
// Text), 0 when the change makes no texts.
int LongestTextAfterTypeChange(const CorvalinPDB& db, int field, int newType);

// A popup item header with an empty key (no default item).
PopupItem EmptyPopupItem();
bool IsEmptyPopupItem(const PopupItem& item);

}  // namespace corvalin
