// The rules of the designer's property panel that need no window: which field types an item may take as
// its data source, which fields may decide a conditional item, the line heights of the item fonts, the
// names of the item actions and record modes, and when a second action is offered.
#pragma once

namespace corvalin {
namespace designer {

// The 36 item actions in code order, and the five record modes of "Jump to Form in other DB".
constexpr int kActionCount = 36;
extern const char* const kActionNames[kActionCount];
extern const char* const kRecordModeNames[5];
// The eight item fonts in code order.
extern const char* const kFontNames[8];

constexpr int kActionJumpToForm = 1;
constexpr int kActionJumpToOtherDatabase = 25;
constexpr int kActionSetFocusToControl = 35;

// Whether a field of the type is offered in the Data Source list of an item of the type.
bool DataSourceOffered(int itemType, int fieldType);
// Whether a field of the type may be a condition field (1-12 and 14-17).
bool ConditionFieldOffered(int fieldType);
// The line height in pixels of an item font: Large 14, Symbol 10, Symbol 7 7, LED 19, Large Bold 15,
// every other 11.
int FontLineHeight(int font);
// height / line height of the font, at least 1.
int LinesOf(int height, int font);
// Whether Action 2 is offered while action 1 has the code.
bool SecondActionOffered(int action1Code);

}  // namespace designer
}  // namespace corvalin
