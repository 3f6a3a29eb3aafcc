// The SAFER block cipher (64-bit blocks; K and SK key schedules, 64- or 128-bit user keys) and the 64-bit
// cipher feedback mode in which the engine enciphers field values.
//
// Encrypted fields use SAFER SK-128 with 10 rounds; the key is made from a password by repeating it. Key
// material is plain bytes: callers clear it with SecureZero when they are done with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalin {

constexpr int kSaferBlockSize = 8;
constexpr int kSaferUserKeySize = 16;  // two 8-byte halves
constexpr int kSaferRounds = 10;       // rounds of the field cipher
constexpr int kSaferMaxRounds = 13;
// Round count byte, then 2 x rounds + 1 subkeys of 8 bytes.
constexpr int kSaferExpandedKeySize = 1 + kSaferBlockSize * (2 * kSaferMaxRounds + 1);

// The 16-byte key of a password: its characters again and again, one blank after each complete copy, until 16
// bytes are filled (an empty password gives 16 blanks).
void SaferKeyFromPassword(uint8_t key[kSaferUserKeySize], const char* password);

// SAFER's key schedule: expanded[0] = rounds, then the subkeys. strengthened selects the SK schedule. rounds
// above kSaferMaxRounds are taken as kSaferMaxRounds.
void SaferExpandUserKey(const uint8_t userKey1[kSaferBlockSize], const uint8_t userKey2[kSaferBlockSize],
                        int rounds, bool strengthened, uint8_t expanded[kSaferExpandedKeySize]);
// The field cipher's schedule: SK with 10 rounds; bytes 0-7 of the key are the first half.
void SaferExpandKey(const uint8_t key[kSaferUserKeySize], uint8_t expanded[kSaferExpandedKeySize]);

// One 64-bit block; in and out may be the same buffer.
void SaferEncryptBlock(const uint8_t in[kSaferBlockSize], const uint8_t* expanded,
                       uint8_t out[kSaferBlockSize]);
void SaferDecryptBlock(const uint8_t in[kSaferBlockSize], const uint8_t* expanded,
                       uint8_t out[kSaferBlockSize]);

// 64-bit cipher feedback over n bytes in place. The feedback register starts as the first 8 bytes of the
// expanded key; each step enciphers the register, combines up to 8 bytes with it by exclusive or and feeds
// the cipher text back; a final short step uses only the bytes that are left.
void CfbEncrypt(uint8_t* data, size_t n, const uint8_t* expanded);
void CfbDecrypt(uint8_t* data, size_t n, const uint8_t* expanded);

// Clears memory that held a password or key; the compiler may not drop it.
void SecureZero(void* p, size_t n);

}  // namespace corvalin
