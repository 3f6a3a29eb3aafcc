/*
 * Builds the sample in a CorvalinPDB in memory and saves it once, at the end. The eight fields are
 * defined first by overwriting layout slots 0 to 7, and the Group popup items are added. Each row
 * is then converted from text into a record buffer and added. Last, one view is set up and, for
 * kSampleStartView, made the start view and applied. The path is set and Save called only after
 * all of that, so a failed record addition returns 0 before anything is written.
 */
#include "sample_database.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "corvalin_pdb.h"
#include "field_values.h"
#include "record_image.h"

namespace corvalin {

namespace {

// Layout slot of each sample field, in record order; the same index serves DefineField,
// SetFieldFromText and the view's columns.
enum SampleField { kName, kGroup, kVisits, kBalance, kActive, kBirthday, kCallTime, kNotes, kFieldsUsed };

// Starts from the slot's current definition, so members not set here (such as exportFlag and
// editorVisible, which the view copies below) keep their values; snprintf cuts a long name to the
// field's buffer.
void DefineField(CorvalinPDB& db, int j, int type, const char* name, int length, int width) {
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  f.length = length;
  f.width = width;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

}  // namespace

int CreateSampleDatabase(const char* path, SampleStart start) {
  CorvalinPDB db;
  db.SetName("Sample Contacts");
  DefineField(db, kName, kFieldText, "Name", 30, 110);
  DefineField(db, kGroup, kFieldPopup, "Group", 20, 70);
  DefineField(db, kVisits, kFieldInteger, "Visits", 4, 45);
  DefineField(db, kBalance, kFieldFloat, "Balance", 2, 60);  // two decimals
  DefineField(db, kActive, kFieldCheckBox, "Active", 1, 40);
  DefineField(db, kBirthday, kFieldDate, "Birthday", 4, 70);
  DefineField(db, kCallTime, kFieldTime, "Call At", 4, 60);
  DefineField(db, kNotes, kFieldNote, "Notes", 200, 150);
  // Typing a letter in the list finds a name.
  db.Layout().SetQuickSearchField(kName);
  // Every row's group text below is one of these four items.
  for (const char* item : {"Family", "Friends", "Work", "Club"}) db.Popups().AddPopupItem(item, kGroup);

  struct Row {
    const char* name;
    const char* group;
    const char* visits;
    const char* balance;
    const char* active;
    const char* birthday;
    const char* callTime;
    const char* notes;
  };
  // Values as text, converted by field type: dates are month/day/year (14 in "03/14/1985" is the
  // day), times carry am or pm, and balances have two decimals.
  const Row rows[] = {
      {"Ada Brenner", "Work", "12", "250.75", "TRUE", "03/14/1985", "9:30 am", "Prefers mornings"},
      {"Jonas Ekdahl", "Friends", "3", "-12.50", "FALSE", "11/02/1990", "6:15 pm", "Owes a book"},
      {"Mila Horvat", "Family", "27", "0.00", "TRUE", "07/21/1978", "12:00 pm", ""},
      {"Tomas Varga", "Club", "8", "1020.40", "TRUE", "01/30/1969", "8:45 pm", "Club treasurer"},
      {"Ines Sandoval", "Work", "1", "75.00", "FALSE", "05/09/1995", "2:10 pm", "New contact"},
      {"Olek Nowicki", "Friends", "15", "33.33", "TRUE", "12/24/1982", "8:05 am", "Call on Sundays"},
  };
  for (const Row& r : rows) {
    // A new buffer per row, initialised before any field is set, so no value of the previous row
    // carries over.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, kName, r.name, nullptr, buffer.data());
    SetFieldFromText(db, kGroup, r.group, nullptr, buffer.data());
    SetFieldFromText(db, kVisits, r.visits, nullptr, buffer.data());
    SetFieldFromText(db, kBalance, r.balance, nullptr, buffer.data());
    SetFieldFromText(db, kActive, r.active, nullptr, buffer.data());
    SetFieldFromText(db, kBirthday, r.birthday, nullptr, buffer.data());
    SetFieldFromText(db, kCallTime, r.callTime, nullptr, buffer.data());
    SetFieldFromText(db, kNotes, r.notes, nullptr, buffer.data());
    if (db.AddRecordEx(buffer.data(), 1) != 1) return 0;
  }

  // The view "By Name": name, group and visits, sorted by name.
  db.Layout().SetViewCount(1);
  ViewDefinition view = db.GetInfo().views[0];
  std::snprintf(view.name, sizeof view.name, "%s", "By Name");
  std::memcpy(view.fieldOrder, db.GetInfo().fieldOrder, sizeof view.fieldOrder);
  for (int j = 0; j < kFieldCount; ++j) {
    // Name, Group and Visits take their field widths (110, 70 and 45); every other column of the
    // kFieldCount slots gets width 0.
    view.columns[j].width = j == kName || j == kGroup || j == kVisits ? db.GetInfo().fields[j].width : 0;
    view.columns[j].exportFlag = db.GetInfo().fields[j].exportFlag;
    view.columns[j].editorVisible = db.GetInfo().fields[j].editorVisible;
  }
  view.sortKeys[0] = SortKey{static_cast<uint8_t>(kName), 1};
  db.Layout().SetView(0, view);
  db.Layout().SetCurrentView(0);
  // 255 is used for the "no start view" case of kSampleStoredLayout.
  db.Layout().SetStartView(start == kSampleStartView ? 0 : 255);
  // Saved in its start view, in force: opening it changes nothing (the view applied at opening is the
  // one the file holds), so a first look at it leaves nothing to save.
  if (start == kSampleStartView) db.ApplyView(0);

  db.SetFilePath(path);
  return db.Save().ok ? 1 : 0;
}

}  // namespace corvalin
