/*
 * Carries out the record editor's row commands that reach past the row: field buttons pick an
 * External value or follow the field into another database, the date and time buttons write the
 * shared menus' choice into the row's picker, and Image rows draw or open the image menu. Each
 * command checks the row index against TEditRecord::kRowCount first and reports each change
 * through FieldControlChanged or MarkFieldChanged.
 */
#include "record_editor_commands.h"

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMouseEvent>

#include "check_date_time_edit.h"
#include "corvalin_pdb.h"
#include "edit_record.h"
#include "external_fields.h"
#include "record_links.h"
#include "record_menus.h"

namespace corvalin {

namespace {

// Label property that keeps the pen position between mouse events; an unset property reads as the
// point (0, 0).
const char kPenProperty[] = "pen";

QPoint BelowButton(const FieldRow& row) {
  // Menus open at the bottom-left corner of the row's button, or of its picker when it has none;
  // the point is null when the row has neither.
  QWidget* anchor = row.button ? static_cast<QWidget*>(row.button) : static_cast<QWidget*>(row.picker);
  return anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QPoint();
}

}  // namespace

void EditorFieldButtonClick(TEditRecord& editor, int row) {
  CorvalinPDB* db = editor.Database();
  if (!db || !editor.Owner() || row < 0 || row >= TEditRecord::kRowCount) return;
  const int field = editor.Row(row).field;
  if (field < 0) return;
  if (db->GetInfo().fields[field].type == kFieldExternal) {
    // The controls go into the buffer first so the chooser sees the current edits, and they are
    // reloaded only when it set a value.
    editor.StoreRecordValues();
    if (editor.Buffer() && SelectExternalValue(field, nullptr, db, editor.Owner()->CurrentRecord(), editor.Buffer()))
      editor.LoadRecordValues();
    return;
  }
  FollowContext context;
  context.main = &editor.Main();
  context.owner = editor.Owner();
  context.opener = editor.Neighbours().opener;
  // The context is a local, so these lambdas that hold the editor by reference cannot outlive this
  // call.
  context.writeRecord = [&editor] { return editor.SaveRecord(); };
  context.recordIndex = [&editor] { return editor.RecordShown(); };
  FollowField(context, field);
}

void EditorDateButtonClick(TEditRecord& editor, int row) {
  if (row < 0 || row >= TEditRecord::kRowCount || editor.ReadOnlyValues()) return;
  const FieldRow& r = editor.Row(row);
  CheckDateTimeEdit* picker = r.picker;
  if (!picker) return;
  const DateMenuEntry entry = ExecDateMenu(editor.Main(), &editor, BelowButton(r));
  if (entry == DateMenuEntry::kNone) return;
  if (entry == DateMenuEntry::kChooseDate) {
    // Choose Date keeps the picker's date, checks it and leaves the user typing in it.
    picker->SetChecked(true);
    picker->Edit()->setFocus();
  } else {
    int month, day, year;
    DateOfEntry(entry, &month, &day, &year);
    picker->SetDate(QDate(year, month, day));
    picker->SetChecked(entry != DateMenuEntry::kNoDate);
  }
  editor.FieldControlChanged(row);
}

void EditorTimeButtonClick(TEditRecord& editor, int row) {
  if (row < 0 || row >= TEditRecord::kRowCount || editor.ReadOnlyValues()) return;
  const FieldRow& r = editor.Row(row);
  CheckDateTimeEdit* picker = r.picker;
  if (!picker) return;
  const TimeMenuEntry entry = ExecTimeMenu(editor.Main(), &editor, BelowButton(r));
  if (entry == TimeMenuEntry::kNone) return;
  if (entry == TimeMenuEntry::kChooseTime) {
    picker->SetChecked(true);
    picker->Edit()->setFocus();
  } else if (entry == TimeMenuEntry::kNoTime) {
    // No Time sets midnight directly; TimeOfEntry's hour 255 is not a valid QTime hour.
    picker->SetTime(QTime(0, 0, 0));
    picker->SetChecked(false);
  } else {
    int hour, minute, second;
    TimeOfEntry(entry, &hour, &minute, &second);
    picker->SetTime(QTime(hour, minute, second));
    picker->SetChecked(true);
  }
  editor.FieldControlChanged(row);
}

void EditorImageMouse(TEditRecord& editor, int row, QMouseEvent* event, bool pressed) {
  CorvalinPDB* db = editor.Database();
  if (!db || row < 0 || row >= TEditRecord::kRowCount || !event || editor.ReadOnlyValues()) return;
  const FieldRow& r = editor.Row(row);
  QLabel* image = r.image;
  if (!image || r.encrypted || r.field < 0) return;
  if (pressed && event->button() == Qt::RightButton) {
    const QPoint at = image->mapToGlobal(event->position().toPoint());
    if (ExecImageMenu(editor.Main(), &editor, at, image)) db->MarkFieldChanged(r.field);
    return;
  }
  QPoint pen = image->property(kPenProperty).toPoint();
  if (ImageMouse(image, event, pressed, &pen)) db->MarkFieldChanged(r.field);
  image->setProperty(kPenProperty, pen);
}

}  // namespace corvalin
