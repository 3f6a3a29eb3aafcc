// The operations that change record 0 of an open database (its layout and the settings kept with it),
// as the database gives them out (CorvalinPDB::Layout): a light object over the database's record 0 and
// its modified flag, made for a call or a few and never kept past the database. Reading record 0 is the
// database's GetInfo. Each operation marks the database changed itself where it says so, so that no
// caller has to remember to.
#pragma once

#include <cstdint>
#include <vector>

#include "db_info.h"
#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;  // corvalin_pdb.h
struct Formula;  // formulas.h

class DatabaseLayout {
 public:
  DatabaseLayout(DbInfoRecord& layout, int32_t& modified) : layout_(layout), modified_(modified) {}

  // ---- Settings of record 0 that the windows change, one at a time ----
  // Every operation below marks the database changed (IsModified) when it leaves record 0 otherwise than
  // Save would have written it before (Change), and only then: the change is saved or asked about at
  // close, and an operation that stores what record 0 already holds (a dialog's OK with nothing changed)
  // is no change. These two never mark: where the list window was, its own place and not a
  // change of the database (the record or list row it last showed, and the field-order place of the
  // field that the last search matched in), saved with the next change or save of anything else.
  void RememberPosition(uint32_t position) { layout_.lastPosition = position; }
  void RememberFoundColumn(uint8_t column) { layout_.lastFindField = column; }
  // The Find dialog's options: the field searched (255: all fields), case sensitivity, begins-with.
  void SetSearchOptions(uint8_t field, uint8_t caseSensitive, uint8_t beginsWith) {
    Change([&] {
      layout_.searchField = field;
      layout_.caseSensitive = caseSensitive;
      layout_.beginsWith = beginsWith;
    });
  }
  void SetSearchField(uint8_t field) {
    Change([&] {
      layout_.searchField = field;
    });
  }
  // The field whose values typing in the list finds.
  void SetQuickSearchField(uint8_t field) {
    Change([&] {
      layout_.quickSearchField = field;
    });
  }
  // Sorts by one field: key 1 becomes the field in the direction (1 ascending), keys 2 and 3 none.
  void SortByOneField(uint8_t field, uint8_t direction) {
    Change([&] {
      layout_.sortKeys[0].field = field;
      layout_.sortKeys[0].direction = direction;
      for (int k = 1; k < kSortKeyCount; ++k) layout_.sortKeys[k].field = 255;
    });
  }
  // Field j's column width in the list (0 hides it) and its stored length.
  void SetFieldWidth(int field, int32_t width) {
    Change([&] {
      layout_.fields[field].width = width;
    });
  }
  void SetFieldLength(int field, int32_t length) {
    Change([&] {
      layout_.fields[field].length = length;
    });
  }
  // Whether field j's popup items are kept sorted by their text.
  void SetPopupSorted(int field, uint8_t sorted) {
    Change([&] {
      layout_.popupSorted[field] = sorted;
    });
  }
  // The filter rows of the database (the current filter, not a view's).
  void SetFilterRows(const FilterRow (&rows)[kFilterRowCount]) {
    Change([&] {
      for (int r = 0; r < kFilterRowCount; ++r) layout_.filterRows[r] = rows[r];
    });
  }
  // Views: the count (the views beyond it are unused), the current and the starting view (255: none),
  // and a new view appended after the others (the caller has checked that there is room); its number.
  void SetViewCount(uint32_t n) {
    Change([&] {
      layout_.viewCount = n;
    });
  }
  void SetCurrentView(uint8_t view) {
    Change([&] {
      layout_.currentView = view;
    });
  }
  void SetStartView(uint8_t view) {
    Change([&] {
      layout_.startView = view;
    });
  }
  int AddView(const ViewDefinition& view) {
    const uint32_t n = layout_.viewCount;
    Change([&] {
      layout_.viewCount += 1;
      layout_.views[n] = view;
    });
    return static_cast<int>(n);
  }
  // Work the next opening does: sort the records, recalculate them.
  void RequestResort() {
    Change([&] {
      layout_.resortPending = 1;
    });
  }
  void RequestRecalculation() {
    Change([&] {
      layout_.pendingRecalc = 1;
    });
  }
  // The next number a Unique field gives out: set, or raised to at least `value`.
  void SetNextUniqueValue(uint32_t value) {
    Change([&] {
      layout_.nextUniqueValue = value;
    });
  }
  void RaiseNextUniqueValue(uint32_t value) {
    if (value > layout_.nextUniqueValue) SetNextUniqueValue(value);
  }
  // Clears record 0's mark that the records are enciphered with a password (flag 0x10). Like the other
  // cipher marks below it leaves the modified flag alone: the cipher operations say whether the database
  // changed (deciphering a file just opened changes nothing that a save would keep).
  void ClearPasswordEncryptedMark();

  // ---- Record 0 as a whole, and the settings in it that operations change ----
  // Installs a whole new record 0 edited aside (the design dialogs' working copy, a converted or merged
  // layout, a fixture) and marks the database changed. A layout that breaks what every record 0 holds
  // (LayoutFault) is refused: false, and the database is as it was.
  bool ReplaceLayout(const DbInfoRecord& layout);
  // Field j's definition as the field dialog makes it: refused (false, nothing changed) for a field
  // outside 0-99, a type outside the 19 types, a negative length or width or a name that does not end
  // within its room; else it goes in, its list width, editor visibility and export flag also into the
  // current view's column (when the current view is one), and the database is marked changed.
  bool DefineField(int field, const FieldDefinition& definition);
  // Field j's whole definition, or its type alone (its stored length: SetFieldLength).
  void SetFieldDefinition(int field, const FieldDefinition& definition) {
    Change([&] {
      layout_.fields[field] = definition;
    });
  }
  void SetFieldType(int field, int32_t type) {
    Change([&] {
      layout_.fields[field].type = type;
    });
  }
  // Field j's formula written into its definition as StoreFormula writes it (formulas.h); false, nothing
  // changed, where StoreFormula refuses it.
  bool SetFormula(int field, const Formula& formula);
  // The three sort keys.
  void SetSortKeys(const SortKey (&keys)[kSortKeyCount]);
  // One filter row of the database, or only whether it takes part.
  void SetFilterRow(int row, const FilterRow& filter) {
    Change([&] {
      layout_.filterRows[row] = filter;
    });
  }
  void EnableFilterRow(int row, int32_t enabled) {
    Change([&] {
      layout_.filterRows[row].enabled = enabled;
    });
  }
  // View n's whole definition (0-19), or its list width of field j.
  void SetView(int n, const ViewDefinition& view) {
    Change([&] {
      layout_.views[n] = view;
    });
  }
  void SetViewColumnWidth(int n, int field, int32_t width) {
    Change([&] {
      layout_.views[n].columns[field].width = width;
    });
  }
  // View n made from the database's own settings (InitViewFromDatabase), or removed (DeleteView): the
  // view table operations of view_table.h on the database's record 0.
  void ResetViewFromLayout(int n);
  bool RemoveView(int n);
  // The Find dialog's text (cut to 34 characters, the rest of its room zeroed).
  void SetSearchText(const char* text);
  // Whether records carry sync headers (the record-header option).
  void SetRecordHeadersOn(bool on) {
    Change([&] {
      layout_.recordHeadersOn = on ? 1 : 0;
    });
  }
  // Unique numbers handed out for a record being made: the numbers below `next` given out (a row's own
  // Unique number taken in), `next` becoming the next one. The counter is saved in record 0, so a number
  // handed out is a change of the database even before a record takes it.
  void HandOutUniqueValuesBelow(uint32_t next) {
    Change([&] {
      layout_.nextUniqueValue = next;
    });
  }
  // The handheld record editor's width adjustment (a signed 16-bit number).
  void SetEditorWidthAdjust(int16_t adjust) {
    Change([&] {
      layout_.word12270 = adjust;
    });
  }
  // The database's next alarm: its time, the record and that record's key (from its sync header); the
  // time alone cleared (0: no alarm).
  void SetNextAlarm(uint32_t time, uint32_t record, const RecordSyncHeader& header);
  void ClearNextAlarm() {
    Change([&] {
      layout_.nextAlarm = 0;
    });
  }
  // The partner and time of the last merge.
  void NoteMerge(const uint8_t (&partnerId)[8], uint32_t time);

 private:
  // Runs an edit of record 0 (and gives its result); marks the database changed when record 0 as Save
  // writes it (RecordZeroImage) differs afterwards. A database marked already needs no comparing.
  template <class Edit>
  auto Change(Edit edit) -> decltype(edit()) {
    if (modified_) return edit();
    struct Compare {
      DatabaseLayout& layout;
      const std::vector<uint8_t> before;
      ~Compare() {
        if (RecordZeroImage(layout.layout_) != before) layout.modified_ = 1;
      }
    } compare{*this, RecordZeroImage(layout_)};
    return edit();
  }

  DbInfoRecord& layout_;
  int32_t& modified_;
};

// What a window or a run keeps in record 0 for itself, as the database gives it out (CorvalinPDB::
// Remembered): a run's own filter, the search a window runs for itself, the default view a view list
// starts with. They go into record 0 (and are saved with the next save of anything else) but are never
// a change of the database: none of them marks it changed, so an unchanged database stays unchanged and
// a changed one changed.
class RememberedSettings {
 public:
  // `owner`, the database whose record 0 this is (null: a record 0 of no database): while it holds what
  // its file holds, what is remembered is taken as held too, so that a change that later comes back
  // leaves it unchanged.
  explicit RememberedSettings(DbInfoRecord& layout, CorvalinPDB* owner = nullptr) : layout_(layout), owner_(owner) {}

  // Every filter row off, so that the filter shows every record.
  void ShowEveryRecord();
  // The view list of a database without views: `view` as view 0, the only one, and the current view.
  void ListDefaultView(const ViewDefinition& view, uint8_t currentView);

 private:
  // The layout operations over this record 0, their changed mark going nowhere.
  DatabaseLayout Unmarked() { return DatabaseLayout(layout_, unmarked_); }
  // Runs `edit` (of Unmarked()), then takes record 0 as held when the owner was unchanged before it.
  template <class Edit>
  void Remember(Edit edit);

  DbInfoRecord& layout_;
  CorvalinPDB* owner_;
  int32_t unmarked_ = 0;
};

// What a record 0 must hold before a database takes it (ReplaceLayout): a field order that holds each
// field exactly once, sort keys and enabled filter rows that name fields, at most 20 views and a current
// and starting view among them (or none). Null when it holds all that, else what it breaks.
const char* LayoutFault(const DbInfoRecord& layout);

}  // namespace corvalin
