// The record editor's field commands that reach beyond its rows: the field buttons of Link, Linked,
// Relationship, DB Popup and External rows, the date and time menus of Date and Time rows, and drawing
// and the image menu on Image rows. The popup value menus pass these on to them.
#pragma once

class QMouseEvent;

namespace corvalin {

class TEditRecord;

// TEditRecord::LinkButtonClick, LinkedButtonClick, RelationshipButtonClick, DbPopupButtonClick and
// ExternalButtonClick, by the row's field type.
void EditorFieldButtonClick(TEditRecord& editor, int row);
// TEditRecord::DateButtonClick and TimeButtonClick: the menus on the row's picker.
void EditorDateButtonClick(TEditRecord& editor, int row);
void EditorTimeButtonClick(TEditRecord& editor, int row);
// TEditRecord::ImageMouseDown / ImageMouseMove: drawing with the left button, the image menu on the right.
void EditorImageMouse(TEditRecord& editor, int row, QMouseEvent* event, bool pressed);

}  // namespace corvalin
