// Record images: slot and text sizes by field type, the full-size buffer, packing and expanding every
// field type (plain and encrypted) with the end mark rules, and values that do not fit their slot or
// image: they are cut at the slot and never read or written past either side.
#include "record_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "engine_test_support.h"
#include "identity.h"
#include "pdb_format.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

class RecordImageTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    info = std::make_unique<DbInfoRecord>();
    SetDefaultDbInfo(info.get());
  }
  Bytes NewBuffer() {
    Bytes b(FullRecordSizeOf(*info));
    InitRecordBuffer(b.data(), *info, static_cast<uint32_t>(b.size()));
    return b;
  }
  Bytes Pack(const Bytes& buffer) {
    const uint32_t size = PackedRecordSize(buffer.data(), *info);
    // One guard byte after the image shows that the packer writes exactly the measured size.
    Bytes out(size + 1, 0xA5);
    PackRecordImage(out.data(), buffer.data(), *info);
    EXPECT_EQ(out.back(), 0xA5) << "packer wrote past the measured size";
    out.pop_back();
    return out;
  }
  Bytes Expand(const Bytes& image) {
    Bytes b = NewBuffer();
    ExpandRecordImage(image.data(), static_cast<uint32_t>(image.size()), b.data(), *info);
    return b;
  }
  Bytes Slot(const Bytes& buffer, int field) {
    const int at = FieldSlotOffset(field, *info);
    return Bytes(buffer.begin() + at, buffer.begin() + at + FieldDataLength(field, *info));
  }
  Bytes Stored(const Bytes& image, int field) {
    int length = 0;
    const int at = FieldOffsetAndLength(field, image.data(), static_cast<uint32_t>(image.size()), &length);
    if (at < 0) return {};
    return Bytes(image.begin() + at, image.begin() + at + length);
  }
  void SetType(int field, int type, int length = 40) {
    info->fields[field].type = type;
    info->fields[field].length = length;
  }
  std::unique_ptr<DbInfoRecord> info;
};

TEST_F(RecordImageTest, SlotTextSizesAndNamesByType) {
  struct Row {
    int type, slot, text;
    const char* name;
  };
  const Row rows[] = {
      {0, 0, 0, "Not-Used"},
      {1, 41, 41, "Text"},
      {2, 4, 12, "Integer"},
      {3, 17, 17, "Float"},
      {4, 14, 81, "Pop-Up"},
      {5, 1, 2, "Check-Box"},
      {6, 4, 15, "Unique"},
      {7, 2001, 2001, "Image"},
      {8, 4, 11, "Date"},
      {9, 4, 9, "Time"},
      {10, 4, 15, "Link"},
      {11, 280, 280, "Linked"},
      {12, 2002, 2002, "Note"},
      {13, 0, 0, "Heading"},
      {14, 41, 41, "DB Popup"},
      {15, 17, 17, "Calculated"},
      {16, 254, 254, "Relationship"},
      {17, 254, 254, "Conditional"},
      {18, 40, 0, "External"},
      {19, 0, 0, ""},
  };
  for (const Row& r : rows) {
    SetType(0, r.type);
    EXPECT_EQ(FieldDataLength(0, *info), r.slot) << r.type;
    EXPECT_EQ(FieldTextBufferSize(0, *info), r.text) << r.type;
    char name[32] = "x";
    FieldTypeName(r.type, name, sizeof name);
    EXPECT_STREQ(name, r.name);
  }
  char small[4];
  FieldTypeName(16, small, sizeof small);
  EXPECT_STREQ(small, "Rel");
  EXPECT_EQ(FieldDataLength(100, *info), 0);
  EXPECT_EQ(FieldDataLength(-1, *info), 0);
}

TEST_F(RecordImageTest, EffectiveTypeOfCalculatedFieldsFollowsTheResultType) {
  const int expected[] = {3, 2, 9, 8, 3, 3, 3, 15, 15};
  SetType(4, kFieldCalculated);
  for (int r = 0; r < 9; ++r) {
    info->fields[4].setResultType(r);
    EXPECT_EQ(EffectiveFieldType(4, *info), expected[r]) << "result type " << r;
  }
  SetType(5, kFieldDate);
  EXPECT_EQ(EffectiveFieldType(5, *info), kFieldDate);
  EXPECT_EQ(EffectiveFieldType(100, *info), 0);
}

TEST_F(RecordImageTest, FullSizeBufferHasEveryFieldAtItsSlotSize) {
  SetType(0, kFieldText, 10);
  SetType(1, kFieldNote);
  SetType(5, kFieldInteger);
  const uint32_t fields = 100 * 2 + 11 + 2002 + 4;
  EXPECT_EQ(FullRecordSizeOf(*info), 1 + 22 + fields);
  Bytes b = NewBuffer();
  EXPECT_EQ(b[0], 22);
  EXPECT_EQ(DecodeLE16(b.data() + 23), 11);
  EXPECT_EQ(FieldSlotOffset(0, *info), 25);
  EXPECT_EQ(FieldSlotOffset(1, *info), 25 + 11 + 2);
  // The field walk of packed images finds the same places in the full-size form.
  for (int j : {0, 1, 5, 99})
    EXPECT_EQ(FieldOffsetInRecord(j, b.data(), b.size()), FieldSlotOffset(j, *info));

  info->recordHeadersOn = 0;
  EXPECT_EQ(FullRecordSizeOf(*info), 1 + fields);
  EXPECT_EQ(NewBuffer()[0], 0);
}

// Every type packed and expanded again; the packed bytes of each type are as the file stores them.
TEST_F(RecordImageTest, EveryTypeRoundTripsThroughThePackedImage) {
  for (int t = 1; t <= 18; ++t) SetType(t - 1, t, t == kFieldExternal ? 6 : 12);
  Bytes b = NewBuffer();
  RecordSyncHeader h;
  InitRecordSyncHeader(&h, info.get());
  PutRecordSyncHeader(h, b.data());

  const uint8_t four[4] = {1, 2, 3, 4};
  uint8_t key[14];
  std::memset(key, 0xEE, sizeof key);
  uint8_t image[2001];
  for (int k = 0; k < 2001; ++k) image[k] = static_cast<uint8_t>(k | 1);
  uint8_t linked[280] = {};
  std::memset(linked, 7, 24);
  std::memcpy(linked + 24, "Parent", 7);
  const uint8_t external[6] = {9, 0, 9, 0, 9, 0};
  SetFieldValue(0, "Hello", b.data(), *info);
  SetFieldValue(1, four, b.data(), *info);
  SetFieldValue(2, "3.25", b.data(), *info);
  SetFieldValue(3, key, b.data(), *info);
  SetFieldValue(4, "\x01", b.data(), *info);
  SetFieldValue(5, four, b.data(), *info);
  SetFieldValue(6, image, b.data(), *info);
  SetFieldValue(7, four, b.data(), *info);
  SetFieldValue(8, four, b.data(), *info);
  SetFieldValue(9, four, b.data(), *info);
  SetFieldValue(10, linked, b.data(), *info);
  SetFieldValue(11, "A note", b.data(), *info);
  SetFieldValue(13, "popup", b.data(), *info);
  SetFieldValue(14, "42", b.data(), *info);
  SetFieldValue(15, "not stored", b.data(), *info);
  SetFieldValue(16, "yes", b.data(), *info);
  SetFieldValue(17, external, b.data(), *info);

  const Bytes packed = Pack(b);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 23), Bytes(b.begin(), b.begin() + 23));
  EXPECT_EQ(Stored(packed, 0), Bytes({'H', 'e', 'l', 'l', 'o', 0}));
  EXPECT_EQ(Stored(packed, 1), Bytes(four, four + 4));
  EXPECT_EQ(Stored(packed, 2), Bytes({'3', '.', '2', '5', 0}));
  EXPECT_EQ(Stored(packed, 3), Bytes(key, key + 14));
  EXPECT_EQ(Stored(packed, 4), Bytes({1}));
  EXPECT_EQ(Stored(packed, 6).size(), 2001u);
  EXPECT_EQ(Stored(packed, 10).size(), 24u + 7u);
  EXPECT_EQ(Stored(packed, 11), Bytes({'A', ' ', 'n', 'o', 't', 'e', 0}));
  EXPECT_TRUE(Stored(packed, 12).empty());  // Heading
  EXPECT_TRUE(Stored(packed, 15).empty());  // Relationship: computed when shown, never stored
  EXPECT_EQ(Stored(packed, 17), Bytes(external, external + 6));
  // Field 17 is the last used one: field 18 carries the end mark.
  EXPECT_EQ(FieldOffsetInRecord(18, packed.data(), packed.size()), -1);
  EXPECT_EQ(DecodeLE16(packed.data() + packed.size() - 2), 0xFFFF);

  Bytes back = Expand(packed);
  for (int j = 0; j < 18; ++j) {
    if (j == 15) continue;  // Relationship slots come back empty
    EXPECT_EQ(Slot(back, j), Slot(b, j)) << "field " << j;
  }
  EXPECT_EQ(Slot(back, 15), Bytes(254, 0));
  EXPECT_EQ(Pack(back), packed);
}

TEST_F(RecordImageTest, EndMarkStandsAfterTheLastUsedField) {
  SetType(3, kFieldInteger);
  SetType(57, kFieldCheckBox);
  Bytes packed = Pack(NewBuffer());
  // Header, 57 words before field 57 (three of them with values), field 57, the end mark.
  EXPECT_EQ(packed.size(), 23u + 2 * 57 + 4 + 3 + 2);
  EXPECT_EQ(FieldOffsetInRecord(57, packed.data(), packed.size()), static_cast<int>(packed.size()) - 3);
  EXPECT_EQ(FieldOffsetInRecord(58, packed.data(), packed.size()), -1);

  SetType(99, kFieldText, 5);
  packed = Pack(NewBuffer());
  EXPECT_EQ(DecodeLE16(packed.data() + packed.size() - 3), 1);  // field 99: an empty text, no end mark
  EXPECT_EQ(packed.back(), 0);

  auto empty = std::make_unique<DbInfoRecord>();
  SetDefaultDbInfo(empty.get());
  empty->recordHeadersOn = 0;
  Bytes b(FullRecordSizeOf(*empty));
  InitRecordBuffer(b.data(), *empty, b.size());
  ASSERT_EQ(PackedRecordSize(b.data(), *empty), 3u);
  Bytes out(3);
  PackRecordImage(out.data(), b.data(), *empty);
  EXPECT_EQ(out, Bytes({0, 0xFF, 0xFF}));
}

TEST_F(RecordImageTest, TextsAreCutToTheirSlotWhenPacked) {
  SetType(0, kFieldFloat);
  SetType(1, kFieldImage);
  SetType(2, kFieldText, 4);
  Bytes b = NewBuffer();
  // A slot filled to its last byte without a terminator, as a caller writing in place may leave it.
  std::memset(b.data() + FieldSlotOffset(0, *info), '7', 17);
  std::memset(b.data() + FieldSlotOffset(2, *info), 'x', 5);
  const Bytes packed = Pack(b);
  EXPECT_EQ(Stored(packed, 0),
            Bytes({'7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', 0}));
  EXPECT_EQ(Stored(packed, 1), Bytes({0}));  // an Image never filled: length 1 and one zero byte
  EXPECT_EQ(Stored(packed, 2), Bytes({'x', 'x', 'x', 'x', 0}));
}

TEST_F(RecordImageTest, EncryptedValuesKeepTheirCipherLengths) {
  SetType(0, kFieldText, 10);
  SetType(1, kFieldNote);
  SetType(2, kFieldLinked);
  SetType(3, kFieldFloat);
  SetType(4, kFieldText, 10);  // not marked: stays plain
  for (int j = 0; j < 4; ++j) info->fields[j].encrypted = 1;
  Bytes b = NewBuffer();
  RecordSyncHeader h;
  InitRecordSyncHeader(&h, info.get());
  h.flags = 0x20;
  PutRecordSyncHeader(h, b.data());
  auto slot = [&](int j) { return b.data() + FieldSlotOffset(j, *info); };
  const uint8_t text[] = {5, 0, 1, 0, 2, 0};
  std::memcpy(slot(0), text, sizeof text);
  const uint8_t note[] = {3, 0, 0, 9, 0};
  std::memcpy(slot(1), note, sizeof note);
  std::memset(slot(2), 4, 24);
  slot(2)[24] = 2;
  slot(2)[25] = 0;
  slot(2)[26] = 8;
  slot(3)[0] = 200;  // a damaged length byte: cut at the slot
  std::memcpy(slot(4), "ab", 3);

  const Bytes packed = Pack(b);
  EXPECT_EQ(Stored(packed, 0), Bytes(text, text + 6));
  EXPECT_EQ(Stored(packed, 1), Bytes(note, note + 5));
  EXPECT_EQ(Stored(packed, 2).size(), 27u);
  EXPECT_EQ(Stored(packed, 3).size(), 17u);
  EXPECT_EQ(Stored(packed, 4), Bytes({'a', 'b', 0}));
  Bytes back = Expand(packed);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(Slot(back, j), Slot(b, j)) << "field " << j;

  // The same bytes in a record without the flag are texts.
  h.flags = 0;
  PutRecordSyncHeader(h, b.data());
  EXPECT_EQ(Stored(Pack(b), 0), Bytes({5, 0}));
}

// Values longer than their slot, lengths that run past the image and lengths shorter than the type.
TEST_F(RecordImageTest, ExpandingIsBoundedByTheSlotAndTheImage) {
  SetType(0, kFieldFloat);
  SetType(1, kFieldLinked);
  SetType(2, kFieldInteger);
  SetType(3, kFieldText, 3);
  Bytes image = {0};
  auto add = [&](const Bytes& value) {
    image.push_back(static_cast<uint8_t>(value.size()));
    image.push_back(static_cast<uint8_t>(value.size() >> 8));
    image.insert(image.end(), value.begin(), value.end());
  };
  add(Bytes(40, '9'));   // a Float text of 40 characters
  add(Bytes(400, 'L'));  // a Linked value longer than its 280 bytes
  add(Bytes({7, 7}));    // an Integer of two bytes
  add(Bytes(10, 'T'));   // a Text longer than its slot
  Bytes b = Expand(image);
  EXPECT_EQ(Slot(b, 0), Bytes(17, '9'));
  EXPECT_EQ(Slot(b, 1), Bytes(280, 'L'));
  EXPECT_EQ(Slot(b, 2), Bytes({7, 7, 0, 0}));
  EXPECT_EQ(Slot(b, 3), Bytes(4, 'T'));
  // The length words of the buffer are untouched.
  EXPECT_EQ(DecodeLE16(b.data() + FieldSlotOffset(1, *info) - 2), 280);

  // A length that runs past the end of the image ends the walk: the field keeps its empty slot.
  Bytes cut(image.begin(), image.begin() + 1 + 2 + 40 + 2 + 100);
  b = Expand(cut);
  EXPECT_EQ(Slot(b, 0), Bytes(17, '9'));
  EXPECT_EQ(Slot(b, 1), Bytes(280, 0));
  // A Linked value shorter than its key keeps only what it has.
  Bytes shortLinked = {0, 40, 0};
  shortLinked.insert(shortLinked.end(), 40, '1');
  shortLinked.insert(shortLinked.end(), {5, 0, 1, 2, 3, 4, 5});
  b = Expand(shortLinked);
  Bytes expected(280, 0);
  for (int k = 0; k < 5; ++k) expected[k] = static_cast<uint8_t>(k + 1);
  EXPECT_EQ(Slot(b, 1), expected);
}

TEST_F(RecordImageTest, SetFieldValueCopiesTextsOnlyUpToTheirEnd) {
  SetType(0, kFieldNote);
  SetType(1, kFieldLinked);
  SetType(2, kFieldImage);
  SetType(3, kFieldText, 3);
  Bytes b = NewBuffer();
  std::memset(b.data() + FieldSlotOffset(0, *info), 'z', 2002);
  // Values allocated to their exact size: a copy of the slot size would read past them.
  auto note = std::make_unique<char[]>(4);
  std::memcpy(note.get(), "abc", 4);
  SetFieldValue(0, note.get(), b.data(), *info);
  Bytes slot = Slot(b, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data())), "abc");
  EXPECT_EQ(slot[5], 0);  // the rest of the slot is cleared

  auto linked = std::make_unique<uint8_t[]>(27);
  std::memset(linked.get(), 3, 24);
  std::memcpy(linked.get() + 24, "hi", 3);
  SetFieldValue(1, linked.get(), b.data(), *info);
  slot = Slot(b, 1);
  EXPECT_EQ(slot[23], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data() + 24)), "hi");

  const uint8_t noImage = 0;
  SetFieldValue(2, &noImage, b.data(), *info);
  EXPECT_EQ(Slot(b, 2), Bytes(2001, 0));

  SetFieldValue(3, "longer than four", b.data(), *info);
  EXPECT_EQ(Slot(b, 3), Bytes({'l', 'o', 'n', 'g'}));
  EXPECT_EQ(Stored(Pack(b), 3), Bytes({'l', 'o', 'n', 0}));
}

TEST_F(RecordImageTest, UsedFieldsFromAPosition) {
  EXPECT_EQ(HasUsedFieldFrom(0, *info), 0);
  SetType(40, kFieldHeading);
  EXPECT_EQ(HasUsedFieldFrom(0, *info), 1);
  EXPECT_EQ(HasUsedFieldFrom(40, *info), 1);
  EXPECT_EQ(HasUsedFieldFrom(41, *info), 0);
  EXPECT_EQ(HasUsedFieldFrom(100, *info), 0);
}

}  // namespace
