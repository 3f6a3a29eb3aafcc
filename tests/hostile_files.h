// Test helper: the table of hostile database files that every program opening a database a user names
// is tried with, for the tests that drive a program's logic in process (tests/hostile_files.py holds
// the same table for the tests that run a program): a file cut short in its records, a record list
// pointing into the header, a database grown sparse to 2 GB, a named pipe, a link to /dev/zero, a
// folder, a file that may not be read, a name holding a line break, 64,000 records set 45,000 bytes
// apart (2.88 GB, sparse, mostly bytes after the records' fields), a field of a fixed size holding another,
// a layout (record 0) overwritten with 0xFF; and the odd files that every program opens alike
// (MakeOddFiles). Each case gives the
// words the message must hold (the engine's cause) and the file's name as messages show it; with the
// folder's state before and after, a test checks that nothing was written, and with the peak memory
// and the time taken that nothing was read whole.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace hostile {

struct HostileFile {
  std::string label;
  std::string path;
  std::string cause;  // words of the engine's cause the message holds
  std::string skip;   // why the case cannot be tried here; empty when it can
  // The damage lies inside a record, which only reading the records finds (judging the file from its
  // header, record list and layout alone does not).
  bool inRecords = false;

  // The path as messages show it: control characters written as escapes.
  std::string Shown() const {
    std::string shown;
    for (const char c : path) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    return shown;
  }
};

// Memory a program may grow by to refuse a file: far below the 2 to 2.88 GB that reading the sparse files
// whole takes. AddressSanitizer keeps the blocks a program frees (its quarantine, up to 256 MB) before it
// reuses them, which a program built with it counts too.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALIN_HOSTILE_QUARANTINE_KB (256 * 1024)
#endif
#endif
#ifndef CORVALIN_HOSTILE_QUARANTINE_KB
#define CORVALIN_HOSTILE_QUARANTINE_KB 0
#endif
constexpr long kMemoryLimitKb = 200 * 1024 + CORVALIN_HOSTILE_QUARANTINE_KB;
// The processor time a program may take to refuse one file: reading the 2.88 GB one whole took over
// 80 s. Processor time, not how long the run waited for a processor beside other work.
constexpr double kSecondsLimit = 10;

// The processor time (user and system) of this process so far, in seconds.
inline double ProcessorSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

inline uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) | static_cast<uint8_t>(bytes[at + 3]);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr size_t kFixedRecords = 102;  // record 0, the popup records and the log
constexpr size_t kFieldDefinitionsAt = 630;  // field 1's definition in record 0 (its type: 2 bytes)

inline void PutBigEndian(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int k = 0; k < width; ++k) bytes[at + k] = static_cast<char>(value >> (8 * (width - 1 - k)));
}

// The good database with `records` data records set `apart` bytes apart (the file grown sparse around
// them); its header, record list and fixed records as in the good one. The first 16 data records and the
// last are copies of its first one; the others hold zeros (written, every record would cost a block of
// the disk).
inline void WriteSpreadRecords(const std::string& path, const std::string& good, uint32_t records, uint32_t apart) {
  const size_t count = (static_cast<uint8_t>(good[76]) << 8) | static_cast<uint8_t>(good[77]);
  constexpr size_t kFixed = 102;
  const uint32_t first = BigEndian32(good, 78 + 8 * 0);
  const uint32_t data = count > kFixed ? BigEndian32(good, 78 + 8 * kFixed) : static_cast<uint32_t>(good.size());
  const uint32_t dataEnd = count > kFixed + 1 ? BigEndian32(good, 78 + 8 * (kFixed + 1)) : static_cast<uint32_t>(good.size());
  const size_t total = kFixed + records;
  const uint32_t newFirst = static_cast<uint32_t>(78 + 8 * total + (first - (78 + 8 * count)));
  std::string head = good.substr(0, 78) + std::string(8 * total, '\0') + good.substr(78 + 8 * count, first - (78 + 8 * count));
  PutBigEndian(head, 76, static_cast<uint32_t>(total), 2);
  for (size_t k = 0; k < kFixed; ++k) {
    head.replace(78 + 8 * k, 8, good.substr(78 + 8 * k, 8));
    PutBigEndian(head, 78 + 8 * k, BigEndian32(good, 78 + 8 * k) - first + newFirst, 4);
  }
  const uint32_t newData = newFirst + (data - first);
  for (uint32_t r = 0; r < records; ++r) {
    const size_t at = 78 + 8 * (kFixed + r);
    PutBigEndian(head, at, newData + r * apart, 4);
    head[at + 4] = 0x40;  // attributes of a changed record
    PutBigEndian(head, at + 5, 0x100000 + r, 3);  // unique ids of their own
  }
  head += good.substr(first, data - first);
  // A database without records gives the smallest one: no sync header, the end mark.
  const std::string record = data < dataEnd ? good.substr(data, dataEnd - data) : std::string("\x00\xFF\xFF", 3);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  for (uint32_t r = 0; r < records; r = r < 15 || r + 1 == records ? r + 1 : records - 1) {
    out.seekp(static_cast<std::streamoff>(newData) + static_cast<std::streamoff>(r) * apart);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  out.close();
  if (::truncate(path.c_str(), static_cast<off_t>(newData) + static_cast<off_t>(records) * apart) != 0)
    std::perror("truncate");
}

// Writes the hostile files into `folder` (made from the bytes of a good database) and gives the cases.
inline std::vector<HostileFile> MakeHostileFiles(const std::string& folder, const std::string& good) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const size_t count = (static_cast<uint8_t>(good[76]) << 8) | static_cast<uint8_t>(good[77]);
  const uint32_t lastOffset = BigEndian32(good, 78 + 8 * (count - 1));
  std::string intoHeader = good;
  intoHeader[78 + 8 * 3] = intoHeader[78 + 8 * 3 + 1] = intoHeader[78 + 8 * 3 + 2] = 0;
  intoHeader[78 + 8 * 3 + 3] = 40;
  std::vector<HostileFile> cases;
  auto at = [&](const char* name) { return folder + "/" + name; };

  WriteBytes(at("truncated.pdb"), good.substr(0, lastOffset - 3));
  cases.push_back({"truncated", at("truncated.pdb"), "past the end of the file", ""});
  WriteBytes(at("intoheader.pdb"), intoHeader);
  cases.push_back({"record list into the header", at("intoheader.pdb"), "inside the header and record list", ""});
  WriteBytes(at("sparse.pdb"), good);
  if (::truncate(at("sparse.pdb").c_str(), 2LL * 1024 * 1024 * 1024) != 0) std::perror("truncate");
  cases.push_back({"2 GB sparse", at("sparse.pdb"), "bytes, larger than a Corvalin database of", ""});
  ::mkfifo(at("fifo.pdb").c_str(), 0600);
  cases.push_back({"FIFO", at("fifo.pdb"), "is not a regular file (a device or a pipe)", ""});
  std::error_code ignored;
  fs::create_symlink("/dev/zero", at("devzero.pdb"), ignored);
  cases.push_back({"link to /dev/zero", at("devzero.pdb"), "is not a regular file (a device or a pipe)", ""});
  fs::create_directories(at("folder.pdb"));
  cases.push_back({"directory", at("folder.pdb"), "is a folder, not a file", ""});
  WriteBytes(at("unreadable.pdb"), good);
  ::chmod(at("unreadable.pdb").c_str(), 0);
  cases.push_back({"unreadable", at("unreadable.pdb"), "may not be read (permission denied)",
                   ::geteuid() == 0 ? "running as root, who reads any file" : ""});
  WriteBytes(at("line\nbreak.pdb"), intoHeader);
  cases.push_back({"name with a line break", at("line\nbreak.pdb"), "inside the header and record list", ""});
  WriteSpreadRecords(at("spread.pdb"), good, 64000, 45000);
  cases.push_back({"64,000 records 45,000 bytes apart", at("spread.pdb"), "bytes after their fields, more than", "",
                   true});
  const std::string noRecords = count <= kFixedRecords ? "the good database has no records" : "";
  // Field 1 made a Check-Box in the layout: its values (the good database's texts) are not one byte.
  std::string wrongSize = good;
  wrongSize[BigEndian32(good, 78) + kFieldDefinitionsAt + 1] = 5;
  wrongSize[BigEndian32(good, 78) + kFieldDefinitionsAt] = 0;
  WriteBytes(at("wrongsize.pdb"), wrongSize);
  cases.push_back({"a fixed-size field of the wrong size", at("wrongsize.pdb"), "(Check-Box) holds", noRecords, true});
  std::string layout = good;
  const uint32_t layoutAt = BigEndian32(good, 78);
  const uint32_t layoutEnd = BigEndian32(good, 78 + 8);
  layout.replace(layoutAt, layoutEnd - layoutAt, std::string(layoutEnd - layoutAt, '\xFF'));
  WriteBytes(at("layout.pdb"), layout);
  cases.push_back({"layout overwritten with 0xFF", at("layout.pdb"),
                   "is damaged: its layout (record 0) gives field 1 the type -1", ""});
  return cases;
}

// A record of a database file as its record list gives it: attributes, unique id and bytes.
struct FileRecord {
  uint8_t attributes = 0;
  uint32_t uniqueId = 0;
  std::string bytes;
};

// The records of a database file in list order (each up to the next one's offset, the last to the end of
// the file), and in *gap the bytes between the record list and the first record.
inline std::vector<FileRecord> FileRecords(const std::string& file, std::string* gap) {
  const size_t count = (static_cast<uint8_t>(file[76]) << 8) | static_cast<uint8_t>(file[77]);
  std::vector<FileRecord> records;
  for (size_t k = 0; k < count; ++k) {
    const size_t at = BigEndian32(file, 78 + 8 * k);
    const size_t end = k + 1 < count ? BigEndian32(file, 78 + 8 * (k + 1)) : file.size();
    records.push_back({static_cast<uint8_t>(file[78 + 8 * k + 4]), BigEndian32(file, 78 + 8 * k + 4) & 0xFFFFFF,
                       file.substr(at, end - at)});
  }
  const size_t first = count ? BigEndian32(file, 78) : file.size();
  *gap = file.substr(78 + 8 * count, first - (78 + 8 * count));
  return records;
}

// A database file of the header of `file` (its record count, and its application and sort blocks moved
// with the list) and these records, with `gap` between the list and the first record.
inline std::string FileWithRecords(const std::string& file, const std::vector<FileRecord>& records,
                                   const std::string& gap) {
  const size_t count = (static_cast<uint8_t>(file[76]) << 8) | static_cast<uint8_t>(file[77]);
  std::string out = file.substr(0, 78);
  PutBigEndian(out, 76, static_cast<uint32_t>(records.size()), 2);
  const int64_t moved = 8 * (static_cast<int64_t>(records.size()) - static_cast<int64_t>(count));
  for (const size_t at : {size_t{52}, size_t{56}})  // the application and sort blocks' offsets
    if (const uint32_t offset = BigEndian32(file, at)) PutBigEndian(out, at, static_cast<uint32_t>(offset + moved), 4);
  uint32_t offset = static_cast<uint32_t>(78 + 8 * records.size() + gap.size());
  for (const FileRecord& r : records) {
    std::string entry(8, '\0');
    PutBigEndian(entry, 0, offset, 4);
    PutBigEndian(entry, 4, r.uniqueId, 4);
    entry[4] = static_cast<char>(r.attributes);
    out += entry;
    offset += static_cast<uint32_t>(r.bytes.size());
  }
  out += gap;
  for (const FileRecord& r : records) out += r.bytes;
  return out;
}

// An odd database file that every program opens alike: with `records` data records, and the words of
// the one warning naming the file that Open gives with them ("" for none).
struct OddFile {
  std::string label;
  std::string path;
  uint32_t records = 0;
  std::string warning;
  std::string skip;  // why the case cannot be tried here; empty when it can
};

// Writes the odd files into `folder` (made from the bytes of a good database with records) and gives the
// cases: bytes after the last record's fields (a transfer tool's padding, 40 and 5,000 bytes), every
// record marked deleted in the record list, two records of one unique id, a deleted-record log (record
// 101) without its header, every record padded to 200 bytes, a record of no bytes marked deleted, a record
// marked deleted without its sync header.
inline std::vector<OddFile> MakeOddFiles(const std::string& folder, const std::string& good) {
  std::filesystem::create_directories(folder);
  const size_t count = (static_cast<uint8_t>(good[76]) << 8) | static_cast<uint8_t>(good[77]);
  const uint32_t records = count > kFixedRecords ? static_cast<uint32_t>(count - kFixedRecords) : 0;
  const std::string skip = records < 2 ? "the good database has fewer than two records" : "";
  auto at = [&](const char* name) { return folder + "/" + name; };
  std::vector<OddFile> cases;
  std::string garbage;
  for (int k = 0; k < 5000; ++k) garbage += static_cast<char>((k * 7919 + 13) % 251);
  const std::string last = std::to_string(count - 1);
  WriteBytes(at("trailing40.pdb"), good + garbage.substr(0, 40));
  cases.push_back({"40 bytes after the last record", at("trailing40.pdb"), records,
                   "has 40 bytes after the fields of record " + last + ", which were left out", skip});
  WriteBytes(at("trailing.pdb"), good + garbage);
  cases.push_back({"5,000 bytes after the last record", at("trailing.pdb"), records,
                   "has 5,000 bytes after the fields of record " + last + ", which were left out", skip});
  std::string deleted = good;
  for (size_t k = kFixedRecords; k < count; ++k) deleted[78 + 8 * k + 4] = static_cast<char>(0x80 | 0x40);
  WriteBytes(at("deleted.pdb"), deleted);
  cases.push_back({"every record marked deleted", at("deleted.pdb"), 0,
                   "has " + std::to_string(records) + " records marked deleted, taken as deletions (not as records)",
                   skip});
  std::string twoIds = good;
  for (size_t k = kFixedRecords; k < kFixedRecords + 2 && k < count; ++k) PutBigEndian(twoIds, 78 + 8 * k + 5, 0x123456, 3);
  WriteBytes(at("twoids.pdb"), twoIds);
  cases.push_back({"two records of one unique id", at("twoids.pdb"), records, "", skip});
  std::string log = good;
  log[BigEndian32(good, 78 + 8 * 101)] = 0;  // its header byte
  WriteBytes(at("deletedlog.pdb"), log);
  cases.push_back({"a deleted-record log without its header", at("deletedlog.pdb"), records,
                   "has a damaged deleted-record log (record 101, ", skip});
  if (!skip.empty()) return cases;
  std::string gap;
  const std::vector<FileRecord> list = FileRecords(good, &gap);
  // Zeros after the fields of every record shorter than 200 bytes, as a transfer tool pads them.
  std::vector<FileRecord> padded = list;
  uint32_t paddedRecords = 0, firstPadded = 0;
  uint64_t padding = 0;
  for (size_t k = kFixedRecords; k < padded.size(); ++k) {
    if (padded[k].bytes.size() >= 200) continue;
    if (paddedRecords++ == 0) firstPadded = static_cast<uint32_t>(k);
    padding += 200 - padded[k].bytes.size();
    padded[k].bytes.resize(200, '\0');
  }
  auto grouped = [](uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
  };
  WriteBytes(at("padded.pdb"), FileWithRecords(good, padded, gap));
  cases.push_back({"every record padded to 200 bytes", at("padded.pdb"), records,
                   paddedRecords == 0 ? std::string()
                   : "has " + grouped(padding) + " bytes after the fields of " +
                         (paddedRecords == 1 ? "record " + grouped(firstPadded)
                                             : grouped(paddedRecords) + " records (the first record " +
                                                   grouped(firstPadded) + ")") +
                         ", which were left out",
                   ""});
  std::vector<FileRecord> empty = list;
  empty.insert(empty.begin() + kFixedRecords + 1, FileRecord{0x80 | 0x40, 0x654321, std::string()});
  WriteBytes(at("deletedempty.pdb"), FileWithRecords(good, empty, gap));
  cases.push_back({"a record of no bytes marked deleted", at("deletedempty.pdb"), records,
                   "has 1 record marked deleted, taken as deletions (not as records)", ""});
  std::vector<FileRecord> headerless = list;
  FileRecord& first = headerless[kFixedRecords];
  if (!first.bytes.empty() && first.bytes[0] == 22 && first.bytes.size() >= 23) first.bytes = '\0' + first.bytes.substr(23);
  first.attributes = 0x80 | 0x40;
  WriteBytes(at("deletedheaderless.pdb"), FileWithRecords(good, headerless, gap));
  cases.push_back({"a record marked deleted without its sync header", at("deletedheaderless.pdb"), records - 1,
                   "has 1 record marked deleted, taken as deletions (not as records)", ""});
  return cases;
}

// What the folder holds: every name with its kind, size and modification time.
inline std::map<std::string, std::tuple<unsigned, long long, long long>> FolderState(const std::string& folder) {
  std::map<std::string, std::tuple<unsigned, long long, long long>> state;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    state[it->path().string()] = {static_cast<unsigned>(st.st_mode), static_cast<long long>(st.st_size),
                                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return state;
}

// The peak memory of this process so far, in KB.
inline long PeakMemoryKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The most address space the process has held so far (VmPeak), in KB: memory asked for, touched or not.
inline long PeakAddressSpaceKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
  return 0;
}

// Makes the folder removable again (the unreadable file).
inline void ReleaseHostileFiles(const std::vector<HostileFile>& cases) {
  for (const HostileFile& c : cases)
    if (c.label == "unreadable") ::chmod(c.path.c_str(), 0600);
}

// The path of a good database and of every hostile and odd case made of its bytes (`good`, written into
// the folders "hostile" and "odd" in `folder`) that can be tried here: for readers held to one another
// over all of them.
inline std::vector<std::string> GoodHostileAndOddPaths(const std::string& folder, const std::string& goodPath,
                                                       const std::string& good) {
  std::vector<std::string> paths = {goodPath};
  for (const HostileFile& c : MakeHostileFiles(folder + "/hostile", good))
    if (c.skip.empty()) paths.push_back(c.path);
  for (const OddFile& c : MakeOddFiles(folder + "/odd", good))
    if (c.skip.empty()) paths.push_back(c.path);
  return paths;
}

}  // namespace hostile
