// Record 0 of a database file, the database-information record: the 100 field definitions, the
// database filter and sort keys, the 20 views, search settings, security, counters, alarm settings,
// the password check block and the merge identity, with its codecs (35,852 bytes on file, big-endian).
//
// In memory the 16-bit file words are held as 32-bit integers; everything else keeps its file width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pdb_format.h"

namespace corvalin {

class RecordIO;

constexpr int kDbInfoRecordSize = 35852;
constexpr int kFilterRowCount = 6;
constexpr int kSortKeyCount = 3;
constexpr int kViewCount = 20;

// Field type codes.
enum FieldType : int {
  kFieldNotUsed = 0,
  kFieldText = 1,
  kFieldInteger = 2,
  kFieldFloat = 3,
  kFieldPopup = 4,
  kFieldCheckBox = 5,
  kFieldUnique = 6,
  kFieldImage = 7,
  kFieldDate = 8,
  kFieldTime = 9,
  kFieldLink = 10,
  kFieldLinked = 11,
  kFieldNote = 12,
  kFieldHeading = 13,
  kFieldDbPopup = 14,
  kFieldCalculated = 15,
  kFieldRelationship = 16,
  kFieldConditional = 17,
  kFieldExternal = 18,
};

// One field definition (116 bytes on file).
struct FieldDefinition {
  int32_t type = 0;
  int32_t length = 40;
  uint8_t appendPopups = 0;
  uint8_t behavior = 1;
  int32_t width = 58;
  uint8_t exportFlag = 1;
  uint8_t editorVisible = 1;
  uint8_t formulaFlags = 0;
  uint8_t encrypted = 0;
  // Calculated: value bytes of formula tokens 0-10. Conditional: [0] conditionOperator, [4..7]
  // leftField, rightField, trueField, falseField. Linked: [4] displayField. Relationship: [0] search
  // from the last record, [4] key field, [5] field shown. Others: [5] previousRecordField.
  uint8_t tokenValues[12] = {};
  // Calculated/Conditional: numberText1 (9 at 0), numberText2 (10 at 9), resultType (1 at 19),
  // numberText3 (10 at 20), numberText4 (10 at 30). Link, Linked, DB Popup, Relationship: the other
  // database's name. External: the plug-in name.
  char numberTexts[40] = {};
  uint8_t tokenCount = 0;
  uint8_t formulaHeader2 = 0;
  char name[20] = {};
  // Calculated: numberText5 (9 at 0), numberText6 (10 at 9), tokenKinds (11 at 19). Others: the default
  // value of new records.
  char defaultValue[30] = {};

  // ---- The named members inside tokenValues, numberTexts and defaultValue ----
  // Which of them a definition has depends on its type; no other code indexes those arrays by place.
  // Field numbers are read as signed bytes and given as -1 when they lie outside 0-99; a setter stores
  // its byte as given (-1, none, as 255).

  // Calculated: the result type (CalculatedResultType, formulas.h).
  int resultType() const { return static_cast<uint8_t>(numberTexts[kResultTypeAt]); }
  void setResultType(int type) { numberTexts[kResultTypeAt] = static_cast<char>(type); }
  // Calculated and Conditional: number text n (1-6) and its size in bytes (9, 10, 10, 10, 9 and 10):
  // numberText1-4 lie in numberTexts, numberText5-6 in defaultValue. Null / 0 for other n.
  char* numberText(int n);
  const char* numberText(int n) const;
  static int numberTextSize(int n);
  // Calculated: the kind bytes of the 11 formula tokens, token 0 first.
  uint8_t* tokenKinds() { return reinterpret_cast<uint8_t*>(defaultValue + kTokenKindsAt); }
  const uint8_t* tokenKinds() const { return reinterpret_cast<const uint8_t*>(defaultValue + kTokenKindsAt); }

  // Conditional: the operator (ConditionOperator, formulas.h) and the four fields.
  int conditionOperator() const { return tokenValues[kConditionOperatorAt]; }
  void setConditionOperator(int op) { tokenValues[kConditionOperatorAt] = static_cast<uint8_t>(op); }
  int leftField() const { return FieldAt(kLeftFieldAt); }
  int rightField() const { return FieldAt(kRightFieldAt); }
  int trueField() const { return FieldAt(kTrueFieldAt); }
  int falseField() const { return FieldAt(kFalseFieldAt); }
  void setLeftField(int field) { SetByte(kLeftFieldAt, field); }
  void setRightField(int field) { SetByte(kRightFieldAt, field); }
  void setTrueField(int field) { SetByte(kTrueFieldAt, field); }
  void setFalseField(int field) { SetByte(kFalseFieldAt, field); }

  // Linked: the field of the linked database shown in a record selection.
  int displayField() const { return FieldAt(kDisplayFieldAt); }
  void setDisplayField(int field) { SetByte(kDisplayFieldAt, field); }

  // Relationship: search from the last record of the other database; the field of this database whose
  // value is the lookup key; the field of the other database whose text is shown.
  bool searchFromLast() const { return tokenValues[kSearchFromLastAt] != 0; }
  int keyField() const { return FieldAt(kKeyFieldAt); }
  int shownField() const { return FieldAt(kShownFieldAt); }
  void setSearchFromLast(bool on) { tokenValues[kSearchFromLastAt] = on ? 1 : 0; }
  void setKeyField(int field) { SetByte(kKeyFieldAt, field); }
  void setShownField(int field) { SetByte(kShownFieldAt, field); }

  // External: the byte handed to the plug-in with the field (the first of tokenValues).
  uint8_t plugInByte() const { return tokenValues[kPlugInByteAt]; }
  void setPlugInByte(uint8_t value) { tokenValues[kPlugInByteAt] = value; }

  // Text, Integer, Float, Check-Box, Note and DB Popup: the field of the previous visible record whose
  // text a new record takes, -1 for the default value.
  int previousRecordField() const { return FieldAt(kPreviousRecordFieldAt); }
  void setPreviousRecordField(int field) { SetByte(kPreviousRecordFieldAt, field); }

 private:
  // Places inside tokenValues (file bytes 12-23).
  static constexpr int kConditionOperatorAt = 0;
  static constexpr int kSearchFromLastAt = 0;
  static constexpr int kPlugInByteAt = 0;
  static constexpr int kLeftFieldAt = 4;
  static constexpr int kDisplayFieldAt = 4;
  static constexpr int kKeyFieldAt = 4;
  static constexpr int kRightFieldAt = 5;
  static constexpr int kShownFieldAt = 5;
  static constexpr int kPreviousRecordFieldAt = 5;
  static constexpr int kTrueFieldAt = 6;
  static constexpr int kFalseFieldAt = 7;
  // Places inside numberTexts and defaultValue.
  static constexpr int kResultTypeAt = 19;
  static constexpr int kTokenKindsAt = 19;

  int FieldAt(int at) const {
    const int v = static_cast<int8_t>(tokenValues[at]);
    return v >= 0 && v < kFieldCount ? v : -1;
  }
  void SetByte(int at, int value) { tokenValues[at] = static_cast<uint8_t>(value); }
};

// One database or view filter row (94 bytes on file).
struct FilterRow {
  int32_t enabled = 0;
  int32_t field = 0;
  char text1[40] = {};
  char text2[40] = {};
  int32_t low = 0;
  int32_t high = 65000;
  uint8_t flags = 0;  // 0x01 NOT, 0x02 joined to the rows before by OR
  uint8_t group = 0;  // 0x01 "(" opens before the row, 0x02 ")" closes after it
};

// One sort key (2 bytes on file).
struct SortKey {
  uint8_t field = 255;  // 255 = none
  uint8_t direction = 1;
};

// One view column (4 bytes on file).
struct ViewColumn {
  int32_t width = 58;
  uint8_t exportFlag = 1;
  uint8_t editorVisible = 1;
};

// One view (1,142 bytes on file).
struct ViewDefinition {
  char name[32] = {};
  uint8_t liveUpdate = 1;
  uint8_t viewAction = 0;
  char jumpDatabase[32] = {};
  uint8_t fieldOrder[100] = {};
  uint32_t viewWord = 0;
  ViewColumn columns[100];
  FilterRow filterRows[kFilterRowCount];
  int32_t viewFilterWord = 0;
  SortKey sortKeys[kSortKeyCount];
};

// The 20 views of record 0. Reading record 0 keeps the views' file bytes, and each view is decoded
// (with the repairs of a read view) the first time it is used: most opens of a database use one view
// or none. Used as an array of kViewCount views: indexing and walking decode as they go, so what is
// seen is always the decoded view, and a copy holds decoded views only. The decoding on first use
// changes the table behind a const reference: like the database object it belongs to, a table is used
// by one thread at a time.
class ViewTable {
 public:
  ViewTable() = default;
  ViewTable(const ViewTable& other) { CopyFrom(other); }
  ViewTable& operator=(const ViewTable& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  ViewDefinition& operator[](size_t n) { return Get(n); }
  const ViewDefinition& operator[](size_t n) const { return Get(n); }
  ViewDefinition* begin() { return DecodeAll(); }
  ViewDefinition* end() { return Views() + kViewCount; }
  const ViewDefinition* begin() const { return DecodeAll(); }
  const ViewDefinition* end() const { return Views() + kViewCount; }
  static constexpr size_t size() { return kViewCount; }

  // Keeps the file bytes of all views, one after another at `bytes` (which `owner` keeps alive), to
  // decode each on first use.
  void KeepUndecoded(std::shared_ptr<const uint8_t[]> owner, const uint8_t* bytes);
  // Lets go of the block the views not decoded yet are read from when they lie in its `size` bytes at
  // `from`, while its owner grows it (GrowLargeBlock moves the pages of a block only its caller owns);
  // BlockMoved names where it went.
  void LetBlockGo(const uint8_t* from, size_t size) {
    if (undecoded_ && bytes_ && bytes_ >= from && bytes_ < from + size) owner_.reset();
  }
  // The `size` bytes at `from` were copied to `to` (which `owner` keeps alive): views not decoded yet
  // that lie in them are read from the copy.
  void BlockMoved(const uint8_t* from, size_t size, const uint8_t* to, std::shared_ptr<const uint8_t[]> owner) {
    if (!undecoded_ || !bytes_ || bytes_ < from || bytes_ >= from + size) return;
    bytes_ = to + (bytes_ - from);
    owner_ = std::move(owner);
  }
  // Drops views not decoded yet; every view then holds what it held before they were kept.
  void ForgetUndecoded() {
    undecoded_ = 0;
    bytes_ = nullptr;
    owner_.reset();
  }
  // Drops the views (and views not decoded yet): they are made again, when first used, as copies of
  // the views `source` gives (the same views for the whole program, made on its first call), and until
  // then a copy of this table takes the same source. A new database's table costs a pointer until its
  // views are used; a program that only opens files never makes them.
  void TakesDefaultsFrom(const ViewDefinition* (*source)()) {
    ForgetUndecoded();
    views_.reset();
    defaults_ = source;
  }
  // True while a view has not been decoded.
  bool HasUndecoded() const { return undecoded_ != 0; }
  // Makes this table a copy of `other` for writing only (WriteView), which may then be done from any
  // thread at once: the views `other` has not decoded yet stay undecoded here, their bytes shared with
  // it, and the views it has (or would make on first use) are copied now, so that writing this table
  // neither decodes nor makes anything. (A plain copy decodes every view of both tables.)
  void CopyForWriting(const ViewTable& other);
  // Exchanges the two tables' views, decoded or not.
  void Swap(ViewTable& other) noexcept {
    views_.swap(other.views_);
    std::swap(defaults_, other.defaults_);
    owner_.swap(other.owner_);
    std::swap(bytes_, other.bytes_);
    std::swap(undecoded_, other.undecoded_);
  }
  // Puts view n's file bytes (as decoding it and writing it would give them) into the record. A view
  // not decoded yet is decoded into a view at hand and stays undecoded here: writing a database that
  // was only read makes none of its views.
  void WriteView(size_t n, RecordIO& io) const;

 private:
  ViewDefinition& Get(size_t n) const {
    if (undecoded_ && n < static_cast<size_t>(kViewCount) && (undecoded_ >> n & 1)) Decode(n);
    return Views()[n];
  }
  // The views, made when first used (most database objects never look at one): as copies of the
  // defaults the table was copied from, else as new views.
  ViewDefinition* Views() const {
    if (!views_) MakeViews();
    return views_.get();
  }
  void MakeViews() const;
  ViewDefinition* DecodeAll() const;
  void Decode(size_t n) const;
  void CopyFrom(const ViewTable& other);

  mutable std::unique_ptr<ViewDefinition[]> views_;
  // Where the views come from when first used (TakesDefaultsFrom); none: new views.
  const ViewDefinition* (*defaults_)() = nullptr;
  // While a view is undecoded: the views' file bytes and what keeps them.
  mutable std::shared_ptr<const uint8_t[]> owner_;
  mutable const uint8_t* bytes_ = nullptr;
  mutable uint32_t undecoded_ = 0;  // bit n: view n still in bytes_
};

// Record 0 in memory, members in file order.
struct DbInfoRecord {
  RecordSyncHeader syncHeader;
  char marker[5] = {};
  uint8_t infoLevel = 0;
  uint32_t nextUniqueValue = 0;
  FilterRow filterRows[kFilterRowCount];
  SortKey sortKeys[kSortKeyCount];
  uint8_t byte602 = 0;
  uint8_t lastFindField = 0;
  uint32_t lastPosition = 0;
  int32_t openLastRecord = 0;
  uint8_t globalFind = 0;
  uint8_t backup = 0;
  char accessPassword[20] = {};
  FieldDefinition fields[kFieldCount];
  uint8_t searchField = 0;
  uint8_t caseSensitive = 0;
  char searchText[35] = {};
  uint8_t beginsWith = 0;
  int32_t recordHeadersOn = 0;
  int32_t word12270 = 0;
  int32_t filterWord = 0;
  uint8_t resortPending = 0;
  uint8_t fieldOrder[100] = {};
  uint8_t popupSorted[100] = {};
  uint8_t fieldTable3[100] = {};
  uint8_t startupOption = 0;
  uint32_t securityLevels = 0;
  char author[40] = {};
  char comments[300] = {};
  uint32_t pendingRecalc = 0;
  char category[20] = {};
  uint32_t nextSerial = 0;
  uint32_t nextAlarm = 0;
  uint32_t alarmRecord = 0;
  RecordKey alarmRecordKey;
  uint32_t snoozeMinutes = 0;
  uint8_t alarmSettings[8] = {};
  ViewTable views;
  uint32_t viewCount = 0;
  uint8_t currentView = 0;
  uint8_t startView = 0;
  uint8_t quickSearchField = 0;
  uint8_t encryptionMode = 0;
  uint8_t passwordCheck[10] = {};
  uint8_t passwordCheckSum = 0;
  uint8_t passwordCheckPresent = 0;
  uint8_t lastMergePartnerId[8] = {};
  uint32_t lastMergeTime = 0;
  uint8_t databaseId[8] = {};
};

// Record 0 codecs. Write puts the 35,852 bytes (returns 1). Read takes the next record of the reader
// (RecordIO::Next) and decodes it with the field-order repairs; it returns 0 when there is no readable
// record or the record is shorter than 35,852 bytes (the record is then left as it was), else 1.
// Reading also keeps every number that indexes a table inside it: sort key, search and quick-search
// fields outside 0-99 become 255 (none), filter rows on such fields are disabled, the view count is at
// most 20, a current view outside 0-19 (and not 255) becomes 0 and such a start view 255; the text
// members (names, password, search text, author, comments, category) end at their last byte.
int WriteDbInfoRecord(const DbInfoRecord& info, RecordIO& io);
// Record 0 as Save writes it: the bytes that tell whether an edit of record 0 changed the saved file.
std::vector<uint8_t> RecordZeroImage(const DbInfoRecord& info);
// With `owner`, which holds the bytes the reader's record lies in, the views are decoded from there on
// first use; else from a copy.
int ReadDbInfoRecord(DbInfoRecord* info, RecordIO& io, std::shared_ptr<const uint8_t[]> owner = nullptr);
// Reads only record 0 of a database file; 1 on success, else 0.
int ReadDbInfoFromFile(DbInfoRecord* info, const char* path);
// The file's header and the category of its record 0, read with one open and three small reads, for
// listing many files (the handheld's database list): 1 when the creator is `Crvl` and record 0 is there
// whole (its 35,852 bytes before the next record or the end of the file), with the category's 20 bytes
// (not necessarily terminated) in `category`; 0 otherwise (the file does not open, is shorter than a
// header, has another creator, no records, or a record 0 cut short). `header` is filled whenever the
// file held a whole header.
int ReadDbCategoryFromFile(const char* path, PdbHeader* header, char (&category)[20]);
// Where record 0 keeps the category, from the record's start.
size_t DbInfoCategoryOffset();
// 1 when fieldOrder holds each of 0-99 exactly once; the second form checks any field order (a view's).
int ValidateFieldOrder(const DbInfoRecord& info);
int ValidateFieldOrder(const uint8_t (&order)[kFieldCount]);
// Fills a record 0 with the content of a new database (new sync header and ids from the context); the
// second form with the minute stamp given.
void SetDefaultDbInfo(DbInfoRecord* info);
void SetDefaultDbInfo(DbInfoRecord* info, uint32_t stamp);

// Member codecs, each in the order of its file layout.
void WriteFieldDefinition(const FieldDefinition& f, RecordIO& io);
void WriteFilterRow(const FilterRow& r, RecordIO& io);
void WriteSortKey(const SortKey& k, RecordIO& io);
void ReadViewDefinition(ViewDefinition* v, RecordIO& io);
void WriteViewDefinition(const ViewDefinition& v, RecordIO& io);
void WriteRecordKeyIO(const RecordKey& k, RecordIO& io);

// Record-0 accessors used by every program.
// The format version byte after the "Corva" marker.
inline int FormatVersion(const DbInfoRecord& info) { return info.infoLevel; }
// 1 when view v (0-19) has a name.
int IsViewDefined(const DbInfoRecord& info, int view);

}  // namespace corvalin
