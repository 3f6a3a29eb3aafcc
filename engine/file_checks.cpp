#include "file_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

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

std::string RecordListProblem(const uint8_t* list, uint32_t n, uint64_t fileSize) {
  const uint64_t listEnd = static_cast<uint64_t>(kPdbHeaderSize) + uint64_t{n} * kRecordListEntrySize;
  auto at = [&](uint64_t byte) { return GroupedCount(byte); };
  uint64_t previous = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t start = DecodeBE32(list + static_cast<size_t>(k) * kRecordListEntrySize);
    const std::string record = "record " + std::to_string(k);
    if (start < listEnd)
      return "is damaged: " + record + " starts at byte " + at(start) +
             ", inside the header and record list (which end at byte " + at(listEnd) + ")";
    if (start > fileSize)
      return "is damaged: " + record + " starts at byte " + at(start) + ", past the end of the file (" + at(fileSize) +
             " bytes)";
    // Between the list and the first record there is room for the application block only, which is no
    // larger than a record.
    if (k == 0 && start - listEnd > static_cast<uint64_t>(kMaxRecordSize) + 2)
      return "is damaged: " + record + " starts at byte " + at(start) + ", " + at(start - listEnd) +
             " bytes after the record list ends (at byte " + at(listEnd) + ")";
    if (k > 0 && start < previous)
      return "is damaged: " + record + " starts at byte " + at(start) + ", before record " + std::to_string(k - 1) +
             " (at byte " + at(previous) + "): the record list runs backwards";
    if (k > 0 && start - previous > static_cast<uint64_t>(kMaxRecordSize))
      return "is damaged: record " + std::to_string(k - 1) + " would be " + at(start - previous) +
             " bytes long (the next record starts there); a record is at most " + at(kMaxRecordSize) + " bytes";
    previous = start;
  }
  if (n > 0 && fileSize - previous > static_cast<uint64_t>(kMaxRecordSize))
    return "is damaged: its last record (" + std::to_string(n - 1) + ") would be " + at(fileSize - previous) +
           " bytes long (the file ends there); a record is at most " + at(kMaxRecordSize) +
           " bytes, so the file holds something else after its records";
  return std::string();
}

DatabaseFileJudgement JudgeDatabaseFile(ReadableFile& file, uint32_t creator) {
  DatabaseFileJudgement judged;
  judged.size = file.Size();
  if (judged.size < static_cast<uint64_t>(kPdbHeaderSize)) {
    judged.notOurs = true;
    judged.cause = "is " + GroupedCount(judged.size) +
                   " bytes long, too short for a Corvalin database (its header alone is " +
                   std::to_string(kPdbHeaderSize) + " bytes)";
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
    judged.cause = creator == kCreatorCrvl ? "is not a Corvalin database" : "is not a file of the kind asked for";
    return judged;
  }
  const uint32_t n = judged.header.numRecords;
  const uint64_t largest = LargestDatabaseFile(n);
  if (judged.size > largest) {
    judged.cause = "is " + GroupedCount(judged.size) + " bytes, larger than a Corvalin database of " + GroupedCount(n) +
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
  // At most 65,535 entries of 8 bytes: half a megabyte.
  std::vector<uint8_t> list;
  if (!GuardMemory(false, [&] {
        list.resize(static_cast<size_t>(listBytes));
        return true;
      })) {
    judged.error = ENOMEM;
    judged.cause = FileErrorCause(ENOMEM);
    return judged;
  }
  if (n > 0) {
    if (const int error = ReadExactly(file, kPdbHeaderSize, list.data(), list.size())) {
      judged.error = error;
      judged.cause = FileErrorCause(error);
      return judged;
    }
  }
  judged.cause = RecordListProblem(list.data(), n, judged.size);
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
