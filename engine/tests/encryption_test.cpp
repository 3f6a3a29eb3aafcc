// Encrypted fields: per-type framing and round trips through the stored (packed) form, cipher texts with
// zero bytes, values at their slot limits, the check byte against wrong passwords, a database enciphered
// partly with another password, the password check block, and the interactive and tool forms of the
// record and whole-database operations.
#include "encryption.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "engine_context.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "field_test_records.h"
#include "field_values.h"
#include "given_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "pdb_format.h"
#include "record_image.h"
#include "database_messages.h"
#include "engine_context.h"
#include "internal/field_cipher.h"
#include "layout_fixtures.h"
#include "set_for_all.h"
#include "internal/record_access.h"
#include "long_texts.h"
#include "drawn_records.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

RecordSyncHeader PlainHeader() {
  RecordSyncHeader h;
  for (int i = 0; i < 8; ++i) h.id[i] = static_cast<uint8_t>(0x10 + i);
  h.created = 100;
  h.serial = 3;
  h.modified = 200;
  return h;
}

uint8_t Sum(const Bytes& b, size_t from = 0, size_t n = SIZE_MAX) {
  unsigned s = 0;
  for (size_t i = from; i < b.size() && i - from < n; ++i) s += b[i];
  return static_cast<uint8_t>(s);
}

class EncryptionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
    db->Layout().SetRecordHeadersOn(1);
    EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnDatabaseClose; });
  }
  void Field(int j, int type, bool encrypted = true, int length = 40) {
    FieldDefinition f = db->GetInfo().fields[j];
    f.type = type;
    f.length = length;
    f.encrypted = encrypted ? 1 : 0;
    db->Layout().SetFieldDefinition(j, f);
  }
  Bytes NewBuffer() {
    Bytes b(db->FullRecordSize());
    InitRecordBuffer(b.data(), *db, static_cast<uint32_t>(b.size()));
    if (db->GetInfo().recordHeadersOn) PutRecordSyncHeader(PlainHeader(), b.data());
    return b;
  }
  void Set(Bytes& buffer, int field, const Bytes& value) {
    Bytes padded = value;
    padded.resize(std::max<size_t>(value.size(), FieldDataLength(field, *db)) + 1, 0);
    SetFieldValue(field, padded.data(), buffer.data(), *db);
  }
  void SetText(Bytes& buffer, int field, const std::string& text) {
    Set(buffer, field, Bytes(text.begin(), text.end()));
  }
  Bytes Slot(const Bytes& buffer, int field) {
    const int at = FieldSlotOffset(field, db->GetInfo());
    return Bytes(buffer.begin() + at, buffer.begin() + at + FieldDataLength(field, *db));
  }
  RecordSyncHeader HeaderOf(const Bytes& buffer) {
    RecordSyncHeader h;
    EXPECT_EQ(DecodeImageSyncHeader(buffer.data(), static_cast<uint32_t>(buffer.size()), &h), 1);
    return h;
  }
  // Stores the buffer as a new record and gives back its full-size copy (pack and expand).
  Bytes StoreAndReload(const Bytes& buffer) {
    uint32_t index = kAppendIndex;
    EXPECT_EQ(RecordAccess::Put(*db, &index, buffer.data(), 0, 0), 1);
    RecordBuffer copy = db->GetRecordCopy(index);
    return Bytes(copy.get(), copy.get() + db->FullRecordSize());
  }
  int AddRecord(const std::string& text) {
    Bytes b = NewBuffer();
    SetText(b, 0, text);
    uint32_t index = kAppendIndex;
    EXPECT_EQ(RecordAccess::Put(*db, &index, b.data(), 0, 0), 1);
    return static_cast<int>(index);
  }
  std::string TextOf(uint32_t i, int field = 0) {
    RecordBuffer copy = db->GetRecordCopy(i);
    return std::string(reinterpret_cast<const char*>(copy.get() + FieldSlotOffset(field, db->GetInfo())));
  }
  // Nothing the user typed as a password shows up in a message, question or trace.
  void ExpectPasswordNeverShown(const std::string& password) {
    for (const auto& m : host.messages) EXPECT_EQ(m.text.find(password), std::string::npos) << m.text;
    for (const auto& q : host.questions) EXPECT_EQ(q.find(password), std::string::npos) << q;
    for (const auto& t : host.traces) EXPECT_EQ(t.find(password), std::string::npos) << t;
  }
  std::unique_ptr<CorvalinPDB> db;
};

// A text of the given length whose cipher text under the password contains a zero byte before its end.
std::string TextWithZeroInCipher(const char* password, size_t length) {
  CipherKey key(password);
  for (int k = 0; k < 100000; ++k) {
    std::string text = "value " + std::to_string(k);
    text.resize(length, 'x');
    Bytes c(text.begin(), text.end());
    CfbEncrypt(c.data(), c.size(), key.expanded);
    for (size_t i = 0; i + 1 < c.size(); ++i)
      if (c[i] == 0) return text;
  }
  return {};
}

struct FramingCase {
  const char* name;
  int type;
  int length;         // Text declared length
  Bytes value;        // value handed to SetFieldValue
  size_t plainBytes;  // bytes enciphered and summed
  size_t checkFrom;   // where in the slot the summed bytes start
};

Bytes ImageValue() {
  Bytes v(kImageSlotSize);
  v[0] = 1;
  for (size_t i = 1; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 31);
  return v;
}

Bytes LinkedValue(const std::string& text) {
  Bytes v(kLinkedKeySize);
  for (int i = 0; i < kLinkedKeySize; ++i) v[i] = static_cast<uint8_t>(i == 3 ? 0 : 0x40 + i);
  v.insert(v.end(), text.begin(), text.end());
  return v;
}

TEST_F(EncryptionTest, EachFieldTypeIsFramedAndRoundTripsThroughTheStoredRecord) {
  const std::string zeroText = TextWithZeroInCipher("pw", 12);
  ASSERT_FALSE(zeroText.empty());
  const std::string text(zeroText);
  const FramingCase cases[] = {
      {"Text", kFieldText, 40, Bytes(text.begin(), text.end()), text.size(), 0},
      {"Note", kFieldNote, 0, Bytes(text.begin(), text.end()), text.size(), 0},
      {"Linked", kFieldLinked, 0, LinkedValue(text), kLinkedKeySize + text.size(), 0},
      {"Image", kFieldImage, 0, ImageValue(), 2000, 0},
      {"Integer", kFieldInteger, 0, Bytes{0x78, 0x56, 0x34, 0x12}, 4, 0},
      {"Check-Box", kFieldCheckBox, 0, Bytes{1}, 1, 0},
      {"Float", kFieldFloat, 0, Bytes{'1', '2', '3', '.', '4', '5'}, 6, 0},
      {"DB Popup", kFieldDbPopup, 30, Bytes{'a', 'b', 'c'}, 3, 0},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    db = std::make_unique<CorvalinPDB>();
    db->Layout().SetRecordHeadersOn(1);
    Field(0, c.type, true, c.length);
    Field(1, kFieldText, false);  // an unmarked field stays readable
    Bytes plain = NewBuffer();
    Set(plain, 0, c.value);
    SetText(plain, 1, "visible");
    const Bytes plainSlot = Slot(plain, 0);

    Bytes buffer = plain;
    CipherKey key("pw");
    ASSERT_EQ(FieldCipher::EncryptRecordFields(*db, buffer.data(), key), 1);
    RecordSyncHeader h = HeaderOf(buffer);
    EXPECT_EQ(h.flags & kRecordEncryptedFlag, kRecordEncryptedFlag);
    EXPECT_EQ(h.checkByte, Sum(plainSlot, c.checkFrom, c.plainBytes));
    EXPECT_EQ(Slot(buffer, 1), Slot(plain, 1));

    const Bytes slot = Slot(buffer, 0);
    const size_t n = c.plainBytes;
    switch (c.type) {
      case kFieldText:
      case kFieldFloat:
      case kFieldDbPopup:
        EXPECT_EQ(slot[0], n);
        EXPECT_NE(Bytes(slot.begin() + 1, slot.begin() + 1 + n),
                  Bytes(plainSlot.begin(), plainSlot.begin() + n));
        EXPECT_EQ(slot[1 + n], 0);  // NUL after the cipher text
        break;
      case kFieldNote:
        EXPECT_EQ(DecodeLE16(slot.data()), n);
        EXPECT_EQ(slot[2 + n], 0);
        break;
      case kFieldLinked:
        EXPECT_EQ(slot[kLinkedKeySize], text.size());
        EXPECT_NE(Bytes(slot.begin(), slot.begin() + kLinkedKeySize),
                  Bytes(plainSlot.begin(), plainSlot.begin() + kLinkedKeySize));
        break;
      case kFieldImage:
        EXPECT_EQ(slot[0], plainSlot[0]);  // first byte stays plain
        EXPECT_NE(slot, plainSlot);
        break;
      default:  // enciphered in place, same length
        EXPECT_EQ(slot.size(), plainSlot.size());
        if (c.type != kFieldCheckBox) {
          EXPECT_NE(slot, plainSlot);
        }
    }

    // Through the stored form (packed by its length prefix, never cut at a zero byte) and back.
    Bytes reloaded = StoreAndReload(buffer);
    EXPECT_EQ(Slot(reloaded, 0), slot);
    ASSERT_EQ(DecryptRecord(*db, reloaded.data(), key), 1);
    EXPECT_EQ(HeaderOf(reloaded).flags & kRecordEncryptedFlag, 0);
    EXPECT_EQ(Slot(reloaded, 0), plainSlot);
    EXPECT_EQ(Slot(reloaded, 1), Slot(plain, 1));
  }
}

TEST_F(EncryptionTest, StoredLengthsOfEncipheredValues) {
  Field(0, kFieldText);
  Field(1, kFieldNote);
  Field(2, kFieldLinked);
  Field(3, kFieldImage);
  Bytes b = NewBuffer();
  SetText(b, 0, "abcde");
  SetText(b, 1, "note text");
  Set(b, 2, LinkedValue("linked"));
  CipherKey key("pw");
  ASSERT_EQ(FieldCipher::EncryptRecordFields(*db, b.data(), key), 1);
  uint32_t index = kAppendIndex;
  ASSERT_EQ(RecordAccess::Put(*db, &index, b.data(), 0, 0), 1);
  EXPECT_EQ(StoredValue(*db, index, 0).size(), 1u + 5);   // length byte and cipher text
  EXPECT_EQ(StoredValue(*db, index, 1).size(), 2u + 9);   // two length bytes and cipher text
  EXPECT_EQ(StoredValue(*db, index, 2).size(), 25u + 6);  // key, length byte, cipher text
  EXPECT_EQ(StoredValue(*db, index, 3).size(), 1u);       // an empty image stays one zero byte
  EXPECT_EQ(IsRecordEncryptedAt(*db, index), 1);
}

TEST_F(EncryptionTest, ValuesAtTheirSlotLimitsFitWhole) {
  Field(0, kFieldText, true, 40);
  Field(1, kFieldFloat);
  Field(2, kFieldNote);
  Field(3, kFieldLinked);
  Field(4, kFieldCalculated);
  Bytes plain = NewBuffer();
  SetText(plain, 0, std::string(40, 't'));
  SetText(plain, 1, "-1234567.8901234");  // 16 characters, the most a Float slot holds
  SetText(plain, 2, std::string(2000, 'n'));
  Set(plain, 3, LinkedValue(std::string(255, 'l')));
  SetText(plain, 4, "12345678901234");
  Bytes b = plain;
  CipherKey key("limits");
  ASSERT_EQ(FieldCipher::EncryptRecordFields(*db, b.data(), key), 1);
  EXPECT_EQ(Slot(b, 0)[0], 40);
  EXPECT_EQ(Slot(b, 1)[0], 16);
  EXPECT_EQ(DecodeLE16(Slot(b, 2).data()), 2000);
  EXPECT_EQ(Slot(b, 3)[kLinkedKeySize], 255);
  Bytes reloaded = StoreAndReload(b);
  ASSERT_EQ(DecryptRecord(*db, reloaded.data(), key), 1);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(Slot(reloaded, j), Slot(plain, j)) << j;
}

TEST_F(EncryptionTest, ARecordWhoseValueCannotBeFramedStaysPlain) {
  Field(0, kFieldText);
  Field(1, kFieldNote);
  Bytes b = NewBuffer();
  SetText(b, 0, "short");
  SetText(b, 1, std::string(2001, 'n'));  // a full Note slot leaves no room for the two length bytes
  const Bytes before = b;
  CipherKey key("pw");
  EXPECT_EQ(FieldCipher::EncryptRecordFields(*db, b.data(), key), 0);
  EXPECT_EQ(b, before);
}

// Where values are stored, a text that a marked field could not hold once enciphered is refused whole.
TEST_F(EncryptionTest, StoresRefuseATextThatCouldNotBeEncipheredWhole) {
  struct Case {
    const char* name;
    int type;
    bool marked;
    size_t length;
    int result;
  } cases[] = {
      {"encrypted Note at its limit", kFieldNote, true, kMaxEncryptedNoteLength, 1},
      {"encrypted Note one over", kFieldNote, true, kMaxEncryptedNoteLength + 1, 0},
      {"encrypted Note past its slot", kFieldNote, true, 2500, 0},
      {"plain Note fills its slot", kFieldNote, false, kMaxEncryptedNoteLength + 1, 1},
      {"encrypted Text is cut as always", kFieldText, true, 60, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field(1, c.type, c.marked);
    Bytes b = NewBuffer();
    SetText(b, 1, "old");
    const Bytes before = b;
    EXPECT_EQ(SetFieldFromText(*db, 1, std::string(c.length, 'n').c_str(), nullptr, b.data()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(b, before);
    } else {
      EXPECT_NE(b, before);
    }
  }

  // Setting the field in every record: refused before any record changes.
  Field(0, kFieldText, false);
  Field(1, kFieldNote);
  AddRecord("a");
  AddRecord("b");
  const Bytes first = StoredValue(*db, 0, 1);
  EXPECT_EQ(SetFieldForAll(*db, 1, 1, std::string(kMaxEncryptedNoteLength + 1, 'n').c_str()), -1);
  EXPECT_EQ(StoredValue(*db, 0, 1), first);
  EXPECT_EQ(SetFieldForAll(*db, 1, 1, std::string(kMaxEncryptedNoteLength, 'n').c_str()), 0);
  EXPECT_EQ(TextOf(1, 1), std::string(kMaxEncryptedNoteLength, 'n'));
}

// A record whose Note fills its slot can still arrive (a file written before such values were refused):
// every whole-database encryption leaves it plain, says so through the host and does not mark the
// database encrypted, so that a saved file never claims an encryption it does not have.
TEST_F(EncryptionTest, ARecordLeftPlainIsReportedAndTheDatabaseIsNotMarkedEncrypted) {
  const std::filesystem::path folder = NewScratchFolder("corvalin_left_plain");
  const std::string path = (folder / "Notes.pdb").string();
  Field(0, kFieldText);
  Field(1, kFieldNote);
  const std::string full(kMaxEncryptedNoteLength + 1, 'n');
  for (int i = 0; i < 3; ++i) {
    Bytes b = NewBuffer();
    SetText(b, 0, "Secret-" + std::to_string(i));
    SetText(b, 1, i == 1 ? full : "short note");  // stored below the checks, as a file read stores it
    uint32_t index = kAppendIndex;
    ASSERT_EQ(RecordAccess::Put(*db, &index, b.data(), 0, 0), 1);
  }
  db->SetName("Notes");
  db->SetFilePath(path.c_str());
  ASSERT_TRUE(db->Save().ok);

  const std::string warning = "1 record was left unencrypted; the database is not marked encrypted.\nRecord 2: " +
                              TooLongToEncipherSentence(db->GetInfo().fields[1]);
  struct Case {
    const char* name;
    int (*encrypt)(CorvalinPDB*, RecordingHost&);
  } cases[] = {
      {"asked for",
       [](CorvalinPDB* d, RecordingHost& h) {
         h.passwords = {"key-27"};
         return EncryptAllRecords(*d, *Engine().host, false);
       }},
      {"save password", [](CorvalinPDB* d, RecordingHost&) { return EncryptAllRecordsWithPassword(*d, "key-27"); }},
      {"device", [](CorvalinPDB* d, RecordingHost& h) { h.passwords = {"key-27"}; return EncryptAllRecordsWithPrompt(d); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db = std::make_unique<CorvalinPDB>();
    ASSERT_TRUE(OpenPath(*db, path.c_str(), 0).ok);
    host.messages.clear();
    ASSERT_EQ(c.encrypt(db.get(), host), 1);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 1);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 1), 0);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 2), 1);
    EXPECT_EQ(HasEncryptionFlag(*db), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "WARNING");
    EXPECT_EQ(host.messages[0].text, warning);
    EXPECT_EQ(TextOf(1, 1), full);
  }

  // The tools' save with a save password: the file it writes is not marked encrypted, and the
  // message goes to the trace.
  SetEngineProfile(DataExchangeProfile());
  db = std::make_unique<CorvalinPDB>(path.c_str());
  ASSERT_TRUE(OpenPath(*db, path.c_str(), 0).ok);
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnDatabaseClose; });
  db->SetPassword("key-27");
  host.traces.clear();
  ASSERT_TRUE(db->Save().ok);
  bool traced = false;
  for (const std::string& t : host.traces) traced = traced || t.find(warning) != std::string::npos;
  EXPECT_TRUE(traced);
  auto reopened = std::make_unique<CorvalinPDB>(path.c_str());
  ASSERT_TRUE(OpenPath(*reopened, path.c_str(), 0).ok);
  EXPECT_EQ(HasEncryptionFlag(*reopened), 0);
  EXPECT_EQ(IsRecordEncryptedAt(*reopened, 0), 1);
  EXPECT_EQ(IsRecordEncryptedAt(*reopened, 1), 0);
  db = std::move(reopened);
  EXPECT_EQ(TextOf(1, 1), full);
  ExpectPasswordNeverShown("key-27");
  RemoveScratchFolder(folder);
}

TEST_F(EncryptionTest, InteractiveRecordEncryptionReportsAValueThatDoesNotFit) {
  Field(1, kFieldNote);
  Bytes b = NewBuffer();
  SetText(b, 1, std::string(kMaxEncryptedNoteLength + 1, 'n'));
  const Bytes before = b;
  host.passwords = {"pw"};
  EXPECT_EQ(EncryptRecordInteractive(*db, b.data(), *Engine().host), 0);
  EXPECT_EQ(b, before);
  EXPECT_TRUE(host.passwordModes.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "WARNING");
  EXPECT_EQ(host.messages[0].text,
            "The record was left unencrypted. " + TooLongToEncipherSentence(db->GetInfo().fields[1]));
}

TEST_F(EncryptionTest, RecordsWithoutHeaderOrAlreadyEncipheredAreRefused) {
  Field(0, kFieldText);
  CipherKey key("pw");
  Bytes b = NewBuffer();
  SetText(b, 0, "secret");
  ASSERT_EQ(FieldCipher::EncryptRecordFields(*db, b.data(), key), 1);
  const Bytes once = b;
  EXPECT_EQ(FieldCipher::EncryptRecordFields(*db, b.data(), key), 0);  // a second pass would lose the value
  EXPECT_EQ(b, once);

  db->Layout().SetRecordHeadersOn(0);
  Bytes noHeader = NewBuffer();
  SetText(noHeader, 0, "secret");
  const Bytes plain = noHeader;
  EXPECT_EQ(FieldCipher::EncryptRecordFields(*db, noHeader.data(), key), 0);
  EXPECT_EQ(noHeader, plain);
  EXPECT_EQ(EncryptRecordInteractive(*db, noHeader.data(), *Engine().host), 0);
  EXPECT_TRUE(host.passwordModes.empty());  // refused before asking
}

TEST_F(EncryptionTest, AWrongPasswordChangesNothing) {
  Field(0, kFieldText);
  Field(1, kFieldNote);
  Field(2, kFieldInteger);
  Bytes b = NewBuffer();
  SetText(b, 0, "account 12345");
  SetText(b, 1, "private note");
  Set(b, 2, {1, 2, 3, 4});
  ASSERT_EQ(EncryptRecord(*db, b.data(), "right"), 1);
  const Bytes enciphered = b;
  for (const char* wrong : {"wrong", "Right", "right ", "", "rightrightrightright"}) {
    CipherKey key(wrong);
    EXPECT_EQ(DecryptRecord(*db, b.data(), key), 0) << wrong;
    EXPECT_EQ(b, enciphered) << wrong;
  }
  CipherKey right("right");
  EXPECT_EQ(DecryptRecord(*db, b.data(), right), 1);
  EXPECT_EQ(Slot(b, 0)[0], 'a');
  // A deciphered record is not deciphered again.
  const Bytes plain = b;
  EXPECT_EQ(DecryptRecord(*db, b.data(), right), 0);
  EXPECT_EQ(b, plain);
}

TEST_F(EncryptionTest, DamagedLengthPrefixIsRefusedWithoutReadingPastTheSlot) {
  Field(0, kFieldText, true, 10);
  Bytes b = NewBuffer();
  SetText(b, 0, "abc");
  CipherKey key("pw");
  ASSERT_EQ(FieldCipher::EncryptRecordFields(*db, b.data(), key), 1);
  b[FieldSlotOffset(0, db->GetInfo())] = 200;  // longer than the 11-byte slot
  const Bytes damaged = b;
  EXPECT_EQ(DecryptRecord(*db, b.data(), key), 0);
  EXPECT_EQ(b, damaged);
}

TEST_F(EncryptionTest, HalfTheDatabaseEncipheredWithAnotherPassword) {
  Field(0, kFieldText);
  for (int i = 0; i < 4; ++i) AddRecord("record " + std::to_string(i));
  {
    CipherKey alpha("alpha"), beta("beta");
    ASSERT_EQ(EncryptRecordAt(*db, 0, alpha), 1);
    ASSERT_EQ(EncryptRecordAt(*db, 1, alpha), 1);
    ASSERT_EQ(EncryptRecordAt(*db, 2, beta), 1);
    ASSERT_EQ(EncryptRecordAt(*db, 3, beta), 1);
    EXPECT_EQ(EncryptRecordAt(*db, 3, alpha), 0);  // already enciphered
  }
  const Bytes beta2 = StoredValue(*db, 2, 0), beta3 = StoredValue(*db, 3, 0);

  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptManually; });
  CipherKey alpha("alpha");
  EXPECT_EQ(DecryptAllWithKey(*db, alpha, 0), 0);  // manual mode: nothing unless forced
  EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 1);

  EXPECT_EQ(DecryptAllWithKey(*db, alpha, 1), 1);
  EXPECT_EQ(TextOf(0), "record 0");
  EXPECT_EQ(TextOf(1), "record 1");
  EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 0);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 2), 1);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 3), 1);
  EXPECT_EQ(StoredValue(*db, 2, 0), beta2);
  EXPECT_EQ(StoredValue(*db, 3, 0), beta3);

  EXPECT_EQ(DecryptAllWithKey(*db, alpha, 1), -1);  // enciphered records left, none deciphers
  CipherKey beta("beta");
  EXPECT_EQ(DecryptAllWithKey(*db, beta, 1), 0);
  EXPECT_EQ(TextOf(3), "record 3");
  EXPECT_EQ(AnyRecordEncrypted(*db), 0);
  EXPECT_EQ(DecryptAllWithKey(*db, beta, 1), 0);  // nothing enciphered
}

TEST_F(EncryptionTest, CheckBlockAcceptsAnyPasswordWhenAbsentAndIsRandom) {
  EXPECT_EQ(db->GetInfo().passwordCheckPresent, 0);
  for (const char* pw : {"", "x", "anything at all"}) EXPECT_EQ(VerifyPassword(*db, pw), 1);

  // The check is a byte sum, so a wrong password passes one check block in 256: the right one passes
  // every block, a wrong one fails nearly all of them. Of 16 tries, three pass once in some 25,000 runs
  // and six once in some ten billion: fewer than six must pass (a check that let a wrong password
  // through would pass all 16).
  int wrongPassed = 0;
  for (int i = 0; i < 8; ++i) {
    StorePasswordCheck(*db, "secret");
    EXPECT_EQ(db->GetInfo().passwordCheckPresent, 1);
    EXPECT_EQ(VerifyPassword(*db, "secret"), 1);
    wrongPassed += VerifyPassword(*db, "secreT") + VerifyPassword(*db, "");
  }
  EXPECT_LT(wrongPassed, 6);

  // The clock stands still in this test: a generator seeded from it would give the same block twice.
  uint8_t first[10];
  std::memcpy(first, db->GetInfo().passwordCheck, 10);
  bool differs = false;
  for (int i = 0; i < 4 && !differs; ++i) {
    StorePasswordCheck(*db, "secret");
    differs = std::memcmp(first, db->GetInfo().passwordCheck, 9) != 0;
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(VerifyPassword(*db, "secret"), 1);
}

// Without the system's random source no check block can be made: every operation that would store one
// fails with the message before it changes anything (no weaker generator stands in).
TEST_F(EncryptionTest, WithoutTheRandomSourceNothingIsEncrypted) {
  struct Case {
    const char* name;
    int expected;
    int (*run)(CorvalinPDB& db, Bytes& buffer);
  };
  const Case cases[] = {
      {"StorePasswordCheck", 0, [](CorvalinPDB& db, Bytes&) { return StorePasswordCheck(db, "new"); }},
      {"EncryptRecord", 0, [](CorvalinPDB& db, Bytes& b) { return EncryptRecord(db, b.data(), "new"); }},
      {"EncryptRecordInteractive", 0,
       [](CorvalinPDB& db, Bytes& b) { return EncryptRecordInteractive(db, b.data(), *Engine().host); }},
      {"EncryptAllRecords", -1, [](CorvalinPDB& db, Bytes&) { return EncryptAllRecords(db, *Engine().host, false); }},
      {"EncryptAllRecordsWithPassword", -1,
       [](CorvalinPDB& db, Bytes&) { return EncryptAllRecordsWithPassword(db, "new"); }},
      {"EncryptAllRecordsWithPrompt", -1,
       [](CorvalinPDB& db, Bytes&) { return EncryptAllRecordsWithPrompt(&db); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Field(0, kFieldText);
    AddRecord("one");
    AddRecord("two");
    StorePasswordCheck(*db, "old");
    db->SetModified(0);
    const DbInfoRecord infoBefore = db->GetInfo();
    const Bytes first = StoredValue(*db, 0, 0), second = StoredValue(*db, 1, 0);
    Bytes buffer = NewBuffer();
    SetText(buffer, 0, "card number");
    const Bytes bufferBefore = buffer;
    host.messages.clear();
    host.passwords = {"old"};

    FaultyFileSystem faulty;
    faulty.Plan({FileFault::RandomBytes, 0, 0, ""});
    {
      ScopedFileSystem scoped(&faulty);
      EXPECT_EQ(c.run(*db, buffer), c.expected);
    }
    EXPECT_EQ(faulty.FaultsInjected(), 1);
    EXPECT_EQ(buffer, bufferBefore);
    EXPECT_EQ(StoredValue(*db, 0, 0), first);
    EXPECT_EQ(StoredValue(*db, 1, 0), second);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 0);
    EXPECT_EQ(std::memcmp(db->GetInfo().passwordCheck, infoBefore.passwordCheck, sizeof infoBefore.passwordCheck),
              0);
    EXPECT_EQ(db->GetInfo().passwordCheckSum, infoBefore.passwordCheckSum);
    EXPECT_EQ(db->GetInfo().syncHeader.flags, infoBefore.syncHeader.flags);
    EXPECT_EQ(db->IsModified(), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "ERROR!");
    EXPECT_EQ(host.messages[0].text,
              "ERROR: The system's random source could not be read.  Nothing was encrypted.");
    EXPECT_EQ(VerifyPassword(*db, "old"), 1);
  }
}

// The tools encipher with the save password before writing: without the random source the save fails
// and writes nothing, rather than putting the marked values on the disk in plain text.
TEST_F(EncryptionTest, AToolSaveWithoutTheRandomSourceWritesNothing) {
  namespace fs = std::filesystem;
  SetEngineProfile(DataExchangeProfile());
  db = std::make_unique<CorvalinPDB>();
  db->Layout().SetRecordHeadersOn(1);
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnDatabaseClose; });
  const fs::path dir = fs::temp_directory_path() / ("corvalin_encryption_random_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "Tool.pdb").string();
  Field(0, kFieldText);
  AddRecord("plain secret");
  db->SetName("Tool");
  db->SetFilePath(path.c_str());
  ASSERT_TRUE(db->Save().ok);
  const std::vector<uint8_t> before = ReadFileBytes(path);
  AddRecord("second secret");
  db->SetPassword("tool");

  FaultyFileSystem faulty;
  faulty.Plan({FileFault::RandomBytes, 0, 0, ""});
  {
    ScopedFileSystem scoped(&faulty);
    EXPECT_FALSE(db->Save().ok);
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 1), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // With the random source back, the same save enciphers and writes.
  ASSERT_TRUE(db->Save().ok);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 1), 1);
  fs::remove_all(dir);
}

TEST_F(EncryptionTest, ToolDecryptionWithAPassword) {
  Field(0, kFieldText);
  AddRecord("one");
  AddRecord("two");
  const Bytes plain = StoredValue(*db, 0, 0);
  // No check block: any password passes and nothing is changed.
  {
    CipherKey key("tool");
    ASSERT_EQ(EncryptRecordAt(*db, 0, key), 1);
  }
  const Bytes enciphered = StoredValue(*db, 0, 0);
  EXPECT_EQ(DecryptAllRecordsWithPassword(db.get(), "tool"), 0);
  EXPECT_EQ(StoredValue(*db, 0, 0), enciphered);

  ASSERT_EQ(EncryptAllRecordsWithPassword(*db, "tool"), 1);
  EXPECT_EQ(HasEncryptionFlag(*db), 1);
  EXPECT_EQ(DecryptAllRecordsWithPassword(db.get(), "wrong"), -1);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 1);
  EXPECT_EQ(HasEncryptionFlag(*db), 1);
  EXPECT_EQ(DecryptAllRecordsWithPassword(db.get(), "tool"), 1);
  EXPECT_EQ(StoredValue(*db, 0, 0), plain);
  EXPECT_EQ(TextOf(1), "two");
  EXPECT_EQ(HasEncryptionFlag(*db), 0);
  EXPECT_TRUE(host.passwordModes.empty());
}

// The file gets the enciphered records while memory keeps them plain; whether the database still
// holds unsaved changes follows from the write alone.
TEST_F(EncryptionTest, WriteEncipheredLeavesMemoryPlainAndMarksByTheWrite) {
  Field(0, kFieldText);
  AddRecord("one");
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("corvalin_encryption_kept_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "Kept.pdb").string();
  db->SetFilePath(path.c_str());
  struct Case {
    const char* name;
    int written;  // what the write gives
    int modifiedAfter;
  } cases[] = {{"written", 1, 0}, {"failed", 0, 1}, {"not written", -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db->SetModified(c.written == 1 ? 1 : 0);
    bool encipheredWhileWriting = false;
    const int result = WriteEnciphered(*db, "close", [&] {
      encipheredWhileWriting = IsRecordEncryptedAt(*db, 0) == 1 && HasEncryptionFlag(*db) == 1;
      return c.written == 1 ? (db->Save().ok ? 1 : 0) : c.written;
    });
    EXPECT_EQ(result, c.written);
    EXPECT_TRUE(encipheredWhileWriting);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 0);
    EXPECT_EQ(TextOf(0), "one");
    EXPECT_EQ(db->IsModified(), c.modifiedAfter);
    if (c.written != 1) continue;
    // Memory holds what the file holds, deciphered: the file read and deciphered for reading is the same
    // record, and reading it so marks nothing.
    CorvalinPDB read;
    ASSERT_TRUE(OpenPath(read, path.c_str(), 0).ok);
    EXPECT_EQ(DecipherForReading(read, CipherKey("close")), 0);
    EXPECT_EQ(read.IsModified(), 0);
    EXPECT_EQ(HasEncryptionFlag(read), HasEncryptionFlag(*db));
    uint32_t readSize = 0, heldSize = 0;
    const uint8_t* readImage = read.GetRecordImage(0, &readSize);
    const uint8_t* heldImage = db->GetRecordImage(0, &heldSize);
    ASSERT_TRUE(readImage && heldImage);
    EXPECT_EQ(Bytes(readImage, readImage + readSize), Bytes(heldImage, heldImage + heldSize));
    EXPECT_EQ(read.GetRecordEntry(0)->attributes, db->GetRecordEntry(0)->attributes);
  }
  CorvalinPDB reopened;
  ASSERT_TRUE(OpenPath(reopened, path.c_str(), 0).ok);
  EXPECT_EQ(IsRecordEncryptedAt(reopened, 0), 1);
  EXPECT_EQ(DecryptAllRecordsWithPassword(&reopened, "close"), 1);

  // Records that were not enciphered (here the mode enciphers nothing) are not written at all.
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptionDisabled; });
  bool wrote = false;
  EXPECT_EQ(WriteEnciphered(*db, "close", [&] { return wrote = true, 1; }), -1);
  EXPECT_FALSE(wrote);
  fs::remove_all(dir);
}

TEST_F(EncryptionTest, SaveTimeEncryptionFollowsTheMode) {
  Field(0, kFieldText);
  AddRecord("one");
  struct Case {
    uint8_t mode;
    int result;
    bool enciphered;
    bool databaseFlag;
  } cases[] = {
      {kEncryptOnDatabaseClose, 1, true, true},
      {kEncryptOnRecordClose, 1, true, false},
      {kEncryptManually, 1, true, false},
      {kEncryptionDisabled, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    {
      CipherKey key("save");
      DecryptAllWithKey(*db, key, 1);
    }
    EditLayout(db, [&](auto& layout) {
      layout.syncHeader.flags = 0;
      layout.passwordCheckPresent = 0;
    });
    db->SetModified(0);
    EditLayout(db, [&](auto& layout) { layout.encryptionMode = c.mode; });
    EXPECT_EQ(EncryptAllRecordsWithPassword(*db, "save"), c.result);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 0), c.enciphered ? 1 : 0);
    EXPECT_EQ(HasEncryptionFlag(*db), c.databaseFlag ? 1 : 0);
    EXPECT_EQ(db->IsModified(), c.result);
    EXPECT_EQ(db->GetInfo().passwordCheckPresent, c.result);
  }
  EXPECT_EQ(EncryptAllRecordsWithPassword(*db, nullptr), 0);
  EXPECT_EQ(EncryptAllRecordsWithPassword(*db, ""), 0);
  EXPECT_TRUE(host.passwordModes.empty());
}

TEST_F(EncryptionTest, InteractiveRecordEncryptionAsksAgainOnMismatch) {
  Field(0, kFieldText);
  // A check block that happens to accept one of the wrong passwords (the check is a byte sum) is drawn again.
  for (int i = 0; i < 100; ++i) {
    StorePasswordCheck(*db, "first");
    if (!VerifyPassword(*db, "other") && !VerifyPassword(*db, "again")) break;
  }
  Bytes b = NewBuffer();
  SetText(b, 0, "card number");
  host.passwords = {"other", "again", "first"};
  host.yesNoAnswers = {false, false};  // "Continue anyway?" twice no
  ASSERT_EQ(EncryptRecordInteractive(*db, b.data(), *Engine().host), 1);
  EXPECT_EQ(host.passwordModes, (std::vector<int>{kPromptEncrypt, kPromptEncrypt, kPromptEncrypt}));
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[0],
            "QUESTION|Password entered does not seem to match last password given to a record in this "
            "database.  Continue anyway?");
  EXPECT_EQ(HeaderOf(b).flags & kRecordEncryptedFlag, kRecordEncryptedFlag);

  // Yes continues with the other password; the check block then follows it.
  Bytes c = NewBuffer();
  SetText(c, 0, "pin");
  host.passwords = {"second"};
  host.yesNoAnswers = {true};
  ASSERT_EQ(EncryptRecordInteractive(*db, c.data(), *Engine().host), 1);
  EXPECT_EQ(VerifyPassword(*db, "second"), 1);

  // Cancel: nothing changes; no marked field: nothing is asked.
  Bytes d = NewBuffer();
  const Bytes plain = d;
  EXPECT_EQ(EncryptRecordInteractive(*db, d.data(), *Engine().host), 0);
  EXPECT_EQ(d, plain);
  EditLayout(db, [&](auto& layout) { layout.fields[0].encrypted = 0; });
  const size_t asked = host.passwordModes.size();
  EXPECT_EQ(EncryptRecordInteractive(*db, d.data(), *Engine().host), 0);
  EXPECT_EQ(host.passwordModes.size(), asked);
  ExpectPasswordNeverShown("first");
  ExpectPasswordNeverShown("second");
}

TEST_F(EncryptionTest, InteractiveRecordDecryption) {
  Field(0, kFieldText);
  Bytes b = NewBuffer();
  SetText(b, 0, "hidden");
  ASSERT_EQ(EncryptRecord(*db, b.data(), "open sesame"), 1);
  const Bytes enciphered = b;
  EXPECT_EQ(DecryptRecordInteractive(*db, b.data(), *Engine().host), -1);  // cancelled
  host.passwords = {"close sesame"};
  EXPECT_EQ(DecryptRecordInteractive(*db, b.data(), *Engine().host), 0);
  EXPECT_EQ(b, enciphered);
  host.passwords = {"open sesame"};
  EXPECT_EQ(DecryptRecordInteractive(*db, b.data(), *Engine().host), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[FieldSlotOffset(0, db->GetInfo())])), "hidden");
  EXPECT_EQ(host.passwordModes, (std::vector<int>{kPromptDecrypt, kPromptDecrypt, kPromptDecrypt}));
  EXPECT_EQ(DecryptRecordInteractive(*db, b.data(), *Engine().host), -1);  // not enciphered: nothing asked
  EXPECT_EQ(host.passwordModes.size(), 3u);
}

TEST_F(EncryptionTest, InteractiveWholeDatabaseRoundTrip) {
  Field(0, kFieldText);
  Field(1, kFieldInteger, false);
  for (int i = 0; i < 12; ++i) AddRecord("row " + std::to_string(i));
  // One record already enciphered with another password is skipped.
  {
    CipherKey other("other");
    ASSERT_EQ(EncryptRecordAt(*db, 5, other), 1);
  }
  const Bytes other5 = StoredValue(*db, 5, 0);
  host.passwords = {"db pass"};
  db->SetModified(0);
  ASSERT_EQ(EncryptAllRecords(*db, *Engine().host, false), 1);
  EXPECT_EQ(host.passwordModes, (std::vector<int>{kPromptEncrypt}));
  EXPECT_EQ(HasEncryptionFlag(*db), 1);
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_EQ(VerifyPassword(*db, "db pass"), 1);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(IsRecordEncryptedAt(*db, i), 1) << i;
  EXPECT_EQ(StoredValue(*db, 5, 0), other5);

  // A wrong password first, then the right one; record 5 stays enciphered: a partial success.
  host.passwords = {"bad pass", "db pass"};
  ASSERT_EQ(DecryptAllRecords(db.get(), false), 1);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].caption, "ACCESS DENIED");
  EXPECT_EQ(host.messages[0].text, "ERROR: Password does not properly decrypt this data.  Please Try again.");
  EXPECT_EQ(host.messages[1].caption, "Update");
  EXPECT_EQ(host.messages[1].text,
            "WARNING: Some, but not all records were decrypted properly with this Password.\n\n"
            "11 of 12 enciphered records were decrypted; 1 stays enciphered with another password.");
  EXPECT_EQ(HasEncryptionFlag(*db), 0);
  EXPECT_EQ(db->GetInfo().passwordCheckPresent, 1);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 5), 1);
  EXPECT_EQ(TextOf(11), "row 11");
  EXPECT_EQ(db->HasPassword(), 0);  // caching is off

  // Decrypting the rest with caching on: the check block goes, the password is remembered and used
  // by the next whole-database encryption without asking.
  host.passwords = {"other"};
  host.messages.clear();
  ASSERT_EQ(DecryptAllRecords(db.get(), true), 1);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(db->GetInfo().passwordCheckPresent, 0);
  EXPECT_EQ(TextOf(5), "row 5");
  ASSERT_EQ(db->HasPassword(), 1);
  const size_t asked = host.passwordModes.size();
  ASSERT_EQ(EncryptAllRecords(*db, *Engine().host, true), 1);
  EXPECT_EQ(host.passwordModes.size(), asked);
  EXPECT_EQ(VerifyPassword(*db, "other"), 1);

  // Cancel ends with 0 and changes nothing.
  EXPECT_EQ(DecryptAllRecords(db.get(), true), 0);
  EXPECT_EQ(HasEncryptionFlag(*db), 1);
  ExpectPasswordNeverShown("db pass");
  ExpectPasswordNeverShown("other");
}

TEST_F(EncryptionTest, ModesOtherThanDatabaseCloseKeepTheCheckBlockAndFlag) {
  Field(0, kFieldText);
  AddRecord("a");
  ASSERT_EQ(EncryptAllRecordsWithPassword(*db, "p"), 1);
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnRecordClose; });
  host.passwords = {"p"};
  ASSERT_EQ(DecryptAllRecords(db.get(), false), 1);
  EXPECT_EQ(TextOf(0), "a");
  EXPECT_EQ(db->GetInfo().passwordCheckPresent, 1);
  EXPECT_EQ(HasEncryptionFlag(*db), 1);
}

// Records enciphered one by one (manual mode) are deciphered by the whole-database command; those of
// another password stay enciphered and the user is told so.
TEST_F(EncryptionTest, DecryptAllInManualModeDeciphersEveryRecordOfThePassword) {
  Field(0, kFieldText);
  for (int i = 0; i < 3; ++i) AddRecord("row " + std::to_string(i));
  EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptManually; });
  {
    CipherKey mine("mine"), other("other");
    ASSERT_EQ(EncryptRecordAt(*db, 0, mine), 1);
    ASSERT_EQ(EncryptRecordAt(*db, 1, mine), 1);
    ASSERT_EQ(EncryptRecordAt(*db, 2, other), 1);
  }
  host.passwords = {"mine"};
  ASSERT_EQ(DecryptAllRecords(db.get(), false), 1);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 0);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 1), 0);
  EXPECT_EQ(TextOf(1), "row 1");
  EXPECT_EQ(IsRecordEncryptedAt(*db, 2), 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "WARNING: Some, but not all records were decrypted properly with this Password.\n\n"
            "2 of 3 enciphered records were decrypted; 1 stays enciphered with another password.");
  host.messages.clear();
  host.passwords = {"other"};
  ASSERT_EQ(DecryptAllRecords(db.get(), false), 1);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(AnyRecordEncrypted(*db), 0);
  EXPECT_EQ(TextOf(2), "row 2");
}

TEST_F(EncryptionTest, HandheldAsksForTheSavePasswordWhenNoneIsGiven) {
  SetEngineProfile(HandheldProfile());
  db = std::make_unique<CorvalinPDB>();
  db->Layout().SetRecordHeadersOn(1);
  Field(0, kFieldText);
  AddRecord("device");
  EXPECT_EQ(EncryptAllRecordsWithPassword(*db, nullptr), 0);  // cancelled
  host.passwords = {"device pw"};
  EXPECT_EQ(EncryptAllRecordsWithPassword(*db, nullptr), 1);
  EXPECT_EQ(HasEncryptionFlag(*db), 1);
  EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 1);
  EXPECT_EQ(VerifyPassword(*db, "device pw"), 1);
  host.passwords = {"device pw"};
  EXPECT_EQ(EncryptAllRecordsWithPrompt(db.get()), 1);  // every record already enciphered: skipped
  EXPECT_EQ(DecryptAllRecordsWithPassword(db.get(), "device pw"), 1);
  EXPECT_EQ(TextOf(0), "device");
}

TEST_F(EncryptionTest, AnEncipheredDatabaseSavesWithoutItsPlainValuesAndOpensAgain) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("corvalin_encryption_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "Secrets.pdb").string();
  Field(0, kFieldText);
  Field(1, kFieldNote);
  Field(2, kFieldText, false);
  for (int i = 0; i < 20; ++i) {
    Bytes b = NewBuffer();
    SetText(b, 0, "Secret-" + std::to_string(i));
    SetText(b, 1, "Hidden note " + std::to_string(i));
    SetText(b, 2, "Shown-" + std::to_string(i));
    uint32_t index = kAppendIndex;
    ASSERT_EQ(RecordAccess::Put(*db, &index, b.data(), 0, 0), 1);
  }
  db->SetName("Secrets");
  db->SetFilePath(path.c_str());
  host.passwords = {"vault"};
  ASSERT_EQ(EncryptAllRecords(*db, *Engine().host, false), 1);
  ASSERT_TRUE(db->Save().ok);

  std::string bytes;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
  }
  EXPECT_EQ(bytes.find("Secret-"), std::string::npos);
  EXPECT_EQ(bytes.find("Hidden note"), std::string::npos);
  EXPECT_EQ(bytes.find("vault"), std::string::npos);
  EXPECT_NE(bytes.find("Shown-7"), std::string::npos);

  auto reopened = std::make_unique<CorvalinPDB>();
  ASSERT_TRUE(OpenPath(*reopened, path.c_str(), 0).ok);
  ASSERT_EQ(reopened->GetRecordCount(), 20u);
  EXPECT_EQ(HasEncryptionFlag(*reopened), 1);
  EXPECT_EQ(VerifyPassword(*reopened, "vault"), 1);
  host.passwords = {"vault"};
  ASSERT_EQ(DecryptAllRecords(reopened.get(), false), 1);
  db = std::move(reopened);
  for (uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(TextOf(i, 0), "Secret-" + std::to_string(i));
    EXPECT_EQ(TextOf(i, 1), "Hidden note " + std::to_string(i));
  }
  fs::remove_all(dir);
}

// Enciphering a record and deciphering it again (Decrypt All, or the reading copy after a save that
// enciphers) change the marked field only: a 5,000-character Title of a Text of 30 and a
// 10,000-character Body not marked stay whole.
TEST(EncryptionLongValuesTest, FieldsNotMarkedKeepTheirLongValues) {
  namespace L = long_texts;
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "reading copy" : "decrypt all");
    std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
    ASSERT_TRUE(db);
    FieldDefinition secret = db->GetInfo().fields[3];
    secret.type = kFieldText;
    secret.length = 20;
    secret.encrypted = 1;
    std::snprintf(secret.name, sizeof secret.name, "Secret");
    db->Layout().SetFieldDefinition(3, secret);
    auto stored = [&db](int field) {
      uint32_t size = 0;
      const uint8_t* image = db->GetRecordImage(0, &size);
      int length = 0;
      const int at = FieldOffsetAndLength(field, image, size, &length);
      return at < 0 ? Bytes() : Bytes(image + at, image + at + length);
    };
    const Bytes title = stored(L::kTitle), body = stored(L::kBody);
    const CipherKey key("secret");
    ASSERT_EQ(EncryptRecordAt(*db, 0, key), 1);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 1);
    EXPECT_EQ(stored(L::kTitle), title);
    EXPECT_EQ(stored(L::kBody), body);
    if (reading)
      EXPECT_EQ(DecipherForReading(*db, key), 0);
    else
      EXPECT_EQ(DecryptAllWithKey(*db, key, 1), 0);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 0);
    EXPECT_EQ(stored(L::kTitle), title);
    EXPECT_EQ(stored(L::kBody), body);
  }
}

// A marked field holding a value longer than its slot (a 5,004-character Text of 30, a 65,000-character
// Note, as other tools leave them): encrypting would keep only what a full-size buffer holds, so every
// encryption leaves that record plain, byte for byte, and names the record and the field; the other
// records go through the round trip byte for byte.
TEST_F(EncryptionTest, MarkedLongValuesAreRefusedNotCut) {
  namespace L = long_texts;
  const std::string title = L::MarkedText("title", 5004), body = L::MarkedText("body", 65000);
  struct Case {
    const char* name;
    int (*encrypt)(CorvalinPDB&, RecordingHost&);  // 1: the database was asked to encrypt every record
  } cases[] = {
      {"one record at a time",
       [](CorvalinPDB& d, RecordingHost&) {
         const CipherKey key("key-5004");
         for (uint32_t i = 0; i < d.GetRecordCount(); ++i) EncryptRecordAt(d, i, key);
         return 0;
       }},
      {"asked for",
       [](CorvalinPDB& d, RecordingHost& h) {
         h.passwords = {"key-5004"};
         return EncryptAllRecords(d, *Engine().host, false);
       }},
      {"save password", [](CorvalinPDB& d, RecordingHost&) { return EncryptAllRecordsWithPassword(d, "key-5004"); }},
      {"device",
       [](CorvalinPDB& d, RecordingHost& h) {
         h.passwords = {"key-5004"};
         return EncryptAllRecordsWithPrompt(&d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.messages.clear();
    db = std::make_unique<CorvalinPDB>();
    EditLayout(db, [&](auto& layout) { layout.encryptionMode = kEncryptOnDatabaseClose; });
    for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldNotUsed);
    SetField(*db, 0, kFieldText).length = 30;
    SetField(*db, 1, kFieldNote);
    for (int j = 0; j < 2; ++j) {
      FieldDefinition d = db->GetInfo().fields[j];
      d.encrypted = 1;
      std::snprintf(d.name, sizeof d.name, "%s", j == 0 ? "Title" : "Body");
      db->Layout().SetFieldDefinition(j, d);
    }
    db->Layout().SetRecordHeadersOn(true);
    for (const auto& [t, n] : {std::pair{title, std::string("short")}, {std::string("short"), body},
                               {std::string("plain title"), std::string("plain note")}}) {
      Bytes list;
      for (const Bytes& v : {TextValue(t), TextValue(n)}) {
        list.push_back(static_cast<uint8_t>(v.size()));
        list.push_back(static_cast<uint8_t>(v.size() >> 8));
        list.insert(list.end(), v.begin(), v.end());
      }
      for (int j = 2; j < kFieldCount; ++j) list.insert(list.end(), {0, 0});
      ASSERT_GE(db->AppendRecordValues(list.data(), static_cast<uint32_t>(list.size())), 0);
    }
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t size = 0;
      const uint8_t* image = db->GetRecordImage(i, &size);
      before.emplace_back(image, image + size);
    }
    const int all = c.encrypt(*db, host);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 0), 0);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 1), 0);
    EXPECT_EQ(IsRecordEncryptedAt(*db, 2), 1);
    for (uint32_t i = 0; i < 2; ++i) {
      uint32_t size = 0;
      const uint8_t* image = db->GetRecordImage(i, &size);
      EXPECT_EQ(std::vector<uint8_t>(image, image + size), before[i]) << "record " << i;
    }
    EXPECT_EQ(StoredValue(*db, 0, 0), TextValue(title));
    EXPECT_EQ(StoredValue(*db, 1, 1), TextValue(body));
    if (all) {
      EXPECT_EQ(HasEncryptionFlag(*db), 0);
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0].text, "2 records were left unencrypted; the database is not marked encrypted.\n"
                                       "Record 1: The value for the Text field \"Title\" is too long to be stored "
                                       "enciphered.\nRecord 2: The value for the Note field \"Body\" is too long "
                                       "to be stored enciphered.");
    }
    // The record that was enciphered comes back with every value byte for byte.
    ASSERT_EQ(DecryptAllWithKey(*db, CipherKey("key-5004"), 1), 0);
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t size = 0;
      const uint8_t* image = db->GetRecordImage(i, &size);
      for (int j = 0; j < 2; ++j) {
        int at = 0, length = 0, was = 0, wasLength = 0;
        at = FieldOffsetAndLength(j, image, size, &length);
        was = FieldOffsetAndLength(j, before[i].data(), static_cast<uint32_t>(before[i].size()), &wasLength);
        ASSERT_GE(at, 0);
        EXPECT_EQ(Bytes(image + at, image + at + length),
                  Bytes(before[i].begin() + was, before[i].begin() + was + wasLength))
            << "record " << i << ", field " << j;
      }
    }
  }
}

namespace cipher_model {

// The value a field holds as the rule reads it from its stored bytes: a text (Text, DB Popup, Float,
// Calculated, Conditional, Note) is its characters up to the terminator, a Linked value its 24 key bytes
// and its text, an External value its bytes in its slot (no bytes: a slot of zeros), a value of fixed
// size its bytes (no bytes: no value, a reader's empty slot); a type that stores no value (Not Used,
// Heading, Relationship) has none, whatever bytes a type change left there.
Bytes ValueOf(const FieldDefinition& f, int slot, const Bytes& stored) {
  auto upToNul = [](Bytes b) {
    const auto nul = std::find(b.begin(), b.end(), 0);
    b.erase(nul, b.end());
    return b;
  };
  switch (f.type) {
    case kFieldText: case kFieldDbPopup: case kFieldFloat: case kFieldCalculated: case kFieldConditional:
    case kFieldNote:
      return upToNul(stored);
    case kFieldLinked: {
      Bytes key(stored.begin(), stored.begin() + std::min<size_t>(stored.size(), kLinkedKeySize));
      key.resize(kLinkedKeySize, 0);
      const Bytes text = upToNul(Bytes(stored.begin() + std::min<size_t>(stored.size(), kLinkedKeySize), stored.end()));
      key.insert(key.end(), text.begin(), text.end());
      return key;
    }
    case kFieldNotUsed: case kFieldHeading: case kFieldRelationship:
      return Bytes();
    default: {
      if (stored.empty() && f.type != kFieldImage) return Bytes(static_cast<size_t>(slot), 0);
      Bytes v = stored;
      if (f.type == kFieldExternal && v.size() < static_cast<size_t>(slot)) v.resize(static_cast<size_t>(slot), 0);
      return v;
    }
  }
}

// Whether a marked value can be enciphered whole, from the rule: an enciphered text is framed in its slot
// by its length (two bytes for a Note, one else; a Linked value's key stays before it), so the text and
// its prefix must fit the slot (a Text of length L: L characters; a Note: 2,000; a Linked text: 255); an
// External value is enciphered in its slot, so it must not be longer; a value of fixed size always is.
bool EnciphersWhole(const FieldDefinition& f, int slot, const Bytes& stored) {
  const Bytes v = ValueOf(f, slot, stored);
  switch (f.type) {
    case kFieldNote: return v.size() + 2 <= static_cast<size_t>(slot);
    case kFieldText: case kFieldDbPopup: case kFieldFloat: case kFieldCalculated: case kFieldConditional:
      return v.size() + 1 <= static_cast<size_t>(slot);
    case kFieldLinked: return v.size() + 1 <= static_cast<size_t>(slot);
    case kFieldExternal: return stored.size() <= static_cast<size_t>(slot);
    default: return true;
  }
}

}  // namespace cipher_model

// Enciphering and deciphering hold every value. Layouts of every type the format has (drawn_records:
// values at, under and past their fields' lengths, as other tools leave them) with any set of fields
// marked go through an encryption (one record at a time, or the whole database with a save password) and
// Decrypt All: a record whose marked values can all be enciphered whole gives every value back as it
// was; one holding a marked value that cannot be is left plain, byte for byte, and named with that
// field in the report; values of fields not marked never change. Then the changed mark says whether a
// save writes other bytes than the file holds.
TEST_F(EncryptionTest, EncipheringAndDecipheringHoldEveryValue) {
  namespace M = cipher_model;
  const std::filesystem::path folder = NewScratchFolder("corvalin_cipher_values");
  int made = 0, leftPlain = 0, roundTrips = 0;
  const bool held = rc::check("enciphering and deciphering hold every value", [&] {
    drawn_records::Fixture x;
    x.db.Layout().SetRecordHeadersOn(1);
    drawn_records::DrawDatabase(x, true);
    const int n = static_cast<int>(x.fields.size());
    std::vector<bool> marked(static_cast<size_t>(n));
    bool any = false;
    for (int j = 0; j < n; ++j) any |= (marked[static_cast<size_t>(j)] = *rc::gen::arbitrary<bool>());
    if (!any) marked[static_cast<size_t>(*rc::gen::inRange(0, n))] = true;
    for (int j = 0; j < n; ++j) {
      FieldDefinition d = x.db.GetInfo().fields[j];
      d.encrypted = marked[static_cast<size_t>(j)] ? 1 : 0;
      x.db.Layout().SetFieldDefinition(j, d);
      RC_LOG() << "field " << j << ": type " << d.type << ", length " << d.length << (d.encrypted ? ", marked" : "")
               << "\n";
    }
    EditLayout(x.db, [](auto& layout) { layout.encryptionMode = kEncryptOnDatabaseClose; });
    const std::string path = (folder / ("Drawn" + std::to_string(++made) + ".pdb")).string();
    x.db.SetName("Drawn");
    x.db.SetFilePath(path.c_str());
    RC_ASSERT(x.db.Save().ok);
    const Bytes file = ReadFileBytes(path);
    const DbInfoRecord info = x.db.GetInfo();
    const uint32_t count = x.db.GetRecordCount();
    std::vector<Bytes> images;
    std::vector<bool> plain;
    std::vector<std::vector<std::string>> causes(count);  // the report's possible words for each record
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t size = 0;
      const uint8_t* image = x.db.GetRecordImage(i, &size);
      images.emplace_back(image, image + size);
      bool whole = true;
      for (int j = 0; j < n; ++j) {
        if (!marked[static_cast<size_t>(j)]) continue;
        if (M::EnciphersWhole(info.fields[j], FieldDataLength(j, info), drawn_records::StoredBytes(x.db, i, j)))
          continue;
        whole = false;
        causes[i].push_back("Record " + std::to_string(i + 1) + ": " + TooLongToEncipherSentence(info.fields[j]));
      }
      plain.push_back(!whole);
    }
    auto was = [&images](uint32_t i, int j) {
      int length = 0;
      const int at = FieldOffsetAndLength(j, images[i].data(), static_cast<uint32_t>(images[i].size()), &length);
      return at < 0 ? Bytes() : Bytes(images[i].begin() + at, images[i].begin() + at + length);
    };
    const bool oneByOne = *rc::gen::arbitrary<bool>();
    RC_LOG() << (oneByOne ? "one record at a time" : "the whole database") << "\n";
    host.messages.clear();
    if (oneByOne) {
      const CipherKey key("drawn");
      for (uint32_t i = 0; i < count; ++i) RC_ASSERT(EncryptRecordAt(x.db, i, key) == (plain[i] ? 0 : 1));
    } else {
      RC_ASSERT(EncryptAllRecordsWithPassword(x.db, "drawn") == 1);
    }
    bool anyPlain = false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t size = 0;
      const uint8_t* image = x.db.GetRecordImage(i, &size);
      RC_ASSERT(IsRecordEncryptedAt(x.db, i) == (plain[i] ? 0 : 1));
      if (plain[i]) RC_ASSERT(Bytes(image, image + size) == images[i]);
      for (int j = 0; j < n; ++j)
        if (!marked[static_cast<size_t>(j)] && !M::ValueOf(info.fields[j], FieldDataLength(j, info), {1}).empty())
          RC_ASSERT(drawn_records::StoredBytes(x.db, i, j) == was(i, j));
      anyPlain = anyPlain || plain[i];
    }
    if (!oneByOne) {
      RC_ASSERT(HasEncryptionFlag(x.db) == (anyPlain ? 0 : 1));
      RC_ASSERT(host.messages.size() == (anyPlain ? 1u : 0u));
      for (uint32_t i = 0; i < count; ++i) {
        if (!plain[i]) continue;
        bool named = false;
        for (const std::string& cause : causes[i])
          named = named || host.messages[0].text.find(cause) != std::string::npos;
        RC_ASSERT(named);
      }
    } else if (anyPlain && std::count(plain.begin(), plain.end(), true) == static_cast<long>(count)) {
      RC_ASSERT(x.db.IsModified() == 0);  // every record refused: nothing changed
    }
    for (uint32_t i = 0; i < count; ++i) {
      RC_LOG() << "record " << i << (plain[i] ? " left plain" : " enciphered") << ", stored sizes:";
      for (int j = 0; j < n; ++j)
        RC_LOG() << " " << was(i, j).size() << " -> " << drawn_records::StoredBytes(x.db, i, j).size();
      RC_LOG() << "\n";
    }
    RC_ASSERT(DecryptAllWithKey(x.db, CipherKey("drawn"), 1) == 0);
    for (uint32_t i = 0; i < count; ++i) {
      RC_ASSERT(IsRecordEncryptedAt(x.db, i) == 0);
      if (plain[i]) {
        uint32_t size = 0;
        const uint8_t* image = x.db.GetRecordImage(i, &size);
        RC_ASSERT(Bytes(image, image + size) == images[i]);
        ++leftPlain;
        continue;
      }
      ++roundTrips;
      for (int j = 0; j < n; ++j) {
        const Bytes after = drawn_records::StoredBytes(x.db, i, j);
        const int slot = FieldDataLength(j, info);
        const bool storesNoValue = M::ValueOf(info.fields[j], slot, {1}).empty();
        if (!marked[static_cast<size_t>(j)] && !storesNoValue) {
          if (after != was(i, j))
            RC_FAIL("record " + std::to_string(i) + ", field " + std::to_string(j) + " not marked changed");
          continue;
        }
        if (M::ValueOf(info.fields[j], slot, after) != M::ValueOf(info.fields[j], slot, was(i, j)))
          RC_FAIL("record " + std::to_string(i) + ", field " + std::to_string(j) + " came back another value");
      }
    }
    // The changed mark is what a save writes: other bytes than the file's exactly when marked.
    const bool mark = x.db.IsModified() != 0;
    RC_ASSERT(x.db.Save().ok);
    auto withoutRestamps = [](Bytes b) {
      constexpr size_t kModificationDateAt = 40, kRecordZeroAttributesAt = kPdbHeaderSize + 4;
      if (b.size() >= kModificationDateAt + 4) std::memset(&b[kModificationDateAt], 0, 4);
      if (b.size() > kRecordZeroAttributesAt) b[kRecordZeroAttributesAt] &= static_cast<uint8_t>(~0x40);
      return b;
    };
    RC_ASSERT(mark == (withoutRestamps(ReadFileBytes(path)) != withoutRestamps(file)));
  });
  EXPECT_TRUE(held);
  std::printf("records left plain: %d, records enciphered and deciphered: %d\n", leftPlain, roundTrips);
  EXPECT_GT(leftPlain, 0);
  EXPECT_GT(roundTrips, 0);
  RemoveScratchFolder(folder);
}

TEST(EncryptedFramingTest, PackAndUnpackRefuseWhatDoesNotFit) {
  uint8_t slot[8] = {};
  const uint8_t cipher[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(PackEncryptedValue(kFieldText, cipher, 7, slot, 8), 1);
  EXPECT_EQ(slot[0], 7);
  EXPECT_EQ(PackEncryptedValue(kFieldText, cipher, 8, slot, 8), 0);
  EXPECT_EQ(PackEncryptedValue(kFieldNote, cipher, 7, slot, 8), 0);
  EXPECT_EQ(PackEncryptedValue(kFieldInteger, cipher, 4, slot, 8), 0);
  uint8_t out[8];
  slot[0] = 7;
  EXPECT_EQ(UnpackEncryptedValue(kFieldText, slot, 8, out), 7);
  slot[0] = 8;
  EXPECT_EQ(UnpackEncryptedValue(kFieldText, slot, 8, out), -1);
  uint8_t note[4] = {0xFF, 0xFF, 0, 0};
  EXPECT_EQ(UnpackEncryptedValue(kFieldNote, note, 4, out), -1);
  uint8_t linked[30] = {};
  linked[kLinkedKeySize] = 6;
  EXPECT_EQ(UnpackEncryptedValue(kFieldLinked, linked, 30, out), -1);
  linked[kLinkedKeySize] = 5;
  uint8_t big[30];
  EXPECT_EQ(UnpackEncryptedValue(kFieldLinked, linked, 30, big), kLinkedKeySize + 5);
}

}  // namespace
