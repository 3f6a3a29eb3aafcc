#include "beam_files.h"

#include <algorithm>
#include <cstring>

#include "corvalin_pdb.h"
#include "engine_context.h"
#include "file_system.h"
#include "forms_file.h"
#include "pdb_file.h"
#include "pdb_format.h"

namespace corvalin::handheld {

namespace {

constexpr uint32_t kImageLimit = 65535;
constexpr uint8_t kSyncLead = 22;

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

std::vector<uint8_t> RecordSetBytes(const std::vector<ImageSpan>& images) {
  std::vector<uint8_t> out;
  size_t total = 2;
  for (const ImageSpan& image : images) total += 2 + image.size;
  out.reserve(total);
  out.push_back(static_cast<uint8_t>(images.size() >> 8));
  out.push_back(static_cast<uint8_t>(images.size()));
  for (const ImageSpan& image : images) {
    out.push_back(static_cast<uint8_t>(image.size >> 8));
    out.push_back(static_cast<uint8_t>(image.size));
    out.insert(out.end(), image.data, image.data + image.size);
  }
  return out;
}

bool CheckRecordImage(const uint8_t* image, size_t size, std::string* why) {
  if (size == 0) return *why = "an empty record", false;
  if (size > kImageLimit) return *why = "a record of more than 65,535 bytes", false;
  if (image[0] != 0 && image[0] != kSyncLead) return *why = "a record without a record header byte", false;
  size_t at = image[0] == kSyncLead ? 1 + kSyncLead : 1;
  if (at > size) return *why = "a record header cut short", false;
  for (int field = 0; at < size; ++field) {
    if (at + 2 > size) return *why = "a field length cut short", false;
    const uint16_t length = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
    if (length == 0xFFFF) {
      if (at + 2 != size) return *why = "bytes after the end of the record", false;
      return true;
    }
    if (field >= kFieldCount) return *why = "more than 100 fields", false;
    if (at + 2 + length > size) return *why = "a field longer than the record", false;
    at += 2 + length;
  }
  return true;
}

bool ParseRecordFile(const std::vector<uint8_t>& bytes, std::vector<ImageSpan>* images, std::string* why) {
  images->clear();
  if (!CheckRecordImage(bytes.data(), bytes.size(), why)) return false;
  images->push_back({bytes.data(), static_cast<uint32_t>(bytes.size())});
  return true;
}

bool ParseRecordSet(const std::vector<uint8_t>& bytes, std::vector<ImageSpan>* images, std::string* why) {
  images->clear();
  if (bytes.size() < 2) return *why = "no record count", false;
  const uint32_t count = Big16(bytes.data());
  std::vector<ImageSpan> found;
  size_t at = 2;
  for (uint32_t n = 0; n < count; ++n) {
    if (at + 2 > bytes.size()) {
      *why = "the file holds " + std::to_string(n) + " of its " + std::to_string(count) + " records";
      return false;
    }
    const uint16_t length = Big16(bytes.data() + at);
    at += 2;
    if (length > bytes.size() - at) {
      *why = "record " + std::to_string(n + 1) + " is longer than the file";
      return false;
    }
    if (!CheckRecordImage(bytes.data() + at, length, why)) {
      *why = "record " + std::to_string(n + 1) + ": " + *why;
      return false;
    }
    found.push_back({bytes.data() + at, length});
    at += length;
  }
  if (at != bytes.size()) return *why = "bytes after the last record", false;
  *images = std::move(found);
  return true;
}

bool ReadBeamFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit) {
  bytes->clear();
  FileBlock block;
  if (ReadWholeFile(EngineFiles(), path, &block, limit) != 0) return false;
  if (block.size == 0 || (block.size == 2 && block.data[0] == '\r' && block.data[1] == '\n')) return false;
  bytes->assign(block.data.get(), block.data.get() + block.size);
  return true;
}

int AppendReceivedRecords(CorvalinPDB& db, const std::vector<ImageSpan>& images) {
  const uint32_t first = db.GetRecordCount();
  if (images.empty()) return static_cast<int>(first);
  if (images.size() > Engine().profile.recordSlots - std::min(first, Engine().profile.recordSlots)) return -1;
  for (const ImageSpan& image : images) {
    if (db.AppendRawRecord(image.data, image.size, 1, nullptr) < 0) {
      // All or nothing (memory ran out): the records added so far go again.
      while (db.GetRecordCount() > first) db.DeleteRecord(db.GetRecordCount() - 1, 0);
      return -1;
    }
  }
  return static_cast<int>(first);
}

char BeamFileKind(std::string_view name) {
  auto has = [name](const char* upper, const char* lower) {
    return name.find(upper) != std::string_view::npos || name.find(lower) != std::string_view::npos;
  };
  if (has(".PDB", ".pdb") || has(".CVP", ".cvp")) return 'p';
  if (has(".CVM", ".cvm")) return 'm';
  if (has(".CVL", ".cvl")) return 'l';
  return 0;
}

bool IsReceivableDatabase(const std::string& path) {
  PdbHeader header;
  return ReadPdbHeader(path.c_str(), &header) == 1 || ReadFormsPdbHeader(path.c_str(), &header) == 1;
}

std::string BaseNameOf(std::string_view name) {
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace corvalin::handheld
