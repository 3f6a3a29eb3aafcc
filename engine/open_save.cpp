// Reading a database file whole into the database object and writing it back whole, with the small file
// routines around both: the header reader and writer, raw record reads, big-endian stream helpers and
// file presence and size.
//
// Open reads the file in one read into one block, decodes the header, the record list and the fixed
// records from it, and leaves the data records' images where they lie in the block (see RecordEntry). Save
// computes every offset first and replaces the file through ReplaceTargetWith (file_replace.h): written
// under a temporary name in the same folder, synced, and renamed over the old file only when every byte
// was written, so a failed save never costs it. Before anything is written, what the save would write is
// judged as Open judges a file (WrittenFileProblem): a file Open would refuse is never written.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffered_writer.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "record_pairing.h"
#include "save_options.h"
#include "internal/database_state.h"
#include "internal/file_io.h"
#include "dates.h"
#include "db_info.h"
#include "encryption.h"
#include "engine_context.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "identity.h"
#include "pdb_file.h"
#include "record_io.h"

namespace corvalin {

namespace {

constexpr size_t kMessageSize = 1400;

// A file writer that also checks every record against the size the layout gave it, so that the record
// list written first always matches the records that follow.
class CheckedRecordWriter : public RecordIOFile {
 public:
  bool WriteRecord(uint8_t attributes, const uint8_t uniqueId[3]) override {
    if (next >= expected.size() || static_cast<uint32_t>(position) != expected[next]) {
      mismatch = true;
      return false;
    }
    ++next;
    return RecordIOFile::WriteRecord(attributes, uniqueId);
  }
  std::vector<uint32_t> expected;
  size_t next = 0;
  bool mismatch = false;
};

// A failed write's result: the errno value (EIO when there is none), its words and the sentence naming
// `target`.
template <typename Result>
Result WriteFailure(const std::string& target, int error) {
  return SaveFailureResult<Result>(target, error);
}

// A save that wrote nothing because Open would refuse the file it writes: EIO (a failed save always has
// an errno value), the reason in the judge's words (WrittenFileProblem) and the sentence naming `target`
// ("Cannot Save File: <file> (record 106: field 2 (Price) (Float) holds 26 bytes where its type keeps at
// most 17)"). Otherwise a failed write's result.
template <typename Result>
Result NotWritten(const std::string& target, int error, const std::string& refused) {
  if (refused.empty()) return WriteFailure<Result>(target, error);
  Result result;
  result.error = EIO;
  result.cause = refused;
  result.message = "Cannot Save File: " + target + " (" + refused + ")";
  return result;
}

// A failed save notes its reason on the trace hook (which the desktop discards).
SaveResult SaveFailed(const std::string& target, int error, const std::string& refused = std::string()) {
  SaveResult result = NotWritten<SaveResult>(target, error, refused);
  char text[kMessageSize];
  std::snprintf(text, sizeof text, "ERROR: %s", result.message.c_str());
  EngineTrace(text);
  return result;
}

// The words of a data record Open refuses: the record as Open numbers it (its place in the file's record
// list) and the judge's cause. Open's sentence says them after "is damaged: ", a refused save as its reason.
std::string RecordCause(uint32_t record, const std::string& why) { return "record " + std::to_string(record) + ": " + why; }

// A cause of Open's as a refused save's reason: the words after "is damaged: " (the file on the disk is
// not damaged; the one the save would write would be).
std::string AsSaveReason(const std::string& cause) {
  constexpr std::string_view kDamaged = "is damaged: ";
  return cause.compare(0, kDamaged.size(), kDamaged) == 0 ? cause.substr(kDamaged.size()) : cause;
}

// Whether Open, decoding record 0 as a save of `info` writes it, gives its judges (LayoutProblem,
// RecordJudge) what `info` holds: the fields' types and lengths and the record-header setting, which
// record 0 keeps as 16-bit words and Open reads back signed, lie in that range, and each field's name ends
// within its 20 bytes. Encoding record 0 and decoding it back costs far more than the judge's walk over a
// thousand records: it is done only where it changes what the judges see.
bool JudgedAsHeld(const DbInfoRecord& info) {
  const auto inWord = [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
  for (const FieldDefinition& f : info.fields)
    if (!inWord(f.type) || !inWord(f.length) || !std::memchr(f.name, 0, sizeof f.name)) return false;
  return inWord(info.recordHeadersOn);
}

// Why Open would refuse the file a save of `state` writes now, as the save's reason ("record 106: field 2
// (Price) (Float) holds 26 bytes where its type keeps at most 17", "its layout (record 0) gives field 3
// the type 25, ..."); "" when Open reads it. Judged is what goes to the file, as Open judges it: record 0
// as Open decodes what the writer encodes (JudgedAsHeld; LayoutProblem), and each data record's image
// (WriteImage writes it byte for byte) by the RecordJudge Open makes of that layout, numbered by its place
// in the record list written. A record marked deleted is a deletion to Open whatever its bytes; bytes
// after a record's fields Open leaves out, and refuses only where they are the most of the records
// (MostlySlackCause). One walk over the records. The rest of the file is sound as written: the header
// and the record list are the writer's own, every record judged is at most 65,535 bytes, the popup
// records and the log are encoded from what was decoded, and the table holds no more records than Open
// takes.
std::string WrittenFileProblem(const DatabaseState& state) {
  const DbInfoRecord* layout = &state.info;
  std::unique_ptr<DbInfoRecord> decoded;
  if (!JudgedAsHeld(state.info)) {
    RecordIOMemory zero;
    {
      const std::vector<uint8_t> image = RecordZeroImage(state.info);
      zero.AddRecord(image.data(), image.size());
    }
    decoded = std::make_unique<DbInfoRecord>();
    if (!ReadDbInfoRecord(decoded.get(), zero)) return AsSaveReason(kLayoutUndecodableCause);
    layout = decoded.get();
  }
  if (const std::string problem = LayoutProblem(*layout); !problem.empty()) return AsSaveReason(problem);
  const RecordJudge judge(*layout, false);
  const RecordTable& table = state.records;
  uint32_t listed = kFirstDataRecord;
  uint64_t keptBytes = 0, slackBytes = 0;
  std::string why;
  for (uint32_t i = 0, n = table.Count(); i < n; ++i) {
    const RecordEntry* e = table.Entry(i);
    if (!e) continue;
    const uint32_t record = listed++;
    // (A record without its image fails the write itself.)
    if (!e->image || (e->attributes & kRecordDeletedAttribute)) continue;
    const size_t kept = judge.RecordEnd(e->image.get(), e->size, &why);
    if (kept == 0) return RecordCause(record, why);
    keptBytes += kept;
    if (kept != e->size) {
      slackBytes += e->size - kept;
      if (slackBytes > kMostSlackRead && slackBytes > keptBytes)
        return AsSaveReason(MostlySlackCause(record, slackBytes, keptBytes));
    }
  }
  return std::string();
}

// Judges what a save of `state` writes now (WrittenFileProblem), before a byte of it is written: 0 when
// Open reads it; EIO with the reason in *refused when Open would refuse it; ENOMEM when memory ran out.
int JudgeWhatASaveWrites(const DatabaseState& state, std::string* refused) {
  return GuardMemory(ENOMEM, [&] {
    *refused = WrittenFileProblem(state);
    return refused->empty() ? 0 : EIO;
  });
}

// The pairs of n record list entries, positions from `position` on: a unique id is the low three bytes of
// its entry's second long. Where the compiler has vector types and the machine is little-endian, four
// entries are taken at once: their second longs gathered into four lanes (read low byte first, so the
// attribute byte lies lowest and the id's bytes above it high byte first), the id bytes turned around
// in each lane, and the lanes interleaved with the positions.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && __has_builtin(__builtin_shufflevector)
using PairLanes = uint32_t __attribute__((vector_size(16)));
static_assert(sizeof(UIDMap::Entry) == 8 && offsetof(UIDMap::Entry, uniqueId) == 0 &&
              offsetof(UIDMap::Entry, position) == 4 && kRecordListEntrySize == 8);

void MapListEntries(const uint8_t* list, uint32_t n, uint32_t position, UIDMap::Entry* out) {
  PairLanes positions = {position, position + 1, position + 2, position + 3};
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4, list += 4 * kRecordListEntrySize, out += 4) {
    PairLanes a, b;
    std::memcpy(&a, list, sizeof a);
    std::memcpy(&b, list + sizeof a, sizeof b);
    const PairLanes longs = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    const PairLanes ids = ((longs >> 24) & 0xFF) | ((longs >> 8) & 0xFF00) | ((longs << 8) & 0xFF0000);
    const PairLanes low = __builtin_shufflevector(ids, positions, 0, 4, 1, 5);
    const PairLanes high = __builtin_shufflevector(ids, positions, 2, 6, 3, 7);
    std::memcpy(static_cast<void*>(out), &low, sizeof low);
    std::memcpy(static_cast<void*>(out + 2), &high, sizeof high);
    positions += 4;
  }
  for (; k < n; ++k, list += kRecordListEntrySize, ++out) *out = {DecodeBE32(list + 4) & 0xFFFFFF, position + k};
}
#else
void MapListEntries(const uint8_t* list, uint32_t n, uint32_t position, UIDMap::Entry* out) {
  for (uint32_t k = 0; k < n; ++k, list += kRecordListEntrySize)
    out[k] = {DecodeBE32(list + 4) & 0xFFFFFF, position + k};
}
#endif

// The unique-id map BuildUIDMap makes of a database whose n data records are in the order of its
// record list `list` (record 0, the popup records and the log, then the data records). The log's entry
// has no pair.
void MapUniqueIdsInListOrder(const uint8_t* list, uint32_t n, UIDMap& map) {
  const size_t first = map.entries.size();
  map.entries.resize(first + 1 + kFieldCount + n);
  UIDMap::Entry* out = map.entries.data() + first;
  MapListEntries(list, 1 + kFieldCount, 0, out);
  MapListEntries(list + (2 + kFieldCount) * kRecordListEntrySize, n, 1 + kFieldCount, out + 1 + kFieldCount);
  map.count = static_cast<int32_t>(map.entries.size());
  map.capacity = std::max(map.capacity, (map.count + 99) / 100 * 100);
  map.sorted = 0;
}

}  // namespace

void UniqueIdNote::MakeMap() {
  if (!list) return;
  map.Clear();
  if (!GuardMemory(false, [&] {
        MapUniqueIdsInListOrder(list, records, map);
        return true;
      }))
    map.Clear();
  list = nullptr;
  records = 0;
  block.reset();
}

void UniqueIdNote::Forget() {
  map.Clear();
  list = nullptr;
  records = 0;
  block.reset();
}

const UIDMap& FileIO::UniqueIdMap(CorvalinPDB& db) {
  db.State().uidNote.MakeMap();
  return db.State().uidNote.map;
}

namespace {

// Reads the 100 popup records into the tables given; false when one is missing or damaged.
bool ReadPopupTables(RecordIO& io, PopupTable* tables) {
  // Open's reader of the file block is read without a virtual call per record.
  auto* block = dynamic_cast<RecordIOBlock*>(&io);
  for (int j = 0; j < kFieldCount; ++j) {
    if (block) {
      // The records without items or deleted entries (nearly all) straight from the block; the first
      // other one, and any record the reader would not give, is read below as one by one.
      PopupTable* t = tables + j;
      j += block->TakeFromBlock(kFieldCount - j, [&t](uint8_t attr, const uint8_t uid[3], const uint8_t* bytes,
                                                      size_t size) {
        if (!DecodeEmptyPopupRecord(t, bytes, static_cast<uint32_t>(size))) return false;
        t->attributes = attr;
        std::memcpy(t->uniqueId, uid, 3);
        ++t;
        return true;
      });
      if (j == kFieldCount) break;
    }
    uint8_t attributes = 0, uid[3] = {};
    if (!(block ? block->NextFromBlock(&attributes, uid) : io.Next(&attributes, uid))) return false;
    // A damaged popup list fails the open: loading it empty would lose the list at the next save.
    if (!DecodePopupRecord(&tables[j], io.Data(), static_cast<uint32_t>(io.size))) return false;
    tables[j].attributes = attributes;
    std::memcpy(tables[j].uniqueId, uid, 3);
  }
  return true;
}

// A refused Open leaves the object as a new one: no header, record 0, popup values or records of the
// file it refused. The path, the window binding and the remembered password stay.
void EmptyAfterRefusedOpen(CorvalinPDB& db) {
  const WindowBinding* window = db.BoundWindow();
  char password[CorvalinPDB::kPasswordSize];
  db.GetPassword(password, sizeof password);
  db.Init();
  db.BindWindow(window);
  db.SetPassword(password);
  // The file is left as it is and nothing of it is held: nothing to save.
  db.State().modified = 0;
}

}  // namespace

// ---- Small file routines ----

PdbHeader& SharedPdbHeader() {
  thread_local PdbHeader shared;
  return shared;
}

int ReadPdbHeader(const char* path, PdbHeader* header) {
  if (!path || !header) return 0;
  std::unique_ptr<ReadableFile> file;
  if (EngineFiles().OpenForReading(path, &file) != 0) return 0;
  uint8_t bytes[kPdbHeaderSize] = {};
  size_t n = 0;
  if (file->Read(0, bytes, sizeof bytes, &n) != 0) n = 0;
  if (n < sizeof bytes) std::memset(bytes, 0, sizeof bytes);
  DecodePdbHeader(header, bytes);
  if (n < sizeof bytes) return -1;  // too short to be a database file
  return header->creator == kCreatorCrvl ? 1 : -1;
}

std::unique_ptr<uint8_t[]> ReadRawRecord(const char* path, int i, uint32_t* length, int recordCount) {
  if (length) *length = 0;
  if (!path || i < 0 || i >= recordCount) return nullptr;
  std::unique_ptr<ReadableFile> file;
  if (EngineFiles().OpenForReading(path, &file) != 0) return nullptr;
  const uint64_t fileSize = file->Size();
  // Entry i and, unless it is the last record, entry i + 1 where the record ends.
  const int entries = i + 1 < recordCount ? 2 : 1;
  uint8_t bytes[2 * kRecordListEntrySize];
  const uint64_t at = kPdbHeaderSize + static_cast<uint64_t>(kRecordListEntrySize) * static_cast<uint64_t>(i);
  if (ReadExactly(*file, at, bytes, kRecordListEntrySize * static_cast<size_t>(entries)) != 0) return nullptr;
  RecordListEntry entry, following;
  DecodeRecordListEntry(&entry, bytes);
  uint64_t end = fileSize;
  if (entries == 2) {
    DecodeRecordListEntry(&following, bytes + kRecordListEntrySize);
    end = following.offset;
  }
  const uint64_t start = entry.offset;
  if (start > fileSize || end > fileSize || end < start || end - start >= kMaxRecordSize) return nullptr;
  const size_t n = static_cast<size_t>(end - start);
  std::unique_ptr<uint8_t[]> buffer(GuardMemory<uint8_t*>(nullptr, [n] { return new uint8_t[n ? n : 1]; }));
  if (!buffer || (n && ReadExactly(*file, start, buffer.get(), n) != 0)) return nullptr;
  if (length) *length = static_cast<uint32_t>(n);
  return buffer;
}

int ReadBigEndian32(uint32_t* value, std::FILE* stream) {
  uint8_t b[4];
  *value = 0;
  if (!stream || std::fread(b, 1, 4, stream) != 4) return 0;
  *value = DecodeBE32(b);
  return 1;
}

int ReadBigEndian16(uint16_t* value, std::FILE* stream) {
  uint8_t b[2];
  *value = 0;
  if (!stream || std::fread(b, 1, 2, stream) != 2) return 0;
  *value = DecodeBE16(b);
  return 1;
}

int ReadBigEndian16(uint32_t* value, std::FILE* stream) {
  uint16_t v = 0;
  int r = ReadBigEndian16(&v, stream);
  *value = v;
  return r;
}

int WriteBigEndian32(uint32_t value, std::FILE* stream) {
  uint8_t b[4];
  EncodeBE32(b, value);
  return stream && std::fwrite(b, 1, 4, stream) == 4 ? 1 : 0;
}

int WriteBigEndian16(uint16_t value, std::FILE* stream) {
  uint8_t b[2];
  EncodeBE16(b, value);
  return stream && std::fwrite(b, 1, 2, stream) == 2 ? 1 : 0;
}

int ReadRecordListEntry(RecordListEntry* entry, std::FILE* stream) {
  uint8_t b[kRecordListEntrySize];
  *entry = RecordListEntry();
  if (!stream || std::fread(b, 1, sizeof b, stream) != sizeof b) return 0;
  DecodeRecordListEntry(entry, b);
  return 1;
}

int FileExists(const char* path) {
  if (!path || !*path) return 0;
  // Only a regular file counts; opening one never blocks (a named pipe is refused at once).
  std::unique_ptr<ReadableFile> file;
  return EngineFiles().OpenForReading(path, &file) == 0 ? 1 : 0;
}

long FileSize(const char* path) {
  if (!path || !*path) return 0;
  FileInfo info;
  if (EngineFiles().Stat(path, &info) != 0 || !info.regular) return 0;
  return static_cast<long>(info.size);
}

// ---- Opening ----

const std::vector<std::string>& CorvalinPDB::KeylessDeletions() const { return state_->keylessDeletions; }

DatabaseResult CorvalinPDB::Open(int recheck) { return ReadGuarded(recheck, true); }

DatabaseResult CorvalinPDB::OpenWithoutRecords() { return ReadGuarded(0, false); }

DatabaseResult CorvalinPDB::OpenWithoutRecords(std::unique_ptr<ReadableFile>* file) {
  return ReadGuarded(0, false, file);
}

DatabaseResult CorvalinPDB::ReadGuarded(int recheck, bool withRecords, std::unique_ptr<ReadableFile>* keepFile) {
  DatabaseResult result;
  if (keepFile) keepFile->reset();
  const int read = GuardMemory(-1, [&] { return ReadDatabaseFile(&result, recheck, withRecords, keepFile); });
  if (read > 0) result.ok = true;
  if (read >= 0) return result;
  // Memory ran out part way: the object is left as a refused open leaves it.
  result = DatabaseResult();
  result.error = ENOMEM;
  result.message = kOpenOutOfMemoryText;
  if (Engine().profile.messagesToTrace) EngineTrace(result.message.c_str());
  EmptyAfterRefusedOpen(*this);
  return result;
}

namespace {

// The file is read into the block in pieces of a few hundred kilobytes, each judged as it comes.
constexpr size_t kReadPiece = size_t{256} << 10;

// Makes the entries of records from .. to - 1, each where the file has it in `block` (whose list is
// `list`), ending where the next starts.
void TakeWhereTheyLie(RecordTable& table, uint8_t* block, const uint8_t* list, uint32_t from, uint32_t to) {
  const uint8_t* entry = list + static_cast<size_t>(from) * kRecordListEntrySize;
  for (uint32_t k = from; k < to; ++k, entry += kRecordListEntrySize) {
    const size_t start = DecodeBE32(entry);
    table.TakeFromBlockAt(k - kFirstDataRecord, block + start,
                          static_cast<uint32_t>(DecodeBE32(entry + kRecordListEntrySize) - start), entry + 4);
  }
}

// One Open of a database file into a database object: the open file, the block it is read into (the
// database's own copy of the file) and what the steps have learnt of it so far.
//
// The file is judged as JudgeDatabaseFile judges it, in the same steps, from the bytes read into the
// block (never read twice): a file that is no regular file, too large for a database of its record
// count, whose list gives its records no place in it, or whose layout is damaged is refused having
// read at most a megabyte, or its header, its list and a piece after them. The block, which the data
// records' images point into, then takes the data records piece by piece, each judged as soon as it
// is there (it must end where its fields end), so that a file holding more than its records is
// refused after reading about as much as its first faulty record.
//
// Each step that may refuse the file gives true to go on, or false once it has refused it: the result
// then holds the refusal (cause, errno value, sentence naming the file) and the object is left as a new
// one (EmptyAfterRefusedOpen).
class DatabaseFileRead {
 public:
  DatabaseFileRead(CorvalinPDB& db, DatabaseResult& result, bool withRecords)
      : db_(db), state_(db.State()), result_(result), withRecords_(withRecords), filePath_(state_.file.path) {}
  DatabaseFileRead(const DatabaseFileRead&) = delete;
  DatabaseFileRead& operator=(const DatabaseFileRead&) = delete;

  // Opens the file for reading and takes its size.
  // False when the path was too long to keep, the file cannot be opened (or is no regular file) or it
  // is too large to address.
  bool OpenFile() {
    if (filePath_.empty() && !state_.file.tooLongPath.empty()) {
      const std::string cause = PathTooLongCause(state_.file.tooLongPath.size(), CorvalinPDB::kPathSize - 1);
      return Fail(FileRefusalText("The database", state_.file.tooLongPath, cause), cause, ENAMETOOLONG);
    }
    if (const int openError = EngineFiles().OpenForReading(filePath_, &opened_)) return RefuseError(openError);
    judged_.size = opened_->Size();
    if (judged_.size > SIZE_MAX - 1) return RefuseError(EFBIG);
    fileSize_ = static_cast<size_t>(judged_.size);
    return true;
  }

  // Reads the header and judges it (JudgeDatabaseHead). A file of up to a megabyte (and no larger than
  // the block starts) is read whole at once; of a larger one the header comes first, so that the block
  // is asked for only once the header admits the file's size.
  // False when the block cannot be had, the read fails, or the header refuses the file.
  bool ReadHeader() {
    uint8_t head[kPdbHeaderSize];
    const uint8_t* headBytes = nullptr;
    if (fileSize_ <= std::min(kWholeAtOnce, Engine().profile.openBlockStart)) {
      if (!TakeBlock(fileSize_)) return RefuseError(ENOMEM);
      if (const int readError = ReadPart(bytes_.get(), 0, fileSize_)) return ReadFailed(readError);
      have_ = fileSize_;
      if (fileSize_ >= kPdbHeaderSize) headBytes = bytes_.get();
    } else {
      if (const int readError = ReadPart(head, 0, sizeof head)) return ReadFailed(readError);
      headBytes = head;
    }
    if (!JudgeDatabaseHead(judged_, headBytes, kCreatorCrvl, state_.records.Limit()))
      return Refuse(judged_.cause, judged_.error);
    listed_ = judged_.header.numRecords;
    listEnd_ = kPdbHeaderSize + static_cast<size_t>(listed_) * kRecordListEntrySize;  // judged in the file
    return true;
  }

  // Reads the record list into the block, when the header came alone, and judges the list
  // (JudgeDatabaseList). False when the block cannot be had, the read fails, or the list refuses the file.
  bool ReadRecordList() {
    if (!bytes_) {
      // Without the data records the block holds what lies before them. With them it starts at the whole
      // file up to a size most databases stay under, and grows (doubling) as records are kept: a file of
      // gigabytes whose records keep little is refused before that memory is ever asked for. The first
      // read takes the list and a piece after it, where the layout and the popup lists usually lie.
      const size_t whole = std::min(fileSize_, Engine().profile.openBlockStart);
      const size_t size = withRecords_ ? std::max(listEnd_, whole) : listEnd_;
      if (!TakeBlock(size, withRecords_ ? fileSize_ : size)) return RefuseError(ENOMEM);
      const size_t first = withRecords_ ? std::min(blockSize_, listEnd_ + kReadPiece) : listEnd_;
      if (const int readError = ReadPart(bytes_.get(), 0, first)) return ReadFailed(readError);
      have_ = first;
    }
    if (!JudgeDatabaseList(judged_, bytes_.get() + kPdbHeaderSize, kCreatorCrvl))
      return Refuse(judged_.cause, judged_.error);
    return true;
  }

  // Reads what lies before the data records (the layout, the popup lists, the log) into the block,
  // which first grows to hold it when it starts smaller. False when the block cannot be had or the
  // read fails.
  bool ReadUpToDataRecords() {
    const size_t dataStart = static_cast<size_t>(judged_.firstDataRecord);
    if (dataStart > blockSize_) {
      // Without the data records, or when the block starts smaller: it grows to what lies before them.
      LargeBlock before = std::move(bytes_);
      if (!TakeBlock(dataStart)) return RefuseError(ENOMEM);
      std::memcpy(bytes_.get(), before.get(), have_);
    }
    if (dataStart > have_) {
      if (const int readError = ReadPart(bytes_.get() + have_, have_, dataStart)) return ReadFailed(readError);
      have_ = dataStart;
    }
    return true;
  }

  // Notes the file's time and size as opened, hands the block to the record reader and decodes record
  // 0, the popup records and the deleted-record log from it. False when the list no longer fits the
  // block, record 0 cannot be decoded or its layout is damaged, or a popup list cannot be decoded.
  bool ReadFixedRecords() {
    hasFacts_ = opened_->Facts(&facts_) == 0;
    SharedPdbHeader() = judged_.header;
    if (!reader_.ReadRecordList(std::move(bytes_), blockSize_, judged_.header.numRecords, kPdbHeaderSize))
      return Refuse("changed while it was read");
    if (!FileIO::ReadDbInfo(db_, reader_)) return Refuse(kLayoutUndecodableCause);
    if (std::string problem = LayoutProblem(state_.info); !problem.empty()) return Refuse(problem);
    if (!ReadPopupTables(reader_, state_.popups.begin()))
      return Refuse("is damaged: its popup lists (records 1 to 100) cannot be decoded");
    FileIO::ReadDeletedRecords(db_, reader_);
    if (!state_.deletedLog.DamageCause().empty()) leftOut_.push_back(state_.deletedLog.DamageCause());
    return true;
  }

  // Reads the data records into the block piece by piece (see the comment inside), judging each with
  // RecordJudge; where the block holds the whole file, each record's entry is made as it is judged.
  // False when the block cannot grow, a read fails, a record is damaged or the records are mostly slack.
  bool WalkDataRecords();

  // Closes the file: everything of it that is kept is in the block. With `keep`, the open file is
  // handed there instead.
  void CloseFile(std::unique_ptr<ReadableFile>* keep = nullptr) {
    if (keep) *keep = std::move(opened_);
    opened_.reset();
  }

  // Whether the walk made the records' entries; if not, the caller makes them from Reader().
  bool TableMadeInWalk() const { return madeInWalk_; }
  RecordIOBlock& Reader() { return reader_; }

  // Gives the record table the entries the walk made, and the block they lie in.
  void FinishTable() {
    state_.records.FinishTakingFromBlock(static_cast<uint32_t>(reader_.listCount) - kFirstDataRecord, reader_.block);
    reader_.nextIndex = reader_.listCount;
  }

  // Keeps the file's header, and the time and size of the file as it was opened, so that any change
  // after that is noticed.
  void KeepHeaderAndFileTime() {
    state_.header = judged_.header;
    if (hasFacts_)
      db_.RememberFileTime(facts_);
    else
      db_.RememberFileTime();
  }

  // Says what was read otherwise than the file stores it, once for the file, through the host (a trace
  // line in the tool builds; nothing for a quiet object, whose caller says it), and gives it with the
  // result.
  void SayWhatWasLeftOut() {
    for (const std::string& cause : leftOut_) {
      result_.warnings.push_back(FileRefusalText("The database", filePath_, cause));
      if (!db_.IsQuiet()) EngineMessage("WARNING", result_.warnings.back().c_str(), MessageIcon::Warning);
    }
  }

  // Notes the access level's text. The level is checked before the desktop opens a database; here it
  // only leaves its text.
  void NoteAccessLevel() {
    if (Engine().profile.accessCheckOnOpen) {
      const uint32_t level = state_.info.securityLevels & 3;
      if (level == 2 || level == 3) result_.note = "Action Not Allowed for this Database!";
    }
  }

  // Notes where the unique-id map is to be made from. While the records are still in the order of the
  // file's record list, in the block (`mayReorder` false: no recheck sorted or recalculated them), the
  // map is made from the list when it is first asked for; otherwise it is made now.
  void NoteUniqueIds(bool mayReorder) {
    const RecordTable& table = state_.records;
    const uint8_t* block = table.Block();
    if (!mayReorder && block && reader_.list >= block && reader_.list < block + reader_.blockSize &&
        reader_.listCount == static_cast<int32_t>(kFirstDataRecord + table.Count())) {
      state_.uidNote.block = table.SharedBlock();
      state_.uidNote.list = reader_.list;
      state_.uidNote.records = table.Count();
    } else {
      state_.uidNote.map.entries.reserve(1 + kFieldCount + table.Count());
      FileIO::BuildUIDMap(db_, state_.uidNote.map);
    }
  }

  // Refuses the file for `cause` (and the errno value behind it, when it has one) in the sentence that
  // names the file. Gives false, for the step to return.
  bool Refuse(const std::string& cause, int error = 0) {
    return Fail(FileRefusalText("The database", filePath_, cause), cause, error);
  }

 private:
  static constexpr size_t kWholeAtOnce = size_t{1} << 20;  // a small file: still in the processor's cache when judged

  // Sets the refusal `text` into the result and leaves the object as a new one. Gives false.
  bool Fail(const std::string& text, const std::string& cause, int error) {
    result_.error = error;
    result_.cause = cause;
    result_.message = text;
    if (Engine().profile.messagesToTrace) EngineTrace(text.c_str());
    EmptyAfterRefusedOpen(db_);
    return false;
  }
  bool RefuseError(int error) { return Refuse(FileErrorCause(error), error); }
  // A failed ReadPart's refusal.
  bool ReadFailed(int error) {
    return error < 0 ? Refuse("changed while it was read (it became shorter)") : RefuseError(error);
  }

  // Takes a block of `size` bytes, which may grow up to `upTo` (a kept block of up to that size serves).
  // False when the memory cannot be had.
  bool TakeBlock(size_t size, size_t upTo = 0) {
    return GuardMemory(false, [&] {
      bytes_ = TakeLargeBlock(size, upTo);
      blockSize_ = size;
      return true;
    });
  }

  // Reads [from, to) of the file to `at`: 0, the errno value of a failed read, or -1 when the file ended
  // before `to` (it became shorter).
  int ReadPart(uint8_t* at, size_t from, size_t to) {
    return from < to ? ReadWholeAt(*opened_, from, at, to - from) : 0;
  }

  bool ReadNextPiece(size_t start, size_t shift, size_t& pieceShift, uint8_t*& block, uint8_t*& list);
  bool GrowBlock(size_t to, size_t shift, uint8_t*& block, uint8_t*& list);
  void TakeDeletion(const uint8_t* image, size_t size, const RecordJudge& judge, std::string* why);
  bool RefuseMostlySlack(uint32_t record, uint64_t slackBytes, uint64_t keptBytes);

  CorvalinPDB& db_;
  DatabaseState& state_;
  DatabaseResult& result_;
  const bool withRecords_;
  const std::string filePath_;
  std::unique_ptr<ReadableFile> opened_;
  DatabaseFileJudgement judged_;
  size_t fileSize_ = 0;
  LargeBlock bytes_;     // the block, until the record reader takes it
  size_t blockSize_ = 0;  // what the block can hold
  size_t have_ = 0;       // the bytes of the file read into it, from its start
  uint32_t listed_ = 0;   // the record list's entries
  size_t listEnd_ = 0;    // where the record list ends in the file
  FileInfo facts_;
  bool hasFacts_ = false;
  RecordIOBlock reader_;
  // What was read otherwise than the file stores it: said once for the file when the open succeeds.
  std::vector<std::string> leftOut_;
  bool madeInWalk_ = false;
};

bool DatabaseFileRead::WalkDataRecords() {
  // The data records, in pieces of a few hundred kilobytes; each record is judged (RecordJudge) once the
  // piece it ends in is there, while its bytes are still in the processor's cache. A record's slack (bytes
  // after its last field) is left out: the records after it move down over it, and their list entries
  // (the block is the database's own copy of the file) follow, so that the block holds the records
  // alone and the slack is read over piece by piece, never kept.
  const uint32_t listed = listed_;
  const size_t fileSize = fileSize_;
  uint8_t* block = reader_.block.get();
  uint8_t* list = block + (reader_.list - block);  // the record list, in the block
  const RecordJudge judge(state_.info);
  uint32_t next = kFirstDataRecord;
  uint32_t keptRecords = kFirstDataRecord;  // the list entries kept (records marked deleted go)
  uint32_t markedDeleted = 0;
  // A record at file offset f lies at f - shift in the block; the piece last read lies pieceShift down.
  size_t shift = 0, pieceShift = 0;
  uint32_t slackRecords = 0, firstSlack = 0;
  uint64_t slackBytes = 0, keptBytes = 0;
  size_t start = next < listed ? DecodeBE32(list + static_cast<size_t>(next) * kRecordListEntrySize) : fileSize;
  std::string why;
  // Where the block holds the whole file (it never grows), each record's entry is made as soon as it
  // is judged, while its list entry is at hand; otherwise the table is made from the block at the end.
  RecordTable& table = state_.records;
  const bool makeEntries = madeInWalk_ = reader_.blockSize >= fileSize;
  const uint32_t dataRecords = listed > kFirstDataRecord ? listed - kFirstDataRecord : 0;
  if (makeEntries && !table.StartTakingFromBlock(dataRecords, reader_.blockSize)) return RefuseError(ENOMEM);
  // A kept record: its list entry moves down over those of the deletions before it, its image over the
  // slack and deletions before it, and its entry is made; its slack is counted. False when the records
  // up to it are mostly slack (refused).
  auto keep = [&](uint32_t record, uint8_t* entry, size_t end, size_t kept) __attribute__((always_inline)) {
    uint8_t* image = block + (start - pieceShift);
    uint8_t* placed = list + static_cast<size_t>(keptRecords) * kRecordListEntrySize;
    if (placed != entry) std::memcpy(placed, entry, kRecordListEntrySize);
    if (shift) {
      std::memmove(block + (start - shift), image, kept);
      EncodeBE32(placed, static_cast<uint32_t>(start - shift));
    }
    if (makeEntries)
      table.TakeFromBlockAt(keptRecords - kFirstDataRecord, block + (start - shift), static_cast<uint32_t>(kept),
                            placed + 4);
    ++keptRecords;
    keptBytes += kept;
    if (kept != end - start) {
      if (slackRecords++ == 0) firstSlack = record;
      slackBytes += end - start - kept;
      shift += end - start - kept;
      if (slackBytes > kMostSlackRead && slackBytes > keptBytes) return RefuseMostlySlack(record, slackBytes, keptBytes);
    }
    start = end;
    return true;
  };
  // Records of the layout's usual shape are judged two at a time, as the list gives them
  // (UsualRecordEndsInList), and taken in a loop of their own; a file whose records mostly are not stops
  // asking, so that it pays for the try only a few times.
  bool usual = judge.HasUsualShape();
  uint32_t usualMissed = 0, usualTaken = 0;
  while (next < listed) {
    if (!ReadNextPiece(start, shift, pieceShift, block, list)) return false;
    const size_t have = have_;
    while (next < listed) {
      if (usual && next + 2 < listed) {
        // (The file's last record ends at the file's end, not at a list entry: it is left to RecordEnd.)
        uint8_t* entry = list + static_cast<size_t>(next) * kRecordListEntrySize;
        const uint32_t taken =
            judge.UsualRecordEndsInList(block, pieceShift, entry, listed - 1 - next, have);
        if (taken < 2 && ++usualMissed > 16 + usualTaken / 16) usual = false;
        usualTaken += taken;
        const uint32_t last = next + taken;
        if (shift == 0 && keptRecords == next && makeEntries) {
          // Nothing before them left out: the records stay where they are.
          TakeWhereTheyLie(table, block, list, next, last);
          next = keptRecords = last;
          const size_t end = DecodeBE32(list + static_cast<size_t>(last) * kRecordListEntrySize);
          keptBytes += end - start;
          start = end;
        } else {
          for (; next < last; ++next, entry += kRecordListEntrySize) {
            const size_t end = DecodeBE32(entry + kRecordListEntrySize);
            if (!keep(next, entry, end, end - start)) return false;
          }
        }
      }
      if (next >= listed) break;
      uint8_t* entry = list + static_cast<size_t>(next) * kRecordListEntrySize;
      const size_t end = next + 1 < listed ? DecodeBE32(entry + kRecordListEntrySize) : fileSize;
      if (end > have) break;
      uint8_t* image = block + (start - pieceShift);
      if (entry[4] & kRecordDeletedAttribute) {
        ++markedDeleted;
        TakeDeletion(image, end - start, judge, &why);
        shift += end - start;
        start = end;
        ++next;
        continue;
      }
      const size_t kept = judge.RecordEnd(image, end - start, &why);
      if (kept == 0) return Refuse("is damaged: " + RecordCause(next, why));
      if (!keep(next, entry, end, kept)) return false;
      ++next;
    }
  }
  reader_.blockSize = fileSize - shift;
  reader_.listCount = static_cast<int32_t>(keptRecords);
  if (slackRecords) leftOut_.push_back(SlackLeftOutCause(slackRecords, firstSlack, slackBytes));
  if (markedDeleted) leftOut_.push_back(MarkedDeletedCause(markedDeleted));
  return true;
}

// The walk's next piece: the record not yet whole (from file offset `start`) moves down to its place,
// the block grows when the piece would not fit, and the piece is read after what the block holds.
// False when the block cannot grow or the read fails.
bool DatabaseFileRead::ReadNextPiece(size_t start, size_t shift, size_t& pieceShift, uint8_t*& block,
                                     uint8_t*& list) {
  if (pieceShift != shift) {
    std::memmove(block + (start - shift), block + (start - pieceShift), have_ - start);
    pieceShift = shift;
  }
  const size_t to = std::min(fileSize_, have_ + kReadPiece);
  if (to - shift > reader_.blockSize && !GrowBlock(to, shift, block, list)) return false;
  if (const int readError = ReadPart(block + (have_ - shift), have_, to)) return ReadFailed(readError);
  have_ = to;
  return true;
}

// The block grows to take the file up to `to`: what it holds so far (everything before have_, less the
// `shift` bytes of slack left out) moves to a block twice as large, or as large as the file less that
// slack. So a block never asks for more than twice what was read into it, and a file whose records prove
// damaged asks for no memory of its whole size. Its pages move without being copied (GrowLargeBlock), so
// that a large file is held once, never beside a copy. `block` and `list` follow it.
// False when the memory cannot be had.
bool DatabaseFileRead::GrowBlock(size_t to, size_t shift, uint8_t*& block, uint8_t*& list) {
  const size_t grown = std::min(fileSize_ - shift, std::max(to - shift, reader_.blockSize * 2));
  const uint8_t* const before = block;
  // The block is the read's alone while it grows (the views not decoded yet let it go), so that its pages
  // move instead of being copied.
  std::shared_ptr<uint8_t[]> larger = std::move(reader_.block);
  state_.info.views.LetBlockGo(before, have_ - shift);
  if (!GuardMemory(false, [&] {
        larger = GrowLargeBlock(std::move(larger), have_ - shift, grown);
        return true;
      })) {
    reader_.block = std::move(larger);
    state_.info.views.BlockMoved(before, have_ - shift, before, reader_.block);
    return RefuseError(ENOMEM);
  }
  const int32_t nextToRead = reader_.nextIndex;
  reader_.ReadRecordList(larger, grown, static_cast<int>(listed_), kPdbHeaderSize);
  reader_.nextIndex = nextToRead;
  block = reader_.block.get();
  list = block + kPdbHeaderSize;
  state_.info.views.BlockMoved(before, have_ - shift, block, reader_.block);
  return true;
}

// A record its writer marked deleted is a deletion, not a record, whatever its bytes (none at all, or
// not a record of the layout): its sync header, when it has one, goes into the deleted-record log
// (once), so that a synchronisation deletes it in the other copy too; a record without one whose fields
// are a record's names it among the keyless deletions. The caller leaves its bytes out like slack and
// drops its list entry.
void DatabaseFileRead::TakeDeletion(const uint8_t* image, size_t size, const RecordJudge& judge, std::string* why) {
  RecordSyncHeader h;
  if (DecodeImageSyncHeader(image, static_cast<uint32_t>(size), &h)) {
    RecordKey key;
    RecordKeyOfHeader(h, &key);
    if (!state_.deletedLog.Find(key, nullptr)) state_.deletedLog.Add(h);
  } else if (size > 0 && image[0] == 0) {
    // No key: its fields name it, when they are a record's.
    if (const size_t fields = judge.RecordEnd(image, size, why)) {
      state_.keylessDeletions.emplace_back(reinterpret_cast<const char*>(image) + 1, fields - 1);
      // Logged under a key of its fields, so that the deletion outlives the save of any writer.
      const RecordSyncHeader logged = KeylessDeletionHeader(state_.keylessDeletions.back());
      RecordKey key;
      RecordKeyOfHeader(logged, &key);
      if (!state_.deletedLog.Find(key, nullptr)) state_.deletedLog.Add(logged);
    }
  }
}

// Records mostly slack (MostlySlackCause) are refused at `record`; gives false.
bool DatabaseFileRead::RefuseMostlySlack(uint32_t record, uint64_t slackBytes, uint64_t keptBytes) {
  return Refuse(MostlySlackCause(record, slackBytes, keptBytes));
}

}  // namespace

// Open's steps, each named in DatabaseFileRead; a step that refuses the file has left the result and the
// object as a refused open leaves them, and the read ends with 0.
int CorvalinPDB::ReadDatabaseFile(DatabaseResult* result, int recheck, bool withRecords,
                                  std::unique_ptr<ReadableFile>* keepFile) {
  *result = DatabaseResult();
  // Nothing of the last file stays. Record 0 is read anew (or the object made new when the file is
  // refused): the last file's views not yet decoded need not keep its block, which the read may then reuse.
  state_->uidNote.Forget();
  state_->records.ForgetBeforeFirstChange();  // the last file's note goes: this file's is made below
  state_->keylessDeletions.clear();
  DropRecords();
  state_->popups.FreeAllPopups();
  state_->info.views.ForgetUndecoded();
  state_->mark.held.reset();  // its copy of record 0 may share the last file's block
  state_->mark.recordZeroBytes.clear();
  state_->modified = 0;

  DatabaseFileRead read(*this, *result, withRecords);
  if (!read.OpenFile() || !read.ReadHeader() || !read.ReadRecordList() || !read.ReadUpToDataRecords() ||
      !read.ReadFixedRecords() || (withRecords && !read.WalkDataRecords()))
    return 0;
  read.CloseFile(keepFile);
  if (read.TableMadeInWalk()) {
    read.FinishTable();
  } else if (withRecords && !ReadRecords(read.Reader())) {
    if (keepFile) keepFile->reset();
    read.Refuse("is damaged: its data records cannot be read whole");
    return 0;
  }
  read.KeepHeaderAndFileTime();
  read.SayWhatWasLeftOut();
  read.NoteAccessLevel();
  // What a save would write now is what the file holds (what Open read otherwise than the file stores
  // it, it has said): the mark is worked out against it. A recheck's sort or recalculation is a change.
  HoldWhatOpenRead(*state_);
  // Rechecking may sort or recalculate the records, which then no longer follow the file's record list.
  const bool mayReorder = recheck && (state_->info.pendingRecalc || state_->info.resortPending);
  if (recheck)
    ReCheckFlags(1);
  else
    state_->loaded = 1;
  read.NoteUniqueIds(mayReorder);
  return 1;
}

namespace {

// A record entry holding a copy of the `length` bytes at `bytes`, with its list entry's attributes and
// unique id. Null when the memory cannot be had.
std::unique_ptr<RecordEntry> CopiedRecordEntry(const uint8_t* bytes, size_t length, uint8_t attributes,
                                               const uint8_t uniqueId[3]) {
  auto entry = std::unique_ptr<RecordEntry>(GuardMemory<RecordEntry*>(nullptr, [] { return new RecordEntry(); }));
  uint8_t* image = GuardMemory<uint8_t*>(nullptr, [length] { return new uint8_t[length]; });
  if (!entry || !image) {
    delete[] image;
    return nullptr;
  }
  std::memcpy(image, bytes, length);
  entry->SetImage(std::unique_ptr<uint8_t[]>(image), static_cast<uint32_t>(length));
  entry->attributes = attributes;
  std::memcpy(entry->uniqueId, uniqueId, 3);
  return entry;
}

// The block reader's n records from its next one to the end of its list, taken into the (empty) table
// where they lie in the block, whatever their shape (the reader follows the same rules record by
// record), and the reader moved past them. False when they are not the rest of the list, or when one
// has no place in the block: then `failed` is its number, or stays -1 when none was taken.
bool TakeRestOfListFromBlock(RecordIOBlock& block, RecordTable& table, uint32_t n, int32_t* failed) {
  const bool restOfList = block.nextIndex >= 0 && static_cast<int64_t>(block.nextIndex) + n == block.listCount;
  if (!restOfList || !table.TakeFromBlock(block.block, block.blockSize, block.ListEntry(block.nextIndex), n, failed))
    return false;
  for (uint32_t k = 0; block.uidMap && k < n; ++k)
    block.uidMap->AddRecord(table.Entry(k)->uniqueId, static_cast<uint32_t>(block.recordCount + k));
  block.recordCount += static_cast<int32_t>(n);
  if (n) {
    block.lastAttributes = table.Entry(n - 1)->attributes;
    std::memcpy(block.lastUniqueId, table.Entry(n - 1)->uniqueId, 3);
  }
  block.nextIndex += static_cast<int32_t>(n);
  return true;
}

}  // namespace

int CorvalinPDB::ReadRecords(RecordIO& io) {
  // A file's record list says how many records it has; other readers follow the header.
  auto* block = dynamic_cast<RecordIOBlock*>(&io);
  const int32_t total = block ? block->listCount : state_->header.numRecords;
  if (total < kFirstDataRecord) return 0;
  const uint32_t n = static_cast<uint32_t>(total - kFirstDataRecord);
  RecordTable& table = state_->records;
  if (n > table.Limit()) return 0;
  DropRecords();
  if (block) {
    int32_t failed = -1;
    if (TakeRestOfListFromBlock(*block, table, n, &failed)) return 1;
    if (failed >= 0) {
      ReportError("ERROR:Reading Record: %d\n", static_cast<int>(failed));
      return 0;
    }
  }
  if (!GuardMemory(false, [&] {
        table.GrowSlots(n);
        return true;
      })) {
    ReportError("ERROR:Reading Record: %d\n", 0);
    return 0;
  }
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t attributes = 0, uid[3] = {};
    // A record that cannot be read, or is empty (every record image starts with its header byte),
    // makes the table unlike the file: the whole read fails.
    if (!io.Next(&attributes, uid) || io.size <= 0) {
      ReportError("ERROR:Reading Record: %d\n", static_cast<int>(k));
      DropRecords();
      return 0;
    }
    std::unique_ptr<RecordEntry> entry = CopiedRecordEntry(io.Data(), static_cast<size_t>(io.size), attributes, uid);
    if (!entry) {
      ReportError("ERROR:Reading Record: %d\n", static_cast<int>(k));
      DropRecords();
      return 0;
    }
    table.Append(std::move(entry));
  }
  return 1;
}

void CorvalinPDB::ReCheckFlags(int refilter) {
  // The flags are saved in record 0: clearing one is a change of the database (and so is the new order
  // or the values a recalculation gives, marked by the sort and the records themselves).
  if (state_->info.pendingRecalc && !HasCalculatedFields()) {
    state_->info.pendingRecalc = 0;
    state_->modified = 1;
  }
  bool ran = false;
  if (state_->info.pendingRecalc) {
    const uint32_t from = state_->info.pendingRecalc >= static_cast<uint32_t>(kFirstDataRecord)
                              ? state_->info.pendingRecalc - kFirstDataRecord
                              : 0;
    Recalculate(from);
    ran = true;
  } else if (state_->info.resortPending) {
    Sort(0);
    RecalculateAfterChange(0);
    state_->info.resortPending = 0;
    state_->modified = 1;
    ran = true;
  }
  state_->loaded = 1;
  if (ran || refilter) CreateFilterTable();
}

// ---- Saving ----

void CorvalinPDB::ComputeLayout() {
  const uint32_t n = state_->records.StoredCount();
  state_->header.numRecords = static_cast<uint16_t>(n + kFirstDataRecord);
  state_->header.appInfoID = 8 * n + 896;
  state_->infoPlace.offset = 8 * n + 936;
  uint32_t offset = state_->infoPlace.offset + kDbInfoRecordSize;
  for (int j = 0; j < kFieldCount; ++j) {
    state_->popups.GetPopupTable(j)->fileOffset = offset;
    offset += state_->popups.PopupRecordSize(j);
  }
  state_->deletedLog.SetFileOffset(offset);
}

uint32_t CorvalinPDB::FirstDataRecordOffset() const {
  return state_->deletedLog.FileOffset() + state_->deletedLog.RecordSize();
}

int CorvalinPDB::WriteHeader(WritableFile& out) {
  if (state_->info.backup == 1)
    state_->header.attributes |= 8;
  else
    state_->header.attributes &= static_cast<uint16_t>(~8u);
  uint8_t bytes[kPdbHeaderSize];
  EncodePdbHeader(state_->header, bytes);
  return out.Append(bytes, sizeof bytes) == 0 ? 1 : 0;
}

int CorvalinPDB::WriteRecordListEntry(WritableFile& out, uint32_t offset, uint8_t attributes,
                                      const uint8_t uniqueId[3]) {
  RecordListEntry e;
  e.offset = offset;
  e.attributes = attributes;
  std::memcpy(e.uniqueId, uniqueId, 3);
  uint8_t bytes[kRecordListEntrySize];
  EncodeRecordListEntry(e, bytes);
  return out.Append(bytes, sizeof bytes) == 0 ? 1 : 0;
}

int CorvalinPDB::WriteRecordList(WritableFile& out) {
  int ok = WriteRecordListEntry(out, state_->infoPlace.offset,
                                static_cast<uint8_t>(state_->infoPlace.attributes | (IsModified() ? 0x40 : 0)), state_->infoPlace.uniqueId);
  for (const PopupTable& t : state_->popups) ok &= WriteRecordListEntry(out, t.fileOffset, t.attributes, t.uniqueId);
  ok &= WriteRecordListEntry(out, state_->deletedLog.FileOffset(), state_->deletedLog.Attributes(), state_->deletedLog.UniqueId());
  // The data records' entries are encoded straight into a buffered writer's room, one per record; the
  // records follow the log one after another.
  auto* buffered = dynamic_cast<BufferedWriter*>(&out);
  uint32_t offset = FirstDataRecordOffset();
  const RecordTable& table = state_->records;
  for (uint32_t i = 0, n = table.Count(); i < n; ++i) {
    const RecordEntry* e = table.Entry(i);
    if (!e) continue;
    const uint32_t at = offset;
    offset += e->size;
    uint8_t* room = buffered ? buffered->Reserve(kRecordListEntrySize) : nullptr;
    if (!room) {
      ok &= WriteRecordListEntry(out, at, e->attributes, e->uniqueId);
      continue;
    }
    RecordListEntry entry;
    entry.offset = at;
    entry.attributes = e->attributes;
    std::memcpy(entry.uniqueId, e->uniqueId, 3);
    EncodeRecordListEntry(entry, room);
  }
  return ok;
}

// The whole file into `out`: header, record list, the 42 bytes between list and records, the records.
// 0, or the errno value of the first write that failed (EIO when a record was not of its layout size).
int CorvalinPDB::WriteImage(WritableFile& out) {
  ComputeLayout();
  // Record 0, the popup records and the log go through a record buffer, each checked against the size
  // the layout gave it, so that the record list written first matches the records that follow.
  CheckedRecordWriter writer;
  writer.expected.reserve(kFirstDataRecord);
  writer.expected.push_back(kDbInfoRecordSize);
  for (int j = 0; j < kFieldCount; ++j) writer.expected.push_back(state_->popups.PopupRecordSize(j));
  writer.expected.push_back(state_->deletedLog.RecordSize());
  uint64_t end = state_->deletedLog.FileOffset() + writer.expected.back();

  static const uint8_t kZeros[42] = {};
  BufferedWriter buffered(&out);
  bool ok = WriteHeader(buffered) && WriteRecordList(buffered) && buffered.Append(kZeros, sizeof kZeros) == 0;
  if (ok) {
    writer.AttachForWrite(&buffered);
    ok = FileIO::WriteDbInfo(*this, writer);
    for (int j = 0; ok && j < kFieldCount; ++j) ok = state_->popups.WritePopupRecord(j, writer);
    ok = ok && FileIO::WriteDeletedRecords(*this, writer) && !writer.mismatch && writer.next == writer.expected.size();
  }
  // The data records' images are written from where they lie: the records still in the file block, in
  // file order, leave in one write, the others are gathered into large ones.
  const RecordTable& table = state_->records;
  for (uint32_t i = 0, n = table.Count(); ok && i < n; ++i) {
    const RecordEntry* e = table.Entry(i);
    if (!e) continue;
    ok = e->image && e->size > 0 && e->size <= static_cast<uint32_t>(kMaxRecordSize) &&
         buffered.PutInPlace(e->image.get(), e->size);
    end += e->size;
  }
  ok = ok && buffered.Finish() && buffered.size() == end;
  if (buffered.error()) return buffered.error();
  return ok ? 0 : EIO;
}

int CorvalinPDB::WriteForSave(WritableFile& out, std::string* refused) {
  // The tools encipher the marked fields with the save password before writing; when that cannot be
  // done (no random source), nothing is written in plain text instead. The records enciphered are what
  // goes to the file: judged again before a byte of it is written.
  if (Engine().profile.encryptOnSave && HasPassword()) {
    const int enciphered = EncryptAllRecordsWithPassword(*this, state_->password);
    if (enciphered < 0) return EIO;
    if (enciphered > 0)
      if (const int error = JudgeWhatASaveWrites(*state_, refused)) return error;
  }
  // Running out of memory while writing fails the save like a failed write.
  return GuardMemory(ENOMEM, [&] { return WriteImage(out); });
}

DatabaseResult CorvalinPDB::SaveInto(WritableFile& out) {
  const std::string copy = "a copy of " + std::string(state_->file.path);
  // A copy Open would refuse is not written: nothing goes into `out`.
  std::string refused;
  if (const int error = JudgeWhatASaveWrites(*state_, &refused)) return NotWritten<DatabaseResult>(copy, error, refused);
  const uint32_t oldDate = state_->header.modificationDate;
  const uint32_t oldCreated = state_->header.creationDate;
  state_->header.modificationDate = CurrentFileTime();
  // The copy is a new file: a new database's first one is created now.
  if (state_->header.creationDate == kNewDatabaseCreationDate) state_->header.creationDate = state_->header.modificationDate;
  if (const int error = WriteForSave(out, &refused)) {
    state_->header.modificationDate = oldDate;
    state_->header.creationDate = oldCreated;
    return NotWritten<DatabaseResult>(copy, error, refused);
  }
  HoldWhatASaveWrites(*state_);
  DatabaseResult result;
  result.ok = true;
  return result;
}

DatabaseResult CorvalinPDB::Save() {
  SaveResult saved = Save(SaveOptions{});
  return std::move(static_cast<DatabaseResult&>(saved));
}

SaveResult CorvalinPDB::Save(const SaveOptions& options) {
  if (!state_->file.path[0]) {
    SaveResult none;
    none.error = ENOENT;
    none.message = "Cannot Save File: the database has no file name";
    return none;
  }
  FileSystem& files = EngineFiles();
  // Saving through a symbolic link replaces the file it names, not the link.
  const std::string target = ReplaceTarget(files, state_->file.path);
  // A file Open would refuse never replaces the old one: judged before anything is written (no temporary
  // file is made), the database left as it is.
  std::string refused;
  if (const int error = JudgeWhatASaveWrites(*state_, &refused)) return SaveFailed(target, error, refused);
  const uint32_t oldDate = state_->header.modificationDate;
  // Every program writes the header date on one base (seconds since 1970), the handheld included: one
  // file passes between them.
  state_->header.modificationDate = CurrentFileTime();
  // A new database still carries the new header's creation date: the first file written for it is
  // created now, as SaveInto's copy is, also where it replaces a file of that name (another database's).
  const uint32_t oldCreated = state_->header.creationDate;
  if (state_->header.creationDate == kNewDatabaseCreationDate) state_->header.creationDate = state_->header.modificationDate;
  // The new file is written under a name of its own beside the old one and synced to the disk before it
  // takes the old one's place; a file that may not be written is not replaced either, and the save fails
  // as opening it would.
  SaveResult result;
  const auto write = [this, &refused](WritableFile& out) { return WriteForSave(out, &refused); };
  const bool removeStale = options.removeStaleTemporaries;
  const int error =
      options.prepared ? PrepareReplacement(files, target, write, removeStale, options.prepared)
                       : ReplaceTargetWith(files, target, write, removeStale,
                                           options.keepSavedFile ? &result.savedFile : nullptr,
                                           options.deferredFolderSyncs);
  if (error) {
    state_->header.modificationDate = oldDate;
    state_->header.creationDate = oldCreated;
    return SaveFailed(target, error, refused);
  }
  // A prepared file is not in place yet: the file there is still the old one.
  if (!options.prepared && Engine().profile.noteFileTimeOnSave) RememberFileTime();
  HoldWhatASaveWrites(*state_);
  result.ok = true;
  return result;
}

}  // namespace corvalin
