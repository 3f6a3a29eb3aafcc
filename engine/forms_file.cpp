// The forms data file: reading and writing the whole file through FormPDB, the codecs of a form record
// and its blocks, locating the forms file of a database and renaming it with its database.
//
// Reading refuses what memory cannot hold (more forms than slots, more items than a form keeps) and
// records shorter than their blocks; a rename never removes the old file before the new one is saved.
#include "forms_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "dates.h"
#include "engine_context.h"
#include "file_replace.h"
#include "file_checks.h"
#include "file_system.h"
#include "file_utils.h"
#include "pdb_file.h"
#include "text_utils.h"

namespace corvalin {

namespace {

// The file type and the creator are one value, so a header made by InitFormsPdbHeader carries the
// forms creator in both fields.
constexpr uint32_t kTypeCVFM = kCreatorCVFM;
// Fixed stamps for a fresh header; Save replaces the modification stamp with the current time
// before it writes.
constexpr uint32_t kNewFormsCreated = 0x3548E7FE;
constexpr uint32_t kNewFormsModified = 0x3548E803;

// Folds any nonzero byte to 1, so a flag read or written is always 0 or 1; for example 0x80
// becomes 1.
uint8_t Flag(uint8_t b) { return b ? 1 : 0; }

// Reads one word through the 32-bit getter and keeps its low 16 bits.
uint16_t GetU16(RecordIO& io) {
  uint32_t v = 0;
  io.GetUWord(&v);
  return static_cast<uint16_t>(v);
}
// The signed twin of GetU16: truncating to int16_t keeps a stored -1 as -1.
int16_t GetS16(RecordIO& io) {
  int32_t v = 0;
  io.GetWord(&v);
  return static_cast<int16_t>(v);
}
// A text of n bytes on file into a buffer of n + 1 bytes that always ends.
void GetText(RecordIO& io, char* text, int n) {
  // The buffer must hold n + 1 bytes: text on file need not end with a terminator, so one is
  // always placed at text[n].
  io.GetBytes(text, n);
  text[n] = '\0';
}

// The drive and folder of a path, with its trailing separator ("" when the path has no folder).
std::string FolderOf(const char* path) {
  // A null path counts as empty. For example "C:\data\db.pdb" gives "C:\data\", "C:db.pdb" gives
  // "C:" and "db.pdb" gives "".
  std::string p = path ? path : "";
  size_t cut = p.find_last_of("/\\");
  // With no separator, only a drive prefix such as "C:" is kept as the folder.
  if (cut == std::string::npos) return p.size() >= 2 && p[1] == ':' ? p.substr(0, 2) : std::string();
  return p.substr(0, cut + 1);
}

// folder + separator + name, using the folder's own kind of separator.
std::string JoinFolder(const std::string& folder, const std::string& file) {
  // An empty folder yields the bare name, so the file is looked up relative to the current folder.
  if (folder.empty()) return file;
  char last = folder.back();
  // A folder ending in '/', '\' or ':' takes the name directly, for example "C:" + "x.PDB" gives
  // "C:x.PDB".
  if (last == '/' || last == '\\' || last == ':') return folder + file;
  // A backslash is used only when the folder has backslashes and no slashes: "C:\data" gives
  // "C:\data\x", while "a/b" and "a\b/c" both get '/'.
  char sep = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\' : '/';
  return folder + sep + file;
}

// Compares the last four characters without regard to case, so "forms.pdb" and "FORMS.PDB" both
// match; names shorter than four characters never do.
bool HasPdbExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // ASCII-only upper-casing: subtracting 32 maps 'a'..'z' onto 'A'..'Z' and leaves every other
  // byte alone.
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == ".PDB";
}

// Null or zero-sized output is ignored; otherwise snprintf cuts the text to outSize - 1 bytes and
// always terminates it.
void CopyOut(char* out, size_t outSize, const std::string& text) {
  if (!out || outSize == 0) return;
  std::snprintf(out, outSize, "%s", text.c_str());
}

// A candidate counts when its header reads (any creator, or only a forms file's with formsOnly) and
// carries the wanted name, and it is not the database itself. A header name keeps at most 31 characters,
// so a longer wanted name is compared as it was stored; cut that way it can equal the name of the
// database, so then a database file never counts.
bool CandidateCounts(const std::string& path, const std::string& wanted, const char* databasePath, int formsOnly) {
  PdbHeader h;
  // ReadFormsPdbHeader gives 0 when the header cannot be read, 1 for the forms creator and -1 for
  // any other creator.
  const int read = ReadFormsPdbHeader(path.c_str(), &h);
  if (read == 0 || (formsOnly && read != 1)) return false;
  // The number of name characters a header stores, leaving one byte of the name buffer for the
  // terminator.
  const size_t kept = sizeof(h.name) - 1;
  // The stored name ends at its first NUL or at the buffer's end, and is compared with the wanted
  // name cut to the same length.
  if (std::string(h.name, strnlen(h.name, sizeof h.name)) != wanted.substr(0, kept)) return false;
  // Only when the wanted name had to be cut is a file with the database creator turned away.
  if (wanted.size() > kept && h.creator == kCreatorCrvl) return false;
  // A file that is the database itself never counts, even when its header carries the wanted name.
  return !(databasePath && SameFile(path.c_str(), databasePath));
}

std::string Underscored(const std::string& name) {
  // SpacesAndSlashesToUnderscore works in place on a C string, so the name is copied into a
  // terminated buffer; the result ends at the first NUL the name may contain.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  SpacesAndSlashesToUnderscore(buf.data());
  return std::string(buf.data());
}

}  // namespace

// ---- Codecs ----

int ReadCaptionBlock(CaptionBlock* block, RecordIO& io) {
  // Layout: three signed words, one byte, kCaptionTextSize text bytes (blockText needs one more
  // for the terminator) and five tail bytes; the result tells whether the reads stayed inside the
  // record.
  block->blockKind = GetS16(io);
  block->blockWord2 = GetS16(io);
  block->blockWord4 = GetS16(io);
  block->blockByte6 = io.GetByte();
  GetText(io, block->blockText, kCaptionTextSize);
  io.GetBytes(block->blockTail, 5);
  return io.InBounds();
}

// Mirrors ReadCaptionBlock field for field; the text goes out as exactly kCaptionTextSize bytes
// without a terminator. It always returns 1, so write failures show up only where the caller
// checks the sink.
int WriteCaptionBlock(const CaptionBlock& block, RecordIO& io) {
  io.PutWord(static_cast<uint16_t>(block.blockKind));
  io.PutWord(static_cast<uint16_t>(block.blockWord2));
  io.PutWord(static_cast<uint16_t>(block.blockWord4));
  io.PutByte(block.blockByte6);
  io.PutBytes(block.blockText, kCaptionTextSize);
  io.PutBytes(block.blockTail, 5);
  return 1;
}

// Four unsigned words, in the order left, top, width, height.
int ReadFormItemRect(FormItem* item, RecordIO& io) {
  item->left = GetU16(io);
  item->top = GetU16(io);
  item->width = GetU16(io);
  item->height = GetU16(io);
  return io.InBounds();
}

int WriteFormItemRect(const FormItem& item, RecordIO& io) {
  io.PutWord(item.left);
  io.PutWord(item.top);
  io.PutWord(item.width);
  io.PutWord(item.height);
  return 1;
}

// The order here must match WriteFormItemAttributes byte for byte, because the record size and
// every later field depend on it; flag bytes are folded to 0 or 1.
int ReadFormItemAttributes(FormItem* item, RecordIO& io) {
  item->font = io.GetByte();
  item->attrByte1 = io.GetByte();
  item->attrWord2 = GetU16(io);
  item->attrByte4 = io.GetByte();
  item->attrByte5 = io.GetByte();
  item->styleChoice = GetU16(io);
  item->attrFlag8 = Flag(io.GetByte());
  item->attrByte9 = io.GetByte();
  // The long is read into a temporary and then stored in the item.
  uint32_t l = 0;
  io.GetULong(&l);
  item->attrLong12 = l;
  item->editable = Flag(io.GetByte());
  item->underline = Flag(io.GetByte());
  item->attrFlag18 = Flag(io.GetByte());
  item->scaleToFit = Flag(io.GetByte());
  item->autoShift = Flag(io.GetByte());
  item->scrollBar = Flag(io.GetByte());
  item->attrFlag22 = Flag(io.GetByte());
  io.GetBytes(item->backgroundColor, 3);
  item->attrByte26 = io.GetByte();
  return io.InBounds();
}

int WriteFormItemAttributes(const FormItem& item, RecordIO& io) {
  io.PutByte(item.font);
  io.PutByte(item.attrByte1);
  io.PutWord(item.attrWord2);
  io.PutByte(item.attrByte4);
  io.PutByte(item.attrByte5);
  io.PutWord(item.styleChoice);
  io.PutByte(Flag(item.attrFlag8));
  io.PutByte(item.attrByte9);
  io.PutLong(item.attrLong12);
  io.PutByte(Flag(item.editable));
  io.PutByte(Flag(item.underline));
  io.PutByte(Flag(item.attrFlag18));
  io.PutByte(Flag(item.scaleToFit));
  io.PutByte(Flag(item.autoShift));
  io.PutByte(Flag(item.scrollBar));
  io.PutByte(Flag(item.attrFlag22));
  io.PutBytes(item.backgroundColor, 3);
  io.PutByte(item.attrByte26);
  return 1;
}

int ReadFormItemAction(FormItemAction* action, RecordIO& io) {
  action->actionCode = GetU16(io);
  action->actionTarget = GetU16(io);
  action->recordMode = GetU16(io);
  return io.InBounds();
}

int WriteFormItemAction(const FormItemAction& action, RecordIO& io) {
  io.PutWord(action.actionCode);
  io.PutWord(action.actionTarget);
  io.PutWord(action.recordMode);
  return 1;
}

int ReadFormItem(FormItem* item, RecordIO& io) {
  // An item is laid out as two flags, an id, two blocks in caption-block layout, the rectangle,
  // the attributes, one spare byte and two actions; only the final InBounds is returned.
  item->itemFlag0 = Flag(io.GetByte());
  item->itemInUse = Flag(io.GetByte());
  item->itemId = GetU16(io);

  CaptionBlock caption;
  ReadCaptionBlock(&caption, io);
  item->itemType = caption.blockKind;
  item->captionSource = caption.blockWord2;
  item->captionWord8 = caption.blockWord4;
  item->captionByte10 = caption.blockByte6;
  std::memcpy(item->captionText, caption.blockText, sizeof(item->captionText));
  // The five tail bytes split into a condition field byte, three colour bytes and a visibility
  // byte; WriteFormItem rebuilds the tail in the same order.
  item->conditionField = caption.blockTail[0];
  std::memcpy(item->textColor, caption.blockTail + 1, 3);
  item->visibility = caption.blockTail[4];

  CaptionBlock source;
  ReadCaptionBlock(&source, io);
  item->sourceWord144 = source.blockKind;
  item->dataSourceIndex = source.blockWord2;
  item->dataField = source.blockWord4;
  item->sourceByte150 = source.blockByte6;
  std::memcpy(item->otherDatabase, source.blockText, sizeof(item->otherDatabase));
  std::memcpy(item->sourceTail, source.blockTail, 5);

  ReadFormItemRect(item, io);
  ReadFormItemAttributes(item, io);
  // This byte is read and dropped; WriteFormItem always writes 0 in its place.
  io.GetByte();  // the zero byte
  ReadFormItemAction(&item->action1, io);
  ReadFormItemAction(&item->action2, io);
  return io.InBounds();
}

int WriteFormItem(const FormItem& item, RecordIO& io) {
  // The item's fields are packed back into two CaptionBlocks, so both halves of an item share the
  // caption codec's layout with ReadFormItem.
  io.PutByte(Flag(item.itemFlag0));
  io.PutByte(Flag(item.itemInUse));
  io.PutWord(item.itemId);

  CaptionBlock caption;
  caption.blockKind = item.itemType;
  caption.blockWord2 = item.captionSource;
  caption.blockWord4 = item.captionWord8;
  caption.blockByte6 = item.captionByte10;
  std::memcpy(caption.blockText, item.captionText, sizeof(caption.blockText));
  caption.blockTail[0] = item.conditionField;
  std::memcpy(caption.blockTail + 1, item.textColor, 3);
  caption.blockTail[4] = item.visibility;
  WriteCaptionBlock(caption, io);

  CaptionBlock source;
  source.blockKind = item.sourceWord144;
  source.blockWord2 = item.dataSourceIndex;
  source.blockWord4 = item.dataField;
  source.blockByte6 = item.sourceByte150;
  std::memcpy(source.blockText, item.otherDatabase, sizeof(source.blockText));
  std::memcpy(source.blockTail, item.sourceTail, 5);
  WriteCaptionBlock(source, io);

  WriteFormItemRect(item, io);
  WriteFormItemAttributes(item, io);
  io.PutByte(0);
  WriteFormItemAction(item.action1, io);
  WriteFormItemAction(item.action2, io);
  return 1;
}

int ReadFormRecord(FormRecord* form, RecordIO& io) {
  // length counts the bytes left in this record from the current position; it decides both whether
  // the header fits and which of the two record shapes is present.
  const int32_t start = io.position;
  const int32_t length = io.size - start;
  // Too short for the header: refused before anything is read into the form.
  if (length < kFormHeaderSize) return 0;

  form->formInUse = Flag(io.GetByte());
  form->startPalmNew = Flag(io.GetByte());
  form->startPalmEdit = Flag(io.GetByte());
  form->buttonStyle = io.GetByte();
  form->showOkButton = Flag(io.GetByte());
  form->showCancelButton = Flag(io.GetByte());
  form->showDetailsButton = Flag(io.GetByte());
  form->showNewButton = Flag(io.GetByte());
  GetText(io, form->formName, kFormNameSize);
  form->reservedWord38 = GetU16(io);
  form->formId = GetU16(io);
  form->headerByte42 = io.GetByte();
  form->startPocketPCNew = Flag(io.GetByte());
  ReadCaptionBlock(&form->title, io);
  form->headerWord184 = GetS16(io);
  io.GetBytes(form->formColor, 3);
  form->startPocketPCEdit = Flag(io.GetByte());
  form->formWidth = GetU16(io);
  form->formHeight = GetU16(io);
  form->startDesktopNew = Flag(io.GetByte());
  form->startDesktopEdit = Flag(io.GetByte());
  form->itemCount = GetU16(io);

  // More items than a form keeps, or fewer bytes than the items need: refused.
  if (form->itemCount > kMaxFormItems) return 0;
  // The item count is capped above before this product is taken, so itemBytes is at most
  // kMaxFormItems * kFormItemSize.
  const int32_t itemBytes = static_cast<int32_t>(form->itemCount) * kFormItemSize;
  // With header size H, fixed size F and item size I, a 2-item record of exactly H + 2I bytes is
  // the short shape with no extension. Any other length is read as the extended shape and must
  // hold at least F + 2I bytes; bytes past that are left unread and show up in unreadBytes.
  const bool extension = length - itemBytes != kFormHeaderSize;
  // Refuses a record shorter than its header, extension and items need.
  if (length < (extension ? kFormFixedSize : kFormHeaderSize) + itemBytes) return 0;

  if (extension) {
    form->extensionByte0 = io.GetByte();
    form->extensionByte1 = io.GetByte();
    form->startSmartphoneNew = Flag(io.GetByte());
    form->startSmartphoneEdit = Flag(io.GetByte());
    GetText(io, form->scalePocketPC, kScaleTextSize);
    GetText(io, form->scalePalm, kScaleTextSize);
    GetText(io, form->scaleSmartphone, kScaleTextSize);
    GetText(io, form->scaleDesktop, kScaleTextSize);
    io.GetBytes(form->extensionReserved, sizeof(form->extensionReserved));
  } else {
    // A default-constructed FormRecord supplies the extension values, so a short record gets the
    // same values as a new form; the reserved bytes are zeroed.
    FormRecord defaults;
    form->extensionByte0 = defaults.extensionByte0;
    form->extensionByte1 = defaults.extensionByte1;
    form->startSmartphoneNew = defaults.startSmartphoneNew;
    form->startSmartphoneEdit = defaults.startSmartphoneEdit;
    std::memcpy(form->scalePocketPC, defaults.scalePocketPC, sizeof(form->scalePocketPC));
    std::memcpy(form->scalePalm, defaults.scalePalm, sizeof(form->scalePalm));
    std::memcpy(form->scaleSmartphone, defaults.scaleSmartphone, sizeof(form->scaleSmartphone));
    std::memcpy(form->scaleDesktop, defaults.scaleDesktop, sizeof(form->scaleDesktop));
    std::memset(form->extensionReserved, 0, sizeof(form->extensionReserved));
    // The handheld starts its Smartphone forms where the Pocket PC ones start.
    if (Engine().profile.build == EngineBuild::Handheld) {
      form->startSmartphoneNew = form->startPocketPCNew;
      form->startSmartphoneEdit = form->startPocketPCEdit;
    }
  }
  // Items past itemCount are reset, so nothing from earlier contents of *form survives in the
  // unused item slots.
  for (int i = 0; i < form->itemCount; ++i) ReadFormItem(&form->items[i], io);
  for (int i = form->itemCount; i < kMaxFormItems; ++i) form->items[i] = FormItem();
  return io.InBounds();
}

int WriteFormRecord(const FormRecord& form, RecordIO& io) {
  // Always writes the extended shape, so a record read in the short shape grows when it is saved.
  io.PutByte(Flag(form.formInUse));
  io.PutByte(Flag(form.startPalmNew));
  io.PutByte(Flag(form.startPalmEdit));
  io.PutByte(form.buttonStyle);
  io.PutByte(Flag(form.showOkButton));
  io.PutByte(Flag(form.showCancelButton));
  io.PutByte(Flag(form.showDetailsButton));
  io.PutByte(Flag(form.showNewButton));
  // The name is written as exactly kFormNameSize bytes with no terminator, matching the GetText
  // read of the same size.
  io.PutBytes(form.formName, kFormNameSize);
  io.PutWord(form.reservedWord38);
  io.PutWord(form.formId);
  io.PutByte(form.headerByte42);
  io.PutByte(Flag(form.startPocketPCNew));
  WriteCaptionBlock(form.title, io);
  io.PutWord(static_cast<uint16_t>(form.headerWord184));
  io.PutBytes(form.formColor, 3);
  io.PutByte(Flag(form.startPocketPCEdit));
  io.PutWord(form.formWidth);
  io.PutWord(form.formHeight);
  io.PutByte(Flag(form.startDesktopNew));
  io.PutByte(Flag(form.startDesktopEdit));
  // The count is capped at kMaxFormItems and only that many items follow, which keeps the written
  // size equal to FormRecordSize and to the size Save checks.
  const uint16_t items = form.itemCount > kMaxFormItems ? kMaxFormItems : form.itemCount;
  io.PutWord(items);

  io.PutByte(form.extensionByte0);
  io.PutByte(form.extensionByte1);
  io.PutByte(Flag(form.startSmartphoneNew));
  io.PutByte(Flag(form.startSmartphoneEdit));
  io.PutBytes(form.scalePocketPC, kScaleTextSize);
  io.PutBytes(form.scalePalm, kScaleTextSize);
  io.PutBytes(form.scaleSmartphone, kScaleTextSize);
  io.PutBytes(form.scaleDesktop, kScaleTextSize);
  io.PutBytes(form.extensionReserved, sizeof(form.extensionReserved));
  for (int i = 0; i < items; ++i) WriteFormItem(form.items[i], io);
  return 1;
}

// ---- The file header ----

void InitFormsPdbHeader(const char* name, PdbHeader* header) {
  *header = PdbHeader();
  // The header starts zeroed and the name is cut to fit its buffer; the remaining fields take
  // fixed values for a new forms file. Save overwrites appInfoID with 0.
  if (name) std::snprintf(header->name, sizeof(header->name), "%s", name);
  header->attributes = 8;
  header->version = 1;
  header->creationDate = kNewFormsCreated;
  header->modificationDate = kNewFormsModified;
  header->lastBackupDate = 0;
  header->modificationNumber = 86;
  header->appInfoID = 416;
  header->sortInfoID = 0;
  header->type = kTypeCVFM;
  header->creator = kCreatorCVFM;
  header->uniqueIDSeed = 0;
  header->nextRecordListID = 0;
  header->numRecords = 0;
}

int ReadFormsPdbHeader(const char* path, PdbHeader* header) {
  // Gives 0 for a null argument or a file whose head cannot be read; otherwise the header is
  // decoded even for a foreign creator (-1), so callers can still compare its name.
  if (!path || !header) return 0;
  uint8_t bytes[kPdbHeaderSize];
  if (!ReadFileHead(path, bytes, sizeof bytes)) return 0;
  DecodePdbHeader(header, bytes);
  return header->creator == kCreatorCVFM ? 1 : -1;
}

// ---- FormPDB ----

FormPDB::FormPDB() : formSlots(kMaxForms) {
  // formSlots is sized to kMaxForms empty slots at construction and keeps that size; count says
  // how many leading slots are in use.
  InitFormsPdbHeader("", &header);
  Clear();
}

// Destroying the object frees every form it holds.
FormPDB::~FormPDB() { FreeForms(); }

void FormPDB::FreeForms() {
  // Slots are emptied, not erased, so the vector keeps kMaxForms entries and slot indices stay
  // valid.
  for (auto& s : formSlots) s.reset();
  count = 0;
}

void FormPDB::Clear() {
  // -1 in both stamps means no file state has been seen, which FileChangedOnDisk treats as
  // changed.
  FreeForms();
  loaded = 0;
  modified = 0;
  seenTimeNs = seenSize = -1;
}

void FormPDB::RememberFileStamp() {
  // Both stamps become -1 when there is no path or the file cannot be stat'ed.
  FileInfo facts;
  const bool there = path[0] && EngineFiles().Stat(path, &facts) == 0;
  seenTimeNs = there ? facts.modifiedNs : -1;
  seenSize = there ? static_cast<int64_t>(facts.size) : -1;
}

int FormPDB::FileChangedOnDisk() const {
  FileInfo facts;
  // With no path, or no file to stat, this reports no change.
  if (!path[0] || EngineFiles().Stat(path, &facts) != 0) return 0;
  // A change is reported when no stamp was taken, or when either the time or the size differs; for
  // example, a rewrite of the same size with a new time counts.
  return seenTimeNs == -1 || facts.modifiedNs != seenTimeNs || static_cast<int64_t>(facts.size) != seenSize ? 1 : 0;
}

// A null text becomes an empty path, which turns off both stamp checks; a longer text is cut to
// fit the buffer.
void FormPDB::SetFilePath(const char* text) { std::snprintf(path, sizeof(path), "%s", text ? text : ""); }

void FormPDB::SetDatabaseName(const char* name) {
  // Zeroes the whole name first, so bytes after a shorter name are encoded as zeros.
  std::memset(header.name, 0, sizeof(header.name));
  if (name) std::snprintf(header.name, sizeof(header.name), "%s", name);
}

const FormSlot* FormPDB::GetSlot(int n) const {
  // Null for a negative index, an index at or past count, or a slot emptied by DeleteForm with
  // keepSlot.
  if (n < 0 || n >= count || n >= kMaxForms) return nullptr;
  return formSlots[static_cast<size_t>(n)].get();
}

FormRecord* FormPDB::GetForm(int n) {
  const FormSlot* s = GetSlot(n);
  // The bounds check goes through GetSlot, then the non-const slot is used to hand out a writable
  // form.
  return s ? &formSlots[static_cast<size_t>(n)]->form : nullptr;
}

const FormRecord* FormPDB::GetForm(int n) const {
  const FormSlot* s = GetSlot(n);
  return s ? &s->form : nullptr;
}

uint32_t FormPDB::FormRecordSize(int n) const {
  // Null slots count as 0 bytes.
  const FormSlot* s = GetSlot(n);
  if (!s) return 0;
  // The same cap WriteFormRecord uses, so this predicts exactly the bytes it produces:
  // kFormFixedSize plus kFormItemSize for each kept item.
  uint32_t items = s->form.itemCount > kMaxFormItems ? kMaxFormItems : s->form.itemCount;
  return kFormFixedSize + kFormItemSize * items;
}

DatabaseResult FormPDB::Load(const char* filePath) {
  // The path is kept even when the read fails, so a later Save or stamp check uses it.
  SetFilePath(filePath);
  return ReadFile();
}

DatabaseResult FormPDB::Load(const char* filePath, const DbInfoRecord& layout) {
  // Loads first, then checks every item against the database layout.
  DatabaseResult read = Load(filePath);
  if (!read) return read;
  // Any refused entry discards every form and clears loaded; the first one found supplies the
  // cause.
  const std::vector<FormItemOutside> outside = FormItemsOutside(*this, layout);
  for (const FormItemOutside& o : outside) {
    if (!o.refused) continue;
    DatabaseResult refused = Refused("is damaged: " + FormItemOutsideText(*this, o));
    FreeForms();
    loaded = 0;
    return refused;
  }
  // Entries that were not refused are repaired in memory only; the file changes only when it is
  // saved.
  const std::string settled = SettleFormItems(*this, outside);
  // Said as Open says what it read otherwise than the file stores it: a warning, not a refusal.
  if (!settled.empty()) {
    read.warnings.push_back(FileRefusalText("The forms data file", path, settled));
    EngineMessage("WARNING", read.warnings.back().c_str(), MessageIcon::Warning);
  }
  return read;
}

DatabaseResult FormPDB::Refused(const std::string& cause, int error) {
  // Builds a failed result whose message names this file and the cause, and reports it at once.
  DatabaseResult result;
  result.error = error;
  result.cause = cause;
  result.message = FileRefusalText("The forms data file", path, cause);
  ReportError("%s", result.message.c_str());
  return result;
}

std::string SettleFormItems(FormPDB& forms, const std::vector<FormItemOutside>& outside,
                            const std::vector<int>* fileRecords) {
  // Entries are gathered into two texts: items that lost their field, and actions that were
  // cleared.
  std::string unbound, left;
  for (const FormItemOutside& o : outside) {
    FormRecord* form = o.refused ? nullptr : forms.GetForm(o.form);
    // Refused entries, missing forms and item indices outside the item array are skipped without a
    // word.
    if (!form || o.item < 0 || o.item >= kMaxFormItems) continue;
    FormItem& item = form->items[o.item];
    std::string& words = o.unbound ? unbound : left;
    if (o.unbound) {
      // An item whose field the database lacks is kept, with its field set to -1.
      item.dataField = -1;
    } else {
      // Only the action the entry names is cleared: its code becomes 0 and its target
      // kNoActionTarget.
      FormItemAction& action = o.action == 1 ? item.action1 : item.action2;
      action.actionCode = 0;
      action.actionTarget = kNoActionTarget;
    }
    // The record number comes from fileRecords when it covers this form; otherwise -1, so the text
    // numbers the form by its index.
    const int record = fileRecords && o.form < static_cast<int>(fileRecords->size()) ? (*fileRecords)[o.form] : -1;
    words += (words.empty() ? "" : "; ") + FormItemOutsideText(forms, o, record);
  }
  std::string text;
  // Both kinds give "has items kept without a field: A; and actions that point outside, left out:
  // B"; only actions gives "has actions that point outside, left out: B"; nothing settled gives
  // "".
  if (!unbound.empty()) text = "has items kept without a field: " + unbound;
  if (!left.empty()) text += (text.empty() ? "has " : "; and ") + std::string("actions that point outside, left out: ") + left;
  return text;
}

// Types 1 to 6 and 8 to 11 are known; 0, 7 and anything above 11 are not.
bool KnownFormItemType(int type) { return (type >= 1 && type <= 6) || (type >= 8 && type <= 11); }

std::vector<FormItemOutside> FormItemsOutside(const FormPDB& forms, const DbInfoRecord& layout) {
  std::vector<FormItemOutside> found;
  // formId is 16 bits wide, so this 65536-entry table takes any id; it is filled before any action
  // is checked.
  std::vector<bool> formIds(0x10000, false);
  for (int n = 0; n < forms.GetFormCount(); ++n)
    if (const FormRecord* form = forms.GetForm(n)) formIds[form->formId] = true;
  // Only these two codes are checked: one compares a form id, the other compares an item index.
  constexpr uint16_t kJumpToForm = 1, kSetFocus = 35;  // the action codes that point into the file
  for (int n = 0; n < forms.GetFormCount(); ++n) {
    const FormRecord* form = forms.GetForm(n);
    if (!form) continue;
    const int items = std::min<int>(form->itemCount, kMaxFormItems);
    for (int k = 0; k < items; ++k) {
      // Each entry records form and item indices, whether it is refused, that it is not an
      // unbinding, which action it concerns (0 for none), and a text with a 1-based item number.
      auto say = [&](bool refused, int action, const std::string& text) {
        found.push_back({n, k, refused, false, action, "item " + std::to_string(k + 1) + " " + text});
      };
      const FormItem& item = form->items[k];
      // An unknown type is refused and the item's other checks are skipped.
      if (!KnownFormItemType(item.itemType)) {
        say(true, 0, "is of the unknown type " + std::to_string(item.itemType) + " (the record's bytes are garbled)");
        continue;
      }
      const int field = item.dataField;
      // -1 means unbound. A field outside 0..kFieldCount-1 is refused; a field in range that the
      // layout marks unused gives an unbinding entry, which SettleFormItems clears.
      if (field != -1 && (field < 0 || field >= kFieldCount))
        say(true, 0, "is bound to field " + std::to_string(field + 1) + "; a database has fields 1-" +
                         std::to_string(kFieldCount));
      else if (field != -1 && layout.fields[field].type == kFieldNotUsed)
        found.push_back({n, k, false, true, 0,
                         "item " + std::to_string(k + 1) + " is bound to field " + std::to_string(field + 1) +
                             ", which the database does not have"});
      // A Shape keeps its two end points where other items keep their size.
      const bool shape = item.itemType == 8;
      // For a shape at left 10 with width 500, right is 500; for any other item it is 510. The
      // largest of the four values is held against kMaxFormExtent.
      const int right = shape ? item.width : item.left + item.width;
      const int bottom = shape ? item.height : item.top + item.height;
      if (std::max({static_cast<int>(item.left), static_cast<int>(item.top), right, bottom}) > kMaxFormExtent)
        say(true, 0, "lies at " + std::to_string(item.left) + ", " + std::to_string(item.top) + " and reaches " +
                         std::to_string(right) + ", " + std::to_string(bottom) + "; a form reaches at most " +
                         GroupedCount(kMaxFormExtent));
      // Both actions are checked, numbered 1 and 2 as SettleFormItems expects.
      for (int a = 1; a <= 2; ++a) {
        const FormItemAction& action = a == 1 ? item.action1 : item.action2;
        const uint16_t target = action.actionTarget;
        // Actions without a target are never reported.
        if (target == kNoActionTarget) continue;
        // A jump to target 0 passes; any other target must be an id that a form in the file holds.
        // A focus target is a 0-based item index that must be below the form's item count; neither
        // kind is refused.
        if (action.actionCode == kJumpToForm && target != 0 && !formIds[target])
          say(false, a, "jumps to form " + std::to_string(target) + ", which the file does not hold");
        else if (action.actionCode == kSetFocus && target >= items)
          say(false, a, "sets the focus to item " + std::to_string(target + 1) + " of a form of " +
                            std::to_string(items) + " items");
      }
    }
  }
  return found;
}

std::string FormItemOutsideText(const FormPDB& forms, const FormItemOutside& outside, int record) {
  // Gives for example "form record 3 ("Orders"): item 2 ..." where the number is record + 1, or
  // the form index + 1 when record is -1.
  const FormRecord* form = forms.GetForm(outside.form);
  const std::string name = form ? std::string(form->formName, strnlen(form->formName, kFormNameSize)) : "";
  // The name ends at its first NUL or after kFormNameSize bytes; an empty name leaves out the
  // parentheses.
  return "form record " + std::to_string((record >= 0 ? record : outside.form) + 1) + (name.empty() ? "" : " (\"" + name + "\")") + ": " +
         outside.text;
}

DatabaseResult FormPDB::ReadFile() {
  // Resets all forms, flags and the uid map before touching the file, so a refusal leaves nothing
  // from an earlier load.
  FreeForms();
  loaded = 0;
  modified = 0;
  uidMap.Clear();
  // The stamp is taken before reading, so a change made during the read still shows as a change
  // later.
  RememberFileStamp();

  // One sentence naming the file and the cause for every refusal (file_checks.h).
  const std::string filePath = path;
  auto refuse = [&](const std::string& cause) { return Refused(cause); };
  {
    // Judged from its header and record list before anything is read (never waiting on a pipe).
    std::unique_ptr<ReadableFile> probe;
    // An open failure keeps its error code, with the cause text derived from it.
    if (const int error = EngineFiles().OpenForReading(filePath, &probe)) return Refused(FileErrorCause(error), error);
    const DatabaseFileJudgement judged = JudgeDatabaseFile(*probe, kCreatorCVFM);
    header = judged.header;
    SharedPdbHeader() = header;  // the header of the file read last, as the desktop shows it
    // The header is taken, and shared, even when the judgement refuses the file; the probe is
    // released when this block ends.
    if (!judged.cause.empty()) return refuse(judged.cause);
  }

  // More records than form slots cannot be held.
  const int n = header.numRecords;
  // n comes from the header, so too many forms are refused before any slot is filled.
  if (n > kMaxForms)
    return refuse("holds " + GroupedCount(static_cast<uint64_t>(n)) + " forms; at most " + GroupedCount(kMaxForms) +
                  " can be read");
  RecordIOFile io;
  // A record list that cannot be read as the header described is reported as a change during the
  // read.
  if (!io.ReadRecordList(path, n, kPdbHeaderSize)) return refuse("changed while it was read");
  io.uidMap = &uidMap;

  // count is set before decoding, so a refusal part-way leaves count at n with the later slots
  // empty; GetSlot, Save and FileSize all skip empty slots.
  count = n;
  for (int i = 0; i < n; ++i) {
    uint8_t attributes = 0;
    uint8_t uid[3] = {};
    auto slot = std::make_unique<FormSlot>();
    // A failed step or a failed decode refuses the file and names the record, counting from 1.
    if (!io.Next(&attributes, uid) || !ReadFormRecord(&slot->form, io))
      return refuse("is damaged: form record " + std::to_string(i + 1) + " cannot be decoded");
    slot->attributes = attributes;
    std::memcpy(slot->uniqueId, uid, 3);
    // size is the record's length on file; unreadBytes is what the decoder left over, such as
    // bytes past an extended record.
    slot->size = static_cast<uint32_t>(io.size);
    slot->fileOffset = static_cast<size_t>(i) < io.list.size() ? io.list[static_cast<size_t>(i)].offset : 0;
    // The offset comes from the record list when it has an entry for this record, otherwise 0.
    slot->unreadBytes = io.Remaining();
    formSlots[static_cast<size_t>(i)] = std::move(slot);
  }
  loaded = 1;
  DatabaseResult read;
  read.ok = true;
  return read;
}

DatabaseResult FormPDB::Save() { return Save(WriteMode::Replace); }

DatabaseResult FormPDB::Save(WriteMode mode) {
  // The old date is kept so that a failed save leaves the header as it was.
  const uint32_t oldDate = header.modificationDate;
  header.modificationDate = CurrentFileTime();

  // Empty slots (left by a failed read) are not written.
  std::vector<FormSlot*> forms;
  // Records are written densely in slot order, so holes left by DeleteForm with keepSlot disappear
  // from the file.
  for (int i = 0; i < count && i < kMaxForms; ++i)
    if (formSlots[static_cast<size_t>(i)]) forms.push_back(formSlots[static_cast<size_t>(i)].get());

  // The whole file: the header, the record list and each record, encoded in memory and appended.
  auto writeAll = [&](WritableFile& file) {
    const uint32_t n = static_cast<uint32_t>(forms.size());
    // n is at most kMaxForms, since only slots below count and kMaxForms are collected.
    header.numRecords = static_cast<uint16_t>(n);
    // Save always writes 0 here, whatever InitFormsPdbHeader or the read header held.
    header.appInfoID = 0;

    // Zeroed space for the header, one list entry per record and two bytes after the list; the
    // header is encoded into the start.
    std::vector<uint8_t> head(kPdbHeaderSize + static_cast<size_t>(n) * kRecordListEntrySize + 2, 0);
    EncodePdbHeader(header, head.data());
    // The first record follows the header, the two bytes and the list. Each later one follows the
    // previous record, whose size is the fixed size plus the capped items, as in FormRecordSize.
    uint32_t offset = kPdbHeaderSize + 2 + kRecordListEntrySize * n;
    for (uint32_t k = 0; k < n; ++k) {
      FormSlot* s = forms[k];
      uint32_t items = s->form.itemCount > kMaxFormItems ? kMaxFormItems : s->form.itemCount;
      RecordListEntry entry;
      entry.offset = offset;
      entry.attributes = s->attributes;
      std::memcpy(entry.uniqueId, s->uniqueId, 3);
      EncodeRecordListEntry(entry,
                            head.data() + kPdbHeaderSize + static_cast<size_t>(k) * kRecordListEntrySize);
      // The slot's offset and size are updated here, before the bytes are written, and they stay
      // even if the write later fails.
      s->fileOffset = offset;
      s->size = kFormFixedSize + kFormItemSize * items;
      offset += s->size;
    }
    // The header and list go out in one append; an error stops every record write that follows.
    int error = file.Append(head.data(), head.size());

    RecordIOMemory io;
    for (uint32_t k = 0; !error && k < n; ++k) {
      FormSlot* s = forms[k];
      io.records.clear();
      io.Rewind();
      WriteFormRecord(s->form, io);
      // Each record is encoded on its own. Anything other than exactly one record of the planned
      // size becomes EIO, so the list offsets can never disagree with the bytes written.
      if (!io.Flush(s->attributes, s->uniqueId) || io.records.size() != 1 ||
          io.records[0].bytes.size() != s->size)
        error = EIO;
      else
        error = file.Append(io.records[0].bytes.data(), io.records[0].bytes.size());
    }
    return error;
  };

  int error = 0;
  // Replace mode hands the whole write to ReplaceFileWith; any other mode writes directly into a
  // file opened in that mode.
  if (mode == WriteMode::Replace) {
    // The old file stays until the new one is whole and on the device.
    error = ReplaceFileWith(EngineFiles(), path, writeAll);
  } else {
    // The file is synced and then closed; a close error counts only when nothing failed before it.
    std::unique_ptr<WritableFile> file;
    error = EngineFiles().OpenForWriting(path, mode, &file);
    if (!error) {
      error = writeAll(*file);
      if (!error) error = file->Sync();
      const int closed = file->Close();
      if (!error) error = closed;
      // RenameFormsFile reads EEXIST as a sign that no file was made, so an EEXIST arising after a
      // successful open must not reach it.
      if (error == EEXIST) error = EIO;  // EEXIST says that no file was opened
    }
  }
  if (error) {
    // Only the date is restored; modified and the stamps stay as they were before the save.
    header.modificationDate = oldDate;
    return SaveFailureResult(path, error);
  }
  // Taking the stamp again keeps FileChangedOnDisk from flagging this object's own write.
  modified = 0;
  RememberFileStamp();
  DatabaseResult saved;
  saved.ok = true;
  return saved;
}

uint64_t FormPDB::FileSize() const {
  // Predicts the size Save writes: the header, the two bytes after the list, and one list entry
  // plus one record per non-empty slot.
  uint64_t size = kPdbHeaderSize + 2;
  for (int i = 0; i < count && i < kMaxForms; ++i) {
    if (!formSlots[static_cast<size_t>(i)]) continue;
    size += kRecordListEntrySize + FormRecordSize(i);
  }
  return size;
}

// ---- Editing ----

void FormPDB::Unload() {
  // Returns to the state of a new object: no forms, no stamps, an empty uid map and a blank
  // header.
  Clear();
  uidMap.Clear();
  InitFormsPdbHeader("", &header);
}

void FormPDB::StartNewFile(const char* filePath, const char* name) {
  // A loaded, unmodified file with no forms; nothing is written until Save.
  Unload();
  SetFilePath(filePath);
  SetDatabaseName(name);
  // loaded is set although nothing was read, so the new file is treated as open.
  loaded = 1;
}

void FormPDB::BeginReading(const char* filePath) {
  // Call this first, then TakeReadHeader, then TakeReadForm for each record in order, then
  // FinishReading; the stamp is taken here, before the forms arrive.
  Unload();
  SetFilePath(filePath);
  RememberFileStamp();
}

// The header is copied as given; its record count is not checked against the forms that follow.
void FormPDB::TakeReadHeader(const PdbHeader& read) { header = read; }

int FormPDB::TakeReadForm(std::unique_ptr<FormSlot> slot) {
  // A null slot or a full table returns 0, and the slot passed in is destroyed with its form.
  if (!slot || count < 0 || count >= kMaxForms) return 0;
  formSlots[static_cast<size_t>(count)] = std::move(slot);
  ++count;
  return 1;
}

void FormPDB::FinishReading() {
  uidMap.Clear();
  // Rebuilds the uid map from each slot's unique id to its index, skipping empty slots, so it
  // matches the forms taken.
  for (int n = 0; n < count; ++n)
    if (const FormSlot* slot = GetSlot(n)) uidMap.AddRecord(slot->uniqueId, static_cast<uint32_t>(n));
  loaded = 1;
  modified = 0;
}

int FormPDB::AddForm(const FormRecord& form) {
  // The form is copied into a new slot at the end; a full table returns 0 and leaves modified
  // alone.
  if (count < 0 || count >= kMaxForms) return 0;
  auto slot = std::make_unique<FormSlot>();
  slot->form = form;
  // The same attribute bit that MarkFormDirty sets.
  slot->attributes = 0x40;
  formSlots[static_cast<size_t>(count)] = std::move(slot);
  ++count;
  modified = 1;
  return 1;
}

void FormPDB::DeleteForm(int n, int keepSlot) {
  // A missing or empty slot is ignored and modified stays as it was.
  if (!GetSlot(n)) return;
  formSlots[static_cast<size_t>(n)].reset();
  // With keepSlot the slot stays as an empty hole and later indices do not move. Otherwise, for
  // count 4 deleting index 1, slots 2 and 3 move down to 1 and 2, slot 3 is emptied and count
  // becomes 3.
  if (!keepSlot) {
    std::move(formSlots.begin() + n + 1, formSlots.begin() + count, formSlots.begin() + n);
    formSlots[static_cast<size_t>(count - 1)].reset();
    --count;
  }
  modified = 1;
}

bool FormPDB::MarkFormDirty(int n) {
  if (!GetSlot(n)) return false;
  // Sets bit 0x40 and keeps the other attribute bits.
  formSlots[static_cast<size_t>(n)]->attributes |= 0x40;
  modified = 1;
  return true;
}

template <typename Flag>
void FormPDB::ClearStartFlags(int keepIndex, Flag flag) {
  // Zeroes the chosen flag on every form except keepIndex, so -1 clears it everywhere; modified is
  // set only when a flag actually changes.
  for (int i = 0; i < count; ++i) {
    FormRecord* form = GetForm(i);
    if (i == keepIndex || !form) continue;
    // flag returns a reference into the form, so the assignment below changes the form itself.
    uint8_t& byte = flag(*form);
    if (byte != 0) {
      byte = 0;
      modified = 1;
    }
  }
}

void FormPDB::ClearPalmStartFlags(int newRecord, int keepIndex) {
  // newRecord chooses the flag for new records; zero chooses the one for editing.
  ClearStartFlags(keepIndex,
                  [newRecord](FormRecord& f) -> uint8_t& { return newRecord ? f.startPalmNew : f.startPalmEdit; });
}

void FormPDB::ClearPocketPCStartFlags(int newRecord, int keepIndex) {
  ClearStartFlags(keepIndex, [newRecord](FormRecord& f) -> uint8_t& {
    return newRecord ? f.startPocketPCNew : f.startPocketPCEdit;
  });
}

void FormPDB::ClearSmartphoneStartFlags(int newRecord, int keepIndex) {
  ClearStartFlags(keepIndex, [newRecord](FormRecord& f) -> uint8_t& {
    return newRecord ? f.startSmartphoneNew : f.startSmartphoneEdit;
  });
}

void FormPDB::ClearDesktopStartFlags(int newRecord, int keepIndex) {
  ClearStartFlags(keepIndex, [newRecord](FormRecord& f) -> uint8_t& {
    return newRecord ? f.startDesktopNew : f.startDesktopEdit;
  });
}

uint16_t FormPDB::NextFormId() const {
  // 0xFFFF is never handed out.
  constexpr uint32_t kLastId = 0xFFFE;
  uint32_t largest = 0;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (const FormRecord* form = GetForm(i)) {
      largest = std::max<uint32_t>(largest, form->formId);
      any = true;
    }
  }
  // With ids 1000 and 1200 the next is 1300; with no forms it is 1000.
  if (!any) return 1000;
  // When largest + 100 would pass 0xFFFE, for example 65500, the search below begins.
  if (largest + 100 <= kLastId) return static_cast<uint16_t>(largest + 100);
  // The ids ran out at the top: the lowest free one (there are more ids than slots).
  std::vector<bool> used(kLastId + 1, false);
  // The lowest free id from 1000 up is taken first, then from 1 to 999; 0 is returned only when
  // every one of them is in use.
  for (int i = 0; i < count; ++i)
    if (const FormRecord* form = GetForm(i)) used[form->formId] = true;
  for (uint32_t id = 1000; id <= kLastId; ++id)
    if (!used[id]) return static_cast<uint16_t>(id);
  for (uint32_t id = 1; id < 1000; ++id)
    if (!used[id]) return static_cast<uint16_t>(id);
  // Reached only when every id from 1 to 0xFFFE is in use.
  return 0;
}

bool FormPDB::MoveFormDown(int n) {
  // Index n must have a successor below count; an empty hole moves like any other slot.
  if (n < 0 || n >= count - 1) return false;
  std::swap(formSlots[static_cast<size_t>(n)], formSlots[static_cast<size_t>(n + 1)]);
  modified = 1;
  return true;
}

bool FormPDB::MoveFormUp(int n) {
  // Index n must be above 0 and below count.
  if (n <= 0 || n >= count) return false;
  std::swap(formSlots[static_cast<size_t>(n)], formSlots[static_cast<size_t>(n - 1)]);
  modified = 1;
  return true;
}

// ---- Locating and renaming ----

int FindFormsFile(const char* name, const char* databasePath, char* out, size_t outSize, int addSuffix,
                  int formsOnly) {
  // Null means an empty name. With addSuffix, "Sales" is looked for as "Sales_CVF".
  std::string wanted = name ? name : "";
  if (addSuffix) wanted += "_CVF";
  const std::string folder = FolderOf(databasePath);
  const std::string underscored = Underscored(wanted);
  // The file names tried are taken only from the listing of a folder; a name that cannot stand as a
  // file name there (a separator or "..") matches nothing, and the path proposed for a new file then
  // uses the name with its separators turned into '_', which stays in the folder.
  const std::string proposed = (IsPlainFileName(wanted) ? wanted : underscored) + ".PDB";
  // A name that is not a plain file name is never tried. The folder listing supplies the spelling
  // that is joined, and an empty listing result means no match.
  auto tryName = [&](const std::string& where, const std::string& fileName) {
    if (!IsPlainFileName(fileName)) return false;
    const std::string listed = FileNameInFolder(where, fileName);
    if (listed.empty()) return false;
    const std::string candidate = JoinFolder(where, listed);
    if (!CandidateCounts(candidate, wanted, databasePath, formsOnly)) return false;
    CopyOut(out, outSize, candidate);
    return true;
  };

  // 1 and 2: next to the database.
  CopyOut(out, outSize, folder + proposed);
  if (tryName(folder, wanted + ".PDB") || tryName(folder, underscored + ".PDB")) return 1;

  // 3: the own folder of the handheld user whose synchronised folder holds the database.
  std::string userFolder;
  // Skipped when there is no database path, or when the host names no user folder or an empty one.
  if (databasePath && Engine().host->UserFolderOfDatabase(databasePath, userFolder) && !userFolder.empty()) {
    CopyOut(out, outSize, JoinFolder(userFolder, proposed));
    if (tryName(userFolder, wanted + ".PDB") || tryName(userFolder, underscored + ".PDB")) return 1;
  }

  // 4: every database file of the folder, by its header name, in name order.
  for (const std::string& file : RegularFilesOfFolder(folder)) {
    // The scan takes any .PDB file whose header carries the wanted name, even when its file name
    // differs.
    if (!HasPdbExtension(file)) continue;
    const std::string candidate = folder + file;
    if (CandidateCounts(candidate, wanted, databasePath, formsOnly)) {
      CopyOut(out, outSize, candidate);
      return 1;
    }
  }
  return 0;
}

int RenameFormsFile(const char* formsPath, const char* newName) {
  if (!formsPath || !newName) return 0;
  // Nothing is written unless the old file loads; a refused or damaged forms file is left as it
  // is.
  auto forms = std::make_unique<FormPDB>();
  if (!forms->Load(formsPath)) return 0;
  forms->SetDatabaseName(newName);

  // The new file goes in the old file's folder, named after the new name with its separators
  // replaced, plus ".PDB".
  const std::string newPath = FolderOf(formsPath) + Underscored(newName) + ".PDB";
  // When the new path names the old file, for instance when the name is unchanged, the rename
  // replaces it and there is nothing left to remove.
  const bool sameFile = SameFile(formsPath, newPath.c_str()) != 0;

  // The new file is written beside its final name (a new file, never one that was there) and moved
  // into place, so that a failed save leaves both the old file and any file of the new name as they
  // were.
  FileSystem& files = EngineFiles();
  std::string temporary;
  bool saved = false;
  // Up to eight temporary names are tried: ".tmp", then ".tmp1" to ".tmp7" appended to the new
  // path.
  for (int attempt = 0; attempt < 8 && !saved; ++attempt) {
    temporary = newPath + ".tmp" + (attempt ? std::to_string(attempt) : std::string());
    FileInfo info;
    // An existing file of that name is never written over, and the next name is tried.
    if (files.Stat(temporary, &info) == 0) continue;  // someone's file: left alone
    forms->SetFilePath(temporary.c_str());
    const DatabaseResult result = forms->Save(WriteMode::CreateNew);
    saved = result.ok;
    // EEXIST means the file appeared before it could be created, so the next name is tried; any
    // other failure removes the partial file and gives up.
    if (!saved && result.error != EEXIST) {  // not made, or made but not written whole
      files.Remove(temporary);
      return 0;
    }
  }
  if (!saved) return 0;
  // A failed rename removes the temporary file, and the old file stays untouched.
  if (files.Rename(temporary, newPath) != 0) {
    files.Remove(temporary);
    return 0;
  }
  // The path is moved to the final name before the old file is removed.
  forms->SetFilePath(newPath.c_str());
  // Exactly the old file goes (its name is no pattern). When it cannot be removed, the new file is
  // taken back, so that one forms file remains, under its old name.
  if (!sameFile && files.Remove(formsPath) != 0) {
    // Only the new file is removed, so the old one stays as the single forms file.
    files.Remove(newPath);
    return 0;
  }
  // Runs only after the rename and the removal have both succeeded.
  files.SyncFolder(FolderOfPath(newPath));
  return 1;
}

// Frees the object and every form it holds; a null pointer is allowed, as with delete.
void DeleteFormPDB(FormPDB* forms) { delete forms; }

}  // namespace corvalin
