// One open database held wholly in memory: the file header, record 0, the popup tables of the 100
// fields, the deleted-record log and up to 64,999 data records, each kept as its packed image.
//
// Created empty, filled by Open, changed record by record and written back whole by Save. Engine
// operations report by return value (1 success, 0 failure, -1 refused) and put message texts into the
// caller's buffer. One thread at a time uses an object; different objects may be used by different
// threads at once (the threading contract is in engine_context.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database_handle.h"
#include "database_layout.h"
#include "pdb_format.h"
#include "popups.h"
#include "record_entry.h"
#include "database_result.h"

namespace corvalin {

class DeletedRecordLog;  // deleted_log.h
class FormPDB;
class RecordIO;          // record_io.h
class RecordIOFile;
class UIDMap;
class ReadableFile;      // file_system.h
class WritableFile;
struct DatabaseState;    // internal/database_state.h
struct OpeningTag;
struct FileInfo;
struct SaveOptions;      // save_options.h
struct SaveResult;
struct LinkFilter;  // filters.h
struct OpenedDatabase;  // below
struct PendingPick;    // field_values.h
struct WindowBinding;  // window_links.h

constexpr uint32_t kMaxRecords = 64999;

// What one recalculation shows, given with the call.
struct RecalculateOptions {
  bool quiet = false;  // no progress through the host
};
constexpr uint32_t kAppendIndex = 65000;  // PutRecord index meaning "append"

class CorvalinPDB {
 public:
  CorvalinPDB();
  // Tool builds: constructs the object and sets its file path.
  explicit CorvalinPDB(const char* path);
  ~CorvalinPDB();
  // The engine's own: an object that is opened at once (OpenDatabaseObject), made as a new one but
  // without record 0's defaults and the new sync headers, ids and stamps of record 0 and the popup
  // tables, all of which Open takes from the file or, when it refuses the file, makes as Init does. The
  // tag is defined in internal/database_state.h only.
  explicit CorvalinPDB(const OpeningTag&);
  CorvalinPDB(const CorvalinPDB&) = delete;
  CorvalinPDB& operator=(const CorvalinPDB&) = delete;

  // ---- Life cycle and state ----
  // The database is changed (IsModified) exactly when a save would write other bytes than its file
  // holds, leaving out what every save writes anew (the header's modification date, record 0's changed
  // attribute) and the list window's own place in record 0 (RememberPosition, RememberFoundColumn).
  // Every operation that may change what Save writes sets the mark's hint itself, and only such an
  // operation: what only reads or shows the database (the filter table) sets nothing. IsModified
  // compares a hinted change with what Open or the last Save held, so a change that came back (a view
  // switched there and back, a value edited back, a record written with the bytes it holds) is none.
  // Record 0's current view, sort keys and filter rows and the order of the records are saved with the
  // file (a device and the other programs read them), so a view or a sort that changes them marks.
  // Makes the object a new database: empty, default record 0, new sync headers, ids and stamps; changed,
  // as nothing of a file is held any more.
  void Init();
  // Empties the object (records, popup values, forms; not loaded); the mark stays as it was.
  void Clear();
  // Drops every data record: marks the database changed.
  void FreeRecords();
  void FreeForms();
  // A path of 1,024 characters or more is not cut (that would name another file): the path is emptied.
  void SetFilePath(const char* text);
  void SetCategory(const char* text);
  void SetPassword(const char* text);
  int HasPassword() const;
  void GetPassword(char* buffer, size_t size) const;
  // Notes the time (and, finer, the nanosecond time and size) of the file at `path`; 0 when unreadable.
  void RememberFileTime();
  // The same from facts of the file already at hand (those of the file Open read, taken when opened).
  void RememberFileTime(const FileInfo& facts);
  // 1 when the file at `path` is not the one last read or written (time or size differ, or it is gone).
  int FileChangedOnDisk() const;
  // The facts noted of that file, finer than its time in seconds: its modification time in nanoseconds
  // and its size (-1 when unknown).
  int64_t SeenFileTimeNs() const;
  int64_t SeenFileSize() const;
  // Room for the file path and the remembered password, the terminator included.
  static constexpr size_t kPathSize = 1024;
  static constexpr size_t kPasswordSize = 40;
  const char* GetName() const;
  // The database's name in the file header: marks the database changed.
  void SetName(const char* name);
  // The file header: name, attributes, dates, type and creator, the next unique id.
  const PdbHeader& Header() const;
  // Sets the header's modification date (the next Save sets it anew).
  void SetModificationDate(uint32_t date);
  const char* GetFilePath() const;
  uint32_t GetRecordCount() const;
  int IsLoaded() const;
  void SetLoaded(int flag);
  // 1 when a save would write other bytes than the file holds (see Life cycle above); worked out once
  // for each hinted change, and 1 for any change while nothing of a file is held (a new database).
  int IsModified() const;
  // 1: the caller's word that the database is changed (a change the engine does not see, an undo that
  // puts back a changed state): changed whatever a save would write, until a save or SetModified(0).
  // 0: what the object holds now counts as what its file holds, as after a save.
  void SetModified(int flag);
  // With it on, the object shows nothing of its own: no security refusal box, no recalculation progress.
  int IsQuiet() const;
  void SetQuiet(int flag);
  const DbInfoRecord& GetInfo() const;
  // Record 0 of the file at `path` read into the object (ReadDbInfoFromFile over the present record 0), as
  // a program that shows a database's layout without its records reads it: a reading, so the database
  // is not marked changed. 1 read; 0 (record 0 as it was) when the file gives no whole record 0.
  int ReadLayoutFromFile(const char* path);
  // Makes the object what opening `source`'s file and then dropping its data records would give, from
  // `source` as it is in memory (no file read): its file header, record 0, popup lists and deleted-record
  // log, its path, password and the facts of its file, and no records. The object's own row-header mode,
  // SQL text form and quiet setting stay; it is loaded and unchanged. 1 done; 0 when memory ran out (the
  // object then a new database). `source` is left as it is.
  int CopyWithoutRecords(const CorvalinPDB& source);

  // ---- Record 0's operations ----
  // The operations that change the layout and settings of record 0 (database_layout.h), each marking
  // the database changed as it says; reading record 0 is GetInfo.
  DatabaseLayout Layout();
  // What a window or a run keeps in record 0 for itself (database_layout.h): never a change of the
  // database, so it leaves the changed mark as it is.
  RememberedSettings Remembered();
  // Numbers and stamps handed out for a record or popup item being made (the layout's
  // HandOutUniqueValuesBelow gives out Unique numbers). The serial is used up in record 0, which a save
  // writes: the database is changed.
  // A new sync header for a record: the next serial (used up) and created and modified stamps of now.
  void NewRecordSyncHeader(RecordSyncHeader* header);
  // The same for a new popup item (its serial, stamps and a new id).
  void NewPopupItemHeader(PopupItem* item);

  // The visible-record table of the list window that shows the database (FilterTable): the filter
  // operations fill and read the bound table. Bind gives the window's table (null: none); Unbind drops
  // the binding only when it is that table, so that a window closing never unbinds another one's.
  void BindFilterTable(FilterTable* table);
  void UnbindFilterTable(const FilterTable* table);
  FilterTable* BoundFilterTable() const;
  // The list window that shows the database (WindowBinding, window_links.h, owned by the program): the
  // filter operations apply its link filter (WindowLinkFilter). Bind and Unbind as for the filter table;
  // null: none, as for every object of the tool builds.
  void BindWindow(const WindowBinding* window);
  void UnbindWindow(const WindowBinding* window);
  const WindowBinding* BoundWindow() const;
  // The forms of the database's forms data file, loaded on first need (null: none loaded). SetForms
  // takes the object over and deletes the one held before.
  FormPDB* Forms() const;
  void SetForms(FormPDB* owned);

  // ---- Records (index 0 = PDB record 102) ----
  // Record i's entry, to read (null when i >= count); records change through the operations below.
  const RecordEntry* GetRecordEntry(uint32_t i) const;
  const uint8_t* GetRecordImage(uint32_t i, uint32_t* size = nullptr) const;
  // Record i expanded into a new full-size buffer; null when there is none or memory runs out.
  RecordBuffer GetRecordCopy(uint32_t i) const;
  // Record i into a full-size buffer of FullRecordSize() bytes (emptied first); 0 when there is none.
  int ExpandRecord(uint32_t i, uint8_t* buffer);
  // ---- Record writers: the doors ----
  // Outside the engine a record's bytes change only through these (docs/developing.md, "Record
  // doors"): the record writer that keeps what it was not asked to change (PutRecordKeepingValues,
  // kept_values.h), the new-record doors and the whole-record doors below, SetRecordHeader and the
  // changed marks. The writers that rebuild a record from a full-size buffer are the engine's own.
  // Every door stores only values the rule of given values stores (value_judge.h: a Float as the text
  // StoredFormOf makes of its number, "1.005" in a Float of 2, "-0", "abc" and "1e400" refused; a Check-Box
  // 0 or 1; a Date a day the rule stores or none; a Time 00:00:00-23:59:59 or none): a new record's every
  // value, and each value a replacing door changes (a value that comes back with the bytes the record
  // holds keeps them, whatever program left them). A refused value refuses the whole call, the record and
  // the database as they were: the rule's sentence naming the field goes to the trace and into
  // `refusal` (may be null; emptied when nothing was refused).
  // A new record from a fresh buffer (with a new header when the flag is set and the buffer has one),
  // sorted and stamped: 1 appended, 0 refused (every slot in use, a record over 65,535 bytes, a value the
  // rule refuses).
  int AddRecordEx(uint8_t* buffer, int newHeader, std::string* refusal = nullptr);
  int AddRecord(uint8_t* buffer, std::string* refusal = nullptr);
  // The doors that take packed images or field lists store only records a file can hold: each is
  // judged as Open judges a file's records (RecordJudge, file_checks.h) and refused where Open would
  // refuse the file holding it (a Float of 18 bytes, an Integer of 3, a field longer than the record,
  // ...; the cause goes to the trace); bytes after its fields are left out, as Open leaves them out.
  // A new record holding a whole packed image byte for byte (with `assign` and record headers on, a new
  // sync header in place of its own, and fresh Unique numbers); `uniqueId` (null: none) its record id.
  // The new index, or -1 when refused (empty or over 65,535 bytes, every slot in use, a value the rule
  // refuses) or out of memory.
  int AppendRecordImage(const uint8_t* image, uint32_t size, int assign, const uint8_t* uniqueId,
                        std::string* refusal = nullptr);
  // Record bodies (the 100 length-prefixed field entries after a record's lead: the header-length byte
  // and, when there is one, the 22-byte sync header). The body of an image starts at RecordBodyOffset.
  // A new record of the body, each value as given: a new sync header when the database keeps record
  // headers (else a lead byte 0) and fresh Unique numbers. The new index, or -1.
  int AppendRecordValues(const uint8_t* body, uint32_t length, std::string* refusal = nullptr);
  // Record i's field list becomes `body`, each value byte for byte as given (a writer that builds it
  // value by value, keeping the stored bytes of the values it does not set), its lead (header-length
  // byte and sync header, no new stamp) as it is. False (the record unchanged) for a missing record, a
  // record over 65,535 bytes, a changed value the rule refuses or memory running out. Marks the database
  // changed; the caller marks the record changed.
  bool ReplaceRecordValues(uint32_t i, const uint8_t* body, uint32_t length, std::string* refusal = nullptr);
  // Record i becomes a whole packed image byte for byte, its changed attribute cleared (another copy's record
  // a sync or merge takes, or the record's own with a header it lacked). False (the record unchanged) for
  // a missing record, an empty image or one over 65,535 bytes, a changed value the rule refuses, memory
  // running out.
  bool TakeRecordImage(uint32_t i, const uint8_t* image, uint32_t size, std::string* refusal = nullptr);
  // The same two for record `record` of another open database `source` (a merge's copy of a record from
  // one copy into another): AppendRecordImage and TakeRecordImage of its stored image, where each value of
  // a field that `source` defines alike (the same type; a Float with the same decimals) keeps the bytes
  // the source holds, as its Open or its doors let them in ("3.14159" in a Float of 2 stays); the values
  // of other fields are judged as above. -1 / false also when `source` has no record `record`.
  int AppendRecordFrom(const CorvalinPDB& source, uint32_t record, int assign, std::string* refusal = nullptr);
  bool TakeRecordFrom(uint32_t i, const CorvalinPDB& source, uint32_t record, std::string* refusal = nullptr);
  // A record of a database file read as Open reads its records: the `length` bytes at `offset` of `file`,
  // appended as AppendRecordImage appends them (no new header, attributes 0), each value as the file holds
  // it (a form another program left kept, as Open keeps it), the record judged as Open judges it. For a
  // reader that takes a file's records one at a time (the table merge's snapshot of its last merge). The
  // new index, or -1 when the bytes cannot be read, Open would refuse the record, or memory ran out.
  int AppendRecordFromFile(ReadableFile& file, uint64_t offset, uint32_t length);
  // The access password that opening asks for (OpenAccessLevel 1): 1 with the text in the buffer; 0 with
  // an empty buffer when opening asks for none.
  int OpenPassword(char* buffer, size_t size) const;
  // Marks record i changed (its attribute 0x40) and the database modified; ClearRecordDirty clears that
  // attribute (saved in the record list, so a change of the database when it was set). 0 when the slot
  // is empty, else 1.
  int MarkRecordDirty(uint32_t i);
  int ClearRecordDirty(uint32_t i);
  void DeleteRecord(uint32_t i, int keepSlot);
  void CompactRecords();
  // Mode 0 deletes the records that pass the filter, 1 those that do not, 2 all; returns 0. Without the
  // tell flag, or when the layout has no Link field, the records are tested, deleted and compacted in
  // one pass; otherwise the host's cascade (EngineHost::DeleteLinkedRecords) is asked before each one.
  int DeleteRecordsByFilter(int mode, int tellWindow);
  // Tool builds: with useFilter 0 every record counts as passing the filter.
  int DeleteRecordsByFilter(int mode, int tellWindow, int useFilter);
  int GetRecordHeader(uint32_t i, RecordSyncHeader* header) const;
  int FindRecordByKey(const RecordKey& key) const;


  // ---- Popup value tables ----
  // The 100 fields' popup tables (records 1-100); new items take their headers from record 0, and
  // adding or removing one through a text marks the database changed.
  PopupTables& Popups();
  const PopupTables& Popups() const;

  // ---- Deleted-record log ----
  const DeletedRecordLog& DeletedLog() const;
  // The fields (each image after its lead byte, without slack) of the records that the file Open read
  // last marked deleted without a sync header: deletions no deleted-record log can name, which a
  // synchronisation carries to the other copy by the record of the same fields. Not saved.
  const std::vector<std::string>& KeylessDeletions() const;
  int FindDeletedRecord(const RecordKey& key, DeletedEntry* out) const;
  int RemoveDeletedRecord(const RecordKey& key);

  // ---- Record 0 ----
  void SetDefaultLayout();

  // ---- Opening and saving ----
  // Open reads the whole file at `path`; with `recheck` the pending sort and recalculation are done
  // (ReCheckFlags). The result (database_result.h) is ok, with the access-level note when there is one;
  // or refused, with the cause and the sentence naming the file, and the object as a new one (no header,
  // record 0, popup values or records of the refused file). Temporary files that killed saves of the
  // same file left are removed. (OpenPath and OpenWithMessage, database_messages.h, show a refusal
  // through a host.)
  DatabaseResult Open(int recheck);
  // The same without the data records: the file is judged as Open judges it and its header, record 0,
  // popup lists and deleted-record log are read (nothing after them), the record table left empty; for a
  // reader that goes through the data records itself, piece by piece. With `file`, the file read is
  // handed over open (on success), so that such a reader takes the records from the very file the
  // layout came from, whatever has been saved over the path since.
  DatabaseResult OpenWithoutRecords();
  DatabaseResult OpenWithoutRecords(std::unique_ptr<ReadableFile>* file);
  void ReCheckFlags(int refilter);
  // Writes the whole file under a temporary name beside it, syncs it to the disk, renames it over
  // `path` and syncs the folder: ok (modified cleared), or failed with the cause and the sentence naming
  // the file (also given to the trace hook), the old file, `modified` and the header date as they were. A
  // file that may not be written (mode 0444) is not replaced. Temporary files that killed saves of the
  // same file left are removed. A file Open would refuse (a record or the layout its judge refuses:
  // file_checks.h) is not written at all: refused (EIO) with Open's words for the record and the field
  // as the cause ("Cannot Save File: <file> (record 106: field 2 (Price) (Float) holds 26 bytes where its
  // type keeps at most 17)"), the old file and the database as they were.
  [[nodiscard]] DatabaseResult Save();
  // The same, written as `options` say (save_options.h): the result tells success, or the errno value and
  // the words of the failure, and with keepSavedFile carries the file written.
  [[nodiscard]] SaveResult Save(const SaveOptions& options);
  // Writes the database as Save writes its file (the header's dates set as Save sets them, the marked
  // fields enciphered when the profile asks it) into `out`, a file the caller owns, syncs and ends: for a
  // copy that goes elsewhere whole (a device file). The database's own file and path stay as they are;
  // `modified` is cleared. A failure's result carries the errno value and its words (naming the database
  // the copy is of), the header dates as they were; a copy Open would refuse is refused as Save refuses
  // it, nothing written into `out`.
  [[nodiscard]] DatabaseResult SaveInto(WritableFile& out);

  // ---- Record images (full-size buffers) ----
  uint32_t FullRecordSize() const;

  // ---- Field values (field_values.cpp; their display text, filters, searches and sort comparisons are
  // free functions over the database: display_text.h, filters.h, search.h, sort.h, field_values.h) ----
  // `layout` gives the field definitions (null: this database). Changed values mark their field changed.
  // Prepares the buffer of a record that a record window opens (applyDefaults 1) or stores (0):
  // automatic and default values, pending picks, the link filter's Linked value, relationships and
  // calculated values. The picks waiting for window slot `windowSlot` are taken from `picks` (the list
  // windows' work area; null: none taken, as for a record prepared outside a window).
  // CopyRecordBetweenLayouts is the same operation.
  void ApplyRecordDefaults(int isNew, CorvalinPDB* layout, uint8_t* buffer, const LinkFilter* link,
                           int applyDefaults, uint32_t position, int windowSlot, PendingPick* picks = nullptr);
  void CopyRecordBetweenLayouts(int isNew, CorvalinPDB* layout, uint8_t* buffer, const LinkFilter* link,
                                int applyDefaults, uint32_t position, int windowSlot,
                                PendingPick* picks = nullptr);
  // The values that change on every save of a record: modification stamp, modified dates and times,
  // External plug-ins; a new record's serial (its header, which ApplyRecordDefaults gives it, names the
  // serial it will take, taken here, as it is stored).
  void ApplyAutomaticValues(int isNew, CorvalinPDB* layout, uint8_t* buffer, uint32_t position);

  // ---- Sorting, searching and recalculation ----
  // Sorting (sort.cpp). Up to three keys of record 0 (field 255 or any number outside 0-99 = none; key 1
  // decides, keys 2 and 3 break ties); records without a value for a key come first in both directions.
  // Sorts the table in place when key 1 is set and there are two or more records, then with `refilter`
  // rebuilds the bound filter table. 1 when the table was sorted, else 0. Records are saved in the order
  // of the table: a sort that changes it marks the database changed; a table already in order is left
  // as it is (records of equal keys keep their places) and unmarked.
  int Sort(int refilter);
  // The same; a non-null table is bound for the rebuild after sorting (the old binding comes back).
  int Sort(FilterTable* table);
  // Swaps two records in the stored order: marks the database changed.
  void SwapRecords(uint32_t i, uint32_t j);

  // Formulas and recalculation (recalc.cpp): the entry points; their steps are the engine's own
  // (internal/recalculation.h). Results 0, or -1 on failure.
  // Evaluates the Calculated and Conditional fields of a full-size buffer at `position`.
  int RecalculateRecordFields(CorvalinPDB* layout, uint8_t* buffer, uint32_t position);
  // The fields whose values changed since the marks were last cleared (every one at Init and Open):
  // what the recalculation after a record is stored asks.
  void MarkFieldChanged(int field);
  void ClearFieldChanged(int field);
  bool IsFieldChanged(int field) const;
  // 1 when a Calculated field uses the previous record's value.
  int HasPreviousRecordCalculations() const;
  // Whole-database recalculation from `first` (nothing, result 0, where the profile does not recalculate),
  // showing its progress through the host unless the database is quiet (SetQuiet) or the options given
  // with the call say so.
  int Recalculate(uint32_t first);
  int Recalculate(uint32_t first, const RecalculateOptions& options);
  int RecalculateAfterChange(uint32_t oldPosition, uint32_t newPosition);
  int RecalculateAfterChange(uint32_t from);  // both positions `from`
  int RecalculateAfterChange(uint32_t from, const RecalculateOptions& options);
  int SortAndRecalculate();
  int CreateFilterTable();

  // ---- Views and record headers ----
  // Makes view n (0 .. viewCount-1) current: its sort keys, filter rows, field order and columns; sorts
  // when the sort changed (always before any recalculation), recalculates what previous-record
  // calculations need and rebuilds the filter table when the filter changed. -1 when n is not below the
  // view count; 0 otherwise (a view with a view action is left to the list window and not applied).
  // Record 0 and the order of the records are saved with the file: the database is marked changed when
  // the view leaves them otherwise than they were, and only then (a view already current and in force,
  // as a start view saved with its database is, changes nothing).
  int ApplyView(int n);
  // Writes the header behind the header-length byte of record i's stored image; 0 when record i has no
  // entry or an image without room for it (first byte not 22), else 1 and the database marked modified
  // unless the record held that header already.
  int SetRecordHeader(uint32_t i, const RecordSyncHeader& header);

  // ---- Row-header mode and text rows (row_texts.cpp, row_texts.h) ----
  // Turns row-header mode on or off; turning it on while there is no exposed layout yet hides the two
  // row-header fields of the object's layout once (HandleRowHeader(true)). It is turned on before Open
  // (which then rebuilds the exposed layout from the file) or on a layout made from columns: once a file
  // is loaded its layout is the database's own, so turning the mode on then changes nothing and gives
  // false (a save would otherwise write the fields two places down from their values).
  bool SetRowHeaderMode(bool on);
  bool RowHeaderMode() const;
  // Nothing unless row-header mode is on. hide = false (the object holds the database's own layout):
  // the exposed layout becomes the row-header fields followed by fields 0-97. hide = true (the object
  // holds an exposed layout): the exposed layout keeps it and the object's fields, field order and the
  // two per-field tables move down two places, the last two places becoming unused fields.
  void HandleRowHeader(bool hide);
  // The object's own layout, or in row-header mode with ownLayout false the exposed one.
  const DbInfoRecord& LayoutImage(bool ownLayout) const;
  // 1 when row-header mode is on but the database keeps no record headers: no row can carry a header
  // then, so rows are refused (kNoRecordHeadersMessage, row_texts.h).
  bool RowHeadersRefused() const;
  // Dates and times read and written in their SQL forms ("%04d-%02d-%02d", "%02d:%02d:%02d") by the
  // text routines and SetFieldFromText; Calculated dates then take the locale form.
  void SetSqlTextForm(bool on);
  bool SqlTextForm() const;
  // Marks record i changed (and the database modified) and, with stamp, gives its header (when it has
  // one) a modification stamp of now. 0 when the slot is empty, else 1.
  int MarkRecordDirtyEx(uint32_t i, bool stamp);
  // Asks the desktop to recalculate every record when it next opens the file (this engine's tool builds
  // do not recalculate); marks the database modified, as every change of record 0 does.
  void RequestFullRecalculation();
  // The key of no item: 8 bytes 0xFF and 6 bytes 0 (the RecordKey form is identity.h's).
  static void SetEmptyRecordKey(uint8_t key[kRecordKeySize]);
  static void SetEmptyRecordKey(RecordKey* key);
  // The engine's log line: formats the message (at most 255 characters) and hands it to the host's
  // trace hook as "PDBLIB: <message>".
  static void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // The engine's own: the state behind the handle (internal/database_state.h, which only the engine's
  // sources and tests can include).
  DatabaseState& State() { return *state_; }
  const DatabaseState& State() const { return *state_; }

 private:
  // The raw record writers, reached by the engine's own code through RecordAccess
  // (internal/record_access.h); programs use the doors above.
  friend struct RecordAccess;
  // Stores a full-size buffer as record *index, or appends it for kAppendIndex; *index gets the final
  // position. Every value is the buffer's, cut to its slot. 1 stored; 0 refused (no such record, every
  // slot in use, packed image over 65,535 bytes) or out of memory, the record then as it was.
  int PutRecord(uint32_t* index, const uint8_t* buffer, int resort, int stamp);
  // AddRecordEx, AppendRecordImage, TakeRecordImage, ReplaceRecordValues and AppendRecordValues, the
  // values as given, unjudged.
  int AddRecordAsGiven(uint8_t* buffer, int newHeader);
  int AppendRawRecord(const uint8_t* image, uint32_t size, int assign, const uint8_t* uniqueId);
  bool ReplaceRecordData(uint32_t i, const uint8_t* image, uint32_t size);
  bool ReplaceRecordBody(uint32_t i, const uint8_t* body, uint32_t length);
  int AppendRecordBody(const uint8_t* body, uint32_t length);

  // ---- Steps of the operations above: Open's reader and Save's writer, sorting and recalculation ----
  void FreeDeletedRecords();
  // Logs record i (only a record with a sync header) at the front; past 4,087 entries the oldest goes.
  void LogDeletedRecord(uint32_t i);
  // Open's work (without the data records when withRecords is false) run inside GuardMemory
  // (engine_context.h), and that work itself: 1 read, 0 refused (into *result), -1 when memory ran out
  // part way.
  DatabaseResult ReadGuarded(int recheck, bool withRecords, std::unique_ptr<ReadableFile>* keepFile = nullptr);
  int ReadDatabaseFile(DatabaseResult* result, int recheck, bool withRecords, std::unique_ptr<ReadableFile>* keepFile);
  int ReadRecords(RecordIO& io);
  void ComputeLayout();
  // Where the data records start in the file ComputeLayout laid out: right after the deleted-record log.
  uint32_t FirstDataRecordOffset() const;
  // The whole file image into `out` (ComputeLayout first): 0, or the errno value of the first failure.
  int WriteImage(WritableFile& out);
  // What Save and SaveInto write, once they have judged it: the marked fields enciphered when the
  // profile asks it (and what that made judged again: EIO with the reason in *refused, nothing written,
  // when Open would refuse it), then the image.
  int WriteForSave(WritableFile& out, std::string* refused);
  int WriteHeader(WritableFile& out);
  int WriteRecordList(WritableFile& out);
  int WriteRecordListEntry(WritableFile& out, uint32_t offset, uint8_t attributes, const uint8_t uniqueId[3]);
  // The data records let go, as Open and Reset do before they fill the table (FreeRecords marks).
  void DropRecords();
  // View n taken into record 0 and the records sorted and filtered for it (ApplyView's work).
  int TakeView(int n);
  // The quicksort over slots first .. last (explicit stack, median of three).
  void QuickSortRecords(uint32_t first, uint32_t last);
  int HasCalculatedFields() const;
  int RecalculateFiltered();

  // Init; with newDatabase false record 0 and the popup tables' sync headers are left as they are.
  void Reset(bool newDatabase);
  // Makes the map from the noted list once the record table holds no image of the block it lies in.
  void KeepNoteOnlyWithBlock();
  // Record i's entry to change (null when i >= count).
  RecordEntry* EntryAt(uint32_t i);

  // Everything the database holds (internal/database_state.h).
  std::unique_ptr<DatabaseState> state_;
};

// A new empty database object (the record slots of the profile); null when memory runs out.
std::unique_ptr<CorvalinPDB> NewDatabaseObject();
// A database object with the file at `path` opened in it (Open), and the open's result; a refused file
// leaves the object a new database with that path, as any refused Open does, and nothing is shown
// (ShowOpenRefusal, database_messages.h, shows the result's sentence). Cheaper than a new object opened
// afterwards: the object does not make the new database's record 0, sync headers, ids and stamps that
// the file's replace. The object is null only when memory ran out for it (the result then says so).
struct OpenedDatabase {
  std::unique_ptr<CorvalinPDB> db;
  DatabaseResult result;
};
OpenedDatabase OpenDatabaseObject(const char* path, int recheck);

// Where the body of a record image starts (after its lead); 0 for no image.
uint32_t RecordBodyOffset(const uint8_t* image, uint32_t size);

// Header texts of record headers (id form / info form).
void FormatRecordInfo(const RecordSyncHeader& header, char* buffer, size_t size, int idForm);
bool ParseRecordInfoText(const char* text, RecordSyncHeader* header, int idForm);

}  // namespace corvalin
