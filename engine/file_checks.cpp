#include "file_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine_context.h"
#include "file_system.h"

namespace corvalin {

std::string ShownPath(const std::string& path) {
  std::string shown;
  shown.reserve(path.size());
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    }
  }
  return shown;
}

std::string GroupedCount(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

std::string FileErrorCause(int error) {
  switch (error) {
    case 0:
      return std::string();
    case ENOENT:
    case ENOTDIR:
      return "does not exist";
    case EISDIR:
      return "is a folder, not a file";
    case EINVAL:
      return "is not a regular file (a device or a pipe)";
    case EACCES:
    case EPERM:
      return "may not be read (permission denied)";
    case ELOOP:
      return "is a link that leads to itself";
    case ENOMEM:
      return "could not be read (not enough memory)";
    default:
      break;
  }
  return std::string("could not be read (") + std::strerror(error) + ")";
}

std::string FileRefusalText(const std::string& what, const std::string& path, const std::string& cause) {
  return what + " " + ShownPath(path) + " " + cause + ".";
}

uint64_t LargestDatabaseFile(uint32_t recordCount) {
  // Each record is at most 65,535 bytes and has an 8-byte list entry; the block before the first
  // record and the list's end come on top.
  const uint64_t largest =
      static_cast<uint64_t>(kPdbHeaderSize) + 2 +
      (uint64_t{recordCount} + 2) * (kRecordListEntrySize + static_cast<uint64_t>(kMaxRecordSize) + 1);
  return std::min<uint64_t>(largest, kLargestDatabaseFile);
}

std::string FileTooLargeCause(uint64_t size) {
  if (size <= kLargestDatabaseFile) return std::string();
  return "is " + GroupedCount(size) + " bytes, larger than any Corvalin database can be (" +
         GroupedCount(kLargestDatabaseFile) + " bytes)";
}

namespace {

// The words for the first fault of a record list, found by RecordListProblem: record k breaks rule `rule`.
enum class ListFault { IntoHeader, PastEnd, GapBeforeFirst, Backwards, TooLong, TrailingBytes };

std::string ListFaultText(ListFault fault, uint32_t k, uint64_t start, uint64_t previous, uint64_t listEnd,
                          uint64_t fileSize) {
  auto at = [](uint64_t byte) { return GroupedCount(byte); };
  const std::string record = "record " + std::to_string(k);
  switch (fault) {
    case ListFault::IntoHeader:
      return "is damaged: " + record + " starts at byte " + at(start) +
             ", inside the header and record list (which end at byte " + at(listEnd) + ")";
    case ListFault::PastEnd:
      return "is damaged: " + record + " starts at byte " + at(start) + ", past the end of the file (" + at(fileSize) +
             " bytes)";
    case ListFault::GapBeforeFirst:
      return "is damaged: " + record + " starts at byte " + at(start) + ", " + at(start - listEnd) +
             " bytes after the record list ends (at byte " + at(listEnd) + ")";
    case ListFault::Backwards:
      return "is damaged: " + record + " starts at byte " + at(start) + ", before record " + std::to_string(k - 1) +
             " (at byte " + at(previous) + "): the record list runs backwards";
    case ListFault::TooLong:
      return "is damaged: record " + std::to_string(k - 1) + " would be " + at(start - previous) +
             " bytes long (the next record starts there); a record is at most " + at(kMaxRecordSize) + " bytes";
    case ListFault::TrailingBytes:
      return "is damaged: its last record (" + std::to_string(k) + ") would be " + at(fileSize - previous) +
             " bytes long (the file ends there); a record is at most " + at(kMaxRecordSize) +
             " bytes, so the file holds something else after its records";
  }
  return std::string();
}

}  // namespace

std::string RecordListProblem(const uint8_t* list, uint32_t n, uint64_t fileSize) {
  const uint64_t listEnd = static_cast<uint64_t>(kPdbHeaderSize) + uint64_t{n} * kRecordListEntrySize;
  constexpr uint64_t kLongest = static_cast<uint64_t>(kMaxRecordSize);
  if (n == 0) return std::string();
  // The first record: after the list, in the file, with room before it for the application block only
  // (which is no larger than a record).
  uint64_t previous = DecodeBE32(list);
  if (previous < listEnd) return ListFaultText(ListFault::IntoHeader, 0, previous, 0, listEnd, fileSize);
  if (previous > fileSize) return ListFaultText(ListFault::PastEnd, 0, previous, 0, listEnd, fileSize);
  if (previous - listEnd > kLongest + 2) return ListFaultText(ListFault::GapBeforeFirst, 0, previous, 0, listEnd, fileSize);
  // Each further record starts where the one before it may end: at most a record's length on, never
  // before it. The words are made only for a fault.
  for (uint32_t k = 1; k < n; ++k) {
    const uint64_t start = DecodeBE32(list + static_cast<size_t>(k) * kRecordListEntrySize);
    if (start - previous > kLongest || start > fileSize) {  // (unsigned: also true when it goes backwards)
      const ListFault fault = start < listEnd    ? ListFault::IntoHeader
                              : start > fileSize ? ListFault::PastEnd
                              : start < previous ? ListFault::Backwards
                                                 : ListFault::TooLong;
      return ListFaultText(fault, k, start, previous, listEnd, fileSize);
    }
    previous = start;
  }
  if (fileSize - previous > kLongest)
    return ListFaultText(ListFault::TrailingBytes, n - 1, previous, previous, listEnd, fileSize);
  return std::string();
}

DatabaseFileJudgement JudgeDatabaseFile(ReadableFile& file, uint32_t creator) {
  // The two kinds of file of this system: databases, and the forms data files beside them.
  const std::string kind = creator == kCreatorCrvl ? "Corvalin database" : "Corvalin forms data file";
  DatabaseFileJudgement judged;
  judged.size = file.Size();
  if (judged.size < static_cast<uint64_t>(kPdbHeaderSize)) {
    judged.notOurs = true;
    judged.cause = "is " + GroupedCount(judged.size) + " bytes long, too short for a " + kind +
                   " (its header alone is " + std::to_string(kPdbHeaderSize) + " bytes)";
    return judged;
  }
  uint8_t head[kPdbHeaderSize];
  if (const int error = ReadExactly(file, 0, head, sizeof head)) {
    judged.error = error;
    judged.cause = FileErrorCause(error);
    return judged;
  }
  DecodePdbHeader(&judged.header, head);
  if (judged.header.creator != creator) {
    judged.notOurs = true;
    judged.cause = "is not a " + kind;
    return judged;
  }
  const uint32_t n = judged.header.numRecords;
  const uint64_t largest = LargestDatabaseFile(n);
  if (judged.size > largest) {
    judged.cause = "is " + GroupedCount(judged.size) + " bytes, larger than a " + kind + " of " + GroupedCount(n) +
                   " records can be (" + GroupedCount(largest) + " bytes)";
    return judged;
  }
  const uint64_t listBytes = uint64_t{n} * kRecordListEntrySize;
  if (kPdbHeaderSize + listBytes > judged.size) {
    const uint64_t room = (judged.size - kPdbHeaderSize) / kRecordListEntrySize;
    judged.cause = "is damaged: the header claims " + GroupedCount(n) + " records, but the file of " +
                   GroupedCount(judged.size) + " bytes holds a record list of only " + GroupedCount(room);
    return judged;
  }
  if (n == 0) return judged;
  // At most 65,535 entries of 8 bytes: half a megabyte, on the stack for the usual small lists.
  uint8_t small[8192];
  std::unique_ptr<uint8_t[]> large;
  uint8_t* list = small;
  if (listBytes > sizeof small) {
    large.reset(GuardMemory<uint8_t*>(nullptr, [listBytes] { return new uint8_t[listBytes]; }));
    if (!large) {
      judged.error = ENOMEM;
      judged.cause = FileErrorCause(ENOMEM);
      return judged;
    }
    list = large.get();
  }
  if (const int error = ReadExactly(file, kPdbHeaderSize, list, static_cast<size_t>(listBytes))) {
    judged.error = error;
    judged.cause = FileErrorCause(error);
    return judged;
  }
  judged.cause = RecordListProblem(list, n, judged.size);
  return judged;
}

DatabaseFileJudgement JudgeDatabaseFile(const std::string& path, uint32_t creator) {
  std::unique_ptr<ReadableFile> file;
  if (const int error = EngineFiles().OpenForReading(path, &file)) {
    DatabaseFileJudgement judged;
    judged.error = error;
    judged.cause = FileErrorCause(error);
    return judged;
  }
  return JudgeDatabaseFile(*file, creator);
}

std::string DatabaseFileRefusal(const std::string& path) {
  const DatabaseFileJudgement judged = JudgeDatabaseFile(path);
  return judged.cause.empty() ? std::string() : FileRefusalText("The database", path, judged.cause);
}

}  // namespace corvalin
