#include "beam_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "corvalin_pdb.h"
#include "codepage.h"
#include "engine_context.h"
#include "file_checks.h"
#include "file_system.h"
#include "file_utils.h"
#include "forms_file.h"
#include "obex_receiver.h"
#include "pdb_file.h"
#include "pdb_format.h"
#include "record_image.h"
#include "record_io.h"
#include "record_pairing.h"
#include "value_judge.h"
#include "merge.h"

namespace corvalin::handheld {

namespace {

constexpr uint32_t kImageLimit = 65535;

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
  *why = RecordImageProblem(image, size);
  return why->empty();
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

bool CheckRecordFitsLayout(const CorvalinPDB& db, const ImageSpan& image, std::string* why, size_t* end) {
  why->clear();
  const size_t kept = RecordJudge(db.GetInfo()).RecordEnd(image.data, image.size, why);
  if (end) *end = kept;
  if (kept == 0) return false;
  *why = JudgeRecordValues(db.GetInfo(), image.data, static_cast<uint32_t>(kept));
  return why->empty();
}

namespace {

// The received records that the database holds already are not added again: each is paired with the
// database's records as the sync pairs two copies (PairRecordCopies: by its sync key, else by its
// fields), and a paired one replaces its partner only when the sender changed it later (its modification
// stamp), else it is left out; a record the set holds twice is taken once. What remains of `images` is
// to be appended; *replaced is the lowest index
// of a record replaced (unchanged when none). False when the memory for the comparison ran out.
bool LeaveOutHeldRecords(CorvalinPDB& db, std::vector<ImageSpan>* images, uint32_t* replaced) {
  if (images->empty() || db.GetRecordCount() == 0) return true;
  return GuardMemory(false, [&] {
    std::unique_ptr<CorvalinPDB> received = NewDatabaseObject();
    if (!received || !received->CopyWithoutRecords(db)) return false;
    received->SetQuiet(1);
    for (const ImageSpan& image : *images)
      if (received->AppendRecordImage(image.data, image.size, 0, nullptr) < 0) return false;
    const RecordPairing paired = PairRecordCopies(*received, &db);
    std::vector<bool> held(images->size(), false);
    auto take = [&](uint32_t k, uint32_t j) {
      held[k] = true;
      RecordSyncHeader theirs, ours;
      if (received->GetRecordHeader(k, &theirs) != 1 || db.GetRecordHeader(j, &ours) != 1 ||
          CompareModifiedStamps(theirs, ours) <= 0 || RecordFieldsOf(*received, k) == RecordFieldsOf(db, j))
        return;
      if (db.TakeRecordFrom(j, *received, k)) *replaced = std::min(*replaced, j);
    };
    for (const auto& [k, j] : paired.keyPairs) take(k, j);
    for (const auto& [k, j] : paired.fieldPairs) take(k, j);
    // What is left, each record once (a set that holds one record twice gives it once).
    std::vector<ImageSpan> rest;
    std::set<std::string> taken;
    for (size_t k = 0; k < images->size(); ++k)
      if (held[k]) taken.emplace(reinterpret_cast<const char*>((*images)[k].data), (*images)[k].size);
    for (size_t k = 0; k < images->size(); ++k) {
      const ImageSpan& image = (*images)[k];
      if (!held[k] && taken.emplace(reinterpret_cast<const char*>(image.data), image.size).second) rest.push_back(image);
    }
    images->swap(rest);
    return true;
  });
}

}  // namespace

int TakeInReceivedRecords(CorvalinPDB& db, const std::vector<uint8_t>& bytes, bool recordSet, std::string* why,
                          std::string* leftOut) {
  if (leftOut) leftOut->clear();
  std::vector<ImageSpan> images;
  if (!(recordSet ? ParseRecordSet(bytes, &images, why) : ParseRecordFile(bytes, &images, why))) return -1;
  const RecordJudge judge(db.GetInfo());
  uint32_t slackRecords = 0, firstSlack = 0;
  uint64_t slackBytes = 0;
  for (size_t k = 0; k < images.size(); ++k) {
    const size_t end = judge.RecordEnd(images[k].data, images[k].size, why);
    if (end == 0) {
      if (recordSet) *why = "record " + std::to_string(k + 1) + ": " + *why;
      return -1;
    }
    if (end != images[k].size) {
      if (slackRecords++ == 0) firstSlack = static_cast<uint32_t>(k + 1);
      slackBytes += images[k].size - end;
      images[k].size = static_cast<uint32_t>(end);
    }
  }
  why->clear();
  uint32_t replaced = UINT32_MAX;
  if (!LeaveOutHeldRecords(db, &images, &replaced)) {
    *why = "there was not enough memory to compare the received records with the database's";
    return -1;
  }
  int first = AppendReceivedRecords(db, images);
  if (first >= 0 && replaced < static_cast<uint32_t>(first)) first = static_cast<int>(replaced);
  if (first < 0) *why = "the database has no room for the received records";
  else if (leftOut && slackRecords) *leftOut = SlackLeftOutCause(slackRecords, firstSlack, slackBytes);
  return first;
}

namespace {

// Why a received database does not open, from the engine's message, as words after the file's name
// ("it is damaged: record 3 ..."): the receiver's own paths (the hidden file the object was received in,
// its folder) never reach the sender, who is told the object's name instead.
std::string ReceivedDatabaseCause(std::string text, const std::string& path, const std::string& name) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  // The engine's sentence "The database <path> <cause>." gives its cause alone.
  bool sentence = false;
  for (const std::string& shownPath : {ShownPath(path), path}) {
    const std::string lead = "The database " + shownPath + " ";
    if (text.compare(0, lead.size(), lead) == 0) {
      text.erase(0, lead.size());
      sentence = true;
      break;
    }
  }
  // Any other mention of the file gives its name; of its folder, nothing.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  const std::pair<std::string, std::string> mentions[] = {{ShownPath(path), "\"" + name + "\""},
                                                          {path, "\"" + name + "\""},
                                                          {ShownPath(folder), ""},
                                                          {folder, ""}};
  for (const auto& [mention, replacement] : mentions) {
    if (mention.size() < 2) continue;
    for (size_t at = text.find(mention); at != std::string::npos; at = text.find(mention, at + replacement.size()))
      text.replace(at, mention.size(), replacement);
  }
  if (sentence) return "it " + text;
  return "it is damaged or cut short" + (text.empty() ? std::string() : ": " + text);
}

}  // namespace

bool CheckReceivedDatabase(const std::string& path, std::string* why) {
  return CheckReceivedDatabase(path, path.substr(path.find_last_of('/') + 1), why);
}

bool CheckReceivedDatabase(const std::string& path, const std::string& name, std::string* why) {
  PdbHeader header;
  if (name.find("_CVF.") != std::string::npos || name.find("_cvf.") != std::string::npos) {
    // A forms data file: its header, its record list and every form read as the forms reader reads them.
    if (ReadFormsPdbHeader(path.c_str(), &header) != 1) return *why = "it is not a Corvalin forms data file", false;
    RecordIOFile io;
    const int n = header.numRecords;
    if (n > kMaxForms || !io.ReadRecordList(path.c_str(), n, kPdbHeaderSize))
      return *why = "it is damaged or cut short: its record list does not read", false;
    for (int i = 0; i < n; ++i) {
      uint8_t attributes = 0, uid[3] = {};
      auto form = std::make_unique<FormRecord>();
      if (!io.Next(&attributes, uid) || !ReadFormRecord(form.get(), io))
        return *why = "it is damaged or cut short: form " + std::to_string(i + 1) + " does not read", false;
    }
    return true;
  }
  if (ReadPdbHeader(path.c_str(), &header) != 1) return *why = "it is not a Corvalin database", false;
  // Open judges every record by the database's own layout, as it does for every program; quietly, as the
  // receiver's thread asks it too (what it reads otherwise than stored is said when the database is
  // opened).
  CorvalinPDB db;
  db.SetQuiet(1);
  db.SetFilePath(path.c_str());
  const DatabaseResult opened = db.Open(0);
  if (!opened.ok) {
    *why = ReceivedDatabaseCause(opened.message, path, name);
    return false;
  }
  return true;
}

bool CheckReceivedObject(const std::string& path, const std::string& name,
                         const std::vector<std::string>& databaseFolders, std::string* why) {
  const std::string shown = ReceivedFileName(name);
  auto refused = [&](const std::string& cause) {
    *why = "\"" + shown + "\" was not received: " + cause + ".";
    return false;
  };
  std::string cause;
  const char kind = BeamFileKind(shown);
  if (kind == 'p') return CheckReceivedDatabase(path, shown, &cause) || refused(cause);
  if (kind != 'l' && kind != 'm') return true;
  std::vector<uint8_t> bytes;
  if (!ReadBeamFile(path, &bytes, kind == 'm' ? kRecordSetFileLimit : kImageLimit)) return refused("it is empty");
  std::vector<ImageSpan> images;
  if (!(kind == 'm' ? ParseRecordSet(bytes, &images, &cause) : ParseRecordFile(bytes, &images, &cause)))
    return refused("it is damaged (" + cause + ")");
  // The database of the file's name (a second file of one name, "Diary (2).cvl", belongs to it as well).
  const std::string base = BaseNameOf(shown);
  char found[kPathSize] = {};
  std::string database;
  for (const std::string& candidate : {base, WithoutCopyNumber(base)}) {
    const std::string cp = Utf8ToCp1252(candidate);
    for (const std::string& folder : databaseFolders) {
      if (folder.empty() || FindDatabaseFile(cp.c_str(), (folder + "/").c_str(), found, sizeof found,
                                             DatabaseLookup::Device) != 1)
        continue;
      database = candidate;
      break;
    }
    if (!database.empty()) break;
  }
  if (database.empty()) return true;  // it waits for its database
  // Quietly: this runs on the receiver's thread.
  CorvalinPDB db;
  db.SetQuiet(1);
  db.SetFilePath(found);
  if (!db.Open(0).ok) return true;  // the Receive Data dialog says why it cannot be taken in
  for (size_t k = 0; k < images.size(); ++k) {
    if (!CheckRecordFitsLayout(db, images[k], &cause)) {
      if (kind == 'm') cause = "record " + std::to_string(k + 1) + ": " + cause;
      // Said short: the sender's answer holds some 120 characters, and the judge's cause comes whole.
      return refused("it does not fit " + database + " (" + cause + ")");
    }
  }
  return true;
}

int AppendReceivedRecords(CorvalinPDB& db, const std::vector<ImageSpan>& images) {
  const uint32_t first = db.GetRecordCount();
  if (images.empty()) return static_cast<int>(first);
  if (images.size() > Engine().profile.recordSlots - std::min(first, Engine().profile.recordSlots)) return -1;
  for (const ImageSpan& image : images) {
    if (db.AppendRecordImage(image.data, image.size, 1, nullptr) < 0) {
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

std::string WithoutCopyNumber(const std::string& base) {
  const size_t open = base.rfind(" (");
  if (open == std::string::npos || open == 0 || base.back() != ')' || base.size() - open < 4) return base;
  for (size_t k = open + 2; k + 1 < base.size(); ++k)
    if (base[k] < '0' || base[k] > '9') return base;
  return base.substr(0, open);
}

std::string ReceivedDatabaseBase(const std::string& path) {
  const std::string base = BaseNameOf(path);
  const std::string plain = WithoutCopyNumber(base);
  if (plain == base) return base;
  PdbHeader header;
  const bool forms = ReadPdbHeader(path.c_str(), &header) != 1 && ReadFormsPdbHeader(path.c_str(), &header) == 1;
  const std::string name(header.name, strnlen(header.name, sizeof header.name));
  if (forms) return plain;  // a forms data file's name is its database's name and "_CVF"
  return name == plain ? plain : base;
}

bool IsPlainFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace corvalin::handheld
