#include "sync_db_list.h"

#include "codepage.h"
#include "engine_context.h"
#include "settings_text.h"
#include "sync_settings.h"

namespace corvalin {

namespace {

constexpr const char* kKindNames[] = {"Palm", "PocketPC", "Desktop"};

int KindFromName(std::string_view word) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (int i = 0; i < 3; ++i) {
    const std::string_view name = kKindNames[i];
    if (name.size() != word.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = lower(name[k]) == lower(word[k]);
    if (same) return i;
  }
  return -1;
}

// A hash of a row's kind and keys that keys equal without letter case (SameTextIgnoringCase) share: it
// takes the ASCII characters alone, their letters folded. Every way that comparison sees two texts as the
// same keeps their ASCII characters, in order, equal up to ASCII letter case (Windows-1252 lower case maps
// ASCII to ASCII and the rest to the rest), so equal keys always meet in one bucket.
uint64_t RowHash(int kind, std::string_view deviceKey, std::string_view fileKey) {
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ULL;
  };
  mix(static_cast<uint8_t>(kind));
  for (std::string_view key : {deviceKey, fileKey}) {
    for (char c : key) {
      const auto b = static_cast<uint8_t>(c);
      if (b < 0x80) mix(b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b);
    }
    mix(0xFF);  // no ASCII character: ends the key
  }
  return h;
}

// A key of the file as UTF-8: ASCII bytes (nearly every key) stand as they are.
std::string KeyText(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<uint8_t>(c) >= 0x80) return Cp1252ToUtf8(bytes);
  return std::string(bytes);
}

// An unsigned decimal number at `p` (leading blanks skipped); false when there is none or it overflows.
bool ParseNumber(std::string_view text, size_t& p, uint64_t* value) {
  while (p < text.size() && text[p] == ' ') ++p;
  const size_t start = p;
  uint64_t v = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(text[p] - '0');
  }
  *value = v;
  return p > start;
}

// The facts after a row's time: ", <nanoseconds>, <size>, <device>:<file number>"; false when they are
// not there whole (the row then has its time alone).
bool ParseFacts(std::string_view rest, SyncFileFacts* facts) {
  size_t p = 0;
  uint64_t ns = 0, size = 0, device = 0, number = 0;
  const auto comma = [&] {
    if (p >= rest.size() || rest[p] != ',') return false;
    ++p;
    return true;
  };
  bool negative = false;
  if (!comma()) return false;
  while (p < rest.size() && rest[p] == ' ') ++p;
  if (p < rest.size() && rest[p] == '-') {
    negative = true;
    ++p;
  }
  if (!ParseNumber(rest, p, &ns) || ns > static_cast<uint64_t>(INT64_MAX) || !comma() || !ParseNumber(rest, p, &size) ||
      !comma() || !ParseNumber(rest, p, &device) || p >= rest.size() || rest[p++] != ':' ||
      !ParseNumber(rest, p, &number))
    return false;
  facts->nanoseconds = negative ? -static_cast<int64_t>(ns) : static_cast<int64_t>(ns);
  facts->size = size;
  facts->device = device;
  facts->fileNumber = number;
  return true;
}

// One row of the file (Windows-1252 bytes); false when it is malformed.
bool ParseRow(std::string_view line, SyncDbEntry& row) {
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  row.kind = KindFromName(line.substr(0, comma));
  if (row.kind < 0) return false;
  size_t quotes[4];
  size_t from = comma + 1;
  for (size_t& q : quotes) {
    q = line.find('"', from);
    if (q == std::string_view::npos) return false;
    from = q + 1;
  }
  row.deviceKey = KeyText(line.substr(quotes[0] + 1, quotes[1] - quotes[0] - 1));
  row.fileKey = KeyText(line.substr(quotes[2] + 1, quotes[3] - quotes[2] - 1));
  size_t p = quotes[3] + 1;
  if (p >= line.size() || line[p] != ',') return false;
  ++p;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  bool negative = false;
  if (p < line.size() && (line[p] == '-' || line[p] == '+')) negative = line[p++] == '-';
  int64_t value = 0;
  for (; p < line.size() && line[p] >= '0' && line[p] <= '9'; ++p) {
    value = value * 10 + (line[p] - '0');
    if (value > int64_t{INT32_MAX} + 1) return false;  // no 32-bit time
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  row.time = static_cast<int32_t>(value);
  row.hasFacts = ParseFacts(line.substr(p), &row.facts);
  // Facts that would make the row too long to read back are dropped (the row keeps its time).
  if (row.hasFacts && !row.Storable()) row.hasFacts = false;
  return true;
}

}  // namespace

int DaylightSavingOffset() { return Engine().clock->LocalNow().dst ? 3600 : 0; }

const char* SyncDbEntry::KindName() const { return kind >= 0 && kind < 3 ? kKindNames[kind] : ""; }

int64_t SyncDbEntry::AdjustedTime(int mode) const {
  if (mode == 0 && (kind == kPocketPCRow || kind == kDesktopRow)) return int64_t{time} + DaylightSavingOffset();
  if (mode == 1 && kind == kPalmRow) return int64_t{time} - DaylightSavingOffset();
  return time;
}

int32_t SyncFileFacts::Seconds() const {
  int64_t seconds = nanoseconds / 1000000000LL;
  if (nanoseconds < 0 && nanoseconds % 1000000000LL != 0) --seconds;
  return seconds > INT32_MAX ? INT32_MAX : seconds < INT32_MIN ? INT32_MIN : static_cast<int32_t>(seconds);
}

std::string SyncDbEntry::Line() const {
  std::string line = std::string(KindName()) + ", \"" + deviceKey + "\", \"" + fileKey + "\", " + std::to_string(time);
  if (hasFacts)
    line += ", " + std::to_string(facts.nanoseconds) + ", " + std::to_string(facts.size) + ", " +
            std::to_string(facts.device) + ":" + std::to_string(facts.fileNumber);
  return line;
}

bool SyncDbEntry::Storable() const {
  if (kind < 0 || kind > 2) return false;
  for (const std::string* key : {&deviceKey, &fileKey})
    if (key->find_first_of("\"\r\n") != std::string::npos || Cp1252ToUtf8(Utf8ToCp1252(*key)) != *key) return false;
  return Utf8ToCp1252(Line()).size() <= kSyncDbLineLimit;
}

bool SyncDbList::Load() {
  std::string path;
  if (!GetInstallFilePath(path, kSyncDbFileName)) {
    lastError_ = "The install folder is unknown";
    return false;
  }
  return LoadFile(path);
}

bool SyncDbList::Save() {
  std::string path;
  if (!GetInstallFilePath(path, kSyncDbFileName)) {
    lastError_ = "The install folder is unknown";
    return false;
  }
  return SaveFile(path);
}

bool SyncDbList::LoadFile(const std::string& path) {
  lastError_.clear();
  Clear();
  // Rows are parsed as the file is cut into lines; no copy of the lines is kept.
  size_t lineNo = 0;
  bool signed_ = false, malformed = false;
  const TextFileRead read = VisitTextLines(
      path,
      [&](std::string_view line) {
        if (++lineNo == 1) return signed_ = line.substr(0, std::string_view(kSyncDbSignature).size()) == kSyncDbSignature;
        auto row = std::make_unique<SyncDbEntry>();
        if (line.size() > kSyncDbLineLimit || !ParseRow(line, *row)) {
          lastError_ = path + ": line " + std::to_string(lineNo) + " cannot be read";
          malformed = true;
          return false;
        }
        rows_.push_back(std::move(row));
        return true;
      },
      lastError_);
  if (read == TextFileRead::kMissing) lastError_ = path + " does not exist";
  return read == TextFileRead::kRead && !malformed;
}

bool SyncDbList::SaveFile(const std::string& path) {
  lastError_.clear();
  std::vector<std::string> lines;
  lines.reserve(rows_.size() + 1);
  lines.emplace_back(kSyncDbSignature);
  for (const auto& row : rows_)
    if (row->Storable()) lines.push_back(Utf8ToCp1252(row->Line()));
  return WriteTextLines(path, lines, lastError_);
}

SyncDbEntry* SyncDbList::Get(int i) const { return i >= 0 && i < Count() ? rows_[i].get() : nullptr; }

void SyncDbList::IndexNewRows() const {
  if (indexed_ == rows_.size()) return;
  index_.reserve(rows_.size());
  nextOfHash_.resize(rows_.size(), kNoRow);
  for (; indexed_ < rows_.size(); ++indexed_) {
    const SyncDbEntry& row = *rows_[indexed_];
    const uint32_t at = static_cast<uint32_t>(indexed_);
    const auto [chain, first] = index_.try_emplace(RowHash(row.kind, row.deviceKey, row.fileKey), Chain{at, at});
    if (!first) {
      nextOfHash_[chain->second.last] = at;
      chain->second.last = at;
    }
  }
}

SyncDbEntry* SyncDbList::Find(int kind, const std::string& deviceKey, const std::string& fileKey) const {
  IndexNewRows();
  const auto chain = index_.find(RowHash(kind, deviceKey, fileKey));
  if (chain == index_.end()) return nullptr;
  // In row order: the first match is the first row.
  for (uint32_t i = chain->second.first; i != kNoRow; i = nextOfHash_[i]) {
    SyncDbEntry* row = rows_[i].get();
    if (row->kind == kind && SameTextIgnoringCase(row->deviceKey, deviceKey) &&
        SameTextIgnoringCase(row->fileKey, fileKey))
      return row;
  }
  return nullptr;
}

bool SyncDbList::Set(int kind, const std::string& deviceKey, const std::string& fileKey, int32_t time) {
  if (SyncDbEntry* row = Find(kind, deviceKey, fileKey)) {
    row->time = time;
    row->hasFacts = false;
    return true;
  }
  auto row = std::make_unique<SyncDbEntry>(kind, deviceKey, fileKey, time);
  if (!row->Storable()) return false;
  rows_.push_back(std::move(row));
  return true;
}

bool SyncDbList::SetFacts(int kind, const std::string& deviceKey, const std::string& fileKey,
                          const SyncFileFacts& facts) {
  SyncDbEntry* row = Find(kind, deviceKey, fileKey);
  if (!row) {
    auto fresh = std::make_unique<SyncDbEntry>(kind, deviceKey, fileKey, facts.Seconds());
    if (!fresh->Storable()) return false;
    rows_.push_back(std::move(fresh));
    row = rows_.back().get();
  }
  row->time = facts.Seconds();
  row->facts = facts;
  row->hasFacts = true;
  // A row too long with its facts is kept with its time alone (its database is then looked at again).
  if (!row->Storable()) row->hasFacts = false;
  return true;
}

bool SyncDbList::HasChangedFacts(int kind, const std::string& deviceKey, const std::string& fileKey,
                                 const SyncFileFacts& facts) const {
  const SyncDbEntry* row = Find(kind, deviceKey, fileKey);
  return !row || !row->hasFacts || !(row->facts == facts);
}

bool SyncDbList::HasChanged(int kind, const std::string& deviceKey, const std::string& fileKey, int32_t time) const {
  const SyncDbEntry* row = Find(kind, deviceKey, fileKey);
  return !row || row->time != time;
}

int64_t SyncDbList::TimeOf(int kind, const std::string& deviceKey, const std::string& fileKey, int mode) const {
  const SyncDbEntry* row = Find(kind, deviceKey, fileKey);
  return row ? row->AdjustedTime(mode) : 0;
}

}  // namespace corvalin
