// The record doors that take whole images or field lists (AppendRecordImage, AppendRecordValues,
// ReplaceRecordValues, TakeRecordImage) store only records that a file can hold. Generated: a drawn
// database (tests/drawn_records.h) saved to a file, and a drawn record: values as a file stores them, at
// times one of another size than its field's type keeps (a Float text past its 17-byte slot, an Integer
// of 3 or 5 bytes, an Image of 7), without its end mark, with bytes after it, cut short or with a length
// running past its end, behind a lead byte that is at times no record's. The model, from the rule: a
// door accepts the record exactly when the file with that record in its place opens, and then holds it as
// that Open reads it (its fields, without the bytes after them); a refused record leaves the database as
// it was; and after a save the file opens and reads the same records. The values are drawn as files of
// other programs hold them, so the doors are taken without the judge of values (the fixtures' writers
// of internal/field_bytes.h; the public doors judge both, value_doors_test.cpp). A failure prints RapidCheck's seed
// (RC_PARAMS="seed=N" runs it again).
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "drawn_records.h"
#include "engine_test_files.h"
#include "hostile_files.h"
#include "pdb_format.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using drawn_records::Fixture;

namespace {

using Bytes = std::vector<uint8_t>;

enum Door { kAppendRecordImage, kAppendRecordValues, kReplaceRecordValues, kTakeRecordImage };
const char* const kDoorNames[] = {"AppendRecordImage", "AppendRecordValues", "ReplaceRecordValues",
                                  "TakeRecordImage"};

void PutEntry(Bytes& body, const Bytes& value) {
  body.push_back(static_cast<uint8_t>(value.size()));
  body.push_back(static_cast<uint8_t>(value.size() >> 8));
  body.insert(body.end(), value.begin(), value.end());
}

// A value of another size than the field's type keeps, or one that may fit: bytes of a drawn length.
Bytes OddValue(int type) {
  if (type == kFieldFloat || type == kFieldText || type == kFieldNote) {
    // A number text of 10 to 30 characters: past a Float's slot from 17 on.
    std::string t(static_cast<size_t>(*rc::gen::inRange(10, 31)), '3');
    t[1] = '.';
    Bytes v(t.begin(), t.end());
    v.push_back(0);
    return v;
  }
  const size_t n = *rc::gen::element<size_t>(1, 2, 3, 5, 7, 13, 15, 23, 25, 2000, 2002);
  return Bytes(n, static_cast<uint8_t>(*rc::gen::inRange(0, 256)));
}

// A drawn field list for the layout: the drawn values, at times one odd value; the end mark, none, or
// an entry for every field; at times bytes after it, the list cut short or a length past its end.
Bytes DrawBody(const Fixture& x) {
  Bytes body;
  const size_t count = x.fields.size();
  const bool odd = *rc::gen::inRange(0, 3) == 0;
  const size_t oddField = *rc::gen::inRange<size_t>(0, count);
  for (size_t j = 0; j < count; ++j)
    PutEntry(body, odd && j == oddField ? OddValue(x.fields[j].type)
                                        : drawn_records::DrawStoredValue(x.fields[j], x.keys));
  switch (*rc::gen::element(0, 0, 0, 1, 2)) {
    case 0:  // the end mark
      body.push_back(0xFF);
      body.push_back(0xFF);
      break;
    case 1: break;  // the list ends with the record
    default:
      for (size_t j = count; j < kFieldCount; ++j) PutEntry(body, {});
      break;
  }
  switch (*rc::gen::element(0, 0, 0, 0, 1, 2, 3)) {
    case 1: body.insert(body.end(), static_cast<size_t>(*rc::gen::inRange(1, 60)), 0x00); break;  // padding
    case 2:
      if (!body.empty()) body.resize(*rc::gen::inRange<size_t>(0, body.size()));
      break;
    case 3:
      // The first entry's length runs past the record.
      if (body.size() >= 2) EncodeLE16(body.data(), static_cast<uint16_t>(body.size() + 5));
      break;
    default: break;
  }
  return body;
}

// A record's lead for the doors that take a whole image: no header, a sync header, or a byte that leads
// no record.
Bytes DrawLead() {
  switch (*rc::gen::element(0, 1, 1, 2)) {
    case 0: return {0};
    case 1: {
      Bytes lead(1 + kSyncHeaderSize);
      lead[0] = kSyncHeaderSize;
      for (size_t k = 1; k < lead.size(); ++k) lead[k] = static_cast<uint8_t>(*rc::gen::inRange(0, 256));
      return lead;
    }
    default: return {static_cast<uint8_t>(*rc::gen::element(1, 7, 21, 23, 255))};
  }
}

struct Opened {
  bool ok = false;
  std::string cause;
  std::vector<Bytes> records;
};

Opened OpenFile(const std::string& path) {
  Opened opened;
  OpenedDatabase o = OpenDatabaseObject(path.c_str(), 0);
  opened.ok = o.db && o.result.ok;
  opened.cause = o.result.cause;
  if (!opened.ok) return opened;
  for (uint32_t i = 0; i < o.db->GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = o.db->GetRecordImage(i, &size);
    opened.records.emplace_back(image, image + size);
  }
  return opened;
}

std::vector<Bytes> Records(const CorvalinPDB& db) {
  std::vector<Bytes> records;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    records.emplace_back(image, image + size);
  }
  return records;
}

Bytes BodyOf(const Bytes& image) {
  const uint32_t at = RecordBodyOffset(image.data(), static_cast<uint32_t>(image.size()));
  return Bytes(image.begin() + at, image.end());
}

}  // namespace

RC_GTEST_PROP(RecordDoorJudge, ADoorStoresARecordExactlyWhenAFileHoldingItOpens, ()) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("record_door_judge_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string goodPath = (folder / "good.pdb").string(), heldPath = (folder / "held.pdb").string(),
                    savedPath = (folder / "saved.pdb").string();

  Fixture x;
  if (*rc::gen::element(0, 1, 1) == 0) x.db.Layout().SetRecordHeadersOn(false);
  drawn_records::DrawDatabase(x);
  x.db.SetFilePath(goodPath.c_str());
  RC_ASSERT(x.db.Save().ok);
  const std::string good = ReadFileText(goodPath);
  std::string gap;
  std::vector<hostile::FileRecord> fileRecords = hostile::FileRecords(good, &gap);
  const std::vector<Bytes> stored = Records(x.db);
  const Bytes lastStored = stored.back();
  // The file's last record is the database's last: the record whose place the drawn one takes.
  RC_ASSERT(Bytes(fileRecords.back().bytes.begin(), fileRecords.back().bytes.end()) == lastStored);

  const Door door = *rc::gen::element(kAppendRecordImage, kAppendRecordValues, kReplaceRecordValues, kTakeRecordImage);
  const int assign = door == kAppendRecordImage ? *rc::gen::element(0, 1) : 0;
  const Bytes body = DrawBody(x);
  // The record as the door takes it: a field list goes behind the lead the door gives it.
  Bytes image;
  if (door == kAppendRecordValues) {
    image.assign(x.db.GetInfo().recordHeadersOn ? 1 + kSyncHeaderSize : 1, 0);
    image[0] = x.db.GetInfo().recordHeadersOn ? kSyncHeaderSize : 0;
  } else if (door == kReplaceRecordValues) {
    image.assign(lastStored.begin(), lastStored.begin() + RecordBodyOffset(lastStored.data(),
                                                                           static_cast<uint32_t>(lastStored.size())));
  } else {
    image = DrawLead();
  }
  image.insert(image.end(), body.begin(), body.end());
  RC_PRE(image.size() <= static_cast<size_t>(kMaxRecordSize));
  RC_TAG(kDoorNames[door]);

  // The model: the file with the drawn record in the last record's place (a replacing door), or after it.
  const bool replaces = door == kReplaceRecordValues || door == kTakeRecordImage;
  hostile::FileRecord drawn;
  drawn.bytes.assign(image.begin(), image.end());
  drawn.uniqueId = fileRecords.back().uniqueId + (replaces ? 0 : 1);
  if (replaces) fileRecords.pop_back();
  fileRecords.push_back(drawn);
  hostile::WriteBytes(heldPath, hostile::FileWithRecords(good, fileRecords, gap));
  const Opened held = OpenFile(heldPath);
  RC_TAG(held.ok ? "opens" : "refused");

  OpenedDatabase o = OpenDatabaseObject(goodPath.c_str(), 0);
  RC_ASSERT(o.result.ok);
  CorvalinPDB& db = *o.db;
  const uint32_t last = db.GetRecordCount() - 1;
  bool accepted = false;
  switch (door) {
    case kAppendRecordImage:
      accepted = AppendRecordImageAsStored(db, image.data(), static_cast<uint32_t>(image.size()), assign, nullptr) >= 0;
      break;
    case kAppendRecordValues:
      accepted = AppendRecordValuesAsStored(db, body.data(), static_cast<uint32_t>(body.size())) >= 0;
      break;
    case kReplaceRecordValues:
      accepted = ReplaceRecordValuesAsStored(db, last, body.data(), static_cast<uint32_t>(body.size()));
      break;
    case kTakeRecordImage:
      accepted = TakeRecordImageAsStored(db, last, image.data(), static_cast<uint32_t>(image.size()));
      break;
  }
  if (accepted != held.ok)
    RC_FAIL(std::string(kDoorNames[door]) + (accepted ? " stored" : " refused") + " a record of " +
            std::to_string(image.size()) + " bytes, where the file holding it " +
            (held.ok ? "opens" : "is refused: " + held.cause));
  const std::vector<Bytes> now = Records(db);
  if (!accepted) {
    // Refused: the database as it was.
    RC_ASSERT(now == stored);
    return;
  }
  // Stored as the file's Open reads it: the whole image, or its field list where the door gives the lead.
  const Bytes& read = held.records.back();
  const Bytes& mine = now.back();
  RC_ASSERT(now.size() == held.records.size());
  const bool ownLead = door == kAppendRecordValues || (door == kAppendRecordImage && assign && x.db.GetInfo().recordHeadersOn);
  if (ownLead)
    RC_ASSERT(BodyOf(mine) == BodyOf(read));
  else
    RC_ASSERT(mine == read);
  for (size_t i = 0; i + 1 < now.size(); ++i) RC_ASSERT(now[i] == stored[i]);

  // Saved, the file opens and reads the same records.
  db.SetFilePath(savedPath.c_str());
  RC_ASSERT(db.Save().ok);
  const Opened saved = OpenFile(savedPath);
  if (!saved.ok) RC_FAIL("the saved file is refused: " + saved.cause);
  RC_ASSERT(saved.records == now);
  std::filesystem::remove_all(folder);
}
