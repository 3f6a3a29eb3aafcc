// The file container's codecs as tables of bytes (file header, record list entry, sync header, record
// key, popup item header, deleted entry), the header of a new database, the bounded field walk, and a
// container written with these primitives as read by an independent PDB reader.
#include "pdb_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db_info.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "record_io.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

// Adds nothing to EngineTest, so each test runs with that fixture's setup and teardown.
class PdbFormatTest : public EngineTest {};

// A header whose every member has a distinct value.
PdbHeader SampleHeader() {
  // Every member gets a distinct value, so a member written at the wrong offset, or with its bytes
  // swapped, shows up in the byte comparison.
  PdbHeader h;
  // Zeroing the whole name first leaves the bytes after "Inventory" at zero, as in the 32-byte
  // name field of SampleHeaderBytes.
  std::memset(h.name, 0, sizeof h.name);
  std::strcpy(h.name, "Inventory");
  h.attributes = 0x0108;
  h.version = 0x0203;
  h.creationDate = 0x11223344;
  h.modificationDate = 0x55667788;
  h.lastBackupDate = 0x99AABBCC;
  // 86 is 0x56, the last byte of the modification number at bytes 48..51 of the image.
  h.modificationNumber = 86;
  h.appInfoID = 0x00000380;
  h.sortInfoID = 0x01020304;
  h.type = kTypeDATA;
  h.creator = kCreatorCrvl;
  h.uniqueIDSeed = 0x0A0B0C0D;
  h.nextRecordListID = 0x0E0F1011;
  h.numRecords = 0x0067;
  return h;
}

// The 78-byte image of SampleHeader is the 32-byte name, then each member high byte first in the
// order SampleHeader sets them. Attributes and version sit at 32 and 34, the three dates at 36, 40
// and 44, and the modification number at 48. The app-info and sort-info IDs follow at 52 and 56,
// and type and creator as four characters each at 60 and 64. The seed is at 68, the next record
// list ID at 72 and the record count at 76.
Bytes SampleHeaderBytes() {
  Bytes b(32, 0);
  std::memcpy(b.data(), "Inventory", 9);
  const Bytes rest{0x01, 0x08, 0x02, 0x03, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                   0x99, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x00, 0x56, 0x00, 0x00, 0x03, 0x80,
                   0x01, 0x02, 0x03, 0x04, 'D',  'A',  'T',  'A',  'C',  'r',  'v',  'l',
                   0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x00, 0x67};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

}  // namespace

TEST_F(PdbFormatTest, FileHeaderEncodesAndDecodesByteForByte) {
  const Bytes expected = SampleHeaderBytes();
  // Checks the table itself first, so a miscounted row fails here rather than as a confusing byte
  // mismatch.
  ASSERT_EQ(expected.size(), 78u);
  uint8_t out[78];
  // Both codecs return the number of bytes they handle, 78 for a header.
  EXPECT_EQ(EncodePdbHeader(SampleHeader(), out), 78);
  EXPECT_EQ(Bytes(out, out + 78), expected);

  PdbHeader h;
  EXPECT_EQ(DecodePdbHeader(&h, expected.data()), 78);
  EXPECT_STREQ(h.name, "Inventory");
  EXPECT_EQ(h.attributes, 0x0108);
  EXPECT_EQ(h.creationDate, 0x11223344u);
  EXPECT_EQ(h.lastBackupDate, 0x99AABBCCu);
  EXPECT_EQ(h.type, kTypeDATA);
  EXPECT_EQ(h.creator, kCreatorCrvl);
  EXPECT_EQ(h.numRecords, 0x67);
  // Encoding the decoded header again must reproduce the image, so nothing the decoder reads is
  // lost or altered.
  EncodePdbHeader(h, out);
  EXPECT_EQ(Bytes(out, out + 78), expected);
}

TEST_F(PdbFormatTest, ACreationDateAfterTheModificationDateTakesTheModificationDate) {
  Bytes bytes = SampleHeaderBytes();
  bytes[36] = 0x60;  // creation 0x60223344 > modification 0x55667788
  PdbHeader h;
  // Decoding replaces a creation date later than the modification date with the modification date.
  DecodePdbHeader(&h, bytes.data());
  EXPECT_EQ(h.creationDate, 0x55667788u);

  PdbHeader w = SampleHeader();
  w.creationDate = 0x60000000;
  uint8_t out[78];
  // The encoder keeps the same rule: bytes 36..39, the creation date, come out as the modification
  // date 0x55667788.
  EncodePdbHeader(w, out);
  EXPECT_EQ(Bytes(out + 36, out + 40), (Bytes{0x55, 0x66, 0x77, 0x88}));
}

TEST_F(PdbFormatTest, AHeaderNameWithoutItsEndIsCutAt31Characters) {
  Bytes bytes = SampleHeaderBytes();
  // All 32 name bytes are 'N', leaving no terminating zero inside the field.
  std::memset(bytes.data(), 'N', 32);
  PdbHeader h;
  DecodePdbHeader(&h, bytes.data());
  // The decoder keeps 31 characters and adds a terminator.
  EXPECT_EQ(std::strlen(h.name), 31u);
}

TEST_F(PdbFormatTest, NewDatabaseHeaderByProfile) {
  PdbHeader h;
  // InitPdbHeader keeps the first 31 characters, so the name ends with the space after "than".
  InitPdbHeader("A name that is far longer than thirty-one characters", &h);
  EXPECT_EQ(std::string(h.name), "A name that is far longer than ");
  uint8_t out[78];
  EncodePdbHeader(h, out);
  // Under the fixture's profile a new header has attributes 0x0008, version 0 and two fixed,
  // different dates. It has no backup date, modification number 86, app-info ID 0x1A0 and no sort
  // info. The type is DATA, the creator Crvl, and the seed, next list ID and record count are
  // zero.
  const Bytes expected{0x00, 0x08, 0x00, 0x00, 0x35, 0x48, 0xE7, 0xFE, 0x35, 0x48, 0xE8, 0x03,
                       0,    0,    0,    0,    0x00, 0x00, 0x00, 0x56, 0x00, 0x00, 0x01, 0xA0,
                       0,    0,    0,    0,    'D',  'A',  'T',  'A',  'C',  'r',  'v',  'l',
                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  // Only bytes 32..77 are compared here; the name was checked on its own.
  EXPECT_EQ(Bytes(out + 32, out + 78), expected);

  // Under each of these five profiles a new database takes the creator code as its type.
  for (const EngineProfile* p : {&FormsDesignerProfile(), &DataExchangeProfile(), &OdbcDriverProfile(),
                                 &DeviceSyncProfile(), &HandheldProfile()}) {
    SetEngineProfile(*p);
    InitPdbHeader("x", &h);
    EXPECT_EQ(h.type, kCreatorCrvl);
  }
  // DesktopProfile gives type DATA again, and a null name leaves the name empty.
  SetEngineProfile(DesktopProfile());
  InitPdbHeader(nullptr, &h);
  EXPECT_EQ(h.type, kTypeDATA);
  EXPECT_STREQ(h.name, "");
}

TEST_F(PdbFormatTest, RecordListEntryReversesTheUniqueId) {
  // The offset 0x00012345 is stored high byte first, then the attribute byte 0x40, then the unique
  // ID bytes in the reverse of the order uniqueId holds them.
  const Bytes file{0x00, 0x01, 0x23, 0x45, 0x40, 0x03, 0x02, 0x01};
  RecordListEntry e;
  EXPECT_EQ(DecodeRecordListEntry(&e, file.data()), 8);
  EXPECT_EQ(e.offset, 0x12345u);
  EXPECT_EQ(e.attributes, 0x40);
  EXPECT_EQ(Bytes(e.uniqueId, e.uniqueId + 3), (Bytes{0x01, 0x02, 0x03}));
  uint8_t out[8];
  // Encoding reverses the ID once more, giving back the file bytes.
  EXPECT_EQ(EncodeRecordListEntry(e, out), 8);
  EXPECT_EQ(Bytes(out, out + 8), file);
}

TEST_F(PdbFormatTest, HeaderKeyItemAndDeletedEntryLayouts) {
  // Eight ID bytes shared by all four layouts below, each of which starts with them.
  const uint8_t id[8] = {'c', 'd', 'w', 'i', 'n', 0x11, 0x22, 0x33};

  RecordSyncHeader h;
  std::memcpy(h.id, id, 8);
  h.created = 0x0A0B0C;
  h.flags = 0x20;
  h.serial = 0x1234;
  h.modified = 0x010203;
  h.alarm = 0x040506;
  h.checkByte = 0x77;
  h.lastByte = 0x88;
  // The 22-byte sync header mixes byte orders. After the 8-byte ID come created as three bytes low
  // byte first, then flags, the serial high byte first, modified and alarm low byte first, and
  // finally the check byte and last byte.
  const Bytes headerBytes{'c',  'd',  'w',  'i',  'n',  0x11, 0x22, 0x33, 0x0C, 0x0B, 0x0A,
                          0x20, 0x12, 0x34, 0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x77, 0x88};
  uint8_t out[22];
  EXPECT_EQ(EncodeRecordSyncHeader(h, out), 22);
  EXPECT_EQ(Bytes(out, out + 22), headerBytes);
  RecordSyncHeader back;
  EXPECT_EQ(DecodeRecordSyncHeader(&back, headerBytes.data()), 22);
  EXPECT_EQ(back.created, h.created);
  EXPECT_EQ(back.serial, h.serial);
  EXPECT_EQ(back.modified, h.modified);
  EXPECT_EQ(back.alarm, h.alarm);
  EXPECT_EQ(back.checkByte, 0x77);
  EXPECT_EQ(back.lastByte, 0x88);
  // Writing through RecordIOMemory must emit the same 22 bytes and advance position by exactly
  // that many.
  RecordIOMemory io;
  WriteRecordSyncHeader(h, io);
  EXPECT_EQ(Bytes(io.Data(), io.Data() + io.position), headerBytes);

  RecordKey k;
  std::memcpy(k.id, id, 8);
  k.created = 0x0A0B0C;
  k.flags = 0x40;
  // 0xFFFE checks that the top bits of the serial survive the round trip.
  k.serial = 0xFFFE;
  // The 14-byte key is the first 14 bytes of the sync header layout: ID, created, flags and
  // serial.
  const Bytes keyBytes{'c', 'd', 'w', 'i', 'n', 0x11, 0x22, 0x33, 0x0C, 0x0B, 0x0A, 0x40, 0xFF, 0xFE};
  EXPECT_EQ(EncodeRecordKey(k, out), 14);
  EXPECT_EQ(Bytes(out, out + 14), keyBytes);
  RecordKey kb;
  EXPECT_EQ(DecodeRecordKey(&kb, keyBytes.data()), 14);
  EXPECT_EQ(kb.serial, 0xFFFE);
  EXPECT_EQ(kb.created, 0x0A0B0Cu);

  PopupItem item;
  std::memcpy(item.id, id, 8);
  item.created = 0x0A0B0C;
  item.flags = 0x40;
  item.serial = 0x0102;
  item.modified = 0x030405;
  item.level = 2;
  item.textOffset = 0x0157;
  // The 20-byte item header is the key layout, then modified low byte first at 14..16, the level
  // at 17, and the text offset high byte first at 18..19.
  const Bytes itemBytes{'c',  'd',  'w',  'i',  'n',  0x11, 0x22, 0x33, 0x0C, 0x0B,
                        0x0A, 0x40, 0x01, 0x02, 0x05, 0x04, 0x03, 0x02, 0x01, 0x57};
  EXPECT_EQ(EncodePopupItemHeader(item, out), 20);
  EXPECT_EQ(Bytes(out, out + 20), itemBytes);
  PopupItem ib;
  EXPECT_EQ(DecodePopupItemHeader(&ib, itemBytes.data()), 20);
  EXPECT_EQ(ib.modified, 0x030405u);
  EXPECT_EQ(ib.level, 2);
  EXPECT_EQ(ib.textOffset, 0x0157);

  DeletedEntry d;
  std::memcpy(d.id, id, 8);
  d.created = 0x0A0B0C;
  d.stamp = 0x030405;
  d.serial = 0x8001;
  const Bytes deletedBytes{'c',  'd',  'w',  'i',  'n',  0x11, 0x22, 0x33,
                           0x0C, 0x0B, 0x0A, 0x05, 0x04, 0x03, 0x80, 0x01};
  EXPECT_EQ(EncodeDeletedEntry(d, out), 16);
  EXPECT_EQ(Bytes(out, out + 16), deletedBytes);
  DeletedEntry db;
  EXPECT_EQ(DecodeDeletedEntry(&db, deletedBytes.data()), 16);
  EXPECT_EQ(db.stamp, 0x030405u);
  EXPECT_EQ(db.serial, 0x8001);
}

// Each field is a two-byte length, low byte first, followed by its value, and 0xFFFF ends the
// list. The walk returns the offset of a value, or -1 with length 0 when it cannot reach the field
// inside the size given.
TEST_F(PdbFormatTest, FieldWalkFindsValuesAndStopsAtEndsAndBounds) {
  // Header byte 0; field 0 "ab\0", field 1 empty, field 2 four bytes, then the end mark.
  const Bytes plain{0, 3, 0, 'a', 'b', 0, 0, 0, 4, 0, 1, 2, 3, 4, 0xFF, 0xFF};
  // A sync-header length byte of 22 and 22 zero bytes come before the same field list as plain.
  // Every offset therefore moves by 22: field 2's value at 10 becomes 32, and the size 16 becomes
  // 38.
  Bytes synced(23, 0);
  synced[0] = 22;
  synced.insert(synced.end(), plain.begin() + 1, plain.end());

  struct Case {
    const char* what;
    const Bytes* image;
    uint32_t size;
    int field;
    int offset;
    int length;
  };
  // Size 13 cuts field 2's value at 10..13, size 9 its length word at 8..9, and size 4 the value
  // of field 0 at 3..5. Size 14 leaves out the end mark at 14..15.
  const Case cases[] = {
      {"field 0", &plain, 16, 0, 3, 3},
      {"empty field 1", &plain, 16, 1, 8, 0},
      {"field 2", &plain, 16, 2, 10, 4},
      {"after the end mark", &plain, 16, 3, -1, 0},
      {"far past the end mark", &plain, 16, 99, -1, 0},
      {"negative field", &plain, 16, -1, -1, 0},
      {"field 100", &plain, 16, 100, -1, 0},
      {"value cut by the image size", &plain, 13, 2, -1, 0},
      {"length word cut by the image size", &plain, 9, 2, -1, 0},
      {"earlier value cut by the image size", &plain, 4, 2, -1, 0},
      {"no list without the end mark", &plain, 14, 3, -1, 0},
      {"empty image", &plain, 0, 0, -1, 0},
      {"with a sync header", &synced, 38, 2, 32, 4},
      {"sync header only", &synced, 23, 0, -1, 0},
  };
  for (const Case& c : cases) {
    // Starting from -7 shows that a failed lookup writes 0 rather than leaving the length
    // untouched.
    int length = -7;
    // The combined call and the three single-purpose ones must agree; FieldLengthInRecord takes
    // the field number last.
    EXPECT_EQ(FieldOffsetAndLength(c.field, c.image->data(), c.size, &length), c.offset) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    EXPECT_EQ(FieldOffsetInRecord(c.field, c.image->data(), c.size), c.offset) << c.what;
    EXPECT_EQ(FieldLengthInRecord(c.image->data(), c.size, c.field), c.length) << c.what;
  }
}

TEST_F(PdbFormatTest, OlderTwentyByteHeaderStartsByProfile) {
  Bytes image(21, 0);
  // Byte 0 is 1 and is followed by 20 zero bytes, before a field list holding "x\0" and the end
  // mark.
  image[0] = 1;
  const Bytes fields{2, 0, 'x', 0, 0xFF, 0xFF};
  image.insert(image.end(), fields.begin(), fields.end());
  // Under the fixture's profile this byte marks a 20-byte header, so the list starts at 21 and
  // field 0's value at 23, after its length word.
  EXPECT_EQ(FieldListStart(image.data()), 21);
  EXPECT_EQ(FieldOffsetInRecord(0, image.data(), static_cast<uint32_t>(image.size())), 23);

  SetEngineProfile(DataExchangeProfile());
  // Under DataExchangeProfile the same image's list starts at 2, while byte 0 values 0 and 22 give
  // 1 and 23 as in the field walk.
  EXPECT_EQ(FieldListStart(image.data()), 2);
  const Bytes zero{0};
  const Bytes synced{22};
  EXPECT_EQ(FieldListStart(zero.data()), 1);
  EXPECT_EQ(FieldListStart(synced.data()), 23);
}

namespace {

// Writes lower-case hex, two digits per byte, high nibble first, the form Perl's unpack with H*
// prints.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

}  // namespace

// A container laid out as a database file (header, record list, two zero bytes, 40-byte app-info block,
// record 0, more records) is read the same by Palm::PDB.
TEST_F(PdbFormatTest, AnIndependentPdbReaderReadsTheContainer) {
  // Skips rather than fails where the Perl module cannot be run.
  if (!HavePalmPdb()) GTEST_SKIP() << "no Palm::PDB";

  DbInfoRecord info;
  SetDefaultDbInfo(&info);
  RecordIOMemory io;
  WriteDbInfoRecord(info, io);
  // Flush closes the default database-info record with attributes 0x40, making it record 0 of the
  // container.
  ASSERT_TRUE(io.Flush(0x40, nullptr));
  // Record 1 starts with 22 but holds only three more bytes, and record 2 is a plain field list;
  // the reader reports each as raw bytes.
  const std::vector<Bytes> records{io.records[0].bytes, {22, 1, 2, 3}, {0, 3, 0, 'h', 'i', 0, 0xFF, 0xFF}};
  // The reader reports 0x40 as the dirty flag, as the expected text shows.
  const uint8_t attrs[3] = {0x40, 0x00, 0x40};
  // The IDs are stored as in RecordListEntry, so the file holds each one reversed; record 1's file
  // bytes are 01 02 03.
  const uint8_t uids[3][3] = {{0, 0, 0}, {0x03, 0x02, 0x01}, {0xFF, 0, 0}};

  const uint32_t n = static_cast<uint32_t>(records.size());
  PdbHeader h;
  InitPdbHeader("Palm Check", &h);
  h.numRecords = static_cast<uint16_t>(n);
  // With three records, the 78 header bytes, 24 list bytes and two zero bytes put the app-info
  // block at 104.
  h.appInfoID = 78 + 8 * n + 2;
  Bytes file(78);
  EncodePdbHeader(h, file.data());
  // Record 0 follows the 40-byte app-info block, at 144.
  uint32_t offset = h.appInfoID + 40;
  for (uint32_t i = 0; i < n; ++i) {
    RecordListEntry e;
    e.offset = offset;
    e.attributes = attrs[i];
    std::memcpy(e.uniqueId, uids[i], 3);
    uint8_t b[8];
    EncodeRecordListEntry(e, b);
    file.insert(file.end(), b, b + 8);
    offset += static_cast<uint32_t>(records[i].size());
  }
  // Appends the two zero bytes after the list and the 40-byte app-info block, all zero.
  file.resize(file.size() + 42, 0);
  for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());

  const std::string path = (std::filesystem::temp_directory_path() / "pdb_format_palm_check.pdb").string();
  WriteFileBytes(path, file);

  // Prints name, type, creator, backup flag, record count and app-info length. For each record it
  // then prints the ID, dirty flag, length and first 32 bytes in hex.
  const std::string script =
      "use Palm::Raw; my $p = Palm::Raw->new; $p->Load($ARGV[0]); "
      "print join(q(|), $p->{name}, $p->{type}, $p->{creator}, ($p->{attributes}{backup} ? 1 : 0), "
      "scalar(@{$p->{records}}), length($p->{appinfo})), qq(\\n); "
      "for my $r (@{$p->{records}}) { print join(q(|), $r->{id}, ($r->{attributes}{dirty} ? 1 : 0), "
      "length($r->{data}), unpack(q(H*), substr($r->{data}, 0, 32))), qq(\\n); }";
  const std::string out = RunPerlOnFile(script, path);
  // Removes the file before the comparison, so a failed check leaves no file behind.
  std::remove(path.c_str());

  // The backup flag is 1 because of the attributes 0x0008 that InitPdbHeader sets.
  std::string expected = "Palm Check|DATA|Crvl|1|3|40\n";
  for (uint32_t i = 0; i < n; ++i) {
    // UniqueIdFromBytes gives the number the reader prints for each ID.
    uint32_t id = UniqueIdFromBytes(uids[i]);
    // Takes at most 32 bytes, matching the substr in the script.
    size_t shown = records[i].size() < 32 ? records[i].size() : 32;
    expected += std::to_string(id) + "|" + ((attrs[i] & 0x40) ? "1" : "0") + "|" +
                std::to_string(records[i].size()) + "|" + Hex(records[i].data(), shown) + "\n";
  }
  EXPECT_EQ(out, expected);
}
