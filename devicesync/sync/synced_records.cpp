#include "synced_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "file_system.h"
#include "identity.h"
#include "record_pairing.h"
#include "sync_settings.h"

namespace corvalin {

namespace {

constexpr char kMagic[8] = {'C', 'V', 'L', 'S', 'R', 'E', 'C', '1'};
constexpr uint32_t kStampMask = 0xFFFFFF;
// A file of more entries than a database's records make (two a record: by key, and the key by fields) is
// not one of ours.
constexpr uint32_t kMostRecords = 140000;
constexpr uint64_t kCheckSeed = 0x13198A2E03707344ULL;

void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t Fnv(const std::string& text, uint64_t h = 1469598103934665603ULL) {
  for (const char c : text) {
    h ^= static_cast<uint8_t>(ToLower1252(static_cast<uint8_t>(c)));
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

namespace {

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// A 64-bit hash of bytes, eight at a time.
uint64_t HashBytes(const uint8_t* p, size_t n, uint64_t seed) {
  uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ULL);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ Mix(w)) * 0x9E3779B97F4A7C15ULL;
  }
  uint64_t last = 0;
  std::memcpy(&last, p, n);
  return Mix(h ^ Mix(last ^ n));
}

}  // namespace

uint64_t SyncedRecords::Digest(const uint8_t* image, uint32_t size) {
  return HashBytes(image, size, 0x243F6A8885A308D3ULL);
}

SyncedRecords::Identity SyncedRecords::IdentityOf(const RecordSyncHeader& h) {
  Identity k;
  for (int b = 0; b < 8; ++b) k.id = (k.id << 8) | h.id[b];
  k.rest = (static_cast<uint64_t>(h.created & kStampMask) << 16) | h.serial;
  return k;
}

std::string SyncedRecords::Folder() {
  std::string folder;
  return GetInstallFilePath(folder, kSyncedRecordsFolder) ? folder : std::string();
}

std::string SyncedRecords::FileIn(const std::string& folder, const std::string& deviceKey,
                                  const std::string& desktopPath) {
  if (folder.empty()) return std::string();
  const uint64_t h = Fnv(desktopPath, Fnv(deviceKey) ^ 0x5C);
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.dat", static_cast<unsigned long long>(h));
  return folder + name;
}

std::string SyncedRecords::FileOf(const std::string& deviceKey, const std::string& desktopPath) {
  return FileIn(Folder(), deviceKey, desktopPath);
}

bool SyncedRecords::Load(const std::string& deviceKey, const std::string& desktopPath) {
  return LoadFile(FileOf(deviceKey, desktopPath));
}

bool SyncedRecords::LoadFile(const std::string& path) {
  digests_.clear();
  if (path.empty()) return false;
  FileBlock block;
  if (ReadWholeFile(EngineFiles(), path, &block, 20 + uint64_t{kMostRecords} * 24) != 0) return false;
  const uint8_t* p = block.data.get();
  if (block.size < 20 || std::memcmp(p, kMagic, 8) != 0) return false;
  const uint32_t count = static_cast<uint32_t>(p[8]) | static_cast<uint32_t>(p[9]) << 8 |
                         static_cast<uint32_t>(p[10]) << 16 | static_cast<uint32_t>(p[11]) << 24;
  if (count > kMostRecords || block.size != 20 + size_t{count} * 24) return false;
  // A file a crash cut short or left with other bytes fails its check sum, and so knows nothing.
  if (Get64(p + block.size - 8) != HashBytes(p, block.size - 8, kCheckSeed)) return false;
  digests_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 12 + size_t{i} * 24;
    digests_.push_back(Known{Identity{Get64(e), Get64(e + 8)}, Get64(e + 16)});
  }
  Index(digests_);
  return true;
}

void SyncedRecords::Index(std::vector<Known>& known) {
  std::stable_sort(known.begin(), known.end(), [](const Known& a, const Known& b) { return a.identity < b.identity; });
  known.erase(std::unique(known.begin(), known.end(),
                          [](const Known& a, const Known& b) { return a.identity == b.identity; }),
              known.end());
}

const uint64_t* SyncedRecords::Find(const std::vector<Known>& known, const Identity& identity) {
  const auto it = std::lower_bound(known.begin(), known.end(), identity,
                                   [](const Known& k, const Identity& i) { return k.identity < i; });
  return it != known.end() && it->identity == identity ? &it->digest : nullptr;
}

bool SyncedRecords::Save(const std::string& deviceKey, const std::string& desktopPath, const CorvalinPDB& db,
                         const CorvalinPDB* other) {
  return Write(deviceKey, desktopPath, Encode(db, other));
}

std::vector<uint8_t> SyncedRecords::Encode(const CorvalinPDB& db, const CorvalinPDB* other) {
  std::vector<Known> others;
  if (other) {
    others.reserve(other->GetRecordCount());
    for (uint32_t i = 0; i < other->GetRecordCount(); ++i) {
      uint32_t size = 0;
      const uint8_t* image = other->GetRecordImage(i, &size);
      RecordSyncHeader header;
      if (image && DecodeImageSyncHeader(image, size, &header))
        others.push_back(Known{IdentityOf(header), Digest(image, size)});
      else if (image)
        others.push_back(Known{Identity{0, Digest(image, size)}, Digest(image, size)});
    }
    Index(others);
  }
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  out.reserve(20 + size_t{db.GetRecordCount()} * 48);
  out.resize(12);
  uint32_t count = 0;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    if (!image) continue;
    RecordSyncHeader header;
    const uint64_t digest = Digest(image, size);
    // A record without a header is kept under its digest alone (no record id is 0).
    const Identity k = DecodeImageSyncHeader(image, size, &header) ? IdentityOf(header) : Identity{0, digest};
    if (other) {
      const uint64_t* held = Find(others, k);
      if (!held || *held != digest) continue;  // the copies hold it differently
    }
    Put64(out, k.id);
    Put64(out, k.rest);
    Put64(out, digest);
    ++count;
    // And the key under its fields (id 1: no record id is 1), for a record that loses its header later.
    if (k.id != 0) {
      const std::string fields = RecordFieldsOf(db, i);
      Put64(out, 1);
      Put64(out, Digest(reinterpret_cast<const uint8_t*>(fields.data()), static_cast<uint32_t>(fields.size())));
      Put64(out, SyncKeyHash(header));
      ++count;
    }
  }
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(count >> (8 * i));
  Put64(out, HashBytes(out.data(), out.size(), kCheckSeed));
  return out;
}

bool SyncedRecords::Write(const std::string& deviceKey, const std::string& desktopPath,
                          const std::vector<uint8_t>& out) {
  return WriteFile(FileOf(deviceKey, desktopPath), out);
}

bool SyncedRecords::WriteFile(const std::string& path, const std::vector<uint8_t>& out, bool folderMade) {
  if (path.empty()) return false;
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!folderMade && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Written in place and not forced onto the disk: a file that a crash leaves cut short, mixed or with
  // the old file's tail fails its size or check sum and knows nothing, which only leaves the stamps to
  // decide. One run per device writes it (the run's hold on the device). The old bytes are written over
  // and the rest cut off afterwards rather than the file emptied first: a file emptied and written again
  // is pushed to the disk when it is closed (the file system's guard for replace-by-truncate), a wait
  // of a disk write for every database of a run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool cut = done == out.size() && ::ftruncate(fd, static_cast<off_t>(out.size())) == 0;
  return ::close(fd) == 0 && cut;
}

bool SyncedRecords::KeyOfFields(std::string_view fields, uint64_t* keyHash) const {
  const uint64_t* known =
      Find(digests_, Identity{1, Digest(reinterpret_cast<const uint8_t*>(fields.data()), static_cast<uint32_t>(fields.size()))});
  if (known) *keyHash = *known;
  return known != nullptr;
}

bool SyncedRecords::SyncedBefore(const uint8_t* image, uint32_t size) const {
  return Find(digests_, Identity{0, Digest(image, size)}) != nullptr;
}

bool SyncedRecords::Changed(const RecordSyncHeader& header, const uint8_t* image, uint32_t size) const {
  const uint64_t* known = Find(digests_, IdentityOf(header));
  return known && *known != Digest(image, size);
}

}  // namespace corvalin
