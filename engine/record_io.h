// The record buffer with a cursor, through which every file of the system is read and written one
// record at a time, its binding to a Palm-layout file (a record list of offsets, then the records),
// and the map of the unique ids of the records read.
//
// Words and longs are big-endian, always. A record is at most 65,535 bytes: puts past the end of the
// buffer are dropped (and remembered as an overflow), gets past the valid bytes read zeros.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "file_system.h"

#include "pdb_format.h"

namespace corvalin {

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

  std::vector<Entry> entries;  // size() is the count in use
  int32_t count = 0;
  int32_t capacity = 0;  // grows by 100 pairs (the storage under it grows geometrically)
  uint8_t sorted = 0;
};

// The 24-bit number of a unique id held low byte first.
uint32_t UniqueIdFromBytes(const uint8_t bytes[3]);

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

  uint8_t* buffer = nullptr;  // 65,535 bytes once Reset
  int32_t position = 0;
  int32_t size = 0;
  int32_t recordCount = 0;
  UIDMap* uidMap = nullptr;
  uint8_t lastAttributes = 0;
  uint8_t lastUniqueId[3] = {};

 protected:
  bool overflow_ = false;
};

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
