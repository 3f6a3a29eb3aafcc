// Reading previous-format databases and converting them: the master record becomes record 0, the popup
// lists become popup tables (cut at "No Value"), and every old record is copied field by field into a
// full-size buffer of the new layout and appended with a new record header (a text longer than its
// slot stored whole).
#include "old_format.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "internal/record_access.h"
#include "db_cache.h"
#include "display_text.h"
#include "engine_context.h"
#include "field_values.h"
#include "file_checks.h"
#include "file_system.h"
#include "file_utils.h"
#include "filters.h"
#include "identity.h"
#include "pdb_file.h"
#include "record_image.h"

namespace corvalin {

namespace {

// Open stops reading a popup list after this many texts; any further texts in that record are
// ignored.
constexpr int kMaxOldPopupItems = 60;
// RecordBounds returns -1 for such a record. A data record of that size makes Open fail, while a
// popup-list record of that size is left empty.
constexpr uint32_t kMaxOldRecordSize = 65535;  // a record of this size or more is refused

// Copies exactly N bytes, the size of the destination array, so the source must hold at least N
// bytes. No terminator is added; RepairConvertedInfo later forces one into the texts that need it.
template <size_t N>
void CopyFixed(char (&to)[N], const uint8_t* from) {
  std::memcpy(to, from, N);
}

// Reads one old field definition from fixed offsets, with 16-bit values big-endian. Bytes 34 and
// 35 go to `extra`, which ConvertOldFieldDefinition carries over as the token count and
// formulaHeader2 of fields that are not calculated.
void DecodeOldFieldDefinition(OldFieldDefinition* f, const uint8_t* p) {
  f->type = DecodeBE16(p);
  f->length = DecodeBE16(p + 2);
  f->appendPopups = p[4];
  f->behavior = p[5];
  f->width = DecodeBE16(p + 6);
  f->exportFlag = p[8];
  f->editorVisible = p[9];
  f->formulaFlags = p[10];
  f->calcOperator = p[11];
  f->firstOperand = p[12];
  f->secondOperand = p[13];
  CopyFixed(f->linkedDatabase, p + 14);
  f->extra[0] = p[34];
  f->extra[1] = p[35];
  CopyFixed(f->name, p + 36);
}

// Reads one old filter row: `enabled` and `field` are big-endian 16-bit values, the two texts
// start at offsets 4 and 44, and the low and high bounds are 32-bit values at offsets 84 and 88.
void DecodeOldFilterRow(OldFilterRow* r, const uint8_t* p) {
  r->enabled = DecodeBE16(p);
  r->field = DecodeBE16(p + 2);
  CopyFixed(r->text1, p + 4);
  CopyFixed(r->text2, p + 44);
  r->low = DecodeBE32(p + 84);
  r->high = DecodeBE32(p + 88);
}

// The bounds of record i of a file held in memory: 1 with offset and size, 0 when its list entry lies
// past the end of the file (-1 when the entry is there but the record is not).
int RecordBounds(const std::vector<uint8_t>& file, uint32_t numRecords, uint32_t i, uint32_t* offset,
                 uint32_t* size) {
  // The record list follows the file header, one entry per record. The position is computed in 64
  // bits, so a large index cannot wrap around before it is checked against the file size.
  uint64_t entryAt = kPdbHeaderSize + static_cast<uint64_t>(i) * kRecordListEntrySize;
  if (entryAt + kRecordListEntrySize > file.size()) return 0;
  RecordListEntry entry;
  DecodeRecordListEntry(&entry, file.data() + entryAt);
  uint64_t end = file.size();
  // A record ends where the next record's data begins, and the last record runs to the end of the
  // file. Example: offsets 100 and 160 give a record of size 60.
  if (i + 1 < numRecords) {
    uint64_t nextAt = entryAt + kRecordListEntrySize;
    if (nextAt + kRecordListEntrySize > file.size()) return 0;
    RecordListEntry next;
    DecodeRecordListEntry(&next, file.data() + nextAt);
    end = next.offset;
  }
  // Offsets past the end of the file, or a next record that starts before this one, make the
  // record unreadable (-1) even though its list entry exists.
  if (entry.offset > file.size() || end > file.size() || end < entry.offset) return -1;
  if (end - entry.offset >= kMaxOldRecordSize) return -1;
  *offset = entry.offset;
  *size = static_cast<uint32_t>(end - entry.offset);
  return 1;
}

// Does no bounds check of its own. Every caller first gets a nonzero result from RecordBounds for
// the same index, which has already checked that this list entry lies inside the file.
void EntryAttributes(const std::vector<uint8_t>& file, uint32_t i, uint8_t* attributes, uint8_t uniqueId[3]) {
  RecordListEntry entry;
  DecodeRecordListEntry(&entry, file.data() + kPdbHeaderSize + i * kRecordListEntrySize);
  *attributes = entry.attributes;
  std::memcpy(uniqueId, entry.uniqueId, 3);
}

// Returns false for a null path or a failed read. The copy into `out` runs under GuardMemory with
// false as its fallback result.
bool ReadFileBytes(const char* path, std::vector<uint8_t>* out) {
  FileBlock block;
  if (!path || ReadWholeFile(EngineFiles(), path, &block) != 0) return false;
  return GuardMemory(false, [&] {
    out->assign(block.data.get(), block.data.get() + block.size);
    return true;
  });
}

// The 20-byte name of a definition's linked database, terminated.
void LinkedDatabaseName(const FieldDefinition& f, char name[21]) {
  // numberTexts holds the linked database's name, copied there by ConvertOldFieldDefinition from
  // the old definition's `linkedDatabase`.
  std::memcpy(name, f.numberTexts, 20);
  name[20] = '\0';
}

// The repairs the record 0 reader makes, so that the converted layout is the one a reopened file has.
void RepairConvertedInfo(DbInfoRecord* info) {
  // An order that fails validation is replaced by the plain order 0, 1, ..., kFieldCount - 1.
  if (!ValidateFieldOrder(*info))
    for (int j = 0; j < kFieldCount; ++j) info->fieldOrder[j] = static_cast<uint8_t>(j);
  // A sort key naming a field past the last one is set to 255. A key already at 255 is left as it
  // is.
  for (SortKey& k : info->sortKeys)
    if (k.field >= kFieldCount && k.field != 255) k.field = 255;
  for (FilterRow& r : info->filterRows)
    if (r.field < 0 || r.field >= kFieldCount) {
      r.field = 0;
      r.enabled = 0;
    }
  if (info->searchField >= kFieldCount) info->searchField = 255;
  if (info->lastFindField >= kFieldCount) info->lastFindField = 0;
  // The fixed texts were copied byte for byte from the old record, so each one is forced to end in
  // its last byte.
  for (FieldDefinition& f : info->fields) f.name[sizeof f.name - 1] = '\0';
  info->accessPassword[sizeof info->accessPassword - 1] = '\0';
  info->searchText[sizeof info->searchText - 1] = '\0';
  info->author[sizeof info->author - 1] = '\0';
  info->comments[sizeof info->comments - 1] = '\0';
}

// Operator codes of the previous format to the operator codes of formulas.
int MapOldOperator(uint8_t code) {
  // Old codes 0 to 6 index the table; for example, code 0 gives 2 and code 6 gives 7. Any other
  // code gives -1, and the converted formula's operator token then keeps whatever value it held
  // before.
  static const uint8_t kMap[] = {2, 3, 1, 0, 5, 6, 7};
  return code < sizeof kMap ? kMap[code] : -1;
}

// The kind and value of an operand token: a number (kind 4, value = its slot) or a field of this or of
// the previous record (kind 5, field + 1 or its complement).
void OperandToken(uint8_t field, bool previous, uint8_t slot, uint8_t* kind, uint8_t* value) {
  // A field of 255 makes the operand a number. Example: field 3 of this record gives kind 5 and
  // value 4; field 3 of the previous record gives kind 5 and value 252, the complement of 3.
  if (field == 255) {
    *kind = 4;
    *value = slot;
  } else {
    *kind = 5;
    *value = previous ? static_cast<uint8_t>(~field) : static_cast<uint8_t>(field + 1);
  }
}

}  // namespace

// ---- Reading ----

int ReadOldDbInfo(OldMasterRecord* m, const uint8_t* p, uint32_t size) {
  // Refuses records shorter than the base size. Resetting `m` first means that, when the extended
  // part is absent, its members keep their default values.
  if (!m || !p || size < static_cast<uint32_t>(kOldMasterBaseSize)) return 0;
  *m = OldMasterRecord();
  m->nextUniqueValue = DecodeBE32(p);
  DecodeOldFilterRow(&m->filterRows[0], p + 4);
  DecodeOldFilterRow(&m->filterRows[1], p + 4 + kOldFilterRowSize);
  // The sort keys are stored as pairs of bytes from offset 188: the field, then the direction.
  for (int k = 0; k < kSortKeyCount; ++k) {
    m->sortKeys[k].field = p[188 + 2 * k];
    m->sortKeys[k].direction = p[189 + 2 * k];
  }
  m->spareByte1 = p[194];
  m->spareByte2 = p[195];
  m->spareWord1 = DecodeBE16(p + 196);
  m->spareWord2 = DecodeBE16(p + 198);
  m->spareByte3 = p[200];
  m->backup = p[201];
  CopyFixed(m->accessPassword, p + 202);
  for (int j = 0; j < kOldFieldCount; ++j)
    DecodeOldFieldDefinition(&m->fields[j], p + 222 + j * kOldFieldDefinitionSize);
  m->searchField = p[1902];
  m->caseSensitive = p[1903];
  CopyFixed(m->searchText, p + 1904);
  m->searchOption = p[1939];
  m->spareWord3 = DecodeBE16(p + 1940);
  m->spareWord4 = DecodeBE16(p + 1942);
  m->filterOptions = DecodeBE16(p + 1944);
  m->formatLevel = p[1946];
  m->resortPending = p[1947];
  for (int j = 0; j < kOldFieldCount; ++j) {
    // An order entry outside the old field range is stored as 0. RepairConvertedInfo resets the
    // whole order if the result does not validate.
    uint8_t order = p[1948 + j];
    m->fieldOrder[j] = order >= kOldFieldCount ? 0 : order;
    m->popupSorted[j] = p[1978 + j];
    m->fieldTable3[j] = p[2008 + j];
  }
  // The extended part is read only when the format level is above 1 and the record is long enough.
  // Otherwise `hasExtendedPart` stays false, and ConvertOldDbInfo keeps the new database's own
  // author, comments and security values.
  if (m->formatLevel > 1 && size >= static_cast<uint32_t>(kOldMasterFullSize)) {
    m->hasExtendedPart = true;
    m->securityLevels = DecodeBE16(p + 2038);
    CopyFixed(m->author, p + 2040);
    CopyFixed(m->comments, p + 2080);
    m->pendingRecalc = DecodeBE16(p + 2150);
  }
  return 1;
}

// Returns 0 when the file cannot be opened or read, and -1 when it is shorter than a header or its
// creator differs. `header` is filled even from a short read, from the zero-filled buffer.
int ReadOldPdbHeader(const char* path, PdbHeader* header) {
  if (!path) return 0;
  std::unique_ptr<ReadableFile> file;
  if (EngineFiles().OpenForReading(path, &file) != 0) return 0;
  uint8_t bytes[kPdbHeaderSize] = {};
  size_t n = 0;
  if (file->Read(0, bytes, sizeof bytes, &n) != 0) return 0;
  PdbHeader h;
  DecodePdbHeader(&h, bytes);
  if (header) *header = h;
  if (n < sizeof bytes) return -1;
  return h.creator == kCreatorZqlr ? 1 : -1;
}

// Passes the shared header, so a successful check leaves this file's header in SharedPdbHeader.
int CheckOldDatabaseFile(const char* path) { return ReadOldPdbHeader(path, &SharedPdbHeader()); }

void OldCorvalinPDB::FreeRecords() {
  records.clear();
  count = 0;
}

void OldCorvalinPDB::FreePopups() {
  for (OldPopupList& p : popups) p = OldPopupList();
}

int OldCorvalinPDB::OpenPath(const char* newPath) {
  std::snprintf(path, sizeof path, "%s", newPath ? newPath : "");
  return Open();
}

// Earlier contents are dropped first. When a data record fails to read, `count` and `records` are
// cut to the records read so far, and `loaded` stays 0.
int OldCorvalinPDB::Open() {
  FreeRecords();
  FreePopups();
  loaded = 0;

  std::vector<uint8_t> file;
  if (!ReadFileBytes(path, &file)) {
    ReportError("ERROR: Cannot Open File: %s for reading", path);
    return 0;
  }
  if (file.size() < static_cast<size_t>(kPdbHeaderSize)) {
    ReportError("ERROR: Reading header!\nMake sure you are converting a Corvalin data file!\n");
    return 0;
  }
  DecodePdbHeader(&header, file.data());
  if (header.creator != kCreatorZqlr) {
    ReportError("ERROR: Reading header!\nMake sure you are converting a Corvalin data file!\n");
    return 0;
  }
  // The count covers the master record, the popup-list records and the data records.
  const uint32_t numRecords = header.numRecords;
  FillHeaderDates(&header);

  uint32_t offset = 0, size = 0;
  // Record 0 must exist, have valid bounds and decode as a master record; without it nothing else
  // is read.
  if (numRecords == 0 || RecordBounds(file, numRecords, 0, &offset, &size) != 1 ||
      !ReadOldDbInfo(&master, file.data() + offset, size)) {
    ReportError("ERROR: Reading MasterRecord\n");
    return 0;
  }
  EntryAttributes(file, 0, &masterAttributes, masterUniqueId);

  // Popup lists: up to 60 texts, ending at the first empty one.
  for (uint32_t j = 0; j < static_cast<uint32_t>(kOldFieldCount) && j + 1 < numRecords; ++j) {
    int bounds = RecordBounds(file, numRecords, j + 1, &offset, &size);
    if (bounds == 0) {
      ReportError("ERROR:Reading Record Info: %d", static_cast<int>(j + 1));
      return 0;
    }
    OldPopupList& list = popups[j];
    EntryAttributes(file, j + 1, &list.attributes, list.uniqueId);
    if (bounds < 0) continue;  // an unreadable list stays empty
    const char* text = reinterpret_cast<const char*>(file.data() + offset);
    uint32_t at = 0;
    // Texts are separated by NULs, and the first empty text ends the list. Example:
    // "Red\0Blue\0\0" gives two items. A last text with no NUL runs to the end of the record.
    while (at < size && list.texts.size() < static_cast<size_t>(kMaxOldPopupItems)) {
      uint32_t length = 0;
      while (at + length < size && text[at + length]) ++length;
      if (length == 0) break;
      list.texts.emplace_back(text + at, length);
      at += length + 1;
    }
  }

  // Data records.
  uint32_t dataCount =
      numRecords > static_cast<uint32_t>(kOldFirstDataRecord) ? numRecords - kOldFirstDataRecord : 0;
  if (dataCount > kOldMaxRecords) {
    // More records than a database holds: refused rather than cut short without a word.
    ReportError("ERROR:Reading Record: %d", static_cast<int>(kOldMaxRecords));
    return 0;
  }
  if (!GuardMemory(false, [&] {
        records.resize(dataCount);
        return true;
      })) {
    EngineMessage("ERROR", "Not enough memory to read in database values!");
    return 0;
  }
  for (uint32_t i = 0; i < dataCount; ++i) {
    uint32_t fileRecord = kOldFirstDataRecord + i;
    int bounds = RecordBounds(file, numRecords, fileRecord, &offset, &size);
    if (bounds == 0) {
      ReportError("ERROR:Reading Record Info: %d", static_cast<int>(fileRecord));
      count = i;
      records.resize(i);
      return 0;
    }
    // Unlike a popup list, an unreadable or empty data record stops the whole open.
    if (bounds < 0 || size == 0) {
      ReportError("ERROR:Reading Record: %d", static_cast<int>(i));
      count = i;
      records.resize(i);
      return 0;
    }
    OldRecordEntry& e = records[i];
    // Each data record gets its own allocation, so the entries no longer depend on `file`, which
    // is freed when Open returns. GuardMemory falls back to nullptr when the allocation fails.
    e.image.reset(GuardMemory<uint8_t*>(nullptr, [size] { return new uint8_t[size]; }));
    if (!e.image) {
      EngineMessage("ERROR", "Not enough memory to read in database values!");
      count = i;
      records.resize(i);
      return 0;
    }
    std::memcpy(e.image.get(), file.data() + offset, size);
    e.size = size;
    e.fileOffset = offset;
    EntryAttributes(file, fileRecord, &e.attributes, e.uniqueId);
  }
  count = dataCount;
  loaded = 1;
  return 1;
}

// A field or item index out of range gives "No Value", which ConvertOldPopups treats as the end of
// the list.
void OldCorvalinPDB::PopupItemText(int field, int n, char* text, size_t size) const {
  if (!text || size == 0) return;
  const char* item = "No Value";
  if (field >= 0 && field < kOldFieldCount && n >= 0 && static_cast<size_t>(n) < popups[field].texts.size())
    item = popups[field].texts[n].c_str();
  std::snprintf(text, size, "%s", item);
}

int OldCorvalinPDB::PopupItemCount(int field) const {
  if (field < 0 || field >= kOldFieldCount) return 0;
  return static_cast<int>(popups[field].texts.size());
}

// ---- Checking ----

int CheckOldDatabase(const char* path, char* name, size_t size) {
  // The name is cleared first, so a caller finds text in it only when a linked database caused the
  // refusal.
  if (name && size) name[0] = '\0';
  PdbHeader header;
  if (!path || ReadOldPdbHeader(path, &header) != 1) return 0;
  char headerName[sizeof header.name + 1] = {};
  std::memcpy(headerName, header.name, sizeof header.name);
  size_t length = std::strlen(headerName);
  // A header name ending in "-Old" with at least one character before it is refused; for example,
  // "Books-Old" gives 0.
  if (length >= 5 && std::strcmp(headerName + length - 4, "-Old") == 0) return 0;

  std::vector<uint8_t> file;
  uint32_t offset = 0, recordSize = 0;
  OldMasterRecord master;
  if (!ReadFileBytes(path, &file) || header.numRecords == 0 ||
      RecordBounds(file, header.numRecords, 0, &offset, &recordSize) != 1 ||
      !ReadOldDbInfo(&master, file.data() + offset, recordSize))
    return 0;

  // Every Linked field's database must be found. Unless it is this same file, JudgeDatabaseFile
  // must give it no cause. Otherwise `name` receives the missing name or the found path, and the
  // check fails.
  for (int j = 0; j < kOldFieldCount; ++j) {
    const OldFieldDefinition& f = master.fields[j];
    if (f.type != kFieldLinked) continue;
    char linked[21] = {};
    std::memcpy(linked, f.linkedDatabase, 20);
    char found[1024] = {};
    if (!FindDatabaseFile(linked, path, found, sizeof found)) {
      if (name && size) std::snprintf(name, size, "%s", linked);
      return 0;
    }
    if (!SameDatabaseFile(found, path) && !JudgeDatabaseFile(std::string(found)).cause.empty()) {
      if (name && size) std::snprintf(name, size, "%s", found);
      return 0;
    }
  }
  return 1;
}

// ---- Converting ----

void ConvertOldFieldDefinition(const OldFieldDefinition& from, FieldDefinition* to) {
  to->type = from.type;
  to->length = from.length;
  to->appendPopups = from.appendPopups;
  to->behavior = from.behavior;
  to->width = from.width;
  to->exportFlag = from.exportFlag;
  to->editorVisible = from.editorVisible;
  to->formulaFlags = from.formulaFlags;
  std::memcpy(to->numberTexts, from.linkedDatabase, sizeof from.linkedDatabase);
  std::memcpy(to->name, from.name, sizeof to->name);

  // The two low flag bits choose the previous record for the first and second operand, and slots 1
  // and 2 hold the numbers. Example: first operand field 2 of this record and second operand 255
  // give tokens (5,3), (4,2) and (1,op).
  if (from.type == kFieldCalculated) {
    // The old formula "first operand, operator, second operand" as three postfix tokens.
    to->behavior = 1;
    to->tokenCount = 3;
    to->formulaHeader2 = 4;
    to->formulaFlags = 4;
    uint8_t* kinds = to->tokenKinds();
    OperandToken(from.firstOperand, (from.formulaFlags & 0x01) != 0, 1, &kinds[0], &to->tokenValues[0]);
    OperandToken(from.secondOperand, (from.formulaFlags & 0x02) != 0, 2, &kinds[1], &to->tokenValues[1]);
    kinds[2] = 1;
    int op = MapOldOperator(from.calcOperator);
    if (op >= 0) to->tokenValues[2] = static_cast<uint8_t>(op);
  } else {
    // ConvertOldLinkField reads the formulaHeader2 set here, from the old extra byte 1, as the
    // parent database's Link field.
    to->setDisplayField(from.firstOperand);  // of a Linked field
    to->setPreviousRecordField(-1);         // no previous-record default
    std::memset(to->defaultValue, 0, sizeof to->defaultValue);
    to->tokenCount = from.extra[0];
    to->formulaHeader2 = from.extra[1];
  }
}

// `info` comes in as a copy of the new database's record 0, so parts the old master record lacks
// keep those values.
void ConvertOldDbInfo(const OldMasterRecord& m, DbInfoRecord* info) {
  info->nextUniqueValue = m.nextUniqueValue;
  for (int r = 0; r < 2; ++r) {
    const OldFilterRow& from = m.filterRows[r];
    FilterRow& to = info->filterRows[r];
    to.enabled = from.enabled;
    to.field = from.field;
    std::memcpy(to.text1, from.text1, sizeof to.text1);
    std::memcpy(to.text2, from.text2, sizeof to.text2);
    to.low = static_cast<int32_t>(from.low);
    to.high = static_cast<int32_t>(from.high);
  }
  FilterRow& row1 = info->filterRows[0];
  // Bit 0 of the filter options goes to bit 0 of row 1. Bits 2 and 1 go to bits 0 and 1 of row 2,
  // and the other flag bits are kept. Example: options 6 give row 2 low bits 3.
  row1.flags = static_cast<uint8_t>((row1.flags & ~0x01) | (m.filterOptions & 0x01));
  FilterRow& row2 = info->filterRows[1];
  row2.flags = static_cast<uint8_t>((row2.flags & ~0x03) | ((m.filterOptions >> 2) & 0x01) |
                                    (((m.filterOptions >> 1) & 0x01) << 1));
  for (int k = 0; k < kSortKeyCount; ++k) info->sortKeys[k] = m.sortKeys[k];
  info->byte602 = m.spareByte1;
  info->lastFindField = m.spareByte2;
  info->lastPosition = m.spareWord1;
  info->openLastRecord = m.spareWord2;
  info->globalFind = m.spareByte3;
  info->backup = m.backup;
  std::memcpy(info->accessPassword, m.accessPassword, sizeof info->accessPassword);
  for (int j = 0; j < kOldFieldCount; ++j) ConvertOldFieldDefinition(m.fields[j], &info->fields[j]);
  info->searchField = m.searchField;
  info->caseSensitive = m.caseSensitive;
  std::memcpy(info->searchText, m.searchText, sizeof info->searchText);
  info->beginsWith = m.searchOption;
  info->word12270 = m.spareWord4;
  info->filterWord = m.filterOptions;
  info->resortPending = m.resortPending;
  std::memcpy(info->fieldOrder, m.fieldOrder, kOldFieldCount);
  std::memcpy(info->popupSorted, m.popupSorted, kOldFieldCount);
  std::memcpy(info->fieldTable3, m.fieldTable3, kOldFieldCount);
  if (m.hasExtendedPart) {
    info->securityLevels = m.securityLevels;
    // The target is cleared before the old text is copied, so bytes past the old array's size are
    // zero rather than left over.
    std::memset(info->author, 0, sizeof info->author);
    std::memcpy(info->author, m.author, sizeof m.author);
    std::memset(info->comments, 0, sizeof info->comments);
    std::memcpy(info->comments, m.comments, sizeof m.comments);
    info->pendingRecalc = m.pendingRecalc;
  }
  RepairConvertedInfo(info);
}

// Each field's items are appended in the order they were read until "No Value". A failed
// AddPopupItem (a negative result) ends that field's list.
void ConvertOldPopups(const OldCorvalinPDB& old, CorvalinPDB* db) {
  char text[256];
  for (int j = 0; j < kOldFieldCount; ++j) {
    for (int n = 0;; ++n) {
      old.PopupItemText(j, n, text, sizeof text);
      if (std::strcmp(text, "No Value") == 0) break;
      if (db->Popups().AddPopupItem(text, j) < 0) break;
    }
  }
}

// Returns how many leading old fields could be located, and stops at the first field that cannot
// be. The sync header is copied only when headers are on, and both the old image and the buffer
// prepared by InitRecordBuffer start with one.
int CopyOldRecordFields(const uint8_t* old, uint32_t oldSize, uint8_t* buffer, const CorvalinPDB& db,
                        int* lengths) {
  if (!old || oldSize == 0 || !buffer) return 0;
  const DbInfoRecord& info = db.State().info;
  if (info.recordHeadersOn && old[0] == kSyncHeaderSize && oldSize >= 1u + kSyncHeaderSize &&
      buffer[0] == kSyncHeaderSize)
    std::memcpy(buffer, old, 1 + kSyncHeaderSize);

  int copied = 0;
  for (int j = 0; j < kOldFieldCount; ++j) {
    int length = 0;
    int at = FieldOffsetAndLength(j, old, oldSize, &length);
    if (at < 0) break;
    copied = j + 1;
    if (lengths) lengths[j] = length;
    const uint8_t* value = old + at;
    int slotAt = FieldSlotOffset(j, info);
    int slot = FieldDataLength(j, info);
    // A field without a slot in the new layout still counts in the result but copies nothing.
    if (slotAt < 0 || slot <= 0) continue;
    uint8_t* to = buffer + slotAt;
    // Copies at most the old value's length. The rest of the slot keeps what InitRecordBuffer put
    // there.
    auto copy = [&](int n) { std::memcpy(to, value, static_cast<size_t>(n < length ? n : length)); };
    switch (info.fields[j].type) {
      case kFieldNotUsed:
      case kFieldHeading:
      case kFieldRelationship:
        break;
      case kFieldInteger:
      case kFieldUnique:
      case kFieldDate:
      case kFieldTime:
      case kFieldLink:
        copy(4 < slot ? 4 : slot);
        break;
      case kFieldPopup:
        // For a popup the first byte holds the old item's index, which ConvertOldRecords later
        // replaces with the converted item's key.
        copy(kPopupKeySlotSize < slot ? kPopupKeySlotSize : slot);
        break;
      case kFieldCheckBox:
        copy(1);
        break;
      case kFieldImage:
        if (length > 0 && value[0] != 0) copy(slot);
        break;
      case kFieldLinked:
        // A value longer than the key is copied up to the whole slot, otherwise kLinkedKeySize
        // bytes are copied. Either way the slot's last byte is zeroed.
        copy(length > kLinkedKeySize ? slot : kLinkedKeySize);
        to[slot - 1] = 0;
        break;
      default:
        copy(slot);
        break;
    }
    if (IsTextValueType(info.fields[j].type)) to[slot - 1] = 0;  // a text that filled its slot still ends
  }
  return copied;
}

// Reads the first 4 bytes of the slot as a little-endian link number and finds the parent record
// with that number in the parent's Link field. After the number it writes the parent's encoded
// sync header, or its record key when the parent has none. Returns 0 and leaves the slot unchanged
// when no parent record matches.
int ConvertOldLinkField(int field, uint8_t* buffer, const CorvalinPDB& db, const CorvalinPDB& parent) {
  int slotAt = FieldSlotOffset(field, db.State().info);
  if (slotAt < 0) return 0;
  uint8_t* value = buffer + slotAt;
  uint32_t linkNumber = DecodeLE32(value);
  int linkField = db.State().info.fields[field].formulaHeader2;  // the parent database's Link field
  // formulaHeader2 comes from old definition data, so it is checked before use as a field index.
  if (linkField >= kFieldCount) return 0;
  uint32_t position = 0;
  RecordKey key;
  if (!FindRecordByLinkNumber(parent, &position, linkNumber, linkField, &key, 0)) return 0;
  RecordSyncHeader header;
  if (parent.GetRecordHeader(position, &header)) {
    uint8_t encoded[kSyncHeaderSize];
    EncodeRecordSyncHeader(header, encoded);
    std::memcpy(value + 4, encoded, kLinkedKeySize - 4);
  } else {
    std::memset(value + 4, 0, kLinkedKeySize - 4);
    EncodeRecordKey(key, value + 4);
  }
  return 1;
}

// Each old record is copied into one reused buffer, its popup and Linked values are rewritten, and
// it is appended. A failed append marks the conversion as lost but does not stop it.
int ConvertOldRecords(const OldCorvalinPDB& old, CorvalinPDB* db, DBCache* cache) {
  const uint32_t size = db->FullRecordSize();
  std::unique_ptr<uint8_t[]> buffer(GuardMemory<uint8_t*>(nullptr, [size] { return new uint8_t[size]; }));
  if (!buffer) {
    EngineMessage("Error", "Error: Converting old records to new format");
    return 0;
  }

  // The parent database of each Linked field, opened once for the whole conversion.
  CorvalinPDB* parents[kOldFieldCount] = {};
  // Without a cache no parents are opened, and Linked fields keep the values copied from the old
  // records.
  if (cache) {
    for (int j = 0; j < kOldFieldCount; ++j) {
      if (db->State().info.fields[j].type != kFieldLinked) continue;
      char name[21];
      LinkedDatabaseName(db->State().info.fields[j], name);
      char found[1024] = {};
      if (!FindDatabaseFile(name, old.path, found, sizeof found)) continue;
      // Applies the same rule as CheckOldDatabase: the file itself, or a database file with a
      // cause, is not used as a parent.
      if (SameDatabaseFile(found, old.path) || !JudgeDatabaseFile(std::string(found)).cause.empty()) continue;
      parents[j] = cache->Open(found);
    }
  }

  bool lost = false;
  for (uint32_t i = 0; i < old.count; ++i) {
    const OldRecordEntry* entry = old.GetRecordEntry(i);
    if (!entry || !entry->image) continue;
    // Each record starts from an empty buffer: fields an old record lacks stay empty rather than
    // taking the values of the record before it.
    InitRecordBuffer(buffer.get(), *db, size);
    int lengths[kOldFieldCount] = {};
    int fields = CopyOldRecordFields(entry->image.get(), entry->size, buffer.get(), *db, lengths);
    // Texts longer than their slots are stored whole, not as the buffer holds them.
    std::vector<WholeText> whole;
    // Each stored text is cut at its first NUL within its stored length before NoteWholeText
    // decides whether it needs storing whole.
    for (int j = 0; j < fields; ++j) {
      int length = 0;
      const int at = FieldOffsetAndLength(j, entry->image.get(), entry->size, &length);
      if (at < 0 || length <= 0) continue;
      const char* value = reinterpret_cast<const char*>(entry->image.get() + at);
      NoteWholeText(db->State().info, j, std::string(value, strnlen(value, static_cast<size_t>(length))).c_str(),
                    buffer.get(), &whole);
    }
    for (int j = 0; j < fields; ++j) {
      int type = db->State().info.fields[j].type;
      int slotAt = FieldSlotOffset(j, db->State().info);
      if (slotAt < 0) continue;
      // An empty old value (length 0) is left as it is. Otherwise the old item index in the slot's
      // first byte is replaced by that item's key in the converted popup table.
      if (type == kFieldPopup && lengths[j] > 0) {
        RecordKey key;
        db->Popups().GetPopupItemKey(&key, j, buffer[slotAt]);
        EncodeRecordKey(key, buffer.get() + slotAt);
      } else if (type == kFieldLinked && parents[j]) {
        ConvertOldLinkField(j, buffer.get(), *db, *parents[j]);
      }
    }
    if (whole.empty()) {
      // The converted file's values as they were stored there (a Float text of its own form included).
      if (!RecordAccess::Add(*db, buffer.get(), 1)) lost = true;
      continue;
    }
    // As AddRecordEx stores a record: a new header, sorted and stamped.
    if (buffer[0] != 0) {
      RecordSyncHeader header;
      db->NewRecordSyncHeader(&header);
      PutRecordSyncHeader(header, buffer.get());
    }
    uint32_t index = kAppendIndex;
    if (!AppendRecordWithWholeTexts(*db, &index, buffer.get(), 1, 1, whole)) lost = true;
  }

  // Parents are released after every record is done, whether or not the conversion succeeded.
  for (CorvalinPDB* parent : parents)
    if (parent) cache->Release(parent);
  // A record the new database could not take is reported, so the conversion does not claim success.
  if (lost) {
    EngineMessage("Error", "Error: Converting old records to new format");
    return 0;
  }
  return 1;
}

// Creates the new database in the cache and checks and opens the old file. It then replaces the
// layout with the converted master record and converts popups and then records. Any failure before
// the popups releases the new database and returns null; the old copy is freed on every return.
CorvalinPDB* ConvertOldDatabase(DBCache& cache, const char* path) {
  std::unique_ptr<OldCorvalinPDB> old(
      GuardMemory<OldCorvalinPDB*>(nullptr, [] { return new OldCorvalinPDB(); }));
  if (!old) {
    EngineMessage("Error", "Error: Cannot create Old Corvalin PDB file storage");
    return nullptr;
  }
  CorvalinPDB* db = cache.NewDatabase();
  if (!db) {
    EngineMessage("Error", "Error: Cannot create New Corvalin PDB file storage");
    return nullptr;
  }
  // The database is already taken from the cache here, so each failure from this point on releases
  // it.
  if (!path || CheckOldDatabaseFile(path) != 1) {
    EngineMessage("Error", "Error: File is not a Corvalin 2.x file, cannot convert.");
    cache.Release(db);
    return nullptr;
  }
  if (!old->OpenPath(path)) {
    EngineMessage("Error", "Error: Cannot open old Corvalin PDB file");
    cache.Release(db);
    return nullptr;
  }

  // The header name is a fixed array, so it is copied into a buffer one byte longer that keeps a
  // terminator.
  char name[sizeof old->header.name + 1] = {};
  std::memcpy(name, old->header.name, sizeof old->header.name);
  db->SetName(name);
  db->SetFilePath(path);
  {
    // Working on a copy leaves the database's layout untouched when the converted one is refused.
    DbInfoRecord converted = db->State().info;
    ConvertOldDbInfo(old->master, &converted);
    // The layout is judged as every reader judges a database's: one the engine would refuse to open
    // again is not made.
    if (const std::string problem = LayoutProblem(converted); !problem.empty()) {
      EngineMessage("Error", FileRefusalText("The database", path, problem).c_str());
      cache.Release(db);
      return nullptr;
    }
    db->Layout().ReplaceLayout(converted);
  }
  ConvertOldPopups(*old, db);
  // A database that lost records is still returned; only the success message depends on this
  // result.
  int recordsConverted = ConvertOldRecords(*old, db, &cache);

  db->SetFilePath("Untitled*");
  if (recordsConverted) EngineMessage("Update", "Conversion Successful!", MessageIcon::Information);
  db->State().modified = 1;  // a new database, held by no file
  db->SetLoaded(1);
  return db;
}

}  // namespace corvalin
