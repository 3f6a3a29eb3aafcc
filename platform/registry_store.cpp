// The file-backed registry store: a text file of keys and their values, read whole for every call and
// replaced whole (under a lock file, through a temp file and rename) for every change. Reads share the
// parsed file while it stays the same file (device, inode, size, change and modification times), so a
// program that reads hundreds of values parses the file once; every change renames a new file in.
//
// File layout: the first line "CORVALIN REGISTRY 1"; then per key a line ["Key\\Path"] followed by its
// values, one a line: "Name"=sz:"text", "Name"=dword:0000000A or "Name"=hex:00FF1A (bytes, two hex digits
// each). Texts are byte strings: backslash, quote and control bytes are escaped, other bytes are kept as
// they are.
#include "registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "file_checks.h"
#include "text_file.h"

namespace corvalin {

namespace {

const char kFileMagic[] = "CORVALIN REGISTRY 1";
// How the store's file is named in messages.
const char kStoreWhat[] = "The registry store";

std::mutex g_pathMutex;
std::string g_pathOverride;

uint8_t FoldByte(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<uint8_t>(c + 32);
  switch (c) {
    case 0x8A:
      return 0x9A;  // S caron
    case 0x8C:
      return 0x9C;  // OE
    case 0x8E:
      return 0x9E;  // Z caron
    case 0x9F:
      return 0xFF;  // Y diaeresis
    default:
      return c;
  }
}

std::string Fold(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(FoldByte(static_cast<uint8_t>(c)));
  return out;
}

// Key path with single backslashes, none at either end.
std::string CleanKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

enum class ValueType { Text, Dword, Binary };

// A text's hash as the registry compares texts (letter case folded).
uint64_t FoldedHash(std::string_view text, uint64_t seed = 14695981039346656037ull) {
  uint64_t h = seed;
  for (char c : text) {
    h ^= FoldByte(static_cast<uint8_t>(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldByte(static_cast<uint8_t>(a[i])) != FoldByte(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

constexpr uint32_t kNone = UINT32_MAX;

// A place of some bytes in the document's pool.
struct Span {
  uint32_t at = 0;
  uint32_t size = 0;
};

struct Value {
  Span name;
  Span text;  // the text, or the bytes of a binary value
  uint32_t dword = 0;
  ValueType type = ValueType::Text;
  uint32_t key = kNone;   // its key (kNone once deleted)
  uint32_t next = kNone;  // the key's next value, in the order they were created
  uint64_t hash = 0;      // of its key and folded name
};

struct Key {
  Span path;  // as created, cleaned
  uint32_t first = kNone, last = kNone;  // its values, in the order they were created
  uint64_t hash = 0;                      // of the folded path
};

// The keys in the order they were created, their values in theirs, and every text in one pool; keys are
// found by their folded paths and values by their key and folded name through open-addressed tables of
// places. Finding a key or a value takes the same time however many the store holds, so that reading or
// changing a store takes time linear in its size, and a large store takes little memory beyond its file.
class Document {
 public:
  const std::vector<Key>& Keys() const { return keys_; }
  // About the size of the document as a file (more when texts need escapes).
  size_t FileSizeGuess() const { return pool_.size() - garbage_ + 8 * keys_.size() + 12 * liveValues_ + 64; }
  std::string_view Text(Span span) const { return std::string_view(pool_).substr(span.at, span.size); }
  template <class Visit>
  void ForValues(const Key& key, Visit visit) const {
    for (uint32_t v = key.first; v != kNone; v = values_[v].next) visit(values_[v]);
  }

  // The key's place, kNone when there is none.
  uint32_t Find(std::string_view cleanKey) const { return FindKey(cleanKey, FoldedHash(cleanKey)); }
  // Finds or creates the key and its parents, in time linear in the path's length: the hashes of every
  // parent's path are taken in one pass, and the keys it creates share one copy of the path in the pool
  // (a parent's path is the start of its child's).
  uint32_t Create(std::string_view cleanKey) {
    struct Level {
      size_t end;
      uint64_t hash;
    };
    std::vector<Level> levels;  // the parents' paths and the whole path, shortest first
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < cleanKey.size(); ++i) {
      if (cleanKey[i] == '\\') levels.push_back({i, hash});
      hash ^= FoldByte(static_cast<uint8_t>(cleanKey[i]));
      hash *= 1099511628211ull;
    }
    levels.push_back({cleanKey.size(), hash});
    // The longest path that is a key already; the ones after it are made.
    size_t made = levels.size();
    uint32_t found = kNone;
    while (made > 0) {
      const Level& level = levels[made - 1];
      found = FindKey(cleanKey.substr(0, level.end), level.hash);
      if (found != kNone) break;
      --made;
    }
    if (made == levels.size()) return found;
    const Span whole = Pool(cleanKey);
    for (size_t i = made; i < levels.size(); ++i) {
      Key key;
      key.path = Span{whole.at, static_cast<uint32_t>(levels[i].end)};
      key.hash = levels[i].hash;
      keys_.push_back(key);
      Insert(keySlots_, keys_.size() - 1, keys_.size(), [this](uint32_t k) { return keys_[k].hash; });
    }
    return static_cast<uint32_t>(keys_.size() - 1);
  }
  const Value* FindValue(uint32_t key, std::string_view name) const {
    if (key == kNone) return nullptr;
    const uint32_t found = FindValueAt(key, name, ValueHash(key, name));
    return found == kNone ? nullptr : &values_[found];
  }
  // Finds or adds the value (an added one is an empty text). The reference holds until the next value is
  // added.
  Value& ValueNamed(uint32_t key, std::string_view name) {
    const uint64_t hash = ValueHash(key, name);
    if (const uint32_t found = FindValueAt(key, name, hash); found != kNone) return values_[found];
    Value value;
    value.name = Pool(name);
    value.key = key;
    value.hash = hash;
    const auto at = static_cast<uint32_t>(values_.size());
    values_.push_back(value);
    Key& k = keys_[key];
    (k.last == kNone ? k.first : values_[k.last].next) = at;
    k.last = at;
    ++liveValues_;
    Insert(valueSlots_, at, liveValues_, [this](uint32_t v) { return values_[v].hash; });
    return values_[at];
  }
  void SetText(Value& value, std::string_view text) {
    garbage_ += value.text.size;
    value.text = Pool(text);
  }
  bool EraseValue(uint32_t key, std::string_view name) {
    if (key == kNone) return false;
    const uint32_t at = FindValueAt(key, name, ValueHash(key, name));
    if (at == kNone) return false;
    Value* gone = &values_[at];
    Key& k = keys_[key];
    uint32_t before = kNone;
    for (uint32_t v = k.first; v != at; v = values_[v].next) before = v;
    (before == kNone ? k.first : values_[before].next) = gone->next;
    if (k.last == at) k.last = before;
    garbage_ += gone->name.size + gone->text.size;
    gone->key = kNone;
    --liveValues_;
    Reindex();
    return true;
  }
  // Removes every key whose path `gone` picks; true when any was removed.
  template <class Pred>
  bool EraseKeys(Pred gone) {
    Document kept;
    bool removed = false;
    for (const Key& key : keys_) {
      if (gone(Text(key.path))) {
        removed = true;
        continue;
      }
      kept.CopyKey(*this, key);
    }
    if (removed) *this = std::move(kept);
    return removed;
  }
  // After changes: a pool that holds more bytes of replaced texts than of live ones is built anew.
  void Tidy() {
    if (garbage_ <= pool_.size() / 2) return;
    Document kept;
    for (const Key& key : keys_) kept.CopyKey(*this, key);
    *this = std::move(kept);
  }
  // Makes room for a file of `bytes` bytes, `keys` key lines and `values` value lines.
  void Reserve(size_t bytes, size_t keys, size_t values) {
    pool_.reserve(bytes);
    keys_.reserve(keys);
    values_.reserve(values);
    keySlots_.assign(TableSize(keys), 0);
    valueSlots_.assign(TableSize(values), 0);
  }
  void Clear() { *this = Document(); }

 private:
  Span Pool(std::string_view text) {
    Span span{static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(text.size())};
    pool_.append(text);
    return span;
  }
  static uint64_t ValueHash(uint32_t key, std::string_view name) {
    return FoldedHash(name, 14695981039346656037ull ^ (key * 0x9E3779B97F4A7C15ull));
  }
  uint32_t FindKey(std::string_view cleanKey, uint64_t hash) const {
    if (keySlots_.empty()) return kNone;
    const size_t mask = keySlots_.size() - 1;
    for (size_t i = hash & mask; keySlots_[i]; i = (i + 1) & mask) {
      const uint32_t k = keySlots_[i] - 1;
      if (keys_[k].hash == hash && FoldedEqual(Text(keys_[k].path), cleanKey)) return k;
    }
    return kNone;
  }
  uint32_t FindValueAt(uint32_t key, std::string_view name, uint64_t hash) const {
    if (valueSlots_.empty()) return kNone;
    const size_t mask = valueSlots_.size() - 1;
    for (size_t i = hash & mask; valueSlots_[i]; i = (i + 1) & mask) {
      const uint32_t v = valueSlots_[i] - 1;
      if (values_[v].hash == hash && values_[v].key == key && FoldedEqual(Text(values_[v].name), name)) return v;
    }
    return kNone;
  }
  // A table for `count` entries, at most half full: a power of two.
  static size_t TableSize(size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    return size;
  }
  static void Place(std::vector<uint32_t>& slots, uint32_t entry, uint64_t hash) {
    const size_t mask = slots.size() - 1;
    size_t i = hash & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = entry + 1;
  }
  // Enters `entry` into its table, which then holds `count` entries (grown when it would be over half full).
  template <class HashOf>
  void Insert(std::vector<uint32_t>& slots, size_t entry, size_t count, HashOf hashOf) {
    if (2 * count > slots.size()) {
      std::vector<uint32_t> old = std::move(slots);
      slots.assign(TableSize(count * 2), 0);
      for (uint32_t e : old)
        if (e) Place(slots, e - 1, hashOf(e - 1));
    }
    Place(slots, static_cast<uint32_t>(entry), hashOf(static_cast<uint32_t>(entry)));
  }
  // The value table built anew from the live values.
  void Reindex() {
    valueSlots_.assign(TableSize(liveValues_), 0);
    for (size_t v = 0; v < values_.size(); ++v)
      if (values_[v].key != kNone) Place(valueSlots_, static_cast<uint32_t>(v), values_[v].hash);
  }
  // Adds a key of another document with its values, in their order.
  void CopyKey(const Document& from, const Key& key) {
    const uint32_t at = Create(from.Text(key.path));
    from.ForValues(key, [&](const Value& v) {
      Value& copy = ValueNamed(at, from.Text(v.name));
      copy.type = v.type;
      copy.dword = v.dword;
      copy.text = Pool(from.Text(v.text));
    });
  }

  std::string pool_;
  std::vector<Key> keys_;
  std::vector<Value> values_;
  // Places + 1 of the keys and of the live values by their hashes (0: a free slot).
  std::vector<uint32_t> keySlots_;
  std::vector<uint32_t> valueSlots_;
  size_t liveValues_ = 0;
  size_t garbage_ = 0;  // bytes of the pool no value uses any more
};

void AppendEscaped(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at line[pos]; pos moves past the closing quote. False on a malformed text.
bool ParseQuoted(std::string_view line, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= line.size()) return false;
    char e = line[pos++];
    switch (e) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        if (pos + 1 >= line.size()) return false;
        int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// What is wrong with a cleaned key path for a store (a phrase naming it), "" when nothing: deeper than kDeepestRegistryKey
// parts, or a part longer than kLongestRegistryKeyPart. Looked at in one pass, before anything is made.
std::string KeyProblem(std::string_view cleanKey) {
  size_t parts = 1, partStart = 0;
  for (size_t i = 0; i <= cleanKey.size(); ++i) {
    if (i < cleanKey.size() && cleanKey[i] != '\\') continue;
    if (i - partStart > kLongestRegistryKeyPart)
      return "a key whose name at level " + std::to_string(parts) + " is " + GroupedCount(i - partStart) +
             " characters long (a key's name at one level takes at most " + std::to_string(kLongestRegistryKeyPart) +
             ")";
    if (i < cleanKey.size()) ++parts;
    partStart = i + 1;
  }
  if (parts > kDeepestRegistryKey)
    return "a key " + GroupedCount(parts) + " levels deep (a key takes at most " +
           std::to_string(kDeepestRegistryKey) + " levels)";
  return std::string();
}

bool Parse(const std::string& content, Document& doc, std::string& error) {
  doc.Clear();
  const size_t lines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1;
  size_t keyLines = 0;
  for (size_t at = content.find("\n["); at != std::string::npos; at = content.find("\n[", at + 2)) ++keyLines;
  doc.Reserve(content.size(), keyLines, lines - std::min(lines, 2 * keyLines));
  size_t start = 0;
  int lineNo = 0;
  uint32_t current = kNone;
  bool sawMagic = false;
  std::string text, name;  // kept from line to line
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!sawMagic) {
      if (line != kFileMagic) {
        error = "not a registry store file (line 1)";
        return false;
      }
      sawMagic = true;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    size_t pos = 0;
    if (line[0] == '[') {
      pos = 1;
      if (!ParseQuoted(line, pos, text) || pos >= line.size() || line[pos] != ']' || pos + 1 != line.size()) {
        error = "malformed key at line " + std::to_string(lineNo);
        return false;
      }
      const std::string clean = CleanKey(text);
      if (std::string problem = KeyProblem(clean); !problem.empty()) {
        error = "line " + std::to_string(lineNo) + " has " + problem;
        return false;
      }
      current = doc.Create(clean);
      continue;
    }
    if (current == kNone || !ParseQuoted(line, pos, name) || pos >= line.size() || line[pos] != '=') {
      error = "malformed value at line " + std::to_string(lineNo);
      return false;
    }
    ++pos;
    ValueType type = ValueType::Text;
    uint32_t number = 0;
    text.clear();
    if (line.compare(pos, 3, "sz:") == 0) {
      pos += 3;
      if (!ParseQuoted(line, pos, text) || pos != line.size()) {
        error = "malformed text value at line " + std::to_string(lineNo);
        return false;
      }
    } else if (line.compare(pos, 6, "dword:") == 0) {
      pos += 6;
      const std::string_view digits = line.substr(pos);
      if (digits.empty() || digits.size() > 8) {
        error = "malformed dword value at line " + std::to_string(lineNo);
        return false;
      }
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) {
          error = "malformed dword value at line " + std::to_string(lineNo);
          return false;
        }
        number = number * 16 + static_cast<uint32_t>(d);
      }
      type = ValueType::Dword;
    } else if (line.compare(pos, 4, "hex:") == 0) {
      pos += 4;
      if ((line.size() - pos) % 2 != 0) {
        error = "malformed binary value at line " + std::to_string(lineNo);
        return false;
      }
      for (; pos < line.size(); pos += 2) {
        const int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
        if (hi < 0 || lo < 0) {
          error = "malformed binary value at line " + std::to_string(lineNo);
          return false;
        }
        text += static_cast<char>(hi * 16 + lo);
      }
      type = ValueType::Binary;
    } else {
      error = "unknown value type at line " + std::to_string(lineNo);
      return false;
    }
    Value& value = doc.ValueNamed(current, name);
    value.type = type;
    value.dword = number;
    doc.SetText(value, text);
  }
  return true;
}

std::string Serialize(const Document& doc) {
  std::string out;
  out.reserve(doc.FileSizeGuess());
  out = kFileMagic;
  out += '\n';
  const std::vector<Key>& keys = doc.Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const Key& k = keys[i];
    // A key without values whose child comes right after it is made again by that child's line, in the
    // same place and with the same name: it is not written. So a deep key is written once, not once for
    // each of its parents with every parent's path again, which grows as the square of its depth.
    if (k.first == kNone && i + 1 < keys.size()) {
      const std::string_view path = doc.Text(k.path), next = doc.Text(keys[i + 1].path);
      if (next.size() > path.size() && next[path.size()] == '\\' && next.substr(0, path.size()) == path) continue;
    }
    out += '\n';
    out += '[';
    AppendEscaped(out, doc.Text(k.path));
    out += "]\n";
    doc.ForValues(k, [&](const Value& v) {
      AppendEscaped(out, doc.Text(v.name));
      if (v.type == ValueType::Dword) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(v.dword));
        out += "=dword:";
        out += digits;
      } else if (v.type == ValueType::Binary) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "=hex:";
        for (char ch : doc.Text(v.text)) {
          out += kHex[static_cast<uint8_t>(ch) >> 4];
          out += kHex[static_cast<uint8_t>(ch) & 15];
        }
      } else {
        out += "=sz:";
        AppendEscaped(out, doc.Text(v.text));
      }
      out += '\n';
    });
  }
  return out;
}

// How a load ended: the file read (or none there), one that cannot be read, or one that is no store.
enum class LoadOutcome { Read, Unreadable, Damaged };

// Loads the document through one bounded read (never waiting on a pipe, never reading a device); a
// missing or empty file is an empty store. The error is the sentence that names the file and the cause.
LoadOutcome LoadJudged(const std::string& path, Document& doc, std::string& error) {
  doc.Clear();
  TextFile file = ReadTextFileBounded(path, kLargestRegistryStore);
  switch (file.state) {
    case TextFileState::Missing:
      return LoadOutcome::Read;
    case TextFileState::Unreadable:
      error = FileRefusalText(kStoreWhat, path, file.cause);
      return LoadOutcome::Unreadable;
    case TextFileState::TooLarge:
      error = FileRefusalText(kStoreWhat, path, "is damaged: it " + file.cause);
      return LoadOutcome::Damaged;
    case TextFileState::Read:
      break;
  }
  if (file.text.empty()) return LoadOutcome::Read;
  std::string cause;
  if (!Parse(file.text, doc, cause)) {
    doc.Clear();
    error = FileRefusalText(kStoreWhat, path, "is damaged: " + cause);
    return LoadOutcome::Damaged;
  }
  return LoadOutcome::Read;
}

bool Load(const std::string& path, Document& doc, std::string& error) {
  return LoadJudged(path, doc, error) == LoadOutcome::Read;
}

// The last file read or written, parsed, for the reads that follow while the file stays the same.
struct ReadCache {
  std::string path;
  struct stat identity {};
  std::shared_ptr<Document> doc;
  // The hold (RegistryReadHold) during which the file was last seen to be this one; 0: none.
  uint64_t seenInHold = 0;
};
std::mutex g_readCacheMutex;
ReadCache g_readCache;
// The number of RegistryReadHold objects alive, and the number of the present hold (one more each time
// the count leaves 0); both under g_readCacheMutex.
int g_holds = 0;
uint64_t g_hold = 0;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Keeps `doc` as the file `identity` describes; the caller holds g_readCacheMutex.
void RememberLocked(const std::string& path, const struct stat& identity, std::shared_ptr<Document> doc) {
  g_readCache.path = path;
  g_readCache.identity = identity;
  g_readCache.doc = std::move(doc);
  g_readCache.seenInHold = g_holds ? g_hold : 0;
}

// Loads the document as LoadJudged does and keeps it for the reads that follow when the file did not
// change while it was read; null unless it was read.
std::shared_ptr<Document> LoadAndRemember(const std::string& path, LoadOutcome& outcome, std::string& error) {
  struct stat before {};
  const bool exists = ::stat(path.c_str(), &before) == 0;
  auto doc = std::make_shared<Document>();
  outcome = LoadJudged(path, *doc, error);
  if (outcome != LoadOutcome::Read) return nullptr;
  struct stat after {};
  if (exists && ::stat(path.c_str(), &after) == 0 && SameFile(before, after)) {
    std::lock_guard<std::mutex> lock(g_readCacheMutex);
    RememberLocked(path, after, doc);
  }
  return doc;
}

// The document for reading (never changed by the caller); null with the error when it cannot be read.
std::shared_ptr<Document> LoadForReading(const std::string& path, std::string& error) {
  {
    // Within a hold, a file seen once during it is taken as it was then.
    std::lock_guard<std::mutex> lock(g_readCacheMutex);
    if (g_holds && g_readCache.doc && g_readCache.seenInHold == g_hold && g_readCache.path == path)
      return g_readCache.doc;
  }
  struct stat now {};
  if (::stat(path.c_str(), &now) == 0) {
    std::lock_guard<std::mutex> lock(g_readCacheMutex);
    if (g_readCache.doc && g_readCache.path == path && SameFile(g_readCache.identity, now)) {
      if (g_holds) g_readCache.seenInHold = g_hold;
      return g_readCache.doc;
    }
  }
  LoadOutcome outcome;
  return LoadAndRemember(path, outcome, error);
}

bool MakeParentDirectories(const std::string& path, std::string& error) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos || cut == 0) return true;
  std::string dir = path.substr(0, cut);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The store holds the settings of every program, so a crash must leave it whole: the new file's bytes are
// forced onto the disk before it takes the store's name, else a machine that goes down after the rename
// could come back with an empty or partly written store. The folder is not synced after the rename: a
// crash at that moment may undo the rename, which leaves the store whole as it was before this one change.
bool SaveAtomically(const std::string& path, const Document& doc, std::string& error) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
  // A store the user made read-only is never replaced (its folder may well be writable); one that is
  // replaced keeps its permissions.
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)) {
    error = path + " is read-only: the change was not kept";
    return false;
  }
  const std::string bytes = Serialize(doc);
  if (bytes.size() > kLargestRegistryStore) {
    error = path + " would grow past " + GroupedCount(kLargestRegistryStore) + " bytes: the change was not kept";
    return false;
  }
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = (!exists || ::fchmod(fd, existing.st_mode & 07777) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    saved = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    error = "cannot write " + path + ": " + std::strerror(saved);
    return false;
  }
  return true;
}

// An exclusive lock on "<path>.lock" for one read-modify-write.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
          ::close(fd_);
          fd_ = -1;
          break;
        }
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace

std::string RegistryPath() {
  {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    if (!g_pathOverride.empty()) return g_pathOverride;
  }
  if (const char* env = std::getenv("CORVALIN_REGISTRY"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/corvalin/registry";
  return HomeDirectory() + "/.config/corvalin/registry";
}

void SetRegistryPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_pathOverride = path;
}


bool RegistryNamesEqual(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

std::string RegistryStore::Path() const { return path_.empty() ? RegistryPath() : path_; }

namespace {

// Runs a change under the lock: load, change, save when the change says so.
template <class Change>
bool Mutate(const std::string& path, std::string& error, Change change) {
  error.clear();
  if (!MakeParentDirectories(path, error)) return false;
  FileLock lock(path);
  if (!lock.Held()) {
    error = "cannot lock " + path + ".lock: " + std::strerror(errno);
    return false;
  }
  // The file as last read when it is still that file, copied (a read on another thread may still hold
  // the one it took); otherwise read.
  std::shared_ptr<Document> doc;
  struct stat now {};
  const bool exists = ::stat(path.c_str(), &now) == 0;
  if (exists) {
    std::lock_guard<std::mutex> cacheLock(g_readCacheMutex);
    if (g_readCache.doc && g_readCache.path == path && SameFile(g_readCache.identity, now)) {
      doc = std::make_shared<Document>(*g_readCache.doc);
      g_readCache.doc.reset();
    }
  }
  if (!doc) {
    doc = std::make_shared<Document>();
    if (!Load(path, *doc, error)) return false;  // a damaged file is left as it is
  }
  bool save = false;
  bool result = change(*doc, save);
  struct stat after {};
  if (save) {
    if (!SaveAtomically(path, *doc, error)) return false;
    // The reads that follow take what was just written (no one else writes while the lock is held).
    if (::stat(path.c_str(), &after) == 0) {
      doc->Tidy();
      std::lock_guard<std::mutex> cacheLock(g_readCacheMutex);
      RememberLocked(path, after, std::move(doc));
    }
  } else if (exists && ::stat(path.c_str(), &after) == 0 && SameFile(now, after)) {
    // Unchanged: the reads that follow take it as it is.
    std::lock_guard<std::mutex> cacheLock(g_readCacheMutex);
    if (!g_readCache.doc) RememberLocked(path, after, std::move(doc));
  }
  return result;
}

}  // namespace

namespace {

// The value of the key and name as the store's file holds it now, when it has that type; null otherwise
// (the error is set when the file cannot be read). `doc` keeps the document the value lies in.
const Value* ReadValue(const std::string& path, const std::string& key, const std::string& name, ValueType type,
                       std::shared_ptr<Document>& doc, std::string& error) {
  error.clear();
  doc = LoadForReading(path, error);
  if (!doc) return nullptr;
  const Value* v = doc->FindValue(doc->Find(CleanKey(key)), name);
  return v && v->type == type ? v : nullptr;
}

// False, with the error, for a key the store cannot take.
bool RefuseKey(const std::string& path, std::string_view cleanKey, std::string& error) {
  const std::string problem = KeyProblem(cleanKey);
  if (problem.empty()) return true;
  error = path + " cannot take " + problem + ": the change was not kept";
  return false;
}

// Writes a value of the type: text or bytes, or the number.
bool WriteValue(const std::string& path, std::string& error, const std::string& key, const std::string& name,
                ValueType type, std::string_view text, uint32_t number) {
  return Mutate(path, error, [&](Document& doc, bool& save) {
    const std::string clean = CleanKey(key);
    if (!RefuseKey(path, clean, error)) return false;
    Value& v = doc.ValueNamed(doc.Create(clean), name);
    v.type = type;
    v.dword = number;
    doc.SetText(v, text);
    save = true;
    return true;
  });
}

}  // namespace

bool RegistryStore::ReadString(const std::string& key, const std::string& name, std::string& out) const {
  std::shared_ptr<Document> doc;
  const Value* v = ReadValue(Path(), key, name, ValueType::Text, doc, lastError_);
  if (!v) return false;
  out = doc->Text(v->text);
  return true;
}

bool RegistryStore::ReadBinary(const std::string& key, const std::string& name, std::string& out) const {
  std::shared_ptr<Document> doc;
  const Value* v = ReadValue(Path(), key, name, ValueType::Binary, doc, lastError_);
  if (!v) return false;
  out = doc->Text(v->text);
  return true;
}

bool RegistryStore::ReadDword(const std::string& key, const std::string& name, uint32_t& out) const {
  std::shared_ptr<Document> doc;
  const Value* v = ReadValue(Path(), key, name, ValueType::Dword, doc, lastError_);
  if (!v) return false;
  out = v->dword;
  return true;
}

bool RegistryStore::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  return WriteValue(Path(), lastError_, key, name, ValueType::Text, value, 0);
}

bool RegistryStore::WriteBinary(const std::string& key, const std::string& name, const std::string& bytes) {
  return WriteValue(Path(), lastError_, key, name, ValueType::Binary, bytes, 0);
}

bool RegistryStore::WriteDword(const std::string& key, const std::string& name, uint32_t value) {
  return WriteValue(Path(), lastError_, key, name, ValueType::Dword, std::string_view(), value);
}

bool RegistryStore::DeleteValue(const std::string& key, const std::string& name) {
  return Mutate(Path(), lastError_, [&](Document& doc, bool& save) {
    if (!doc.EraseValue(doc.Find(CleanKey(key)), name)) return false;
    save = true;
    return true;
  });
}

bool RegistryStore::CreateKey(const std::string& key) {
  return Mutate(Path(), lastError_, [&](Document& doc, bool& save) {
    std::string clean = CleanKey(key);
    if (clean.empty()) return true;
    if (!RefuseKey(Path(), clean, lastError_)) return false;
    if (doc.Find(clean) == kNone) {
      doc.Create(clean);
      save = true;
    }
    return true;
  });
}

bool RegistryStore::DeleteKey(const std::string& key) {
  return Mutate(Path(), lastError_, [&](Document& doc, bool& save) {
    const std::string clean = CleanKey(key);
    if (clean.empty()) return false;
    const bool found = doc.Find(clean) != kNone;
    save = doc.EraseKeys([&](std::string_view path) {
      return FoldedEqual(path.substr(0, clean.size()), clean) && (path.size() == clean.size() || path[clean.size()] == '\\');
    });
    return found;
  });
}

bool RegistryStore::KeyExists(const std::string& key) const {
  lastError_.clear();
  std::shared_ptr<Document> doc = LoadForReading(Path(), lastError_);
  if (!doc) return false;
  std::string clean = CleanKey(key);
  return clean.empty() || doc->Find(clean) != kNone;
}

std::vector<std::string> RegistryStore::ValueNames(const std::string& key) const {
  lastError_.clear();
  std::vector<std::string> names;
  std::shared_ptr<Document> doc = LoadForReading(Path(), lastError_);
  if (!doc) return names;
  if (const uint32_t k = doc->Find(CleanKey(key)); k != kNone)
    doc->ForValues(doc->Keys()[k], [&](const Value& v) { names.emplace_back(doc->Text(v.name)); });
  return names;
}

std::vector<std::string> RegistryStore::SubKeyNames(const std::string& key) const {
  lastError_.clear();
  std::vector<std::string> names;
  std::shared_ptr<Document> doc = LoadForReading(Path(), lastError_);
  if (!doc) return names;
  const std::string clean = CleanKey(key);
  const size_t skip = clean.empty() ? 0 : clean.size() + 1;  // the key and its backslash
  for (const Key& k : doc->Keys()) {
    const std::string_view path = doc->Text(k.path);
    if (path.size() <= skip || path.find('\\', skip) != std::string_view::npos) continue;
    if (skip && (path[clean.size()] != '\\' || !FoldedEqual(path.substr(0, clean.size()), clean))) continue;
    names.emplace_back(path.substr(skip));
  }
  return names;
}

namespace {

std::mutex g_toldMutex;
std::vector<std::string> g_told;  // the store files whose problem this process has told

}  // namespace

std::string RegistryStore::CheckFile() {
  const std::string path = Path();
  {
    std::lock_guard<std::mutex> lock(g_toldMutex);
    for (const std::string& told : g_told)
      if (told == path) return std::string();
  }
  // A usable store read here serves the program's first reads.
  std::string error;
  LoadOutcome outcome;
  LoadAndRemember(path, outcome, error);
  if (outcome == LoadOutcome::Read) return std::string();
  Document doc;
  std::string sentence;
  if (outcome == LoadOutcome::Damaged) {
    // Under the lock, and only when it is still damaged: another program may just have put a new one in.
    FileLock lock(path);
    std::string why = lock.Held() ? std::string() : std::string("its lock cannot be taken: ") + std::strerror(errno);
    if (lock.Held()) {
      error.clear();
      outcome = LoadJudged(path, doc, error);
      if (outcome == LoadOutcome::Read) return std::string();
    }
    std::string aside;
    if (outcome == LoadOutcome::Damaged && why.empty()) aside = KeepDamagedFileAside(path, why);
    if (!aside.empty())
      sentence = error + " It was kept as " + ShownPath(aside) + "; the settings start again from their defaults.";
    else if (outcome == LoadOutcome::Damaged)
      sentence = error + " It could not be kept aside (" + why +
                 "): it is left as it is, the settings keep their defaults and no change is saved.";
  }
  if (outcome == LoadOutcome::Unreadable)
    sentence = error + " It is left as it is: the settings keep their defaults and no change is saved.";
  std::lock_guard<std::mutex> lock(g_toldMutex);
  g_told.push_back(path);
  return sentence;
}

RegistryReadHold::RegistryReadHold() {
  std::lock_guard<std::mutex> lock(g_readCacheMutex);
  if (g_holds++ == 0) ++g_hold;
}

RegistryReadHold::~RegistryReadHold() {
  std::lock_guard<std::mutex> lock(g_readCacheMutex);
  --g_holds;
}

RegistryStore& UserRegistry() {
  static RegistryStore store;
  return store;
}

}  // namespace corvalin
