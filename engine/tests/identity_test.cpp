// Record ids, sync headers, stamps and record keys: what makes two copies of a record recognisable.
#include "identity.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "dates.h"
#include "db_info.h"
#include "engine_test_support.h"

using namespace corvalin;

namespace {

class IdentityTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The tests below expect created and modified stamps of 1440 from this clock, so moving it
    // changes their expected numbers.
    clock.Set(946684800 + 86400);  // 2 January 2000 00:00, minute stamp 1,440
    info = std::make_unique<DbInfoRecord>();
  }
  std::unique_ptr<DbInfoRecord> info;
};

// Copies exactly 8 bytes from id, so every literal passed in must have at least 8 characters, such
// as "cdwinABC".
RecordKey Key(const char* id, uint32_t created, uint8_t flags, uint16_t serial) {
  RecordKey key;
  std::memcpy(key.id, id, 8);
  key.created = created;
  key.flags = flags;
  key.serial = serial;
  return key;
}

}  // namespace

TEST_F(IdentityTest, NewIdsCarryTheOriginTagAndTwoRandomValues) {
  // The expected bytes trace the scripted values: 0x7FFF puts its low byte 0xFF in id[5] and its
  // high byte 0x7F in id[6], then 0x1234 puts only its low byte 0x34 in id[7].
  random.script = {0x7FFF, 0x1234};
  uint8_t id[8];
  NewRecordId(id);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 5), "cdwin");
  EXPECT_EQ(id[5], 0xFF);
  EXPECT_EQ(id[6], 0x7F);
  EXPECT_EQ(id[7], 0x34);

  // Before any profile is set the fixture's ids start with "cdwin"; each of these four profiles
  // switches the five-byte tag to "pdblb".
  for (const EngineProfile* p :
       {&DataExchangeProfile(), &OdbcDriverProfile(), &DeviceSyncProfile(), &HandheldProfile()}) {
    SetEngineProfile(*p);
    NewRecordId(id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 5), "pdblb");
  }
}

// Byte 6 takes the high byte of a drawn value, so staying at or below 127 shows the default
// generator yields 15-bit values; the distinct-count check then guards against a stuck generator.
TEST_F(IdentityTest, ByteSixOfIdsFromTheDefaultGeneratorNeverExceeds127) {
  SetEngineRandom(nullptr);
  std::set<std::string> ids;
  for (int i = 0; i < 20000; ++i) {
    uint8_t id[8];
    NewRecordId(id);
    ASSERT_LE(id[6], 127);
    ids.insert(std::string(reinterpret_cast<char*>(id), 8));
  }
  EXPECT_GT(ids.size(), 19000u);  // the random bytes vary
}

// Two writers that each add a record at the same moment (the test's clock stands still) must not draw
// one id: processes forked from one parent, before and after the parent drew ids itself, each take the
// first id of the default generator.
TEST_F(IdentityTest, ProcessesStartedInOneSecondDrawDifferentIds) {
  SetEngineRandom(nullptr);
  // Forks one child at a time and reads its 8-byte id through a pipe; returns fewer than two ids
  // when pipe, fork or the child's write fails, which the size assertions then report.
  auto idsOfChildren = [] {
    std::vector<std::string> ids;
    for (int child = 0; child < 2; ++child) {
      int pipeEnds[2];
      if (::pipe(pipeEnds) != 0) return ids;
      const pid_t pid = ::fork();
      // The child exits with _exit so it runs no atexit handlers or test-framework teardown
      // inherited from the parent.
      if (pid == 0) {
        ::close(pipeEnds[0]);
        uint8_t id[8];
        NewRecordId(id);
        const ssize_t written = ::write(pipeEnds[1], id, sizeof id);
        ::_exit(written == static_cast<ssize_t>(sizeof id) ? 0 : 1);
      }
      ::close(pipeEnds[1]);
      char id[8] = {};
      size_t got = 0;
      // The pid check skips reading when fork failed; the loop is needed because a pipe read may
      // return fewer bytes than asked.
      while (pid > 0 && got < sizeof id) {
        const ssize_t r = ::read(pipeEnds[0], id + got, sizeof id - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      ::close(pipeEnds[0]);
      int status = 0;
      // Reaps the child so no zombie outlives the test.
      if (pid > 0) ::waitpid(pid, &status, 0);
      if (got == sizeof id) ids.emplace_back(id, sizeof id);
    }
    return ids;
  };
  const std::vector<std::string> before = idsOfChildren();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NE(before[0], before[1]);
  uint8_t own[8];
  // Drawing here advances the parent's generator, so the second pair of children inherits a used
  // state rather than a fresh one.
  NewRecordId(own);  // the parent's generator is in use now
  const std::vector<std::string> after = idsOfChildren();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0], after[1]);
  // The parent's next draw must also differ from the id of the first child forked after it.
  NewRecordId(own);
  EXPECT_NE(after[0], std::string(reinterpret_cast<char*>(own), 8));
}

TEST_F(IdentityTest, NewHeadersTakeTheSerialCounterAndOneStampOfNow) {
  info->nextSerial = 7;
  RecordSyncHeader a, b;
  // Non-zero alarm, flags and checkByte show that initialising clears them rather than leaving old
  // values.
  a.alarm = 99;
  a.flags = 0x20;
  a.checkByte = 5;
  InitRecordSyncHeader(&a, info.get());
  InitRecordSyncHeader(&b, info.get());
  EXPECT_EQ(a.serial, 7);
  EXPECT_EQ(b.serial, 8);
  // Each header takes the counter and advances it by one: 7 goes to a, 8 to b, leaving 9.
  EXPECT_EQ(info->nextSerial, 9u);
  EXPECT_EQ(a.created, 1440u);
  EXPECT_EQ(a.modified, 1440u);
  EXPECT_EQ(a.alarm, 0u);
  EXPECT_EQ(a.flags, 0);
  EXPECT_EQ(a.checkByte, 0);
  EXPECT_EQ(std::memcmp(a.id, "cdwin", 5), 0);

  // Made in the same minute, the two differ by serial and by id.
  RecordKey ka, kb;
  RecordKeyOfHeader(a, &ka);
  RecordKeyOfHeader(b, &kb);
  EXPECT_EQ(RecordKeysDiffer(ka, kb), 1);
  EXPECT_NE(std::memcmp(a.id, b.id, 8), 0);
  // With serials made equal the keys still differ, because the random id bytes differ.
  kb.serial = ka.serial;
  EXPECT_EQ(RecordKeysDiffer(ka, kb), 1);

  // Five minutes later the modified stamp becomes 1440 + 5 = 1445, while created stays put.
  clock.Advance(5 * 60);
  StampModified(&a);
  EXPECT_EQ(a.modified, 1445u);
  EXPECT_EQ(a.created, 1440u);
}

// Headers made together are the headers made one after another: serials, stamps, ids and every other
// byte, and the random source is left where the single calls leave it (counts around the lengths in
// which the random values are drawn at once).
TEST_F(IdentityTest, HeadersMadeTogetherAreTheHeadersMadeOneByOne) {
  for (size_t n : {0u, 1u, 100u, 128u, 129u, 300u}) {
    for (const char* tag : {"cdwin", "pdblb"}) {
      EngineProfile profile = DesktopProfile();
      profile.recordIdTag = tag;
      SetEngineProfile(profile);
      std::vector<RecordSyncHeader> single(n), together(n);
      for (RecordSyncHeader& h : together) {  // what the memory held before
        h.alarm = 3;
        h.flags = 0x10;
        h.checkByte = 9;
      }
      DbInfoRecord first, second;
      // With up to 300 headers from 65530, serials pass 65535; both counters are compared whole
      // afterwards.
      first.nextSerial = second.nextSerial = 65530;  // the 16-bit serials wrap
      SequenceRandom one, many;
      // Both sources get the same script, so equal headers mean both paths consumed the same
      // values in the same order.
      one.script = many.script = {0x7FFF, 0x1234, 0xFFFF, 0x00FF, 0x8001};
      SetEngineRandom(&one);
      // Passing the stamp 777 explicitly makes the result independent of the test clock.
      for (RecordSyncHeader& h : single) InitRecordSyncHeaderAt(&h, &first, 777);
      SetEngineRandom(&many);
      std::vector<RecordSyncHeader*> places;
      for (RecordSyncHeader& h : together) places.push_back(&h);
      InitRecordSyncHeadersAt(places.data(), n, &second, 777);
      // Restores the fixture's source before the comparisons so later calls cannot disturb one or
      // many.
      SetEngineRandom(&random);
      EXPECT_EQ(second.nextSerial, first.nextSerial) << n;
      // The next value from each source must match, proving the batch call drew exactly as many
      // values as the single calls.
      EXPECT_EQ(many.Next15(), one.Next15()) << n;
      for (size_t k = 0; k < n; ++k) {
        uint8_t a[kSyncHeaderSize], b[kSyncHeaderSize];
        // Comparing encoded bytes checks every field at once, not just the ones named in the key.
        EncodeRecordSyncHeader(single[k], a);
        EncodeRecordSyncHeader(together[k], b);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << n << " " << tag << " header " << k;
      }
    }
  }
}

TEST_F(IdentityTest, NewPopupItemHeaders) {
  // The counter holds 65536 after this call, so it is wider than the 16-bit serial it hands out.
  info->nextSerial = 65535;
  PopupItem item;
  item.level = 3;
  item.textOffset = 40;
  InitPopupItemHeader(&item, info.get());
  EXPECT_EQ(item.serial, 65535);
  EXPECT_EQ(info->nextSerial, 65536u);
  EXPECT_EQ(item.created, 1440u);
  EXPECT_EQ(item.modified, 1440u);
  // Init clears level and textOffset, which were set to non-zero values above.
  EXPECT_EQ(item.level, 0);
  EXPECT_EQ(item.textOffset, 0);
  EXPECT_EQ(item.flags, 0);
  clock.Advance(60);
  TouchModifiedStamp(&item);
  // One minute forward moves modified from 1440 to 1441.
  EXPECT_EQ(item.modified, 1441u);
  RecordKey key;
  RecordKeyOfItem(item, &key);
  EXPECT_EQ(key.serial, 65535);
  EXPECT_EQ(std::memcmp(key.id, item.id, 8), 0);
}

TEST_F(IdentityTest, KeyComparisonsIgnoreFlagsOnly) {
  const RecordKey base = Key("cdwinABC", 1000, 0, 12);
  const struct {
    RecordKey other;
    int differs;
  } cases[] = {
      {Key("cdwinABC", 1000, 0x40, 12), 0}, {Key("cdwinABC", 1000, 0, 13), 1},
      {Key("cdwinABC", 1001, 0, 12), 1},    {Key("cdwinABD", 1000, 0, 12), 1},
      {Key("pdblbABC", 1000, 0, 12), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordKeysDiffer(base, c.other), c.differs);
    RecordSyncHeader header;
    std::memcpy(header.id, c.other.id, 8);
    header.created = c.other.created;
    header.flags = c.other.flags;
    header.serial = c.other.serial;
    // A modified value far from anything in base shows the header comparison ignores it.
    header.modified = 5555;  // not part of the key
    EXPECT_EQ(KeyDiffersFromHeader(base, header), c.differs);
  }
  RecordKey copy;
  CopyRecordKey(Key("cdwinXYZ", 7, 0x20, 3), &copy);
  // The copy keeps the flags 0x20 even though comparison ignores them.
  EXPECT_EQ(RecordKeysDiffer(copy, Key("cdwinXYZ", 7, 0, 3)), 0);
  EXPECT_EQ(copy.flags, 0x20);
}

TEST_F(IdentityTest, EmptyKeysAreKnownByTheirIdBytes) {
  RecordKey key = Key("cdwinABC", 1000, 7, 12);
  SetEmptyRecordKey(&key);
  // An empty key has all 8 id bytes 0xFF and zero created, flags and serial.
  for (uint8_t b : key.id) EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(key.created, 0u);
  EXPECT_EQ(key.flags, 0);
  EXPECT_EQ(key.serial, 0);
  EXPECT_EQ(IsEmptyRecordKey(key), 1);
  // Changing the serial keeps the key empty, while changing one id byte to 0xFE does not, so
  // emptiness is judged by the id bytes alone.
  key.serial = 9;
  EXPECT_EQ(IsEmptyRecordKey(key), 1);
  key.id[7] = 0xFE;
  EXPECT_EQ(IsEmptyRecordKey(key), 0);
}

TEST_F(IdentityTest, FileKeysLayOutStampsLowFirstAndSerialsHighFirst) {
  const RecordKey key = Key("cdwinABC", 0x123456, 0x20, 0xBEEF);
  uint8_t bytes[14];
  EXPECT_EQ(EncodeRecordKeyTo(key, bytes), 14);
  // Traced: 8 id bytes, then created 0x123456 as three bytes low first (0x56 0x34 0x12), the flags
  // byte 0x20, then serial 0xBEEF high first (0xBE 0xEF), 14 bytes in all.
  const uint8_t expected[14] = {'c', 'd', 'w', 'i', 'n', 'A', 'B', 'C', 0x56, 0x34, 0x12, 0x20, 0xBE, 0xEF};
  EXPECT_EQ(std::memcmp(bytes, expected, 14), 0);
  RecordKey back;
  EXPECT_EQ(RecordKeyFromHeader(&back, bytes), 14);
  EXPECT_EQ(RecordKeysDiffer(key, back), 0);
  EXPECT_EQ(back.flags, 0x20);

  // The first 14 bytes of an encoded sync header are its key.
  RecordSyncHeader header;
  InitRecordSyncHeader(&header, info.get());
  header.flags = 0x20;
  // The image has one leading byte before the header, so the key is read from image + 1.
  uint8_t image[1 + kSyncHeaderSize + 4] = {};
  PutRecordSyncHeader(header, image);
  EXPECT_EQ(image[0], 22);
  RecordKey fromImage;
  RecordKeyFromHeader(&fromImage, image + 1);
  EXPECT_EQ(KeyDiffersFromHeader(fromImage, header), 0);
  EXPECT_EQ(fromImage.flags, 0x20);
}

TEST_F(IdentityTest, SyncHeadersOfRecordImages) {
  RecordSyncHeader header;
  InitRecordSyncHeader(&header, info.get());
  header.flags = 0x20;
  header.alarm = 0x010203;
  uint8_t image[1 + kSyncHeaderSize + 2] = {};
  PutRecordSyncHeader(header, image);
  EXPECT_EQ(HasSyncHeader(image, sizeof image), 1);
  // A length of kSyncHeaderSize cannot hold the leading byte plus the header, so it is rejected.
  EXPECT_EQ(HasSyncHeader(image, kSyncHeaderSize), 0);  // too short for its header
  RecordSyncHeader decoded;
  EXPECT_EQ(DecodeImageSyncHeader(image, sizeof image, &decoded), 1);
  // A default-constructed key must differ from a real header, so a match below means the decoded
  // key is right.
  EXPECT_EQ(KeyDiffersFromHeader(RecordKey{}, decoded), 1);
  RecordKey key;
  RecordKeyOfHeader(header, &key);
  EXPECT_EQ(KeyDiffersFromHeader(key, decoded), 0);
  EXPECT_EQ(decoded.alarm, 0x010203u);
  EXPECT_EQ(decoded.modified, header.modified);

  // This four-byte image is too short to hold a sync header.
  const uint8_t noHeader[4] = {0, 0xFF, 0xFF, 0};
  EXPECT_EQ(HasSyncHeader(noHeader, sizeof noHeader), 0);
  EXPECT_EQ(DecodeImageSyncHeader(noHeader, sizeof noHeader, &decoded), 0);

  // Encrypted fields: marked in the layout and flagged in the record's header.
  info->fields[3].encrypted = 1;
  // Field 3 counts as encrypted only when both the layout marks it and the header carries flag
  // 0x20; clearing the flags below turns the answer to 0.
  EXPECT_EQ(IsFieldEncrypted(image, sizeof image, 3, *info), 1);
  EXPECT_EQ(IsFieldEncrypted(image, sizeof image, 4, *info), 0);
  // Indices past the field table or negative give 0.
  EXPECT_EQ(IsFieldEncrypted(image, sizeof image, 100, *info), 0);
  EXPECT_EQ(IsFieldEncrypted(image, sizeof image, -1, *info), 0);
  EXPECT_EQ(IsFieldEncrypted(noHeader, sizeof noHeader, 3, *info), 0);
  header.flags = 0;
  PutRecordSyncHeader(header, image);
  EXPECT_EQ(IsFieldEncrypted(image, sizeof image, 3, *info), 0);
}

TEST_F(IdentityTest, AlarmsAndTheAlarmRecordKey) {
  RecordSyncHeader header;
  InitRecordSyncHeader(&header, info.get());
  EXPECT_EQ(HasAlarm(header), 0);
  // Any non-zero alarm value counts; 0x010000 has only a high bit set.
  header.alarm = 0x010000;
  EXPECT_EQ(HasAlarm(header), 1);
  // Stores this header's key in the database info, where it must match the header field for field.
  SetAlarmRecordKey(header, info.get());
  EXPECT_EQ(KeyDiffersFromHeader(info->alarmRecordKey, header), 0);
}

TEST_F(IdentityTest, BigEndianWords) {
  const uint8_t bytes[2] = {0xFF, 0xFE};
  uint16_t u;
  int32_t s;
  EXPECT_EQ(GetUInt16BE(&u, bytes), 2);
  EXPECT_EQ(u, 0xFFFE);
  EXPECT_EQ(GetBigEndian16(&s, bytes), 2);
  // The same bytes 0xFF 0xFE read as 65534 unsigned and as -2 when read signed; each getter
  // returns the 2 bytes consumed.
  EXPECT_EQ(s, -2);
  uint8_t out[2];
  EXPECT_EQ(PutBigEndian16(0x1234, out), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
}
