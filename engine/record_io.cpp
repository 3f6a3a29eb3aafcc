// The record buffer with its cursor, the Palm-layout file reader and writer built on it, and the map of
// unique ids of the records read. Every bound is checked here: puts past 65,535 bytes are dropped and
// the record refused, gets past the bytes read give zeros, and a record list must lie inside its file.
#include "record_io.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "bytes.h"

namespace corvalin {

// ---- UIDMap ----

void UIDMap::Clear() {
  entries.clear();
  entries.shrink_to_fit();
  count = 0;
  capacity = 0;
  sorted = 0;
}

// ---- RecordIO ----

RecordIO::~RecordIO() = default;

bool RecordIO::WriteRecord(uint8_t, const uint8_t*) { return false; }
bool RecordIO::ReadRecord(uint8_t*, uint8_t*) { return false; }

void RecordIO::Reset() {
  OwnBuffer();
  position = 0;
  size = 0;
  recordCount = 0;
  overflow_ = false;
}

bool RecordIO::Flush(uint8_t attributes, const uint8_t uniqueId[3]) {
  // A record that ran past the buffer is refused rather than written cut.
  bool written = !overflow_ && WriteRecord(attributes, uniqueId);
  position = 0;
  overflow_ = false;
  return written;
}

bool RecordIO::Next(uint8_t* attributes, uint8_t uniqueId[3]) {
  uint8_t attr = 0;
  uint8_t uid[3] = {};
  const bool read = ReadRecord(&attr, uid);
  return TookRecord(read, attr, uid, attributes, uniqueId);
}

void RecordIO::GetUniqueId(uint8_t dest[3]) const { std::memcpy(dest, lastUniqueId, 3); }

// ---- RecordIOFile ----

RecordIOFile::~RecordIOFile() = default;

void RecordIOFile::Detach() {
  file.reset();
  out_ = nullptr;
  stream_ = nullptr;
  list.clear();
  listCount = 0;
  nextIndex = 0;
  fileSize = 0;
  writeError = 0;
}

bool RecordIOFile::ReadRecordList(const char* path, int n, long offset) {
  Reset();
  Detach();
  if (!path || n < 0 || offset < 0) return false;

  if (EngineFiles().OpenForReading(path, &file) != 0) return false;
  if (file->Size() > static_cast<uint64_t>(LONG_MAX)) return false;
  fileSize = static_cast<long>(file->Size());
  // The whole list must lie inside the file.
  if (offset > fileSize || static_cast<long long>(n) * kRecordListEntrySize > fileSize - offset) return false;

  // The entries are read into the list's own storage, which has their size on file, and decoded there
  // one by one (each entry's bytes are taken out before the entry is written).
  static_assert(sizeof(RecordListEntry) == kRecordListEntrySize &&
                std::is_trivially_copyable_v<RecordListEntry>);
  list.resize(static_cast<size_t>(n));
  const size_t bytes = static_cast<size_t>(n) * kRecordListEntrySize;
  auto* raw = reinterpret_cast<uint8_t*>(list.data());
  if (n > 0 && ReadExactly(*file, static_cast<uint64_t>(offset), raw, bytes) != 0) {
    list.clear();
    return false;
  }
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    uint8_t entry[kRecordListEntrySize];
    std::memcpy(entry, raw + i * kRecordListEntrySize, sizeof entry);
    DecodeRecordListEntry(&list[i], entry);
  }
  listCount = n;
  return true;
}

bool RecordIOFile::ReadRecord(uint8_t* attributes, uint8_t uniqueId[3]) {
  size = 0;
  if (!file || nextIndex < 0 || nextIndex >= listCount) return false;
  const RecordListEntry& e = list[static_cast<size_t>(nextIndex)];
  if (static_cast<long long>(e.offset) > fileSize) return false;
  long long length = kMaxRecordSize;
  if (nextIndex + 1 < listCount) {
    length = static_cast<long long>(list[static_cast<size_t>(nextIndex) + 1].offset) - e.offset;
    if (length < 0) return false;  // the list's offsets must not go backwards
  }
  uint8_t* buffer = OwnBuffer();
  const size_t want = static_cast<size_t>(std::min<long long>(length, kMaxRecordSize));
  size_t got = 0;
  if (want && file->Read(e.offset, buffer, want, &got) != 0) return false;
  // Fewer bytes than the file held when it was opened: it changed while being read.
  if (got < std::min<uint64_t>(want, static_cast<uint64_t>(fileSize) - e.offset)) return false;
  *attributes = e.attributes;
  std::memcpy(uniqueId, e.uniqueId, 3);
  nextIndex += 1;
  size = static_cast<int32_t>(got);
  return true;
}

void RecordIOFile::AttachForWrite(WritableFile* out) {
  Reset();
  Detach();
  out_ = out;
}

void RecordIOFile::AttachForWrite(std::FILE* stream) {
  Reset();
  Detach();
  stream_ = stream;
}

bool RecordIOFile::WriteRecord(uint8_t, const uint8_t*) {
  if ((!out_ && !stream_) || overflow_ || position < 0 || position > kMaxRecordSize) return false;
  if (position == 0) return true;
  if (!own_) return false;  // nothing was put
  const size_t n = static_cast<size_t>(position);
  if (stream_) return std::fwrite(own_.get(), 1, n, stream_) == n;
  const int error = out_->Append(own_.get(), n);
  if (error && !writeError) writeError = error;
  return error == 0;
}

// ---- RecordIOBlock ----

bool RecordIOBlock::ReadRecordList(LargeBlock bytes, size_t byteCount, int n, size_t offset) {
  return ReadRecordList(std::shared_ptr<uint8_t[]>(std::move(bytes)), byteCount, n, offset);
}

bool RecordIOBlock::ReadRecordList(std::shared_ptr<uint8_t[]> bytes, size_t byteCount, int n, size_t offset) {
  // No record buffer of its own is made: records are read through a window onto the block.
  data_ = nullptr;
  position = 0;
  size = 0;
  recordCount = 0;
  overflow_ = false;
  block = std::move(bytes);
  blockSize = block ? byteCount : 0;
  list = nullptr;
  listCount = 0;
  nextIndex = 0;
  if (n < 0 || offset > blockSize || static_cast<size_t>(n) * kRecordListEntrySize > blockSize - offset)
    return false;
  list = block.get() + offset;
  listCount = n;
  return true;
}


// ---- RecordIOMemory ----

void RecordIOMemory::AddRecord(const void* bytes, size_t n, uint8_t attributes, const uint8_t* uniqueId) {
  Record r;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (n) r.bytes.assign(p, p + n);
  r.attributes = attributes;
  if (uniqueId) std::memcpy(r.uniqueId, uniqueId, 3);
  records.push_back(std::move(r));
}

bool RecordIOMemory::ReadRecord(uint8_t* attributes, uint8_t uniqueId[3]) {
  size = 0;
  if (nextIndex >= records.size()) return false;
  const Record& r = records[nextIndex++];
  uint8_t* buffer = OwnBuffer();
  size_t n = std::min<size_t>(r.bytes.size(), kMaxRecordSize);
  if (n) std::memcpy(buffer, r.bytes.data(), n);
  size = static_cast<int32_t>(n);
  *attributes = r.attributes;
  std::memcpy(uniqueId, r.uniqueId, 3);
  return true;
}

bool RecordIOMemory::WriteRecord(uint8_t attributes, const uint8_t uniqueId[3]) {
  if (overflow_ || position < 0 || position > kMaxRecordSize) return false;
  AddRecord(own_.get(), own_ ? static_cast<size_t>(position) : 0, attributes, uniqueId);
  return true;
}

}  // namespace corvalin
