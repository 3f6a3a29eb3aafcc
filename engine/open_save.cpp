// Reading a database file whole into the database object and writing it back whole, with the small file
// routines around both: the header reader and writer, raw record reads, big-endian stream helpers and
// file presence and size.
//
// Open is one sequential pass (header, record list, records in list order through one buffer). Save
// computes every offset first, writes the file under a temporary name in the same folder and renames it
// over the original only when every byte was written, so a failed save never costs the old file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_context.h"
#include "pdb_file.h"

namespace corvalin {

namespace {

constexpr size_t kMessageSize = 1400;
constexpr uint32_t kDeletedLogFixedSize = 28;  // header byte, sync header, count, three zero bytes
constexpr size_t kWriteBufferSize = 1 << 20;
constexpr size_t kStagingSize = 1 << 20;  // larger than any record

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

// A name for the new file beside the target that no other file has.
std::string TemporaryName(const std::filesystem::path& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto ticks =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%llx-%x-%u.tmp", ticks & 0xFFFFFFFFFFull, counter++, attempt);
  return target.string() + suffix;
}

// The unique-id map of a database just read whose records still stand in file order, filled as
// CorvalinPDB::BuildUIDMap fills it but with the data records' ids taken from the reader's record list,
// which lies in one block, rather than from the entries scattered between their images. False (map
// untouched) when the table does not hold exactly the list's last `count` records.
bool FillUIDMapInFileOrder(const CorvalinPDB& db, const RecordIOFile& reader, UIDMap& map) {
  if (reader.listCount < 0 || static_cast<size_t>(reader.listCount) != reader.list.size() ||
      reader.nextIndex != reader.listCount || db.count > static_cast<uint32_t>(reader.listCount) ||
      db.count > db.records.size())
    return false;
  const size_t first = static_cast<size_t>(reader.listCount) - db.count;
  if (first < static_cast<size_t>(kFirstDataRecord)) return false;
  uint32_t position = 0;
  map.AddRecord(db.infoUniqueId, position++);
  for (const PopupTable& t : db.popups) map.AddRecord(t.uniqueId, position++);
  for (size_t k = first; k < reader.list.size(); ++k) map.AddRecord(reader.list[k].uniqueId, position++);
  return true;
}

}  // namespace

// ---- Small file routines ----

PdbHeader& SharedPdbHeader() {
  static PdbHeader shared;
  return shared;
}

int ReadPdbHeader(const char* path, PdbHeader* header) {
  if (!path || !header) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  uint8_t bytes[kPdbHeaderSize] = {};
  const size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  DecodePdbHeader(header, bytes);
  if (n < sizeof bytes) return -1;  // too short to be a database file
  return header->creator == kCreatorCrvl ? 1 : -1;
}

int CheckDatabaseFile(const char* path) { return ReadPdbHeader(path, &SharedPdbHeader()); }

int WritePdbHeader(const PdbHeader& header, std::FILE* stream) {
  if (!stream) return 0;
  uint8_t bytes[kPdbHeaderSize];
  EncodePdbHeader(header, bytes);
  return std::fwrite(bytes, 1, sizeof bytes, stream) == sizeof bytes ? 1 : 0;
}

uint8_t* ReadRawRecord(const char* path, int i, uint8_t* oldBuffer, uint32_t* length, int recordCount) {
  delete[] oldBuffer;
  if (length) *length = 0;
  if (!path || i < 0 || i >= recordCount) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  if (std::fseek(f, 0, SEEK_END) != 0) return nullptr;
  const long fileSize = std::ftell(f);
  if (fileSize < 0 || std::fseek(f, kPdbHeaderSize + 8L * i, SEEK_SET) != 0) return nullptr;
  RecordListEntry entry, following;
  if (!ReadRecordListEntry(&entry, f)) return nullptr;
  long end = fileSize;
  if (i + 1 < recordCount) {
    if (!ReadRecordListEntry(&following, f)) return nullptr;
    end = static_cast<long>(following.offset);
  }
  const long start = static_cast<long>(entry.offset);
  if (start > fileSize || end > fileSize || end < start || end - start >= kMaxRecordSize) return nullptr;
  const size_t n = static_cast<size_t>(end - start);
  if (std::fseek(f, start, SEEK_SET) != 0) return nullptr;
  uint8_t* buffer = new (std::nothrow) uint8_t[n ? n : 1];
  if (!buffer) return nullptr;
  if (n && std::fread(buffer, 1, n, f) != n) {
    delete[] buffer;
    return nullptr;
  }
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
  if (!path) return 0;
  // A folder opens for reading on Linux too, but it is not a file.
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(path), ec)) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

long FileSize(const char* path) {
  if (!path) return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::path(path), ec);
  return ec ? 0 : static_cast<long>(size);
}

// ---- Opening ----

int CorvalinPDB::OpenPath(const char* filePath, int recheck) {
  SetFilePath(filePath);
  return OpenWithMessage(recheck);
}

int CorvalinPDB::OpenWithMessage(int recheck) {
  char message[kMessageSize] = {};
  int result = Open(message, sizeof message, recheck);
  if (!result) EngineMessage("Error", message, MessageIcon::Warning);
  return result;
}

int CorvalinPDB::Open(char* message, size_t messageSize, int recheck) {
  char local[kMessageSize];
  if (!message || messageSize == 0) {
    message = local;
    messageSize = sizeof local;
  }
  message[0] = '\0';
  auto fail = [&](const char* text) {
    std::snprintf(message, messageSize, "%s", text);
    if (Engine().profile.messagesToTrace) EngineTrace(message);
    FreeRecords();
    return 0;
  };

  RecordIOFile reader;
  FreeRecords();
  FreeAllPopups();
  modified = 0;

  if (!FileExists(path)) {
    char text[kMessageSize];
    std::snprintf(text, sizeof text, "ERROR: Cannot Open File: %s for reading", path);
    return fail(text);
  }
  if (ReadPdbHeader(path, &header) != 1)
    return fail("ERROR: Reading header!\nMake sure you are converting a Corvalin data file!\n");
  SharedPdbHeader() = header;
  if (!reader.ReadRecordList(path, header.numRecords, kPdbHeaderSize))
    return fail("Could not initialize file");
  RememberFileTime();
  // A file that lacks the fixed records, or has more data records than the table holds, cannot be read.
  if (header.numRecords < kFirstDataRecord ||
      static_cast<uint32_t>(header.numRecords - kFirstDataRecord) > records.size())
    return fail("Could not read file");
  if (!ReadFile(reader, 1)) return fail("Could not read file");

  // The access level is checked before the desktop opens a database; here it only leaves its text.
  if (Engine().profile.accessCheckOnOpen) {
    const uint32_t level = info.securityLevels & 3;
    if (level == 2 || level == 3)
      std::snprintf(message, messageSize, "%s", "Action Not Allowed for this Database!");
  }
  // Only a recalculation or a resort pending in the file can move records while the database opens.
  const bool fileOrder = !recheck || (!info.pendingRecalc && !info.resortPending);
  if (recheck)
    ReCheckFlags(1);
  else
    loaded = 1;
  uidMap.Clear();
  if (!fileOrder || !FillUIDMapInFileOrder(*this, reader, uidMap)) BuildUIDMap(uidMap);
  return 1;
}

bool CorvalinPDB::ReadFile(RecordIO& io, int withRecords) {
  if (!ReadDbInfo(io)) return false;
  if (!ReadPopups(io)) return false;
  ReadDeletedRecords(io);
  if (withRecords && !ReadRecords(io)) return false;
  return true;
}

int CorvalinPDB::ReadPopups(RecordIO& io) {
  for (int j = 0; j < kFieldCount; ++j) {
    uint8_t attributes = 0, uid[3] = {};
    if (!io.Next(&attributes, uid)) return 0;
    // A damaged popup list fails the open: loading it empty would lose the list at the next save.
    if (!ReadPopupRecord(j, io.buffer, static_cast<uint32_t>(io.size))) return 0;
    popups[j].attributes = attributes;
    std::memcpy(popups[j].uniqueId, uid, 3);
  }
  return 1;
}

// The data records of a file reader read in one sequential pass straight into their images: a record
// ends where the next begins, so when the offsets from the reader's next entry on never decrease, stay
// inside the file and leave no record longer than a record buffer, the records lie one after another
// and need no seek between them. Gives false (nothing read) when the list is not of that shape; the
// caller then reads record by record, which reports the first record that cannot be read.
bool CorvalinPDB::ReadRecordsSequentially(RecordIOFile& io, uint32_t n) {
  if (!io.file || io.nextIndex < 0 ||
      static_cast<uint64_t>(io.nextIndex) + n != static_cast<uint64_t>(io.listCount) || io.fileSize < 0)
    return false;
  const size_t first = static_cast<size_t>(io.nextIndex);
  const uint64_t fileSize = static_cast<uint64_t>(io.fileSize);
  // Record k ends where record k + 1 starts; the last one at the end of the file, at most a buffer on.
  auto endOf = [&](uint32_t k, uint64_t start) {
    return k + 1 < n ? static_cast<uint64_t>(io.list[first + k + 1].offset)
                     : std::min<uint64_t>(fileSize, start + kMaxRecordSize);
  };
  uint64_t unread = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t start = io.list[first + k].offset;
    const uint64_t end = endOf(k, start);
    if (start > fileSize || end < start || end - start > kMaxRecordSize || end > fileSize || end == start)
      return false;
    unread += end - start;
  }
  if (n && std::fseek(io.file, static_cast<long>(io.list[first].offset), SEEK_SET) != 0) return false;
  io.ForgetStreamPosition();  // the stream is read here, not through the reader
  // Large reads into a staging area (never larger than the records), each record then copied out of it.
  const size_t stagingSize = static_cast<size_t>(std::clamp<uint64_t>(unread, 1, kStagingSize));
  std::unique_ptr<uint8_t[]> staging(new (std::nothrow) uint8_t[stagingSize]);
  if (!staging) return false;
  size_t have = 0, used = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const RecordListEntry& e = io.list[first + k];
    const uint32_t length = static_cast<uint32_t>(endOf(k, e.offset) - e.offset);
    if (have - used < length) {
      std::memmove(staging.get(), staging.get() + used, have - used);
      have -= used;
      used = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(stagingSize - have, unread));
      const size_t got = std::fread(staging.get() + have, 1, want, io.file);
      have += got;
      unread -= got;
      if (have < length) {
        FreeRecords();
        return false;
      }
    }
    auto entry = std::unique_ptr<RecordEntry>(new (std::nothrow) RecordEntry());
    uint8_t* image = new (std::nothrow) uint8_t[length];
    if (!entry || !image) {
      delete[] image;
      FreeRecords();
      return false;
    }
    std::memcpy(image, staging.get() + used, length);
    used += length;
    entry->image.reset(image);
    entry->size = length;
    entry->attributes = e.attributes;
    std::memcpy(entry->uniqueId, e.uniqueId, 3);
    if (io.uidMap) io.uidMap->AddRecord(e.uniqueId, static_cast<uint32_t>(io.recordCount));
    io.recordCount += 1;
    io.lastAttributes = e.attributes;
    std::memcpy(io.lastUniqueId, e.uniqueId, 3);
    records[k] = std::move(entry);
  }
  io.nextIndex += static_cast<int32_t>(n);
  io.size = 0;
  io.position = 0;
  count = n;
  return true;
}

int CorvalinPDB::ReadRecords(RecordIO& io) {
  if (header.numRecords < kFirstDataRecord) return 0;
  const uint32_t n = header.numRecords - kFirstDataRecord;
  if (n > records.size()) return 0;
  FreeRecords();
  if (auto* file = dynamic_cast<RecordIOFile*>(&io); file && ReadRecordsSequentially(*file, n)) return 1;
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t attributes = 0, uid[3] = {};
    // A record that cannot be read, or is empty (every record image starts with its header byte),
    // makes the table unlike the file: the whole read fails.
    if (!io.Next(&attributes, uid) || io.size <= 0) {
      ReportError("ERROR:Reading Record: %d\n", static_cast<int>(k));
      FreeRecords();
      return 0;
    }
    auto entry = std::unique_ptr<RecordEntry>(new (std::nothrow) RecordEntry());
    uint8_t* image = new (std::nothrow) uint8_t[static_cast<size_t>(io.size)];
    if (!entry || !image) {
      delete[] image;
      ReportError("ERROR:Reading Record: %d\n", static_cast<int>(k));
      FreeRecords();
      return 0;
    }
    std::memcpy(image, io.buffer, static_cast<size_t>(io.size));
    entry->image.reset(image);
    entry->size = static_cast<uint32_t>(io.size);
    entry->attributes = attributes;
    std::memcpy(entry->uniqueId, uid, 3);
    records[k] = std::move(entry);
    count = k + 1;
  }
  count = n;
  return 1;
}

void CorvalinPDB::ReCheckFlags(int refilter) {
  if (info.pendingRecalc && !HasCalculatedFields()) info.pendingRecalc = 0;
  bool ran = false;
  if (info.pendingRecalc) {
    const uint32_t from = info.pendingRecalc >= static_cast<uint32_t>(kFirstDataRecord)
                              ? info.pendingRecalc - kFirstDataRecord
                              : 0;
    Recalculate(from);
    ran = true;
  } else if (info.resortPending) {
    Sort(0);
    RecalculateAfterChange(0);
    info.resortPending = 0;
    ran = true;
  }
  loaded = 1;
  if (ran || refilter) CreateFilterTable();
}

// ---- Saving ----

void CorvalinPDB::ComputeLayout() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (records[i]) ++n;
  header.numRecords = static_cast<uint16_t>(n + kFirstDataRecord);
  header.appInfoID = 8 * n + 896;
  infoOffset = 8 * n + 936;
  uint32_t offset = infoOffset + kDbInfoRecordSize;
  for (int j = 0; j < kFieldCount; ++j) {
    popups[j].fileOffset = offset;
    offset += PopupRecordSize(j);
  }
  deletedLogOffset = offset;
  const uint32_t logged =
      std::min<uint32_t>(deletedCount, static_cast<uint32_t>(deletedEntries.size() / kDeletedEntrySize));
  offset += kDeletedLogFixedSize + kDeletedEntrySize * logged;
  for (uint32_t i = 0; i < count; ++i) {
    if (!records[i]) continue;
    records[i]->fileOffset = offset;
    offset += records[i]->size;
  }
}

int CorvalinPDB::WriteHeader(std::FILE* stream) {
  if (info.backup == 1)
    header.attributes |= 8;
  else
    header.attributes &= static_cast<uint16_t>(~8u);
  return WritePdbHeader(header, stream);
}

int CorvalinPDB::WriteRecordListEntry(std::FILE* stream, uint32_t offset, uint8_t attributes,
                                      const uint8_t uniqueId[3]) {
  RecordListEntry e;
  e.offset = offset;
  e.attributes = attributes;
  std::memcpy(e.uniqueId, uniqueId, 3);
  uint8_t bytes[kRecordListEntrySize];
  EncodeRecordListEntry(e, bytes);
  return std::fwrite(bytes, 1, sizeof bytes, stream) == sizeof bytes ? 1 : 0;
}

int CorvalinPDB::WriteRecordList(std::FILE* stream) {
  int ok = WriteRecordListEntry(stream, infoOffset,
                                static_cast<uint8_t>(infoAttributes | (modified ? 0x40 : 0)), infoUniqueId);
  for (const PopupTable& t : popups)
    ok &= WriteRecordListEntry(stream, t.fileOffset, t.attributes, t.uniqueId);
  ok &= WriteRecordListEntry(stream, deletedLogOffset, deletedLogAttributes, deletedLogUniqueId);
  for (uint32_t i = 0; i < count; ++i) {
    const RecordEntry* e = records[i].get();
    if (e) ok &= WriteRecordListEntry(stream, e->fileOffset, e->attributes, e->uniqueId);
  }
  return ok;
}

bool CorvalinPDB::WriteDataRecord(RecordIO& io, uint32_t i) {
  const RecordEntry* e = GetRecordEntry(i);
  if (!e || !e->image || e->size > static_cast<uint32_t>(kMaxRecordSize)) return false;
  io.Rewind();
  io.PutBytes(e->image.get(), static_cast<int>(e->size));
  return io.Flush(e->attributes, e->uniqueId);
}

int CorvalinPDB::WriteRecords(RecordIO& io) {
  if (!WriteDbInfo(io)) return 0;
  for (int j = 0; j < kFieldCount; ++j)
    if (!WritePopupRecord(j, io)) return 0;
  if (!WriteDeletedRecords(io)) return 0;
  for (uint32_t i = 0; i < count; ++i)
    if (records[i] && !WriteDataRecord(io, i)) return 0;
  return 1;
}

int CorvalinPDB::Save() {
  namespace fs = std::filesystem;
  if (!path[0]) return 0;
  std::error_code ec;
  fs::path target(path);
  // Saving through a symbolic link replaces the file it names, not the link.
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    if (ec) return 0;
    target = resolved;
  }

  // The tools encipher the marked fields with the save password before writing.
  if (Engine().profile.encryptOnSave && HasPassword()) EncryptAllRecordsWithPassword(password);

  const uint32_t oldDate = header.modificationDate;
  header.modificationDate = Engine().profile.headerDatesFrom1904 ? SecondsSince1904() : CurrentFileTime();

  std::string temporary;
  std::FILE* stream = nullptr;
  for (unsigned attempt = 0; attempt < 8 && !stream; ++attempt) {
    temporary = TemporaryName(target, attempt);
    stream = std::fopen(temporary.c_str(), "wbx");
  }
  if (!stream) {
    header.modificationDate = oldDate;
    return 0;
  }
  std::unique_ptr<char[]> streamBuffer(new (std::nothrow) char[kWriteBufferSize]);
  if (streamBuffer) std::setvbuf(stream, streamBuffer.get(), _IOFBF, kWriteBufferSize);

  ComputeLayout();
  CheckedRecordWriter writer;
  writer.expected.reserve(kFirstDataRecord + count);
  writer.expected.push_back(kDbInfoRecordSize);
  for (int j = 0; j < kFieldCount; ++j) writer.expected.push_back(PopupRecordSize(j));
  writer.expected.push_back(
      kDeletedLogFixedSize +
      kDeletedEntrySize *
          std::min<uint32_t>(deletedCount, static_cast<uint32_t>(deletedEntries.size() / kDeletedEntrySize)));
  for (uint32_t i = 0; i < count; ++i)
    if (records[i]) writer.expected.push_back(records[i]->size);

  static const uint8_t kZeros[42] = {};
  bool ok = WriteHeader(stream) && WriteRecordList(stream) && std::fwrite(kZeros, 1, 42, stream) == 42;
  if (ok) {
    writer.AttachForWrite(stream);
    ok = WriteRecords(writer) == 1 && !writer.mismatch && writer.next == writer.expected.size();
  }
  ok = ok && std::fflush(stream) == 0 && !std::ferror(stream);
  ok = (std::fclose(stream) == 0) && ok;

  if (ok) {
    // The new file takes the old one's permissions before it takes its place.
    fs::file_status status = fs::status(target, ec);
    if (!ec && fs::exists(status)) fs::permissions(temporary, status.permissions(), ec);
    fs::rename(temporary, target, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temporary, ec);
    header.modificationDate = oldDate;
    return 0;
  }
  if (Engine().profile.noteFileTimeOnSave) RememberFileTime();
  modified = 0;
  return 1;
}

}  // namespace corvalin
