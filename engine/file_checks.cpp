#include "file_checks.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codepage.h"
#include "db_info.h"
#include "engine_context.h"
#include "file_system.h"
#include "record_image.h"
#include "record_io.h"

namespace corvalin {

namespace {

// The length of the UTF-8 sequence at `at` (1 to 4 bytes), or 0 when the bytes there are not one.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  size_t n = 0;
  uint32_t least = 0;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) n = 2, least = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, least = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, least = 0x10000;
  else return 0;
  if (at + n > text.size()) return 0;
  uint32_t code = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

std::string EscapedBytes(const std::string& path) {
  std::string shown;
  shown.reserve(path.size());
  for (size_t at = 0; at < path.size();) {
    const auto b = static_cast<unsigned char>(path[at]);
    const size_t n = Utf8SequenceAt(path, at);
    if (n > 1 || (n == 1 && b >= 0x20 && b != 0x7F)) {
      shown.append(path, at, n);
      at += n;
      continue;
    }
    if (b == '\n') {
      shown += "\\n";
    } else if (b == '\r') {
      shown += "\\r";
    } else if (b == '\t') {
      shown += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    }
    ++at;
  }
  return shown;
}

}  // namespace

std::string ArgumentNotUtf8Text(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || IsValidUtf8(argv[i])) continue;
    return "The argument " + ShownPath(argv[i]) +
           " holds bytes that are not UTF-8 (shown as \\xHH); the program takes names as UTF-8 and cannot open a "
           "file so named: rename the file, or give it a link of a UTF-8 name.";
  }
  return std::string();
}

std::string ShownPath(const std::string& path) {
  std::string shown = EscapedBytes(path);
  if (shown.size() <= kShownPathLimit) return shown;
  // The start and the end, each cut where a character begins.
  constexpr size_t kPart = (kShownPathLimit - 3) / 2;
  size_t head = kPart;
  while (head > 0 && (static_cast<unsigned char>(shown[head]) & 0xC0) == 0x80) --head;
  size_t tail = shown.size() - kPart;
  while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xC0) == 0x80) ++tail;
  return shown.substr(0, head) + "..." + shown.substr(tail);
}

std::string PathTooLongCause(size_t length, size_t limit) {
  return "has a path of " + GroupedCount(length) + " bytes, longer than the " + GroupedCount(limit) +
         " a database's path can have here";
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
    case ENAMETOOLONG:
      return "has a name too long for the system (a name is at most 255 bytes, a path 4,095)";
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

namespace {

uint16_t FromLittleEndian16(uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return static_cast<uint16_t>(v >> 8 | v << 8);
}

constexpr uint16_t kEndMark = 0xFFFF;
constexpr uint8_t kSyncLead = kSyncHeaderSize;

// The little-endian length of the entry at `at` (read in one load: the walks below hang on it).
uint16_t EntryLength(const uint8_t* image, size_t at) {
  uint16_t stored;
  std::memcpy(&stored, image + at, sizeof stored);
  return FromLittleEndian16(stored);
}

// "field 3 (Price)": the field's number from 1 and its name, when it has one.
std::string FieldNamed(const DbInfoRecord& info, int field) {
  const char* name = info.fields[field].name;
  std::string text = "field " + std::to_string(field + 1);
  if (name[0]) text += " (" + std::string(name, strnlen(name, sizeof info.fields[field].name)) + ")";
  return text;
}

std::string TypeNameOf(int type) {
  char name[32] = {};
  FieldTypeName(type, name, sizeof name);
  return name;
}

}  // namespace

std::string RecordImageProblem(const uint8_t* image, size_t size) {
  // The record judge over a layout of no field types: the shape alone.
  static const DbInfoRecord* const kNoTypes = new DbInfoRecord();
  static const RecordJudge judge(*kNoTypes);
  std::string why;
  return judge.RecordEnd(image, size, &why) ? std::string() : why;
}

RecordJudge::RecordJudge(const DbInfoRecord& info, bool withUsualShape) : info_(info) {
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& f = info.fields[j];
    uint16_t low = 0, high = UINT16_MAX;
    switch (f.type) {
      case kFieldInteger: case kFieldUnique: case kFieldLink: case kFieldDate: case kFieldTime:
        low = high = 4;
        break;
      case kFieldPopup: low = high = kPopupKeySlotSize; break;
      case kFieldCheckBox: low = high = 1; break;
      case kFieldImage: low = 1, high = kImageSlotSize; break;
      case kFieldLinked: low = kLinkedKeySize; break;
      case kFieldFloat: case kFieldCalculated: high = kFloatSlotSize; break;
      default: break;
    }
    low_[j] = low;
    high_[j] = high;
    span_[j] = static_cast<uint16_t>(high - low);
    image_[j] = f.type == kFieldImage;
    // A length no entry has (entries are 16-bit) where the size is not fixed.
    fixed_[j] = low == high && f.type != kFieldImage ? low : 0x10000;
    fixedStep_[j] = low == high ? 2 + low : 0;
  }
  if (withUsualShape) MakeUsualShape();
}

void RecordJudge::MakeUsualShape() {
  // The fields in use: up to the last field of a type other than Not Used (writers end a record with the
  // end mark there).
  int inUse = 0;
  for (int j = 0; j < kFieldCount; ++j) {
    if (info_.fields[j].type == kFieldImage) return;  // two sizes: the walk judges them
    if (info_.fields[j].type != kFieldNotUsed) inUse = j + 1;
  }
  constexpr size_t kRunRoom = sizeof(UsualStep::mask);
  int steps = 0;
  UsualStep* step = nullptr;
  auto startStep = [&] {
    step = &usual_[steps++];
    *step = UsualStep{};
  };
  for (int j = 0; j < inUse; ++j) {
    if (fixed_[j] == 0x10000) {
      // A field of any length starts a step after a checked field or a run; a checked one after a run
      // or another checked one.
      const bool anyLength = low_[j] == 0 && span_[j] == UINT16_MAX;
      if (!step || step->runFields || step->checked) startStep();
      if (anyLength) {
        ++step->free;
      } else {
        step->checked = 1;
        step->low = low_[j];
        step->span = span_[j];
      }
      continue;
    }
    // A fixed-size field joins the run of the step before, while its length entry lies in the run's halves.
    if (!step || step->runBytes + size_t{2} > kRunRoom) startStep();
    if (step->runFields++ == 0) step->runFirst = static_cast<uint8_t>(j);
    uint8_t mask[kRunRoom], pattern[kRunRoom];
    std::memcpy(mask, step->mask, kRunRoom);
    std::memcpy(pattern, step->pattern, kRunRoom);
    mask[step->runBytes] = mask[step->runBytes + 1] = 0xFF;
    pattern[step->runBytes] = static_cast<uint8_t>(fixed_[j]);
    pattern[step->runBytes + 1] = static_cast<uint8_t>(fixed_[j] >> 8);
    std::memcpy(step->mask, mask, kRunRoom);
    std::memcpy(step->pattern, pattern, kRunRoom);
    step->halves = static_cast<uint8_t>((step->runBytes + 2 + 15) / 16);
    step->reach = 16 * step->halves;
    step->runBytes = static_cast<uint16_t>(step->runBytes + fixedStep_[j]);
  }
  usualSteps_ = steps;
  usualEndMark_ = inUse < kFieldCount;
}

__attribute__((noinline)) const uint8_t* RecordJudge::RunHoldsItsSizes(const UsualStep& step, const uint8_t* at, const uint8_t* end) const {
  for (int j = step.runFirst; j < step.runFirst + step.runFields; ++j) {
    if (end - at < 2 || EntryLength(at, 0) != fixed_[j]) return nullptr;
    at += fixedStep_[j];
  }
  return at;
}

template <bool kWhole>
__attribute__((always_inline)) inline bool RecordJudge::BatchEnds(const uint8_t* const image[kUsualBatch],
                                                                  const size_t size[kUsualBatch],
                                                                  size_t ends[kUsualBatch]) const {
  constexpr int N = kUsualBatch;
  // The records go through the layout's steps side by side, their checks gathered and looked at once at
  // the end; each is followed by a pointer to its next entry. A length is read only where it lies inside
  // the record: a walk that got past the record's last two bytes before a length could never pass the
  // end's check (the places only grow), so it stops there. That test is a branch beside the walk, not a
  // step in the chain of loads each place hangs on. Any record that is not of the usual shape makes a
  // check fail, and RecordEnd says what it is.
  if (usualSteps_ < 0) return false;
  const uint8_t* at[N];
  const uint8_t* last[N];  // each record's last two bytes
  bool outside = false;
  unsigned leads = 0;
#pragma GCC unroll 4
  for (int r = 0; r < N; ++r) outside |= size[r] - 3 >= static_cast<size_t>(kMaxRecordSize) - 2;
  if (outside) return false;  // a usual record is at least a lead byte and an end mark
#pragma GCC unroll 4
  for (int r = 0; r < N; ++r) {
    const unsigned lead = image[r][0];
    leads |= lead * (lead - kSyncLead);  // 0 or kSyncLead
    at[r] = image[r] + lead + 1;        // after the lead byte and the sync header it announces
    last[r] = image[r] + (size[r] - 2);
  }
  if (leads) return false;
  auto past = [&](size_t by) __attribute__((always_inline)) {
    bool any = false;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) any |= at[r] + by > last[r];
    return any;
  };
  auto half = [](const uint8_t* from) {
    RunBytes bytes;
    std::memcpy(&bytes, from, sizeof bytes);
    return bytes;
  };
  uint32_t bad = 0;
  RunBytes badRuns = {0, 0};
  for (const UsualStep *step = usual_, *const end = usual_ + usualSteps_; step != end; ++step) {
    for (int field = step->free; field > 0; --field) {
      if (past(0)) return false;
#pragma GCC unroll 4
      for (int r = 0; r < N; ++r) at[r] += 2 + EntryLength(at[r], 0);
    }
    if (step->checked) {
      if (past(0)) return false;
      const uint32_t low = step->low, span = step->span;
#pragma GCC unroll 4
      for (int r = 0; r < N; ++r) {
        const uint32_t length = EntryLength(at[r], 0);
        at[r] += 2 + length;
        // No bytes are no value in any field; an end mark here is no length a field can have and leads
        // past the record's end. A length outside low..low + span adds itself, never 0.
        bad |= length - low > span ? length : 0;
      }
    }
    const unsigned halves = step->halves;
    if (!halves) continue;
    if (__builtin_expect(past(step->reach - 2), 0)) {
      // The halves would reach past a record's end: its run is checked entry by entry.
      bool missed = false;
#pragma GCC unroll 4
      for (int r = 0; r < N; ++r) {
        at[r] = RunHoldsItsSizes(*step, at[r], last[r] + 2);
        missed |= at[r] == nullptr;
      }
      if (missed) return false;
      continue;
    }
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
      badRuns |= (half(at[r]) & step->mask[0]) ^ step->pattern[0];
      if (halves == 2) badRuns |= (half(at[r] + 16) & step->mask[1]) ^ step->pattern[1];
      at[r] += step->runBytes;
    }
  }
  if (usualEndMark_) {
    if (past(0)) return false;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
      bad |= EntryLength(at[r], 0) ^ kEndMark;
      at[r] += 2;
    }
  }
  if constexpr (kWhole) {
    // Each record ends at its last byte: no slack, nor a walk past its end.
    uintptr_t off = 0;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) off |= reinterpret_cast<uintptr_t>(at[r]) ^ reinterpret_cast<uintptr_t>(last[r] + 2);
    return !(bad | badRuns[0] | badRuns[1] | off);
  } else {
    bool beyond = false;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) beyond |= at[r] > last[r] + 2;
    if (beyond || (bad | badRuns[0] | badRuns[1])) return false;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) ends[r] = static_cast<size_t>(at[r] - image[r]);
    return true;
  }
}

bool RecordJudge::UsualRecordEnds(const uint8_t* const images[kUsualBatch], const size_t sizes[kUsualBatch],
                                  size_t ends[kUsualBatch]) const {
  return BatchEnds<false>(images, sizes, ends);
}

uint32_t RecordJudge::UsualRecordEndsInList(const uint8_t* block, size_t base, const uint8_t* list, uint32_t count,
                                            size_t have) const {
  // Two records at a time, each starting and ending where the list says (a list going backwards was
  // refused before: each offset is at least the one before it); a pair starts where the one before ended.
  if (usualSteps_ < 0 || count < 2) return 0;
  uint32_t k = 0;
  size_t start = DecodeBE32(list);
  constexpr int N = kUsualBatch;
  auto batch = [&]() __attribute__((always_inline)) {
    const uint8_t* entry = list + static_cast<size_t>(k) * kRecordListEntrySize;
    size_t from[N + 1];
    from[0] = start;
    unsigned deleted = 0;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
      from[r + 1] = DecodeBE32(entry + (r + 1) * kRecordListEntrySize);
      deleted |= entry[4 + r * kRecordListEntrySize];
    }
    if (from[N] > have || (deleted & kRecordDeletedAttribute)) return false;
    const uint8_t* images[N];
    size_t sizes[N];
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
      images[r] = block + (from[r] - base);
      sizes[r] = from[r + 1] - from[r];
    }
    // Each record ending where the next starts.
    if (!BatchEnds<true>(images, sizes, nullptr)) return false;
    start = from[N];
    k += N;
    return true;
  };
  while (k + N <= count && batch()) {
  }
  return k;
}

std::string RecordJudge::FieldSizeProblem(int field, size_t length) const {
  const int type = info_.fields[field].type;
  std::string keeps;
  if (type == kFieldImage) keeps = "1 (no picture, a 0 byte) or " + GroupedCount(kImageSlotSize);
  else if (low_[field] == high_[field]) keeps = GroupedCount(low_[field]);
  else if (high_[field] == UINT16_MAX) keeps = "at least " + GroupedCount(low_[field]);
  else keeps = "at most " + GroupedCount(high_[field]);
  return FieldNamed(info_, field) + " (" + TypeNameOf(type) + ") holds " + GroupedCount(length) +
         (length == 1 ? " byte" : " bytes") + " where its type keeps " + keeps;
}

size_t RecordJudge::RecordEnd(const uint8_t* image, size_t size, std::string* why) const {
  // The walk of every record read: each entry's place hangs on the length before it, so the walk is a
  // chain of loads. Where a field's type fixes its size and the entry holds that size (the usual case),
  // the step to the next entry is taken from the judge's own table, not from the load: the processor
  // runs ahead on the predicted branch, and only the other fields keep the chain waiting on their
  // lengths. Anything amiss, and the careful walk below says what.
  if (size - 1 < static_cast<size_t>(kMaxRecordSize) && (image[0] == 0 || image[0] == kSyncLead)) {
    size_t at = image[0] == kSyncLead ? 1 + kSyncLead : 1;
    bool bad = false;
    int field = 0;
    for (; field < kFieldCount; ++field) {
      if (at + 2 > size) break;
      const uint32_t length = EntryLength(image, at);
      if (__builtin_expect(length == fixed_[field], 1)) {
        at += fixedStep_[field];
        continue;
      }
      if (length == kEndMark) {
        if (!bad) return at + 2;
        break;
      }
      // Length 0 is no value in any field (a writer leaves it where it has none to give).
      bad |= length != 0 && static_cast<uint16_t>(length - low_[field]) > span_[field];
      if (image_[field] && length != 0)
        bad |= length == 1 ? at + 3 > size || image[at + 2] != 0 : length != kImageSlotSize;
      at += 2 + length;
    }
    if (!bad && at <= size && (at == size || field == kFieldCount)) return at;
  }
  return CarefulRecordEnd(image, size, why);
}

size_t RecordJudge::CarefulRecordEnd(const uint8_t* image, size_t size, std::string* why) const {
  auto refused = [why](std::string cause) {
    *why = std::move(cause);
    return size_t{0};
  };
  if (size == 0) return refused("an empty record");
  if (size > static_cast<size_t>(kMaxRecordSize)) return refused("a record of more than 65,535 bytes");
  if (image[0] != 0 && image[0] != kSyncLead) return refused("a record without a record header byte");
  size_t at = image[0] == kSyncLead ? 1 + kSyncLead : 1;
  if (at > size) return refused("a record header cut short");
  for (int field = 0; field < kFieldCount && at < size; ++field) {
    if (at + 2 > size) return refused("a field length cut short");
    const size_t length = EntryLength(image, at);
    if (length == kEndMark) return at + 2;
    if (at + 2 + length > size) return refused("a field longer than the record");
    if (length != 0 && (static_cast<uint16_t>(length - low_[field]) > span_[field] ||
                        (image_[field] && (length == 1 ? image[at + 2] != 0 : length != kImageSlotSize))))
      return refused(FieldSizeProblem(field, length));
    at += 2 + length;
  }
  return at;
}

std::string SlackLeftOutCause(uint32_t records, uint32_t firstRecord, uint64_t bytes) {
  std::string cause = "has " + GroupedCount(bytes) + (bytes == 1 ? " byte" : " bytes") + " after the fields of ";
  cause += records == 1 ? "record " + GroupedCount(firstRecord)
                        : GroupedCount(records) + " records (the first record " + GroupedCount(firstRecord) + ")";
  return cause + ", which were left out";
}

std::string MarkedDeletedCause(uint32_t records) {
  return "has " + GroupedCount(records) + (records == 1 ? " record" : " records") +
         " marked deleted, taken as deletions (not as records)";
}

std::string MostlySlackCause(uint32_t record, uint64_t slackBytes, uint64_t keptBytes) {
  return "is damaged: record " + std::to_string(record) + ": the records up to it have " +
         GroupedCount(slackBytes) + " bytes after their fields, more than their fields (" + GroupedCount(keptBytes) +
         " bytes) and more than " + GroupedCount(kMostSlackRead) + " bytes";
}

std::string LayoutProblem(const DbInfoRecord& info) {
  // Fields are named by number only: the names of a damaged layout are as damaged as the rest.
  const std::string layout = "is damaged: its layout (record 0) ";
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& f = info.fields[j];
    if (f.type < kFieldNotUsed || f.type > kFieldExternal)
      return layout + "gives field " + std::to_string(j + 1) + " the type " + std::to_string(f.type) +
             ", which no field has (the types are 0 to " + std::to_string(kFieldExternal) + ")";
    const bool sizedByLength = f.type == kFieldText || f.type == kFieldDbPopup || f.type == kFieldExternal;
    if (sizedByLength && (f.length < 0 || f.length > 32767))
      return layout + "gives field " + std::to_string(j + 1) + " (" + TypeNameOf(f.type) + ") a length of " +
             std::to_string(f.length) + ", which it cannot have (0 to 32,767)";
  }
  if (info.recordHeadersOn != 0 && info.recordHeadersOn != 1)
    return layout + "has the record-header setting " + std::to_string(info.recordHeadersOn) + " (it is 0 or 1)";
  return std::string();
}

namespace {

// The two kinds of file of this system: databases, and the forms data files beside them.
std::string KindOf(uint32_t creator) {
  return creator == kCreatorCrvl ? "Corvalin database" : "Corvalin forms data file";
}

}  // namespace

bool JudgeDatabaseHead(DatabaseFileJudgement& judged, const uint8_t* head, uint32_t creator, uint32_t recordLimit) {
  if (judged.size < static_cast<uint64_t>(kPdbHeaderSize) || !head) {
    judged.notOurs = true;
    judged.cause = "is " + GroupedCount(judged.size) + " bytes long, too short for a " + KindOf(creator) +
                   " (its header alone is " + std::to_string(kPdbHeaderSize) + " bytes)";
    return false;
  }
  DecodePdbHeader(&judged.header, head);
  if (judged.header.creator != creator) {
    judged.notOurs = true;
    judged.cause = "is not a " + KindOf(creator);
    return false;
  }
  const uint32_t n = judged.header.numRecords;
  if (creator == kCreatorCrvl && n > static_cast<uint32_t>(kFirstDataRecord) && n - kFirstDataRecord > recordLimit) {
    judged.cause = "holds " + GroupedCount(n - kFirstDataRecord) + " records; at most " + GroupedCount(recordLimit) +
                   " can be read here";
    return false;
  }
  const uint64_t largest = LargestDatabaseFile(n);
  if (judged.size > largest) {
    judged.cause = "is " + GroupedCount(judged.size) + " bytes, larger than a " + KindOf(creator) + " of " +
                   GroupedCount(n) + " records can be (" + GroupedCount(largest) + " bytes)";
    return false;
  }
  const uint64_t listBytes = uint64_t{n} * kRecordListEntrySize;
  if (kPdbHeaderSize + listBytes > judged.size) {
    const uint64_t room = (judged.size - kPdbHeaderSize) / kRecordListEntrySize;
    judged.cause = "is damaged: the header claims " + GroupedCount(n) + " records, but the file of " +
                   GroupedCount(judged.size) + " bytes holds a record list of only " + GroupedCount(room);
    return false;
  }
  return true;
}

bool JudgeDatabaseList(DatabaseFileJudgement& judged, const uint8_t* list, uint32_t creator) {
  const uint32_t n = judged.header.numRecords;
  if (n) judged.cause = RecordListProblem(list, n, judged.size);
  if (!judged.cause.empty()) return false;
  if (creator != kCreatorCrvl) return true;
  if (n < static_cast<uint32_t>(kFirstDataRecord)) {
    judged.cause = "is damaged: it lists " + std::to_string(n) + " records, fewer than the " +
                   std::to_string(kFirstDataRecord) + " that every database begins with";
    return false;
  }
  auto offsetOf = [&](uint32_t k) -> uint64_t {
    return k < n ? DecodeBE32(list + static_cast<size_t>(k) * kRecordListEntrySize) : judged.size;
  };
  const uint64_t layoutBytes = offsetOf(1) - offsetOf(0);
  if (layoutBytes < static_cast<uint64_t>(kDbInfoRecordSize)) {
    judged.cause = "is damaged: its layout (record 0) is " + GroupedCount(layoutBytes) + " bytes long, cut short (it is " +
                   GroupedCount(kDbInfoRecordSize) + " bytes)";
    return false;
  }
  judged.firstDataRecord = offsetOf(kFirstDataRecord);
  return true;
}

DatabaseFileJudgement JudgeDatabaseFile(ReadableFile& file, uint32_t creator, uint32_t recordLimit) {
  DatabaseFileJudgement judged;
  auto readFailed = [&](int error) {
    judged.error = error;
    judged.cause = FileErrorCause(error);
    return judged;
  };
  judged.size = file.Size();
  uint8_t head[kPdbHeaderSize];
  const bool hasHead = judged.size >= static_cast<uint64_t>(kPdbHeaderSize);
  if (hasHead)
    if (const int error = ReadExactly(file, 0, head, sizeof head)) return readFailed(error);
  if (!JudgeDatabaseHead(judged, hasHead ? head : nullptr, creator, recordLimit)) return judged;
  const uint32_t n = judged.header.numRecords;
  const uint64_t listBytes = uint64_t{n} * kRecordListEntrySize;
  // At most 65,535 entries of 8 bytes: half a megabyte, on the stack for the usual small lists.
  uint8_t small[8192];
  std::unique_ptr<uint8_t[]> large;
  uint8_t* list = small;
  if (listBytes > sizeof small) {
    large.reset(GuardMemory<uint8_t*>(nullptr, [listBytes] { return new uint8_t[listBytes]; }));
    if (!large) return readFailed(ENOMEM);
    list = large.get();
  }
  if (n)
    if (const int error = ReadExactly(file, kPdbHeaderSize, list, static_cast<size_t>(listBytes)))
      return readFailed(error);
  if (!JudgeDatabaseList(judged, list, creator) || creator != kCreatorCrvl) return judged;
  // The layout, decoded aside.
  std::unique_ptr<uint8_t[]> bytes;
  std::unique_ptr<DbInfoRecord> info;
  if (!GuardMemory(false, [&] {
        bytes.reset(new uint8_t[kDbInfoRecordSize]);
        info = std::make_unique<DbInfoRecord>();
        return true;
      }))
    return readFailed(ENOMEM);
  if (const int error = ReadExactly(file, DecodeBE32(list), bytes.get(), kDbInfoRecordSize)) return readFailed(error);
  RecordIOMemory io;
  io.AddRecord(bytes.get(), kDbInfoRecordSize);
  if (!ReadDbInfoRecord(info.get(), io)) {
    judged.cause = kLayoutUndecodableCause;
    return judged;
  }
  judged.cause = LayoutProblem(*info);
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
  return JudgeDatabaseFile(*file, creator, Engine().profile.recordSlots);
}

std::string DatabaseFileRefusal(const std::string& path) {
  const DatabaseFileJudgement judged = JudgeDatabaseFile(path);
  return judged.cause.empty() ? std::string() : FileRefusalText("The database", path, judged.cause);
}

}  // namespace corvalin
