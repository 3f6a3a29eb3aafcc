// The forms data file of a database: a Palm-layout file (type and creator "CVFM") beside the database,
// whose header name is the database name with "_CVF" appended, holding one record per designed form.
// A form record is a 198-byte header, a 224-byte extension and 330 bytes per item; FormPDB keeps the
// decoded forms in memory, and the codecs below read and write each block in its file order.
//
// Every multi-byte number is big-endian. Flag bytes are written as 0 or 1 and read back as 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database_result.h"
#include "db_info.h"
#include "file_system.h"
#include "pdb_format.h"
#include "record_io.h"

namespace corvalin {

constexpr uint32_t kCreatorCVFM = 0x4356464D;  // 'CVFM'
constexpr int kMaxForms = 65000;
constexpr int kMaxFormItems = 100;
constexpr int kFormHeaderSize = 198;
constexpr int kFormExtensionSize = 224;
constexpr int kFormFixedSize = kFormHeaderSize + kFormExtensionSize;  // 422
constexpr int kFormItemSize = 330;
constexpr int kCaptionBlockSize = 140;
constexpr int kCaptionTextSize = 128;
constexpr int kFormNameSize = 30;
constexpr int kScaleTextSize = 5;
constexpr int kFormAttributeBlockSize = 25;
constexpr int kFormActionSize = 6;
constexpr uint16_t kNoActionTarget = 0xFFFF;

// A 140-byte caption block: three words, a byte, a 128-byte NUL-terminated text and five tail bytes.
// Text members keep one byte more than on file, always 0, so a full text still ends.
struct CaptionBlock {
  int16_t blockKind = 0;
  int16_t blockWord2 = 0;
  int16_t blockWord4 = 0;
  uint8_t blockByte6 = 0;
  char blockText[kCaptionTextSize + 1] = {};
  uint8_t blockTail[5] = {};
};

// One item action (6 bytes): action code 0-35, target form id (code 1 and 25) or item index (code 35),
// 0xFFFF = none, and the record mode of code 25.
struct FormItemAction {
  uint16_t actionCode = 0;
  uint16_t actionTarget = 0;
  uint16_t recordMode = 0;
};

// One form item (330 bytes on file), members in file order.
struct FormItem {
  uint8_t itemFlag0 = 0;  // flag
  uint8_t itemInUse = 0;  // flag
  uint16_t itemId = 0;
  // First caption block (offset 4).
  int16_t itemType = 0;  // 1 Button, 2 Popup, 3 CheckBox, 4 Text Entry, 5 Label, 6 List, 8 Shape, 9 Tab,
                         // 10 Image, 11 Picture Button
  int16_t captionSource = 0;
  int16_t captionWord8 = 0;
  uint8_t captionByte10 = 0;
  char captionText[kCaptionTextSize + 1] = {};
  uint8_t conditionField = 255;  // 255 = none
  uint8_t textColor[3] = {};
  uint8_t visibility = 0;  // 0 yes, 1 no, 2 conditionally
  // Second caption block (offset 144).
  int16_t sourceWord144 = 0;
  int16_t dataSourceIndex = 0;
  int16_t dataField = -1;  // -1 = none
  uint8_t sourceByte150 = 0;
  char otherDatabase[kCaptionTextSize + 1] = {};
  uint8_t sourceTail[5] = {};
  // Rectangle (offset 284); a Shape keeps start x, start y, end x, end y here.
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  // Attribute block (offset 292, 25 bytes).
  uint8_t font = 0;
  uint8_t attrByte1 = 0;
  uint16_t attrWord2 = 0;
  uint8_t attrByte4 = 0;
  uint8_t attrByte5 = 0;
  uint16_t styleChoice = 0;
  uint8_t attrFlag8 = 0;  // flag
  uint8_t attrByte9 = 0;
  uint32_t attrLong12 = 0;
  uint8_t editable = 0;  // flags from here to attrFlag22
  uint8_t underline = 0;
  uint8_t attrFlag18 = 0;
  uint8_t scaleToFit = 0;
  uint8_t autoShift = 0;
  uint8_t scrollBar = 0;
  uint8_t attrFlag22 = 0;
  uint8_t backgroundColor[3] = {};
  uint8_t attrByte26 = 0;
  // One zero byte (offset 317), then the two actions (offsets 318 and 324).
  FormItemAction action1;
  FormItemAction action2;

  // A Tab item keeps whether it is the active tab in the editable flag.
  uint8_t& activeTab() { return editable; }
  uint8_t activeTab() const { return editable; }
};

// One decoded form record: the 198-byte header, the 224-byte extension and up to 100 items.
struct FormRecord {
  uint8_t formInUse = 0;  // flag
  uint8_t startPalmNew = 0;
  uint8_t startPalmEdit = 0;
  uint8_t buttonStyle = 0;  // 0 "Text Buttons", 1 "Graphic Buttons"
  uint8_t showOkButton = 0;
  uint8_t showCancelButton = 0;
  uint8_t showDetailsButton = 0;
  uint8_t showNewButton = 0;
  char formName[kFormNameSize + 1] = {};
  uint16_t reservedWord38 = 0;
  uint16_t formId = 0;
  uint8_t headerByte42 = 0;
  uint8_t startPocketPCNew = 0;
  CaptionBlock title;  // blockKind = title mode 0-4, blockText = title text
  // The title block by its meaning: the title mode (0 none, 1 form name, 2 product name, 3 record y of x,
  // 4 other) and the title text.
  int16_t& titleMode() { return title.blockKind; }
  int16_t titleMode() const { return title.blockKind; }
  char* titleText() { return title.blockText; }
  const char* titleText() const { return title.blockText; }
  int16_t headerWord184 = 0;
  uint8_t formColor[3] = {};
  uint8_t startPocketPCEdit = 0;
  uint16_t formWidth = 0;
  uint16_t formHeight = 0;
  uint8_t startDesktopNew = 0;
  uint8_t startDesktopEdit = 0;
  uint16_t itemCount = 0;  // 0-100
  // Extension; the values below are also the defaults of a record written without it.
  uint8_t extensionByte0 = 1;
  uint8_t extensionByte1 = 0;
  uint8_t startSmartphoneNew = 0;
  uint8_t startSmartphoneEdit = 0;
  char scalePocketPC[kScaleTextSize + 1] = "1.5";
  char scalePalm[kScaleTextSize + 1] = "1";
  char scaleSmartphone[kScaleTextSize + 1] = "1.5";
  char scaleDesktop[kScaleTextSize + 1] = "2";
  uint8_t extensionReserved[200] = {};
  FormItem items[kMaxFormItems];
};

// One form slot of a FormPDB.
struct FormSlot {
  FormRecord form;
  uint8_t uniqueId[3] = {};
  uint8_t attributes = 0;  // 0x40 = changed since read
  uint32_t fileOffset = 0;
  uint32_t size = 0;        // record size on file
  int32_t unreadBytes = 0;  // record bytes left after decoding
};

class FormPDB {
 public:
  FormPDB();  // empty, with the header of a new forms file
  ~FormPDB();
  FormPDB(const FormPDB&) = delete;
  FormPDB& operator=(const FormPDB&) = delete;

  // Every slot empty, count 0, not loaded, not modified (the header stays).
  void Clear();
  // Frees every form; count 0.
  void FreeForms();
  // Remembers the path and reads the file. The result says whether it was read, and else why (its cause
  // and the sentence naming the file), as Save's does; the sentence of a failure is also reported
  // (ReportError). The object is then loaded and unmarked.
  [[nodiscard]] DatabaseResult Load(const char* path);
  // Load, then the items judged against the database of `layout` and the file (FormItemsOutside). An item
  // bound to a field number no database has or placed past the largest form refuses the file: 0 after
  // the message was reported (the file's sentence with the first cause), the object then holding no
  // forms. What the forms can be shown without is settled (SettleFormItems) and said once, naming the
  // file: an item bound to a field the database does not use (a field deleted after the form was made) is
  // kept without a field, and an action that points outside (a jump to a form the file does not hold, the
  // focus set to an item its form does not hold) is left out (Do Nothing); success. The object stays
  // unmarked.
  [[nodiscard]] DatabaseResult Load(const char* path, const DbInfoRecord& layout);
  // Reads the file at the remembered path (the sentence of a failure also through ReportError). A failure
  // while reading the records keeps the forms read so far.
  [[nodiscard]] DatabaseResult ReadFile();
  // Writes the whole file to the remembered path, replacing a file of that name only once the new one is
  // whole and on the device (ReplaceFileWith). The result says whether it was saved, and else why, as a
  // database's save does (no message is shown; the old file is then as it was, no temporary file is
  // left, and the object stays modified).
  [[nodiscard]] DatabaseResult Save();
  // Save with the file opened in the given way: WriteMode::Replace as Save; WriteMode::CreateNew only as
  // a new file (a file of that name is left alone: the error EEXIST; a file opened but not written whole
  // is left as it is).
  [[nodiscard]] DatabaseResult Save(WriteMode mode);
  // The size in bytes of the file Save writes for the forms held now.
  uint64_t FileSize() const;
  // Form n, or null for an empty slot or n not below the count.
  FormRecord* GetForm(int n);
  const FormRecord* GetForm(int n) const;
  const FormSlot* GetSlot(int n) const;
  // 422 + 330 x items of form n; 0 for an empty slot.
  uint32_t FormRecordSize(int n) const;
  void SetFilePath(const char* text);
  void SetDatabaseName(const char* name);  // the 32-byte header name
  const char* GetFilePath() const { return path; }
  // The 78-byte header of the file as read, or as a save writes it.
  const PdbHeader& Header() const { return header; }
  // The unique ids of the forms as read (record order).
  const UIDMap& UniqueIds() const { return uidMap; }
  int GetFormCount() const { return count; }
  int IsLoaded() const { return loaded; }
  // 1 when what a save writes differs from what the file held when it was read or last saved: every
  // operation below that changes the saved bytes marks; a read and a save clear the mark.
  int IsModified() const { return modified; }
  // Notes the facts (time in nanoseconds, size) of the file now at the path as the one read or written
  // here; ReadFile notes them before it reads, a save after it wrote. None when no file is there.
  void RememberFileStamp();
  // 1 when a file is at the path that is not the one last read or written here (its time or size
  // differ, or none was: another program made or changed it since), so that a save would write over what
  // it holds; 0 when it is the same file or there is none (a save then loses nothing).
  int FileChangedOnDisk() const;

  // ---- Editing, as the forms designer does it ----
  // Frees every form; count 0, not loaded, not modified, and the header of a new forms file with an
  // empty name (as a new object), so that whatever is made next starts from nothing of the old file.
  void Unload();
  // Unload, then a new forms file with no forms at `filePath`, its header name `name`: loaded and
  // unmarked, so that closing it before a form is made asks nothing.
  void StartNewFile(const char* filePath, const char* name);

  // ---- Filling from a reader of its own (a reader that keeps what it can of a damaged file) ----
  // Unload, with the path remembered and the file's stamp noted (as ReadFile does before it reads).
  void BeginReading(const char* filePath);
  // The header read from the file.
  void TakeReadHeader(const PdbHeader& read);
  // Appends a form read from the file (its attributes, unique id and place as the file holds them):
  // 0 when every slot is in use.
  int TakeReadForm(std::unique_ptr<FormSlot> slot);
  // Ends the read: loaded and unmarked (what was settled or left out while reading is what a save
  // writes from now on), the unique ids those of the forms kept.
  void FinishReading();
  // Appends a copy of the form at slot GetFormCount() with the record attribute 0x40 (changed) and
  // unique id 0, and marks the object modified: 1. 0 when every slot is in use (nothing changes).
  int AddForm(const FormRecord& form);
  // Frees form n. With keepSlot the slot stays, empty, and the count is unchanged; else the later forms
  // move down one slot and the count drops by one. Marks the object modified. Nothing for an empty slot
  // or n outside the count.
  void DeleteForm(int n, int keepSlot);
  // Sets the attribute 0x40 (changed) of form n and the modified flag; false for an empty slot.
  bool MarkFormDirty(int n);
  // Clears the start flag of the mode (newRecord 1: start-new, 0: start-edit) of the platform on every
  // form but the one at keepIndex; marks the object modified only when some flag was set.
  void ClearPalmStartFlags(int newRecord, int keepIndex);
  void ClearPocketPCStartFlags(int newRecord, int keepIndex);
  void ClearSmartphoneStartFlags(int newRecord, int keepIndex);
  void ClearDesktopStartFlags(int newRecord, int keepIndex);
  // The form id for a new form: 1000 when there is no form, else the largest id in the file + 100, so
  // that a reordered file never hands out an id twice. Where that passes 0xFFFE (0xFFFF means "none" in
  // jump targets), the lowest id from 1000 up (then from 1 up) that no form has.
  uint16_t NextFormId() const;
  // Swap forms n and n+1 (Down) or n and n-1 (Up): true when they were swapped (the object is then
  // marked), false (nothing changes) when n has no such neighbour. Ids, flags and attributes move with
  // their forms.
  bool MoveFormDown(int n);
  bool MoveFormUp(int n);

 private:
  friend struct FormPDBInternals;  // a test's hand on the count and the slots

  // Clears the flag chosen by `flag` on every form but the one at keepIndex; marks when one was set.
  template <typename Flag>
  void ClearStartFlags(int keepIndex, Flag flag);
  DatabaseResult Refused(const std::string& cause, int error = 0);

  std::vector<std::unique_ptr<FormSlot>> formSlots;  // kMaxForms entries, null = empty
  int32_t count = 0;
  char path[1024] = {};
  PdbHeader header;
  UIDMap uidMap;
  int32_t loaded = 0;
  int32_t modified = 0;
  // The file as last read or written here (RememberFileStamp): -1 when none.
  int64_t seenTimeNs = -1;
  int64_t seenSize = -1;
};

// The largest extent of a form in form units (its width and height take four digits): an item is placed
// and sized within it.
constexpr int kMaxFormExtent = 9999;

// The item types a form holds: 1 Button, 2 Popup, 3 CheckBox, 4 Text Entry, 5 Label, 6 List, 8 Shape,
// 9 Tab, 10 Image, 11 Picture Button. Any other is no item (its record's bytes are garbled).
bool KnownFormItemType(int type);

// What points outside in the items of the forms: an item of an unknown type, an item bound to a field
// number no database has (past its 100 fields) or placed or sized past the largest form (refused: no form
// view can show it); an item
// bound to a field the database of `layout` does not use (type Not Used: the field was deleted), which is
// shown without a field (unbound); and an action jumping to a form id the file does not hold or setting
// the focus to an item its form does not hold (an action that does nothing: left out). A target of 0 or
// 0xFFFF is none. One entry per such item or action, in file order: the form's index, the item's, what
// it is, and the text ("item 3 is bound to field 151; ..."); empty when every item points inside.
struct FormItemOutside {
  int form = 0;
  int item = 0;
  bool refused = false;  // refuses its form
  bool unbound = false;  // kept without its field
  int action = 0;        // else an action, with its number (1 or 2)
  std::string text;
};
std::vector<FormItemOutside> FormItemsOutside(const FormPDB& forms, const DbInfoRecord& layout);
// Applies the entries of `outside` that do not refuse their form: an unbound item's field becomes none
// (-1, "No Field"), an action left out becomes Do Nothing (code 0, no target). The modified flag is left
// as it was. The words to say once after the file's name ("has items kept without a field: form record 1
// (\"Main\"): item 2 is bound to field 41, which the database does not have; and actions that point
// outside, left out: ..."); "" when nothing was applied.
// `fileRecords`, when given, is the file's record of each form held (for a reader that did not keep
// every form), so that the words name the records as the file holds them.
std::string SettleFormItems(FormPDB& forms, const std::vector<FormItemOutside>& outside,
                            const std::vector<int>* fileRecords = nullptr);
// "form record 2 (\"Main\"): " and the entry's text, for messages; `record` is the file's record of the
// form when given (-1: the form's place among those held).
std::string FormItemOutsideText(const FormPDB& forms, const FormItemOutside& outside, int record = -1);

// The header of a new forms file (attributes 8, version 1, the fixed dates, type and creator "CVFM").
void InitFormsPdbHeader(const char* name, PdbHeader* header);

// Reads the 78-byte header of a file: 1 when its creator is "CVFM", -1 for another file, 0 when the file
// cannot be opened or is shorter than a header.
int ReadFormsPdbHeader(const char* path, PdbHeader* header);

// Locates the forms data file of a database: next to the database, in the handheld user's own folder
// (through EngineHost::UserFolderOfDatabase) or by the header name of every "*.PDB" of the folder.
// The wanted header name is name + "_CVF" with addSuffix, else name (compared cut to the header's 31
// characters). Candidates are regular files of the folder's listing; a name holding a separator or ".."
// gives no file name of its own, and the database at databasePath is never its own forms file (nor is
// any database file when the wanted name had to be cut). 1 found (path in out), 0 not found (out then
// holds the path proposed for the file next to the database, or in the user's folder when that was
// tried: the wanted name + ".PDB", with separators turned into '_' when it holds any). With formsOnly a
// candidate must also carry the forms file's creator "CVFM" (the handheld's lookup); otherwise any
// creator counts.
int FindFormsFile(const char* name, const char* databasePath, char* out, size_t outSize, int addSuffix,
                  int formsOnly = 0);

// Gives the forms file at formsPath the header name newName and saves it as the old folder + newName
// (blanks and slashes turned into '_') + ".PDB", replacing a file of that name. The new file is written
// beside it and moved into place; then exactly the old file is removed. 1 done; 0 when the file cannot
// be loaded or saved, the new file cannot be moved into place, or the old one cannot be removed (the
// new one is then taken back): the old file stays as it was.
int RenameFormsFile(const char* formsPath, const char* newName);

// Codecs of one form record and its blocks, each in file order. The readers return 1, or 0 when the
// record is shorter than its blocks or holds more items than a form can keep.
int ReadFormRecord(FormRecord* form, RecordIO& io);
int WriteFormRecord(const FormRecord& form, RecordIO& io);
int ReadFormItem(FormItem* item, RecordIO& io);
int WriteFormItem(const FormItem& item, RecordIO& io);
int ReadCaptionBlock(CaptionBlock* block, RecordIO& io);
int WriteCaptionBlock(const CaptionBlock& block, RecordIO& io);
int ReadFormItemAttributes(FormItem* item, RecordIO& io);
int WriteFormItemAttributes(const FormItem& item, RecordIO& io);
int ReadFormItemRect(FormItem* item, RecordIO& io);
int WriteFormItemRect(const FormItem& item, RecordIO& io);
int ReadFormItemAction(FormItemAction* action, RecordIO& io);
int WriteFormItemAction(const FormItemAction& action, RecordIO& io);

}  // namespace corvalin
