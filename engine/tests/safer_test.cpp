// The SAFER cipher against the published validation vectors of SAFER K-64, K-128, SK-64 and SK-128, the
// password key, and the cipher feedback mode.
#include "safer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace corvalin;

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

struct Vector {
  const char* key;  // 8 bytes (both halves equal) or 16 bytes
  const char* plain;
  const char* cipher;
  int rounds;
  bool strengthened;
};

// Validation data published with the cipher's reference descriptions (groups: K-64 6 rounds, K-128 12 rounds,
// SK-64 6 rounds, SK-128 10 rounds).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "032808C90EE7AB7F", 6, false},
    {"0000000000000000", "0102030405060708", "7D28038633B92EB4", 6, false},
    {"0102030405060708", "1011121314151617", "71E5CF7F083A59C5", 6, false},
    {"0102030405060708", "18191A1B1C1D1E1F", "356F702CC7FA8161", 6, false},
    {"08070605040302010807060504030201", "5051525354555657", "38E64DBF6E0F896E", 12, false},
    {"08070605040302010807060504030201", "58595A5B5C5D5E5F", "7D8F014A902480FE", 12, false},
    {"01020304050607080807060504030201", "6061626364656667", "113511C22E7936DF", 12, false},
    {"01020304050607080807060504030201", "68696A6B6C6D6E6F", "9EEB2D17C0581437", 12, false},
    {"0000000000000001", "7071727374757677", "9ABE2C85BE2D7614", 6, true},
    {"0000000000000001", "78797A7B7C7D7E7F", "EBC4A9C6C25CF215", 6, true},
    {"0102030405060708", "8081828384858687", "54E72BA2D744C566", 6, true},
    {"0102030405060708", "88898A8B8C8D8E8F", "57F55D0F7EB6F8FE", 6, true},
    {"00000000000000010000000000000001", "9091929394959697", "9EAA4DF1E0EFF445", 10, true},
    {"00000000000000010000000000000001", "98999A9B9C9D9E9F", "4CC14838399E532D", 10, true},
    {"01020304050607080000000000000000", "A0A1A2A3A4A5A6A7", "41246B65F1DC6AFA", 10, true},
    {"00000000000000000102030405060708", "A0A1A2A3A4A5A6A7", "5CBD77B03626FE3B", 10, true},
};

TEST(SaferTest, PublishedVectorsEncipherAndDecipher) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(std::string(v.key) + " " + v.plain);
    std::vector<uint8_t> key = Hex(v.key);
    if (key.size() == 8) key.insert(key.end(), key.begin(), key.end());
    uint8_t expanded[kSaferExpandedKeySize];
    SaferExpandUserKey(key.data(), key.data() + 8, v.rounds, v.strengthened, expanded);
    std::vector<uint8_t> plain = Hex(v.plain), cipher = Hex(v.cipher);
    uint8_t out[8];
    SaferEncryptBlock(plain.data(), expanded, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), cipher);
    SaferDecryptBlock(cipher.data(), expanded, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), plain);
  }
}

TEST(SaferTest, FieldKeyScheduleIsSk128WithTenRounds) {
  // The field cipher's schedule equals the general one with SK and 10 rounds, and its first 8 bytes (the
  // feedback register's start) are the round count and key bytes 8-14.
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0x30 + i);
  uint8_t a[kSaferExpandedKeySize] = {}, b[kSaferExpandedKeySize] = {};
  SaferExpandKey(key, a);
  SaferExpandUserKey(key, key + 8, 10, true, b);
  EXPECT_EQ(0, std::memcmp(a, b, 1 + 8 * 21));
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(0, std::memcmp(a + 1, key + 8, 7));
}

TEST(SaferTest, PasswordKeyRepeatsThePasswordWithABlankAfterEachCopy) {
  struct Case {
    const char* password;
    const char* key;
  } cases[] = {
      {"abc", "abc abc abc abc "},
      {"", "                "},
      {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"abcdefghijklmno", "abcdefghijklmno "},
      {"0123456789", "0123456789 01234"},
  };
  for (const Case& c : cases) {
    uint8_t key[16];
    SaferKeyFromPassword(key, c.password);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), c.key) << c.password;
  }
}

TEST(SaferTest, CipherFeedbackRoundTripsAndFeedsTheCipherTextBack) {
  uint8_t key[16], expanded[kSaferExpandedKeySize];
  SaferKeyFromPassword(key, "secret");
  SaferExpandKey(key, expanded);
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 23u, 2000u}) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> copy = data;
    CfbEncrypt(data.data(), n, expanded);
    if (n >= 8) {
      EXPECT_NE(data, copy);
    }
    // The first step is the enciphered start register combined with the data.
    if (n > 0) {
      uint8_t stream[8];
      SaferEncryptBlock(expanded, expanded, stream);
      EXPECT_EQ(data[0], copy[0] ^ stream[0]);
    }
    // The second step uses the first step's cipher text as the register.
    if (n > 8) {
      uint8_t stream[8];
      SaferEncryptBlock(data.data(), expanded, stream);
      EXPECT_EQ(data[8], copy[8] ^ stream[0]);
    }
    CfbDecrypt(data.data(), n, expanded);
    EXPECT_EQ(data, copy) << n;
  }
}

TEST(SaferTest, SecureZeroClears) {
  char buffer[20] = "password";
  SecureZero(buffer, sizeof buffer);
  for (char c : buffer) EXPECT_EQ(c, 0);
}

}  // namespace
