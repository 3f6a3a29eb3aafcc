// The record buffer with a cursor, through which every file of the system is read and written one
// record at a time, its binding to a Palm-layout file (a record list of offsets, then the records),
// and the map of the unique ids of the records read.
//
// Words and longs are big-endian, always. A record is at most 65,535 bytes: puts past the end of the
// buffer are dropped (and remembered as an overflow), gets past the valid bytes read zeros.
//
// Puts always go into the record buffer the object owns. Gets read the current record's bytes, Data():
// the owned buffer, or for RecordIOBlock a window onto a block of memory the reader does not own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "bytes.h"
#include "file_system.h"

#include "pdb_format.h"

namespace corvalin {

// An allocator that leaves elements made without a value (vector::resize) as they are, for storage
// of plain pairs that is written right after it is made; elements made from a value are copied.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}  // NOLINT: implicit on purpose
  template <class U>
  void construct(U* p) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The unique ids of the records read, with their positions, in the order added.
class UIDMap {
 public:
  struct Entry {
    uint32_t uniqueId;
    uint32_t position;
  };

  UIDMap() { Clear(); }
  virtual ~UIDMap() { Clear(); }
  UIDMap(const UIDMap&) = delete;
  UIDMap& operator=(const UIDMap&) = delete;

  void Clear();
  void AddRecord(const uint8_t uniqueId[3], uint32_t position);
  void Push(uint32_t uniqueId, uint32_t position);

  // size() is the count in use; resize leaves the new pairs unwritten (BuildUIDMap writes them).
  std::vector<Entry, UninitializedAllocator<Entry>> entries;
  int32_t count = 0;
  int32_t capacity = 0;  // grows by 100 pairs (the storage under it grows geometrically)
  uint8_t sorted = 0;
};

// The 24-bit number of a unique id held low byte first.
inline uint32_t UniqueIdFromBytes(const uint8_t bytes[3]) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16);
}

// Inline: Open adds one pair per record.
inline void UIDMap::AddRecord(const uint8_t uniqueId[3], uint32_t position) {
  Push(UniqueIdFromBytes(uniqueId), position);
}

inline void UIDMap::Push(uint32_t uniqueId, uint32_t position) {
  // `capacity` counts in steps of 100 pairs; the storage under it grows by doubling, so that a map of
  // 65,000 pairs is not copied every 100 pairs.
  if (count == capacity) {
    capacity += 100;
    if (entries.capacity() < static_cast<size_t>(capacity))
      entries.reserve(std::max(static_cast<size_t>(capacity), 2 * entries.capacity()));
  }
  entries.push_back({uniqueId, position});
  count += 1;
  sorted = 0;
}

class RecordIO {
 public:
  RecordIO() = default;
  virtual ~RecordIO();
  RecordIO(const RecordIO&) = delete;
  RecordIO& operator=(const RecordIO&) = delete;

  // Moves the buffered record out (true when written) / the next record in (true when read).
  virtual bool WriteRecord(uint8_t attributes, const uint8_t uniqueId[3]);
  virtual bool ReadRecord(uint8_t* attributes, uint8_t uniqueId[3]);

  void Reset();  // allocates the buffer when there is none; position = recordCount = 0
  int PutByte(uint8_t b);  // returns the old position
  void PutBytes(const void* bytes, int n);
  void PutWord(uint16_t v);
  int PutLong(uint32_t v);  // returns 1
  bool Flush(uint8_t attributes, const uint8_t uniqueId[3]);
  bool Next(uint8_t* attributes, uint8_t uniqueId[3]);
  void Rewind() { position = 0; }

  // The getters are defined below, inline: decoding record 0 makes thousands of these calls.
  uint8_t GetByte();
  int GetBytes(void* dest, int n);  // returns InBounds()
  int GetWord(int32_t* v);          // signed 16-bit, widened
  int GetUWord(uint32_t* v);        // unsigned 16-bit
  int GetLong(int32_t* v);
  int GetULong(uint32_t* v);
  int InBounds() const { return position <= size ? 1 : 0; }
  int Remaining() const { return size - position; }
  void GetUniqueId(uint8_t dest[3]) const;
  // True when a put ran past the 65,535-byte buffer since the last Flush (the record is refused).
  bool Overflowed() const { return overflow_; }

  // The bytes of the current record (`size` of them valid for gets): the owned record buffer, or a
  // window onto bytes owned elsewhere (see RecordIOBlock). Null before the first Reset, put or read.
  const uint8_t* Data() const { return data_; }

  int32_t position = 0;
  int32_t size = 0;
  int32_t recordCount = 0;
  UIDMap* uidMap = nullptr;
  uint8_t lastAttributes = 0;
  uint8_t lastUniqueId[3] = {};

 protected:
  // The record buffer this object owns, made (65,535 bytes, not cleared) when there is none; it becomes the
  // current record's bytes, so that a window onto other bytes is given up.
  uint8_t* OwnBuffer();

  // What Next does once ReadRecord has given `read`, with the record's attribute byte and unique id.
  bool TookRecord(bool read, uint8_t attr, const uint8_t uid[3], uint8_t* attributes, uint8_t uniqueId[3]);

  bool overflow_ = false;
  // Where `data_` does not point into `own_`, it points into memory someone else owns and that outlives
  // the current record (RecordIOBlock's block).
  std::unique_ptr<uint8_t[]> own_;
  const uint8_t* data_ = nullptr;
};

inline uint8_t* RecordIO::OwnBuffer() {
  // Not cleared: a record's bytes are put from its start (a put past the buffer refuses the record), and
  // only the bytes put or read are ever looked at (clearing 64 KB cost more than writing a small record).
  if (!own_) own_ = std::make_unique_for_overwrite<uint8_t[]>(kMaxRecordSize);
  data_ = own_.get();
  return own_.get();
}

// The puts are defined here, inline: record 0 alone is some thousand of them, written by every Open
// (its note of what a save writes) and every save.
inline int RecordIO::PutByte(uint8_t b) {
  int old = position;
  uint8_t* buffer = OwnBuffer();
  if (position >= 0 && position < kMaxRecordSize)
    buffer[position] = b;
  else
    overflow_ = true;
  position += 1;
  return old;
}

inline void RecordIO::PutBytes(const void* bytes, int n) {
  if (n <= 0) return;
  uint8_t* buffer = OwnBuffer();
  if (position < 0 || n > kMaxRecordSize - position) {
    overflow_ = true;
  } else {
    std::memcpy(buffer + position, bytes, static_cast<size_t>(n));
  }
  position += n;
}

inline void RecordIO::PutWord(uint16_t v) {
  uint8_t b[2];
  EncodeBE16(b, v);
  PutBytes(b, 2);
}

inline int RecordIO::PutLong(uint32_t v) {
  uint8_t b[4];
  EncodeBE32(b, v);
  PutBytes(b, 4);
  return 1;
}

inline bool RecordIO::TookRecord(bool read, uint8_t attr, const uint8_t uid[3], uint8_t* attributes,
                                 uint8_t uniqueId[3]) {
  position = 0;
  if (!read) {
    size = 0;
    return false;
  }
  lastAttributes = attr;
  std::memcpy(lastUniqueId, uid, 3);
  if (attributes) *attributes = attr;
  if (uniqueId) std::memcpy(uniqueId, uid, 3);
  if (uidMap) uidMap->AddRecord(uid, static_cast<uint32_t>(recordCount));
  recordCount += 1;
  return true;
}

inline uint8_t RecordIO::GetByte() {
  uint8_t b = 0;
  if (data_ && position >= 0 && position < size) b = data_[position];
  position += 1;
  return b;
}

inline int RecordIO::GetBytes(void* dest, int n) {
  if (n <= 0) return InBounds();
  uint8_t* out = static_cast<uint8_t*>(dest);
  // The part inside the valid bytes is copied, the rest reads as zeros.
  int avail = 0;
  if (data_ && position >= 0 && position < size) avail = n < size - position ? n : size - position;
  if (avail > 0) std::memcpy(out, data_ + position, static_cast<size_t>(avail));
  if (avail < n) std::memset(out + avail, 0, static_cast<size_t>(n - avail));
  position += n;
  return InBounds();
}

inline int RecordIO::GetUWord(uint32_t* v) {
  // Decoded straight from the record's bytes when both are there (the common case); else byte by byte.
  if (data_ && position >= 0 && position <= size - 2) {
    *v = static_cast<uint32_t>((data_[position] << 8) | data_[position + 1]);
    position += 2;
    return 1;
  }
  const uint32_t high = GetByte();
  *v = (high << 8) | GetByte();
  return InBounds();
}

inline int RecordIO::GetWord(int32_t* v) {
  uint32_t u = 0;
  int ok = GetUWord(&u);
  *v = static_cast<int16_t>(static_cast<uint16_t>(u));
  return ok;
}

inline int RecordIO::GetULong(uint32_t* v) {
  if (data_ && position >= 0 && position <= size - 4) {
    const uint8_t* b = data_ + position;
    *v = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
    position += 4;
    return 1;
  }
  uint32_t value = 0;
  for (int k = 0; k < 4; ++k) value = (value << 8) | GetByte();
  *v = value;
  return InBounds();
}

inline int RecordIO::GetLong(int32_t* v) {
  uint32_t u = 0;
  int ok = GetULong(&u);
  *v = static_cast<int32_t>(u);
  return ok;
}

class RecordIOFile : public RecordIO {
 public:
  RecordIOFile() = default;
  ~RecordIOFile() override;

  // Opens the file through the engine's file system and reads n record list entries from the offset.
  // False when the file does not open (or is not a regular file), or the list runs past its end.
  bool ReadRecordList(const char* path, int n, long offset);
  // The next record of the list: a record ends where the next one starts (the last one at the end of
  // the file), at most 65,535 bytes. False past the last entry, when the entry lies beyond the end of
  // the file, the next entry starts before it or the file cannot be read.
  bool ReadRecord(uint8_t* attributes, uint8_t uniqueId[3]) override;
  // Records that follow are appended to the file, which stays the caller's; `writeError` keeps the
  // errno value of the first write that failed.
  void AttachForWrite(WritableFile* out);
  // The same for a C stream (forms data files until they write through the file system).
  void AttachForWrite(std::FILE* stream);
  bool WriteRecord(uint8_t attributes, const uint8_t uniqueId[3]) override;

  std::unique_ptr<ReadableFile> file;  // the file read
  std::vector<RecordListEntry> list;
  int32_t listCount = 0;
  int32_t nextIndex = 0;
  long fileSize = 0;  // size of the file read, for bounds checks
  int writeError = 0;

 private:
  void Detach();

  WritableFile* out_ = nullptr;
  std::FILE* stream_ = nullptr;
};

// A reader over a whole file held in one block of memory (the block Open reads a database into). Data()
// is a window onto the block: a record is not copied. The block belongs to the reader (`block`) until
// someone takes it over; the window must not be read after that. The records follow the rules of RecordIOFile::ReadRecord exactly.
class RecordIOBlock : public RecordIO {
 public:
  RecordIOBlock() = default;

  // Takes the file's bytes and reads n record list entries from the offset: false when the list runs
  // past the end of the block (the block is still taken).
  bool ReadRecordList(LargeBlock bytes, size_t byteCount, int n, size_t offset);
  bool ReadRecordList(std::shared_ptr<uint8_t[]> bytes, size_t byteCount, int n, size_t offset);
  bool ReadRecord(uint8_t* attributes, uint8_t uniqueId[3]) override { return ReadFromBlock(attributes, uniqueId); }
  // Next without the virtual call, for the fixed records Open reads one by one.
  bool NextFromBlock(uint8_t* attributes, uint8_t uniqueId[3]) {
    uint8_t attr = 0;
    uint8_t uid[3] = {};
    const bool read = ReadFromBlock(&attr, uid);
    return TookRecord(read, attr, uid, attributes, uniqueId);
  }
  // Reads on from the next record, at most n records, handing each to take(attributes, uniqueId,
  // bytes, size) -> bool while it accepts them: the same records, with the same windows, as n calls of
  // NextFromBlock. Stops before the first record that is not there (NextFromBlock would give false) or
  // that take refuses, which stays the next record to read. The reader is left as NextFromBlock would
  // have left it after the last record taken (untouched when none was). Gives the count taken. take
  // must not use the reader.
  template <class Take>
  int32_t TakeFromBlock(int32_t n, Take&& take);
  // The list entry (8 bytes as on file) of record k.
  const uint8_t* ListEntry(int32_t k) const { return list + static_cast<size_t>(k) * kRecordListEntrySize; }

  std::shared_ptr<uint8_t[]> block;  // the file; CorvalinPDB::ReadRecords takes it over
  size_t blockSize = 0;
  const uint8_t* list = nullptr;  // the record list, inside the block
  int32_t listCount = 0;
  int32_t nextIndex = 0;

 private:
  bool ReadFromBlock(uint8_t* attributes, uint8_t uniqueId[3]);
  // Where record k of the `count` records of `list` lies in a block of `blockBytes` (see ReadFromBlock):
  // false when the list gives it no place.
  static bool WindowOf(const uint8_t* list, int32_t count, size_t blockBytes, int32_t k, size_t* offset,
                       size_t* length);
};

// A record runs from its offset to the next record's, at most a record buffer long (the last one to
// the end of the block); an offset past the block or a list going backwards ends the reading.
inline bool RecordIOBlock::WindowOf(const uint8_t* list, int32_t count, size_t blockBytes, int32_t k,
                                    size_t* offset, size_t* length) {
  const uint8_t* e = list + static_cast<size_t>(k) * kRecordListEntrySize;
  const uint32_t start = DecodeBE32(e);
  if (start > blockBytes) return false;
  size_t n = kMaxRecordSize;
  if (k + 1 < count) {
    const uint32_t next = DecodeBE32(e + kRecordListEntrySize);
    if (next < start) return false;  // the list's offsets must not go backwards
    n = std::min<size_t>(next - start, kMaxRecordSize);
  }
  *offset = start;
  *length = std::min(n, blockBytes - start);
  return true;
}

inline bool RecordIOBlock::ReadFromBlock(uint8_t* attributes, uint8_t uniqueId[3]) {
  size = 0;
  size_t offset = 0, length = 0;
  if (!block || nextIndex < 0 || nextIndex >= listCount ||
      !WindowOf(list, listCount, blockSize, nextIndex, &offset, &length))
    return false;
  const uint8_t* e = ListEntry(nextIndex);
  *attributes = e[4];
  ListEntryUniqueId(e, uniqueId);
  nextIndex += 1;
  data_ = block.get() + offset;
  size = static_cast<int32_t>(length);
  return true;
}

template <class Take>
int32_t RecordIOBlock::TakeFromBlock(int32_t n, Take&& take) {
  if (!block || nextIndex < 0 || nextIndex >= listCount || n <= 0) return 0;
  // Held in locals: take does not use the reader, but writes the compiler cannot tell apart from it.
  const int32_t first = nextIndex;
  const int32_t count = listCount;
  const int32_t end = n < count - first ? first + n : count;
  const uint8_t* const bytes = block.get();
  const uint8_t* const entries = list;
  const size_t byteCount = blockSize;
  UIDMap* const map = uidMap;
  const int32_t taken = recordCount;
  // The records where ReadFromBlock would find them, one after another.
  const uint8_t* window = nullptr;
  size_t length = 0;
  int32_t k = first;
  for (; k < end; ++k) {
    size_t offset = 0, len = 0;
    if (!WindowOf(entries, count, byteCount, k, &offset, &len)) break;
    const uint8_t* e = entries + static_cast<size_t>(k) * kRecordListEntrySize;
    uint8_t uid[3];
    ListEntryUniqueId(e, uid);
    if (!take(e[4], uid, bytes + offset, len)) break;
    if (map) map->AddRecord(uid, static_cast<uint32_t>(taken + (k - first)));
    window = bytes + offset;
    length = len;
  }
  if (k == first) return 0;
  // What TookRecord leaves after the last record taken.
  const uint8_t* last = ListEntry(k - 1);
  lastAttributes = last[4];
  ListEntryUniqueId(last, lastUniqueId);
  recordCount += k - first;
  nextIndex = k;
  data_ = window;
  size = static_cast<int32_t>(length);
  position = 0;
  return k - first;
}

// A reader and writer over records held in memory: Flush appends the buffered bytes as a record, Next
// hands out the records in order. Used where a record image is decoded or encoded without a file.
class RecordIOMemory : public RecordIO {
 public:
  struct Record {
    std::vector<uint8_t> bytes;
    uint8_t attributes = 0;
    uint8_t uniqueId[3] = {};
  };
  RecordIOMemory() { Reset(); }
  // Queues a record for reading.
  void AddRecord(const void* bytes, size_t n, uint8_t attributes = 0, const uint8_t* uniqueId = nullptr);
  bool ReadRecord(uint8_t* attributes, uint8_t uniqueId[3]) override;
  bool WriteRecord(uint8_t attributes, const uint8_t uniqueId[3]) override;

  std::vector<Record> records;
  size_t nextIndex = 0;
};

}  // namespace corvalin
