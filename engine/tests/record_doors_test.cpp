// The record doors, generated: a drawn database whose values run past their fields' lengths (a Text
// longer than its field, Notes of up to some 60,000 characters, Float texts with more places than their
// field shows, one-byte Images) meets one to three drawn operations in turn that write records: a
// field's type change, a copy or a move into another database of the same or another layout (or a copy
// within the database), the encryption of marked fields and its way back, or the keeping record writer
// with a drawn set of fields it takes from the buffer. Each is held to one rule, written from what the
// operation is asked to do: every value it was not asked to change is, byte for byte, the value it was.
// A failure prints RapidCheck's seed (RC_PARAMS="seed=N" runs it again).
#include <rapidcheck.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "database_layout.h"
#include "drawn_records.h"
#include "encryption.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "identity.h"
#include "kept_values.h"
#include "layout_fixtures.h"
#include "links.h"
#include "long_texts.h"
#include "record_image.h"
#include "type_change.h"
#include "internal/field_bytes.h"

using namespace corvalin;
using drawn_records::DrawnField;
using drawn_records::Fixture;
using drawn_records::StoredBytes;

namespace {

using Values = std::vector<std::vector<uint8_t>>;  // a record's stored values, field by field

// Every record's stored values (fields 0 .. count-1).
std::vector<Values> AllValues(const CorvalinPDB& db, size_t count) {
  std::vector<Values> all;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) all.push_back(drawn_records::StoredRecord(db, i, count));
  return all;
}

// Whether the record's values outside `changed` are the ones of `was`; names the first that is not.
void HoldKept(const Values& was, const Values& now, const std::vector<bool>& changed, const std::string& what) {
  RC_ASSERT(was.size() == now.size());
  for (size_t j = 0; j < was.size(); ++j) {
    if (changed[j]) continue;
    if (was[j] != now[j])
      RC_FAIL(what + ": field " + std::to_string(j) + " held " + std::to_string(was[j].size()) + " bytes, now " +
              std::to_string(now[j].size()));
  }
}

// The fields that hold no value (Not Used): their bytes are no value an operation keeps.
std::vector<bool> WithoutValue(const Fixture& x) {
  std::vector<bool> none(x.fields.size(), false);
  for (size_t j = 0; j < x.fields.size(); ++j) none[j] = x.db.GetInfo().fields[static_cast<int>(j)].type == kFieldNotUsed;
  return none;
}

// A database drawn as drawn_records draws one, with one record more whose Notes are long (up to some
// 60,000 characters together, so that a record and a header of 22 bytes stay below 65,535).
void DrawLongDatabase(Fixture& x) {
  // At times a database without record headers (a copy into one with them grows each record by 22
  // bytes).
  if (*rc::gen::element(0, 1, 2) == 0) x.db.Layout().SetRecordHeadersOn(false);
  drawn_records::DrawDatabase(x);
  // At times sorted by a drawn field: a store that sorts moves the record it stores.
  if (*rc::gen::arbitrary<bool>()) {
    const auto field = static_cast<uint8_t>(*rc::gen::inRange<size_t>(0, x.fields.size()));
    const auto direction = static_cast<uint8_t>(*rc::gen::element(0, 1));
    EditLayout(x.db, [&](DbInfoRecord& layout) { layout.sortKeys[0] = {field, direction}; });
  }
  // At times a field made Not Used over its stored bytes (as a file of another program may hold them):
  // a Not Used field holds no value, so no rule below asks its bytes to stay.
  if (x.fields.size() > 1 && *rc::gen::element(0, 1, 2, 3) == 0) {
    const size_t j = *rc::gen::inRange<size_t>(0, x.fields.size());
    x.db.Layout().SetFieldType(static_cast<int>(j), kFieldNotUsed);
    x.fields[j].type = kFieldNotUsed;
  }
  size_t notes = 0;
  for (const DrawnField& f : x.fields) notes += f.type == kFieldNote ? 1 : 0;
  if (notes == 0 || !*rc::gen::arbitrary<bool>()) return;
  // The other values first: the Notes share what is left of 60,000 bytes.
  std::vector<std::vector<uint8_t>> values(kFieldCount);
  size_t others = 0;
  for (size_t j = 0; j < x.fields.size(); ++j) {
    if (x.fields[j].type == kFieldNote) continue;
    values[j] = drawn_records::DrawStoredValue(x.fields[j], x.keys);
    others += values[j].size();
  }
  RC_PRE(others < 50000);
  const size_t each = std::min<size_t>(*rc::gen::element<size_t>(20000, 40000, 60000), (60000 - others) / notes);
  for (size_t j = 0; j < x.fields.size(); ++j) {
    if (x.fields[j].type != kFieldNote) continue;
    const std::string text = drawn_records::DrawText(each - 1);
    values[j].assign(text.begin(), text.end());
    values[j].push_back(0);
  }
  std::vector<uint8_t> body;
  for (const std::vector<uint8_t>& v : values) {
    body.push_back(static_cast<uint8_t>(v.size()));
    body.push_back(static_cast<uint8_t>(v.size() >> 8));
    body.insert(body.end(), v.begin(), v.end());
  }
  RC_ASSERT(AppendRecordValuesAsStored(x.db, body.data(), static_cast<uint32_t>(body.size())) >= 0);
}

// ---- The operations ----

// Field j takes a new type (a question, where one is asked, answered No): every other value stays.
void TypeChange(Fixture& x) {
  const size_t count = x.fields.size();
  const std::vector<bool> none = WithoutValue(x);
  const int j = *rc::gen::inRange<int>(0, static_cast<int>(count));
  const int type = *rc::gen::element(kFieldText, kFieldFloat, kFieldInteger, kFieldCheckBox, kFieldDate, kFieldTime,
                                     kFieldNote, kFieldNotUsed, kFieldUnique);
  const int length = *rc::gen::inRange(1, 41);
  RC_TAG("type change");
  const std::vector<Values> before = AllValues(x.db, count);
  ChangeFieldType(&x.db, j, type, length);
  x.fields[static_cast<size_t>(j)] = {type, type == kFieldText || type == kFieldFloat ? length : 0};
  const std::vector<Values> after = AllValues(x.db, count);
  std::vector<bool> changed = none;
  changed[static_cast<size_t>(j)] = true;
  RC_ASSERT(before.size() == after.size());
  for (size_t i = 0; i < before.size(); ++i) HoldKept(before[i], after[i], changed, "type change");
}

// A layout for the target of a copy: the source's, or with some types and Text lengths drawn anew.
void DrawTargetLayout(const Fixture& x, CorvalinPDB& target, std::vector<bool>* differs) {
  target.Layout().SetRecordHeadersOn(*rc::gen::arbitrary<bool>());
  const bool same = *rc::gen::arbitrary<bool>();
  differs->assign(x.fields.size(), false);
  for (int j = 0; j < kFieldCount; ++j) {
    FieldDefinition d = x.db.GetInfo().fields[j];
    if (!same && j < static_cast<int>(x.fields.size())) {
      switch (*rc::gen::element(0, 1, 2, 3)) {
        case 0:  // another type
          d.type = *rc::gen::element(kFieldText, kFieldNote, kFieldInteger, kFieldDate, kFieldCheckBox, kFieldNotUsed);
          d.length = 12;
          break;
        case 1:  // the same type, a Text length drawn anew
          if (d.type == kFieldText) d.length = *rc::gen::inRange(1, 41);
          break;
        default: break;
      }
    }
    target.Layout().SetFieldDefinition(j, d);
    if (j < static_cast<int>(x.fields.size()))
      (*differs)[static_cast<size_t>(j)] = d.type != x.db.GetInfo().fields[j].type;
  }
}

// Every record copied or moved to another database: a value of a field of one type in both layouts
// arrives whole; a moved record leaves the source only when its copy arrived whole (a value carried into
// a field of another type that changed or was refused keeps the record in the source); a copy leaves the
// source as it was.
void CopyOrMove(Fixture& x) {
  const size_t count = x.fields.size();
  const bool within = *rc::gen::element(0, 1, 2, 3) == 0;
  const bool move = !within && *rc::gen::arbitrary<bool>();
  RC_TAG(within ? "copy within" : move ? "move" : "copy");
  CorvalinPDB other;
  std::vector<bool> differs(count, false);
  if (!within) DrawTargetLayout(x, other, &differs);
  CorvalinPDB& target = within ? x.db : other;
  const std::vector<bool> none = WithoutValue(x);
  const std::vector<Values> before = AllValues(x.db, count);
  const uint32_t n = x.db.GetRecordCount();
  std::vector<uint32_t> listed(n);
  for (uint32_t i = 0; i < n; ++i) listed[i] = i;
  uint32_t deleted = 0;
  const uint32_t copied = CopyRecordListToDatabase(&x.db, &target, listed, move ? 1 : 0, nullptr, nullptr, &deleted);
  // Every drawn record fits a record of the target with its values whole: each arrives. A sorted target
  // takes the copies in among its records, so each source record is looked for among them. Where the
  // layouts differ in no type every record counts as arrived whole.
  const bool anyDiffers = std::find(differs.begin(), differs.end(), true) != differs.end();
  RC_ASSERT(copied <= n);
  if (!anyDiffers) RC_ASSERT(copied == n);
  RC_ASSERT(target.GetRecordCount() == (within ? 2 * n : n));
  std::vector<Values> held = AllValues(target, count);
  auto arrived = [&](const Values& from, const Values& copy) {
    for (size_t j = 0; j < count; ++j)
      if (!differs[j] && !none[j] && !from[j].empty() && copy[j] != from[j]) return false;
    return true;
  };
  // Within the database the originals are among the records too: each record of the source twice.
  const int times = within ? 2 : 1;
  for (uint32_t r = 0; r < n; ++r) {
    for (int t = 0; t < times; ++t) {
      const auto it = std::find_if(held.begin(), held.end(), [&](const Values& v) { return arrived(before[r], v); });
      if (it == held.end())
        RC_FAIL("copy: no record of the target holds the values of source record " + std::to_string(r) + " whole");
      held.erase(it);
    }
  }
  if (move) {
    // The records moved are those counted; the others stay in the source as they were.
    RC_ASSERT(deleted == copied);
    RC_ASSERT(x.db.GetRecordCount() == n - deleted);
    std::vector<Values> left = AllValues(x.db, count);
    for (const Values& v : left) {
      const auto it = std::find(before.begin(), before.end(), v);
      if (it == before.end()) RC_FAIL("move: a record left in the source is none of the records it held");
    }
  } else if (!within) {
    for (uint32_t i = 0; i < n; ++i)
      HoldKept(before[i], drawn_records::StoredRecord(x.db, i, count), none, "source");
  }
}

// Drawn fields marked to be enciphered, every record enciphered, then deciphered (by Decrypt All or as
// a save's reading copy): the values of fields not marked stay as they were throughout.
void Encryption(Fixture& x) {
  const size_t count = x.fields.size();
  std::vector<bool> marked = WithoutValue(x);
  for (size_t j = 0; j < count; ++j) {
    FieldDefinition d = x.db.GetInfo().fields[static_cast<int>(j)];
    if (IsFramedEncryptedType(d.type) && *rc::gen::arbitrary<bool>()) {
      d.encrypted = 1;
      x.db.Layout().SetFieldDefinition(static_cast<int>(j), d);
    }
    if (d.encrypted) marked[j] = true;  // marked now or by an operation before
  }
  x.db.Layout().SetRecordHeadersOn(true);
  const std::vector<Values> before = AllValues(x.db, count);
  const CipherKey key("doors");
  for (uint32_t i = 0; i < x.db.GetRecordCount(); ++i) EncryptRecordAt(x.db, i, key);
  std::vector<Values> now = AllValues(x.db, count);
  for (size_t i = 0; i < before.size(); ++i) HoldKept(before[i], now[i], marked, "encryption");
  const bool reading = *rc::gen::arbitrary<bool>();
  RC_TAG(reading ? "encryption, reading copy" : "encryption, decrypt all");
  if (reading)
    DecipherForReading(x.db, key);
  else
    DecryptAllWithKey(x.db, key, 1);
  now = AllValues(x.db, count);
  for (size_t i = 0; i < before.size(); ++i) HoldKept(before[i], now[i], marked, "decryption");
}

// The keeping writer over a drawn record with a drawn set of fields from the buffer (a Text or Note of
// them given a new short text): every other value stays, each new text is stored as given.
void KeepingWriter(Fixture& x) {
  RC_TAG("keeping writer");
  const size_t count = x.fields.size();
  const uint32_t i = *rc::gen::inRange<uint32_t>(0, x.db.GetRecordCount());
  const bool resort = *rc::gen::arbitrary<bool>();
  const Values before = drawn_records::StoredRecord(x.db, i, count);
  std::vector<uint8_t> buffer(x.db.FullRecordSize());
  RC_ASSERT(x.db.ExpandRecord(i, buffer.data()) == 1);
  FieldMask mask;
  std::vector<bool> changed = WithoutValue(x);
  std::vector<std::string> given(count);
  for (size_t j = 0; j < count; ++j) {
    if (!*rc::gen::arbitrary<bool>()) continue;
    mask.set(j);
    changed[j] = true;
    const int type = x.fields[j].type;
    if (type == kFieldText || type == kFieldNote) {
      // A text the slot holds with its terminator.
      const size_t room = static_cast<size_t>(std::max(FieldDataLength(static_cast<int>(j), x.db) - 1, 0));
      given[j] = std::string("new " + std::to_string(j)).substr(0, room);
      std::vector<uint8_t> slot(room + 1, 0);
      std::memcpy(slot.data(), given[j].data(), given[j].size());
      SetFieldValue(static_cast<int>(j), slot.data(), buffer.data(), x.db);
    }
  }
  uint32_t index = i;
  RC_ASSERT(PutRecordKeepingValues(x.db, &index, buffer.data(), resort ? 1 : 0, 0, mask) == 1);
  const Values now = drawn_records::StoredRecord(x.db, index, count);
  HoldKept(before, now, changed, "keeping writer");
  for (size_t j = 0; j < count; ++j)
    if (!given[j].empty()) RC_ASSERT(drawn_records::StoredText(now[j]) == given[j]);
}

class RecordDoorsTest : public EngineTest {};

std::vector<uint8_t> ImageOf(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  return image ? std::vector<uint8_t>(image, image + size) : std::vector<uint8_t>();
}

// The doors that take bytes, each held to its rule over a record of a 5,000-character Title (a Text of
// 30) and a 10,000-character Note: a new record of an image or of a field list, a field list or a
// whole image over record i, a sync header; each stores what it is given byte for byte and nothing else.
TEST_F(RecordDoorsTest, TheDoorsThatTakeBytesStoreThemWhole) {
  std::unique_ptr<CorvalinPDB> db = long_texts::LongTextsDatabase();
  ASSERT_TRUE(db);
  const std::vector<uint8_t> longOne = ImageOf(*db, 0), shortOne = ImageOf(*db, 1);
  const uint32_t lead = RecordBodyOffset(longOne.data(), static_cast<uint32_t>(longOne.size()));
  const std::vector<uint8_t> longBody(longOne.begin() + lead, longOne.end());

  // A new record of a whole image.
  const int appended = db->AppendRecordImage(longOne.data(), static_cast<uint32_t>(longOne.size()), 0, nullptr);
  ASSERT_EQ(appended, 2);
  EXPECT_EQ(ImageOf(*db, 2), longOne);

  // A new record of a field list: a new header, the list as given.
  const int listed = db->AppendRecordValues(longBody.data(), static_cast<uint32_t>(longBody.size()));
  ASSERT_EQ(listed, 3);
  const std::vector<uint8_t> fromList = ImageOf(*db, 3);
  EXPECT_EQ(std::vector<uint8_t>(fromList.begin() + lead, fromList.end()), longBody);

  // Record 1's field list replaced: its lead as it was.
  ASSERT_TRUE(db->ReplaceRecordValues(1, longBody.data(), static_cast<uint32_t>(longBody.size())));
  std::vector<uint8_t> expected(shortOne.begin(), shortOne.begin() + lead);
  expected.insert(expected.end(), longBody.begin(), longBody.end());
  EXPECT_EQ(ImageOf(*db, 1), expected);

  // Record 1 taken whole from another copy (the short record): byte for byte, not marked changed.
  ASSERT_EQ(db->MarkRecordDirty(1), 1);
  ASSERT_TRUE(db->TakeRecordImage(1, shortOne.data(), static_cast<uint32_t>(shortOne.size())));
  EXPECT_EQ(ImageOf(*db, 1), shortOne);
  EXPECT_EQ(db->GetRecordEntry(1)->attributes & 0x40, 0);

  // A sync header: the 22 bytes behind the header-length byte, nothing else.
  RecordSyncHeader header;
  ASSERT_EQ(db->GetRecordHeader(0, &header), 1);
  header.alarm = 12345;
  header.serial = 77;
  ASSERT_EQ(db->SetRecordHeader(0, header), 1);
  const std::vector<uint8_t> now = ImageOf(*db, 0);
  ASSERT_EQ(now.size(), longOne.size());
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + lead, now.end()), longBody);
  RecordSyncHeader stored;
  ASSERT_EQ(db->GetRecordHeader(0, &stored), 1);
  EXPECT_EQ(stored.alarm, 12345u);
  EXPECT_EQ(stored.serial, 77);

  // Refusals leave the record as it was: an image over 65,535 bytes, a missing record.
  std::vector<uint8_t> tooLong(65536, 0);
  EXPECT_FALSE(db->TakeRecordImage(1, tooLong.data(), static_cast<uint32_t>(tooLong.size())));
  EXPECT_EQ(ImageOf(*db, 1), shortOne);
  EXPECT_FALSE(db->ReplaceRecordValues(9, longBody.data(), static_cast<uint32_t>(longBody.size())));
  EXPECT_LT(db->AppendRecordImage(tooLong.data(), static_cast<uint32_t>(tooLong.size()), 0, nullptr), 0);
  EXPECT_EQ(db->GetRecordCount(), 4u);
}


// Records without a sync header (another tool left them so) edited by the keeping writer with a stamp:
// each gets a key of its own, never the all-zero key its buffer held, so that no two share one.
TEST_F(RecordDoorsTest, AnEditedRecordWithoutAHeaderGetsAKeyOfItsOwn) {
  std::unique_ptr<CorvalinPDB> db = long_texts::LongTextsDatabase();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->GetInfo().recordHeadersOn);
  for (uint32_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t> image = ImageOf(*db, i);
    const uint32_t lead = RecordBodyOffset(image.data(), static_cast<uint32_t>(image.size()));
    std::vector<uint8_t> without{0};
    without.insert(without.end(), image.begin() + lead, image.end());
    ASSERT_TRUE(db->TakeRecordImage(i, without.data(), static_cast<uint32_t>(without.size())));
  }
  RecordSyncHeader keys[2];
  for (uint32_t i = 0; i < 2; ++i) {
    RecordBuffer buffer = db->GetRecordCopy(i);
    ASSERT_TRUE(buffer);
    uint32_t index = i;
    ASSERT_EQ(PutRecordKeepingValues(*db, &index, buffer.get(), 0, 1), 1);
    ASSERT_EQ(db->GetRecordHeader(index, &keys[i]), 1);
    const RecordSyncHeader zero;
    EXPECT_FALSE(keys[i].serial == zero.serial && keys[i].created == zero.created &&
                 std::equal(std::begin(keys[i].id), std::end(keys[i].id), std::begin(zero.id)));
  }
  EXPECT_FALSE(keys[0].serial == keys[1].serial && keys[0].created == keys[1].created &&
               std::equal(std::begin(keys[0].id), std::end(keys[0].id), std::begin(keys[1].id)));
  EXPECT_TRUE(db->IsModified());
}

TEST_F(RecordDoorsTest, EveryValueAnOperationWasNotAskedToChangeStaysWhole) {
  const bool held = rc::check("each door's operation keeps every value it was not asked to change", [this] {
    host.yesNoAnswers.clear();
    Fixture x;
    DrawLongDatabase(x);
    // One to three operations in turn, each held to its rule over what the one before left.
    const int steps = *rc::gen::element(1, 1, 2, 3);
    for (int step = 0; step < steps && x.db.GetRecordCount() > 0; ++step) {
      switch (*rc::gen::element(0, 1, 2, 3)) {
        case 0: TypeChange(x); break;
        case 1: CopyOrMove(x); break;
        case 2: Encryption(x); break;
        default: KeepingWriter(x); break;
      }
    }
  });
  EXPECT_TRUE(held);
}

}  // namespace
